#pragma once

// What a message window implements so that the message list can open, load, renumber and close it.

#include <functional>

class NMailboxViewer;
class QWidget;

// The list drives each message window it manages with these four calls (the program's design
// names them the messages WM_MSGVIEW_ATTACH, _LOAD, _CLOSE and _RENUMBER), always
// synchronously and in this order for a new window: attachList, then loadMessage. The
// implementing object must be a QWidget (its destruction gives the list's slot
// back); the list brings it forward through its QMdiSubWindow when it has one.
class MessageViewWindow
{
public:
    virtual ~MessageViewWindow() = default;

    // The list that opened the window; used for next and previous.
    virtual void attachList(NMailboxViewer *list) = 0;
    // Load and show message `messageNumber` of mailbox `mailboxNumber`.
    virtual void loadMessage(int mailboxNumber, int messageNumber) = 0;
    // The message left the mailbox, the mailbox was emptied or the list goes away.
    virtual void closeView() = 0;
    // A message ahead of the shown one was removed: its number is now `messageNumber`.
    virtual void renumber(int mailboxNumber, int messageNumber) = 0;
};

// Creates a message window owned by `ownerForm` (the form holding the list).
// Returns the window as a QWidget that also implements MessageViewWindow, or
// nullptr when none could be made. It may throw; the list then skips the row.
using MessageViewFactory = std::function<QWidget *(QWidget *ownerForm)>;
