#pragma once

// TMailboxForm: the mailbox window, one mailbox's message list with a count of its messages.

#include "core/store/messagerecord.h"
#include "ui/main/childwindow.h"
#include "ui/store/messageviewwindow.h"
#include "ui/store/windowgroup.h"

#include <QPixmap>
#include <QWidget>
#include <functional>

class NMailboxViewer;
class QLabel;
class TNMailBox;
struct TFilterRunResult;

// Enter or Space opens the selected messages, Delete asks and moves them to
// the Trash Can; the main window's "Trash" and "Move" commands reach it
// through MailboxWindowCommands. Closing it frees it; its place is stored
// under its caption (the mailbox's description) when it closes.
class TMailboxForm : public QWidget, public MailboxWindowCommands, public DisplayFontUser
{
    Q_OBJECT

public:
    // `messageWindows` makes the message windows the list opens (the main window's); without
    // one, opening a message does nothing.
    explicit TMailboxForm(
        TNMailBox *store, MessageViewFactory messageWindows = {}, QWidget *parent = nullptr);
    ~TMailboxForm() override;

    static QString deleteQuestion() { return QStringLiteral("Delete the selected mailbox items?"); }
    static QString countText(int rows);

    NMailboxViewer *Viewer = nullptr;
    QLabel *MessageCount = nullptr;

    // The main window's MAIL_ icons the list draws.
    struct Icons
    {
        QPixmap read, unread, sent, attachment, queued;
    };

    // Shows mailbox `number`: caption := its description; for "Messages Sent"
    // and "Pending Messages" the second heading reads "To" and every status
    // icon is the sent or the queued one; From and Date 150 pixels wide; then
    // the list is bound to the mailbox. Store failures reach the caller.
    void showMailbox(int number, const Icons &icons);
    // The width that shows every column of the list at its present width without
    // scrolling: the columns, the list's frame and its vertical scroll bar.
    int widthForAllColumns() const;
    // Binds the list to mailbox `number` of the store the form was made with.
    void setMailboxNumber(int number);
    int mailboxNumber() const override;

    // Moves the selected messages to mailbox 3, "Trash Can"; nothing without a
    // focused row. Store failures are shown in a message box.
    void DeleteSelected() override;
    // Asks for a target in "File Message(s)" and moves the selected messages there.
    void FileSelected() override;
    // Sorts the inbox with the filter files (the filter run calls it on the
    // window of mailbox 1); `gauge` is repainted at the end. Store failures
    // reach the caller.
    TFilterRunResult ApplyFilters(QWidget *gauge = nullptr);

    // "Mailbox list..." applies its font to every mailbox window at once.
    void applyDisplayFont(DisplayFont which, const QFont &font) override;

Q_SIGNALS:
    // Any key pressed in the window: the main window clears its new-mail notice.
    void keyPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool FormKeyDown(QKeyEvent *event);
    void ViewerChange();
    void ViewerMessageDoubleClick(int messageNumber);
    void moveSelectedTo(const MailboxId &target);

    TNMailBox *m_store;
};
