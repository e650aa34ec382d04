/*
 * Implements the window that shows one stored message: its header labels, its text and a list of
 * its attachments, with the commands that act on it. loadMessage reads the record and fills the
 * widgets; the commands later find the message again through FMailboxNumber and FMessageNumber.
 * Store changes and dialogs can lead to calls back into the window, so such work runs inside a
 * Busy span. While m_busy is above 0, closing and renumbering are only noted, and leaveBusy
 * carries them out when the last span ends. Code that goes on after a span must therefore check
 * what Busy::end returns.
 */
#include "ui/read/viewmailform.h"

#include "core/base/textlines.h"
#include "core/mime/mimedecoder.h"
#include "core/mime/mimemanager.h"
#include "core/mime/uudecoder.h"
#include "core/session/mailsession.h"
#include "core/settings/fontstring.h"
#include "core/settings/programfolder.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "ui/main/errorhandler.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/mainwindow.h"
#include "ui/main/statusicons.h"
#include "ui/main/waitcursor.h"
#include "ui/mime/mimelaunch.h"
#include "ui/mime/webbrowser.h"
#include "ui/read/printjob.h"
#include "ui/read/printprogress.h"
#include "ui/read/stringsviewer.h"
#include "ui/read/uudecodeform.h"
#include "ui/store/mailboxviewer.h"
#include "ui/store/transferform.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Runs dialog as a save dialog that starts at suggested (when given); the chosen path, empty
// when the user cancelled.
QString askSavePath(QFileDialog &dialog, const QString &suggested = {})
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!suggested.isEmpty())
        dialog.selectFile(suggested);
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    return ok ? dialog.selectedFiles().constFirst() : QString();
}

// Takes the main window's icon when there is one and loads it separately otherwise, so the rows
// can be drawn without a main window.
QPixmap iconFor(StatusIcon icon)
{
    if (TMailMainForm *main = TMailMainForm::instance())
        return main->Icon(icon);
    return LoadStatusIcon(icon);
}

// The icon of a content type's major type, exact and case-sensitive; null for any other.
QPixmap typeIcon(const QString &contentType)
{
    // "image/png" gives "image" and finds its icon; "Image/png" matches no entry and ends in the
    // null pixmap, which paint leaves out.
    const QString major = contentType.section(u'/', 0, 0);
    static const std::pair<QLatin1StringView, StatusIcon> icons[] = {
        { QLatin1StringView("image"), StatusIcon::MIME_IMAGE },
        { QLatin1StringView("application"), StatusIcon::MIME_APPLICATION },
        { QLatin1StringView("audio"), StatusIcon::MIME_AUDIO },
        { QLatin1StringView("video"), StatusIcon::MIME_VIDEO },
        { QLatin1StringView("text"), StatusIcon::MIME_TEXT },
        { QLatin1StringView("message"), StatusIcon::MIME_MESSAGE },
    };
    for (const auto &[name, icon] : icons) {
        if (major == name)
            return iconFor(icon);
    }
    return {};
}

QString orNone(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("<none>") : text;
}

// Draws each attachment row from its record, as the window's design lays the row out.
class AttachmentDelegate : public QStyledItemDelegate
{
public:
    // The list is passed on as the QObject parent and so owns the delegate; m_list therefore needs
    // no null check.
    AttachmentDelegate(TAttachList *list, MailSession &session)
        : QStyledItemDelegate(list), m_list(list), m_session(session)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Only the height matters here; paint takes the row's real width from option.rect.
        return QSize(0, TAttachList::RowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->save();
        painter->fillRect(r, selected ? pal.highlight() : pal.base());
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        // The record is read again at each paint, so the row holds nothing but the number. When
        // the number or the record cannot be read, just the background and the dividing line
        // appear.
        TMIMEAttachment att;
        const int number = m_list->numberOfRow(index.row());
        if (number > 0 && m_session.attachments().ReadAttachment(number, att)) {
            const QPixmap icon = typeIcon(att.ContentType);
            if (!icon.isNull())
                painter->drawPixmap(r.left() + 2, r.top() + 8, icon);
            // Draws one field, clipped to its own box so that a long name cannot run into the next
            // field. The edges are offsets from the row's corner, and a negative right stands for
            // the row's right edge: the type field starts at 325 and takes whatever width remains.
            const auto text = [&](int left, int top, int right, int bottom, const QString &s) {
                const QRect box(QPoint(r.left() + left, r.top() + top),
                    QPoint(right < 0 ? r.right() : r.left() + right, r.top() + bottom));
                painter->save();
                painter->setClipRect(box);
                painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
                painter->restore();
            };
            text(25, 0, 240, 15, QStringLiteral("Name: ") + orNone(att.FileName));
            text(250, 0, 310, 15, QStringLiteral("Size: ") + TAttachList::sizeText(att.Size));
            text(325, 0, -1, 15, QStringLiteral("Type: ") + orNone(att.ContentType));
            text(25, 16, -1, 31, QStringLiteral("Description: ") + orNone(att.Description));
        }
        // The second text line's box ends at offset 31, so the divider at 32 lies just below it.
        painter->drawLine(r.left(), r.top() + 32, r.right(), r.top() + 32);
        painter->restore();
    }

private:
    TAttachList *m_list;
    MailSession &m_session;
};

} // namespace

// ---------------------------------------------------------------- the attachment rows

TAttachList::TAttachList(MailSession &session, QWidget *parent)
    : QListWidget(parent), m_session(session)
{
    setItemDelegate(new AttachmentDelegate(this, session));
    // Every row has the delegate's one fixed height, which lets the view measure a single row
    // instead of each.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

// A row's text is its attachment number in the store, as loadMessage wrote it; the delegate hides
// that text by drawing the record instead. A missing row or a text that is not a number gives 0,
// which callers treat as no attachment.
int TAttachList::numberOfRow(int row) const
{
    const QListWidgetItem *it = item(row);
    return it ? it->text().toInt() : 0;
}

QString TAttachList::sizeText(qint64 size)
{
    // The divisions drop the remainder: 1023 stays "1023", 1536 becomes "1K", 1048575 becomes
    // "1023K" and 1048576 becomes "1M".
    if (size < 1024)
        return QString::number(size);
    if (size < 1048576)
        return QString::number(size / 1024) + QLatin1Char('K');
    return QString::number(size / 1048576) + QLatin1Char('M');
}

QStringList TAttachList::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

QMimeData *TAttachList::mimeData(const QList<QListWidgetItem *> &items) const
{
    // A drop target gets a file of its own to keep: for the store's own data a fresh copy,
    // named so that the target sees the attachment's name and type.
    QList<QUrl> urls;
    for (const QListWidgetItem *it : items) {
        const int n = it->text().toInt();
        TMIMEAttachment att;
        // An attachment that cannot be read is left out, and the drag goes on with the others.
        if (n <= 0 || !m_session.attachments().ReadAttachment(n, att))
            continue;
        // The file name's own suffix wins; the content type is looked up only when there is none
        // and a table is present.
        QString extension = QFileInfo(att.FileName).suffix();
        if (extension.isEmpty() && m_session.mimeTable())
            extension = m_session.mimeTable()->ExtensionOfType(att.ContentType);
        const QString file = m_session.attachments().GetViewFileName(n, extension);
        if (!file.isEmpty())
            urls.append(QUrl::fromLocalFile(file));
    }
    // Without a file there is nothing to offer, and Qt starts no drag when it gets null here.
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// ---------------------------------------------------------------- busy spans

class TViewMailForm::Busy
{
public:
    // Marks a stretch of work during which the window must neither go away nor change its message
    // numbers. The constructor raises m_busy; end or, failing that, the destructor lowers it
    // through leaveBusy. The QPointer covers a window destroyed in the meantime: the counter is
    // then left alone and end returns false.
    explicit Busy(TViewMailForm *form) : m_form(form) { ++form->m_busy; }
    ~Busy()
    {
        if (m_form && !m_left)
            m_form->leaveBusy();
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    // Ends the span now; false when the window must stop what it was doing.
    bool end()
    {
        // Set before leaving, so that the destructor does not lower the counter a second time.
        m_left = true;
        return m_form && m_form->leaveBusy();
    }

private:
    QPointer<TViewMailForm> m_form;
    bool m_left = false;
};

// Ends one span and returns whether the caller may go on using the window. Spans nest: with m_busy
// at 2 the inner one lowers it to 1 and only reports whether a close is waiting; the outer one
// reaches 0 and does the delayed work.
bool TViewMailForm::leaveBusy()
{
    if (--m_busy > 0)
        return !m_closePending;
    // The delayed numbers go in before the method returns, so code that continues after Busy::end
    // already works with the new ones.
    if (m_pendingRenumber) {
        FMailboxNumber = m_pendingRenumber->first;
        FMessageNumber = m_pendingRenumber->second;
        m_pendingRenumber.reset();
    }
    if (m_closePending) {
        closeNow();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the window

TViewMailForm::TViewMailForm(MailSession &session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("ViewMailForm"));
    // An accepted close deletes the window, so it must be created on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("-"));
    setMinimumSize(365, 300);
    SetHelpContext(this, HelpTopic);
    // The menus come second because their Copy and Select All actions are connected to Memo, which
    // buildLayout creates.
    buildLayout();
    buildMenus();

    // Default handlers for viewing, links and printing. Each is tested before it is called, so an
    // empty one turns its command into a no-op.
    viewAttachment = [this](int n) {
        if (TMimeManager *table = m_session.mimeTable())
            ViewStoredAttachment(this, m_session.attachments(), *table, n);
    };
    openLink = [this](const QString &url) {
        WebBrowser::ShowWebPage(this, m_session.settings().Browser, url, WebBrowser::Source::Link);
    };
    printLines = [this](const QStringList &lines, const QFont &font) {
        TPrintProgress::printLines(this, lines, font);
    };

    if (TMailMainForm *main = TMailMainForm::instance())
        main->setNotice(QString());
    // Starts from the fixed-pitch font set in buildLayout, which stays in use when the stored
    // setting does not yield a font.
    QFont font = Memo->font();
    if (StringToFont(SettingsStore::instance().readString(
                         QStringLiteral("Fonts"), QStringLiteral("MessageViewerFont")),
            font))
        Memo->setFont(font);
}

TViewMailForm::~TViewMailForm() = default;

void TViewMailForm::buildLayout()
{
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    static_cast<QFrame *>(Panel2)->setFrameShape(QFrame::Box);
    Panel2->setFixedHeight(54);
    // A child widget does not paint its Window colour by itself; without this the silver palette
    // set below would not show.
    Panel2->setAutoFillBackground(true);
    QPalette silver = Panel2->palette();
    silver.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    Panel2->setPalette(silver);
    auto *grid = new QGridLayout(Panel2);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, Panel2);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Label1 = label("Label1", QStringLiteral("From:"));
    Label2 = label("Label2", QStringLiteral("Date:"));
    Label3 = label("Label3", QStringLiteral("Subject:"));
    From = label("From", QString());
    Date = label("Date", QString());
    Subject = label("Subject", QString());
    QFont bold = Label1->font();
    bold.setBold(true);
    for (QLabel *l : { Label1, Label2, Label3 })
        l->setFont(bold);
    // Lets the user mark and copy an address or subject, which a plain label does not allow.
    for (QLabel *l : { From, Date, Subject })
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(From, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Date, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(Subject, 2, 1);
    // The values take the spare width while the captions stay as narrow as their text.
    grid->setColumnStretch(1, 1);

    Memo = new TStringsViewer(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(13);
    Memo->setFont(fixed);
    Memo->setColor(Qt::white);
    Memo->viewport()->setCursor(Qt::IBeamCursor);
    // The filter sees Space and Delete before the viewer does; see eventFilter.
    Memo->installEventFilter(this);
    // openLink is looked up at the time of the click, so a handler replaced after construction is
    // the one that runs.
    connect(Memo, &TStringsViewer::OnLinkClicked, this, [this](const QString &url) {
        if (openLink)
            openLink(url);
    });

    AttachmentPanel = new QWidget(this);
    AttachmentPanel->setObjectName(QStringLiteral("AttachmentPanel"));
    AttachmentPanel->setFixedHeight(119);
    Panel1 = new QLabel(QStringLiteral("Message Attachments"), AttachmentPanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(22);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setCursor(Qt::SizeVerCursor);
    SetHint(Panel1, QStringLiteral("| Hold the left mouse button down to resize the panels"));
    // Panel1 doubles as the splitter: eventFilter turns a drag on it into a new height for
    // AttachmentPanel.
    Panel1->installEventFilter(this);
    AttachList = new TAttachList(m_session, AttachmentPanel);
    AttachList->setObjectName(QStringLiteral("AttachList"));
    SetHint(AttachList,
        QStringLiteral(
            " Click on an attachment to highlight it| Click on an attachment to highlight it"));
    ViewBtn = new QPushButton(QStringLiteral("View"), AttachmentPanel);
    ViewBtn->setObjectName(QStringLiteral("ViewBtn"));
    SetHint(ViewBtn, QStringLiteral("| View the highlighted attachment"));
    SaveBtn = new QPushButton(QStringLiteral("Save"), AttachmentPanel);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SetHint(SaveBtn, QStringLiteral("| Save the highlighted attachment"));
    connect(ViewBtn, &QPushButton::clicked, this, &TViewMailForm::ViewAttachment);
    connect(SaveBtn, &QPushButton::clicked, this, &TViewMailForm::SaveAttachment);

    auto *buttons = new QWidget(AttachmentPanel);
    buttons->setFixedWidth(101);
    auto *buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(8, 8, 8, 8);
    buttonColumn->addWidget(ViewBtn);
    buttonColumn->addWidget(SaveBtn);
    buttonColumn->addStretch(1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(AttachList, 1);
    row->addWidget(buttons);
    auto *panel = new QVBoxLayout(AttachmentPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    panel->addWidget(Panel1);
    panel->addLayout(row, 1);
    // Stays hidden until loadMessage finds a message with attachments.
    AttachmentPanel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    // Memo alone has a stretch factor, so it gives up or gains the height when AttachmentPanel is
    // resized, shown or hidden.
    layout->addWidget(Memo, 1);
    layout->addWidget(AttachmentPanel);
}

void TViewMailForm::buildMenus()
{
    EditMenu = new QMenu(QStringLiteral("&Edit"), this);
    EditMenu->setObjectName(QStringLiteral("Edit1"));
    EditMenu->setToolTipsVisible(true);
    QAction *copy
        = EditMenu->addAction(QStringLiteral("&Copy"), Memo, &TStringsViewer::CopyToClipboard);
    copy->setObjectName(QStringLiteral("Copy1"));
    copy->setShortcut(Qt::CTRL | Qt::Key_C);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction *all
        = EditMenu->addAction(QStringLiteral("Select &All"), Memo, &TStringsViewer::SelectAll);
    all->setObjectName(QStringLiteral("SelectAll1"));

    MessageMenu = new QMenu(QStringLiteral("&Message"), this);
    MessageMenu->setObjectName(QStringLiteral("Message1"));
    MessageMenu->setToolTipsVisible(true);
    SetHelpContext(MessageMenu, HelpTopic);
    // Adds one command to the Message menu, with its shortcut and hint when it has them, and
    // connects it to a method of this window.
    const auto item = [this](const char *name, const QString &caption, QKeyCombination key,
                          const QString &hint, void (TViewMailForm::*command)()) {
        QAction *action = MessageMenu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        // A default-made QKeyCombination, passed as none below, stands for a command without a
        // shortcut.
        if (key != QKeyCombination())
            action->setShortcut(key);
        if (!hint.isEmpty())
            SetHint(action, hint);
        connect(action, &QAction::triggered, this, command);
        // The window's own keys work when it is not the active child too (tests, tiles).
        addAction(action);
        // Limits the key to the focus being in this window or its children, so several open
        // message windows do not compete for the same shortcut.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        return action;
    };
    const QKeyCombination none;
    item("Next1", QStringLiteral("&Next"), Qt::Key_F9, {}, &TViewMailForm::ShowNextMessage);
    item("Previous1", QStringLiteral("&Previous"), Qt::Key_F10, {},
        &TViewMailForm::ShowPreviousMessage);
    MessageMenu->addSeparator();
    item("Reply1", QStringLiteral("&Reply..."), Qt::CTRL | Qt::Key_R, {},
        &TViewMailForm::ReplyToMessage);
    item("Forward1", QStringLiteral("&Forward..."), Qt::CTRL | Qt::Key_F, {},
        &TViewMailForm::ForwardMessage);
    item("Redirect1", QStringLiteral("Redirect..."), none, {}, &TViewMailForm::RedirectMessage);
    MessageMenu->addSeparator();
    item("Delete1", QStringLiteral("&Delete"), Qt::CTRL | Qt::Key_D, {},
        &TViewMailForm::MoveToTrash);
    item("Transfer1", QStringLiteral("&Transfer..."), Qt::CTRL | Qt::Key_T,
        QStringLiteral("Transfer to a different mailbox"), &TViewMailForm::TransferMessage);
    item("Save1", QStringLiteral("&Save..."), Qt::CTRL | Qt::Key_S,
        QStringLiteral("Save message text to a file"), &TViewMailForm::SaveMessageText);
    item("Print1", QStringLiteral("&Print..."), none, {}, &TViewMailForm::PrintMessage);
    MessageMenu->addSeparator();
    // The action is kept because loadMessage enables it for the pending mailbox and disables it
    // for the others.
    EditMessage = item("EditMessage", QStringLiteral("Edit Pending..."), none,
        QStringLiteral("Edit pending message"), &TViewMailForm::EditPendingMessage);
    item(
        "UUDecode1", QStringLiteral("UUDecode message"), none, {}, &TViewMailForm::UUDecodeMessage);
}

QList<MergedMenu> TViewMailForm::mergedMenus() const
{
    return { { 1, EditMenu }, { 4, MessageMenu } };
}

// ---------------------------------------------------------------- the list's calls

void TViewMailForm::attachList(NMailboxViewer *list)
{
    // The commands fetch this pointer again each time and do nothing when it is null.
    FMessageList = list;
}

// Shows another message in the same window. The record is read, and marked when it was unread,
// inside a Busy span; the widgets are filled only after that span has ended and the window is
// known to stay. When no message was read, the labels, text and rows keep their earlier contents.
void TViewMailForm::loadMessage(int mailboxNumber, int messageNumber)
{
    FMailboxNumber = mailboxNumber;
    FMessageNumber = messageNumber;
    EditMessage->setEnabled(mailboxNumber == int(PrimaryMailbox::Pending));
    if (mailboxNumber == 2)
        Label1->setText(QStringLiteral("To:"));
    TNMailBox &store = m_session.mailbox();
    const MailboxId box = MailboxId::number(mailboxNumber);
    std::optional<MessageRecord> message;
    {
        // Marking it read announces a change, which the list may answer with calls here.
        Busy busy(this);
        try {
            message = store.read(box, messageNumber);
            // Only 'U' is replaced, so a message that readForOpener marked 'R' keeps that mark
            // when it is opened again.
            if (message && message->Flag == 'U')
                store.setFlag(box, messageNumber, 'V');
        } catch (const StoreError &e) {
            ShowError(e, this);
        }
        // False means that a close was requested during the span; the window is about to be
        // deleted and is not filled.
        if (!busy.end())
            return;
    }
    if (!message)
        return;
    Subject->setText(message->Subject);
    Date->setText(message->Date);
    From->setText(message->From);
    QStringList text = message->Text;
    if (!m_session.settings().FullHeaders) {
        // A text without the empty line that ends a header block is shown whole: it has no
        // header block to hide, and hiding everything would hide the message.
        const qsizetype blank = text.indexOf(QString());
        if (blank >= 0)
            text.remove(0, blank + 1);
    }
    Memo->Lines().assign(text);
    setWindowTitle(message->Subject);
    // Inside the main window's area the frame is a separate widget with its own title.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->setWindowTitle(message->Subject);
    AttachList->clear();
    // A start of 0 means no attachments. Otherwise both ends are included: 12 to 14 makes three
    // rows, whose texts numberOfRow turns back into numbers.
    if (message->AttachStart != 0) {
        for (int n = message->AttachStart; n <= message->AttachEnd; ++n)
            AttachList->addItem(QString::number(n));
        AttachmentPanel->show();
    } else {
        AttachmentPanel->hide();
    }
    activated();
}

// Closes at once when no span is open; otherwise the request waits in m_closePending and the last
// leaveBusy carries it out.
void TViewMailForm::closeView()
{
    m_closePending = true;
    if (m_busy == 0)
        closeNow();
}

// Tells the window where its message now lies, without reloading it. During a span the pair is
// only stored, so a command does not see its numbers change midway; a later call replaces an
// earlier one that is still waiting.
void TViewMailForm::renumber(int mailboxNumber, int messageNumber)
{
    if (m_busy > 0) {
        m_pendingRenumber = { mailboxNumber, messageNumber };
        return;
    }
    FMailboxNumber = mailboxNumber;
    FMessageNumber = messageNumber;
}

void TViewMailForm::closeNow()
{
    // The window lives on until the event loop deletes it, so a second request can still arrive
    // and must not repeat the work.
    if (m_closing)
        return;
    m_closing = true;
    SaveFormPosition(this, QStringLiteral("MessageViewer"));
    // Deleted later: the call may come from inside one of the window's own commands, which
    // still runs on it, or from a list that goes down with the main window's area.
    QWidget *frame = this;
    // The sub-window holds this widget as its child, so deleting the frame removes both; deleting
    // only the widget would leave an empty frame behind.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame = sub;
    frame->deleteLater();
}

void TViewMailForm::closeEvent(QCloseEvent *event)
{
    // Closing under an open dialog of the window would take the dialog down with it.
    if (m_busy > 0) {
        // The close is refused for now and remembered; leaveBusy finishes it through closeNow when
        // the work is done.
        m_closePending = true;
        event->ignore();
        return;
    }
    // closeNow deletes the window without a close event, so each of the two ways out saves the
    // position itself.
    SaveFormPosition(this, QStringLiteral("MessageViewer"));
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- commands

void TViewMailForm::ShowNextMessage()
{
    if (NMailboxViewer *list = FMessageList.data())
        list->NextMessage(this);
}

void TViewMailForm::ShowPreviousMessage()
{
    if (NMailboxViewer *list = FMessageList.data())
        list->PreviousMessage(this);
}

// Reads the current message afresh for a command that opens a compose window, and marks it 'R'
// when asked. The result is empty when there is no message number, when reading or marking fails,
// or when the window is to close; callers then simply return.
std::optional<MessageRecord> TViewMailForm::readForOpener(bool markReplied)
{
    if (FMessageNumber <= 0)
        return std::nullopt;
    TNMailBox &store = m_session.mailbox();
    const MailboxId box = MailboxId::number(FMailboxNumber);
    std::optional<MessageRecord> message;
    // Setting the flag announces a change, which the list may answer with calls here.
    Busy busy(this);
    try {
        message = store.read(box, FMessageNumber);
        if (message && markReplied)
            store.setFlag(box, FMessageNumber, 'R');
    } catch (const StoreError &e) {
        ShowError(e, this);
        // Unlike in loadMessage, a failure to set the flag also drops the record, so no compose
        // window opens after an error.
        message.reset();
    }
    // Ending the span here applies any waiting renumbering, so the caller's next use of
    // FMessageNumber refers to the message's present place.
    if (!busy.end())
        return std::nullopt;
    return message;
}

// openCompose takes precedence when it is set; otherwise the main window opens the compose window.
// With neither, nothing happens.
void TViewMailForm::compose(const ComposeFilling &filling)
{
    const ComposeFields fields = ComposeFields::from(filling);
    if (openCompose)
        openCompose(filling.caption, fields);
    else if (TMailMainForm *main = TMailMainForm::instance())
        main->openComposeWindow(filling.caption, fields);
}

void TViewMailForm::ReplyToMessage()
{
    const std::optional<MessageRecord> message = readForOpener(true);
    if (!message)
        return;
    // A copy written here names its first recipient where a received one names its author.
    const bool written = FMailboxNumber == int(PrimaryMailbox::Sent)
        || FMailboxNumber == int(PrimaryMailbox::Pending);
    compose(ReplyFilling(*message, m_session.settings(),
        written ? MessageOrigin::WrittenHere : MessageOrigin::Received));
}

// Shared path of Forward and Redirect; they differ only in how the compose fields are filled.
void TViewMailForm::passOn(bool redirect)
{
    const std::optional<MessageRecord> message = readForOpener(true);
    if (!message)
        return;
    QList<TMIMEAttachment> records;
    QString error;
    // The attachment records are gathered before anything opens, so a failure here leaves no
    // half-filled compose window.
    if (!ReadMessageAttachments(m_session.attachments(), *message, records, error)) {
        QMessageBox::critical(this, QStringLiteral("Mavrel"), error);
        return;
    }
    compose(redirect ? RedirectFilling(*message, records, m_session.settings())
                     : ForwardFilling(*message, records, m_session.settings()));
}

void TViewMailForm::ForwardMessage()
{
    passOn(false);
}

void TViewMailForm::RedirectMessage()
{
    passOn(true);
}

void TViewMailForm::EditPendingMessage()
{
    // The menu item's state is set when a message is loaded, while renumber changes the mailbox
    // number without touching it, so the test is made again here.
    if (FMailboxNumber != int(PrimaryMailbox::Pending)) {
        QMessageBox::information(
            this, QStringLiteral("Mavrel"), QStringLiteral("You can only edit pending messages"));
        return;
    }
    const std::optional<MessageRecord> message = readForOpener(false);
    if (!message)
        return;
    QList<TMIMEAttachment> records;
    QString error;
    if (!ReadMessageAttachments(m_session.attachments(), *message, records, error)) {
        // The pending message stays where it is; nothing is opened half filled.
        QMessageBox::critical(this, QStringLiteral("Mavrel"),
            QStringLiteral("Error 1: sending pending mail: Please contact Ostrik"));
        return;
    }
    const QStringList signature
        = TextLines::read(ProgramFolder::filePath(QStringLiteral("signatur.def")));
    // The original stays in "Pending Messages" until the compose window keeps its copy.
    compose(EditPendingFilling(*message, FMessageNumber, records, signature));
}

// Moves the shown message to the named mailbox. An empty name or a message number of 0 or less
// makes it a no-op. Closing or renumbering requested during the move waits until the Busy object
// is destroyed at the end.
void TViewMailForm::moveTo(const QString &targetName)
{
    if (targetName.isEmpty() || FMessageNumber <= 0)
        return;
    Busy busy(this);
    try {
        // Lives inside the try block, so it is destroyed before the handler shows its error.
        WaitCursor wait;
        m_session.mailbox().move(
            MailboxId::number(FMailboxNumber), { FMessageNumber }, MailboxId(targetName));
    } catch (const StoreError &e) {
        ShowError(e, this);
    }
}

void TViewMailForm::MoveToTrash()
{
    // Mailbox 3 is the trash; it is looked up by number because moveTo takes a name.
    moveTo(m_session.mailbox().GetMailBoxName(3));
}

void TViewMailForm::TransferMessage()
{
    TNMailBox &store = m_session.mailbox();
    QStringList descriptions;
    const int lines = int(store.MailBoxes().size());
    // Mailboxes count from 1 but the list from 0: the description at index 0 belongs to mailbox 1.
    // The number picked is used as a mailbox number again below.
    for (int n = 1; n <= lines; ++n)
        descriptions.append(store.GetMailBoxDescription(n));
    Busy busy(this);
    const int target = TTransferForm::pick(descriptions, this);
    // The span ends before moveTo opens its own, so a renumbering that arrived while the dialog
    // was open is already applied. A target of 0 or less means nothing was picked.
    if (!busy.end() || target <= 0)
        return;
    moveTo(store.GetMailBoxName(target));
}

// The text exactly as shown: with FullHeaders off, the header block that loadMessage cut away is
// missing here too. Saving, printing and uudecoding all start from these lines.
QStringList TViewMailForm::displayedLines() const
{
    return Memo->Lines().list();
}

QStringList TViewMailForm::linesToPrint() const
{
    return TPrintJob::linesToPrint(displayedLines(), From->text(), Date->text(), Subject->text(),
        m_session.settings().FullHeaders);
}

void TViewMailForm::SaveMessageText()
{
    // The dialog below is a stack object with this window as its parent. Deleting the window while
    // it runs would also delete the dialog, so the span holds back a close until exec has
    // returned.
    Busy busy(this);
    QFileDialog dialog(
        this, QStringLiteral("Save Message Text"), QString(), QStringLiteral("Text (*.txt)"));
    const QString fileName = askSavePath(dialog);
    if (!busy.end() || fileName.isEmpty())
        return;
    QString error;
    if (!TextLines::write(fileName, displayedLines(), &error, 0666, AtomicFile::TempName::Unique,
            AtomicFile::Place::UserFile))
        QMessageBox::critical(
            this, QStringLiteral("Mavrel"), tr("Could not write %1: %2").arg(fileName, error));
}

void TViewMailForm::PrintMessage()
{
    // The job takes copies: the window may close while it prints.
    const QStringList lines = linesToPrint();
    const QFont font = Memo->font();
    // A close requested while printLines runs waits until it returns.
    Busy busy(this);
    if (printLines)
        printLines(lines, font);
}

// Writes the shown lines to the input file in the "uucode" folder, then opens the decoding window,
// which reads that file by the same name. The file must be completely written before the window
// starts.
void TViewMailForm::UUDecodeMessage()
{
    WaitCursor wait;
    const QString folder = ProgramFolder::filePath(QStringLiteral("uucode"));
    AtomicFile::Error folderError;
    QString error;
    // The lines are written only if the folder is there. Either failure leaves a text in error,
    // with a general one as fallback, and that text alone decides below whether decoding starts.
    if (!AtomicFile::makeOwnFolder(folder, &folderError))
        error = folderError.text();
    else if (!TextLines::write(folder + QLatin1Char('/') + QString(UUDecode::InputName),
                 displayedLines(), &error))
        error = error.isEmpty() ? tr("Could not write the file in %1").arg(folder) : error;
    // Restored by hand, because the object itself lives to the end of the method and the dialogs
    // below would otherwise appear under the wait cursor.
    wait.restore();
    if (!error.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Mavrel"), error);
        return;
    }
    Busy busy(this);
    TUUDecodeForm form(folder, this);
    form.decodeModal();
}

// Returns the record of the highlighted attachment and its number and row. The two outputs are
// written only on success; on an empty result they keep the caller's values. A failed read has
// already been reported to the user.
std::optional<TMIMEAttachment> TViewMailForm::selectedAttachment(int *number, int *row) const
{
    const int r = AttachList->currentRow();
    // A list can have a current row that is not selected, so both are checked.
    if (r < 0 || !AttachList->item(r)->isSelected())
        return std::nullopt;
    const int n = AttachList->numberOfRow(r);
    if (n == 0)
        return std::nullopt;
    TMIMEAttachment att;
    if (!m_session.attachments().ReadAttachment(n, att)) {
        QMessageBox::critical(const_cast<TViewMailForm *>(this), QStringLiteral("Mavrel"),
            m_session.attachments().errorString());
        return std::nullopt;
    }
    *number = n;
    *row = r;
    return att;
}

void TViewMailForm::ViewAttachment()
{
    const int r = AttachList->currentRow();
    if (r < 0 || !AttachList->item(r)->isSelected())
        return;
    // Only the number is needed here; the handler is left to read the record.
    const int n = AttachList->numberOfRow(r);
    if (n == 0 || !viewAttachment)
        return;
    Busy busy(this);
    viewAttachment(n);
}

QString TViewMailForm::fileNameFor(const TMIMEAttachment &att) const
{
    // The name was made safe on receipt; a record written before that or by hand is made
    // safe again, so that the dialog never starts outside the folder it shows.
    return safeFileName(att.FileName);
}

void TViewMailForm::SaveAttachment()
{
    int n = 0;
    int row = 0;
    const std::optional<TMIMEAttachment> att = selectedAttachment(&n, &row);
    // A missing selection ends the command silently.
    if (!att)
        return;
    Busy busy(this);
    QFileDialog dialog(this, QStringLiteral("Save"), QString(), QStringLiteral("All Files (*)"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    const QString path = askSavePath(dialog, fileNameFor(*att));
    // Ends the span first in every case; after a cancelled dialog or a pending close the store
    // stays untouched.
    if (!busy.end() || path.isEmpty())
        return;
    TAttachmentManager &store = m_session.attachments();
    // The order matters: ReleaseAttachment is called only after the copy has succeeded. If either
    // call fails, the row stays in the list.
    if (!store.CopyAttachment(n, path) || !store.ReleaseAttachment(n, path)) {
        QMessageBox::critical(this, QStringLiteral("Mavrel"), store.errorString());
        return;
    }
    // The window may have loaded another message meanwhile only through this one's calls,
    // which all wait: the row is still the saved attachment's.
    delete AttachList->takeItem(row);
}

// ---------------------------------------------------------------- events

void TViewMailForm::activated()
{
    // Reached after a load, on showing and when the window becomes active, so the main window
    // learns about this form in each case.
    if (TMailMainForm *main = TMailMainForm::instance())
        main->FormActivate(this);
}

void TViewMailForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    activated();
}

void TViewMailForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        activated();
}

// Handles the keys typed in Memo and the dragging of Panel1. Returning true swallows the event;
// all others go on to the widget.
bool TViewMailForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Modified keys pass through to the viewer. That includes Delete on the numeric keypad,
        // which Qt reports with KeypadModifier.
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Space) {
            QScrollBar *bar = Memo->verticalScrollBar();
            // Space pages down until the end and then moves to the next message. A text that fits
            // the view has no scroll range, so the first press already moves on.
            if (bar->value() >= bar->maximum())
                ShowNextMessage();
            else
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            MoveToTrash();
            return true;
        }
    }
    if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                FDragging = true;
                // The position is relative to Panel1, not to the window; the calculation during
                // the move relies on that.
                FDragStart = int(mouse->position().y());
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (FDragging) {
                const int y = int(static_cast<QMouseEvent *>(event)->position().y());
                // Leaves room for the header panel and 20 pixels of text: a window 400 high allows
                // at most 400 - 54 - 20 = 326.
                const int room = height() - Panel2->height() - 20;
                // Panel1 sits on the upper edge of a panel anchored at the bottom, so it follows
                // the mouse as the height grows and FDragStart stays valid. From height 119 with a
                // start of 10, moving to y = -20 gives 149. The lower limit keeps Panel1 itself
                // visible, and the 22 in the upper one keeps it from falling below the lower,
                // which std::clamp requires.
                const int height = std::clamp(AttachmentPanel->height() + FDragStart - y,
                    Panel1->height(), std::max(room, 22));
                AttachmentPanel->setFixedHeight(height);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Only the end of a drag begun here is swallowed; other releases pass through.
            if (FDragging) {
                FDragging = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
