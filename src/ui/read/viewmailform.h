#pragma once

// TViewMailForm: the message window that shows one stored message, its text and its attachments,
// driven by the message list of a mailbox window.

#include "ui/compose/newmessageform.h"
#include "ui/main/childwindow.h"
#include "ui/store/mailboxviewer.h"
#include "ui/store/messageviewwindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class MailSession;
class QAction;
class QMenu;
class QPushButton;
class TStringsViewer;
struct TMIMEAttachment;

// The attachment rows: each holds an attachment record number as decimal text; a row drags
// as the file of its attachment.
class TAttachList : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 33;

    TAttachList(MailSession &session, QWidget *parent = nullptr);
    // The record number of row `row`; 0 for none.
    int numberOfRow(int row) const;
    // "1023", "1K", "1M": the size as a row shows it.
    static QString sizeText(qint64 size);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;

private:
    MailSession &m_session;
};

class TViewMailForm : public QWidget, public MessageViewWindow, public MessageWindowCommands
{
    Q_OBJECT

public:
    static constexpr int HelpTopic = 17;

    // The window works on the session's stores and settings, which outlive it.
    explicit TViewMailForm(MailSession &session, QWidget *parent = nullptr);
    ~TViewMailForm() override;

    // ---- The list's four calls.
    void attachList(NMailboxViewer *list) override;
    void loadMessage(int mailboxNumber, int messageNumber) override;
    void closeView() override;
    void renumber(int mailboxNumber, int messageNumber) override;

    // ---- ChildWindow: "&Edit" in group 1, "&Message" in group 4.
    QList<MergedMenu> mergedMenus() const override;

    // ---- The commands of the main window and of the menus.
    void ShowNextMessage() override;
    void ShowPreviousMessage() override;
    // Reply, forward, redirect and edit pending open the compose window filled from the
    // stored message.
    void ReplyToMessage() override;
    void ForwardMessage() override;
    void RedirectMessage() override;
    void EditPendingMessage();
    void MoveToTrash() override;
    void TransferMessage() override;
    void SaveMessageText() override;
    void PrintMessage() override;
    void UUDecodeMessage();
    void ViewAttachment();
    void SaveAttachment();

    int mailboxNumber() const { return FMailboxNumber; }
    int messageNumber() const { return FMessageNumber; }
    NMailboxViewer *messageList() const { return FMessageList.data(); }
    // The displayed lines and the lines "&Print..." prints (with the header block when the full
    // headers are not shown).
    QStringList displayedLines() const;
    QStringList linesToPrint() const;
    // A close call came in while a dialog of the window was open; the window goes when it ends.
    bool closePending() const { return m_closePending; }

    // Widgets named as the window's design names them.
    QWidget *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *From = nullptr;
    QLabel *Date = nullptr;
    QLabel *Subject = nullptr;
    TStringsViewer *Memo = nullptr;
    QWidget *AttachmentPanel = nullptr;
    QLabel *Panel1 = nullptr;
    TAttachList *AttachList = nullptr;
    QPushButton *ViewBtn = nullptr;
    QPushButton *SaveBtn = nullptr;
    QMenu *EditMenu = nullptr;
    QMenu *MessageMenu = nullptr;
    QAction *EditMessage = nullptr;

    // ---- Hooks a test sets; the defaults are the program's own.
    // Views attachment record n (default: ViewStoredAttachment).
    std::function<void(int n)> viewAttachment;
    // Opens a clicked link (default: ShowWebPage with the Browser setting).
    std::function<void(const QString &url)> openLink;
    // Prints the lines (default: TPrintProgress::printLines, print dialog first).
    std::function<void(const QStringList &lines, const QFont &font)> printLines;
    // Opens a compose window (default: the main window's).
    std::function<void(const QString &caption, const ComposeFields &fields)> openCompose;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Marks the span of a dialog or of a store call that may bring the list's calls back in:
    // a close or renumber that arrives meanwhile waits until it ends.
    class Busy;
    friend class Busy;

    void buildMenus();
    void buildLayout();
    void moveTo(const QString &targetName);
    // The shown message read anew, its flag set to "R" for reply, forward and redirect;
    // nothing (after the error box) when it cannot be read.
    std::optional<MessageRecord> readForOpener(bool markReplied);
    void compose(const ComposeFilling &filling);
    // Forward (false) or redirect (true): the message with its attachments.
    void passOn(bool redirect);
    // Leaves the innermost busy span: the deferred calls take effect now. False when the window
    // is closing, and the command that waited on the dialog must not go on.
    bool leaveBusy();
    void closeNow();
    void activated();
    QString fileNameFor(const TMIMEAttachment &att) const;
    std::optional<TMIMEAttachment> selectedAttachment(int *number, int *row) const;

    MailSession &m_session;
    QPointer<NMailboxViewer> FMessageList;
    int FMailboxNumber = 0;
    int FMessageNumber = 0;
    bool FDragging = false;
    int FDragStart = 0;
    int m_busy = 0;
    bool m_closePending = false;
    bool m_closing = false;
    std::optional<std::pair<int, int>> m_pendingRenumber;
};
