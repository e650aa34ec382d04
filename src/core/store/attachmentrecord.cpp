#include "core/store/attachmentrecord.h"

#include <QtEndian>
#include <cstring>

namespace AttachmentRecord {

namespace {

    void putString(QByteArray &rec, int offset, int capacity, const QString &text)
    {
        const QByteArray bytes = cutUtf8(text, capacity);
        rec[offset] = char(quint8(bytes.size()));
        std::memcpy(rec.data() + offset + 1, bytes.constData(), size_t(bytes.size()));
    }

    QString getString(
        QByteArrayView data, int offset, int capacity, const char *field, QStringList *problems)
    {
        int len = quint8(data[offset]);
        if (len > capacity) {
            if (problems)
                problems->append(QLatin1String(field)
                    + QStringLiteral(": length byte %1 above capacity %2").arg(len).arg(capacity));
            len = capacity;
        }
        return QString::fromUtf8(data.sliced(offset + 1, len));
    }

    void putInt32(QByteArray &rec, int offset, qint32 value)
    {
        qToLittleEndian<qint32>(value, rec.data() + offset);
    }

    qint32 getInt32(QByteArrayView data, int offset)
    {
        return qFromLittleEndian<qint32>(data.data() + offset);
    }

} // namespace

QByteArray cutUtf8(const QString &text, int capacity)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= capacity)
        return bytes;
    int end = capacity;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

bool fits(const QString &text, int capacity)
{
    return text.toUtf8().size() <= capacity;
}

QByteArray encode(const TMIMEAttachment &att)
{
    QByteArray rec(RecordSize, '\0');
    putString(rec, FileNameOffset, FileNameCapacity, att.FileName);
    putString(rec, ContentTypeOffset, ContentTypeCapacity, att.ContentType);
    putString(rec, DispositionOffset, DispositionCapacity, att.Disposition);
    putString(rec, DescriptionOffset, DescriptionCapacity, att.Description);
    putInt32(rec, SizeOffset, att.Size);
    putString(rec, ContentIDOffset, ContentIDCapacity, att.ContentID);
    putString(rec, LocationOffset, LocationCapacity, att.Location);
    rec[OwnedOffset] = att.Owned ? 1 : 0;
    return rec;
}

bool decode(QByteArrayView data, TMIMEAttachment &att, QStringList *problems)
{
    if (data.size() < RecordSize)
        return false;
    att.FileName = getString(data, FileNameOffset, FileNameCapacity, "FileName", problems);
    att.ContentType
        = getString(data, ContentTypeOffset, ContentTypeCapacity, "ContentType", problems);
    att.Disposition
        = getString(data, DispositionOffset, DispositionCapacity, "Disposition", problems);
    att.Description
        = getString(data, DescriptionOffset, DescriptionCapacity, "Description", problems);
    att.Size = getInt32(data, SizeOffset);
    att.ContentID = getString(data, ContentIDOffset, ContentIDCapacity, "ContentID", problems);
    att.Location = getString(data, LocationOffset, LocationCapacity, "Location", problems);
    const quint8 owned = quint8(data[OwnedOffset]);
    if (owned > 1 && problems)
        problems->append(QStringLiteral("Owned: byte %1 is neither 0 nor 1").arg(owned));
    att.Owned = owned != 0;
    return true;
}

QByteArray encodeHeader(qint32 count)
{
    QByteArray rec(RecordSize, '\0');
    putInt32(rec, SizeOffset, count);
    return rec;
}

bool decodeHeader(QByteArrayView data, qint32 &count)
{
    if (data.size() < RecordSize)
        return false;
    count = getInt32(data, SizeOffset);
    return true;
}

} // namespace AttachmentRecord
