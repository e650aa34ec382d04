#include "core/workflow/sendqueue.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/compose/headerblock.h"
#include "core/compose/headerblockparse.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"

#include <QFile>
#include <optional>

using namespace Qt::StringLiterals;

TSendQueueView::~TSendQueueView() = default;

namespace {

// Where a pending message lies in the message file. The store never rewrites a message in
// place, so the same offset and size in "Pending Messages" are the same message: an edited
// copy, one moved away and back, or a compacted mailbox all give another place.
struct Place
{
    qint32 offset = 0;
    qint32 size = 0;
};

std::optional<Place> placeOf(const TMsgIndexRecords &rows, int k)
{
    TMsgIndexRec rec;
    if (k < 1 || k > rows.count()
        || !MsgIndexRec::decode(QByteArrayView(rows.record(k), MsgIndexRec::RecordSize), rec))
        return std::nullopt;
    return Place { rec.Offset, rec.Size };
}

// The number the message at `place` has now; 0 when it is gone.
int findPlace(const TMsgIndexRecords &rows, const Place &place)
{
    for (int k = 1; k <= rows.count(); ++k) {
        const std::optional<Place> p = placeOf(rows, k);
        if (p && p->offset == place.offset && p->size == place.size)
            return k;
    }
    return 0;
}

} // namespace

TSendQueueRun::TSendQueueRun(const TSettings &settings, TNMailBox &mailbox,
    TAttachmentManager &attachments, TSendQueueView &view)
    : m_settings(settings), m_mailbox(mailbox), m_attachments(attachments), m_view(view)
{ }

QString TSendQueueRun::NoPendingText()
{
    return u"There are no pending messages to send"_s;
}

QString TSendQueueRun::NotAcceptedText()
{
    return u"Error sending pending mail"_s;
}

QString TSendQueueRun::PendingChangedText()
{
    return u"The message was sent, but it was changed, moved or deleted in Pending Messages "
           u"while it was being sent, so it has been left where it is. The remaining pending "
           u"messages have not been sent."_s;
}

QString TSendQueueRun::MoveFailedText(bool saveSent, const QString &reason)
{
    if (saveSent)
        return u"The message was sent but could not be moved to Messages Sent: "_s + reason;
    return u"The message was sent but could not be removed from Pending Messages: "_s + reason;
}

QString TSendQueueRun::AttachmentRecordText(int record, const QString &reason)
{
    return u"Error adding attachment: attachment record "_s + QString::number(record)
        + u" cannot be read: "_s + reason
        + u"\nThe message stays in Pending Messages and has not been sent."_s;
}

QString TSendQueueRun::AttachmentFileText(const QString &path, const QString &reason)
{
    return u"Error adding attachment "_s + path + u": "_s + reason
        + u"\nThe message stays in Pending Messages and has not been sent."_s;
}

QByteArray TSendQueueRun::MoveJob::encode() const
{
    return QByteArray::number(offset) + ' ' + QByteArray::number(size) + ' '
        + QByteArray::number(sentCount) + '\n';
}

std::optional<TSendQueueRun::MoveJob> TSendQueueRun::MoveJob::decode(const QByteArray &data)
{
    // Written whole by a replace, so anything but three numbers and the line end is no job.
    if (!data.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> parts = data.trimmed().split(' ');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok[3] = {};
    MoveJob job { parts.at(0).toInt(&ok[0]), parts.at(1).toInt(&ok[1]), parts.at(2).toInt(&ok[2]) };
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt;
    return job;
}

QString TSendQueueRun::moveJobPath() const
{
    return m_mailbox.MailBoxDirectory() + MoveJobFileName();
}

void TSendQueueRun::finishInterruptedMove()
{
    const QString path = moveJobPath();
    std::optional<MoveJob> job;
    {
        OwnFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        job = MoveJob::decode(file.read(256));
    }
    const MailboxId pending(PrimaryMailbox::Pending);
    if (job) {
        const int k = findPlace(m_mailbox.rows(pending), Place { job->offset, job->size });
        if (k > 0) {
            // The copy the move made comes right after what "Messages Sent" held before it.
            const std::optional<MessageRecord> left = m_mailbox.read(pending, k);
            const std::optional<MessageRecord> copy
                = m_mailbox.read(MailboxId(PrimaryMailbox::Sent), job->sentCount + 1);
            if (left && copy && *left == *copy)
                m_mailbox.remove(pending, { k });
        }
    }
    QFile::remove(path);
}

TOutgoingMessage TSendQueueRun::OutgoingMessage(const TSettings &settings, const QStringList &text)
{
    ParsedHeaderBlock block = ParseHeaderBlock(text);
    TOutgoingMessage message = OutgoingFromSettings(settings);
    message.text = std::move(block.text);
    message.subject = std::move(block.subject);
    message.to = std::move(block.to);
    message.cc = std::move(block.cc);
    message.bcc = std::move(block.bcc);
    return message;
}

TSendAttachment TSendQueueRun::Descriptor(const TMIMEAttachment &record)
{
    TSendAttachment a;
    a.FileName = record.FileName;
    // The client chooses the encoding, whatever was picked when the message was written.
    a.Encoding = TAttachmentEncoding::Automatic;
    a.MimeType = record.ContentType.left(80);
    a.Disposition = u"attachment"_s;
    a.Description = record.Description;
    a.Location = record.Location;
    return a;
}

TSendQueueRun::Outcome TSendQueueRun::run()
{
    if (m_view.filterRunning())
        return Outcome::FilterRunning;
    const MailboxId pending(PrimaryMailbox::Pending);
    try {
        // First, so that a message whose move was finished is not counted as pending.
        finishInterruptedMove();
        if (m_mailbox.counters(pending).count == 0)
            m_view.showInformation(NoPendingText());
    } catch (const StoreError &) {
        return Outcome::StoreFailed;
    }

    for (;;) {
        std::optional<Place> place;
        std::optional<MessageRecord> record;
        try {
            const TMsgIndexRecords rows = m_mailbox.rows(pending);
            if (rows.count() == 0)
                break;
            place = placeOf(rows, 1);
            record = m_mailbox.read(pending, 1);
        } catch (const StoreError &) {
            return Outcome::StoreFailed;
        }
        if (!place || !record)
            return Outcome::StoreFailed;

        TOutgoingMessage message = OutgoingMessage(m_settings, record->Text);
        if (record->AttachStart > 0 && record->AttachEnd >= record->AttachStart) {
            for (qint32 n = record->AttachStart; n <= record->AttachEnd; ++n) {
                TMIMEAttachment att;
                if (!m_attachments.ReadAttachment(n, att)) {
                    m_view.showError(AttachmentRecordText(n, m_attachments.errorString()));
                    return Outcome::AttachmentUnreadable;
                }
                // A file that is gone would go out as a message without it: the user named
                // the file to be sent, so the message waits until it can be.
                QFile file(att.Location);
                if (!file.open(QIODevice::ReadOnly)) {
                    m_view.showError(AttachmentFileText(att.Location, file.errorString()));
                    return Outcome::AttachmentUnreadable;
                }
                message.attachments += Descriptor(att);
            }
        }

        if (!m_view.sendMessage(message)) {
            m_view.showError(NotAcceptedText());
            return Outcome::NotAccepted;
        }
        m_view.processEvents();

        // The send window's loop served the other windows: the message sent may have been
        // edited, moved or deleted, and message 1 may be another one now.
        const bool saveSent = m_settings.SaveSent;
        try {
            const int k = findPlace(m_mailbox.rows(pending), *place);
            if (k == 0) {
                m_view.showError(PendingChangedText());
                return Outcome::PendingChanged;
            }
            int done = 0;
            if (saveSent) {
                const MailboxId sent(PrimaryMailbox::Sent);
                const MoveJob job { place->offset, place->size, m_mailbox.counters(sent).count };
                // Without the note a crash during the move costs a second copy and a second
                // send, never the message: the move goes on when it cannot be written.
                const bool noted = AtomicFile::replace(moveJobPath(), job.encode());
                done = m_mailbox.move(pending, { k }, sent);
                if (noted)
                    QFile::remove(moveJobPath());
            } else {
                done = m_mailbox.remove(pending, { k });
            }
            if (done != 1) {
                m_view.showError(MoveFailedText(saveSent, u"the message is no longer there"_s));
                return Outcome::MoveFailed;
            }
        } catch (const StoreError &e) {
            m_view.showError(MoveFailedText(saveSent, e.text()));
            return Outcome::MoveFailed;
        }
    }

    if (m_settings.CheckWhenSending)
        m_view.checkMail();
    return Outcome::Emptied;
}
