#pragma once

// Content-transfer-encoding decoders for received bodies (RFC 2045 sections 6.7 and 6.8).

#include <QByteArray>
#include <QByteArrayView>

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
