/*
 * Checks a mailbox's index and message files against each other, and a folder's files against the
 * catalogue's names, using only reads. Findings are collected as problems; those marked leftover
 * are what an interrupted operation leaves behind and do not count as damage. The full check
 * settles on sizes, then the header, then walks the records in order, because each record is
 * judged against the messages kept before it. The folder check works on file names alone and opens
 * nothing.
 */
#include "core/store/mailboxcheck.h"

#include "core/store/storeerror.h"
#include "core/store/storefile.h"

#include <QDir>
#include <QSet>
#include <map>
#include <memory>

namespace MailBoxCheck {

using namespace MsgIndexRec;

// A box whose problems are all leftovers is not damaged, so this can be false while the problem
// list is not empty.
bool Result::damaged() const
{
    for (const Problem &p : problems) {
        if (!p.leftover)
            return true;
    }
    return false;
}

bool Result::hasLeftovers() const
{
    for (const Problem &p : problems) {
        if (p.leftover)
            return true;
    }
    return false;
}

// With no message file the end is 0, and since a message needs at least one byte, no record can
// then pass the bounds test.
qint64 Result::salvageEnd() const
{
    return mbxExists ? qMin(mbxSize, MaxBoxSize) : 0;
}

// Only ASCII characters pass, and no dot, so a valid name is exactly what checkFolder gets when it
// cuts a file name at its first dot.
bool isValidFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 8)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

// The file names are appended straight to dir, so dir must end with its separator. A missing,
// unopenable or too short index ends the check early, with the fields not yet reached left at
// their defaults.
Result checkMailBox(const QString &dir, const QString &name, const Options &options)
{
    Result r;
    r.name = name;
    const QString idxName = name + QStringLiteral(".idx");
    const QString mbxName = name + QStringLiteral(".mbx");
    // The record number tells where a problem sits: -1 is the file as a whole, 0 the header
    // record, and from 1 on a message record.
    auto problem
        = [&r](const QString &file, int record, const QString &text, bool leftover = false) {
              r.problems.append(Problem { file, record, text, leftover });
          };

    r.idxSize = StoreFile::fileSize(dir + idxName);
    r.idxExists = r.idxSize >= 0;
    r.mbxSize = StoreFile::fileSize(dir + mbxName);
    r.mbxExists = r.mbxSize >= 0;
    // This does not end the check: the index is still examined, though none of its messages can
    // come out intact.
    if (!r.mbxExists)
        problem(mbxName, -1, QStringLiteral("the message file is missing"));
    if (!r.idxExists) {
        problem(idxName, -1, QStringLiteral("the index file is missing"));
        return r;
    }
    try {
        StoreFile::File f(dir + idxName, StoreFile::File::ReadOnly);
        if (options.headerOnly) {
            r.index = QByteArray(RecordSize, '\0');
            r.index.truncate(f.readSome(0, r.index.data(), RecordSize));
            r.idxSize = f.size();
        } else {
            r.index = f.readAll();
            // The size is taken again from the bytes really read, so that the record slices below
            // stay inside the buffer even if the file changed since it was measured.
            r.idxSize = r.index.size();
        }
    } catch (const StoreError &e) {
        problem(idxName, -1, e.text());
        return r;
    }
    if (r.idxSize < RecordSize) {
        problem(idxName, -1,
            QStringLiteral("the file has %1 bytes, less than its header record (%2 bytes)")
                .arg(r.idxSize)
                .arg(RecordSize));
        return r;
    }
    r.headerRead = decodeHeader(r.index, r.header);
    const TMailBoxHeader &h = r.header;
    // One record is taken off for the header, and the division drops a partial last record: a file
    // five and a half records long has 4 available.
    const int available = int(qMin<qint64>(r.idxSize / RecordSize - 1, MaxMessages));
    const bool countOk = h.Count >= 0 && h.Count <= available;
    // Count is clamped so the walk can go on with a bad header: with 4 records available, a Count
    // of 7 gives 4 and a Count of -2 gives 0. countOk keeps the fact that it was wrong.
    r.counted = qBound(0, int(h.Count), available);
    if (h.Count < 0) {
        problem(idxName, 0, QStringLiteral("Count %1 is negative").arg(h.Count));
    } else if (h.Count > available) {
        problem(idxName, 0,
            QStringLiteral("Count is %1 but the file holds %2 message records%3")
                .arg(h.Count)
                .arg(available)
                .arg(r.idxSize % RecordSize
                        ? QStringLiteral(" and %1 stray bytes").arg(r.idxSize % RecordSize)
                        : QString()));
    }

    if (h.BoxSize < 0)
        problem(idxName, 0, QStringLiteral("BoxSize %1 is negative").arg(h.BoxSize));
    if (h.Waste < 0)
        problem(idxName, 0, QStringLiteral("Waste %1 is negative").arg(h.Waste));
    if (h.EndOffset < 0)
        problem(idxName, 0, QStringLiteral("EndOffset %1 is negative").arg(h.EndOffset));
    if (h.BoxSize != h.EndOffset)
        problem(idxName, 0,
            QStringLiteral("BoxSize %1 differs from EndOffset %2").arg(h.BoxSize).arg(h.EndOffset));
    if (h.Waste > h.BoxSize)
        problem(
            idxName, 0, QStringLiteral("Waste %1 exceeds BoxSize %2").arg(h.Waste).arg(h.BoxSize));
    // Only a file that is too short is reported here. Extra bytes are judged further down, where
    // it is known whether an append left them.
    if (r.mbxExists && h.EndOffset >= 0 && r.mbxSize < h.EndOffset)
        problem(mbxName, -1,
            QStringLiteral("the file has %1 bytes but the index says EndOffset %2")
                .arg(r.mbxSize)
                .arg(h.EndOffset));

    // Without the message records, an append's remains can't be told from other extra bytes, so
    // any size that differs from the header is reported as plain damage in this mode.
    if (options.headerOnly) {
        if (countOk && r.idxSize != qint64(h.Count + 1) * RecordSize)
            problem(idxName, -1,
                QStringLiteral("the file has %1 bytes, not the %2 records Count says")
                    .arg(r.idxSize)
                    .arg(h.Count + 1));
        if (r.mbxExists && h.EndOffset >= 0 && r.mbxSize > h.EndOffset)
            problem(mbxName, -1,
                QStringLiteral("the file has %1 bytes, more than EndOffset %2")
                    .arg(r.mbxSize)
                    .arg(h.EndOffset));
        // Unlike the full check, a wrong Count gives 0 here instead of the clamped value.
        r.counted = countOk ? h.Count : 0;
        r.candidates = r.counted;
        return r;
    }

    // Messages are checked against the message file as it is, not against the header's
    // counters: a header that undercounts must not cost the messages it forgot.
    const qint64 limit = r.salvageEnd();
    // Stays null if the check is not wanted or the file can't be opened; messages are then
    // accepted without a look at their last byte.
    std::unique_ptr<StoreFile::File> mbx;
    if (options.checkTerminators && r.mbxExists) {
        try {
            mbx = std::make_unique<StoreFile::File>(dir + mbxName, StoreFile::File::ReadOnly);
        } catch (const StoreError &e) {
            problem(mbxName, -1, e.text());
        }
    }
    std::map<qint64, qint64> kept; // start -> end of the kept messages' bytes
    qint64 sizes = 0; // of the counted records
    // Cleared by any unreadable counted record, since the sum of sizes is then incomplete and
    // comparing it with BoxSize would only add a false report.
    bool allCountedIntact = true;
    // An append writes its messages from EndOffset on and their records after the counted
    // ones, and commits them with the header last; records beyond Count that continue that
    // run are what such an append cut short left, anything else beyond Count is damage.
    qint64 runEnd = h.EndOffset >= 0 ? h.EndOffset : -1;
    // Once set it stays set, so a readable record after a gap is never taken as part of the
    // append.
    bool runBroken = false;
    int lastIntact = 0;
    // The walk covers all records in the file, not just the counted ones. When two messages
    // overlap, the one with the lower record number is kept.
    for (int k = 1; k <= available; ++k) {
        const bool isCounted = k <= r.counted;
        TMsgIndexRec rec;
        QStringList fieldProblems;
        // Field problems are held back until the record is known to be readable or counted;
        // otherwise a torn tail would be reported as damage.
        decode(QByteArrayView(r.index).sliced(qint64(k) * RecordSize, RecordSize), rec,
            &fieldProblems);
        // The sum is made in 64 bits: an Offset of 2000000000 plus a Size of 500000000 would
        // overflow 32 and could slip past the limit.
        const qint64 start = rec.Offset;
        const qint64 end = start + rec.Size;
        QString unreadable;
        if (rec.Size < 1 || start < 0 || end > limit) {
            unreadable
                = QStringLiteral("message bytes %1 to %2 (Size %3) lie outside the %4 bytes of %5")
                      .arg(start)
                      .arg(end)
                      .arg(rec.Size)
                      .arg(limit)
                      .arg(mbxName);
        } else {
            // Kept ranges never overlap one another, so looking at the two neighbours is enough.
            // With 0 to 100 and 200 to 300 kept, 90 to 150 clashes with the previous range, while
            // 100 to 200 fits, as ends are exclusive.
            auto next = kept.lower_bound(start);
            const bool overlapsNext = next != kept.end() && next->first < end;
            const bool overlapsPrev = next != kept.begin() && std::prev(next)->second > start;
            if (overlapsNext || overlapsPrev) {
                const auto other = overlapsNext ? *next : *std::prev(next);
                unreadable = QStringLiteral(
                    "message bytes %1 to %2 overlap those of another message (%3 to %4)")
                                 .arg(start)
                                 .arg(end)
                                 .arg(other.first)
                                 .arg(other.second);
            } else if (mbx) {
                // Starts nonzero so that a failed read that stores nothing also makes the message
                // unreadable.
                char last = 1;
                try {
                    mbx->readAt(end - 1, &last, 1);
                } catch (const StoreError &e) {
                    problem(mbxName, k, e.text());
                }
                if (last != 0)
                    unreadable
                        = QStringLiteral("the message at %1 (Size %2) does not end in a zero byte")
                              .arg(start)
                              .arg(rec.Size);
            }
        }
        if (!unreadable.isEmpty()) {
            if (isCounted) {
                for (const QString &text : std::as_const(fieldProblems))
                    problem(idxName, k, text);
                problem(idxName, k, unreadable);
                allCountedIntact = false;
            } else {
                // Beyond Count an unreadable record is the torn tail of an append, unless
                // a readable one follows it.
                runBroken = true;
            }
            // An unreadable record does not enter the kept ranges, so its bad offsets can't rule
            // out a later good message.
            continue;
        }
        for (const QString &text : std::as_const(fieldProblems))
            problem(idxName, k, text);
        // Bad attachment numbers are reported, but the message still counts as intact. A negative
        // attachmentCount turns this test off.
        if (options.attachmentCount >= 0 && rec.AttachStart != 0) {
            if (rec.AttachStart < 0 || rec.AttachEnd < rec.AttachStart
                || rec.AttachEnd > options.attachmentCount)
                problem(idxName, k,
                    QStringLiteral("attachment records %1 to %2 are not in attach.idx (Count %3)")
                        .arg(rec.AttachStart)
                        .arg(rec.AttachEnd)
                        .arg(options.attachmentCount));
        }
        if (isCounted) {
            sizes += rec.Size;
            if (h.EndOffset >= 0 && end > h.EndOffset)
                problem(idxName, k,
                    QStringLiteral("message bytes %1 to %2 lie beyond EndOffset %3")
                        .arg(start)
                        .arg(end)
                        .arg(h.EndOffset));
        } else if (!runBroken && start == runEnd) {
            // With EndOffset 1000, uncounted records for 1000 to 1200 and 1200 to 1500 move this
            // to 1500 and make 2 appended; one starting at 1700 would then break the run. A
            // negative EndOffset gives -1, which no start matches.
            runEnd = end;
            ++r.appended;
        } else {
            runBroken = true;
            problem(idxName, k,
                QStringLiteral(
                    "the record beyond Count %1 holds an intact message (bytes %2 to %3)")
                    .arg(h.Count)
                    .arg(start)
                    .arg(end));
        }
        kept.emplace(start, end);
        r.intact.append(k);
        lastIntact = k;
    }
    // The highest record number worth looking at: with 3 counted and record 5 the last intact one,
    // it is 5, though record 4 may be unreadable.
    r.candidates = qMax(r.counted, lastIntact);
    if (countOk && allCountedIntact && h.BoxSize >= 0 && h.Waste >= 0
        && sizes + h.Waste != h.BoxSize)
        problem(idxName, 0,
            QStringLiteral("the message sizes (%1) plus Waste (%2) do not make BoxSize (%3)")
                .arg(sizes)
                .arg(h.Waste)
                .arg(h.BoxSize));

    // What an interrupted append leaves behind (on its own, not damage).
    if (r.appended > 0)
        problem(idxName, -1,
            QStringLiteral("%1 record(s) beyond Count, left by an append cut short before its "
                           "header (the next start counts them)")
                .arg(r.appended),
            true);
    // The 1 is the header record: 3 counted and 2 appended records end after 6 records, and
    // whatever follows is the torn tail.
    const qint64 idxEnd = qint64(r.counted + r.appended + 1) * RecordSize;
    if (countOk && r.idxSize > idxEnd)
        problem(idxName, -1,
            QStringLiteral("%1 bytes beyond the last counted record, left by an interrupted append")
                .arg(r.idxSize - idxEnd),
            true);
    // Measured from the end of the appended run, so messages that the run accounts for are not
    // reported again as stray bytes.
    if (r.mbxExists && h.EndOffset >= 0 && r.mbxSize > runEnd)
        problem(mbxName, -1,
            QStringLiteral("%1 bytes beyond %2 %3, left by an interrupted append (the next start "
                           "counts them as waste)")
                .arg(r.mbxSize - runEnd)
                .arg(r.appended > 0 ? QStringLiteral("the appended messages' end")
                                    : QStringLiteral("EndOffset"))
                .arg(runEnd),
            true);
    return r;
}

// Unlisted names that have both files are not problems; they go to others, if given, replacing its
// contents. A listed box with missing files is not reported here but by checkMailBox.
QList<Problem> checkFolder(const QString &dir, const QStringList &mailBoxNames, QStringList *others)
{
    QList<Problem> problems;
    const QString scratch = QStringLiteral("sjgafhge");
    QSet<QString> listed;
    QSet<QString> listedLower;
    for (const QString &name : mailBoxNames) {
        if (!isValidFileName(name))
            problems.append({ QString(), -1,
                QStringLiteral("the catalogue's file name \"%1\" is not 1 to 8 letters, digits, "
                               "\"-\" or \"_\"")
                    .arg(name),
                false });
        // Names differing only in case count as the same, so "Inbox" and "INBOX" are reported as
        // listed twice. The match with files on disk below is exact.
        if (listedLower.contains(name.toLower()))
            problems.append({ QString(), -1,
                QStringLiteral("the catalogue lists the file name \"%1\" twice").arg(name),
                false });
        listed.insert(name);
        listedLower.insert(name.toLower());
    }
    // If the catalogue uses the scratch name for a real mailbox, its files must be treated as mail
    // and not as a compaction's remains.
    const bool scratchListed = listedLower.contains(scratch);

    QSet<QString> idx;
    QSet<QString> mbx;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : entries) {
        // Cutting at the first dot gives "a.idx.tmp" the extension "idx.tmp", so it can't pass for
        // an index file.
        const int dot = file.indexOf(QLatin1Char('.'));
        const QString base = dot < 0 ? file : file.left(dot);
        const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
        if (!scratchListed && base == scratch) {
            if (ext == QLatin1String("job"))
                problems.append({ file, -1,
                    QStringLiteral("job file of a compaction that was cut short after its commit "
                                   "(the next start finishes it)"),
                    true });
            else
                problems.append({ file, -1,
                    QStringLiteral(
                        "scratch file of a compaction that was cut short (the next start "
                        "finishes or removes it)"),
                    true });
            continue;
        }
        if (file.endsWith(QLatin1String(".tmp"))) {
            problems.append({ file, -1,
                QStringLiteral("temporary file of a rewrite that was cut short (the next start "
                               "removes it)"),
                true });
            continue;
        }
        // Skipped so that it is not reported as an index without its message file.
        if (file == QLatin1String("temp.idx"))
            continue;
        if (ext == QLatin1String("idx"))
            idx.insert(base);
        else if (ext == QLatin1String("mbx"))
            mbx.insert(base);
    }
    QStringList unlisted;
    for (const QString &base : idx) {
        if (listed.contains(base))
            continue;
        if (mbx.contains(base))
            unlisted.append(base);
        else
            problems.append({ base + QStringLiteral(".idx"), -1,
                QStringLiteral("index file without its message file %1.mbx").arg(base), false });
    }
    // Names that also have an index were dealt with in the loop above, so only lone message files
    // remain.
    for (const QString &base : mbx) {
        if (!listed.contains(base) && !idx.contains(base))
            problems.append({ base + QStringLiteral(".mbx"), -1,
                QStringLiteral("message file without its index file %1.idx").arg(base), false });
    }
    // A QSet has no fixed order, so sorting is what gives the caller the same list on each run.
    unlisted.sort();
    if (others)
        *others = unlisted;
    return problems;
}

} // namespace MailBoxCheck
