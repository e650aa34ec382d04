#pragma once

// Hex digits of escapes in received and sent text: "=3D" (RFC 2045 section 6.7, RFC 2047
// section 4.2), "%20" (RFC 2231 section 4) and the settings file's "\x41".

#include <QByteArray>
#include <QByteArrayView>

namespace HexDigits {

// The value of a hex digit of either case, -1 for any other character.
constexpr int value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte that the two hex digits after text[i] (an escape character) stand for, or -1
// when the two characters after it are missing or not both hex digits.
constexpr int escapedByte(QByteArrayView text, qsizetype i)
{
    if (i + 2 >= text.size())
        return -1;
    const int high = value(text[i + 1]);
    const int low = value(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Appends marker and the byte as two upper-case hex digits, as every sent escape is written.
inline void appendEscape(QByteArray &out, char marker, char byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(byte);
    out += marker;
    out += Digits[b >> 4];
    out += Digits[b & 15];
}

// v as eight lower-case hex digits, as the random parts of the names a sent message carries
// are written.
inline QByteArray eight(quint32 v)
{
    return QByteArray::number(v, 16).rightJustified(8, '0');
}

} // namespace HexDigits
