/*
 * Turns raw header bytes into display text, and UTF-8 text into encoded words. Decoding cuts the
 * input into plain and encoded segments, joins neighbours that share a charset, and converts them
 * to UTF-8 only after the whole input is scanned. Encoding picks one form for the whole text, then
 * packs characters into words by counting their encoded length before anything is written. The
 * functions keep no state between calls.
 */
#include "core/mime/encodedwords.h"

#include "core/base/hexdigits.h"
#include "core/base/utf8.h"
#include "core/mime/charset.h"

#include <QList>

namespace {

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isCharsetChar(char c)
{
    // RFC 2047 section 2: a token without especials ("." is let through).
    return quint8(c) > 0x20 && quint8(c) < 0x7F && !QByteArrayView("()<>@,;:\"/[]?=").contains(c);
}

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Segment
{
    bool encoded = false;
    QByteArray charset; // iconv name of an encoded word's charset, lower-cased label
    QByteArray bytes;
};

} // namespace

namespace EncodedWords {

bool decodeWordText(char encoding, QByteArrayView text, QByteArray &out)
{
    if (encoding == 'Q' || encoding == 'q') {
        out.reserve(out.size() + text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // A "=" for which escapedByte() gives a negative value is no escape and stays in the
            // text as it stands, so the Q form never fails.
            const int escaped = c == '=' ? HexDigits::escapedByte(text, i) : -1;
            if (c == '_') {
                out += ' ';
            } else if (escaped >= 0) {
                out += char(escaped);
                i += 2;
            } else {
                out += c;
            }
        }
        return true;
    }
    if (encoding == 'B' || encoding == 'b') {
        // "TWE=" gives the values 19, 22 and 4, 18 bits in all: the two bytes "Ma" come out and
        // the 2 bits left over are dropped. Bits already written stay in acc above the mask until
        // the shift pushes them off the top.
        quint32 acc = 0;
        int bits = 0;
        bool padding = false;
        for (char c : text) {
            if (isWhite(c))
                continue;
            if (c == '=') {
                padding = true;
                continue;
            }
            const int v = base64Value(c);
            // Data after padding makes the word malformed. out may hold some bytes by then, so a
            // caller must discard it on false, as decode() does.
            if (v < 0 || padding)
                return false;
            acc = (acc << 6) | quint32(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += char((acc >> bits) & 0xFF);
            }
        }
        return true;
    }
    return false;
}

QString decode(QByteArrayView raw)
{
    QList<Segment> segs;
    qsizetype plainStart = 0;
    qsizetype pos = 0;
    bool lastEncoded = false;
    const qsizetype n = raw.size();
    while (pos + 1 < n) {
        const qsizetype p = raw.indexOf("=?", pos);
        if (p < 0)
            break;
        // =?charset?X?text?=
        qsizetype q1 = p + 2;
        while (q1 < n && raw[q1] != '?' && isCharsetChar(raw[q1]) && q1 - p < 80)
            ++q1;
        // The charset needs at least one character, and the encoding is exactly one character with
        // "?" on both sides.
        bool ok = q1 < n && raw[q1] == '?' && q1 > p + 2 && q1 + 2 < n && raw[q1 + 2] == '?';
        qsizetype end = -1;
        QByteArray bytes;
        if (ok) {
            // The search starts behind the third "?", so a text that begins with "=", as in
            // "=?utf-8?Q?=41?=", is not taken for the end of the word.
            end = raw.indexOf('?', q1 + 3);
            ok = end >= 0 && end + 1 < n && raw[end + 1] == '=';
        }
        if (ok) {
            const QByteArrayView text = raw.sliced(q1 + 3, end - (q1 + 3));
            ok = !text.contains('\r') && !text.contains('\n')
                && decodeWordText(raw[q1 + 1], text, bytes);
        }
        if (!ok) {
            // plainStart stays where it was, so the malformed word becomes part of the plain text
            // around it.
            pos = p + 2;
            continue;
        }
        const QByteArrayView between = raw.sliced(plainStart, p - plainStart);
        bool allWhite = true;
        for (char c : between)
            allWhite = allWhite && isWhite(c);
        if (!(lastEncoded && allWhite) && !between.isEmpty())
            segs.append({ false, {}, between.toByteArray() });
        QByteArray charset = raw.sliced(p + 2, q1 - (p + 2)).toByteArray().toLower();
        if (!segs.isEmpty() && segs.last().encoded && segs.last().charset == charset)
            segs.last().bytes += bytes;
        else
            segs.append({ true, charset, bytes });
        lastEncoded = true;
        pos = plainStart = end + 2;
    }
    if (plainStart < n)
        segs.append({ false, {}, raw.sliced(plainStart).toByteArray() });

    QByteArray utf8;
    for (const Segment &s : segs)
        utf8 += s.encoded ? Charset::toUtf8(s.charset, s.bytes) : Charset::autoToUtf8(s.bytes);
    QString result = QString::fromUtf8(utf8);
    for (QChar &c : result) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    return result;
}

} // namespace EncodedWords

namespace {

bool isQSafe(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!'
        || c == '*' || c == '+' || c == '-' || c == '/';
}

// Must agree with what flush() in encode() writes, since the word limit rests on this count: a
// space becomes "_", an escape takes three characters.
qsizetype qLength(char c)
{
    return isQSafe(c) || c == ' ' ? 1 : 3;
}

} // namespace

namespace EncodedWords {

QList<QByteArray> encode(QByteArrayView utf8, qsizetype firstWordLength)
{
    static constexpr QByteArrayView QPrefix = "=?UTF-8?Q?";
    static constexpr QByteArrayView BPrefix = "=?UTF-8?B?";
    // What fits between the prefix and "?=".
    qsizetype Room = qBound<qsizetype>(20, firstWordLength, MaxWordLength) - 10 - 2;
    qsizetype qTotal = 0;
    for (char c : utf8)
        qTotal += qLength(c);
    // A tie goes to Q. "café au lait" is 13 bytes: 17 characters in Q against (13 + 2) / 3 * 4 =
    // 20 in base64, so Q is used.
    const bool useQ = qTotal <= (utf8.size() + 2) / 3 * 4;

    QList<QByteArray> words;
    QByteArray bytes; // the bytes of the word being made
    qsizetype room = 0; // what they take encoded
    const auto flush = [&]() {
        if (bytes.isEmpty())
            return;
        QByteArray word = useQ ? QPrefix.toByteArray() : BPrefix.toByteArray();
        if (useQ) {
            for (char c : std::as_const(bytes)) {
                if (c == ' ')
                    word += '_';
                else if (isQSafe(c))
                    word += c;
                else
                    HexDigits::appendEscape(word, '=', c);
            }
        } else {
            word += bytes.toBase64();
        }
        word += "?=";
        words.append(word);
        bytes.clear();
        room = 0;
        // Only the first word can be held shorter; later ones have 75 - 12 = 63 characters for
        // their text.
        Room = MaxWordLength - 10 - 2;
    };
    for (qsizetype i = 0; i < utf8.size();) {
        // A character is never split across two words (RFC 2047 section 5, rule 3).
        const int len = qMax(1, Utf8::sequenceLength(utf8.sliced(i)));
        const QByteArrayView ch = utf8.sliced(i, len);
        qsizetype need = 0;
        if (useQ) {
            for (char c : ch)
                need += qLength(c);
        } else {
            // Base64 grows in steps of 4: with 2 bytes held (room is 4) a third byte costs 0, and
            // a fourth costs 4.
            need = (bytes.size() + len + 2) / 3 * 4 - room;
        }
        if (room + need > Room)
            flush();
        // flush() may have emptied the word, and then the character has to pay for its own group
        // in full.
        if (!useQ)
            need = (bytes.size() + len + 2) / 3 * 4 - room;
        bytes += ch;
        room += need;
        i += len;
    }
    flush();
    return words;
}

} // namespace EncodedWords
