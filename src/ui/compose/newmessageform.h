#pragma once

// TNewMessageForm: the compose window, a child window of the main window in which a message is
// written and then sent at once through the send window (a copy kept in "Messages Sent") or
// stored in "Pending Messages" for the queue.

#include "core/compose/composefilling.h"
#include "core/compose/composerequest.h"
#include "core/mime/outgoingmessage.h"
#include "ui/main/childwindow.h"
#include "ui/main/helpwindow.h"
#include "ui/store/windowgroup.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class MailSession;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;
class TSendMailForm;

// What an opener fills a new window with (the caption is the opener's too).
struct ComposeFields
{
    // The field texts as shown.
    QString to {};
    QString cc {};
    QString bcc {};
    // The entries ("address|name") picked into each field; a picked name still in its field
    // is sent to that entry.
    QStringList toList {};
    QStringList ccList {};
    QStringList bccList {};
    QString subject {};
    QStringList text {};
    QList<TSendAttachment> attachments {};
    // A redirect: the text is read-only and the message goes out in the name of its sender.
    bool redirect = false;
    QString redirectFromName {};
    QString redirectFromAddress {};
    // Edit Pending: the window starts edited.
    bool modified = false;
    // Header lines the message goes out with besides the window's own; a redirect's carry
    // the original Date and Message-ID, which the window then does not make anew.
    QStringList headers {};
    // MAIL FROM when it is not the From address (a redirect: the user's own).
    QString envelopeSender {};
    // The text ends with its signature already.
    bool signatureInText = false;
    // The pending message this window's copy replaces once it is stored or sent.
    std::optional<PendingOriginal> replacesPending {};

    static ComposeFields from(const ComposeFilling &filling);
};

class TNewMessageForm : public QWidget, public ComposeWindowCommands, public DisplayFontUser
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 6;
    static QString windowName() { return QStringLiteral("NewMessageForm"); }
    static constexpr int MinimumWidth = 365;
    static constexpr int MinimumHeight = 300;

    // The opener's captions.
    static QString newMessageCaption() { return QStringLiteral("New Message"); }
    static QString replyCaption() { return QStringLiteral("Reply To Message"); }
    static QString forwardCaption() { return QStringLiteral("Forward Message"); }
    static QString redirectCaption() { return QStringLiteral("Redirect Message"); }
    static QString editPendingCaption() { return QStringLiteral("Edit Pending Message"); }

    // `session` outlives the window.
    explicit TNewMessageForm(MailSession &session, QWidget *parent = nullptr);
    ~TNewMessageForm() override;

    // Puts the window at its stored place; once called, closing stores the place.
    void restorePlace();
    // The close question when the text was edited: true when the window may close (No, or
    // Yes and the text saved).
    bool confirmClose();

    // The opener's part: the caption and what the fields start with.
    void open(const QString &caption, const ComposeFields &fields);
    // A filled window asked for by another program or the command line; its files go through
    // addAttachmentFiles.
    void open(const QString &caption, const ComposeRequest &request);

    // ChildWindow, ComposeWindowCommands, DisplayFontUser.
    QList<MergedMenu> mergedMenus() const override;
    QStringList editorLines() const override;
    void setEditorLines(const QStringList &lines) override;
    void applyDisplayFont(DisplayFont which, const QFont &font) override;

    // Adds files as attachments of type application/octet-stream, in order, refusing (with a
    // message box) those over the limits; returns how many were added.
    int addAttachmentFiles(const QStringList &paths);
    const QList<TSendAttachment> &attachments() const { return m_attachments; }

    // Whether the text was edited since the window was opened, saved or sent.
    bool isModified() const;
    // The text was kept elsewhere: closing asks nothing.
    void markSaved();
    bool useSignature() const;
    bool isRedirect() const;
    // The text kept when the program is ended by a signal: the recipient and subject lines,
    // an empty line and the text.
    QStringList unsentLines() const;

    // Hooks: how the send window is run (default: exec(), true when it ends Accepted), how
    // the close question is asked and which file its Yes saves to (empty: cancelled), and
    // what runs the mail check after a send now.
    std::function<bool(TSendMailForm &)> runSendWindow;
    std::function<QMessageBox::StandardButton()> askCloseQuestion;
    std::function<QString()> chooseSaveFile;
    std::function<void()> checkMail;
    void setHelpHandler(HelpHandler handler) { m_help = std::move(handler); }

    void AddBookBtnClick();
    void AttachBtnClick();
    void MailNowBtnClick();
    void MailLaterBtnClick();
    void RecordBtnClick();
    void CloseBtnClick();
    void HelpBtnClick();
    void AddSigClick();
    void UpdateEditMenu();

    QToolBar *ToolBar = nullptr;
    QToolButton *AddBookBtn = nullptr;
    QToolButton *AttachBtn = nullptr;
    QToolButton *MailNowBtn = nullptr;
    QToolButton *MailLaterBtn = nullptr;
    QToolButton *RecordBtn = nullptr;
    QToolButton *CloseBtn = nullptr;
    QToolButton *ExplorerButton1 = nullptr;
    QWidget *HeaderPanel = nullptr;
    QLineEdit *ToEdt = nullptr;
    QLineEdit *ccEdt = nullptr;
    QLineEdit *BccEdt = nullptr;
    QLineEdit *SubjectEdt = nullptr;
    QComboBox *AttachmentsLB = nullptr;
    QCheckBox *AddSig = nullptr;
    QFrame *Panel3 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    // "&Edit" and the pop-up "Edit"; the items in the order Undo, Cut, Copy, Paste, Delete,
    // (separator), Select All, Spell.
    QMenu *EditMenu = nullptr;
    QMenu *PopupMenu = nullptr;
    struct EditItems
    {
        QAction *undo, *cut, *copy, *paste, *del, *selectAll, *spell;
    };
    EditItems editItems;
    EditItems popupItems;

signals:
    // A line for the main window's status line.
    void notice(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    enum class EditCommand
    {
        Undo,
        Cut,
        Copy,
        Paste,
        Delete,
        SelectAll,
    };

private:
    EditItems fillEditMenu(QMenu *menu);
    void runEdit(EditCommand command);
    QWidget *editTarget() const;
    QStringList signatureLines();
    // The recipients of the three fields; false (after the message box) when a part is no
    // address.
    bool resolveRecipients(QList<TRecipient> &to, QList<TRecipient> &cc, QList<TRecipient> &bcc);
    bool storeCopy(int mailbox, const QList<TRecipient> &to, const QList<TRecipient> &cc,
        const QList<TRecipient> &bcc, const QStringList &signature, const QDateTime &when);
    void refillAttachments();
    void closeWindow();
    // Once the edited copy is kept: the pending original goes, when it is still there.
    void removeReplacedPending();
    void showBox(const QString &text);

    MailSession &m_session;
    HelpHandler m_help;
    QStringList m_toList;
    QStringList m_ccList;
    QStringList m_bccList;
    QList<TSendAttachment> m_attachments;
    QString m_redirectFromName;
    QString m_redirectFromAddress;
    QStringList m_headers;
    QString m_envelopeSender;
    bool m_signatureInText = false;
    std::optional<PendingOriginal> m_replacesPending;
    QPointer<QWidget> m_lastEdit;
    bool m_dragging = false;
    int m_dragY = 0;
    bool m_placed = false;
};
