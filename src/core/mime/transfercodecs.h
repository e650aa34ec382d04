#pragma once

// Content-transfer-encodings (RFC 2045 sections 6.7 and 6.8): the decoders of received bodies and
// the encoders of outgoing ones.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Streaming base64: groups of four may run across lines; characters outside
// the alphabet (white space, junk) are skipped, "=" ends a group, and base64
// that follows padding starts a new group.
class TBase64Decoder
{
public:
    void reset()
    {
        m_acc = 0;
        m_count = 0;
    }
    // Worst-case output for n input characters.
    static constexpr qsizetype maxOutput(qsizetype n) { return (n / 4 + 1) * 3; }
    // Decodes in into out (room for maxOutput(in.size()) bytes); returns the bytes written.
    qsizetype decode(QByteArrayView in, char *out);
    // Bytes of an unfinished group are dropped at the end of the part.
    bool hasPartialGroup() const { return m_count != 0; }

private:
    quint32 m_acc = 0;
    int m_count = 0;
};

namespace QuotedPrintable {

// Decodes one encoded line, appending its bytes to out. Returns true when the
// line ends in a soft line break ("=" followed only by white space), so that
// no line end follows it. Escapes take hex digits in either case; a "="
// that does not start a valid escape stays as it is.
bool decodeLine(QByteArrayView line, QByteArray &out);

} // namespace QuotedPrintable

// Streaming quoted-printable that keeps the line structure (RFC 2045 section 6.7, rule 4): CR LF
// and a lone LF are line ends, written as CR LF; a lone CR is written "=0D"; soft line breaks
// keep every line within 76 characters; a blank before a line end (or at the end of the data)
// is encoded, so no line ends in white space. Input may be cut anywhere between calls.
class TQuotedPrintableEncoder
{
public:
    static constexpr int MaxLine = 76;

    void reset() { *this = TQuotedPrintableEncoder(); }
    // Appends the encoded form of in to out.
    void encode(QByteArrayView in, QByteArray &out);
    // The end of the data: what is held back (a CR, a blank) is written.
    void finish(QByteArray &out);

private:
    void put(QByteArray &out, char c);
    void putEscaped(QByteArray &out, char c);
    void lineEnd(QByteArray &out);

    int m_column = 0;
    char m_blank = 0; // a space or tab not written yet: its encoding depends on what follows
    bool m_cr = false; // a CR not written yet: with an LF after it, a line end
};

namespace Base64 {

// Encoded base64 lines of 76 characters (57 input bytes) with CR LF; a last group of 1 or 2
// bytes padded with "=" (RFC 2045 section 6.8). in.size() % 57 != 0 only for the data's end.
void encodeLines(QByteArrayView in, QByteArray &out);

} // namespace Base64

namespace UUEncode {

// One uuencoded line with CR LF: the length character (32 + n), then groups of four
// characters (32 + each 6-bit value), the last group padded with bytes of value 32. in holds
// 1 to 45 bytes.
void encodeLine(QByteArrayView in, QByteArray &out);

} // namespace UUEncode
