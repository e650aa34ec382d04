/*
 * Converts between QString and the length-prefixed text fields of a record, the reading side going
 * through the clamped view of fieldBytes.
 */
#include "core/base/recordcodec.h"

#include "core/base/utf8.h"

#include <cstring>

namespace RecordCodec {

QString getString(const char *record, int offset, int capacity)
{
    return Utf8::toString(fieldBytes(record, offset, capacity));
}

QString getCheckedString(
    const char *record, int offset, int capacity, const char *field, QStringList *problems)
{
    const int length = lengthByte(record, offset);
    // A damaged length is only noted; the clamped text is still returned.
    if (length > capacity && problems)
        problems->append(QStringLiteral("%1: length byte %2 exceeds the capacity %3")
                             .arg(QLatin1String(field))
                             .arg(length)
                             .arg(capacity));
    return getString(record, offset, capacity);
}

void putString(char *record, int offset, int capacity, const QString &text)
{
    Q_ASSERT(capacity >= 0 && capacity <= 255);
    const QByteArray bytes = Utf8::cut(text, capacity);
    // Clears the length byte and all of the capacity, so nothing of a longer old text remains.
    // With capacity 4, "abcé" (5 bytes) is stored as 3, a, b, c, 0.
    std::memset(record + offset, 0, size_t(capacity) + 1);
    record[offset] = char(quint8(bytes.size()));
    std::memcpy(record + offset + 1, bytes.constData(), size_t(bytes.size()));
}

} // namespace RecordCodec
