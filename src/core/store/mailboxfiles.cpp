// The value calls of the mailbox store on index and message files: reading, appending,
// moving, removing, flags, emptying.

#include "core/store/mailbox.h"
#include "core/store/mailbox_p.h"
#include "core/store/storefile.h"

#include <algorithm>

using namespace MsgIndexRec;
using namespace MailBoxFiles;
using StoreFile::File;

namespace {

// A stored message is its lines in UTF-8, each followed by CR LF, and one closing zero byte. The
// lines "Hi" and "Bob" give 4 + 5 + 1 = 10 bytes. The record's Size includes the zero byte, and
// compaction checks that it is there.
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
            // A CR LF pair counts as one line end, so "a", CR, LF, LF, "b" gives three lines: "a",
            // an empty one and "b". The range check keeps the look ahead inside the text.
            if (c == '\r' && i + 1 < end && data.at(i + 1) == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // A last line without a line end is kept, while a text that closes with one gains no extra
    // empty line. So what buildBlock wrote comes back with the same number of lines.
    if (start < end)
        lines.append(QString::fromUtf8(data.constData() + start, end - start));
    return lines;
}

MessageRecord asMessage(const TMsgIndexRec &rec)
{
    // Offset is not passed on, and Text is left for the caller to fill.
    MessageRecord m;
    m.From = rec.From;
    m.To = rec.To;
    m.Subject = rec.Subject;
    m.Date = rec.Date;
    m.Lines = rec.Lines;
    m.Size = rec.Size;
    m.Part = rec.Part;
    m.Flag = rec.Flag;
    m.AttachStart = rec.AttachStart;
    m.AttachEnd = rec.AttachEnd;
    return m;
}

TMsgIndexRec asIndexRecord(const MessageRecord &m)
{
    // Offset keeps its default here because appendMessages assigns it. The append calls also
    // replace Size and Lines with values counted from the text.
    TMsgIndexRec rec;
    rec.From = m.From;
    rec.To = m.To;
    rec.Subject = m.Subject;
    rec.Date = m.Date;
    rec.Lines = m.Lines;
    rec.Size = m.Size;
    rec.Part = m.Part;
    rec.Flag = m.Flag;
    rec.AttachStart = m.AttachStart;
    rec.AttachEnd = m.AttachEnd;
    return rec;
}

// The set of a move or removal: numbers in 1..count, highest first, each once.
QList<int> normalised(const QList<int> &numbers, int count)
{
    QList<int> set;
    for (int k : numbers) {
        if (k >= 1 && k <= count)
            set.append(k);
    }
    // Sorting brings duplicates together, which std::unique needs. takeOut searches the set with
    // the same descending order, so the two must change together. With a count of 5, the numbers
    // 2, 7, 4, 2 become 4, 2.
    std::sort(set.begin(), set.end(), std::greater<int>());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

TNMailBox::Header TNMailBox::loadHeader(const QString &name)
{
    // At most two looks: a problem found in the first one leads to salvage and a second reading.
    // Whatever the second finds is returned, bounded to the files, so a repair that does not help
    // cannot loop.
    for (int attempt = 0;; ++attempt) {
        Header hd;
        // Zeroed beforehand, so that an index shorter than one record still decodes from defined
        // bytes.
        hd.raw = QByteArray(RecordSize, '\0');
        qint64 got = 0;
        {
            // The scope closes the index before salvage can run on it.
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
                // One slot is the header, so an index of four whole slots holds three records: a
                // Count of 10 becomes 3, and a negative one becomes 0.
                hd.h.Count = qint16(qBound<qint64>(0, qint64(h.Count), available));
                hd.h.EndOffset = qMax(0, h.EndOffset);
                if (hd.mbxSize >= 0)
                    hd.h.EndOffset = qint32(qMin<qint64>(hd.h.EndOffset, hd.mbxSize));
                // BoxSize follows the bounded EndOffset because the two must be equal; AddMessage
                // works out the new size from BoxSize on that basis.
                hd.h.BoxSize = hd.h.EndOffset;
                hd.h.Waste = qBound(0, h.Waste, hd.h.BoxSize);
            }
            return hd;
        }
        // Nothing from this look is kept, since salvage may change both files.
        salvage(name, problem);
    }
}

TMsgIndexRec TNMailBox::readRecord(const QString &name, int k, const Header &hd)
{
    QByteArray bytes(RecordSize, '\0');
    {
        File f(idxPath(name), File::ReadOnly);
        // The header fills slot 0, so message k lies at k times RecordSize without any correction
        // by one.
        f.readAt(qint64(k) * RecordSize, bytes.data(), RecordSize);
    }
    TMsgIndexRec rec;
    decode(bytes, rec);
    // Damage is reported, but the record is still returned. A caller that goes on to the message
    // bytes has to check the bounds itself, as read and ReadMessage do.
    if (!inBounds(rec, hd.h.EndOffset))
        reportRecordDamage(name, k, hd.h.Count);
    return rec;
}

TMsgIndexRec TNMailBox::readRecordAlone(
    const QString &name, int k, int count, TMailBoxHeader *header)
{
    // Both records in one look: the header bounds the message's bytes.
    QByteArray bytes(RecordSize, '\0');
    TMailBoxHeader h;
    {
        File f(idxPath(name), File::ReadOnly);
        QByteArray head(RecordSize, '\0');
        f.readAt(0, head.data(), RecordSize);
        decodeHeader(head, h);
        // A negative count asks for the header's own. If k lies beyond it, the caller's header is
        // left unwritten, which is why readFields and read preset Count to -1 and afterwards test
        // it against n.
        if (count < 0) {
            count = h.Count;
            if (k > count)
                return {};
        }
        f.readAt(qint64(k) * RecordSize, bytes.data(), RecordSize);
    }
    TMsgIndexRec rec;
    decode(bytes, rec);
    if (!inBounds(rec, h.EndOffset))
        reportRecordDamage(name, k, count);
    if (header)
        *header = h;
    return rec;
}

QStringList TNMailBox::readText(const QString &name, const TMsgIndexRec &rec)
{
    // The record must have passed inBounds, since its Size sets the allocation and its Offset the
    // place to read. The bytes include the closing zero, where splitLines stops.
    QByteArray data(rec.Size, Qt::Uninitialized);
    {
        File mbx(mbxPath(name), File::ReadOnly);
        mbx.readAt(rec.Offset, data.data(), rec.Size);
    }
    return splitLines(data);
}

TMsgIndexRecords TNMailBox::readRows(const QString &name, Header &hd)
{
    hd = loadHeader(name);
    TMsgIndexRecords records;
    // The index the start-up's check read, once, while its header is still the file's.
    const QByteArray checked = m_checkedIndexes.take(name);
    // The kept index serves only if its length fits Count, the file has that same length and both
    // headers are equal byte for byte. It was taken out of m_checkedIndexes above, so a second
    // call reads the file.
    if (hd.h.Count > 0 && checked.size() == qint64(hd.h.Count + 1) * RecordSize
        && hd.idxSize == checked.size()
        && QByteArrayView(checked).first(RecordSize) == QByteArrayView(hd.raw)) {
        // The header is cut off, because the row block starts with message 1.
        records.bytes = checked.sliced(RecordSize);
    } else if (hd.h.Count > 0) {
        // The header check above made sure the index holds Count records.
        // Exactly that size: resize() would round the block up to a power of two, and a list
        // keeps these bytes.
        records.bytes = QByteArray(qsizetype(hd.h.Count) * RecordSize, Qt::Uninitialized);
        qint64 got = 0;
        {
            File f(idxPath(name), File::ReadOnly);
            got = f.readSome(RecordSize, records.bytes.data(), records.bytes.size());
        }
        // Shortened by someone else since: only whole records count.
        records.bytes.truncate(qsizetype(got / RecordSize) * RecordSize);
    }
    // Counted from the bytes actually held, which may be fewer than the header's Count after the
    // truncation above.
    const int count = records.count();
    for (int k = 1; k <= count; ++k) {
        const char *r = records.record(k);
        // Only the two numbers needed for the bounds are picked out of the row, which spares
        // decoding its strings. A damaged row is reported but stays in the block, so that the
        // later rows keep their message numbers.
        if (!inBounds(RecordCodec::getInt32(r, SizeOffset), RecordCodec::getInt32(r, OffsetOffset),
                hd.h.EndOffset))
            reportRecordDamage(name, k, count);
    }
    return records;
}

std::optional<MessageRecord> TNMailBox::readFields(const MailboxId &box, int n)
{
    const QString name = resolve(box);
    if (n < 1)
        return std::nullopt;
    TMailBoxHeader h;
    // Stays -1 if readRecordAlone finds n beyond the last message, and the test below then returns
    // nothing.
    h.Count = -1;
    const TMsgIndexRec rec = readRecordAlone(name, n, -1, &h);
    if (h.Count < n)
        return std::nullopt;
    return asMessage(rec);
}

std::optional<MessageRecord> TNMailBox::read(const MailboxId &box, int n)
{
    const QString name = resolve(box);
    if (n < 1)
        return std::nullopt;
    TMailBoxHeader h;
    h.Count = -1;
    const TMsgIndexRec rec = readRecordAlone(name, n, -1, &h);
    if (h.Count < n)
        return std::nullopt;
    MessageRecord m = asMessage(rec);
    // A record that points outside the message file still yields its fields, with the text left
    // empty.
    if (inBounds(rec, h.EndOffset))
        m.Text = readText(name, rec);
    return m;
}

TMsgIndexRecords TNMailBox::rows(const MailboxId &box)
{
    Header hd;
    return readRows(resolve(box), hd);
}

TNMailBox::Counters TNMailBox::counters(const MailboxId &box)
{
    // Goes through loadHeader, so asking for the counters can itself set off a repair.
    const Header hd = loadHeader(resolve(box));
    return { hd.h.Count, hd.h.BoxSize, hd.h.Waste };
}

// ---------------------------------------------------------------------------
// Appending

void TNMailBox::appendMessages(const QString &name, const Header &hd, QList<TMsgIndexRec> &recs,
    const std::function<void(File &mbx, qint64 pos)> &writeBytes)
{
    // Each record must come with its Size set, and writeBytes must write exactly that many bytes
    // in the same order from pos on. The sum is 64-bit, so it can pass the limit without
    // overflowing before it is compared.
    qint64 total = 0;
    for (const TMsgIndexRec &rec : recs)
        total += rec.Size;
    // Both limits are tested before either file is opened, so a refusal leaves the mailbox as it
    // was. The narrowing of Count and the offsets further down relies on them.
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
        // Writing starts at the committed end, not at the end of the file, so bytes left by an
        // append cut short are overwritten. With EndOffset 1000, a file of 1500 and 200 new bytes,
        // the truncation leaves 1200.
        writeBytes(mbx, hd.h.EndOffset);
        if (mbx.size() != end)
            mbx.truncate(end);
        // The message bytes reach the disk before any index record that points at them.
        mbx.sync();
        mbx.close();
    }
    QByteArray bytes(recs.size() * RecordSize, '\0');
    qint64 offset = hd.h.EndOffset;
    for (qsizetype i = 0; i < recs.size(); ++i) {
        // Messages lie end to end: with EndOffset 1000 and sizes 200 and 50, the offsets are 1000
        // and 1200.
        recs[i].Offset = qint32(offset);
        offset += recs[i].Size;
        encodeInto(recs[i], bytes.data() + i * RecordSize);
    }
    File idx(idxPath(name), File::ReadWrite);
    // The slot after the last counted record: with a Count of 3, writing starts at 4 times
    // RecordSize. Records beyond Count are overwritten, and any that remain are cut off.
    const qint64 firstRecord = qint64(hd.h.Count + 1) * RecordSize;
    idx.writeAt(firstRecord, bytes);
    if (idx.size() != firstRecord + bytes.size())
        idx.truncate(firstRecord + bytes.size());
    // The records must be on the disk before the header that counts them.
    idx.sync();
    // Built on the bytes as read, so anything writeHeaderInto does not set is carried over.
    QByteArray header = hd.raw;
    TMailBoxHeader h = hd.h;
    h.Count = qint16(h.Count + recs.size());
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    writeHeaderInto(h, header.data());
    // This write commits the append. Before it, the old Count and EndOffset still describe the
    // whole mailbox, and the new bytes and records are mere leftovers.
    idx.writeAt(0, header);
    idx.sync();
    idx.close();
}

// Returns the new message's number. Afterwards rec holds the Size and Lines counted from the text,
// and hd still holds the header from before the append, which AddMessage uses for its sum.
int TNMailBox::appendRecord(
    const QString &name, const QStringList &text, TMsgIndexRec &rec, Header &hd)
{
    const QByteArray block = buildBlock(text);
    // Tested before the size is narrowed to 32 bits below.
    if (block.size() > MaxBoxSize)
        throw StoreError(StoreError::LimitReached,
            QStringLiteral("The message is too large to be stored (more than 2 GiB)."));
    hd = loadHeader(name);
    rec.Size = qint32(block.size());
    rec.Lines = qint32(text.size());
    QList<TMsgIndexRec> recs { rec };
    appendMessages(name, hd, recs, [&block](File &mbx, qint64 pos) { mbx.writeAt(pos, block); });
    return hd.h.Count + 1;
}

int TNMailBox::append(const MailboxId &box, const MessageRecord &record)
{
    // Message numbers start at 1, so 0 clearly says that nothing was added.
    if (m_directory.isEmpty() || record.Text.isEmpty())
        return 0;
    const QString name = resolve(box);
    TMsgIndexRec rec = asIndexRecord(record); // Lines and Size are the append's
    Header hd;
    const int n = appendRecord(name, record.Text, rec, hd);
    announce({ { name, MailboxChange::Added, { n } } });
    return n;
}

// All messages go in with one header write, so after a crash either all of them count or none
// does. Records without text are skipped. The result is the number of the first one added, and the
// others follow it without gaps.
int TNMailBox::appendAll(const MailboxId &box, const QList<MessageRecord> &records,
    const std::function<void(const QList<qint64> &offsets)> &beforeWrite)
{
    if (m_directory.isEmpty() || records.isEmpty())
        return 0;
    const QString name = resolve(box);
    QList<QByteArray> blocks;
    QList<TMsgIndexRec> recs;
    for (const MessageRecord &record : records) {
        if (record.Text.isEmpty())
            continue;
        QByteArray block = buildBlock(record.Text);
        if (block.size() > MaxBoxSize)
            throw StoreError(StoreError::LimitReached,
                QStringLiteral("The message is too large to be stored (more than 2 GiB)."));
        TMsgIndexRec rec = asIndexRecord(record);
        rec.Size = qint32(block.size());
        rec.Lines = qint32(record.Text.size());
        recs.append(rec);
        blocks.append(std::move(block));
    }
    const Header hd = loadHeader(name);
    // One entry for each record passed in, with -1 for those without text, so the list lines up
    // with the caller's. With EndOffset 1000 and blocks of 10 bytes, none and 20 bytes, it is
    // 1000, -1, 1010.
    auto offsets = [&] {
        QList<qint64> out;
        qint64 at = hd.h.EndOffset;
        qsizetype k = 0;
        for (const MessageRecord &record : records) {
            if (record.Text.isEmpty()) {
                out.append(-1);
                continue;
            }
            out.append(at);
            at += recs.at(k++).Size;
        }
        return out;
    };
    // Runs before the limits are tested and before anything is written, so the offsets are a
    // forecast: the append may still fail. The callback must not change this mailbox, because the
    // header it is based on has already been read.
    if (beforeWrite)
        beforeWrite(offsets());
    if (recs.isEmpty())
        return 0;
    appendMessages(name, hd, recs, [&blocks](File &mbx, qint64 pos) {
        for (const QByteArray &block : std::as_const(blocks)) {
            mbx.writeAt(pos, block);
            pos += block.size();
        }
    });
    const int first = hd.h.Count + 1;
    QList<int> numbers;
    for (int n = first; n < first + recs.size(); ++n)
        numbers.append(n);
    announce({ { name, MailboxChange::Added, numbers } });
    return first;
}

// ---------------------------------------------------------------------------
// Moving and removing

StoreError TNMailBox::damagedMessage(const QString &name, int k) const
{
    return StoreError(StoreError::Damaged,
        QStringLiteral("Message %1 of the mailbox \"%2\" is damaged (its record points outside the "
                       "message file) and cannot be copied. Nothing was moved.")
            .arg(k)
            .arg(descriptionOrName(name)),
        m_directory + name + kIdx, 0, name);
}

TNMailBox::Removal TNMailBox::moveWithin(const QString &name, int k, const Rewrite &rewrite)
{
    const Header hd = loadHeader(name);
    Removal out;
    // Filled in first, so a number out of range returns the current counters with no changes to
    // announce.
    out.count = hd.h.Count;
    out.waste = hd.h.Waste;
    out.boxSize = hd.h.BoxSize;
    if (k < 1 || k > hd.h.Count)
        return out;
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
    // The rewrite may change the descriptive fields but must keep Size, because exactly
    // stored.Size bytes are copied. Any Offset it sets is replaced on the next line.
    TMsgIndexRec copy = rewrite ? rewrite(stored) : stored;
    copy.Offset = hd.h.EndOffset;
    const qint64 end = qint64(hd.h.EndOffset) + stored.Size;
    {
        File mbx(mbxPath(name), File::ReadWrite);
        // Source and destination are one file, but the source lies before EndOffset and the copy
        // starts there, so they do not overlap.
        mbx.copyFrom(mbx, stored.Offset, hd.h.EndOffset, stored.Size);
        if (mbx.size() != end)
            mbx.truncate(end);
        // The copy must be on the disk before the index names it. A crash in between leaves the
        // old index valid, with unused bytes beyond its EndOffset.
        mbx.sync();
        mbx.close();
    }
    // One index rewrite takes the copy in and the original out together.
    TMailBoxHeader h = hd.h;
    h.BoxSize = qint32(end);
    h.EndOffset = qint32(end);
    // The original's bytes stay in the file as waste, and Count does not change. Moving 200 bytes
    // in a box of 1000 without waste gives a box of 1200 with 200 wasted.
    h.Waste = qint32(h.Waste + stored.Size);
    // With k = 2 and four messages this joins the header and record 1, then records 3 and 4, then
    // the copy.
    QByteArray final
        = index.left(qint64(k) * RecordSize) + index.mid(qint64(k + 1) * RecordSize) + encode(copy);
    writeHeaderInto(h, final.data());
    StoreFile::writeAtomically(idxPath(name), final);
    out.count = h.Count;
    out.waste = h.Waste;
    out.boxSize = h.BoxSize;
    out.lowest = k;
    // The record as it was before the move, with its old offset, not the copy's.
    out.lowestRecord = stored;
    // The copy is the last record, so its number equals the unchanged Count.
    out.changes
        = { { name, MailboxChange::Removed, { k } }, { name, MailboxChange::Added, { h.Count } } };
    return out;
}

TNMailBox::Removal TNMailBox::takeOut(
    const QString &name, const QList<int> &numbers, const QString *target, const Rewrite &rewrite)
{
    const Header hd = loadHeader(name);
    Removal out;
    out.count = hd.h.Count;
    out.waste = hd.h.Waste;
    out.boxSize = hd.h.BoxSize;
    const QList<int> set = normalised(numbers, hd.h.Count);
    if (set.isEmpty())
        return out;

    QByteArray index(qint64(hd.h.Count + 1) * RecordSize, '\0');
    {
        File f(idxPath(name), File::ReadOnly);
        f.readAt(0, index.data(), index.size());
    }
    // Reads from the index held in memory, which stays the old one even after the file has been
    // replaced. Old message numbers therefore remain valid to the end of the method.
    auto recordAt = [&index](int k) {
        TMsgIndexRec rec;
        decode(QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize), rec);
        return rec;
    };

    out.changes.append({ name, MailboxChange::Removed, set });
    // The target must be another mailbox; callers send moves within one mailbox to moveWithin.
    // Every record of the set is checked before the target is written, so one damaged message
    // stops the whole move with both mailboxes unchanged.
    if (target) {
        QList<TMsgIndexRec> recs;
        QList<qint32> sources;
        for (int k : set) {
            const TMsgIndexRec stored = recordAt(k);
            if (!inBounds(stored, hd.h.EndOffset))
                throw damagedMessage(name, k);
            recs.append(rewrite ? rewrite(stored) : stored);
            // Kept apart because appendMessages gives the records new offsets in the target.
            sources.append(stored.Offset);
        }
        const Header th = loadHeader(*target);
        File src(mbxPath(name), File::ReadOnly);
        // The target commits (durably) before the source lets go of the messages.
        appendMessages(*target, th, recs, [&](File &mbx, qint64 pos) {
            for (qsizetype i = 0; i < recs.size(); ++i) {
                mbx.copyFrom(src, sources[i], pos, recs[i].Size);
                pos += recs[i].Size;
            }
        });
        // The messages arrive highest number first: moving 2 and 5 to a target holding 7 makes
        // message 5 number 8 and message 2 number 9.
        QList<int> added;
        for (qsizetype i = 0; i < set.size(); ++i)
            added.append(int(th.h.Count + i + 1));
        out.changes.append({ *target, MailboxChange::Added, added });
    }

    // The new index leaves out every record of the set.
    QByteArray final;
    final.reserve(index.size());
    final += index.left(RecordSize);
    qint64 waste = hd.h.Waste;
    for (int k = 1; k <= hd.h.Count; ++k) {
        // The comparison must match the descending order of the set, or the search would miss
        // members.
        const bool removed = std::binary_search(set.begin(), set.end(), k, std::greater<int>());
        if (removed) {
            const TMsgIndexRec rec = recordAt(k);
            // A record out of bounds is dropped from the index but adds no waste, since its Size
            // cannot be relied on.
            waste += inBounds(rec, hd.h.EndOffset) ? rec.Size : 0;
        } else {
            final += QByteArrayView(index).sliced(qint64(k) * RecordSize, RecordSize);
        }
    }
    TMailBoxHeader h = hd.h;
    // BoxSize and EndOffset stay, because the message file is not touched: the removed bytes are
    // only counted as waste until a compaction.
    h.Count = qint16(hd.h.Count - set.size());
    h.Waste = qint32(waste);
    writeHeaderInto(h, final.data());
    // Replacing the index commits the removal. A crash after the target's commit but before this
    // leaves the messages in both mailboxes, so none is lost.
    StoreFile::writeAtomically(idxPath(name), final);

    out.count = h.Count;
    out.waste = h.Waste;
    // The set is in descending order, so its last member is the lowest number.
    out.lowest = set.last();
    out.lowestRecord = recordAt(out.lowest);
    return out;
}

int TNMailBox::move(const MailboxId &box, const QList<int> &numbers, const MailboxId &target)
{
    if (m_directory.isEmpty())
        return 0;
    const QString name = resolve(box);
    const QString targetName = fileName(target);
    if (targetName != name) {
        const Removal r = takeOut(name, numbers, &targetName, {});
        announce(r.changes);
        // The first change is the removal from the source, so its numbers are the messages moved.
        // If none was in range there are no changes, and lowest guards the access to the first
        // one.
        return r.lowest ? int(r.changes.first().numbers.size()) : 0;
    }
    // Into the same mailbox each copy goes to the end on its own, highest number first, so
    // that the numbers below it stay where they are; each round is announced as it commits.
    const QList<int> set = normalised(numbers, loadHeader(name).h.Count);
    // Each round is a commit of its own: if one fails, the rounds before it stay moved and
    // announced.
    for (int k : set)
        announce(moveWithin(name, k, {}).changes);
    return int(set.size());
}

int TNMailBox::remove(const MailboxId &box, const QList<int> &numbers)
{
    if (m_directory.isEmpty())
        return 0;
    const Removal r = takeOut(resolve(box), numbers, nullptr, {});
    announce(r.changes);
    // Counts what was really removed: duplicates count once, and numbers outside the mailbox not
    // at all.
    return r.lowest ? int(r.changes.first().numbers.size()) : 0;
}

// ---------------------------------------------------------------------------
// Flags and emptying

bool TNMailBox::writeFlag(const QString &name, int n, char flag)
{
    // Number 0 would address the header's slot, and the flag byte would be written into the
    // header.
    if (n < 1)
        return false;
    File f(idxPath(name), File::ReadWrite);
    QByteArray head(RecordSize, '\0');
    f.readAt(0, head.data(), RecordSize);
    TMailBoxHeader h;
    decodeHeader(head, h);
    // Both the header's Count and the real file size must cover the record, so the write below
    // stays inside a record and cannot lengthen the index.
    if (n > h.Count || qint64(n + 1) * RecordSize > f.size())
        return false;
    // One byte in place: a cut leaves the old flag or the new one.
    f.writeAt(qint64(n) * RecordSize + FlagOffset, &flag, 1);
    f.close();
    return true;
}

bool TNMailBox::setFlag(const MailboxId &box, int n, char flag)
{
    const QString name = resolve(box);
    // A refused number is not announced, so listeners hear only of flags that were written.
    if (!writeFlag(name, n, flag))
        return false;
    announce({ { name, MailboxChange::FlagChanged, { n } } });
    return true;
}

void TNMailBox::emptyFiles(const QString &name)
{
    // The empty index commits first; message bytes it no longer counts are
    // harmless leftovers until the truncation below, which must not then fail on a
    // link in the message file's place.
    StoreFile::checkOwn(mbxPath(name));
    // The new index is a lone header with zero counters, and it replaces the old one in a single
    // step. If this fails, the message file has not been touched yet.
    StoreFile::writeAtomically(idxPath(name), encodeHeader(TMailBoxHeader {}));
    File mbx(mbxPath(name), File::CreateTruncate);
    mbx.sync();
}

void TNMailBox::empty(const MailboxId &box)
{
    if (m_directory.isEmpty())
        return;
    const QString name = fileName(box);
    if (name.isEmpty())
        return;
    emptyFiles(name);
    announce({ { name, MailboxChange::Emptied, {} } });
}
