#pragma once

// The interface through which the mailbox store tells a list control of its changes.

#include <QList>

class TNMailBox;

// The change notices of the mailbox store (codes as stored; 4 is not used).
enum TNotifyAction
{
    naMessageAdded = 0, // Number: the added message's number in its mailbox
    naMessageDeleted = 1, // Number: the former number of the removed message
    naFlagChanged = 2, // Number: the message whose flag changed
    naMailBoxEmptied = 3, // Number: 0
    naStoreClosing = 5, // Number: 0; the store is being destroyed
};

// Base of every control that shows a mailbox (the message list control
// derives from its widget class and from this). Register it with
// TNMailBox::RegisterViewer under the mailbox's file name; the store then
// calls MailBoxChanged synchronously at the end of each operation that
// changes that mailbox, after its files are closed. The handler may select
// mailboxes and messages in the store and read them.
//
// A viewer that is destroyed while registered is removed from every store's
// table by this base class, so the store never calls a dead viewer. On
// naStoreClosing the store has already dropped the viewer from its table.
class TMailBoxViewer
{
public:
    TMailBoxViewer() = default;
    TMailBoxViewer(const TMailBoxViewer &) = delete;
    TMailBoxViewer &operator=(const TMailBoxViewer &) = delete;
    virtual ~TMailBoxViewer();

    // Does nothing here; the message list control overrides it.
    virtual void MailBoxChanged(TNotifyAction Action, int Number);

private:
    friend class TNMailBox;
    QList<TNMailBox *> m_stores; // stores that hold this viewer in a slot
};
