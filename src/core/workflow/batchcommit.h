#pragma once

// The commit of a batch of messages taken in as received, shared by the receive pass and the
// import: every file written for the batch is flushed once for all of its messages.

#include "core/store/messagerecord.h"

#include <QList>
#include <QString>
#include <functional>

class TAddressBook;
class TAttachmentSink;
class TNMailBox;

struct BatchCommitResult
{
    bool ok = false;
    // Where each record's message starts in the message file (-1: an empty text, not stored).
    QList<qint64> offsets;
    QString error; // the store's error when not ok
};

// Makes records durable as the new last messages of box, in this order: the attachment files
// the sink kept since its last commit (and their folder) are flushed; beforeIndex is told
// where each message is to start and records that durably wherever its owner keeps track (the
// receive pass's log, the import's progress file); an exception it throws stops the commit
// and leaves the mailbox as it was; then the message file and the index that commits them
// are written and flushed once. Only after that are the senders of the records added to
// addressBook (when given), whose file is flushed once for all of them. Nothing of a batch
// that is not committed is released here: its owner releases its attachments.
BatchCommitResult CommitReceivedBatch(TNMailBox &store, TAttachmentSink &sink, const MailboxId &box,
    const QList<MessageRecord> &records,
    const std::function<void(const QList<qint64> &offsets)> &beforeIndex,
    TAddressBook *addressBook);
