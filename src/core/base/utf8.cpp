/*
 * Cuts, measures, validates and decodes UTF-8. The cutting functions share cutPoint(), which looks
 * only at continuation bits and so expects well-formed input, while isValid() relies on
 * sequenceLength() for the full rules on each character outside its ASCII fast path.
 */
#include "core/base/utf8.h"

#include <QStringDecoder>
#include <cstring>

namespace Utf8 {

qsizetype cutPoint(QByteArrayView bytes, qsizetype capacity)
{
    if (bytes.size() <= capacity)
        return bytes.size();
    qsizetype end = capacity;
    // bytes[end] is the first byte dropped; if it is a continuation, the cut would split its
    // character. For "aé" (61 C3 A9) and capacity 2, end steps from 2 to 1 and only "a" is kept.
    while (end > 0 && isContinuation(bytes[end]))
        --end;
    return end;
}

QByteArray cutBytes(QByteArrayView bytes, qsizetype capacity)
{
    return bytes.first(cutPoint(bytes, capacity)).toByteArray();
}

QByteArray cut(const QString &text, qsizetype capacity)
{
    QByteArray bytes = text.toUtf8();
    bytes.truncate(cutPoint(bytes, capacity));
    return bytes;
}

bool fits(const QString &text, qsizetype capacity)
{
    return text.toUtf8().size() <= capacity;
}

int sequenceLength(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    int length;
    char32_t code;
    // C0 and C1 could only start overlong forms and F5 upward only values past U+10FFFF, so they
    // fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
        || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isValid(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most mail text is mostly ASCII.
        if (end - p >= 8) {
            quint64 w;
            // memcpy reads from an address of any alignment. The mask tests the top bit of all
            // eight bytes, so byte order does not matter.
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        // A block with a non-ASCII byte advances by one character, then the fast path is tried
        // again.
        const int length = sequenceLength(QByteArrayView(p, end - p));
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

QString toString(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder(bytes);
}

QString textOrLatin1(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs on this assignment, so hasError() has to be asked after it.
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace Utf8
