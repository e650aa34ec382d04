#include "core/base/recordcodec.h"

#include "core/base/utf8.h"

#include <cstring>

namespace RecordCodec {

QString getString(const char *record, int offset, int capacity)
{
    return QString::fromUtf8(fieldBytes(record, offset, capacity));
}

void putString(char *record, int offset, int capacity, const QString &text)
{
    Q_ASSERT(capacity >= 0 && capacity <= 255);
    const QByteArray bytes = Utf8::cut(text, capacity);
    std::memset(record + offset, 0, size_t(capacity) + 1);
    record[offset] = char(quint8(bytes.size()));
    std::memcpy(record + offset + 1, bytes.constData(), size_t(bytes.size()));
}

} // namespace RecordCodec
