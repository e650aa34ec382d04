#include "core/workflow/receivejournal.h"

#include "core/base/atomicfile.h"
#include "core/base/loglines.h"
#include "core/base/utf8.h"
#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/namedattachments.h"
#include "core/store/storeerror.h"
#include "core/store/storefile.h"
#include "core/workflow/receiveaccounts.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray stepName(TReceiveJournal::Step step)
{
    switch (step) {
    case TReceiveJournal::Step::Fetching:
        return QByteArrayLiteral("fetching");
    case TReceiveJournal::Step::Storing:
        return QByteArrayLiteral("storing");
    case TReceiveJournal::Step::Stored:
        return QByteArrayLiteral("stored");
    case TReceiveJournal::Step::Dropped:
        return QByteArrayLiteral("dropped");
    case TReceiveJournal::Step::Settled:
        return QByteArrayLiteral("settled");
    }
    return QByteArray();
}

bool stepOf(const QByteArray &name, TReceiveJournal::Step &step)
{
    for (TReceiveJournal::Step s : { TReceiveJournal::Step::Fetching,
             TReceiveJournal::Step::Storing, TReceiveJournal::Step::Stored,
             TReceiveJournal::Step::Dropped, TReceiveJournal::Step::Settled }) {
        if (name == stepName(s)) {
            step = s;
            return true;
        }
    }
    return false;
}

QByteArray enc(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

QString dec(const QByteArray &field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

QByteArray checksum(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(16);
}

QByteArray encodeLine(const TReceiveJournal::Entry &e)
{
    const QByteArray content = stepName(e.step) + ' ' + enc(e.identifier) + ' '
        + QByteArray::number(e.attachFirst) + ' ' + QByteArray::number(e.attachLast) + ' '
        + enc(e.mailBoxName) + ' ' + QByteArray::number(e.offset) + ' ' + enc(e.from) + ' '
        + enc(e.subject) + ' ' + enc(e.date);
    return content + ' ' + checksum(content) + '\n';
}

bool decodeLine(const QByteArray &line, TReceiveJournal::Entry &e)
{
    const qsizetype lastSpace = line.lastIndexOf(' ');
    if (lastSpace < 0)
        return false;
    const QByteArray content = line.left(lastSpace);
    if (checksum(content) != line.mid(lastSpace + 1))
        return false;
    const QList<QByteArray> f = content.split(' ');
    if (f.size() != 9 || !stepOf(f.at(0), e.step))
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    e.identifier = dec(f.at(1));
    e.attachFirst = f.at(2).toInt(&ok1);
    e.attachLast = f.at(3).toInt(&ok2);
    e.mailBoxName = dec(f.at(4));
    e.offset = f.at(5).toLongLong(&ok3);
    e.from = dec(f.at(6));
    e.subject = dec(f.at(7));
    e.date = dec(f.at(8));
    return ok1 && ok2 && ok3;
}

// The text of an index field as the store keeps it.
QString asStored(const QString &text, int capacity)
{
    return QString::fromUtf8(Utf8::cut(text, capacity));
}

// The records of a mailbox by the offset of their message in the .mbx.
QHash<qint64, TMsgIndexRec> recordsByOffset(const TNMailBox &store, const QString &name)
{
    QHash<qint64, TMsgIndexRec> records;
    try {
        StoreFile::File f(
            store.MailBoxDirectory() + name + QStringLiteral(".idx"), StoreFile::File::ReadOnly);
        const QByteArray all = f.readAll();
        TMailBoxHeader header;
        if (!MsgIndexRec::decodeHeader(all, header))
            return records;
        for (int n = 1; n <= header.Count; ++n) {
            const qsizetype pos = qsizetype(n) * MsgIndexRec::RecordSize;
            if (pos + MsgIndexRec::RecordSize > all.size())
                break;
            TMsgIndexRec r;
            if (MsgIndexRec::decode(QByteArrayView(all).sliced(pos, MsgIndexRec::RecordSize), r))
                records.insert(r.Offset, r);
        }
    } catch (const StoreError &) { }
    return records;
}

// Whether the mailbox holds the message a storing entry describes: a record that starts at
// the noted offset and carries the noted fields.
bool isStored(const QHash<qint64, TMsgIndexRec> &records, const TReceiveJournal::Entry &e)
{
    const auto it = records.constFind(e.offset);
    if (e.offset < 0 || it == records.constEnd())
        return false;
    return it->From == asStored(e.from, MsgIndexRec::FromCapacity)
        && it->Subject == asStored(e.subject, MsgIndexRec::SubjectCapacity)
        && it->Date == asStored(e.date, MsgIndexRec::DateCapacity);
}

// Whether the storing entry at i has its outcome noted right after it.
bool isSettled(const QList<TReceiveJournal::Entry> &entries, qsizetype i)
{
    if (i + 1 >= entries.size())
        return false;
    const TReceiveJournal::Step next = entries.at(i + 1).step;
    return next == TReceiveJournal::Step::Stored || next == TReceiveJournal::Step::Dropped;
}

// Adds the numbers first..last that lie in from..to.
void addRange(QSet<int> &set, qint64 first, qint64 last, int from, int to)
{
    if (first <= 0)
        return;
    for (qint64 n = qMax<qint64>(first, from); n <= qMin<qint64>(last, to); ++n)
        set.insert(int(n));
}

} // namespace

QStringList MergedIdentifiers(QStringList identifiers, const QStringList &extra)
{
    QSet<QString> known;
    for (const QString &id : std::as_const(identifiers))
        known.insert(id.toCaseFolded());
    for (const QString &id : extra) {
        const QString key = id.toCaseFolded();
        if (id.isEmpty() || known.contains(key))
            continue;
        known.insert(key);
        identifiers.append(id);
    }
    return identifiers;
}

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
    QString base = uidlFileName;
    if (base.endsWith(QLatin1String(".lst")))
        base.chop(4);
    return base + QStringLiteral(".jnl");
}

bool TReceiveJournal::open()
{
    if (m_fd >= 0)
        return true;
    bool created = false;
    m_fd = AtomicFile::openOwn(m_path, O_WRONLY | O_CREAT | O_APPEND, nullptr, 0600, &created);
    if (m_fd < 0)
        return false;
    if (created)
        AtomicFile::syncFolder(QFileInfo(m_path).absolutePath());
    return true;
}

bool TReceiveJournal::append(const Entry &entry, bool durable)
{
    const char *step = "open";
    if (open()) {
        m_written = true;
        step = !AtomicFile::writeAll(m_fd, encodeLine(entry)) ? "write"
            : durable && !AtomicFile::syncData(m_fd)          ? "flush"
                                                              : nullptr;
    }
    if (!step)
        return true;
    m_error = AtomicFile::Error { step, m_path, errno }.text();
    return false;
}

bool TReceiveJournal::clear()
{
    // Durably: a log that came back after a power cut could name records that, by then,
    // belong to a later pass.
    if (m_fd >= 0) {
        if (!m_written)
            return true;
        m_written = false;
        return ::ftruncate(m_fd, 0) == 0 && AtomicFile::syncData(m_fd);
    }
    AtomicFile::Error error;
    const int fd = AtomicFile::openOwn(m_path, O_WRONLY | O_TRUNC, &error);
    if (fd < 0)
        return error.code == ENOENT;
    const bool synced = AtomicFile::syncData(fd);
    ::close(fd);
    return synced;
}

bool TReceiveJournal::isEmpty() const
{
    return QFileInfo(m_path).size() <= 0;
}

QList<TReceiveJournal::Entry> TReceiveJournal::read() const
{
    return LogLines::read<Entry>(
        m_path, [](QByteArrayView line, Entry &e) { return decodeLine(line.toByteArray(), e); });
}

bool TReceiveJournal::settle(const TNMailBox &store)
{
    const QList<Entry> entries = read();
    QHash<QString, QHash<qint64, TMsgIndexRec>> records; // by mailbox name, read when needed
    QByteArray data;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        data += encodeLine(e);
        if (e.step != Step::Storing || isSettled(entries, i))
            continue;
        if (!records.contains(e.mailBoxName))
            records.insert(e.mailBoxName, recordsByOffset(store, e.mailBoxName));
        if (!isStored(records.value(e.mailBoxName), e))
            continue;
        Entry stored = e;
        stored.step = Step::Stored;
        data += encodeLine(stored);
    }
    // Called once the releases of the pass are on the disk: recovery releases nothing on the
    // strength of what comes before this mark.
    Entry settled;
    settled.step = Step::Settled;
    data += encodeLine(settled);
    // The descriptor would go on writing to the file that the new one replaces.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_written = false;
    AtomicFile::Error error;
    if (AtomicFile::replace(m_path, data, &error, 0600))
        return true;
    m_error = error.text();
    return false;
}

TReceiveRecovery RecoverReceivePass(
    TNMailBox &store, TAttachmentManager &attachments, const QString &uidlFileName)
{
    TReceiveRecovery result;
    const QString dir = store.MailBoxDirectory();
    if (dir.isEmpty())
        return result;
    TReceiveJournal journal(dir, uidlFileName);
    if (journal.isEmpty())
        return result;
    const QList<TReceiveJournal::Entry> entries = journal.read();
    result.entries = static_cast<int>(entries.size());

    // The entries of one message follow one another; a storing entry is settled by the next
    // stored or dropped entry with its identifier, else by a look at the mailbox.
    QStringList toRecord;
    QHash<QString, QHash<qint64, TMsgIndexRec>> records; // by mailbox name, read when needed
    NamedAttachmentRecords named(store);
    auto recordsOf = [&](const QString &name) -> const QHash<qint64, TMsgIndexRec> & {
        auto it = records.find(name);
        if (it == records.end())
            it = records.insert(name, recordsByOffset(store, name));
        return *it;
    };
    QList<std::pair<int, int>> storedRanges; // attachment records of the messages stored
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TReceiveJournal::Entry &e = entries.at(i);
        if (e.step != TReceiveJournal::Step::Storing)
            continue;
        TReceiveJournal::Step outcome = TReceiveJournal::Step::Storing;
        for (qsizetype j = i + 1; j < entries.size(); ++j) {
            const TReceiveJournal::Step s = entries.at(j).step;
            if (s == TReceiveJournal::Step::Stored || s == TReceiveJournal::Step::Dropped) {
                outcome = s;
                break;
            }
            if (s == TReceiveJournal::Step::Fetching || s == TReceiveJournal::Step::Storing
                || s == TReceiveJournal::Step::Settled)
                break;
        }
        if (outcome == TReceiveJournal::Step::Dropped)
            continue;
        if (outcome == TReceiveJournal::Step::Storing) {
            if (!isStored(recordsOf(e.mailBoxName), e)) {
                // Not committed: a batch whose index never counted it. Its files go (again,
                // for one whose drop released them already), unless a message names them:
                // then it was committed and has moved since, and at worst comes again.
                result.attachmentsReleased
                    += named.releaseUnnamed(attachments, e.attachFirst, e.attachLast);
                continue;
            }
            ++result.storedFound;
        }
        storedRanges.append({ e.attachFirst, e.attachLast });
        toRecord.append(e.identifier);
    }

    // From the first fetching entry after the last settled one on, every record and data file
    // is this pass's (the log's header says why): what no stored message names is of a
    // message not in the mailbox. Stored means found in the log as stored, or named by a
    // message of any mailbox, whatever its entries say.
    qsizetype settled = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).step == TReceiveJournal::Step::Settled)
            settled = i;
    }
    int from = 0;
    for (qsizetype i = settled + 1; i < entries.size() && from == 0; ++i) {
        const TReceiveJournal::Entry &e = entries.at(i);
        if (e.step == TReceiveJournal::Step::Fetching && e.attachFirst > 0)
            from = e.attachFirst;
    }
    bool touched = result.attachmentsReleased > 0;
    if (from > 0) {
        const int count = attachments.Count();
        // Besides what the log found stored, every record a message of any mailbox names
        // is kept: filters may have moved the pass's messages since.
        QSet<int> stored;
        for (const auto &[first, last] : std::as_const(storedRanges))
            addRange(stored, first, last, from, count);
        for (int n = from; n <= count; ++n) {
            if (!stored.contains(n) && !named.contains(n) && attachments.ReleaseLeftover(n))
                ++result.attachmentsReleased;
        }
        result.attachmentsReleased += attachments.RemoveUncountedDataFiles(from);
        touched = true;
    }
    // The releases reach the disk before the log that asks for them goes: each record's
    // rewrite is flushed, the deletions need their folder.
    if (touched && !AtomicFile::syncFolder(attachments.AttachmentDirectory()))
        return result;

    result.identifiers = toRecord;
    const QString uidlPath = dir + uidlFileName;
    const QStringList before = UidlFile::read(uidlPath);
    const QStringList after = MergedIdentifiers(before, toRecord);
    result.identifiersRecorded = static_cast<int>(after.size() - before.size());
    if (after.size() != before.size() && !UidlFile::write(uidlPath, after)) {
        // The log is kept, for the next attempt to record them, and settled now, while the
        // mailbox is still as the crash left it. Its releases are done.
        journal.settle(store);
        return result;
    }
    journal.clear();
    return result;
}

QSet<QString> MailboxesHeldByReceiveLogs(const TNMailBox &store)
{
    QSet<QString> held;
    if (store.MailBoxDirectory().isEmpty())
        return held;
    for (int i = 0; i <= 5; ++i) {
        const QList<TReceiveJournal::Entry> entries
            = TReceiveJournal(store.MailBoxDirectory(), UIDLFileNameFor(i)).read();
        for (qsizetype k = 0; k < entries.size(); ++k) {
            if (entries.at(k).step == TReceiveJournal::Step::Storing && !isSettled(entries, k))
                held.insert(entries.at(k).mailBoxName);
        }
    }
    return held;
}

void RecoverInterruptedReceives(TNMailBox &store, TAttachmentManager &attachments)
{
    for (int i = 0; i <= 5; ++i)
        RecoverReceivePass(store, attachments, UIDLFileNameFor(i));
}
