#pragma once

// The note a receive pass keeps of the message in hand, and the recovery that finishes a pass
// cut short by a crash, a kill or a power cut.

#include <QString>

class TAttachmentManager;
class TNMailBox;

// One small file per account beside its identifier file ("uidl.lst" -> "uidl.jnl"), holding
// at most one entry. The pass writes it, durably, before each step that a crash could leave
// half done:
//
//   Fetching  before the first attachment of a message is added to the attachment store, so
//             that the files of a message that never reached the mailbox can be released;
//   Storing   before the message is appended to "Messages Received", naming the place in the
//             message file where the append puts it, so that recovery can tell whether the
//             append was committed;
//   None      after the message is stored and its identifier recorded, or dropped.
//
// The entry is rewritten in place (one write and one fdatasync) with a checksum. An entry torn
// by a power cut reads as None: the step it was to describe had not begun, so nothing is lost
// (at worst the attachment files of that one message stay behind).
class TReceiveJournal
{
public:
    enum class Step
    {
        None,
        Fetching,
        Storing,
    };

    struct Entry
    {
        Step step = Step::None;
        QString identifier; // the server's UIDL or the X-UIDL header; may be empty
        int attachFirst = 0; // first attachment record of the message, 0 = none
        int attachLast = 0; // Storing: its last record; Fetching: unused (up to the store's Count)
        QString mailBoxName; // file name of "Messages Received"
        qint64 offset = -1; // Storing: where the message starts in the .mbx
        QString from;
        QString subject;
        QString date;
    };

    // mailboxDirectory ends in "/"; uidlFileName as the account names it ("uidl2.lst").
    TReceiveJournal(const QString &mailboxDirectory, const QString &uidlFileName);
    ~TReceiveJournal();
    TReceiveJournal(const TReceiveJournal &) = delete;
    TReceiveJournal &operator=(const TReceiveJournal &) = delete;

    static QString fileNameFor(const QString &uidlFileName);
    QString path() const { return m_path; }

    // Durable when it returns true.
    bool write(const Entry &entry);
    // Marks the journal empty; nothing is written when it is known to be empty already.
    bool clear();
    // The entry on disk; None when the file is missing, empty or torn.
    Entry read() const;

private:
    bool open();
    QString m_path;
    int m_fd = -1;
    bool m_knownEmpty = false;
};

// What recovery found in one account's journal.
struct TReceiveRecovery
{
    TReceiveJournal::Step step = TReceiveJournal::Step::None;
    bool stored = false; // the message was found in "Messages Received"
    bool identifierRecorded = false; // ... and its identifier was added to the identifier file
    int attachmentsReleased = 0;
};

// Finishes the step an interrupted pass of that account left in its journal: a message found
// in "Messages Received" gets its identifier recorded; the attachment files of a message that
// is not there are released. Run after TNMailBox::RecoverMailBoxes and before the account's
// identifier file is read; the receive pass does it itself at its start. Never throws.
TReceiveRecovery RecoverReceivePass(
    TNMailBox &store, TAttachmentManager &attachments, const QString &uidlFileName);

// The same for the main account and all five extra accounts (start-up).
void RecoverInterruptedReceives(TNMailBox &store, TAttachmentManager &attachments);

// Releases attachment record n of a message that is not kept: its data file is deleted when
// the store owns it, and the record then names no file. A data file that is already gone (a
// crash came before it was written, or between its deletion and the record's rewrite) counts
// as deleted. True when the record names no owned file afterwards.
bool ReleaseDroppedAttachment(TAttachmentManager &attachments, int n);

// Where mailbox `name` of the store's folder will put its next message (-1 when unknown).
qint64 MailBoxEndOffset(const TNMailBox &store, const QString &name);
