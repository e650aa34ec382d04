/*
 * Lets the user fill three recipient lists from the address book, by button or by drag, and load
 * or save each list as a file. The list boxes themselves hold the data, as raw "address|name"
 * lines that a delegate draws in readable form. Commands that may touch several lists take a copy
 * with recipients(), change it and write it back. A tag from 1 to 3 picks the list in the handlers
 * and, less one, the texts in the arrays. View, sort order and tab are read from the settings in
 * the constructor and written in done().
 */
#include "ui/addrbook/addressform.h"

#include "core/addrbook/addressbook.h"
#include "core/addrbook/addressfiling.h"
#include "core/settings/settingsstore.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/main/hints.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The constructor reads these three keys and done() writes them, both under section(); a changed
// name would leave the stored value unread.
const QString ViewOptionKey = QStringLiteral("ViewOption");
const QString SortOrderKey = QStringLiteral("ViewerSortOrder");
const QString SelectedTabKey = QStringLiteral("SelectedTab");
const QString ListHint = QStringLiteral("| Click on an address to highlight it");
const QString ListFilter = QStringLiteral("Recipient list (*.rcp);;All Files (*)");

// Draws a recipient entry as its name and address; the row is filled by the style first (the
// selection colour for the highlighted row).
class RecipientDelegate : public QStyledItemDelegate
{
public:
    // The list is passed as the parent too, so it deletes the delegate; m_list is only a pointer
    // back to it and owns nothing.
    RecipientDelegate(TRecipientListBox *list) : QStyledItemDelegate(list), m_list(list) { }

    // Changes only what is painted. The item's own text stays the raw line, which lines() hands
    // out for saving and comparing.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return TRecipientListBox::displayText(value.toString());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), m_list->rowHeight() };
    }

private:
    TRecipientListBox *m_list;
};

// The recipient entry of one of an entry's addresses.
QString recipientEntry(const QString &address, const TAddressEntry &entry)
{
    // A name-less part (a sender or an imported card without a first name) leaves no blank
    // at the name's ends.
    return address + u'|' + AddressFiling::firstSpaceLast(entry).trimmed();
}

// Returns the position of the first line equal to `line` with letter case ignored, or -1 when
// there is none.
qsizetype indexNoCase(const QStringList &lines, const QString &line)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (QString::compare(lines.at(i), line, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Indexed by tag - 1. The constructor also builds object names from these, such as "ccList" and
// "LoadBccBtn", so their letter case matters to whoever looks a widget up by name.
const char *const ListNames[] = { "To", "cc", "Bcc" };

} // namespace

// ---------------------------------------------------------------- the recipient lists

TRecipientListBox::TRecipientListBox(int tag, QWidget *parent) : QListWidget(parent), m_tag(tag)
{
    setItemDelegate(new RecipientDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QStringList TRecipientListBox::lines() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

// clear() drops the highlight along with the rows, so a caller that wants to keep it must not set
// lines that have not changed.
void TRecipientListBox::setLines(const QStringList &lines)
{
    clear();
    addItems(lines);
}

// Splits at the first bar only: "a1|Ann|B" has it at 2, which gives address "a1" and name "Ann|B",
// shown as "Ann|B (a1)".
QString TRecipientListBox::displayText(const QString &line)
{
    const qsizetype bar = line.indexOf(u'|');
    const QString address = bar < 0 ? QString() : line.left(bar);
    const QString name = bar < 0 ? line : line.mid(bar + 1);
    return name + QStringLiteral(" (") + address + u')';
}

int TRecipientListBox::rowHeight() const
{
    return std::max(13, fontMetrics().height());
}

// Accepts without looking at the data. The item view's own handler would turn away formats its
// model does not know; whether a drop is of use is decided later, in ListDragDrop().
void TRecipientListBox::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

// Needed besides the enter event, since the base class would judge each move by the model's
// formats again.
void TRecipientListBox::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

// The base class is not called, so the view inserts nothing from the dragged data; the form adds
// the lines itself when it receives the signal.
void TRecipientListBox::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    Q_EMIT dropped(event->source());
}

// ---------------------------------------------------------------- the dialog

TAddressForm::TAddressForm(TAddressBook &book, SettingsStore &store, QWidget *parent)
    : TSetupDialog(parent, QStringLiteral("Address Selection"), HelpContext)
    , m_book(book)
    , m_store(store)
{
    setObjectName(QStringLiteral("AddressForm"));
    setHelpHandler([](QWidget *, int topic) { HelpTopic(topic); });

    AddressBookViewer = new TAddressBookViewer(this);
    AddressBookViewer->setObjectName(QStringLiteral("AddressBookViewer"));
    QFont regular(QStringLiteral("Sans Serif"), 8);
    regular.setStyleHint(QFont::SansSerif);
    AddressBookViewer->setFont(regular);
    AddressBookViewer->setFixedSize(340, 390);
    setHint(AddressBookViewer, ListHint);
    setHint(AddressBookViewer->list(), ListHint);

    auto makeButton = [this](const QString &name, const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press the focused one. With this off, the default stays with OK, which is set further
        // down.
        b->setAutoDefault(false);
        setHint(b, hint);
        return b;
    };

    auto *lists = new QGridLayout;
    lists->setColumnStretch(1, 1);
    const QString loadHints[] = { QStringLiteral("Load recipient list from file"),
        QStringLiteral("Load cc list from file"), QStringLiteral("Load Bcc list from file") };
    const QString saveHints[] = { QStringLiteral("Save recipient list to file"),
        QStringLiteral("Save cc list to file"), QStringLiteral("Save Bcc list to file") };
    // Builds one row for each tag: move buttons, list, file buttons. Tags start at 1, hence the
    // tag - 1 for the arrays and the grid row.
    for (int tag = TRecipientLists::To; tag <= TRecipientLists::Bcc; ++tag) {
        const QString name = QString::fromLatin1(ListNames[tag - 1]);
        auto *list = new TRecipientListBox(tag, this);
        list->setObjectName(name + QStringLiteral("List"));
        list->setFont(regular);
        list->setMinimumWidth(250);
        list->setFixedHeight(118);
        setHint(list, ListHint);
        QPushButton *add = makeButton(name + QStringLiteral("Btn"), name + QStringLiteral(" >>"),
            QStringLiteral("| Add the highlighted address to the list"));
        QPushButton *remove = makeButton(name + QStringLiteral("RemoveBtn"), QStringLiteral("<<"),
            QStringLiteral("| Remove the highlighted addres from the list"));
        QPushButton *load = makeButton(QStringLiteral("Load") + name + QStringLiteral("Btn"),
            QStringLiteral("Load"), loadHints[tag - 1]);
        QPushButton *save = makeButton(QStringLiteral("Save") + name + QStringLiteral("Btn"),
            QStringLiteral("Save"), saveHints[tag - 1]);
        // `tag` is captured by value, so each button keeps the number of its own list after the
        // loop has moved on.
        connect(add, &QPushButton::clicked, this, [this, tag] { AddToListClick(tag); });
        connect(remove, &QPushButton::clicked, this, [this, tag] { RemoveFromListClick(tag); });
        connect(load, &QPushButton::clicked, this, [this, tag] { LoadListClick(tag); });
        connect(save, &QPushButton::clicked, this, [this, tag] { SaveListClick(tag); });
        connect(list, &TRecipientListBox::dropped, this,
            [this, tag](QObject *source) { ListDragDrop(tag, source); });

        auto *moves = new QVBoxLayout;
        moves->addStretch(1);
        moves->addWidget(add);
        moves->addWidget(remove);
        moves->addStretch(1);
        auto *files = new QVBoxLayout;
        files->addStretch(1);
        files->addWidget(load);
        files->addWidget(save);
        files->addStretch(1);
        const int row = tag - 1;
        lists->addLayout(moves, row, 0);
        lists->addWidget(list, row, 1);
        lists->addLayout(files, row, 2);

        // The locals are stored in the named members here; listOf() returns these pointers, so it
        // works only once this loop has run.
        switch (tag) {
        case TRecipientLists::To:
            ToList = list, ToBtn = add, ToRemoveBtn = remove, LoadToBtn = load, SaveToBtn = save;
            break;
        case TRecipientLists::Cc:
            ccList = list, ccBtn = add, ccRemoveBtn = remove, LoadccBtn = load, SaveccBtn = save;
            break;
        default:
            BccList = list, BccBtn = add, BccRemoveBtn = remove, LoadBccBtn = load,
            SaveBccBtn = save;
            break;
        }
    }

    AddBtn = makeButton(QStringLiteral("AddBtn"), QStringLiteral("Add"),
        QStringLiteral("| Add a new entry to the address book"));
    EditBtn = makeButton(QStringLiteral("EditBtn"), QStringLiteral("Edit"),
        QStringLiteral("| Edit the highlighted entry in the address book"));
    DeleteBtn = makeButton(QStringLiteral("DeleteBtn"), QStringLiteral("Erase"),
        QStringLiteral("| Erase the highlighted entry from the address book"));
    CompactBtn = makeButton(QStringLiteral("CompactBtn"), QStringLiteral("Compact"),
        QStringLiteral("| Display the address book in compact form"));
    ExpandedBtn = makeButton(QStringLiteral("ExpandedBtn"), QStringLiteral("Verbose"),
        QStringLiteral("|  Display the address book in full"));
    CompactBtn->setCheckable(true);
    ExpandedBtn->setCheckable(true);
    // A button group is exclusive by default, so checking one of the two view buttons releases the
    // other.
    m_viewGroup = new QButtonGroup(this);
    m_viewGroup->addButton(CompactBtn);
    m_viewGroup->addButton(ExpandedBtn);
    Label1 = new QLabel(QStringLiteral("Sort:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    SortLB = new QComboBox(this);
    SortLB->setObjectName(QStringLiteral("SortLB"));
    SortLB->addItems(
        { QStringLiteral("Last Name"), QStringLiteral("First Name"), QStringLiteral("Address") });
    setHint(SortLB, QStringLiteral("| Select the sort order"));
    Label1->setBuddy(SortLB);
    BitBtn1 = makeButton(QStringLiteral("BitBtn1"), QStringLiteral("OK"), QString());
    BitBtn1->setDefault(true);
    BitBtn2 = makeButton(QStringLiteral("BitBtn2"), QStringLiteral("Cancel"), QString());
    BitBtn3 = makeButton(QStringLiteral("BitBtn3"), QStringLiteral("Help"), QString());

    auto *book_ = new QHBoxLayout;
    book_->addWidget(AddBtn);
    book_->addWidget(EditBtn);
    book_->addWidget(DeleteBtn);
    book_->addSpacing(12);
    book_->addWidget(CompactBtn);
    book_->addWidget(ExpandedBtn);
    book_->addSpacing(12);
    book_->addWidget(Label1);
    book_->addWidget(SortLB);
    book_->addStretch(1);
    book_->addWidget(BitBtn1);
    book_->addWidget(BitBtn2);
    book_->addWidget(BitBtn3);
    auto *top = new QHBoxLayout;
    top->addWidget(AddressBookViewer, 0, Qt::AlignTop);
    top->addLayout(lists, 1);
    contentLayout()->addLayout(top);
    contentLayout()->addLayout(book_);

    connect(AddBtn, &QPushButton::clicked, this, &TAddressForm::AddBtnClick);
    connect(EditBtn, &QPushButton::clicked, this, &TAddressForm::EditBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TAddressForm::DeleteBtnClick);
    connect(CompactBtn, &QPushButton::clicked, this, &TAddressForm::CompactBtnClick);
    connect(ExpandedBtn, &QPushButton::clicked, this, &TAddressForm::ExpandedBtnClick);
    // activated comes only from a choice by the user, so the setCurrentIndex() call below does not
    // run SortLBChange().
    connect(SortLB, &QComboBox::activated, this, &TAddressForm::SortLBChange);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { showHelp(HelpContext); });

    // As the dialog was left the last time.
    m_viewOption = m_store.readInteger(section(), ViewOptionKey, 1);
    m_sortOrder = m_store.readInteger(section(), SortOrderKey, 0);
    AddressBookViewer->setSelectedTab(m_store.readInteger(section(), SelectedTabKey, 1));
    // Expanded is the fallback. A stored option other than 0 or 1, say 7, shows this view with
    // neither button checked, and the 7 is written back on closing unless a view button is
    // clicked.
    AddressBookViewer->setView(TAddressBookView::abvExpanded);
    if (m_viewOption == 0) {
        AddressBookViewer->setView(TAddressBookView::abvCompact);
        CompactBtn->setChecked(true);
    } else if (m_viewOption == 1) {
        ExpandedBtn->setChecked(true);
    }
    // A stored order outside 0 to 2 selects nothing in the box and leaves the viewer's own order
    // alone. The same range check guards the cast to the enum below.
    SortLB->setCurrentIndex(m_sortOrder >= 0 && m_sortOrder <= 2 ? m_sortOrder : -1);
    if (m_sortOrder >= 0 && m_sortOrder <= 2)
        AddressBookViewer->setSortOrder(TAddressBookViewerSort(m_sortOrder));
    // The book is attached last, when tab, view and sort order have been set.
    AddressBookViewer->setAddressBook(&m_book);
    centreOnScreen();
}

void TAddressForm::setRecipients(const TRecipientLists &lists)
{
    for (int tag = TRecipientLists::To; tag <= TRecipientLists::Bcc; ++tag)
        listOf(tag)->setLines(lists.list(tag));
}

// Builds a fresh copy from the boxes on each call. Changing the result does nothing to the dialog
// until it is written back.
TRecipientLists TAddressForm::recipients() const
{
    TRecipientLists lists;
    for (int tag = TRecipientLists::To; tag <= TRecipientLists::Bcc; ++tag)
        lists.list(tag) = listOf(tag)->lines();
    return lists;
}

// The form lives on the stack for the length of the call, so its lists are copied out before it is
// destroyed. On Cancel the caller gets nullopt and can keep the lists it passed in.
std::optional<TRecipientLists> TAddressForm::select(
    TAddressBook &book, SettingsStore &store, const TRecipientLists &lists, QWidget *parent)
{
    TAddressForm form(book, store, parent);
    form.setRecipients(lists);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.recipients();
}

TRecipientListBox *TAddressForm::listOf(int tag) const
{
    switch (tag) {
    case TRecipientLists::To:
        return ToList;
    case TRecipientLists::Cc:
        return ccList;
    default:
        return BccList;
    }
}

// Works on a copy of all three lists and then updates the boxes. An entry with home address h1 and
// work address w1 gives two lines; added to cc, both end up there and leave To and Bcc.
void TAddressForm::AddToListClick(int tag)
{
    // Entry numbers start at 1, so anything lower means that no entry is highlighted.
    const int number = AddressBookViewer->SelectedEntry();
    if (number < 1)
        return;
    const TAddressEntry entry = m_book.GetEntry(number);
    TRecipientLists lists = recipients();
    for (const QString &address : { entry.HomeEMail, entry.WorkEMail }) {
        if (address.isEmpty())
            continue;
        const QString line = recipientEntry(address, entry);
        // The whole line is compared, name included: "A1|ANN" equals "a1|Ann", but "a1|Ann B" is a
        // different line. When both addresses of the entry are the same, the second pass finds the
        // line just added and skips it.
        if (indexNoCase(lists.list(tag), line) < 0)
            lists.list(tag).append(line);
        // Runs even when the line was in the chosen list already, so copies in the other lists go
        // in any case.
        for (int other = TRecipientLists::To; other <= TRecipientLists::Bcc; ++other) {
            if (other == tag)
                continue;
            lists.list(other).removeIf([&line](const QString &held) {
                return QString::compare(held, line, Qt::CaseInsensitive) == 0;
            });
        }
    }
    for (int t = TRecipientLists::To; t <= TRecipientLists::Bcc; ++t) {
        // Boxes whose lines did not change are left alone, which keeps their highlight and scroll
        // position.
        if (listOf(t)->lines() != lists.list(t))
            listOf(t)->setLines(lists.list(t));
    }
}

// Qt tracks the current row apart from the selection, and a row can be current without being
// highlighted. Both are checked, so that no line goes which the user does not see marked.
void TAddressForm::RemoveFromListClick(int tag)
{
    TRecipientListBox *list = listOf(tag);
    const int row = list->currentRow();
    if (row < 0 || !list->item(row)->isSelected())
        return;
    // takeItem() hands ownership of the item to the caller, so it has to be deleted here.
    delete list->takeItem(row);
}

// Only the origin of the drag is checked, not its data: AddToListClick() takes the entry
// highlighted in the viewer. A null source, from another program, never matches.
void TAddressForm::ListDragDrop(int tag, QObject *source)
{
    if (source == AddressBookViewer->list())
        AddToListClick(tag);
}

void TAddressForm::showProblem(const QString &text)
{
    QMessageBox::warning(this, QStringLiteral("Mavrel"), text);
}

// The file is read before any list is touched, so a cancelled choice or a failed load leaves all
// three as they were.
void TAddressForm::LoadListClick(int tag)
{
    const QString titles[] = { QStringLiteral("Load Recipient List"),
        QStringLiteral("Load cc List"), QStringLiteral("Load Bcc List") };
    const QString path
        = chooseUserFile(this, m_chooseFile, { TFileRequest::Open, titles[tag - 1], ListFilter });
    if (path.isEmpty())
        return;
    const RecipientList::LoadResult loaded = RecipientList::load(path);
    if (!loaded.ok) {
        showProblem(loaded.error);
        return;
    }
    // The loaded lines are merged into the full set of lists, not just one box, and
    // setRecipients() then rewrites all three.
    TRecipientLists lists = recipients();
    lists.replaceWithLoaded(tag, loaded.lines);
    setRecipients(lists);
}

// Writes the raw lines of the box, not the text as drawn. An empty list is not held back here; it
// goes to save() like any other.
void TAddressForm::SaveListClick(int tag)
{
    const QString titles[] = { QStringLiteral("Save Recipient List"),
        QStringLiteral("Save cc List"), QStringLiteral("Save Bcc List") };
    const QString path
        = chooseUserFile(this, m_chooseFile, { TFileRequest::Save, titles[tag - 1], ListFilter });
    if (path.isEmpty() || !confirmReplace(this, path))
        return;
    QString error;
    if (!RecipientList::save(path, listOf(tag)->lines(), &error))
        showProblem(error);
}

// Adding and editing pass on m_runDialog, so a runner set from outside replaces the entry dialog
// for both.
void TAddressForm::AddBtnClick()
{
    EntryCommands::add(m_book, AddressBookViewer, this, m_runDialog);
}

void TAddressForm::EditBtnClick()
{
    EntryCommands::edit(m_book, AddressBookViewer, this, m_runDialog);
}

void TAddressForm::DeleteBtnClick()
{
    EntryCommands::erase(m_book, AddressBookViewer);
}

// The choice is only remembered here, as 0 for compact and 1 for expanded; it reaches the settings
// in done().
void TAddressForm::CompactBtnClick()
{
    AddressBookViewer->setView(TAddressBookView::abvCompact);
    m_viewOption = 0;
}

void TAddressForm::ExpandedBtnClick()
{
    AddressBookViewer->setView(TAddressBookView::abvExpanded);
    m_viewOption = 1;
}

// The box's index is used directly as the enum value, so the order of its items must match
// TAddressBookViewerSort. Index -1, with nothing selected, is ignored.
void TAddressForm::SortLBChange()
{
    const int index = SortLB->currentIndex();
    if (index < 0 || index > 2)
        return;
    AddressBookViewer->setSortOrder(TAddressBookViewerSort(index));
    m_sortOrder = index;
}

// accept() and reject() of QDialog both end in done(), which makes this the one place to store the
// settings. The tab is asked of the viewer now, while the two other values were kept up to date by
// their handlers.
void TAddressForm::done(int result)
{
    m_store.writeInteger(section(), ViewOptionKey, m_viewOption);
    m_store.writeInteger(section(), SortOrderKey, m_sortOrder);
    m_store.writeInteger(section(), SelectedTabKey, AddressBookViewer->SelectedTab());
    TSetupDialog::done(result);
}
