/*
 * Builds the window in which a message is written and carries it from filling to sending, storing
 * or closing. open() loads the fields, the picked recipient lists, the attachments and the extra
 * headers; the user's edits then live partly in the widgets and partly in members such as m_toList
 * and m_attachments. Both send commands read the signature, resolve the recipients and stop with a
 * message box if that fails. Sending at once hands a TOutgoingMessage to the send window and may
 * store a copy, while sending later only stores one. Both then remove the pending message that
 * this one replaces and clear the editor's modified flag before closing, because closeEvent() asks
 * about unsaved text while that flag is set.
 */
#include "ui/compose/newmessageform.h"

#include "core/base/textlines.h"
#include "core/compose/attachmentlimits.h"
#include "core/compose/headerblock.h"
#include "core/compose/recipientfields.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "ui/addrbook/addressform.h"
#include "ui/compose/attachmentform.h"
#include "ui/main/formposition.h"
#include "ui/main/hints.h"
#include "ui/send/sendmailform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Gives the editor a fixed-pitch font even where Courier New is not installed: the named font is
// tried first, and the system's own fixed font takes its place when the match turns out
// proportional.
QFont defaultEditorFont()
{
    QFont font(u"Courier New"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFont only holds what was asked for; QFontInfo tells which font was really matched, so a
    // proportional substitute is noticed here.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    return font;
}

// The type icon of an attachment row: by the part of the type before "/".
QToolButton *toolButton(QToolBar *bar, const QString &name, const QString &text,
    QStyle::StandardPixmap icon, const QString &hint = {})
{
    // The bar is the button's parent and deletes it, so callers keep plain pointers.
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(bar->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    if (!hint.isEmpty())
        SetHint(button, hint);
    bar->addWidget(button);
    return button;
}

} // namespace

// Creates the controls from top to bottom, then the two edit menus, then the connections, and sets
// the starting state last. The order matters: fillEditMenu() and the connections use controls that
// must exist by then.
TNewMessageForm::TNewMessageForm(MailSession &session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(u"NewMessageForm"_s);
    setWindowTitle(newMessageCaption());
    setMinimumSize(MinimumWidth, MinimumHeight);
    // Without this Qt delivers no drag or drop events to the window, and dragEnterEvent() and
    // dropEvent() would not run.
    setAcceptDrops(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setIconSize(QSize(20, 20));
    AddBookBtn = toolButton(ToolBar, u"AddBookBtn"_s, u"Address"_s, QStyle::SP_DirHomeIcon,
        u"Select recipient(s) address(es)"_s);
    AttachBtn = toolButton(ToolBar, u"AttachBtn"_s, u"Attachments"_s, QStyle::SP_FileLinkIcon,
        u" Select files to attach to the message| Select files to attach to the message"_s);
    MailNowBtn = toolButton(ToolBar, u"MailNowBtn"_s, u"Send now"_s, QStyle::SP_ArrowForward,
        u"| Send the message now"_s);
    MailLaterBtn = toolButton(ToolBar, u"MailLaterBtn"_s, u"Send later"_s,
        QStyle::SP_FileDialogNewFolder, u"| Sent the message later"_s);
    RecordBtn = toolButton(ToolBar, u"RecordBtn"_s, u"Recorder"_s, QStyle::SP_MediaVolume,
        u"Run the recorder for voice mail"_s);
    CloseBtn = toolButton(ToolBar, u"CloseBtn"_s, u"Cancel"_s, QStyle::SP_DialogCancelButton);
    ExplorerButton1
        = toolButton(ToolBar, u"ExplorerButton1"_s, u"Help"_s, QStyle::SP_DialogHelpButton);
    // The keys are shown in the tooltips; the status line keeps the hint's own words.
    // Keys of this window, wherever the focus is inside it: a window-wide shortcut would
    // fire in whichever child of the main window holds the focus.
    auto key = [this](const QKeySequence &keys, void (TNewMessageForm::*command)()) {
        auto *action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, command);
        // The action sits in no menu or bar; adding it to the window is what makes its shortcut
        // live.
        addAction(action);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), &TNewMessageForm::MailNowBtnClick);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), &TNewMessageForm::MailLaterBtnClick);
    MailNowBtn->setToolTip(u"Send now (Ctrl+Return)"_s);
    MailLaterBtn->setToolTip(u"Send later (Ctrl+Shift+Return)"_s);
    layout->addWidget(ToolBar);

    HeaderPanel = new QWidget(this);
    HeaderPanel->setObjectName(u"HeaderPanel"_s);
    auto *grid = new QGridLayout(HeaderPanel);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);
    auto addRow = [&](int row, const QString &label, QWidget *field, const QString &name) {
        field->setObjectName(name);
        auto *caption = new QLabel(label, HeaderPanel);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
    };
    const QString hintD = u"| Click on Address Book button to add recipients"_s;
    ToEdt = new QLineEdit(HeaderPanel);
    ccEdt = new QLineEdit(HeaderPanel);
    BccEdt = new QLineEdit(HeaderPanel);
    SubjectEdt = new QLineEdit(HeaderPanel);
    addRow(0, u"To:"_s, ToEdt, u"ToEdt"_s);
    addRow(1, u"cc:"_s, ccEdt, u"ccEdt"_s);
    addRow(2, u"Bcc:"_s, BccEdt, u"BccEdt"_s);
    addRow(3, u"Subject:"_s, SubjectEdt, u"SubjectEdt"_s);
    for (QLineEdit *edit : { ToEdt, ccEdt, BccEdt })
        SetHint(edit, hintD);
    SetHint(SubjectEdt, u"| Enter the message subject here"_s);
    AttachmentsLB = new QComboBox(HeaderPanel);
    AttachmentsLB->setMaxVisibleItems(16);
    SetHint(AttachmentsLB, u"| Click on the Attachments button to attach files to the message"_s);
    addRow(4, u"Attachments:"_s, AttachmentsLB, u"AttachmentsLB"_s);
    AddSig = new QCheckBox(u" Add Signature to end of message"_s, HeaderPanel);
    AddSig->setObjectName(u"AddSig"_s);
    grid->addWidget(AddSig, 5, 1);
    // The field column takes all spare width; the captions keep the width they need.
    grid->setColumnStretch(1, 1);
    layout->addWidget(HeaderPanel);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(u"Panel3"_s);
    Panel3->setFrameShape(QFrame::HLine);
    Panel3->setFrameShadow(QFrame::Raised);
    Panel3->setFixedHeight(5);
    Panel3->setCursor(Qt::SplitVCursor);
    SetHint(Panel3, u"Drag to resize edit window"_s);
    // The line has no drag behaviour of its own: its mouse events go to eventFilter() of this
    // window, which resizes the header panel.
    Panel3->installEventFilter(this);
    layout->addWidget(Panel3);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(false);
    // Long lines wrap on screen only; they are sent as typed.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setFont(storedDisplayFont(DisplayFont::MessageEditor, defaultEditorFont()));
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The editor alone has a stretch factor, so it takes the height the other parts leave. A
    // header panel made taller by dragging therefore shrinks the editor by the same amount.
    layout->addWidget(Memo1, 1);

    // The same commands are built twice, as separate actions: EditMenu is handed out by
    // mergedMenus(), PopupMenu opens on a right click. A change of state has to be made in both
    // editItems and popupItems.
    EditMenu = new QMenu(u"&Edit"_s, this);
    editItems = fillEditMenu(EditMenu);
    PopupMenu = new QMenu(u"Edit"_s, this);
    PopupMenu->setTitle(u"Edit"_s);
    popupItems = fillEditMenu(PopupMenu);
    // The items are brought up to date just before a menu opens, so no selection or clipboard
    // change has to be tracked in between.
    connect(EditMenu, &QMenu::aboutToShow, this, &TNewMessageForm::UpdateEditMenu);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TNewMessageForm::UpdateEditMenu);
    auto popup
        = [this](QWidget *from, const QPoint &pos) { PopupMenu->popup(from->mapToGlobal(pos)); };
    connect(Memo1, &QWidget::customContextMenuRequested, this,
        [this, popup](const QPoint &pos) { popup(Memo1, pos); });
    // The custom policy replaces the fields' built-in context menus with PopupMenu. Each position
    // is relative to the widget clicked, so that widget is passed along to map it to the screen.
    for (QLineEdit *edit : { ToEdt, ccEdt, BccEdt, SubjectEdt }) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
            [edit, popup](const QPoint &pos) { popup(edit, pos); });
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
        [this, popup](const QPoint &pos) { popup(this, pos); });
    // The edit commands act on the editor or field last focused in this window; the menu
    // bar takes no focus, but a pop-up may.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The signal covers the whole application, so only this window's own five edit controls
        // are let through. When the focus leaves the application, now is null and m_lastEdit keeps
        // its value.
        if (now
            && (now == Memo1 || now == ToEdt || now == ccEdt || now == BccEdt || now == SubjectEdt))
            m_lastEdit = now;
    });

    connect(AddBookBtn, &QToolButton::clicked, this, &TNewMessageForm::AddBookBtnClick);
    connect(AttachBtn, &QToolButton::clicked, this, &TNewMessageForm::AttachBtnClick);
    connect(MailNowBtn, &QToolButton::clicked, this, &TNewMessageForm::MailNowBtnClick);
    connect(MailLaterBtn, &QToolButton::clicked, this, &TNewMessageForm::MailLaterBtnClick);
    connect(RecordBtn, &QToolButton::clicked, this, &TNewMessageForm::RecordBtnClick);
    connect(CloseBtn, &QToolButton::clicked, this, &TNewMessageForm::CloseBtnClick);
    connect(ExplorerButton1, &QToolButton::clicked, this, &TNewMessageForm::HelpBtnClick);
    // clicked comes from the user's clicks only, not from setChecked(). The two setChecked() calls
    // in this code thus do not reach AddSigClick() and do not change the stored setting; with
    // toggled they would.
    connect(AddSig, &QCheckBox::clicked, this, &TNewMessageForm::AddSigClick);

    AddSig->setChecked(m_session.settings().UseSignature);
    Memo1->document()->setModified(false);
}

TNewMessageForm::~TNewMessageForm() = default;

// Must run for the window's position to be remembered: closeEvent() saves a position only when
// m_placed is set, so a window that was never placed does not overwrite the stored one.
void TNewMessageForm::restorePlace()
{
    RestoreFormPosition(this, windowName());
    m_placed = true;
}

TNewMessageForm::EditItems TNewMessageForm::fillEditMenu(QMenu *menu)
{
    EditItems items {};
    auto add = [&](const QString &text, const QKeySequence &keys, EditCommand command) {
        QAction *action = menu->addAction(text);
        action->setShortcut(keys);
        // The window's own controls take their keys; the menu only shows them.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Each action carries its command by value and finds its target only when triggered, so
        // one menu serves the editor and all the fields.
        connect(action, &QAction::triggered, this, [this, command] { runEdit(command); });
        return action;
    };
    items.undo = add(u"Undo"_s, QKeySequence(Qt::CTRL | Qt::Key_Z), EditCommand::Undo);
    items.cut = add(u"Cu&t"_s, QKeySequence(Qt::CTRL | Qt::Key_X), EditCommand::Cut);
    items.copy = add(u"&Copy"_s, QKeySequence(Qt::CTRL | Qt::Key_C), EditCommand::Copy);
    items.paste = add(u"&Paste"_s, QKeySequence(Qt::CTRL | Qt::Key_V), EditCommand::Paste);
    items.del = add(u"&Delete"_s, QKeySequence(Qt::CTRL | Qt::Key_Delete), EditCommand::Delete);
    menu->addSeparator();
    items.selectAll = add(u"Select &All"_s, QKeySequence(), EditCommand::SelectAll);
    items.spell = menu->addAction(u"Spell"_s);
    items.spell->setVisible(false);
    return items;
}

QList<MergedMenu> TNewMessageForm::mergedMenus() const
{
    return { MergedMenu { 1, EditMenu } };
}

// Finds the control an edit command acts on: the one of the five that has the focus now, else the
// one that had it last. The second case covers a focus taken by a pop-up menu or by a control that
// is not for text. Should the result be null, both casts in runEdit() yield null and the command
// does nothing.
QWidget *TNewMessageForm::editTarget() const
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *w : { static_cast<QWidget *>(Memo1), static_cast<QWidget *>(ToEdt),
             static_cast<QWidget *>(ccEdt), static_cast<QWidget *>(BccEdt),
             static_cast<QWidget *>(SubjectEdt) }) {
        if (w == focus)
            return w;
    }
    return m_lastEdit;
}

namespace {

// One edit command on a text editor or an edit field: Cut, Copy and Delete only with a
// selection, Undo only when the control can undo.
template<class Edit, class Command>
void runEditCommand(Edit *edit, Command command, bool selected, bool canUndo,
    const std::function<void()> &removeSelection)
{
    // A template because QPlainTextEdit and QLineEdit have these methods under the same names but
    // share no base class that declares them. Removing the selection is done differently in each,
    // so the caller passes it as a function.
    switch (command) {
    case Command::Undo:
        if (canUndo)
            edit->undo();
        break;
    case Command::Cut:
        if (selected)
            edit->cut();
        break;
    case Command::Copy:
        if (selected)
            edit->copy();
        break;
    case Command::Paste:
        edit->paste();
        break;
    case Command::Delete:
        if (selected)
            removeSelection();
        break;
    case Command::SelectAll:
        edit->selectAll();
        break;
    }
}

} // namespace

// Works out the target's type and its present state, and leaves the rules to runEditCommand(). The
// conditions are checked here again and not only in the menu, whose enabled items reflect the
// moment it was opened.
void TNewMessageForm::runEdit(EditCommand command)
{
    QWidget *target = editTarget();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(target)) {
        runEditCommand(memo, command, memo->textCursor().hasSelection(),
            memo->document()->isUndoAvailable(),
            [memo] { memo->textCursor().removeSelectedText(); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(target)) {
        // On a field with selected text del() removes the selection; without one it would delete
        // the character to the right of the cursor. runEditCommand() calls it only with a
        // selection.
        runEditCommand(edit, command, edit->hasSelectedText(), edit->isUndoAvailable(),
            [edit] { edit->del(); });
    }
}

void TNewMessageForm::UpdateEditMenu()
{
    const QClipboard *clipboard = QApplication::clipboard();
    // Only text counts: a clipboard that holds just a picture leaves Paste disabled.
    const bool canPaste = clipboard && !clipboard->text().isEmpty();
    const bool selected = Memo1->textCursor().hasSelection() || ToEdt->hasSelectedText()
        || ccEdt->hasSelectedText() || BccEdt->hasSelectedText();
    // The list holds copies of the two structures, but their members are pointers, so the actions
    // in the menus themselves change. Undo and Select All are left enabled; runEditCommand() skips
    // an undo that is not possible.
    for (const EditItems &items : { editItems, popupItems }) {
        items.paste->setEnabled(canPaste);
        items.cut->setEnabled(selected);
        items.copy->setEnabled(selected);
        items.del->setEnabled(selected);
    }
}

// ---------------------------------------------------------------- opening

ComposeFields ComposeFields::from(const ComposeFilling &filling)
{
    ComposeFields fields;
    fields.to = filling.toField;
    fields.cc = filling.ccField;
    fields.bcc = filling.bccField;
    fields.toList = filling.to;
    fields.ccList = filling.cc;
    fields.bccList = filling.bcc;
    fields.subject = filling.subject;
    fields.text = filling.text;
    fields.attachments = filling.attachments;
    // readOnly of the filling becomes redirect here; open() turns it back into a read-only editor,
    // which isRedirect() then asks.
    fields.redirect = filling.readOnly;
    if (filling.redirectFrom) {
        fields.redirectFromName = filling.redirectFrom->name;
        fields.redirectFromAddress = filling.redirectFrom->address;
    }
    fields.modified = filling.modified;
    fields.headers = filling.headers;
    fields.envelopeSender = filling.envelopeSender;
    fields.signatureInText = filling.signatureInText;
    fields.replacesPending = filling.replacesPending;
    return fields;
}

// Loads a whole message into the window. The field texts and the recipient lists belong together:
// the text shows names, the lists hold the picked entries behind them, and resolveRecipients()
// needs both.
void TNewMessageForm::open(const QString &caption, const ComposeFields &fields)
{
    setWindowTitle(caption);
    ToEdt->setText(fields.to);
    ccEdt->setText(fields.cc);
    BccEdt->setText(fields.bcc);
    m_toList = fields.toList;
    m_ccList = fields.ccList;
    m_bccList = fields.bccList;
    SubjectEdt->setText(fields.subject);
    setEditorLines(fields.text);
    // Keeps the first maxAttachments entries; a shorter list is taken whole.
    m_attachments = fields.attachments.mid(0, AttachmentLimits::maxAttachments);
    refillAttachments();
    if (fields.redirect) {
        Memo1->setReadOnly(true);
        m_redirectFromName = fields.redirectFromName;
        m_redirectFromAddress = fields.redirectFromAddress;
    }
    m_headers = fields.headers;
    m_envelopeSender = fields.envelopeSender;
    m_signatureInText = fields.signatureInText;
    m_replacesPending = fields.replacesPending;
    // Comes after the text is set, because loading the editor touches this flag too. A filling can
    // thus open as already modified and be asked about on closing.
    Memo1->document()->setModified(fields.modified);
}

void TNewMessageForm::open(const QString &caption, const ComposeRequest &request)
{
    ComposeFields fields;
    fields.to = request.toField();
    fields.cc = request.ccField();
    fields.bcc = request.bccField();
    fields.subject = request.subject;
    fields.text = request.text;
    open(caption, fields);
    // Has to follow open(), which replaces m_attachments. The files go through the same checks as
    // dropped ones, and a refused file is told in a box.
    addAttachmentFiles(request.attachments);
}

// Splits at each line break, so "a", a break and "b" give two lines, and a break at the end gives
// a last empty line. Empty text is handled apart: split() would return one empty line, while
// callers get no line at all.
QStringList TNewMessageForm::editorLines() const
{
    const QString text = Memo1->toPlainText();
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

void TNewMessageForm::setEditorLines(const QStringList &lines)
{
    // Setting the text this way also clears the undo history, so Undo cannot go back to what the
    // editor held before.
    Memo1->setPlainText(lines.join(u'\n'));
}

void TNewMessageForm::applyDisplayFont(DisplayFont which, const QFont &font)
{
    if (which == DisplayFont::MessageEditor)
        Memo1->setFont(font);
}

// Speaks for the text of Memo1 alone; edits in the header fields or the attachment list do not
// change it.
bool TNewMessageForm::isModified() const
{
    return Memo1->document()->isModified();
}

void TNewMessageForm::markSaved()
{
    Memo1->document()->setModified(false);
}

bool TNewMessageForm::useSignature() const
{
    return AddSig->isChecked();
}

// The editor's read-only flag is the only record that this is a redirect. Making Memo1 read-only
// for another reason would switch MailNowBtnClick() to the redirect sender and make
// MailLaterBtnClick() refuse.
bool TNewMessageForm::isRedirect() const
{
    return Memo1->isReadOnly();
}

// Gives the message as plain lines: To and Subject are written even when empty, cc and Bcc only
// when filled, then an empty line and the text. A message with only To filled therefore has three
// lines before its text. Names stand as shown in the fields, and attachments are left out.
QStringList TNewMessageForm::unsentLines() const
{
    QStringList lines;
    lines += u"To: "_s + ToEdt->text();
    if (!ccEdt->text().isEmpty())
        lines += u"cc: "_s + ccEdt->text();
    if (!BccEdt->text().isEmpty())
        lines += u"Bcc: "_s + BccEdt->text();
    lines += u"Subject: "_s + SubjectEdt->text();
    lines += QString();
    lines += editorLines();
    return lines;
}

// ---------------------------------------------------------------- attachments

void TNewMessageForm::refillAttachments()
{
    AttachmentsLB->clear();
    // An empty description is kept empty; only the row shows it as "(None)".
    for (const TSendAttachment &a : std::as_const(m_attachments))
        AttachmentsLB->addItem(AttachmentTypeIcon(a.MimeType), AttachmentRowText(a), a.Location);
    if (AttachmentsLB->count() > 0)
        AttachmentsLB->setCurrentIndex(0);
}

// Adds the files that pass the rules of TAttachmentForm and returns how many were added. A path
// already listed is skipped without a word and does not count; a refused one is told in a box.
int TNewMessageForm::addAttachmentFiles(const QStringList &paths)
{
    int added = 0;
    for (const QString &path : paths) {
        if (TAttachmentForm::isListed(m_attachments, path))
            continue;
        if (const QString why = TAttachmentForm::refusal(m_attachments, path); !why.isEmpty()) {
            showBox(why);
            // Once the list is full, further new files would be refused for the same reason, so
            // one box is enough and the loop ends. Any other refusal concerns this path alone, and
            // the next one is still tried.
            if (int(m_attachments.size()) >= AttachmentLimits::maxAttachments)
                break;
            continue;
        }
        m_attachments += TAttachmentForm::entryForFile(*m_session.mimeTable(), path);
        ++added;
    }
    // Refilling sets the drop-down back to its first row, so it is left alone when nothing was
    // added.
    if (added > 0)
        refillAttachments();
    return added;
}

void TNewMessageForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URLs are let in here; which of them are usable files is decided in dropEvent().
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TNewMessageForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // Folders and paths that do not exist fail this test and are passed over, as web links are
        // above. A drop of one file and one folder adds the file.
        if (info.isFile())
            paths += info.absoluteFilePath();
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    addAttachmentFiles(paths);
}

void TNewMessageForm::AttachBtnClick()
{
    // Cancel gives no value and the old list stays. OK with every file removed gives an empty
    // list, which is a value and clears the attachments.
    if (std::optional<QList<TSendAttachment>> chosen
        = TAttachmentForm::choose(this, *m_session.mimeTable(), m_attachments)) {
        m_attachments = *chosen;
        refillAttachments();
    }
}

// Lets the user change the three lists in the address book and rebuilds the fields from the
// result. Cancel leaves both fields and lists as they were.
void TNewMessageForm::AddBookBtnClick()
{
    TRecipientLists lists;
    lists.list(TRecipientLists::To) = m_toList;
    lists.list(TRecipientLists::Cc) = m_ccList;
    lists.list(TRecipientLists::Bcc) = m_bccList;
    const std::optional<TRecipientLists> chosen
        = TAddressForm::select(m_session.addressBook(), m_session.settingsStore(), lists, this);
    if (!chosen)
        return;
    // The fields name the picked entries; what was typed beside them (a part that is not the
    // name of an entry picked before) stays after them.
    const auto refill = [](QLineEdit *edit, const QStringList &before, const QStringList &after) {
        // Example: "Ann" was picked before, the field reads "Ann, Bob" with Bob typed by hand, and
        // now only Carl is picked. "Carl" comes first, "Ann" is dropped as the name of an earlier
        // pick, "Bob" is kept, and the field reads "Carl, Bob".
        QStringList pickedNames;
        for (const QString &entry : before)
            pickedNames += RecipientFields::shownName(entry);
        QStringList parts;
        if (const QString picked = RecipientFields::fieldText(after); !picked.isEmpty())
            parts += picked;
        for (const QString &part : RecipientFields::split(edit->text())) {
            if (!pickedNames.contains(part))
                parts += part;
        }
        edit->setText(parts.join(u", "_s));
    };
    // Runs before the lists are replaced below: the old lists are needed to tell picked names from
    // typed ones.
    refill(ToEdt, m_toList, chosen->list(TRecipientLists::To));
    refill(ccEdt, m_ccList, chosen->list(TRecipientLists::Cc));
    refill(BccEdt, m_bccList, chosen->list(TRecipientLists::Bcc));
    m_toList = chosen->list(TRecipientLists::To);
    m_ccList = chosen->list(TRecipientLists::Cc);
    m_bccList = chosen->list(TRecipientLists::Bcc);
}

// ---------------------------------------------------------------- sending

QStringList TNewMessageForm::signatureLines()
{
    // A taken-back pending message ends with the signature it was stored with.
    if (!AddSig->isChecked() || m_signatureInText)
        return {};
    // The file is read anew for each message. A file that yields no lines, an empty one included,
    // takes the path below, which unticks the box and sends a notice.
    const QStringList lines = TextLines::read(ProgramFolder::filePath(u"signatur.def"_s));
    if (lines.isEmpty()) {
        // Only this message goes without: the setting for new windows stays as the user set
        // it, and a file put right is used by the next message.
        AddSig->setChecked(false);
        emit notice(u"The signature file signatur.def could not be read; the message goes "
                    "without a signature."_s);
        return {};
    }
    // A line with a single blank sets the signature off from the text, so a signature of two lines
    // adds three.
    return QStringList { u" "_s } + lines;
}

// Turns the three fields into recipients, using the picked lists for the names they show. On an
// error the reason is shown and to, cc and bcc are left untouched; an empty result is no error
// here, and callers check for it themselves.
bool TNewMessageForm::resolveRecipients(
    QList<TRecipient> &to, QList<TRecipient> &cc, QList<TRecipient> &bcc)
{
    const RecipientFields::Recipients r = RecipientFields::resolve(
        { ToEdt->text(), m_toList }, { ccEdt->text(), m_ccList }, { BccEdt->text(), m_bccList });
    if (!r.error.isEmpty()) {
        showBox(r.error);
        return false;
    }
    to = r.to;
    cc = r.cc;
    bcc = r.bcc;
    return true;
}

void TNewMessageForm::showBox(const QString &text)
{
    QMessageBox::information(this, u"Mavrel"_s, text);
}

// Appends the message to the given mailbox with a record for each attachment. Returns false after
// showing the reason, so callers must not close the window or drop the original then.
bool TNewMessageForm::storeCopy(int mailbox, const QList<TRecipient> &to,
    const QList<TRecipient> &cc, const QList<TRecipient> &bcc, const QStringList &signature,
    const QDateTime &when)
{
    HeaderBlockInput input = HeaderBlockFromSettings(m_session.settings());
    input.to = to;
    input.cc = cc;
    input.bcc = bcc;
    input.subject = SubjectEdt->text();
    input.date = when;
    input.text = editorLines();
    MessageRecord record = StoredMessage(input, signature);
    try {
        TAttachmentManager &store = m_session.attachments();
        for (const TSendAttachment &a : std::as_const(m_attachments)) {
            TMIMEAttachment att;
            att.FileName = a.FileName;
            // A longer type is cut to its first 80 characters.
            att.ContentType = a.MimeType.left(80);
            att.Disposition = u"attachment"_s;
            att.Description = a.Description;
            att.Location = a.Location;
            att.Owned = false;
            QFile file(a.Location);
            // A file that cannot be opened is recorded with size 0 and does not stop the storing.
            // The size is capped before the cast, since a larger value would not fit qint32: a 3
            // GB file is recorded as 2147483647.
            att.Size
                = file.open(QIODevice::ReadOnly) ? qint32(qMin<qint64>(file.size(), INT_MAX)) : 0;
            const int n = store.AddAttachment(att);
            // The store reports failure by returning 0; throwing here lets the one handler below
            // deal with this and with the mailbox's own errors.
            if (n == 0)
                throw StoreError(StoreError::FileError,
                    u"The attachment record could not be stored: "_s + store.errorString());
            // The message refers to its attachments by first and last number. With 7, 8 and 9
            // returned, AttachStart becomes 7 once and AttachEnd ends at 9. Since 0 is never a
            // valid number here, it can mean that no first one is set yet.
            if (record.AttachStart == 0)
                record.AttachStart = n;
            record.AttachEnd = n;
        }
        // Comes last because the record needs the attachment numbers, and so that no message is
        // appended when one of its attachments could not be recorded.
        m_session.mailbox().append(MailboxId::number(mailbox), record);
    } catch (const StoreError &e) {
        showBox(e.text());
        return false;
    }
    return true;
}

// Builds the message, runs the send window and deals with the result. Every return before the send
// window leaves the window open with its text, so the user can correct the fields and try again.
void TNewMessageForm::MailNowBtnClick()
{
    // May untick AddSig and send a notice when the signature cannot be read; the message then goes
    // on without one.
    const QStringList signature = signatureLines();
    QList<TRecipient> to, cc, bcc;
    if (!resolveRecipients(to, cc, bcc))
        return;
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) {
        showBox(u"You must supply at least one recipient"_s);
        return;
    }
    const TSettings &settings = m_session.settings();
    TOutgoingMessage message = OutgoingFromSettings(settings);
    // The sender from the settings is replaced by the one stored with the redirect.
    if (isRedirect()) {
        message.fromAddress = m_redirectFromAddress;
        message.fromName = m_redirectFromName;
    }
    // Taken once, so that the message's header fields and the stored copy bear the same time.
    const QDateTime when = QDateTime::currentDateTime();
    message.to = to;
    message.cc = cc;
    message.bcc = bcc;
    message.subject = SubjectEdt->text();
    // The signature is joined here only for sending; storeCopy() gets it as a separate argument,
    // and the editor itself is never changed.
    message.text = editorLines() + signature;
    if (isRedirect()) {
        // The original's Date and Message-ID stay; the redirect is told by its Resent- fields.
        message.headers += m_headers;
        message.headers += ResentFields(settings, to, cc, when,
            QRandomGenerator::global()->generate(), QRandomGenerator::global()->generate());
    } else {
        message.headers += SentMessageFields(when, message.fromAddress,
            QRandomGenerator::global()->generate(), QRandomGenerator::global()->generate());
        message.headers += m_headers;
    }
    message.attachments = m_attachments;

    // The message and envelope sender must be set before the window runs. It is a local object, so
    // it is gone when this method returns.
    TSendMailForm form(settings, m_session.certificates(), this);
    form.SendMail1->setMessage(message);
    form.SendMail1->setEnvelopeSender(m_envelopeSender);
    // runSendWindow, when set, runs the send window in place of the modal exec(); either way true
    // means the message was delivered.
    const bool delivered = runSendWindow ? runSendWindow(form) : form.exec() == QDialog::Accepted;
    bool close = false;
    if (delivered) {
        Memo1->document()->setModified(false);
        // Without SaveSent the user keeps no copy of what was sent.
        if (!settings.SaveSent
            || storeCopy(int(PrimaryMailbox::Sent), to, cc, bcc, signature, when))
            close = true;
        // Runs even when the copy could not be stored: the message has gone out, and the pending
        // one would send it a second time. The window then stays open, with the text still in it.
        removeReplacedPending();
    }
    // Does not depend on the delivery: with the setting on, mail is checked after a failed sending
    // too.
    if (settings.CheckWhenSending && checkMail)
        checkMail();
    // Left to the very end so that nothing here uses the window after it was closed.
    if (close)
        closeWindow();
}

void TNewMessageForm::MailLaterBtnClick()
{
    // storeCopy() writes neither the redirect sender nor m_headers, so a redirect put in the
    // pending mailbox would lose what makes it one.
    if (isRedirect()) {
        QMessageBox::information(
            this, u"Mavrel"_s, u"You must select Send Now for redirected messages."_s);
        return;
    }
    const QStringList signature = signatureLines();
    QList<TRecipient> to, cc, bcc;
    if (!resolveRecipients(to, cc, bcc))
        return;
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) {
        showBox(u"You have not specified any recipients"_s);
        return;
    }
    if (!storeCopy(
            int(PrimaryMailbox::Pending), to, cc, bcc, signature, QDateTime::currentDateTime()))
        return;
    // The old pending message goes only after the new one is stored. If storing fails, the method
    // has already returned and the old one is still there.
    removeReplacedPending();
    // Without this closeWindow() would ask whether to save a text that has just been stored.
    Memo1->document()->setModified(false);
    closeWindow();
}

void TNewMessageForm::removeReplacedPending()
{
    if (!m_replacesPending)
        return;
    // Takes the value out and leaves m_replacesPending empty, so the original is dealt with once
    // however often this is called, even if the store throws below.
    const PendingOriginal original = *std::exchange(m_replacesPending, std::nullopt);
    const MailboxId pending = MailboxId::number(int(PrimaryMailbox::Pending));
    try {
        TNMailBox &store = m_session.mailbox();
        // The queue may have sent it meanwhile, or a delete renumbered the mailbox: only that
        // message goes, never whatever took its number.
        const std::optional<MessageRecord> now = store.readFields(pending, original.number);
        // Example: the original was number 5 and message 3 was deleted meanwhile, so number 5 may
        // now be the message after it. matches() then fails and nothing is removed; the same goes
        // for a number that no longer exists.
        if (now && original.matches(*now))
            store.remove(pending, { original.number });
    } catch (const StoreError &e) {
        showBox(e.text());
    }
}

// Inside the main window's MDI area the form sits in a QMdiSubWindow. Closing the form alone would
// leave that frame behind, so the frame is closed, which passes the close on to closeEvent() here.
void TNewMessageForm::closeWindow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

// Starts the recorder as a program of its own, which keeps running when this window closes. The
// whole setting is taken as the program's name, so a value such as "rec -v" is looked for under
// exactly that name.
void TNewMessageForm::RecordBtnClick()
{
    const QString recorder = m_session.settings().Recorder;
    if (recorder.isEmpty()) {
        showBox(u"You have not configured a sound recorder. Use the Setup|Options menu choice "
                "to configure one."_s);
        return;
    }
    // The program as set, with no argument and no shell in between.
    if (!QProcess::startDetached(recorder, {}))
        showBox(u"The sound recorder could not be started: "_s + recorder);
}

void TNewMessageForm::CloseBtnClick()
{
    // Takes the same way as the window's own close button, so edited text is asked about here too.
    closeWindow();
}

void TNewMessageForm::HelpBtnClick()
{
    if (m_help)
        m_help(this, HelpContext);
}

void TNewMessageForm::AddSigClick()
{
    // The choice is this window's; new windows start from it.
    m_session.settings().UseSignature = AddSig->isChecked();
}

// ---------------------------------------------------------------- closing

bool TNewMessageForm::confirmClose()
{
    // True means the window may close. Unmodified text needs no question; No closes without
    // saving; Yes closes only after the text was written. Cancel, no file name or a failed write
    // keeps the window open.
    if (!isModified())
        return true;
    // Several compose windows may be open, and this one may be minimised or covered; it is brought
    // to the front first, so the user sees which message the question is about.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->showNormal();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    raise();
    // askCloseQuestion and, below, chooseSaveFile take the place of the dialogs when they are set;
    // their answers are treated just the same.
    const QMessageBox::StandardButton answer = askCloseQuestion
        ? askCloseQuestion()
        : QMessageBox::question(this, u"Confirm"_s,
            u"This message has been edited. Save changes?"_s,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::No)
        return true;
    // Dismissing the box with Escape counts as Cancel, so it ends up here as well.
    if (answer != QMessageBox::Yes)
        return false;
    QString fileName;
    if (chooseSaveFile) {
        fileName = chooseSaveFile();
    } else {
        QFileDialog dialog(this, u"Save Message Text"_s);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({ u"Text (*.txt)"_s, u"All Files (*.*)"_s });
        dialog.setDefaultSuffix(u"txt"_s);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    // Covers both a cancelled file dialog and an empty name from chooseSaveFile.
    if (fileName.isEmpty())
        return false;
    QString error;
    // Only the editor's lines are written, without recipients, subject or attachments. On failure
    // the modified flag stays set, so the next attempt to close asks again.
    if (!TextLines::write(fileName, editorLines(), &error, 0666, AtomicFile::TempName::Unique,
            AtomicFile::Place::UserFile)) {
        showBox(u"Could not write "_s + fileName + u": "_s + error);
        return false;
    }
    Memo1->document()->setModified(false);
    return true;
}

void TNewMessageForm::closeEvent(QCloseEvent *event)
{
    if (!confirmClose()) {
        // An ignored close event keeps the window open; the position is then not saved either.
        event->ignore();
        return;
    }
    if (m_placed)
        SaveFormPosition(this, windowName());
    event->accept();
}

// Handles dragging of the line between header and editor. Returning true consumes the mouse events
// of a drag; everything else goes on to QWidget.
bool TNewMessageForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel3) {
        // Screen coordinates are needed because Panel3 moves along with the drag, so a position
        // relative to it would shift under the pointer. The cast is valid for mouse events only,
        // which is why this is a function called in those cases and not a value worked out up
        // front.
        const auto pointerY
            = [event] { return int(static_cast<QMouseEvent *>(event)->globalPosition().y()); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragging = true;
            m_dragY = pointerY();
            return true;
        case QEvent::MouseMove:
            if (m_dragging) {
                const int y = pointerY();
                // Adds the step since the last move to the present height. With a height of 150
                // and the pointer going from 400 to 420, the panel becomes 170 high; going up it
                // stops at the minimum its rows need.
                const int height = qMax(
                    HeaderPanel->minimumSizeHint().height(), HeaderPanel->height() + (y - m_dragY));
                HeaderPanel->setFixedHeight(height);
                // Each move counts from the one before. If the starting point were kept, every
                // event would add the whole distance again to a height that already includes it.
                m_dragY = y;
            }
            return true;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
