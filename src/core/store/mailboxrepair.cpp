// Damage of the mailbox store: reports, the salvage that rebuilds an index from the records
// that check out, and the recovery run at start.

#include "core/store/mailbox.h"
#include "core/store/mailbox_p.h"
#include "core/store/mailboxcheck.h"
#include "core/store/storefile.h"

#include <QDir>

using namespace MsgIndexRec;
using namespace MailBoxFiles;
using StoreFile::File;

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
    m_checkedIndexes.remove(name);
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

QList<MailBoxDamage> TNMailBox::RecoverMailBoxes(const QSet<QString> &trusted)
{
    QList<MailBoxDamage> found;
    if (m_directory.isEmpty())
        return found;
    bool scratchListed = false;
    for (int n = 1; n <= m_mailBoxes.size(); ++n)
        scratchListed |= GetMailBoxName(n).compare(ScratchName(), Qt::CaseInsensitive) == 0;
    if (!scratchListed)
        finishCompactionJob();

    // Every scratch copy of a file replaced whole (an index, the compaction's job, the
    // identifier files and their logs, the close-down mark): the rename that commits such a
    // copy never came, so it counts for nothing, and no later step would take it away.
    const QStringList leftovers
        = QDir(m_directory).entryList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden);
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
        if (trusted.contains(name)) {
            // Its files are as a clean close-down left them: a header that agrees with the
            // file sizes is enough, anything else gets the full check below.
            MailBoxCheck::Options quick;
            quick.headerOnly = true;
            if (MailBoxCheck::checkMailBox(m_directory, name, quick).problems.isEmpty())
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
        else
            m_checkedIndexes.insert(name, r.index);
    }
    return found;
}
