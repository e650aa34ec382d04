/*
 * Keeps a checksummed note on disk of the message a receive pass has in hand, and settles that
 * message after an interruption. encode and decode are the two ends of the file format; write goes
 * through a descriptor kept open, while read opens the file afresh. RecoverReceivePass takes the
 * entry, looks for the message in the identifier file and then in the mailbox index, and either
 * records the identifier or releases the attachments. The journal is cleared last, so an
 * interruption during recovery leaves the entry for the next run.
 */
#include "core/app/receivejournal.h"

#include "core/app/receiveaccounts.h"
#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"
#include "core/store/storefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// decode takes a journal with any other first word as empty, so a change here drops the entries
// already on disk.
const QByteArray kMagic = QByteArrayLiteral("MAVREL-RECEIVE-JOURNAL-1");

QByteArray stepName(TReceiveJournal::Step step)
{
    switch (step) {
    case TReceiveJournal::Step::Fetching:
        return QByteArrayLiteral("fetching");
    case TReceiveJournal::Step::Storing:
        return QByteArrayLiteral("storing");
    case TReceiveJournal::Step::None:
        break;
    }
    return QByteArrayLiteral("none");
}

// Percent-encoding keeps a line feed in a subject or name from breaking the key=value lines: "a=b"
// is written as "a%3Db".
QByteArray field(const char *key, const QString &value)
{
    return QByteArray(key) + '=' + value.toUtf8().toPercentEncoding() + '\n';
}

QByteArray field(const char *key, qint64 value)
{
    return QByteArray(key) + '=' + QByteArray::number(value) + '\n';
}

QByteArray encode(const TReceiveJournal::Entry &e)
{
    QByteArray payload = "step=" + stepName(e.step) + '\n';
    if (e.step != TReceiveJournal::Step::None) {
        payload += field("identifier", e.identifier);
        payload += field("attachFirst", e.attachFirst);
        payload += field("attachLast", e.attachLast);
        payload += field("mailbox", e.mailBoxName);
        payload += field("offset", e.offset);
        payload += field("from", e.from);
        payload += field("subject", e.subject);
        payload += field("date", e.date);
    }
    // The header carries the payload's size and SHA-1, so decode can tell a complete entry from a
    // torn one. An empty entry has the 10-byte payload "step=none" plus its line feed.
    const QByteArray sum = QCryptographicHash::hash(payload, QCryptographicHash::Sha1).toHex();
    return kMagic + ' ' + QByteArray::number(payload.size()) + ' ' + sum + '\n' + payload;
}

TReceiveJournal::Entry decode(const QByteArray &data)
{
    TReceiveJournal::Entry e;
    const qsizetype headerEnd = data.indexOf('\n');
    if (headerEnd < 0)
        return e;
    const QList<QByteArray> header = data.left(headerEnd).split(' ');
    if (header.size() != 3 || header.at(0) != kMagic)
        return e;
    bool ok = false;
    const qsizetype length = header.at(1).toLongLong(&ok);
    const QByteArray payload = data.mid(headerEnd + 1);
    // Bytes beyond length are ignored below; fewer than length mean that the entry was not written
    // out whole.
    if (!ok || payload.size() < length)
        return e;
    const QByteArray body = payload.left(length);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() != header.at(2))
        return e;
    for (const QByteArray &line : body.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray raw = line.mid(eq + 1);
        const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        if (key == "step") {
            if (raw == "fetching")
                e.step = TReceiveJournal::Step::Fetching;
            else if (raw == "storing")
                e.step = TReceiveJournal::Step::Storing;
        } else if (key == "identifier") {
            e.identifier = text;
        } else if (key == "attachFirst") {
            // A number that does not parse becomes 0, which releaseOwned takes as no attachments.
            e.attachFirst = raw.toInt();
        } else if (key == "attachLast") {
            e.attachLast = raw.toInt();
        } else if (key == "mailbox") {
            e.mailBoxName = text;
        } else if (key == "offset") {
            e.offset = raw.toLongLong(&ok);
            // The failed conversion gave 0, which isStored would accept as a place in the mailbox;
            // -1 makes it answer no.
            if (!ok)
                e.offset = -1;
        } else if (key == "from") {
            e.from = text;
        } else if (key == "subject") {
            e.subject = text;
        } else if (key == "date") {
            e.date = text;
        }
    }
    return e;
}

// A new file's name is kept in its folder, so the folder has to be flushed too before the file is
// sure to outlast a power cut. A failure here is not reported.
void syncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes from the start of the file wherever the descriptor stands, so the same descriptor serves
// every rewrite. A short write is continued: after 300 of 500 bytes, the other 200 go to offset
// 300.
bool pwriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done,
            static_cast<size_t>(bytes.size() - done), static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// The text of an index field as the store keeps it.
QString asStored(const QString &text, int capacity)
{
    return QString::fromUtf8(MsgIndexRec::cutUtf8(text, capacity));
}

bool idxHeader(const QString &idxPath, TMailBoxHeader &header)
{
    try {
        StoreFile::File f(idxPath, StoreFile::File::ReadOnly);
        QByteArray rec(MsgIndexRec::RecordSize, '\0');
        if (f.readSome(0, rec.data(), rec.size()) != rec.size())
            return false;
        return MsgIndexRec::decodeHeader(rec, header);
    } catch (const StoreError &) {
        return false;
    }
}

// Whether the mailbox holds the message that a Storing entry describes: a record that starts
// at the noted offset and carries the noted fields.
bool isStored(const TNMailBox &store, const TReceiveJournal::Entry &e)
{
    if (e.mailBoxName.isEmpty() || e.offset < 0)
        return false;
    const QString idxPath = store.MailBoxDirectory() + e.mailBoxName + QStringLiteral(".idx");
    try {
        StoreFile::File f(idxPath, StoreFile::File::ReadOnly);
        QByteArray head(MsgIndexRec::RecordSize, '\0');
        if (f.readSome(0, head.data(), head.size()) != head.size())
            return false;
        TMailBoxHeader header;
        if (!MsgIndexRec::decodeHeader(head, header))
            return false;
        // The index holds texts cut to its field sizes, so the entry's texts are cut the same way;
        // a long subject would not match otherwise.
        const QString from = asStored(e.from, MsgIndexRec::FromCapacity);
        const QString subject = asStored(e.subject, MsgIndexRec::SubjectCapacity);
        const QString date = asStored(e.date, MsgIndexRec::DateCapacity);
        QByteArray rec(MsgIndexRec::RecordSize, '\0');
        // The newest records first: the message, when there, is normally the last one.
        for (int n = header.Count; n >= 1; --n) {
            // Record 0 is the header, so message n starts at n times the record size.
            const qint64 pos = qint64(n) * MsgIndexRec::RecordSize;
            if (f.readSome(pos, rec.data(), rec.size()) != rec.size())
                continue;
            TMsgIndexRec r;
            if (!MsgIndexRec::decode(rec, r))
                continue;
            // All four have to agree: if the append never happened, a later message may start at
            // the same offset.
            if (r.Offset == e.offset && r.From == from && r.Subject == subject && r.Date == date)
                return true;
        }
    } catch (const StoreError &) { }
    return false;
}

// Both ends of the range count, and last is cut to the records there are: first 4 and last 9 with
// a Count of 6 visits 4, 5 and 6. A first of 0 releases nothing.
int releaseOwned(TAttachmentManager &attachments, int first, int last)
{
    int released = 0;
    if (first <= 0)
        return 0;
    last = qMin(last, attachments.Count());
    for (int n = first; n <= last; ++n) {
        TMIMEAttachment att;
        // ReleaseDroppedAttachment also returns true for a record that owns no file, so such
        // records are passed over here to keep them out of the count.
        if (!attachments.ReadAttachment(n, att) || !att.Owned)
            continue;
        if (ReleaseDroppedAttachment(attachments, n))
            ++released;
    }
    return released;
}

bool listHolds(const QStringList &list, const QString &id)
{
    const QString key = id.toCaseFolded();
    for (const QString &s : list) {
        if (s.toCaseFolded() == key)
            return true;
    }
    return false;
}

} // namespace

TReceiveJournal::TReceiveJournal(const QString &mailboxDirectory, const QString &uidlFileName)
    : m_path(mailboxDirectory + fileNameFor(uidlFileName))
{ }

TReceiveJournal::~TReceiveJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TReceiveJournal::fileNameFor(const QString &uidlFileName)
{
    // "uidl2.lst" gives "uidl2.jnl"; a name without the ".lst" ending is kept whole.
    QString base = uidlFileName;
    if (base.endsWith(QLatin1String(".lst")))
        base.chop(4);
    return base + QStringLiteral(".jnl");
}

bool TReceiveJournal::open()
{
    if (m_fd >= 0)
        return true;
    const QByteArray name = QFile::encodeName(m_path);
    // Asked before the open, which creates the file: afterwards the answer would be yes each time
    // and the folder would not be flushed.
    const bool existed = QFileInfo::exists(m_path);
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    if (!existed)
        syncFolderOf(m_path);
    return true;
}

bool TReceiveJournal::write(const Entry &entry)
{
    if (!open())
        return false;
    const QByteArray bytes = encode(entry);
    // The old entry may be longer: the checksum covers only the new length, so the tail that
    // the truncate removes (or fails to remove) never counts.
    const bool ok
        = pwriteAll(m_fd, bytes) && ::ftruncate(m_fd, bytes.size()) == 0 && ::fdatasync(m_fd) == 0;
    // Only a successful write of an empty entry sets this. After a failed one the state on disk is
    // unknown, so the next clear writes again.
    m_knownEmpty = ok && entry.step == Step::None;
    return ok;
}

bool TReceiveJournal::clear()
{
    if (m_knownEmpty)
        return true;
    // A missing file already reads as None, so none is created just to say so.
    if (m_fd < 0 && !QFileInfo::exists(m_path)) {
        m_knownEmpty = true;
        return true;
    }
    return write(Entry());
}

TReceiveJournal::Entry TReceiveJournal::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return Entry();
    return decode(file.read(64 * 1024));
}

bool ReleaseDroppedAttachment(TAttachmentManager &attachments, int n)
{
    TMIMEAttachment att;
    if (!attachments.ReadAttachment(n, att))
        return false;
    if (!att.Owned)
        return true;
    // With the data file gone there is nothing left to delete, and only the record is rewritten
    // below.
    if (!att.Location.isEmpty() && QFileInfo::exists(att.Location))
        return attachments.ReleaseAttachment(n, QString());
    att.Owned = false;
    att.Location.clear();
    att.Size = 0;
    return attachments.WriteAttachment(n, att);
}

qint64 MailBoxEndOffset(const TNMailBox &store, const QString &name)
{
    TMailBoxHeader header;
    // The header is read as it stands now, so the offset for a Storing entry has to be taken
    // before the append.
    if (!idxHeader(store.MailBoxDirectory() + name + QStringLiteral(".idx"), header))
        return -1;
    return header.EndOffset;
}

TReceiveRecovery RecoverReceivePass(
    TNMailBox &store, TAttachmentManager &attachments, const QString &uidlFileName)
{
    TReceiveRecovery result;
    const QString dir = store.MailBoxDirectory();
    if (dir.isEmpty())
        return result;
    TReceiveJournal journal(dir, uidlFileName);
    if (!QFileInfo::exists(journal.path()))
        return result;
    const TReceiveJournal::Entry e = journal.read();
    result.step = e.step;
    switch (e.step) {
    case TReceiveJournal::Step::None:
        break;
    case TReceiveJournal::Step::Fetching:
        // The message never reached the append: every record from its first one on is its own.
        result.attachmentsReleased = releaseOwned(attachments, e.attachFirst, attachments.Count());
        break;
    case TReceiveJournal::Step::Storing: {
        const QString uidlPath = dir + uidlFileName;
        // Cheapest proof first: the identifier is recorded only after the append, so finding it
        // spares the search of the index. An empty identifier proves nothing and leaves the
        // decision to isStored.
        if (!e.identifier.isEmpty() && listHolds(UidlFile::read(uidlPath), e.identifier)) {
            // Recorded after the append: stored.
            result.stored = true;
            break;
        }
        if (isStored(store, e)) {
            result.stored = true;
            result.identifierRecorded
                = !e.identifier.isEmpty() && UidlFile::append(uidlPath, e.identifier);
            if (!e.identifier.isEmpty() && !result.identifierRecorded)
                return result; // keep the entry: the next attempt records it
            break;
        }
        // Found in neither place, so the append was not committed and the message's own range of
        // attachments goes.
        result.attachmentsReleased = releaseOwned(attachments, e.attachFirst, e.attachLast);
        break;
    }
    }
    journal.clear();
    return result;
}

void RecoverInterruptedReceives(TNMailBox &store, TAttachmentManager &attachments)
{
    // Runs for all slots, in use or not, since an account switched off later may have left an
    // entry. The upper bound has to cover the extra accounts that ReceiveAccounts can list.
    for (int i = 0; i <= 5; ++i)
        RecoverReceivePass(store, attachments, UIDLFileNameFor(i));
}
