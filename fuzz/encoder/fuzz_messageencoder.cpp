// libFuzzer harness: arbitrary text, subject and attachment bytes through the encoder of outgoing
// messages and back through our decoder, which must give the same text, subject and bytes.

#include "core/mime/messageencoder.h"
#include "core/mime/mimedecoder.h"
#include "encodertestkit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborts because libFuzzer keeps an input as a finding when the process crashes; a return value
// would tell it nothing.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Keeps every part whole in memory.
class KeepingSink : public TMimePartSink
{
public:
    // Opens one slot per part in the order the decoder announces them, so parts[i] can later be
    // compared with files[i].
    bool beginPart(const TMIMEAttachment &) override
    {
        parts.append(QByteArray());
        return true;
    }
    // A part may come in several pieces. They are joined in the slot that beginPart added, so a
    // call without one would have no last() to append to.
    bool write(QByteArrayView data) override
    {
        parts.last() += data;
        return true;
    }
    bool endPart() override { return true; }
    QString errorText() const override { return {}; }

    QList<QByteArray> parts;
};

// The text as the decoder must store it: lines split at CR LF, CR or LF, NUL shown as U+FFFD.
QStringList expectedText(const QString &text)
{
    // A line end closes a line and the rest is appended at the end, so "a\r\nb\n" gives "a", "b"
    // and a final empty line.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(line);
            line.clear();
            // Steps over the LF so that CR LF counts once; "a\r\r\nb" still gives an empty line in
            // the middle, as the first CR stands alone.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c.isNull() ? QChar(0xFFFD) : c;
        }
    }
    lines.append(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // One folder serves the whole run; f0 and f1 are truncated for each input.
    static QTemporaryDir dir;
    check(dir.isValid());
    // Byte 0: the encoding asked for and whether the bytes make two files; bytes 1 and 2: the
    // text's length; byte 3: the subject's.
    const uint8_t mode = data[0];
    // High byte first: bytes 1 and 2 give 258, and 65535 is the most.
    const qsizetype textLen = qsizetype(data[1]) << 8 | data[2];
    const qsizetype subjectLen = data[3];
    QByteArrayView in(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4));
    // The lengths come from the input, so each is clamped to what is left. With 10 bytes and a
    // subject length of 200, the subject takes all 10, and text and files are empty.
    const QByteArrayView subject = in.first(qMin(subjectLen, in.size()));
    in = in.sliced(subject.size());
    const QByteArrayView text = in.first(qMin(textLen, in.size()));
    const QByteArrayView rest = in.sliced(text.size());

    TOutgoingMessage m;
    m.fromName = QStringLiteral("Fuzz");
    m.fromAddress = QStringLiteral("fuzz@example.org");
    m.to = { { QStringLiteral("r@example.net"),
        QString::fromUtf8(subject.first(subject.size() / 2)) } };
    m.subject = QString::fromUtf8(subject);
    // Kept for the final comparison, since fromUtf8 has already replaced invalid sequences and the
    // raw bytes could not come back.
    const QString textString = QString::fromUtf8(text);
    if (!text.isEmpty())
        m.text = { textString };
    QList<QByteArray> files;
    if (!rest.isEmpty()) {
        // An odd size gives the extra byte to the second file: 5 bytes become 2 and 3, and a
        // single byte makes the first file empty.
        if (mode & 8) {
            files = { rest.first(rest.size() / 2).toByteArray(),
                rest.sliced(rest.size() / 2).toByteArray() };
        } else {
            files = { rest.toByteArray() };
        }
    }
    // Values 5 to 7 fold to 0, so the cast below sees 0 to 4.
    const int encoding = (mode & 7) > 4 ? 0 : mode & 7;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(files[i]) == files[i].size());
        f.close();
        m.attachments.append({ {}, TAttachmentEncoding(encoding), {}, {}, {}, path });
    }

    MessageEncoder enc(m);
    QByteArray out;
    // An empty piece ends the loop, so only failed() tells a finished message from a broken one.
    for (QByteArray piece; !(piece = enc.next()).isEmpty();)
        out += piece;
    check(!enc.failed());
    check(out.endsWith("\r\n"));

    TMimeDecoder dec;
    KeepingSink sink;
    dec.setPartSink(&sink);
    dec.beginMessage();
    qsizetype start = 0;
    while (start < out.size()) {
        const qsizetype nl = out.indexOf('\n', start);
        // Also catches a missing LF (-1) and a bare one; nl > start keeps nl - 1 inside this line.
        check(nl > start && out[nl - 1] == '\r');
        const QByteArrayView line = QByteArrayView(out).sliced(start, nl - 1 - start);
        // 998 is the mail format's limit for a line without its CR LF.
        check(line.size() <= 998 && !line.contains('\r'));
        check(dec.feedLine(line));
        start = nl + 1;
    }
    dec.endMessage();

    const QStringList all = dec.Mail_Text();
    // The first empty line parts headers from body, and at least one header must precede it.
    const qsizetype blank = all.indexOf(QString());
    check(blank > 0);
    QString wantSubject = m.subject;
    // Control characters other than tab must arrive as spaces, and the ends trimmed: "\x01a\nb" is
    // expected as "a b".
    for (QChar &c : wantSubject) {
        if (c.unicode() < 0x20 && c != u'\t')
            c = u' ';
        if (c.unicode() == 0x7F)
            c = u' ';
    }
    check(dec.Mail_Subject() == wantSubject.trimmed());
    const QStringList gotText = all.sliced(blank + 1);
    check(gotText == (m.text.isEmpty() ? QStringList() : expectedText(textString)));

    const TOutgoingMessage &sent = enc.message();
    check(sink.parts.size() == files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Read from the encoder's message rather than from m, so the comparison follows the
        // encoding recorded there.
        const TAttachmentEncoding e = sent.attachments[i].Encoding;
        if (e == TAttachmentEncoding::UUEncode)
            continue; // sent as text that our decoder keeps as it is
        // These two encodings treat the file as lines, so its line ends are compared in canonical
        // form; other files must match byte for byte.
        const bool lines
            = e == TAttachmentEncoding::PlainText || e == TAttachmentEncoding::QuotedPrintable;
        check(sink.parts[i] == (lines ? EncoderKit::canonicalLines(files[i]) : files[i]));
    }
    return 0;
}
