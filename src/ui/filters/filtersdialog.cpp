/*
 * Two modal dialogs edit word lists that are read and written through WordList. In both, the list
 * widget is the working copy: rows are loaded sorted, new ones go in at WordList::sortedPosition,
 * and rowsOf collects them again for writing. The filter dialog rewrites its file after each add,
 * delete or update, so OK there only decides whether UseFilters is stored. The kill dialog changes
 * nothing but its rows until OK writes them. A picked row is copied into Edit1, and m_quiet mutes
 * that copy while the dialog changes the list itself.
 */
#include "ui/filters/filtersdialog.h"

#include "core/session/mailsession.h"
#include "core/workflow/wordlist.h"
#include "ui/main/decorations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int FiltersHelpTopic = 39;

void centreOnScreen(QWidget *w)
{
    // The size has to be settled first, because CentreOnScreen works from the window's current
    // rectangle.
    w->adjustSize();
    CentreOnScreen(w);
}

// A fixed dialog whose title bar holds only the close box.
void makeFixedDialog(QDialog *d)
{
    // CustomizeWindowHint switches off the default title bar buttons, so only the hints listed
    // here take effect.
    d->setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Needs the layout to be installed already, so the constructors call this after building
    // theirs. The dialog then keeps to the layout's size hint and cannot be resized.
    d->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QStringList rowsOf(const QListWidget *list)
{
    QStringList rows;
    rows.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

// Qt tracks the current item and the selection separately, and an item can be current without
// being selected. Both are tested, so -1 means that no row is highlighted.
int selectedRowOf(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

// The parent must not be null, since its window title is used for the message box.
void writeFailed(QWidget *parent, const QString &path, const QString &error)
{
    QMessageBox::critical(parent, parent->windowTitle(),
        QObject::tr("The list could not be written to %1: %2").arg(path, error));
}

} // namespace

QString filterSpaceMessage()
{
    return QStringLiteral("You cannot use a space as the first character in a filter");
}

// Returns false without touching UseFilters when the dialog closes other than by OK; filter words
// changed meanwhile are already in their files. The check box is filled here and not by the
// constructor, so a TFiltersForm made elsewhere starts with it unticked.
bool runFiltersDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    TFiltersForm dialog(session, parent);
    dialog.setHelpHandler(help);
    session.loadSettings();
    dialog.UseFiltersCB->setChecked(session.settings().UseFilters);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    session.settings().UseFilters = dialog.UseFiltersCB->isChecked();
    session.saveSettings();
    return true;
}

// True also means that the list was written: the dialog accepts only in OKClick, after a
// successful write.
bool runKillFileDialog(QWidget *parent, const QString &mailboxDirectory)
{
    TKillFileForm dialog(mailboxDirectory, parent);
    return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- Filters Setup

TFiltersForm::TFiltersForm(MailSession &session, QWidget *parent)
    : QDialog(parent), m_mailboxDirectory(session.mailboxDirectory())
{
    setObjectName(QStringLiteral("FiltersForm"));
    setWindowTitle(QStringLiteral("Filters Setup"));

    auto *editor = new QGroupBox(QStringLiteral("Filter Editor:"), this);
    MailBoxNames = new QComboBox(editor);
    MailBoxNames->setObjectName(QStringLiteral("MailBoxNames"));
    FiltersList = new QListWidget(editor);
    FiltersList->setObjectName(QStringLiteral("FiltersList"));
    FiltersList->setSelectionMode(QAbstractItemView::SingleSelection);
    Edit1 = new QLineEdit(editor);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    AddBtn = new QPushButton(QStringLiteral("Add"), editor);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), editor);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    UpdateBtn = new QPushButton(QStringLiteral("Update"), editor);
    UpdateBtn->setObjectName(QStringLiteral("UpdateBtn"));
    // Push buttons in a QDialog are auto-default, so the focused one would take Enter away from
    // OK. Switching that off keeps OK as the button Enter presses.
    for (QPushButton *b : { AddBtn, DeleteBtn, UpdateBtn })
        b->setAutoDefault(false);

    auto *mailboxLabel = new QLabel(QStringLiteral("Mailbox:"), editor);
    mailboxLabel->setBuddy(MailBoxNames);
    auto *filtersLabel = new QLabel(QStringLiteral("Active Filters:"), editor);
    filtersLabel->setBuddy(FiltersList);
    auto *filterLabel = new QLabel(QStringLiteral("Filter:"), editor);
    filterLabel->setBuddy(Edit1);

    auto *editorGrid = new QGridLayout(editor);
    editorGrid->addWidget(mailboxLabel, 0, 0);
    editorGrid->addWidget(MailBoxNames, 0, 1);
    editorGrid->addWidget(filtersLabel, 1, 0, Qt::AlignTop);
    editorGrid->addWidget(FiltersList, 1, 1);
    editorGrid->addWidget(filterLabel, 2, 0);
    editorGrid->addWidget(Edit1, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(AddBtn);
    buttons->addWidget(DeleteBtn);
    buttons->addWidget(UpdateBtn);
    editorGrid->addLayout(buttons, 3, 1);

    auto *useGroup = new QGroupBox(QStringLiteral("Use Filters:"), this);
    UseFiltersCB
        = new QCheckBox(QStringLiteral("Use mailbox filters when retrieving mail"), useGroup);
    UseFiltersCB->setObjectName(QStringLiteral("UseFiltersCB"));
    auto *useLayout = new QVBoxLayout(useGroup);
    useLayout->addWidget(UseFiltersCB);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    HelpBtn = new QPushButton(QStringLiteral("Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    bottom->addWidget(HelpBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(editor);
    layout->addWidget(useGroup);
    layout->addLayout(bottom);
    makeFixedDialog(this);

    connect(AddBtn, &QPushButton::clicked, this, &TFiltersForm::AddBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TFiltersForm::DeleteBtnClick);
    connect(UpdateBtn, &QPushButton::clicked, this, &TFiltersForm::UpdateBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The handler is tested at the click and not here, because setHelpHandler can only be called
    // once the dialog has been constructed.
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (m_help)
            m_help(this, FiltersHelpTopic);
    });
    // A click on the row already selected copies it again, as the selection change does.
    connect(FiltersList, &QListWidget::itemSelectionChanged, this, &TFiltersForm::FiltersListClick);
    connect(FiltersList, &QListWidget::itemClicked, this, &TFiltersForm::FiltersListClick);

    // The user's own mailboxes are those from number 5 on.
    session.loadSettings();
    const QStringList &catalogue = session.settings().Mailboxes;
    for (qsizetype i = 4; i < catalogue.size(); ++i) {
        const QString &line = catalogue.at(i);
        // Only the first "=" splits the line: "work=Jobs=old" gives the key "work" and the shown
        // name "Jobs=old". A line without "=" still adds an empty key and an empty name, which
        // keeps m_keys and the combo box rows at the same indexes.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        m_keys.append(eq < 0 ? QString() : line.left(eq));
        MailBoxNames->addItem(eq < 0 ? QString() : line.mid(eq + 1));
    }
    // The index signal is connected only after this block, so filling the combo box loads nothing
    // and the first list is loaded by the direct call. With four catalogue lines or fewer there is
    // no row, and m_filterFileName stays empty.
    if (MailBoxNames->count() > 0) {
        MailBoxNames->setCurrentIndex(0);
        MailBoxNamesChange(0);
    }
    connect(MailBoxNames, &QComboBox::currentIndexChanged, this, &TFiltersForm::MailBoxNamesChange);
    centreOnScreen(this);
}

// The file name is cleared first, so an index of -1 or a row with an empty key leaves no file to
// edit. loadList then shows an empty list, and Add, Delete and Update change nothing.
void TFiltersForm::MailBoxNamesChange(int row)
{
    m_filterFileName.clear();
    if (row >= 0 && row < m_keys.size() && !m_keys.at(row).isEmpty())
        m_filterFileName = filterFileName(m_mailboxDirectory, m_keys.at(row));
    loadList();
}

// A missing file counts as an empty list. Sorting on load matters because insertSorted looks for a
// place among rows that are already in order.
void TFiltersForm::loadList()
{
    m_quiet = true;
    FiltersList->clear();
    if (!m_filterFileName.isEmpty() && QFile::exists(m_filterFileName))
        FiltersList->addItems(WordList::sorted(WordList::read(m_filterFileName)));
    m_quiet = false;
}

// Rewrites the file from all the rows of the list. The button handlers check that m_filterFileName
// is not empty before they come here.
bool TFiltersForm::saveList()
{
    QString error;
    if (WordList::write(m_filterFileName, rowsOf(FiltersList), &error))
        return true;
    writeFailed(this, m_filterFileName, error);
    return false;
}

int TFiltersForm::selectedRow() const
{
    return selectedRowOf(FiltersList);
}

void TFiltersForm::clearSelection()
{
    // As a list box does after a removal: no row stays selected, so a second Delete
    // or Update does nothing until the user picks a row.
    m_quiet = true;
    // Both calls are needed: the first removes the highlight, the second drops the current row,
    // which Qt may have moved to a neighbour of the removed one.
    FiltersList->clearSelection();
    FiltersList->setCurrentRow(-1);
    m_quiet = false;
}

// The position is worked out from the rows as they stand before the insertion, so a row being
// replaced must be taken out first, as UpdateBtnClick does.
void TFiltersForm::insertSorted(const QString &word)
{
    m_quiet = true;
    FiltersList->insertItem(
        static_cast<int>(WordList::sortedPosition(rowsOf(FiltersList), word)), word);
    m_quiet = false;
}

// Not a plain test: it also shows the warning. Callers therefore put it after the cheaper checks,
// so that an empty field, or an Update with no row selected, brings up no message. " offer" is
// refused, while "offer " passes.
bool TFiltersForm::beginsWithSpace(const QString &text)
{
    if (!text.startsWith(QLatin1Char(' ')))
        return false;
    QMessageBox::warning(this, windowTitle(), filterSpaceMessage());
    return true;
}

// Connected to both the selection change and the click, so one click can run it twice; the second
// run only sets the same text again.
void TFiltersForm::FiltersListClick()
{
    if (m_quiet)
        return;
    const int row = selectedRow();
    if (row >= 0)
        Edit1->setText(FiltersList->item(row)->text());
}

// The word goes into the list before the file is written, because saveList takes its content from
// the rows.
void TFiltersForm::AddBtnClick()
{
    const QString text = Edit1->text();
    if (text.isEmpty() || beginsWithSpace(text))
        return;
    // Without a user mailbox there is no file to keep the word in.
    if (m_filterFileName.isEmpty())
        return;
    insertSorted(text);
    saveList();
    // Left empty: a space put here would be invisible, and the next word
    // typed after it would be refused for beginning with one.
    Edit1->clear();
}

// The selected row decides what is removed, not the text in Edit1; that text only has to be
// non-empty.
void TFiltersForm::DeleteBtnClick()
{
    const int row = selectedRow();
    if (row < 0 || Edit1->text().isEmpty() || m_filterFileName.isEmpty())
        return;
    // takeItem hands the item over to the caller, hence the delete. Removing the selected row can
    // move the selection, and without m_quiet the neighbour's text would be copied into Edit1.
    m_quiet = true;
    delete FiltersList->takeItem(row);
    m_quiet = false;
    clearSelection();
    saveList();
    Edit1->clear();
}

// The row is removed and inserted anew instead of being edited in place, because the new word may
// sort elsewhere. With "apple" and "pear" listed, changing "apple" to "zebra" gives "pear",
// "zebra".
void TFiltersForm::UpdateBtnClick()
{
    const int row = selectedRow();
    const QString text = Edit1->text();
    if (row < 0 || text.isEmpty() || beginsWithSpace(text) || m_filterFileName.isEmpty())
        return;
    m_quiet = true;
    delete FiltersList->takeItem(row);
    m_quiet = false;
    clearSelection();
    insertSorted(text);
    saveList();
    // Left empty: a space put here would be invisible, and the next word
    // typed after it would be refused for beginning with one.
    Edit1->clear();
}

// -------------------------------------------------------------- Kill File Setup

TKillFileForm::TKillFileForm(const QString &mailboxDirectory, QWidget *parent)
    : QDialog(parent), m_killFileName(killFileName(mailboxDirectory))
{
    setObjectName(QStringLiteral("KillForm1"));
    setWindowTitle(QStringLiteral("Kill File Setup"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    KillListBox = new QListWidget(this);
    KillListBox->setObjectName(QStringLiteral("KillListBox"));
    KillListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *itemLabel = new QLabel(QStringLiteral("Kill item:"), this);
    itemLabel->setBuddy(Edit1);
    auto *listLabel = new QLabel(QStringLiteral("Kill any new messages from these people"), this);
    listLabel->setBuddy(KillListBox);

    NewBtn = new QPushButton(QStringLiteral("New"), this);
    NewBtn->setObjectName(QStringLiteral("NewBtn"));
    AddBtn = new QPushButton(QStringLiteral("Add"), this);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    ModifyBtn = new QPushButton(QStringLiteral("Modify"), this);
    ModifyBtn->setObjectName(QStringLiteral("ModifyBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), this);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // OK is left out, so it stays the button Enter presses even when one of these has the focus.
    for (QPushButton *b : { NewBtn, AddBtn, ModifyBtn, DeleteBtn, CancelBtn })
        b->setAutoDefault(false);
    OKBtn->setDefault(true);

    auto *left = new QVBoxLayout;
    left->addWidget(itemLabel);
    left->addWidget(Edit1);
    left->addWidget(listLabel);
    left->addWidget(KillListBox);
    auto *right = new QVBoxLayout;
    for (QPushButton *b : { NewBtn, AddBtn, ModifyBtn, DeleteBtn })
        right->addWidget(b);
    right->addStretch();
    right->addWidget(OKBtn);
    right->addWidget(CancelBtn);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
    makeFixedDialog(this);

    connect(NewBtn, &QPushButton::clicked, this, &TKillFileForm::NewClick);
    connect(AddBtn, &QPushButton::clicked, this, &TKillFileForm::AddClick);
    connect(ModifyBtn, &QPushButton::clicked, this, &TKillFileForm::ModifyClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TKillFileForm::DeleteClick);
    // OK runs OKClick instead of accept, so that a failed write can keep the dialog open.
    connect(OKBtn, &QPushButton::clicked, this, &TKillFileForm::OKClick);
    // Lets eventFilter see the key presses of Edit1 before the line edit handles them.
    Edit1->installEventFilter(this);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(
        KillListBox, &QListWidget::itemSelectionChanged, this, &TKillFileForm::KillListBoxClick);
    connect(KillListBox, &QListWidget::itemClicked, this, &TKillFileForm::KillListBoxClick);

    // Without a file the list starts empty, and nothing is created on disk until OK.
    if (QFile::exists(m_killFileName))
        KillListBox->addItems(WordList::sorted(WordList::read(m_killFileName)));
    centreOnScreen(this);
}

QStringList TKillFileForm::lines() const
{
    return rowsOf(KillListBox);
}

int TKillFileForm::selectedRow() const
{
    return selectedRowOf(KillListBox);
}

// Selects a row without copying it into Edit1; a negative row means no selection at all. Callers
// that want the field to follow must set it themselves.
void TKillFileForm::selectRow(int row)
{
    m_quiet = true;
    if (row < 0) {
        KillListBox->clearSelection();
        KillListBox->setCurrentRow(-1);
    } else {
        KillListBox->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    m_quiet = false;
}

// Returns the row where the line was put, so that AddClick and ModifyClick can select it.
int TKillFileForm::insertSorted(const QString &line)
{
    const int row = static_cast<int>(WordList::sortedPosition(lines(), line));
    m_quiet = true;
    KillListBox->insertItem(row, line);
    m_quiet = false;
    return row;
}

// Clears only the field. The selected row stays selected, so Modify would still replace it with
// whatever is typed next.
void TKillFileForm::NewClick()
{
    Edit1->clear();
}

// An empty text, or one that WordList::equal matches to an existing row, changes nothing. After an
// insertion the text stays in Edit1 and the new row is selected, ready for Modify or Delete.
void TKillFileForm::AddClick()
{
    const QString text = Edit1->text();
    if (text.isEmpty())
        return;
    const QStringList rows = lines();
    for (const QString &row : rows) {
        if (WordList::equal(row, text))
            return;
    }
    selectRow(insertSorted(text));
}

// Fills the field from the row the user picked; the m_quiet test keeps changes made by the
// dialog's own code from overwriting what was typed.
void TKillFileForm::KillListBoxClick()
{
    if (m_quiet)
        return;
    const int row = selectedRow();
    if (row >= 0)
        Edit1->setText(KillListBox->item(row)->text());
}

void TKillFileForm::ModifyClick()
{
    const int row = selectedRow();
    if (row < 0 || Edit1->text().isEmpty())
        return;
    // Edit1 is read again after the removal. m_quiet is what keeps the new text intact until then,
    // as a selection change would otherwise replace it with a neighbour's.
    m_quiet = true;
    delete KillListBox->takeItem(row);
    m_quiet = false;
    selectRow(insertSorted(Edit1->text()));
}

// Afterwards the first row is selected, whichever was removed: from A, B, C with B selected, A and
// C remain and A is shown in Edit1. Repeated clicks thus empty the list from the top. With no row
// selected nothing is removed, but the first row is still selected.
void TKillFileForm::DeleteClick()
{
    const int row = selectedRow();
    if (row >= 0) {
        m_quiet = true;
        delete KillListBox->takeItem(row);
        m_quiet = false;
    }
    if (KillListBox->count() == 0) {
        selectRow(-1);
        Edit1->clear();
    } else {
        selectRow(0);
        // Set by hand, because selectRow is quiet and does not fill the field.
        Edit1->setText(KillListBox->item(0)->text());
    }
}

bool TKillFileForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the item field adds the item: as the default button it would
    // write the list and close, losing what was typed.
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        // The cast is valid because the event type was checked to be KeyPress. Key_Enter is the
        // one on the numeric keypad.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddClick();
            // True ends the handling here, so the key reaches neither the line edit nor the
            // dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Writes all the rows in one go and closes the dialog only if that worked.
void TKillFileForm::OKClick()
{
    QString error;
    if (!WordList::write(m_killFileName, lines(), &error)) {
        // The edits stay in the dialog, so the user can try again or cancel.
        writeFailed(this, m_killFileName, error);
        return;
    }
    accept();
}
