/*
 * Encodes bytes as base64, quoted-printable and uuencode, and decodes the first two. The base64
 * decoder and the quoted-printable encoder are stateful: what a call cannot settle yet stays in
 * their members, so input may be split anywhere between calls. The encoder's finish() has to
 * follow the last encode() to write out what is held. The other functions keep nothing between
 * calls. Results are appended to the caller's array, except that the base64 decoder writes to a
 * buffer the caller has sized.
 */
#include "core/mime/transfercodecs.h"

#include "core/base/hexdigits.h"

#include <array>
#include <cstring>

namespace {

// Both marks have bits of 0xC0 set while digit values stay below 64, so one mask tells digits from
// either.
constexpr quint8 Skip = 0xFF;
constexpr quint8 Pad = 0xFE;

constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> t {};
    for (auto &v : t)
        v = Skip;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = quint8(i);
        t['a' + i] = quint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t['0' + i] = quint8(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['='] = Pad;
    return t;
}

constexpr std::array<quint8, 256> Table = makeTable();

// The value of each byte as a hex digit; 0xFF for any other.
constexpr std::array<quint8, 256> makeHexTable()
{
    std::array<quint8, 256> t {};
    for (int i = 0; i < 256; ++i) {
        const int v = HexDigits::value(char(i));
        t[i] = v < 0 ? 0xFF : quint8(v);
    }
    return t;
}

constexpr std::array<quint8, 256> HexTable = makeHexTable();

} // namespace

// Returns the number of bytes written. The buffer needs room for three bytes per four digits,
// counting up to three digits held over from the previous call.
qsizetype TBase64Decoder::decode(QByteArrayView in, char *out)
{
    const auto *p = reinterpret_cast<const quint8 *>(in.data());
    const auto *end = p + in.size();
    char *o = out;
    for (;;) {
        // Whole clean groups: the common case of a well-formed line.
        if (m_count == 0) {
            // Runs only with no digits held, as otherwise the groups would be out of step. "TWFu"
            // gives 19, 22, 5 and 46, which make 0x4D616E, "Man".
            while (end - p >= 4) {
                const quint32 a = Table[p[0]], b = Table[p[1]], c = Table[p[2]], d = Table[p[3]];
                if ((a | b | c | d) & 0xC0)
                    break;
                const quint32 v = (a << 18) | (b << 12) | (c << 6) | d;
                o[0] = char(v >> 16);
                o[1] = char(v >> 8);
                o[2] = char(v);
                o += 3;
                p += 4;
            }
        }
        if (p == end)
            break;
        const quint8 v = Table[*p++];
        if (v == Skip)
            continue;
        // "TQ==" leaves 12 bits, 0x4D0, at the first "="; shifting off the four spare bits gives
        // "M". The second "=" finds an empty group and adds nothing. Digits after padding start a
        // new group.
        if (v == Pad) {
            // Padding flushes the bytes that the group holds so far.
            if (m_count == 2) {
                *o++ = char(m_acc >> 4);
            } else if (m_count == 3) {
                *o++ = char(m_acc >> 10);
                *o++ = char(m_acc >> 2);
            }
            m_acc = 0;
            m_count = 0;
            continue;
        }
        m_acc = (m_acc << 6) | v;
        if (++m_count == 4) {
            o[0] = char(m_acc >> 16);
            o[1] = char(m_acc >> 8);
            o[2] = char(m_acc);
            o += 3;
            m_acc = 0;
            m_count = 0;
        }
    }
    return o - out;
}

namespace QuotedPrintable {

// Returns true for a soft break: the next line continues this one. The line has to come without
// its CR LF, as only spaces and tabs are passed over in the search for the final "=".
bool decodeLine(QByteArrayView line, QByteArray &out)
{
    const char *p = line.data();
    const char *end = p + line.size();
    // A soft break may be followed by white space added in transport.
    const char *last = end;
    while (last > p && (last[-1] == ' ' || last[-1] == '\t'))
        --last;
    bool soft = false;
    if (last > p && last[-1] == '=') {
        soft = true;
        end = last - 1;
    }
    const qsizetype start = out.size();
    out.resize(start + (end - p));
    char *o = out.data() + start;
    while (p < end) {
        const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
        const char *stop = eq ? eq : end;
        std::memcpy(o, p, size_t(stop - p));
        o += stop - p;
        p = stop;
        if (!eq)
            break;
        // Escapes come in runs where a text is not in ASCII: take the run in one go.
        do {
            if (end - p >= 3) {
                const quint8 high = HexTable[quint8(p[1])];
                const quint8 low = HexTable[quint8(p[2])];
                if (((high | low) & 0xF0) == 0) {
                    *o++ = char((high << 4) | low);
                    p += 3;
                    // Goes to the loop's condition, so the run continues only while another "="
                    // follows.
                    continue;
                }
            }
            *o++ = '=';
            ++p;
        } while (p < end && *p == '=');
    }
    out.resize(o - out.data());
    return soft;
}

} // namespace QuotedPrintable

void TQuotedPrintableEncoder::put(QByteArray &out, char c)
{
    // One character fewer than the line may hold, so that a soft break "=" still fits.
    if (m_column + 1 > MaxLine - 1) {
        out += "=\r\n";
        m_column = 0;
    }
    out += c;
    ++m_column;
}

void TQuotedPrintableEncoder::putEscaped(QByteArray &out, char c)
{
    // All three characters must fit, as a soft break must not split an escape.
    if (m_column + 3 > MaxLine - 1) {
        out += "=\r\n";
        m_column = 0;
    }
    HexDigits::appendEscape(out, '=', c);
    m_column += 3;
}

void TQuotedPrintableEncoder::lineEnd(QByteArray &out)
{
    // Rule 3: white space at the end of an encoded line is encoded.
    if (m_blank) {
        putEscaped(out, m_blank);
        m_blank = 0;
    }
    out += "\r\n";
    m_column = 0;
}

// A blank or CR is held back because its form depends on the next character, which may come in a
// later call. For "a \r\n" the blank and the CR wait until the LF shows a line end, and the result
// is "a=20\r\n".
void TQuotedPrintableEncoder::encode(QByteArrayView in, QByteArray &out)
{
    out.reserve(out.size() + in.size() + in.size() / 2 + 8);
    for (const char c : in) {
        if (m_cr) {
            m_cr = false;
            if (c == '\n') {
                lineEnd(out);
                continue;
            }
            // The CR was not part of a line end, so it is escaped; the blank came before it and
            // goes out first.
            if (m_blank) {
                put(out, m_blank);
                m_blank = 0;
            }
            putEscaped(out, '\r');
        }
        if (c == '\n') {
            lineEnd(out);
            continue;
        }
        if (c == '\r') {
            m_cr = true;
            continue;
        }
        if (m_blank) {
            put(out, m_blank);
            m_blank = 0;
        }
        if (c == ' ' || c == '\t')
            m_blank = c;
        else if (quint8(c) >= 33 && quint8(c) <= 126 && c != '=')
            put(out, c);
        else
            putEscaped(out, c);
    }
}

// A held blank is escaped if it ends the data, but goes out plain before an escaped CR. No line
// break is added.
void TQuotedPrintableEncoder::finish(QByteArray &out)
{
    if (m_cr) {
        if (m_blank)
            put(out, m_blank);
        putEscaped(out, '\r');
    } else if (m_blank) {
        putEscaped(out, m_blank);
    }
    m_blank = 0;
    m_cr = false;
}

namespace Base64 {

void encodeLines(QByteArrayView in, QByteArray &out)
{
    static constexpr char Alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 57 bytes make 76 characters, 78 with CR LF, which the last line gets too. When data comes in
    // pieces, each but the last has to be a multiple of 57 bytes, or a short line falls in the
    // middle.
    const qsizetype lines = (in.size() + 56) / 57;
    const qsizetype start = out.size();
    out.resize(start + lines * 78);
    char *o = out.data() + start;
    const auto *p = reinterpret_cast<const quint8 *>(in.data());
    qsizetype left = in.size();
    while (left > 0) {
        const qsizetype take = qMin<qsizetype>(left, 57);
        qsizetype i = 0;
        for (; i + 3 <= take; i += 3) {
            const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
            *o++ = Alphabet[v >> 18];
            *o++ = Alphabet[(v >> 12) & 63];
            *o++ = Alphabet[(v >> 6) & 63];
            *o++ = Alphabet[v & 63];
        }
        if (take - i == 1) {
            const quint32 v = quint32(p[i]) << 16;
            *o++ = Alphabet[v >> 18];
            *o++ = Alphabet[(v >> 12) & 63];
            *o++ = '=';
            *o++ = '=';
        } else if (take - i == 2) {
            const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8);
            *o++ = Alphabet[v >> 18];
            *o++ = Alphabet[(v >> 12) & 63];
            *o++ = Alphabet[(v >> 6) & 63];
            *o++ = '=';
        }
        *o++ = '\r';
        *o++ = '\n';
        p += take;
        left -= take;
    }
    out.resize(o - out.constData());
}

} // namespace Base64

namespace UUEncode {

// "Cat" gives "#0V%T": the length as 32 + 3, then the 6-bit values 16, 54, 5 and 52, each plus 32.
// The length is a single character, so a line may hold 63 bytes at most.
void encodeLine(QByteArrayView in, QByteArray &out)
{
    const auto put = [&out](quint32 v) { out += char(32 + (v & 63)); };
    out += char(32 + in.size());
    for (qsizetype i = 0; i < in.size(); i += 3) {
        // Spaces fill up the last group; the length character tells the reader how many bytes
        // count.
        const auto byte = [&](qsizetype k) { return k < in.size() ? quint8(in[k]) : quint8(32); };
        const quint32 v = (quint32(byte(i)) << 16) | (quint32(byte(i + 1)) << 8) | byte(i + 2);
        put(v >> 18);
        put(v >> 12);
        put(v >> 6);
        put(v);
    }
    out += "\r\n";
}

} // namespace UUEncode
