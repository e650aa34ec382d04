#pragma once

// Conversion of received text from its declared character set to UTF-8, through glibc iconv.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Charset {

// The iconv name for a MIME charset label, or empty when the label means
// "unknown" (missing, "us-ascii", "unknown-8bit", unusable text). Labels of
// ISO-8859-1 and US-ASCII are read as Windows-1252, as browsers do
// (WHATWG Encoding); other labels go to iconv as they are.
QByteArray iconvName(QByteArrayView label);

// Text of unknown charset: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QByteArray autoToUtf8(QByteArrayView bytes);
QString autoToString(QByteArrayView bytes);

// One-shot conversion. An unknown or unsupported charset falls back to
// autoToUtf8(); bytes that do not belong to the charset become U+FFFD.
QByteArray toUtf8(QByteArrayView label, QByteArrayView bytes);

} // namespace Charset

// A streaming converter for one body part: bytes may be cut anywhere between
// calls. In "unknown" mode the choice between UTF-8 and Windows-1252 is made
// per line (a line ends at LF), so the converter holds at most one line,
// and a line longer than MaxPending bytes is converted in pieces.
class TCharsetConverter
{
public:
    static constexpr qsizetype MaxPending = 1024 * 1024;

    TCharsetConverter() = default;
    explicit TCharsetConverter(QByteArrayView label) { reset(label); }
    ~TCharsetConverter();
    TCharsetConverter(const TCharsetConverter &) = delete;
    TCharsetConverter &operator=(const TCharsetConverter &) = delete;

    void reset(QByteArrayView label);
    // Appends the UTF-8 form of what can be converted so far to out.
    void feed(QByteArrayView bytes, QByteArray &out);
    // Converts what is left (an unfinished sequence becomes U+FFFD).
    void finish(QByteArray &out);

private:
    enum Mode
    {
        Utf8,
        Auto,
        Iconv
    };
    void close();
    void runIconv(QByteArrayView bytes, QByteArray &out, bool final);

    Mode m_mode = Auto;
    void *m_cd = nullptr; // iconv_t
    QByteArray m_name; // its charset
    QByteArray m_pending;
};
