/*
 * Builds the address book window around a TAddressBookViewer: a search field, the entry buttons,
 * the view and sort choices, and the import and export menu. The window keeps no copy of rows or
 * entries; the controls set the viewer's state, and the entry commands receive the book and the
 * viewer. Changes to the book reach the list through the viewer's own connection, so no handler
 * here refreshes it. The book is held by reference and has to outlive the window, which deletes
 * itself on close.
 */
#include "ui/addrbook/addressbookwindow.h"

#include "core/addrbook/addressbook.h"
#include "core/settings/settingsstore.h"
#include "ui/addrbook/addedit.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/entrycommands.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TAddressBookWindow::TAddressBookWindow(TAddressBook &book, SettingsStore &store, QWidget *parent)
    : QWidget(parent), m_book(book)
{
    // Written as soon as the window is built, under the same name that closeEvent files the
    // position with.
    store.writeBool(windowName(), QStringLiteral("AddressBookOpen"), true);
    setObjectName(windowName());
    setWindowTitle(QStringLiteral("Address Book"));
    // Closing destroys the window, so it has to be made with new, and no pointer to it may be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpContext(this, HelpContext);
    QFont bold(QStringLiteral("Sans Serif"), 8, QFont::Bold);
    bold.setStyleHint(QFont::SansSerif);
    setFont(bold);

    AddressBookViewer = new TAddressBookViewer(this);
    AddressBookViewer->setObjectName(QStringLiteral("AddressBookViewer"));
    QFont regular = bold;
    regular.setBold(false);
    AddressBookViewer->setFont(regular);
    SetHint(AddressBookViewer, QStringLiteral("| Click on an address to highlight it"));
    SetHint(AddressBookViewer->list(), QStringLiteral("| Click on an address to highlight it"));
    AddressBookViewer->setFixedSize(440, 360);

    SearchEdt = new QLineEdit(this);
    SearchEdt->setObjectName(QStringLiteral("SearchEdt"));
    SearchEdt->setFont(regular);
    SearchEdt->setClearButtonEnabled(true);
    SetHint(SearchEdt,
        QStringLiteral(
            "| Show only the addresses of this tab that hold the text; Enter opens one"));
    SearchEdt->installEventFilter(this);
    auto *searchLabel = new QLabel(QStringLiteral("Search:"), this);
    searchLabel->setBuddy(SearchEdt);

    auto makeButton = [this](const char *name, const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        SetHint(b, hint);
        return b;
    };
    AddBtn = makeButton(
        "AddBtn", QStringLiteral("Add"), QStringLiteral("| Add a new address to the address book"));
    EditBtn = makeButton(
        "EditBtn", QStringLiteral("Edit"), QStringLiteral("| Edit the highlighted address"));
    DeleteBtn = makeButton(
        "DeleteBtn", QStringLiteral("Delete"), QStringLiteral("| Delete the highlighted address"));
    CompactBtn = makeButton("CompactBtn", QStringLiteral("Compact"),
        QStringLiteral("| Display the address list in compact form"));
    ExpandedBtn = makeButton("ExpandedBtn", QStringLiteral("Verbose"),
        QStringLiteral("| Display the address list in full"));
    CompactBtn->setCheckable(true);
    ExpandedBtn->setCheckable(true);
    m_viewGroup = new QButtonGroup(this);
    m_viewGroup->addButton(CompactBtn);
    m_viewGroup->addButton(ExpandedBtn);
    m_viewGroup->setExclusive(true);
    // Checking by code emits no clicked signal, so the button and the view are set separately; the
    // setView call further down has to agree with this.
    ExpandedBtn->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Sort By:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    SortLB = new QComboBox(this);
    SortLB->setObjectName(QStringLiteral("SortLB"));
    // SortLBChange casts the index to TAddressBookViewerSort, so the items must stay in the order
    // of its values: last name, first name, address.
    SortLB->addItems(
        { QStringLiteral("Last Name"), QStringLiteral("First Name"), QStringLiteral("Address") });
    SetHint(SortLB, QStringLiteral("| Select the sort order"));
    Label1->setBuddy(SortLB);
    HelpBtn = makeButton("HelpBtn", QStringLiteral("Help"), QString());

    auto *search = new QHBoxLayout;
    search->addWidget(searchLabel);
    search->addWidget(SearchEdt, 1);
    auto *left = new QVBoxLayout;
    left->addLayout(search);
    left->addWidget(AddressBookViewer);
    auto *right = new QVBoxLayout;
    for (QPushButton *b : { AddBtn, EditBtn, DeleteBtn })
        right->addWidget(b);
    right->addSpacing(12);
    right->addWidget(CompactBtn);
    right->addWidget(ExpandedBtn);
    right->addSpacing(12);
    right->addWidget(Label1);
    right->addWidget(SortLB);
    right->addStretch(1);
    right->addWidget(HelpBtn);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(left);
    layout->addLayout(right);
    // Not resizable: the layout fixes the size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(AddBtn, &QPushButton::clicked, this, &TAddressBookWindow::AddBtnClick);
    connect(EditBtn, &QPushButton::clicked, this, &TAddressBookWindow::EditBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TAddressBookWindow::DeleteBtnClick);
    connect(CompactBtn, &QPushButton::clicked, this, &TAddressBookWindow::CompactBtnClick);
    connect(ExpandedBtn, &QPushButton::clicked, this, &TAddressBookWindow::ExpandedBtnClick);
    // The activated signal comes from the user's choice alone, so setCurrentIndex below does not
    // call SortLBChange.
    connect(SortLB, &QComboBox::activated, this, &TAddressBookWindow::SortLBChange);
    connect(HelpBtn, &QPushButton::clicked, this, [] { HelpTopic(HelpContext); });
    // Filters at every change of the text, the clear button's included; setFilterText ignores a
    // repeat of the same text.
    connect(
        SearchEdt, &QLineEdit::textChanged, AddressBookViewer, &TAddressBookViewer::setFilterText);
    connect(SearchEdt, &QLineEdit::returnPressed, this, &TAddressBookWindow::SearchEdtReturn);
    // The entry number in the signal is dropped, as EditBtnClick takes none; the edit command is
    // given the viewer instead.
    connect(AddressBookViewer, &TAddressBookViewer::entryActivated, this,
        &TAddressBookWindow::EditBtnClick);

    // As shown: the main window's book, verbose, by last name, on "A".
    AddressBookViewer->setView(TAddressBookView::abvExpanded);
    AddressBookViewer->setSortOrder(TAddressBookViewerSort::absLastName);
    SortLB->setCurrentIndex(0);
    // Comes last: without a book Refresh does nothing, so the rows are built once, with the view
    // and sort order in place.
    AddressBookViewer->setAddressBook(&m_book);

    // The book's file commands stand in the menu bar's second place (the "Edit" group, which
    // the main window leaves to its children) while the window is active.
    AddressBook1 = new QMenu(QStringLiteral("&Address Book"), this);
    AddressBook1->setObjectName(QStringLiteral("AddressBook1"));
    Import1 = AddressBook1->addAction(QStringLiteral("&Import..."));
    Import1->setObjectName(QStringLiteral("Import1"));
    SetHint(Import1, QStringLiteral("| Add the people of a vCard or CSV file to the address book"));
    Export1 = AddressBook1->addAction(QStringLiteral("&Export..."));
    Export1->setObjectName(QStringLiteral("Export1"));
    SetHint(Export1, QStringLiteral("| Write the address book to a vCard or CSV file"));
    connect(Import1, &QAction::triggered, this, &TAddressBookWindow::Import1Click);
    connect(Export1, &QAction::triggered, this, &TAddressBookWindow::Export1Click);
    addMergedMenu(1, AddressBook1);
}

void TAddressBookWindow::addMergedMenu(int group, QMenu *menu)
{
    // The pair stores the bare pointer; the menu built in the constructor has the window as its
    // parent and goes with it.
    m_menus.append({ group, menu });
}

void TAddressBookWindow::AddBtnClick()
{
    EntryCommands::add(m_book, AddressBookViewer, this, m_runDialog);
}

void TAddressBookWindow::EditBtnClick()
{
    EntryCommands::edit(m_book, AddressBookViewer, this, m_runDialog);
}

void TAddressBookWindow::DeleteBtnClick()
{
    // Unlike add and edit, erase is given neither a parent window nor m_runDialog.
    EntryCommands::erase(m_book, AddressBookViewer);
}

void TAddressBookWindow::CompactBtnClick()
{
    AddressBookViewer->setView(TAddressBookView::abvCompact);
}

void TAddressBookWindow::ExpandedBtnClick()
{
    AddressBookViewer->setView(TAddressBookView::abvExpanded);
}

void TAddressBookWindow::SortLBChange()
{
    const int index = SortLB->currentIndex();
    // An index of -1 means no item; the test keeps the cast within the three listed orders.
    if (index >= 0 && index <= 2)
        AddressBookViewer->setSortOrder(TAddressBookViewerSort(index));
}

// A highlight moved with the arrow keys wins; otherwise the top row is taken. If the rows are
// numbered 7, 3 and none is highlighted, entry 7 is highlighted before EditBtnClick runs. With no
// rows Enter does nothing.
void TAddressBookWindow::SearchEdtReturn()
{
    if (AddressBookViewer->SelectedEntry() < 1) {
        const QList<AddressFiling::Row> rows = AddressBookViewer->rows();
        if (rows.isEmpty())
            return;
        AddressBookViewer->setSelectedEntry(rows.constFirst().number);
    }
    EditBtnClick();
}

bool TAddressBookWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Up and down in the search field move the highlight in the list.
    if (watched == SearchEdt && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
            || key == Qt::Key_PageDown) {
            // The copy has no modifiers, so Ctrl+Page Down pages through the list here instead of
            // changing the tab. sendEvent returns after delivery, so the copy may live on the
            // stack, and the focus stays in the field.
            QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(AddressBookViewer->list(), &copy);
            // Swallows the key, so the field does not act on it as well; other keys go on to it
            // and edit the text.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAddressBookWindow::closeEvent(QCloseEvent *event)
{
    // Done while the window still exists: WA_DeleteOnClose destroys it once the close is accepted.
    SaveFormPosition(this, windowName());
    QWidget::closeEvent(event);
}
