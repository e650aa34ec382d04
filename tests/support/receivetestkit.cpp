/*
 * Makes test messages from their arguments alone, and keeps a store of settings, mailboxes and
 * attachments that tests can reopen and check. message() takes its attachment from
 * attachmentData(), so a test can compute the expected bytes again. The fixture's checks read
 * through the objects that reopen() builds, and attachmentProblems() moves the mailbox's current
 * position as it goes. MailBoxEndOffset() reads the index file's header directly instead.
 */
#include "receivetestkit.h"

#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"
#include "core/store/storefile.h"
#include "tempstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace ReceiveTestKit {

// A third of the message's size leaves room for base64's growth and some text: 3000 gives 1000
// bytes, 1336 when encoded. The minimum is 64.
QByteArray attachmentData(int number, int bytes)
{
    QByteArray data;
    const int size = qMax(64, bytes / 3);
    data.reserve(size);
    quint32 x = 2654435761u * static_cast<quint32>(number + 1);
    while (data.size() < size) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        data.append(static_cast<char>(x >> 24));
    }
    return data;
}

// extraHeaders goes in as it is, so each of its lines must end with CRLF. An empty from gives a
// sender made from the number.
QByteArray message(int number, int bytes, bool withAttachment, const QByteArray &from,
    const QByteArray &extraHeaders)
{
    const QByteArray n = QByteArray::number(number);
    QByteArray raw
        = "From: " + (from.isEmpty() ? "Sender " + n + " <sender" + n + "@example.org>" : from)
        + "\r\nTo: joe@example.org\r\nSubject: Message " + n
        + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n" + extraHeaders + "Message-ID: <m" + n
        + "@example.org>\r\nMIME-Version: 1.0\r\n";
    const QByteArray boundary = "=_boundary_" + n;
    // Built before the text but added after it, as its size decides how much text is needed.
    QByteArray attachment;
    if (withAttachment) {
        raw += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        raw += "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
        const QByteArray encoded = attachmentData(number, bytes).toBase64();
        attachment += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"file"
            + n
            + ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: "
              "attachment; filename=\"file"
            + n + ".bin\"\r\n\r\n";
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            attachment += encoded.mid(i, 76) + "\r\n";
        attachment += "--" + boundary + "--\r\n";
    } else {
        raw += "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    }
    int line = 0;
    // Each line is 76 bytes with its CRLF, so the message ends less than 76 bytes over the
    // requested size, unless headers and attachment alone exceed it. Even then one line is
    // written.
    const qsizetype target = bytes - attachment.size();
    while (raw.size() < target || line == 0) {
        QByteArray text = "Line " + QByteArray::number(++line) + " of message " + n + ": ";
        while (text.size() < 74)
            text += "lorem ipsum ";
        raw += text.left(74) + "\r\n";
    }
    return raw + attachment;
}

} // namespace ReceiveTestKit

ReceiveStoreFixture::ReceiveStoreFixture()
{
    // Must come before reopen(), which reads the mailbox list from the settings.
    LoadSettings(m_settings, SettingsStore::instance());
    reopen();
}

void ReceiveStoreFixture::saveSettings()
{
    SaveSettings(m_settings, SettingsStore::instance());
}

// Drops both objects before making new ones, as a restart would. References to the old ones are
// invalid afterwards.
void ReceiveStoreFixture::reopen()
{
    m_attachments.reset();
    m_mailbox.reset();
    m_mailbox = std::make_unique<TNMailBox>();
    m_mailbox->setMailBoxes(m_settings.Mailboxes);
    m_mailbox->setMailBoxDirectory(mailboxDirectory());
    m_mailbox->RecoverMailBoxes();
    m_attachments = std::make_unique<TAttachmentManager>(home());
}

ReceiveStoreFixture::~ReceiveStoreFixture() = default;

// The slash at the end matters: MailBoxEndOffset() joins directory and file name without adding
// one.
QString ReceiveStoreFixture::mailboxDirectory() const
{
    return home() + QStringLiteral("/mailbox/");
}

QStringList ReceiveStoreFixture::subjects(int n)
{
    return subjectsOf(*m_mailbox, n);
}

// Lists each occurrence after the first, so a subject found three times appears twice.
QStringList ReceiveStoreFixture::duplicateSubjects(int n)
{
    QSet<QString> seen;
    QStringList twice;
    for (const QString &s : subjects(n)) {
        if (seen.contains(s))
            twice.append(s);
        seen.insert(s);
    }
    return twice;
}

// Checks both ways: attachments that messages refer to must be readable and their owned files
// present, and files in the attachment folder must belong to some message. An empty list means
// neither check found anything.
QStringList ReceiveStoreFixture::attachmentProblems()
{
    QSet<QString> referenced;
    QStringList problems;
    const int boxes = static_cast<int>(m_mailbox->MailBoxes().size());
    for (int n = 1; n <= boxes; ++n) {
        m_mailbox->setCurrentMailBoxNumber(n);
        const int count = m_mailbox->CurrentMailBoxMessages();
        for (int k = 1; k <= count; ++k) {
            m_mailbox->setMsg_Number(k);
            const int first = m_mailbox->Msg_AttachStart();
            const int last = m_mailbox->Msg_AttachEnd();
            // Both ends are included, so 4 to 6 is three records. A start of 0 or less means there
            // are none.
            for (int a = first; a > 0 && a <= last; ++a) {
                TMIMEAttachment att;
                if (!m_attachments->ReadAttachment(a, att)) {
                    problems.append(QStringLiteral("unreadable record %1").arg(a));
                    continue;
                }
                if (!att.Owned)
                    continue;
                // Made absolute so that it compares equal to the paths of the folder listing
                // below.
                const QString path = QFileInfo(att.Location).absoluteFilePath();
                referenced.insert(path);
                if (!QFileInfo::exists(path))
                    problems.append(QStringLiteral("missing: ") + path);
            }
        }
    }
    const QDir dir(m_attachments->AttachmentDirectory());
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files)) {
        // The index lies in the same folder, but no message refers to it.
        if (info.fileName() == QLatin1String(TAttachmentManager::IndexFileName))
            continue;
        if (!referenced.contains(info.absoluteFilePath()))
            problems.append(QStringLiteral("orphan: ") + info.absoluteFilePath());
    }
    return problems;
}

// Returns -1 if the index cannot be opened, is shorter than one record or has a header that does
// not decode.
qint64 MailBoxEndOffset(const TNMailBox &store, const QString &name)
{
    try {
        StoreFile::File f(
            store.MailBoxDirectory() + name + QStringLiteral(".idx"), StoreFile::File::ReadOnly);
        QByteArray rec(MsgIndexRec::RecordSize, '\0');
        if (f.readSome(0, rec.data(), rec.size()) != rec.size())
            return -1;
        TMailBoxHeader header;
        return MsgIndexRec::decodeHeader(rec, header) ? header.EndOffset : -1;
    } catch (const StoreError &) {
        return -1;
    }
}
