#pragma once

// Mail in and out of the store in the forms other mail programs read and write: a mailbox
// written as an mbox file, and an mbox file or a maildir folder taken in as received mail.

#include "core/store/messagerecord.h"

#include <QString>
#include <QStringList>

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
    int messages = 0; // messages found in the source
    int stored = 0; // messages appended (a text beyond the decoder's limit counts its pieces)
    QStringList skipped; // one line per message that could not be decoded
    QString error; // why the import stopped; empty when ok
};

// Takes every message of source into box as the receive pass takes a received one: decoded
// by the receive decoder into display text and attachment records with their data files,
// stored with flag "U", and its sender added to addressBook when that is given (the caller
// passes it when AutoAddAddress is on). source is an mbox file (mboxrd: a line of ">"s and
// "From " loses one ">"; mboxo files read the same, RFC 4155 section 2) or a maildir folder
// (its "new" and "cur" messages in file-name order). Each message is durable when the store's
// append returns. A message the decoder refuses is skipped and named; a failing store ends
// the import after the messages stored so far.
ImportResult importMail(TNMailBox &store, TAttachmentManager &attachments,
    TAddressBook *addressBook, const MailboxId &box, const QString &source);

} // namespace MailExchange
