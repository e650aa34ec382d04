#include "core/store/msgindexrec.h"

#include <QtEndian>
#include <cstring>

namespace MsgIndexRec {

qint32 readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

qint16 readInt16(const char *p)
{
    return qFromLittleEndian<qint16>(p);
}

void writeInt32(char *p, qint32 v)
{
    qToLittleEndian<qint32>(v, p);
}

void writeInt16(char *p, qint16 v)
{
    qToLittleEndian<qint16>(v, p);
}

QByteArray cutUtf8(const QString &text, int capacity)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= capacity)
        return bytes;
    int end = capacity;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that does not fit, so only whole characters remain.
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

static void putString(char *record, int offset, int capacity, const QString &text)
{
    const QByteArray bytes = cutUtf8(text, capacity);
    std::memset(record + offset, 0, capacity + 1);
    record[offset] = static_cast<char>(bytes.size());
    std::memcpy(record + offset + 1, bytes.constData(), bytes.size());
}

static QString getString(
    const char *record, int offset, int capacity, const char *field, QStringList *problems)
{
    int length = static_cast<unsigned char>(record[offset]);
    if (length > capacity) {
        if (problems)
            problems->append(QStringLiteral("%1: length byte %2 exceeds the capacity %3")
                                 .arg(QLatin1String(field))
                                 .arg(length)
                                 .arg(capacity));
        length = capacity;
    }
    return QString::fromUtf8(record + offset + 1, length);
}

void encodeInto(const TMsgIndexRec &rec, char *r)
{
    putString(r, FromOffset, FromCapacity, rec.From);
    putString(r, ToOffset, ToCapacity, rec.To);
    putString(r, SubjectOffset, SubjectCapacity, rec.Subject);
    putString(r, DateOffset, DateCapacity, rec.Date);
    writeInt32(r + SizeOffset, rec.Size);
    writeInt32(r + LinesOffset, rec.Lines);
    writeInt32(r + OffsetOffset, rec.Offset);
    writeInt32(r + AttachStartOffset, rec.AttachStart);
    writeInt32(r + AttachEndOffset, rec.AttachEnd);
    writeInt16(r + PartOffset, rec.Part);
    r[FlagOffset] = rec.Flag;
}

QByteArray encode(const TMsgIndexRec &rec)
{
    QByteArray out(RecordSize, '\0');
    encodeInto(rec, out.data());
    return out;
}

bool decode(QByteArrayView data, TMsgIndexRec &rec, QStringList *problems)
{
    if (data.size() < RecordSize)
        return false;
    const char *r = data.data();
    rec.From = getString(r, FromOffset, FromCapacity, "From", problems);
    rec.To = getString(r, ToOffset, ToCapacity, "To", problems);
    rec.Subject = getString(r, SubjectOffset, SubjectCapacity, "Subject", problems);
    rec.Date = getString(r, DateOffset, DateCapacity, "Date", problems);
    rec.Size = readInt32(r + SizeOffset);
    rec.Lines = readInt32(r + LinesOffset);
    rec.Offset = readInt32(r + OffsetOffset);
    rec.AttachStart = readInt32(r + AttachStartOffset);
    rec.AttachEnd = readInt32(r + AttachEndOffset);
    rec.Part = readInt16(r + PartOffset);
    rec.Flag = r[FlagOffset];
    return true;
}

void writeHeaderInto(const TMailBoxHeader &header, char *r)
{
    writeInt32(r + BoxSizeOffset, header.BoxSize);
    writeInt32(r + WasteOffset, header.Waste);
    writeInt32(r + EndOffsetOffset, header.EndOffset);
    writeInt16(r + CountOffset, header.Count);
}

QByteArray encodeHeader(const TMailBoxHeader &header)
{
    QByteArray out(RecordSize, '\0');
    writeHeaderInto(header, out.data());
    return out;
}

bool decodeHeader(QByteArrayView data, TMailBoxHeader &header)
{
    if (data.size() < RecordSize)
        return false;
    const char *r = data.data();
    header.BoxSize = readInt32(r + BoxSizeOffset);
    header.Waste = readInt32(r + WasteOffset);
    header.EndOffset = readInt32(r + EndOffsetOffset);
    header.Count = readInt16(r + CountOffset);
    return true;
}

} // namespace MsgIndexRec
