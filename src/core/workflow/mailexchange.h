#pragma once

// Mail in and out of the store in the forms other mail programs read and write: a mailbox
// written as an mbox file, and an mbox file or a maildir folder taken in as received mail.

#include "core/store/messagerecord.h"

#include <QString>
#include <QStringList>
#include <functional>

class TAddressBook;
class TAttachmentManager;
class TNMailBox;

namespace MailExchange {

struct ExportResult
{
    bool ok = false;
    int messages = 0;
    // Attachment records whose data file is gone (released, or the user's file moved).
    int attachmentsLeftOut = 0;
    QString error;
};

// Writes box to file as mboxrd (RFC 4155): each message after a "From " line naming its sender
// and date, every line that is ">"s and "From " quoted with one ">" more, LF line ends and an
// empty line after each message. The original bytes of a message are not kept, so each is
// built again as a MIME message with the outgoing encoder: its stored header lines (decoded,
// each on one line) as header fields, its display text as the text part, and the data files
// of its attachment records as attachments under their stored names, types, dispositions
// and descriptions. Of the same store the result is the same file byte for byte. The file is
// replaced only once it is written whole.
ExportResult exportMbox(
    TNMailBox &store, TAttachmentManager &attachments, const MailboxId &box, const QString &file);

struct ImportResult
{
    bool ok = false; // every message was looked at (some may have been skipped)
    int messages = 0; // messages found in the source, those of an earlier run included
    int stored = 0; // messages appended (a text beyond the decoder's limit counts its pieces)
    QStringList skipped; // one line per message that could not be decoded
    QString error; // why the import stopped; empty when ok
    // An import of the same source into the same mailbox ran before: this one went on after
    // the first resumedAfter messages of the source, of which it had stored storedBefore.
    // finishedBefore: it had looked at every message (it was not cut short).
    int resumedAfter = 0;
    int storedBefore = 0;
    bool finishedBefore = false;
    // The file that lets the next run go on after the messages stored (empty when there is
    // none).
    QString progressFile;
};

struct ImportOptions
{
    // At most this many messages are committed together (1 to the receive pass's batch of
    // 64); the pass's limits of bytes and time hold as well.
    int batchMessages = 64;
    // After each batch is committed: what is stored so far.
    std::function<void(const ImportResult &)> batchCommitted;
};

// Takes every message of source into box as the receive pass takes a received one: decoded
// by the receive decoder into display text and attachment records with their data files,
// stored with flag "U", and its sender added to addressBook when that is given (the caller
// passes it when AutoAddAddress is on). source is an mbox file (mboxrd: a line of ">"s and
// "From " loses one ">"; mboxo files read the same, RFC 4155 section 2) or a maildir folder
// (its "new" and "cur" messages in file-name order).
//
// The messages are committed in batches, as the receive pass commits what it fetched: the
// attachment files of a batch are flushed, then a line of the import's progress file (one per
// source path and mailbox, in the mailbox folder) says where in the source the batch ends,
// then the batch is appended to the mailbox in one write of each of its files, then its
// senders go into the address book. So a kill or a power cut leaves every batch whole or
// not at all, and the next import of the same source into the same mailbox goes on after
// the last batch that the mailbox holds (releasing the attachment records of one that it
// does not). The file stays when the import ends, so that running it again stores nothing
// twice: of an mbox file only messages delivered to its end since, of a maildir folder the
// messages named after the last one taken. An mbox file that changed before the place noted
// is not taken up (error), as that place may no longer follow the same message. A message the
// decoder refuses is skipped and named; a failing store ends the import after the batches committed
// so far.
ImportResult importMail(TNMailBox &store, TAttachmentManager &attachments,
    TAddressBook *addressBook, const MailboxId &box, const QString &source,
    const ImportOptions &options = {});

} // namespace MailExchange
