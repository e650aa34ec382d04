#pragma once

// The log a receive pass keeps of the messages in hand, and the recovery that finishes a pass
// cut short by a crash, a kill or a power cut.

#include <QList>
#include <QSet>
#include <QString>

class TAttachmentManager;
class TNMailBox;

// One file per account beside its identifier file ("uidl.lst" -> "uidl.jnl"), appended to
// during a pass and emptied (durably) at its end, once the identifier file has been replaced.
// Each line is one entry with a checksum; a line torn by a power cut ends the log.
//
//   fetching  written before the first attachment of a message goes into the attachment
//             store, naming the first record number it may take. Only the first of a pass
//             is flushed at once: from its number on, every data file and every record
//             that owns one is the pass's (numbers only grow; a record another writer adds
//             meanwhile, a stored copy's, names a file of the user's and is never
//             released), so after a crash recovery releases every one of them that no
//             stored message names. The fetching entries of the further messages reach the
//             disk with the next flush of the log, or not at all: nothing rests on them;
//   storing   written for each message of a batch once its attachment files and records are
//             on the disk, and flushed (once, with the last of them) before the batch is
//             appended to the mailbox, whose index commits it: its identifier and the
//             place in the message file where it starts. From here on the identifier is
//             recorded durably: recovery tells from the mailbox whether the batch was
//             committed. A batch's storing entries follow the fetching entries of all its
//             messages;
//   stored    right after a storing entry whose message the mailbox holds: spares recovery the
//             look (logs of earlier versions wrote it after each append; now settle() does,
//             for a log that must outlive its pass);
//   dropped   after the attachments of a message (or of a batch) that is not kept were
//             released;
//   settled   flushed when a pass (or a recovery) has to keep the log because the
//             identifier file could not be written, once the pass's releases are on the
//             disk: recovery releases nothing on the strength of the entries before it
//             (records numbered after them may be another pass's by then).
//
// Why one flush of the log per batch holds after a power cut, when only what was flushed is
// sure to be on the disk (and any part of what was not may be there too):
// - before the first fetching entry is on the disk the pass has made no attachment file or
//   record, so a log lost or empty means nothing to release;
// - a batch commits in the mailbox's index, and before that index is written the batch's data
//   files, their folder, the attachment index and the log's storing entries are each flushed
//   once, in that order; a stored message therefore names records and files that are on the
//   disk, and its identifier is in the log;
// - whatever the cut left of a batch not committed (data files, records, a header that
//   counts them, storing entries) lies at or after the first fetching entry's number and is
//   named by no stored message: recovery releases the records and deletes the data files
//   the header does not count, before it empties the log, and it flushes its releases first;
// - the log is emptied durably only after the identifier file holds every identifier of it
//   and the releases of the pass are on the disk, so no log comes back after a power cut to
//   release what a later pass stored;
// - of the attachment index, a power cut may keep a header that counts a record whose page
//   did not reach the disk, or records past the header (the kernel writes pages back in any
//   order); the start step's check then reports the index and sets it right with the records
//   it holds, before this recovery runs. Neither touches a stored message's records, which
//   were flushed before their message was committed, and what it keeps of the cut batch is
//   released here like the rest. A kill leaves no such index: each record is written before
//   the header that counts it.
//
// So a batch of messages costs one flush of the log beside the mailbox's own, and its
// identifiers reach the identifier file when the pass ends or, after a crash, when the next
// pass starts.
class TReceiveJournal
{
public:
    enum class Step
    {
        Fetching,
        Storing,
        Stored,
        Dropped,
        Settled,
    };

    struct Entry
    {
        Step step = Step::Storing;
        QString identifier; // the server's UIDL or the X-UIDL header; may be empty
        int attachFirst = 0; // first attachment record of the message, 0 = none
        int attachLast = 0; // Storing: its last record
        QString mailBoxName; // Storing: file name of "Messages Received"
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

    // Adds an entry; with durable, it is on the disk when this returns true. On failure
    // errorString() says what went wrong.
    bool append(const Entry &entry, bool durable);
    QString errorString() const { return m_error; }
    // Empties the log, durably (a missing file stays missing).
    bool clear();
    // The entries up to the first line that is torn or not understood.
    QList<Entry> read() const;
    // For a log that must outlive its pass (the identifier file could not be written): each
    // storing entry whose message the mailbox holds now gets its stored entry, so that a
    // later recovery needs no look at a mailbox that may have changed by then (moves,
    // compaction), and the log ends in a settled entry. Called once the releases made so far
    // are on the disk. The log is replaced whole; false when it could not be.
    bool settle(const TNMailBox &store);
    bool isEmpty() const;

private:
    bool open();
    QString m_path;
    int m_fd = -1;
    bool m_written = false; // something was appended since the log was last emptied
    QString m_error;
};

// What recovery found in one account's log.
struct TReceiveRecovery
{
    int entries = 0;
    int identifiersRecorded = 0; // added to the identifier file
    int storedFound = 0; // appends found committed by looking at the mailbox
    int attachmentsReleased = 0; // owned records released and uncounted data files deleted
    // The identifiers of the messages the log shows stored, whether or not the identifier
    // file could take them (when it could not, they are known only from the log).
    QStringList identifiers;
};

// Finishes what an interrupted pass of that account left in its log: the identifier of every
// message that reached "Messages Received" goes into the identifier file; every attachment
// record from the pass's first fetching entry on that no stored message names is released,
// and so is every data file from there on that the attachment index does not count. Run after
// TNMailBox::RecoverMailBoxes and before the account's identifier file is read; the receive
// pass does it itself at its start. The log is emptied only once the identifier file holds
// what it must. Never throws.
TReceiveRecovery RecoverReceivePass(
    TNMailBox &store, TAttachmentManager &attachments, const QString &uidlFileName);

// The same for the main account and all five extra accounts (start-up).
void RecoverInterruptedReceives(TNMailBox &store, TAttachmentManager &attachments);

// The mailboxes in which a receive log still looks for its messages by where they start (a
// pass that is still running, or one cut short that no recovery has finished): moving their
// messages now, as a compaction does, would make the log miss them.
QSet<QString> MailboxesHeldByReceiveLogs(const TNMailBox &store);

// identifiers with every one of extra that it lacks (without regard to letter case) appended.
QStringList MergedIdentifiers(QStringList identifiers, const QStringList &extra);
