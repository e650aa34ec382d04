// Compaction of the mailbox store: one pass that rebuilds a mailbox without waste, committed
// through a small job file that the next start finishes after a crash.

#include "core/store/mailbox.h"
#include "core/store/mailbox_p.h"
#include "core/store/mailboxcheck.h"
#include "core/store/storefile.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace MsgIndexRec;
using namespace MailBoxFiles;
using StoreFile::File;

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

bool TNMailBox::compact(const MailboxId &box)
{
    if (m_directory.isEmpty())
        return false;
    const QString name = resolve(box);
    if (!compactFiles(name))
        return false;
    announce({ { name, MailboxChange::Compacted, {} } });
    return true;
}

bool TNMailBox::compactFiles(const QString &name)
{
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
    if (m_salvages != salvages)
        return false;
    QByteArray index;
    // The old files stay open until the new ones are in their place (see the end).
    auto oldIdx = std::make_shared<File>(idxPath(name), File::ReadOnly);
    index = QByteArray(qint64(hd.h.Count + 1) * RecordSize, '\0');
    oldIdx->readAt(0, index.data(), index.size());
    for (int k = 1; k <= hd.h.Count; ++k) {
        TMsgIndexRec rec;
        decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
        if (!inBounds(rec, hd.h.EndOffset)) {
            salvage(name, QString());
            return false;
        }
    }

    const int count = hd.h.Count;
    const QString scratch = m_directory + ScratchName();
    QByteArray out(qint64(count + 1) * RecordSize, '\0');
    qint64 pos = 0;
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
    auto oldMbx = std::make_shared<File>(mbxPath(name), File::ReadOnly);
    {
        const File &src = *oldMbx;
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
        // The bytes no record claims are given up here, so the records must be right: a
        // record pointing at the wrong bytes would cost the message it should name. The start
        // may have trusted them (after a clean close-down), so they are checked here, in the
        // mapped file, as the full check would: each message ends in its zero byte and none
        // overlaps another. Anything else is repaired instead, keeping every message.
        std::vector<std::pair<qint64, qint64>> spans;
        spans.reserve(size_t(count));
        bool sound = true;
        for (int k = 1; k <= count && sound; ++k) {
            TMsgIndexRec rec;
            decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
            sound = inBounds(rec, sourceLength) && map.data()[rec.Offset + rec.Size - 1] == 0;
            spans.emplace_back(rec.Offset, qint64(rec.Offset) + rec.Size);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size() && sound; ++i)
            sound = spans[i - 1].second <= spans[i].first;
        if (!sound) {
            salvage(name, QString());
            return false;
        }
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

    // The renames took the old files' last names, but their open descriptors keep the blocks
    // allocated, so the file system frees them only at the last close (a 135 MB file takes it
    // tens of milliseconds). That close comes here, after the commit is complete, and on a pool
    // thread: nothing waits for it, and a crash before it leaves only an unnamed file, which
    // the file system drops itself.
    QThreadPool::globalInstance()->start(
        [mbx = std::move(oldMbx), idx = std::move(oldIdx)]() mutable {
            mbx.reset();
            idx.reset();
        });
    return true;
}
