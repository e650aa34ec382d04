#pragma once

// Fields of the program's fixed-size binary records: little-endian integers and text in
// length-prefixed fields of fixed capacity.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace RecordCodec {

inline qint32 getInt32(const char *record, int offset)
{
    return qFromLittleEndian<qint32>(record + offset);
}

inline qint16 getInt16(const char *record, int offset)
{
    return qFromLittleEndian<qint16>(record + offset);
}

inline void putInt32(char *record, int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, record + offset);
}

inline void putInt16(char *record, int offset, qint16 value)
{
    qToLittleEndian<qint16>(value, record + offset);
}

// A text field of capacity C takes C + 1 bytes: a length byte, then C bytes of UTF-8 text
// of which the first length count, then zeros.

// The length byte as stored; a damaged record may hold one above the capacity.
inline int lengthByte(const char *record, int offset)
{
    return quint8(record[offset]);
}

// The bytes of a text field, the length byte read as at most the capacity so that a
// damaged record never spills into the next field. Such a damaged length also ends the
// text at its first zero byte: the zeros after a text are padding, never part of it.
inline QByteArrayView fieldBytes(const char *record, int offset, int capacity)
{
    const int length = lengthByte(record, offset);
    const QByteArrayView bytes(record + offset + 1, qMin(length, capacity));
    if (length <= capacity)
        return bytes;
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

QString getString(const char *record, int offset, int capacity);

// getString that also notes, in problems when given, a length byte above the capacity
// ("From: length byte 90 exceeds the capacity 80"), for the store checker.
QString getCheckedString(
    const char *record, int offset, int capacity, const char *field, QStringList *problems);

// Writes text as a field: cut at a whole UTF-8 character to capacity (at most 255), the
// rest of the field filled with zeros.
void putString(char *record, int offset, int capacity, const QString &text);

} // namespace RecordCodec
