/*
 * Lists the mailboxes and lets the user open, add, rename and delete them. Row r of the list
 * stands for mailbox number r + 1, and the handlers depend on that. The list is filled once, in
 * the constructor, so each change must keep it in step by hand. A change goes first to a
 * MailBoxCatalogue function, then through refused, and only after success to the list row and
 * saveSettings. Opening a mailbox and saving are left to the two callbacks given to the
 * constructor.
 */
#include "ui/store/mailboxmanager.h"

#include "core/settings/settings.h"
#include "core/store/catalogue.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "ui/main/errorhandler.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace MailBoxCatalogue;

// The store is kept as a plain pointer and the settings as a reference, so both must outlive the
// window. Either callback may be empty, and the store may be null; the handlers test for this
// before use.
TMailBoxManager::TMailBoxManager(TNMailBox *store, TSettings &settings,
    std::function<void(int)> openMailbox, std::function<void()> saveSettings, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_openMailbox(std::move(openMailbox))
    , m_saveSettings(std::move(saveSettings))
{
    setWindowTitle(QStringLiteral("Mailbox Manager"));
    setObjectName(windowName());
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpContext(this, HelpContext);

    MbxList = new QListWidget(this);
    MbxList->setObjectName(QStringLiteral("MbxList"));
    MbxList->setSelectionMode(QAbstractItemView::SingleSelection);
    SetHint(MbxList, QStringLiteral("Doubleclick to open"));

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    // The buttons are children of Panel2, so hiding the panel hides them as well.
    auto makeButton = [this](const QString &name, const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, Panel2);
        b->setObjectName(name);
        if (!hint.isEmpty())
            SetHint(b, hint);
        return b;
    };
    AddMailBox = makeButton(
        QStringLiteral("AddMailBox"), QStringLiteral("Add"), QStringLiteral("Add a new mailbox"));
    DeleteMailBox = makeButton(QStringLiteral("DeleteMailBox"), QStringLiteral("Delete"),
        QStringLiteral("Delete the selected mailbox"));
    ChangeMailBox = makeButton(QStringLiteral("ChangeMailBox"), QStringLiteral("Change"),
        QStringLiteral("Change the selected mailbox's description"));
    OpenBtn = makeButton(QStringLiteral("OpenBtn"), QStringLiteral("Open"), QString());
    HelpBtn = makeButton(QStringLiteral("HelpBtn"), QStringLiteral("Help"), QString());
    OKBtn = makeButton(QStringLiteral("OKBtn"), QStringLiteral("OK"), QString());
    Cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), QString());
    EditFilename = new QLineEdit(Panel2);
    EditFilename->setObjectName(QStringLiteral("EditFilename"));
    EditFilename->setMaxLength(MaxFileNameLength);
    EditFilename->installEventFilter(this);
    // A pasted text keeps only what could have been typed.
    connect(EditFilename, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString kept = filterFileName(text);
        // textEdited is sent for the user's edits but not for setText, so this correction does not
        // call the handler again. Setting the text also moves the cursor to the end, which is why
        // unchanged text is left alone.
        if (kept != text)
            EditFilename->setText(kept);
    });
    EditDescription = new QLineEdit(Panel2);
    EditDescription->setObjectName(QStringLiteral("EditDescription"));
    EditDescription->setMaxLength(MaxDescriptionLength);
    auto *filenameLabel = new QLabel(QStringLiteral("Filename:"), Panel2);
    filenameLabel->setBuddy(EditFilename);
    auto *descriptionLabel = new QLabel(QStringLiteral("Description:"), Panel2);
    descriptionLabel->setBuddy(EditDescription);

    auto *grid = new QGridLayout(Panel2);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->addWidget(filenameLabel, 0, 0);
    grid->addWidget(EditFilename, 0, 1);
    grid->addWidget(descriptionLabel, 1, 0);
    grid->addWidget(EditDescription, 1, 1, 1, 3);
    auto *editButtons = new QHBoxLayout;
    for (QPushButton *b : { AddMailBox, DeleteMailBox, ChangeMailBox, OpenBtn })
        editButtons->addWidget(b);
    editButtons->addStretch(1);
    grid->addLayout(editButtons, 2, 0, 1, 4);
    auto *closeButtons = new QVBoxLayout;
    for (QPushButton *b : { OKBtn, Cancel, HelpBtn })
        closeButtons->addWidget(b);
    closeButtons->addStretch(1);
    grid->addLayout(closeButtons, 0, 4, 3, 1);
    grid->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MbxList, 1);
    layout->addWidget(Panel2);
    // The window may be made smaller than its controls (down to 200 x 160).
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // Both signals are needed: moving with the keyboard sends no click, and clicking the row that
    // is already current changes no row but should still bring its description back into the
    // field.
    connect(MbxList, &QListWidget::itemClicked, this, &TMailBoxManager::MbxListClick);
    connect(MbxList, &QListWidget::currentRowChanged, this, &TMailBoxManager::MbxListClick);
    connect(MbxList, &QListWidget::itemDoubleClicked, this, &TMailBoxManager::MbxListDblClick);
    connect(AddMailBox, &QPushButton::clicked, this, &TMailBoxManager::AddMailBoxClick);
    connect(DeleteMailBox, &QPushButton::clicked, this, &TMailBoxManager::DeleteMailBoxClick);
    connect(ChangeMailBox, &QPushButton::clicked, this, &TMailBoxManager::ChangeMailBoxClick);
    connect(OpenBtn, &QPushButton::clicked, this, &TMailBoxManager::OpenBtnClick);
    connect(HelpBtn, &QPushButton::clicked, this, [] { HelpTopic(HelpContext); });
    connect(OKBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(Cancel, &QPushButton::clicked, this, &QWidget::close);

    fillList();
    resize(540, 294);
}

// A zero hint keeps the controls from dictating how small the window may get. The real lower limit
// is set in showEvent.
QSize TMailBoxManager::minimumSizeHint() const
{
    return QSize(0, 0);
}

bool TMailBoxManager::editPanelVisible() const
{
    // isVisible would be false as long as the window itself is not on screen. isHidden reports the
    // panel's own state, so the answer is right before the first show too.
    return !Panel2->isHidden();
}

void TMailBoxManager::setEditPanelVisible(bool visible)
{
    Panel2->setVisible(visible);
}

void TMailBoxManager::fillList()
{
    MbxList->clear();
    // The rows must follow the catalogue from its first mailbox on, because the handlers turn a
    // row into a number by adding 1. Without a store the list stays empty.
    if (m_store)
        MbxList->addItems(descriptions(m_store->MailBoxes(), ListDescriptionLength));
}

// Goes by the selection, not the current row, and gives -1 when nothing is selected. Single
// selection mode means the first entry is the only one.
int TMailBoxManager::selectedRow() const
{
    const QList<QListWidgetItem *> selected = MbxList->selectedItems();
    return selected.isEmpty() ? -1 : MbxList->row(selected.first());
}

void TMailBoxManager::showMessage(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("Mavrel"), text, QMessageBox::Ok);
}

void TMailBoxManager::MbxListClick()
{
    const int row = selectedRow();
    // With nothing selected the field is left alone, so a description being typed is not wiped.
    if (row >= 0)
        EditDescription->setText(MbxList->item(row)->text());
}

void TMailBoxManager::MbxListDblClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    EditDescription->setText(MbxList->item(row)->text());
    // The first row, 0, opens mailbox 1.
    if (m_openMailbox)
        m_openMailbox(row + 1);
}

void TMailBoxManager::OpenBtnClick()
{
    const int row = selectedRow();
    if (row >= 0 && m_openMailbox)
        m_openMailbox(row + 1);
}

// A refusal without a message shows nothing but still returns true, so the caller must stop on the
// return value and not expect that the user was told.
bool TMailBoxManager::refused(const Result &result)
{
    if (result.ok)
        return false;
    if (!result.message.isEmpty())
        showMessage(result.message);
    return true;
}

void TMailBoxManager::saveSettings()
{
    if (m_saveSettings)
        m_saveSettings();
}

void TMailBoxManager::AddMailBoxClick()
{
    if (!m_store)
        return;
    const QString name = EditFilename->text();
    const QString description = EditDescription->text();
    Result result;
    try {
        result = addMailBox(m_settings, *m_store, name, description);
    } catch (const StoreError &error) {
        ShowError(error, this);
        // Leaves before the list and the saved settings are touched.
        return;
    }
    if (refused(result))
        return;
    // The row is added at the end, which fits only while a new mailbox gets the highest number:
    // with eight mailboxes listed, the new one is row 8 and number 9.
    MbxList->addItem(description.left(MaxDescriptionLength));
    saveSettings();
}

void TMailBoxManager::DeleteMailBoxClick()
{
    const int row = selectedRow();
    if (row < 0 || !m_store)
        return;
    // Rows 0 to PrimaryMailBoxes - 1 are the built-in mailboxes. Row PrimaryMailBoxes is the first
    // that can be deleted.
    if (row < PrimaryMailBoxes) {
        showMessage(cannotDeletePrimaryText());
        return;
    }
    // No is the default button, so pressing Enter by habit keeps the mailbox.
    if (QMessageBox::information(this, QStringLiteral("Information"), confirmDeleteText(),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    Result result;
    try {
        result = deleteMailBox(m_settings, *m_store, row + 1);
    } catch (const StoreError &error) {
        // The line has left the catalogue; a file that would not go is reported.
        delete MbxList->takeItem(row);
        // Saved before the error is shown, so the stored settings already match the shortened list
        // while the message box waits.
        saveSettings();
        ShowError(error, this);
        return;
    }
    if (refused(result))
        return;
    // takeItem gives up ownership of the item, so it must be deleted here. The rows below move up
    // by one: after row 6 goes, the former row 7 is row 6 and stands for mailbox 7.
    delete MbxList->takeItem(row);
    saveSettings();
}

// Uses only the description field; the file name field plays no part in a change.
void TMailBoxManager::ChangeMailBoxClick()
{
    const int row = selectedRow();
    if (row < 0 || !m_store)
        return;
    const QString description = EditDescription->text();
    const Result result = changeDescription(m_settings, *m_store, row + 1, description);
    if (refused(result))
        return;
    // Only the text is replaced, so the row keeps its place, its number and its selection.
    MbxList->item(row)->setText(description.left(MaxDescriptionLength));
    saveSettings();
}

bool TMailBoxManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditFilename && event->type() == QEvent::KeyPress) {
        // Only letters, digits, "-" and "_" get into a file name (and the
        // editing keys that move, delete or select).
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Arrow keys carry no text, and Backspace and Delete carry control characters, so these
        // pass through. Keys with Ctrl held pass too, which keeps shortcuts such as paste working;
        // the textEdited handler then checks the pasted text.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
            // One key event can carry several characters, and a single unacceptable one rejects
            // them all. Returning true keeps the event from the field.
            for (const QChar c : text) {
                if (!acceptsFileNameCharacter(c))
                    return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMailBoxManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Inside an MDI area the subwindow is the parent, and its size includes the frame, so the
    // limit goes there. This waits until the window is shown because the subwindow may be wrapped
    // around it after construction.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->setMinimumSize(minimumTrackingSize());
    else
        setMinimumSize(minimumTrackingSize());
}

void TMailBoxManager::closeEvent(QCloseEvent *event)
{
    // OK and Cancel both call close(), so they come through here just like the window's own close
    // button, and the position is kept each time.
    SaveFormPosition(this, windowName());
    QWidget::closeEvent(event);
}
