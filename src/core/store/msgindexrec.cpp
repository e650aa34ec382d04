/*
 * Converts message records and the header record between structs and their fixed byte layout,
 * through the helpers of RecordCodec. Both kinds of record share the same offsets, so the caller
 * must know which one it holds: record 0 goes through the header functions, all others through
 * encode and decode. Reading checks the length of the data first, while writing into a given
 * buffer relies on the caller for its size.
 */
#include "core/store/msgindexrec.h"

namespace MsgIndexRec {

using namespace RecordCodec;

// The buffer must hold RecordSize writable bytes; the flag goes into the last one, at 266.
void encodeInto(const TMsgIndexRec &rec, char *r)
{
    putString(r, FromOffset, FromCapacity, rec.From);
    putString(r, ToOffset, ToCapacity, rec.To);
    putString(r, SubjectOffset, SubjectCapacity, rec.Subject);
    putString(r, DateOffset, DateCapacity, rec.Date);
    putInt32(r, SizeOffset, rec.Size);
    putInt32(r, LinesOffset, rec.Lines);
    putInt32(r, OffsetOffset, rec.Offset);
    putInt32(r, AttachStartOffset, rec.AttachStart);
    putInt32(r, AttachEndOffset, rec.AttachEnd);
    putInt16(r, PartOffset, rec.Part);
    r[FlagOffset] = rec.Flag;
}

QByteArray encode(const TMsgIndexRec &rec)
{
    QByteArray out(RecordSize, '\0');
    encodeInto(rec, out.data());
    return out;
}

// Too short data returns false and leaves rec untouched. An odd length byte still gives true, so a
// caller that cares must look at problems, as salvage does before it reuses the raw bytes.
bool decode(QByteArrayView data, TMsgIndexRec &rec, QStringList *problems)
{
    if (data.size() < RecordSize)
        return false;
    const char *r = data.data();
    rec.From = getCheckedString(r, FromOffset, FromCapacity, "From", problems);
    rec.To = getCheckedString(r, ToOffset, ToCapacity, "To", problems);
    rec.Subject = getCheckedString(r, SubjectOffset, SubjectCapacity, "Subject", problems);
    rec.Date = getCheckedString(r, DateOffset, DateCapacity, "Date", problems);
    rec.Size = getInt32(r, SizeOffset);
    rec.Lines = getInt32(r, LinesOffset);
    rec.Offset = getInt32(r, OffsetOffset);
    rec.AttachStart = getInt32(r, AttachStartOffset);
    rec.AttachEnd = getInt32(r, AttachEndOffset);
    rec.Part = getInt16(r, PartOffset);
    rec.Flag = r[FlagOffset];
    return true;
}

// Touches only bytes 244 to 255 and 264 to 265, which lets the repair code pass in an old record 0
// and keep the rest.
void writeHeaderInto(const TMailBoxHeader &header, char *r)
{
    putInt32(r, BoxSizeOffset, header.BoxSize);
    putInt32(r, WasteOffset, header.Waste);
    putInt32(r, EndOffsetOffset, header.EndOffset);
    putInt16(r, CountOffset, header.Count);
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
    header.BoxSize = getInt32(r, BoxSizeOffset);
    header.Waste = getInt32(r, WasteOffset);
    header.EndOffset = getInt32(r, EndOffsetOffset);
    header.Count = getInt16(r, CountOffset);
    return true;
}

} // namespace MsgIndexRec
