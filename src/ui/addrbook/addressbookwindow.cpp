#include "ui/addrbook/addressbookwindow.h"

#include "core/addrbook/addressbook.h"
#include "core/settings/settingsstore.h"
#include "ui/addrbook/addedit.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

TAddressBookWindow::TAddressBookWindow(TAddressBook &book, SettingsStore &store, QWidget *parent)
    : QWidget(parent), m_book(book)
{
    store.writeBool(windowName(), QStringLiteral("AddressBookOpen"), true);
    setObjectName(windowName());
    setWindowTitle(QStringLiteral("Address Book"));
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
    ExpandedBtn->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Sort By:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    SortLB = new QComboBox(this);
    SortLB->setObjectName(QStringLiteral("SortLB"));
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
    connect(SortLB, &QComboBox::activated, this, &TAddressBookWindow::SortLBChange);
    connect(HelpBtn, &QPushButton::clicked, this, [] { HelpTopic(HelpContext); });
    connect(
        SearchEdt, &QLineEdit::textChanged, AddressBookViewer, &TAddressBookViewer::setFilterText);
    connect(SearchEdt, &QLineEdit::returnPressed, this, &TAddressBookWindow::SearchEdtReturn);
    connect(AddressBookViewer, &TAddressBookViewer::entryActivated, this,
        &TAddressBookWindow::EditBtnClick);

    // As shown: the main window's book, verbose, by last name, on "A".
    AddressBookViewer->setView(TAddressBookView::abvExpanded);
    AddressBookViewer->setSortOrder(TAddressBookViewerSort::absLastName);
    SortLB->setCurrentIndex(0);
    AddressBookViewer->setAddressBook(&m_book);
}

void TAddressBookWindow::addMergedMenu(int group, QMenu *menu)
{
    m_menus.append({ group, menu });
}

bool TAddressBookWindow::runDialog(TAddEdit &dialog)
{
    if (m_runDialog)
        return m_runDialog(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void TAddressBookWindow::showBookError(const QString &text)
{
    QMessageBox::critical(this, QStringLiteral("Mavrel"), text);
}

void TAddressBookWindow::AddBtnClick()
{
    TAddEdit dialog(QStringLiteral("Add entry to address book"), this);
    if (!runDialog(dialog))
        return;
    try {
        m_book.AddEntry(dialog.entry());
    } catch (const std::out_of_range &error) {
        showBookError(QString::fromUtf8(error.what()));
        return;
    }
    // The new entry is shown where it is filed, highlighted.
    AddressBookViewer->showEntry(m_book.NumEntries());
}

void TAddressBookWindow::EditBtnClick()
{
    const int number = AddressBookViewer->SelectedEntry();
    if (number < 1)
        return;
    TAddEdit dialog(QStringLiteral("Edit entry"), this);
    dialog.setEntry(m_book.GetEntry(number));
    // The book may change while the dialog is open (a mail check adds senders): follow the
    // entry's number, so that OK never overwrites another person.
    int current = number;
    const QMetaObject::Connection follow = connect(&m_book, &TAddressBook::bookChanged, this,
        [&current](TAddressBook::Change change, int index) {
            if (change == TAddressBook::Change::Loaded
                || (change == TAddressBook::Change::Deleted && index == current))
                current = 0;
            else if (change == TAddressBook::Change::Deleted && index < current)
                --current;
        });
    const bool ok = runDialog(dialog);
    disconnect(follow);
    if (!ok)
        return;
    try {
        if (current > 0) {
            m_book.ReplaceEntry(current, dialog.entry());
        } else {
            // The entry went meanwhile: what was typed is kept as a new one.
            m_book.AddEntry(dialog.entry());
            current = m_book.NumEntries();
        }
    } catch (const std::out_of_range &error) {
        showBookError(QString::fromUtf8(error.what()));
        return;
    }
    AddressBookViewer->showEntry(current);
}

void TAddressBookWindow::DeleteBtnClick()
{
    const int number = AddressBookViewer->SelectedEntry();
    if (number < 1)
        return;
    m_book.DeleteEntry(number);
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
    if (index >= 0 && index <= 2)
        AddressBookViewer->setSortOrder(TAddressBookViewerSort(index));
}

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
            QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(AddressBookViewer->list(), &copy);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAddressBookWindow::closeEvent(QCloseEvent *event)
{
    SaveFormPosition(this, windowName());
    QWidget::closeEvent(event);
}
