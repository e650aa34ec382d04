/*
 * Converts a TMIMEAttachment to one fixed-size index record and back. Decoding refuses only short
 * data; odd field bytes are tolerated and listed in problems, which the store's salvage uses to
 * choose between keeping raw bytes and encoding the record again.
 */
#include "core/store/attachmentrecord.h"

#include "core/base/recordcodec.h"

namespace AttachmentRecord {

using namespace RecordCodec;

QByteArray encode(const TMIMEAttachment &att)
{
    // Nothing below writes the two reserved bytes at 926, so this fill alone makes them zero.
    QByteArray rec(RecordSize, '\0');
    char *r = rec.data();
    putString(r, FileNameOffset, FileNameCapacity, att.FileName);
    putString(r, ContentTypeOffset, ContentTypeCapacity, att.ContentType);
    putString(r, DispositionOffset, DispositionCapacity, att.Disposition);
    putString(r, DescriptionOffset, DescriptionCapacity, att.Description);
    putInt32(r, SizeOffset, att.Size);
    putString(r, ContentIDOffset, ContentIDCapacity, att.ContentID);
    putString(r, LocationOffset, LocationCapacity, att.Location);
    r[OwnedOffset] = att.Owned ? 1 : 0;
    return rec;
}

bool decode(QByteArrayView data, TMIMEAttachment &att, QStringList *problems)
{
    // Tested before any field is set, so on false att is unchanged.
    if (data.size() < RecordSize)
        return false;
    const char *r = data.data();
    att.FileName = getCheckedString(r, FileNameOffset, FileNameCapacity, "FileName", problems);
    att.ContentType
        = getCheckedString(r, ContentTypeOffset, ContentTypeCapacity, "ContentType", problems);
    att.Disposition
        = getCheckedString(r, DispositionOffset, DispositionCapacity, "Disposition", problems);
    att.Description
        = getCheckedString(r, DescriptionOffset, DescriptionCapacity, "Description", problems);
    att.Size = getInt32(r, SizeOffset);
    att.ContentID = getCheckedString(r, ContentIDOffset, ContentIDCapacity, "ContentID", problems);
    att.Location = getCheckedString(r, LocationOffset, LocationCapacity, "Location", problems);
    // Unsigned, because as a signed char byte 200 would be -56 and pass the check below.
    const quint8 owned = quint8(r[OwnedOffset]);
    if (owned > 1 && problems)
        problems->append(QStringLiteral("Owned: byte %1 is neither 0 nor 1").arg(owned));
    // A byte of 7 is reported yet reads as true, and encodes again as 1.
    att.Owned = owned != 0;
    return true;
}

QByteArray encodeHeader(qint32 count)
{
    QByteArray rec(RecordSize, '\0');
    // A count of 3 gives 3 at byte 624 and zeros elsewhere.
    putInt32(rec.data(), SizeOffset, count);
    return rec;
}

bool decodeHeader(QByteArrayView data, qint32 &count)
{
    // A whole record is required, although only four bytes are read.
    if (data.size() < RecordSize)
        return false;
    count = getInt32(data.data(), SizeOffset);
    return true;
}

} // namespace AttachmentRecord
