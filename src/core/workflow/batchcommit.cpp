#include "core/workflow/batchcommit.h"

#include "core/addrbook/addressbook.h"
#include "core/store/attachmentsink.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/receivepass.h"

BatchCommitResult CommitReceivedBatch(TNMailBox &store, TAttachmentSink &sink, const MailboxId &box,
    const QList<MessageRecord> &records,
    const std::function<void(const QList<qint64> &offsets)> &beforeIndex, TAddressBook *addressBook)
{
    BatchCommitResult result;
    if (records.isEmpty()) {
        result.ok = true;
        return result;
    }
    // The data first: what the index is to name must be on the disk before it. The data
    // files, their folder, then the attachment records and the header that counts them, each
    // flushed once for the batch. A power cut before this returns leaves whatever part of
    // them: no mailbox names them yet, and recovery releases them (from the receive pass's
    // first fetching entry on, or from the import's progress line).
    if (!sink.syncKept()) {
        result.error = sink.errorText();
        return result;
    }
    try {
        store.appendAll(box, records, [&](const QList<qint64> &offsets) {
            result.offsets = offsets;
            if (beforeIndex)
                beforeIndex(offsets);
        });
    } catch (const StoreError &error) {
        result.offsets.clear();
        result.error = error.text();
        return result;
    }
    result.ok = true;
    // Durable now: the messages are in the mailbox; their attachments belong to them. The new
    // senders of the batch are flushed together, after the mail.
    if (addressBook) {
        addressBook->setDeferFlush(true);
        for (const MessageRecord &record : records)
            AddReceivedSender(*addressBook, record.From);
        addressBook->setDeferFlush(false);
        addressBook->flushAppends();
    }
    return result;
}
