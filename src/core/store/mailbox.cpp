#include "core/store/mailbox.h"

#include "core/base/atomicfile.h"
#include "core/store/mailboxcheck.h"
#include "core/store/storefile.h"

#include <QDir>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace MsgIndexRec;
using StoreFile::File;

// A header as loaded, with the file sizes it was checked against.
struct TNMailBox::Header
{
    TMailBoxHeader h;
    QByteArray raw; // record 0 as stored
    qint64 idxSize = 0;
    qint64 mbxSize = -1;
};

namespace {

const QString kIdx = QStringLiteral(".idx");
const QString kMbx = QStringLiteral(".mbx");
const QString kJob = QStringLiteral("sjgafhge.job");

QByteArray buildBlock(const QStringList &lines)
{
    QByteArray block;
    for (const QString &line : lines) {
        block += line.toUtf8();
        block += "\r\n";
    }
    block += '\0';
    return block;
}

// Lines end at CR, LF or CR LF; the text ends at the first zero byte.
QStringList splitLines(const QByteArray &data)
{
    QStringList lines;
    qsizetype end = data.indexOf('\0');
    if (end < 0)
        end = data.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = data.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(QString::fromUtf8(data.constData() + start, i - start));
            if (c == '\r' && i + 1 < end && data.at(i + 1) == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end)
        lines.append(QString::fromUtf8(data.constData() + start, end - start));
    return lines;
}

// Names come from the settings file; one that could leave the folder is never used.
bool isSafeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

bool inBounds(qint32 size, qint32 offset, qint64 endOffset)
{
    return size >= 1 && offset >= 0 && qint64(offset) + size <= endOffset;
}

bool inBounds(const TMsgIndexRec &rec, qint64 endOffset)
{
    return inBounds(rec.Size, rec.Offset, endOffset);
}

} // namespace

// ---------------------------------------------------------------------------
// Viewer table

TMailBoxViewer::~TMailBoxViewer()
{
    const QList<TNMailBox *> stores = m_stores;
    for (TNMailBox *store : stores) {
        for (auto &slot : store->m_viewers) {
            if (slot.viewer == this)
                slot = {};
        }
    }
}

void TMailBoxViewer::MailBoxChanged(TNotifyAction, int) { }

bool TNMailBox::RegisterViewer(TMailBoxViewer *Viewer, const QString &Name)
{
    if (!Viewer)
        return false;
    for (auto &slot : m_viewers) {
        if (!slot.viewer) {
            slot.viewer = Viewer;
            slot.name = Name.left(8);
            if (!Viewer->m_stores.contains(this))
                Viewer->m_stores.append(this);
            return true;
        }
    }
    return false;
}

void TNMailBox::UnregisterViewer(TMailBoxViewer *Viewer)
{
    if (!Viewer)
        return;
    auto it = std::find_if(
        m_viewers.begin(), m_viewers.end(), [Viewer](const Slot &s) { return s.viewer == Viewer; });
    if (it == m_viewers.end())
        return;
    *it = {};
    if (std::none_of(m_viewers.begin(), m_viewers.end(),
            [Viewer](const Slot &s) { return s.viewer == Viewer; }))
        Viewer->m_stores.removeAll(this);
}

void TNMailBox::NotifyViewers(const QString &Name, TNotifyAction Action, int Number)
{
    const QString key = Name.left(8);
    // Slots are read afresh on each step: a handler may register or unregister.
    for (int i = 0; i < ViewerSlots; ++i) {
        TMailBoxViewer *viewer = m_viewers[i].viewer;
        if (viewer && m_viewers[i].name == key)
            viewer->MailBoxChanged(Action, Number);
    }
}

void TNMailBox::deliver(const QList<Notice> &notices)
{
    for (const Notice &n : notices)
        NotifyViewers(n.name, n.action, n.number);
}

TNMailBox::TNMailBox(QObject *parent) : QObject(parent) { }

TNMailBox::~TNMailBox()
{
    for (int i = 0; i < ViewerSlots; ++i) {
        TMailBoxViewer *viewer = m_viewers[i].viewer;
        if (!viewer)
            continue;
        m_viewers[i] = {};
        if (std::none_of(m_viewers.begin(), m_viewers.end(),
                [viewer](const Slot &s) { return s.viewer == viewer; }))
            viewer->m_stores.removeAll(this);
        viewer->MailBoxChanged(naStoreClosing, 0);
    }
}

// ---------------------------------------------------------------------------
// Catalogue and selection

QString TNMailBox::GetMailBoxName(int N) const
{
    if (N < 1 || N > m_mailBoxes.size())
        return QString();
    const QString &line = m_mailBoxes.at(N - 1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

QString TNMailBox::GetMailBoxDescription(int N) const
{
    if (N < 1 || N > m_mailBoxes.size())
        return QString();
    const QString &line = m_mailBoxes.at(N - 1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1, 99);
}

QString TNMailBox::descriptionOf(const QString &name) const
{
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        if (GetMailBoxName(n) == name)
            return GetMailBoxDescription(n);
    }
    return QString();
}

QString TNMailBox::canonicalName(const QString &name) const
{
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString candidate = GetMailBoxName(n);
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return name;
}

void TNMailBox::setMailBoxDirectory(const QString &dir)
{
    if (dir.isEmpty())
        return;
    m_directory = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    StoreFile::makeFolder(m_directory);
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString name = GetMailBoxName(n);
        // A line whose name could leave the folder is skipped here, so the
        // other mailboxes still come up; selecting it reports the name.
        if (!isSafeName(name))
            continue;
        if (!StoreFile::exists(mbxPath(name)))
            CreateMailBox(name);
    }
}

void TNMailBox::setCurrentMailBoxNumber(int n)
{
    if (n == 0)
        return;
    if (n < 0 || n > m_mailBoxes.size()) {
        m_currentNumber = 0;
        m_currentName.clear();
    } else {
        m_currentNumber = n;
        m_currentName = GetMailBoxName(n);
    }
    ReadMailBoxHeader();
}

void TNMailBox::setCurrentMailBoxName(const QString &name)
{
    if (name.isEmpty())
        return;
    m_currentNumber = 0;
    m_currentName.clear();
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString candidate = GetMailBoxName(n);
        if (candidate.compare(name, Qt::CaseInsensitive) == 0) {
            m_currentNumber = n;
            m_currentName = candidate;
            break;
        }
    }
    ReadMailBoxHeader();
}

QString TNMailBox::idxPath(const QString &name) const
{
    checkName(name);
    return m_directory + name + kIdx;
}

QString TNMailBox::mbxPath(const QString &name) const
{
    checkName(name);
    return m_directory + name + kMbx;
}

void TNMailBox::checkName(const QString &name) const
{
    if (name.isEmpty())
        throw StoreError(
            StoreError::FileError, QStringLiteral("No mailbox is selected."), QString(), ENOENT);
    if (!isSafeName(name))
        throw StoreError(StoreError::FileError,
            QStringLiteral("\"%1\" is not a mailbox file name.").arg(name), QString(), EINVAL,
            name);
}

TNMailBox::Header TNMailBox::loadHeader(const QString &name)
{
    for (int attempt = 0;; ++attempt) {
        Header hd;
        hd.raw = QByteArray(RecordSize, '\0');
        qint64 got = 0;
        {
            File f(idxPath(name), File::ReadOnly);
            hd.idxSize = f.size();
            got = f.readSome(0, hd.raw.data(), RecordSize);
        }
        hd.mbxSize = StoreFile::fileSize(mbxPath(name));
        decodeHeader(hd.raw, hd.h);
        const TMailBoxHeader &h = hd.h;
        QString problem;
        if (got < RecordSize)
            problem = QStringLiteral("the index is shorter than its header");
        else if (h.Count < 0)
            problem = QStringLiteral("the index's Count is negative");
        else if (hd.idxSize < qint64(h.Count + 1) * RecordSize)
            problem = QStringLiteral("the index holds fewer records than its Count says");
        else if (h.BoxSize < 0 || h.Waste < 0 || h.EndOffset < 0)
            problem = QStringLiteral("the index header holds negative sizes");
        else if (h.BoxSize != h.EndOffset)
            problem = QStringLiteral("the index header's BoxSize and EndOffset disagree");
        else if (h.Waste > h.BoxSize)
            problem = QStringLiteral("the index header's Waste exceeds BoxSize");
        else if (hd.mbxSize >= 0 && hd.mbxSize < h.EndOffset)
            problem = QStringLiteral("the message file is shorter than the index says");
        // A missing message file is left for the steps that need it to report.
        if (problem.isEmpty() || hd.mbxSize < 0 || attempt > 0) {
            if (!problem.isEmpty()) {
                // Whatever is left, never trust more records than the file holds.
                const qint64 available = qMax<qint64>(0, hd.idxSize / RecordSize - 1);
                hd.h.Count = qint16(qBound<qint64>(0, qint64(h.Count), available));
                hd.h.EndOffset = qMax(0, h.EndOffset);
                if (hd.mbxSize >= 0)
                    hd.h.EndOffset = qint32(qMin<qint64>(hd.h.EndOffset, hd.mbxSize));
                hd.h.BoxSize = hd.h.EndOffset;
                hd.h.Waste = qBound(0, h.Waste, hd.h.BoxSize);
            }
            return hd;
        }
        salvage(name, problem);
    }
}

void TNMailBox::loadRecordIntoFields(const TMsgIndexRec &rec, int k)
{
    m_from = rec.From;
    m_to = rec.To;
    m_subject = rec.Subject;
    m_date = rec.Date;
    m_size = rec.Size;
    m_lines = rec.Lines;
    m_part = rec.Part;
    m_flag = rec.Flag;
    m_attachStart = rec.AttachStart;
    m_attachEnd = rec.AttachEnd;
    m_number = k;
    m_loadedOffset = rec.Offset;
}

void TNMailBox::clearFields()
{
    m_subject.clear();
    m_from.clear();
    m_to.clear();
    m_date.clear();
    m_part = 0;
    m_size = 0;
    m_lines = 0;
    m_number = 0;
    m_attachStart = 0;
    m_attachEnd = 0;
    m_flag = ' ';
    m_loadedOffset = -1;
}

void TNMailBox::ReadMailBoxHeader()
{
    const Header hd = loadHeader(m_currentName);
    m_boxSize = hd.h.BoxSize;
    m_waste = hd.h.Waste;
    m_count = hd.h.Count;
    if (m_count > 0) {
        const TMsgIndexRec rec = readRecord(m_currentName, 1, hd);
        loadRecordIntoFields(rec, 1);
    } else {
        clearFields();
    }
}

TMsgIndexRec TNMailBox::readRecord(const QString &name, int k, const Header &hd)
{
    QByteArray bytes(RecordSize, '\0');
    {
        File f(idxPath(name), File::ReadOnly);
        f.readAt(qint64(k) * RecordSize, bytes.data(), RecordSize);
    }
    TMsgIndexRec rec;
    decode(bytes, rec);
    if (!inBounds(rec, hd.h.EndOffset))
        reportRecordDamage(name, k, hd.h.Count);
    return rec;
}

TMsgIndexRecords TNMailBox::ReadIndexRecords()
{
    const Header hd = loadHeader(m_currentName);
    TMsgIndexRecords records;
    if (hd.h.Count > 0) {
        // The header check above made sure the index holds Count records.
        records.bytes.resize(qsizetype(hd.h.Count) * RecordSize);
        qint64 got = 0;
        {
            File f(idxPath(m_currentName), File::ReadOnly);
            got = f.readSome(RecordSize, records.bytes.data(), records.bytes.size());
        }
        // Shortened by someone else since: only whole records count.
        records.bytes.truncate(qsizetype(got / RecordSize) * RecordSize);
    }
    const int count = records.count();
    for (int k = 1; k <= count; ++k) {
        const char *r = records.record(k);
        if (!inBounds(RecordCodec::getInt32(r, SizeOffset), RecordCodec::getInt32(r, OffsetOffset),
                hd.h.EndOffset))
            reportRecordDamage(m_currentName, k, count);
    }
    m_boxSize = hd.h.BoxSize;
    m_waste = hd.h.Waste;
    if (count != m_count) {
        m_count = count;
        if (m_number > count || m_number < 1) {
            if (count > 0) {
                TMsgIndexRec rec;
                decode(QByteArrayView(records.record(1), RecordSize), rec);
                loadRecordIntoFields(rec, 1);
            } else {
                clearFields();
            }
        }
    }
    return records;
}

void TNMailBox::reportRecordDamage(const QString &name, int k, int count)
{
    const QString key = name + QLatin1Char(':') + QString::number(k);
    if (m_reportedRecords.contains(key))
        return;
    m_reportedRecords.append(key);
    MailBoxDamage d;
    d.mailBoxName = name;
    d.description = descriptionOf(name);
    d.problem = QStringLiteral("the record of message %1 points outside the message file; the "
                               "message reads as empty until the next start sets the mailbox right")
                    .arg(k);
    d.messagesKept = count;
    reportDamage(d);
}

void TNMailBox::reportDamage(const MailBoxDamage &damage)
{
    m_damage.append(damage);
    Q_EMIT mailBoxDamaged(damage);
}

void TNMailBox::setMsg_Number(int k)
{
    if (k < 1)
        k = 1;
    if (k > m_count)
        return;
    // Both records in one look: the header bounds the message's bytes.
    QByteArray bytes(RecordSize, '\0');
    TMailBoxHeader h;
    {
        File f(idxPath(m_currentName), File::ReadOnly);
        QByteArray head(RecordSize, '\0');
        f.readAt(0, head.data(), RecordSize);
        decodeHeader(head, h);
        f.readAt(qint64(k) * RecordSize, bytes.data(), RecordSize);
    }
    TMsgIndexRec rec;
    decode(bytes, rec);
    if (!inBounds(rec, h.EndOffset))
        reportRecordDamage(m_currentName, k, m_count);
    loadRecordIntoFields(rec, k);
}

QString MailBoxDamage::text() const
{
    QString who = description.isEmpty()
        ? QStringLiteral("The mailbox \"%1\"").arg(mailBoxName)
        : QStringLiteral("The mailbox \"%1\" (file %2)").arg(description, mailBoxName);
    if (!refusal.isEmpty())
        return who + QStringLiteral(" cannot be used: ") + refusal
            + QStringLiteral(" It was left as it is.");
    QString t = who + QStringLiteral(" is damaged: ") + problem;
    if (!t.endsWith(QLatin1Char('.')))
        t += QLatin1Char('.');
    const QString kept
        = keptIndex.isEmpty() ? mailBoxName + QStringLiteral(".idx.damaged") : keptIndex;
    if (messagesDropped > 0)
        t += QStringLiteral(" It has been opened with its %1 intact message(s); %2 damaged "
                            "record(s) were left out, and the damaged index was kept as \"%3\".")
                 .arg(messagesKept)
                 .arg(messagesDropped)
                 .arg(kept);
    else if (indexRebuilt && messagesKept > 0)
        t += QStringLiteral(" It has been opened with its %1 message(s), all of which could be "
                            "read, and the damaged index was kept as \"%2\".")
                 .arg(messagesKept)
                 .arg(kept);
    else if (indexRebuilt)
        t += QStringLiteral(" No message could be read from its index; the damaged index was kept "
                            "as \"%1\", and the message file was left as it was.")
                 .arg(kept);
    return t;
}

// ---------------------------------------------------------------------------
// Salvage and recovery

MailBoxDamage TNMailBox::salvage(const QString &name, const QString &problem)
{
    const MailBoxCheck::Result r = MailBoxCheck::checkMailBox(m_directory, name);
    QByteArray header = r.headerRead ? r.index.left(RecordSize) : QByteArray(RecordSize, '\0');
    QByteArray records;
    records.reserve(qsizetype(r.intact.size()) * RecordSize);
    qint64 sizes = 0;
    for (int k : r.intact) {
        const QByteArray raw = r.index.mid(qint64(k) * RecordSize, RecordSize);
        TMsgIndexRec rec;
        QStringList fieldProblems;
        decode(raw, rec, &fieldProblems);
        // A record with an impossible length byte is written again in clean form.
        records += fieldProblems.isEmpty() ? raw : encode(rec);
        sizes += rec.Size;
    }
    // The message file stays as it is: bytes that no kept message uses may still be mail
    // that the damaged index lost, so they wait as waste for a compaction in a later run,
    // once the user has been told.
    const qint64 end = r.salvageEnd();
    TMailBoxHeader h;
    h.Count = qint16(r.intact.size());
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    h.Waste = qint32(end - sizes);
    writeHeaderInto(h, header.data());

    // A copy an earlier repair kept may be the only trace of what that one left out.
    const QString idx = idxPath(name);
    QString kept = idx + QStringLiteral(".damaged");
    for (int n = 2; StoreFile::exists(kept); ++n)
        kept = idx + QStringLiteral(".damaged.") + QString::number(n);
    if (r.idxExists)
        StoreFile::linkOrCopy(idx, kept);
    StoreFile::writeAtomically(idx, header + records);
    if (!r.mbxExists) {
        File mbx(mbxPath(name), File::CreateTruncate);
        mbx.sync();
    }
    ++m_salvages;
    if (!m_repaired.contains(name))
        m_repaired.append(name);

    MailBoxDamage d;
    d.mailBoxName = name;
    d.description = descriptionOf(name);
    d.problem = problem;
    if (d.problem.isEmpty()) {
        for (const auto &p : r.problems) {
            if (!p.leftover) {
                d.problem = p.record > 0
                    ? QStringLiteral("message %1: %2").arg(p.record).arg(p.text)
                    : p.text;
                break;
            }
        }
    }
    d.messagesKept = int(r.intact.size());
    d.messagesDropped = r.candidates - int(r.intact.size());
    d.indexRebuilt = true;
    d.keptIndex = kept.mid(m_directory.size());
    reportDamage(d);
    return d;
}

void TNMailBox::finishAppend(const QString &name, const MailBoxCheck::Result &r)
{
    // The header is sound and only what an append cut short left lies beyond it: records
    // that came through whole are counted, as the append would have counted them, the torn
    // rest of the index goes, and message bytes that nothing claims become waste. Written
    // in place, in the order an append commits, so it needs no free space.
    const int count = r.counted + r.appended;
    qint64 appendedSizes = 0;
    for (int k = r.counted + 1; k <= count; ++k)
        appendedSizes
            += RecordCodec::getInt32(r.index.constData() + qint64(k) * RecordSize, SizeOffset);
    const qint64 end = r.salvageEnd();
    TMailBoxHeader h = r.header;
    h.Count = qint16(count);
    h.Waste = qint32(h.Waste + (end - h.EndOffset - appendedSizes));
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    QByteArray header = r.index.left(RecordSize);
    writeHeaderInto(h, header.data());
    File idx(idxPath(name), File::ReadWrite);
    const qint64 idxEnd = qint64(count + 1) * RecordSize;
    if (idx.size() > idxEnd)
        idx.truncate(idxEnd);
    idx.writeAt(0, header);
    idx.sync();
    idx.close();
}

void TNMailBox::finishCompactionJob()
{
    const QString job = m_directory + kJob;
    const QString scratch = m_directory + ScratchName();
    if (!StoreFile::exists(job)) {
        // Cut short before its commit: the mailbox still has its old files.
        StoreFile::remove(scratch + kIdx);
        StoreFile::remove(scratch + kMbx);
        StoreFile::remove(job + QStringLiteral(".tmp"));
        return;
    }
    QString name;
    {
        File f(job, File::ReadOnly);
        name = QString::fromUtf8(f.readAll()).trimmed();
    }
    if (MailBoxCheck::isValidFileName(name)) {
        // Committed: the scratch files are complete; finish the renames.
        if (StoreFile::exists(scratch + kMbx))
            StoreFile::rename(scratch + kMbx, m_directory + name + kMbx);
        if (StoreFile::exists(scratch + kIdx))
            StoreFile::rename(scratch + kIdx, m_directory + name + kIdx);
        StoreFile::syncDirectory(m_directory);
    } else {
        StoreFile::remove(scratch + kIdx);
        StoreFile::remove(scratch + kMbx);
    }
    StoreFile::remove(job);
}

QList<MailBoxDamage> TNMailBox::RecoverMailBoxes()
{
    QList<MailBoxDamage> found;
    if (m_directory.isEmpty())
        return found;
    bool scratchListed = false;
    for (int n = 1; n <= m_mailBoxes.size(); ++n)
        scratchListed |= GetMailBoxName(n).compare(ScratchName(), Qt::CaseInsensitive) == 0;
    if (!scratchListed)
        finishCompactionJob();

    const QStringList leftovers
        = QDir(m_directory)
              .entryList(
                  { QStringLiteral("*.idx.tmp"), QStringLiteral("sjgafhge.job.tmp") }, QDir::Files);
    for (const QString &file : leftovers)
        StoreFile::remove(m_directory + file);

    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString name = GetMailBoxName(n);
        if (!isSafeName(name))
            continue;
        // A link (or a folder, a fifo) in the place of a mailbox file is no damage to repair:
        // nothing is written to the mailbox, and the user is told what stands there.
        AtomicFile::Error refusal;
        if (!AtomicFile::checkOwn(idxPath(name), &refusal)
            || !AtomicFile::checkOwn(mbxPath(name), &refusal)) {
            MailBoxDamage d;
            d.mailBoxName = name;
            d.description = descriptionOf(name);
            d.refusal = refusal.text();
            reportDamage(d);
            found.append(d);
            continue;
        }
        const qint64 idxSize = StoreFile::fileSize(idxPath(name));
        const qint64 mbxSize = StoreFile::fileSize(mbxPath(name));
        if (idxSize < 0) {
            if (mbxSize <= 0) {
                // Creation was cut short between the two files.
                StoreFile::remove(mbxPath(name));
                CreateMailBox(name);
            } else {
                MailBoxDamage d;
                d.mailBoxName = name;
                d.description = descriptionOf(name);
                d.problem = QStringLiteral("its index file %1 is missing").arg(name + kIdx);
                reportDamage(d);
                found.append(d);
            }
            continue;
        }
        const MailBoxCheck::Result r = MailBoxCheck::checkMailBox(m_directory, name);
        if (!r.mbxExists) {
            if (r.headerRead && r.header.Count == 0 && r.header.EndOffset == 0) {
                File mbx(mbxPath(name), File::CreateTruncate);
                mbx.sync();
                StoreFile::syncDirectory(m_directory);
                // The rest of the index is checked against the new, empty message file as
                // any other mailbox's is.
                const MailBoxCheck::Result again = MailBoxCheck::checkMailBox(m_directory, name);
                if (again.damaged())
                    found.append(salvage(name, QString()));
                else if (again.hasLeftovers())
                    finishAppend(name, again);
            } else {
                MailBoxDamage d;
                d.mailBoxName = name;
                d.description = descriptionOf(name);
                d.problem = QStringLiteral("its message file %1 is missing").arg(name + kMbx);
                d.messagesKept = r.header.Count;
                reportDamage(d);
                found.append(d);
            }
            continue;
        }
        if (r.damaged())
            found.append(salvage(name, QString()));
        else if (r.hasLeftovers())
            finishAppend(name, r);
    }
    return found;
}

// ---------------------------------------------------------------------------
// Operations

void TNMailBox::CreateMailBox(const QString &Name)
{
    if (m_directory.isEmpty() || StoreFile::exists(idxPath(Name)))
        return;
    // The message file first: a start after a cut between the two finds an
    // empty .mbx without .idx, which recovery completes.
    {
        File mbx(mbxPath(Name), File::CreateTruncate);
        mbx.sync();
    }
    StoreFile::writeAtomically(idxPath(Name), encodeHeader(TMailBoxHeader {}));
}

void TNMailBox::ReadMessage()
{
    m_text.clear();
    if (m_number < 1 || m_number > m_count)
        return;
    TMsgIndexRec rec;
    TMailBoxHeader h;
    {
        File f(idxPath(m_currentName), File::ReadOnly);
        QByteArray bytes(RecordSize, '\0');
        f.readAt(0, bytes.data(), RecordSize);
        decodeHeader(bytes, h);
        f.readAt(qint64(m_number) * RecordSize, bytes.data(), RecordSize);
        decode(bytes, rec);
    }
    if (!inBounds(rec, h.EndOffset)) {
        reportRecordDamage(m_currentName, m_number, m_count);
        return;
    }
    QByteArray data(rec.Size, Qt::Uninitialized);
    {
        File mbx(mbxPath(m_currentName), File::ReadOnly);
        mbx.readAt(rec.Offset, data.data(), rec.Size);
    }
    m_text = splitLines(data);
}

void TNMailBox::appendMessages(const QString &name, const Header &hd, QList<TMsgIndexRec> &recs,
    const std::function<void(File &mbx, qint64 pos)> &writeBytes)
{
    qint64 total = 0;
    for (const TMsgIndexRec &rec : recs)
        total += rec.Size;
    if (hd.h.Count + recs.size() > MaxMessages)
        throw StoreError(StoreError::LimitReached,
            QStringLiteral("The mailbox \"%1\" is full: it can hold at most %2 messages. Nothing "
                           "was added; move messages to another mailbox first.")
                .arg(descriptionOrName(name))
                .arg(MaxMessages),
            idxPath(name), 0, name);
    if (hd.h.EndOffset + total > MaxBoxSize)
        throw StoreError(StoreError::LimitReached,
            QStringLiteral("The mailbox \"%1\" is full: its message file cannot grow past 2 GiB. "
                           "Nothing was added; compact it or move messages to another mailbox.")
                .arg(descriptionOrName(name)),
            mbxPath(name), 0, name);

    const qint64 end = qint64(hd.h.EndOffset) + total;
    {
        File mbx(mbxPath(name), File::ReadWrite);
        writeBytes(mbx, hd.h.EndOffset);
        if (mbx.size() != end)
            mbx.truncate(end);
        mbx.sync();
        mbx.close();
    }
    QByteArray bytes(recs.size() * RecordSize, '\0');
    qint64 offset = hd.h.EndOffset;
    for (qsizetype i = 0; i < recs.size(); ++i) {
        recs[i].Offset = qint32(offset);
        offset += recs[i].Size;
        encodeInto(recs[i], bytes.data() + i * RecordSize);
    }
    File idx(idxPath(name), File::ReadWrite);
    const qint64 firstRecord = qint64(hd.h.Count + 1) * RecordSize;
    idx.writeAt(firstRecord, bytes);
    if (idx.size() != firstRecord + bytes.size())
        idx.truncate(firstRecord + bytes.size());
    // The records must be on the disk before the header that counts them.
    idx.sync();
    QByteArray header = hd.raw;
    TMailBoxHeader h = hd.h;
    h.Count = qint16(h.Count + recs.size());
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    writeHeaderInto(h, header.data());
    idx.writeAt(0, header);
    idx.sync();
    idx.close();
}

QString TNMailBox::descriptionOrName(const QString &name) const
{
    const QString d = descriptionOf(name);
    return d.isEmpty() ? name : d;
}

void TNMailBox::AddMessage()
{
    if (m_currentName.isEmpty() || m_directory.isEmpty() || m_text.isEmpty())
        return;
    const QByteArray block = buildBlock(m_text);
    if (block.size() > MaxBoxSize)
        throw StoreError(StoreError::LimitReached,
            QStringLiteral("The message is too large to be stored (more than 2 GiB)."));
    const Header hd = loadHeader(m_currentName);
    TMsgIndexRec rec;
    rec.From = m_from;
    rec.To = m_to;
    rec.Subject = m_subject;
    rec.Date = m_date;
    rec.Size = qint32(block.size());
    rec.Lines = qint32(m_text.size());
    rec.AttachStart = m_attachStart;
    rec.AttachEnd = m_attachEnd;
    rec.Part = qint16(m_part);
    rec.Flag = m_flag;
    QList<TMsgIndexRec> recs { rec };
    appendMessages(
        m_currentName, hd, recs, [&block](File &mbx, qint64 pos) { mbx.writeAt(pos, block); });
    m_count = hd.h.Count + 1;
    m_boxSize = hd.h.BoxSize + rec.Size;
    NotifyViewers(m_currentName, naMessageAdded, m_count);
}

void TNMailBox::SetFlag(char Flag)
{
    if (m_number == 0)
        return;
    {
        File f(idxPath(m_currentName), File::ReadWrite);
        QByteArray head(RecordSize, '\0');
        f.readAt(0, head.data(), RecordSize);
        TMailBoxHeader h;
        decodeHeader(head, h);
        if (m_number > h.Count || qint64(m_number + 1) * RecordSize > f.size())
            return;
        // One byte in place: a cut leaves the old flag or the new one.
        f.writeAt(qint64(m_number) * RecordSize + FlagOffset, &Flag, 1);
        f.close();
    }
    m_flag = Flag;
    NotifyViewers(m_currentName, naFlagChanged, m_number);
}

void TNMailBox::replaceIndex(
    const QString &name, const QByteArray &content, const QByteArray *previous)
{
    const QString temp = m_directory + TempIndexFileName();
    // "temp.idx" keeps the index as it was before the deletion; it is a
    // convenience copy, so a failure to make it does not stop the operation.
    if (previous) {
        try {
            StoreFile::writeAtomically(temp, *previous);
        } catch (const StoreError &) { }
    } else {
        StoreFile::linkOrCopy(idxPath(name), temp);
    }
    StoreFile::writeAtomically(idxPath(name), content);
}

TMsgIndexRec TNMailBox::fieldsAsRecord(const TMsgIndexRec &stored) const
{
    // The Msg_ fields describe record K only when they were loaded from it;
    // after a deletion without a new selection they belong to another message.
    if (m_loadedOffset != stored.Offset || m_size != stored.Size)
        return stored;
    TMsgIndexRec rec = stored;
    rec.From = m_from;
    rec.To = m_to;
    rec.Subject = m_subject;
    rec.Date = m_date;
    rec.Lines = m_lines;
    rec.Flag = m_flag;
    rec.Part = qint16(m_part);
    rec.AttachStart = m_attachStart;
    rec.AttachEnd = m_attachEnd;
    return rec;
}

void TNMailBox::DeleteMessage()
{
    if (m_directory.isEmpty())
        return;
    moveOrDelete({ m_number }, nullptr, false);
}

void TNMailBox::DeleteMessages(const QList<int> &Numbers)
{
    if (m_directory.isEmpty())
        return;
    moveOrDelete(Numbers, nullptr, true);
}

void TNMailBox::MoveMessage(const QString &TargetName)
{
    if (m_count == 0 || m_directory.isEmpty())
        return;
    const QString target = canonicalName(TargetName);
    if (target == m_currentName)
        moveWithin(m_number);
    else
        moveOrDelete({ m_number }, &target, false);
}

void TNMailBox::MoveMessages(const QList<int> &Numbers, const QString &TargetName)
{
    if (m_count == 0 || m_directory.isEmpty())
        return;
    const QString target = canonicalName(TargetName);
    if (target != m_currentName) {
        moveOrDelete(Numbers, &target, true);
        return;
    }
    // Into the same mailbox every round's notices must see that round's
    // files (each added copy is message Count when its notice runs), so the
    // rounds stay separate.
    QList<int> numbers = Numbers;
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const QString source = m_currentName;
    const int count = m_count;
    for (int k : std::as_const(numbers)) {
        if (k < 1 || k > count)
            continue;
        setCurrentMailBoxName(source);
        setMsg_Number(k);
        moveWithin(k);
    }
}

void TNMailBox::moveWithin(int k)
{
    const QString name = m_currentName;
    const Header hd = loadHeader(name);
    m_count = hd.h.Count;
    if (k < 1 || k > hd.h.Count)
        return;
    m_text.clear();
    QByteArray index(qint64(hd.h.Count + 1) * RecordSize, '\0');
    {
        File f(idxPath(name), File::ReadOnly);
        f.readAt(0, index.data(), index.size());
    }
    TMsgIndexRec stored;
    decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), stored);
    if (!inBounds(stored, hd.h.EndOffset))
        throw damagedMessage(name, k);
    if (qint64(hd.h.EndOffset) + stored.Size > MaxBoxSize)
        throw StoreError(StoreError::LimitReached,
            QStringLiteral("The mailbox \"%1\" is full: its message file cannot grow past 2 GiB. "
                           "Nothing was moved; compact it first.")
                .arg(descriptionOrName(name)),
            mbxPath(name), 0, name);
    TMsgIndexRec copy = fieldsAsRecord(stored);
    copy.Offset = hd.h.EndOffset;
    const qint64 end = qint64(hd.h.EndOffset) + stored.Size;
    {
        File mbx(mbxPath(name), File::ReadWrite);
        mbx.copyFrom(mbx, stored.Offset, hd.h.EndOffset, stored.Size);
        if (mbx.size() != end)
            mbx.truncate(end);
        mbx.sync();
        mbx.close();
    }
    // One index rewrite takes the copy in and the original out together.
    TMailBoxHeader h = hd.h;
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    const QByteArray copyBytes = encode(copy);
    QByteArray appended = index + copyBytes;
    TMailBoxHeader ha = h;
    ha.Count = qint16(h.Count + 1);
    writeHeaderInto(ha, appended.data());
    QByteArray final
        = index.left(qint64(k) * RecordSize) + index.mid(qint64(k + 1) * RecordSize) + copyBytes;
    h.Waste = qint32(h.Waste + stored.Size);
    writeHeaderInto(h, final.data());
    replaceIndex(name, final, hd.h.Count < MaxMessages ? &appended : nullptr);
    m_count = h.Count;
    m_waste = h.Waste;
    m_boxSize = h.BoxSize;
    deliver({ { name, naMessageDeleted, k }, { name, naMessageAdded, h.Count } });
}

StoreError TNMailBox::damagedMessage(const QString &name, int k) const
{
    return StoreError(StoreError::Damaged,
        QStringLiteral("Message %1 of the mailbox \"%2\" is damaged (its record points outside the "
                       "message file) and cannot be copied. Nothing was moved.")
            .arg(k)
            .arg(descriptionOrName(name)),
        m_directory + name + kIdx, 0, name);
}

void TNMailBox::moveOrDelete(const QList<int> &numbers, const QString *targetName, bool batch)
{
    const QString name = m_currentName;
    const Header hd = loadHeader(name);
    m_count = hd.h.Count;
    QList<int> set;
    for (int k : numbers) {
        if (k >= 1 && k <= hd.h.Count)
            set.append(k);
    }
    std::sort(set.begin(), set.end(), std::greater<int>());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    if (set.isEmpty())
        return;

    QByteArray index(qint64(hd.h.Count + 1) * RecordSize, '\0');
    {
        File f(idxPath(name), File::ReadOnly);
        f.readAt(0, index.data(), index.size());
    }
    auto recordAt = [&index](int k) {
        TMsgIndexRec rec;
        decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
        return rec;
    };

    QList<Notice> notices;
    if (targetName) {
        const QString &target = *targetName;
        QList<TMsgIndexRec> recs;
        QList<qint32> sources;
        for (int k : std::as_const(set)) {
            const TMsgIndexRec stored = recordAt(k);
            if (!inBounds(stored, hd.h.EndOffset))
                throw damagedMessage(name, k);
            recs.append(batch ? stored : fieldsAsRecord(stored));
            sources.append(stored.Offset);
        }
        const Header th = loadHeader(target);
        File src(mbxPath(name), File::ReadOnly);
        // The target commits (durably) before the source lets go of the messages.
        appendMessages(target, th, recs, [&](File &mbx, qint64 pos) {
            for (qsizetype i = 0; i < recs.size(); ++i) {
                mbx.copyFrom(src, sources[i], pos, recs[i].Size);
                pos += recs[i].Size;
            }
        });
        for (qsizetype i = 0; i < set.size(); ++i) {
            notices.append({ name, naMessageDeleted, set[i] });
            notices.append({ target, naMessageAdded, int(th.h.Count + i + 1) });
        }
        m_text.clear();
    } else {
        for (int k : std::as_const(set))
            notices.append({ name, naMessageDeleted, k });
    }

    // The new index leaves out every record of the set; "temp.idx" gets the
    // index as it was before the last one-by-one step (the lowest number).
    const int lowest = set.last();
    QByteArray final;
    QByteArray previous;
    final.reserve(index.size());
    final += index.left(RecordSize);
    const bool needPrevious = set.size() > 1;
    if (needPrevious)
        previous = final;
    qint64 waste = hd.h.Waste;
    qint64 lowestSize = 0;
    for (int k = 1; k <= hd.h.Count; ++k) {
        const QByteArrayView raw = QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize);
        const bool removed = std::binary_search(set.begin(), set.end(), k, std::greater<int>());
        if (removed) {
            const TMsgIndexRec rec = recordAt(k);
            const qint64 size = inBounds(rec, hd.h.EndOffset) ? rec.Size : 0;
            waste += size;
            if (k == lowest) {
                lowestSize = size;
                if (needPrevious)
                    previous += raw;
            }
        } else {
            final += raw;
            if (needPrevious)
                previous += raw;
        }
    }
    TMailBoxHeader h = hd.h;
    h.Count = qint16(hd.h.Count - set.size());
    h.Waste = qint32(waste);
    writeHeaderInto(h, final.data());
    if (needPrevious) {
        TMailBoxHeader hp = h;
        hp.Count = qint16(h.Count + 1);
        hp.Waste = qint32(waste - lowestSize);
        writeHeaderInto(hp, previous.data());
    }
    replaceIndex(name, final, needPrevious ? &previous : nullptr);

    m_count = h.Count;
    m_waste = h.Waste;
    if (batch)
        loadRecordIntoFields(recordAt(lowest), lowest);
    deliver(notices);
}

void TNMailBox::CompactMailBox()
{
    if (m_directory.isEmpty() || m_currentName.isEmpty())
        return;
    const QString name = m_currentName;
    if (name.compare(ScratchName(), Qt::CaseInsensitive) == 0)
        throw StoreError(StoreError::FileError,
            QStringLiteral("The mailbox \"%1\" cannot be compacted: its file name is the one "
                           "compaction uses for its scratch files.")
                .arg(name),
            QString(), 0, name);
    // A compaction committed before a crash that no start has finished yet.
    if (StoreFile::exists(m_directory + kJob))
        finishCompactionJob();

    // Damage found on the way is repaired instead, and the compaction waits for a later run
    // (see wasRepaired).
    const int salvages = m_salvages;
    const Header hd = loadHeader(name);
    if (m_salvages != salvages) {
        ReadMailBoxHeader();
        return;
    }
    QByteArray index;
    {
        File f(idxPath(name), File::ReadOnly);
        index = QByteArray(qint64(hd.h.Count + 1) * RecordSize, '\0');
        f.readAt(0, index.data(), index.size());
    }
    for (int k = 1; k <= hd.h.Count; ++k) {
        TMsgIndexRec rec;
        decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
        if (!inBounds(rec, hd.h.EndOffset)) {
            salvage(name, QString());
            ReadMailBoxHeader();
            return;
        }
    }

    const int count = hd.h.Count;
    const QString scratch = m_directory + ScratchName();
    QByteArray out(qint64(count + 1) * RecordSize, '\0');
    qint64 pos = 0;
    qint64 lastSize = 0;
    // Short of the commit the scratch files are worth nothing, and on a full disk they hold
    // the very space that is missing: a failure on the way removes them at once.
    // Only what this compaction opened is removed: a link or other file refused in a scratch
    // file's place stays, for the user to see.
    bool madeMbx = false;
    bool madeIdx = false;
    auto dropScratch = qScopeGuard([&] {
        if (!StoreFile::exists(m_directory + kJob)) {
            if (madeMbx)
                StoreFile::remove(scratch + kMbx);
            if (madeIdx)
                StoreFile::remove(scratch + kIdx);
        }
    });
    {
        File src(mbxPath(name), File::ReadOnly);
        File dst(scratch + kMbx, File::CreateTruncate);
        madeMbx = true;
        // One pass through the old file, mapped, packing the kept messages
        // into large writes (much cheaper than a copy call per message).
        const qint64 sourceLength = hd.h.EndOffset;
        if (src.size() < sourceLength)
            throw StoreError(StoreError::FileError,
                QStringLiteral("The file \"%1\" became shorter during compaction.").arg(src.path()),
                src.path(), 0, name);
        const StoreFile::Mapping map(src, sourceLength);
        constexpr qint64 chunk = 1 << 20;
        std::vector<char> outBuf(chunk);
        qint64 outLen = 0;
        qint64 outStart = 0;
        auto flush = [&] {
            dst.writeAt(outStart, outBuf.data(), outLen);
            outStart += outLen;
            outLen = 0;
        };
        for (int k = 1; k <= count; ++k) {
            TMsgIndexRec rec;
            decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
            if (!inBounds(rec, hd.h.EndOffset))
                throw damagedMessage(name, k);
            if (outLen + rec.Size > chunk)
                flush();
            if (rec.Size > chunk) {
                dst.writeAt(outStart, map.data() + rec.Offset, rec.Size);
                outStart += rec.Size;
            } else {
                std::memcpy(outBuf.data() + outLen, map.data() + rec.Offset, rec.Size);
                outLen += rec.Size;
            }
            rec.Offset = qint32(pos);
            pos += rec.Size;
            lastSize = rec.Size;
            encodeInto(rec, out.data() + qint64(k) * RecordSize);
        }
        flush();
        dst.sync();
        dst.close();
    }
    TMailBoxHeader h;
    h.Count = qint16(count);
    h.BoxSize = qint32(pos);
    h.EndOffset = qint32(pos);
    writeHeaderInto(h, out.data());
    {
        File idx(scratch + kIdx, File::CreateTruncate);
        madeIdx = true;
        idx.writeAt(0, out);
        idx.sync();
        idx.close();
    }
    // The job file is the commit: from here a start finishes the renames.
    StoreFile::writeAtomically(m_directory + kJob, name.toUtf8() + '\n');
    dropScratch.dismiss();
    StoreFile::rename(scratch + kMbx, mbxPath(name));
    StoreFile::rename(scratch + kIdx, idxPath(name));
    StoreFile::syncDirectory(m_directory);
    StoreFile::remove(m_directory + kJob);

    if (count > 0) {
        // What moving the messages one at a time leaves in "temp.idx": the
        // old index just before its last message left.
        QByteArray previous
            = index.left(RecordSize) + index.mid(qint64(count) * RecordSize, RecordSize);
        TMailBoxHeader hp = hd.h;
        hp.Count = 1;
        hp.Waste = qint32(qint64(hd.h.BoxSize) - lastSize);
        writeHeaderInto(hp, previous.data());
        try {
            StoreFile::writeAtomically(m_directory + TempIndexFileName(), previous);
        } catch (const StoreError &) { }
        m_text.clear();
    }
    ReadMailBoxHeader();
    QList<Notice> notices;
    for (int i = 1; i <= count; ++i) {
        notices.append({ name, naMessageDeleted, 1 });
        notices.append({ ScratchName(), naMessageAdded, i });
    }
    deliver(notices);
}

void TNMailBox::EmptyMailBox(int N)
{
    if (m_directory.isEmpty())
        return;
    const QString name = GetMailBoxName(N);
    if (name.isEmpty())
        return;
    // The empty index commits first; message bytes it no longer counts are
    // harmless leftovers until the truncation below, which must not then fail on a
    // link in the message file's place.
    StoreFile::checkOwn(mbxPath(name));
    StoreFile::writeAtomically(idxPath(name), encodeHeader(TMailBoxHeader {}));
    {
        File mbx(mbxPath(name), File::CreateTruncate);
        mbx.sync();
    }
    if (N == m_currentNumber)
        ReadMailBoxHeader();
    NotifyViewers(name, naMailBoxEmptied, 0);
}
