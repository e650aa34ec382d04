// Decode throughput: a base64 attachment, a quoted-printable text, a corpus of typical messages.

#include "core/mime/mimedecoder.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "filepartsink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using Lines = QList<QByteArray>;

// The start value of seconds is larger than a real pass takes, so the first qMin() replaces it.
// The byte count is that of the message text fed in, not of the decoded output.
struct Result
{
    double seconds = 1e9;
    qint64 bytes = 0;
    int messages = 0;
};

enum class Target
{
    Nothing, // the decoding alone
    Files, // a new file per part, written and flushed as the store writes its data files
    Store, // the attachment store: record, data file, record again
};

// Accepts each part and drops the data. The calls have to return true, since false would tell the
// decoder that the sink failed.
class NullSink : public TMimePartSink
{
public:
    bool beginPart(const TMIMEAttachment &) override { return true; }
    bool write(QByteArrayView) override { return true; }
    bool endPart() override { return true; }
    QString errorText() const override { return {}; }
};

// Runs the messages through one decoder, repeat times; keeps the best pass.
Result run(const QList<Lines> &messages, Target target, int repeat, qsizetype textLimit)
{
    Result best;
    for (const Lines &m : messages) {
        // The lines come without their endings, so two bytes are added for the CRLF: a base64 line
        // of 76 characters counts as 78. The sum is taken once, because each pass feeds the same
        // messages.
        for (const QByteArray &l : m)
            best.bytes += l.size() + 2;
    }
    best.messages = int(messages.size());
    for (int r = 0; r < repeat; ++r) {
        // Beside the build, on the disk a program folder would be on.
        QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-mime-XXXXXX"));
        // Each pass gets a new folder, new sinks and a new decoder, so nothing is left over from
        // the pass before. All are set up before the clock starts, and being declared after the
        // folder they are destroyed before it is removed.
        NullSink nothing;
        FilePartSink files(folder.path(), true);
        TAttachmentManager store(folder.path());
        TAttachmentSink attachments(store);
        TMimeDecoder dec;
        dec.setMailTextLimit(textLimit);
        // The casts give the branches one common pointer type; pointers to two different sink
        // classes would not combine in a conditional expression.
        dec.setPartSink(target == Target::Files ? static_cast<TMimePartSink *>(&files)
                : target == Target::Store       ? static_cast<TMimePartSink *>(&attachments)
                                                : &nothing);
        QElapsedTimer t;
        t.start();
        for (const Lines &m : messages) {
            dec.beginMessage();
            for (const QByteArray &l : m)
                dec.feedLine(l);
            dec.endMessage();
            // Checked after each message, so that a run that broke off, with less work done, never
            // ends up as a throughput figure.
            if (dec.failed()) {
                std::fprintf(stderr, "decoder failed: %s\n", qPrintable(dec.errorText()));
                std::exit(1);
            }
        }
        // The fastest pass is the one least disturbed by the rest of the machine.
        best.seconds = qMin(best.seconds, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void report(const char *what, const Result &r)
{
    // MB means a million bytes here: 90,000,000 bytes in 0.5 s print as 180.0 MB/s.
    std::printf("%-48s %8.1f MB/s  %9.0f messages/s  (%.1f MB in %.3f s)\n", what,
        r.bytes / 1e6 / r.seconds, r.messages / r.seconds, r.bytes / 1e6, r.seconds);
}

// Cuts a raw message into lines without their endings, for LF and CRLF alike. "a\r\nb\n" splits
// into "a\r", "b" and an empty piece; the empty piece after the final newline is dropped and the
// CR chopped, which leaves "a" and "b".
Lines split(const QByteArray &raw)
{
    Lines lines = raw.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto *rng = QRandomGenerator::global();

    // A 64 MiB attachment, base64 in lines of 76 characters.
    QByteArray payload(64 * 1024 * 1024, Qt::Uninitialized);
    // Writes four random bytes at a time. The size is a multiple of four, so the last copy ends
    // exactly at the end of the buffer and no uninitialized byte remains.
    for (qsizetype i = 0; i < payload.size(); i += 4) {
        const quint32 v = rng->generate();
        std::memcpy(payload.data() + i, &v, 4);
    }
    const QByteArray b64 = payload.toBase64();
    Lines attach { "From: a@example.com", "Subject: big", "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "Content-Type: text/plain", "",
        "See the attachment.", "--b", "Content-Type: application/octet-stream; name=\"big.bin\"",
        "Content-Transfer-Encoding: base64", "" };
    // mid() returns what is left when fewer than 76 characters remain: the 89,478,488 characters
    // make 1,177,348 full lines and a last one of 40.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        attach.append(b64.mid(i, 76));
    attach.append("--b--");
    report("base64 attachment, 64 MiB, to a file", run({ attach }, Target::Files, 3, 1 << 20));
    report("base64 attachment, 64 MiB, to the store", run({ attach }, Target::Store, 3, 1 << 20));
    report(
        "base64 attachment, 64 MiB, decoding alone", run({ attach }, Target::Nothing, 3, 1 << 20));

    // Quoted-printable German text: display text and a text attachment.
    const QByteArray sentence
        = "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus K=C3=B6ln, die Stra=C3=9Fe ist na=C3=9F =3D gut. ";
    Lines qpBody;
    // The lengths run from 40 to 75 bytes, and two lines of three get the "=" of a soft line
    // break. i = 34 gives 74 bytes plus "=", i = 35 gives 75 without one, so the lines stay within
    // the 76 characters quoted-printable allows.
    for (int i = 0; i < 400000; ++i) {
        const QByteArray l = sentence.left(40 + i % 36);
        qpBody.append(i % 3 == 2 ? l : l + '=');
    }
    Lines qpText { "From: a@example.com", "Subject: qp", "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: quoted-printable", "" };
    qpText += qpBody;
    // The text limit of 1 GiB is far above the body, which is at most about 31 MB, so the limit
    // does not shape this figure.
    report("quoted-printable display text, UTF-8",
        run({ qpText }, Target::Files, 3, qsizetype(1) << 30));
    // The blank line right after the first boundary makes a part without headers, which MIME takes
    // as plain text; the CSV part after it is the one of interest.
    Lines qpFile { "From: a@example.com", "Subject: qp",
        "Content-Type: multipart/mixed; boundary=b", "", "--b", "", "x", "--b",
        "Content-Type: text/csv; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
        "" };
    qpFile += qpBody;
    qpFile.append("--b--");
    report(
        "quoted-printable text attachment, to a file", run({ qpFile }, Target::Files, 3, 1 << 20));

    // The checked-in fixtures stand for everyday mail.
    QList<Lines> corpus;
    const QDir fixtures(QStringLiteral(MAVREL_MIME_FIXTURES));
    for (const QString &f : fixtures.entryList({ QStringLiteral("*.eml") }, QDir::Files)) {
        QFile file(fixtures.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            corpus.append(split(file.readAll()));
    }
    QList<Lines> many;
    // Qt's containers share their data until it is changed, so the hundred copies cost little more
    // than the list entries.
    for (int i = 0; i < 100; ++i)
        many += corpus;
    report("typical messages (fixtures x 100), to files", run(many, Target::Files, 3, 1 << 24));
    report("typical messages (fixtures x 100), to the store", run(many, Target::Store, 3, 1 << 24));
    report("typical messages (fixtures x 100), decoding alone",
        run(many, Target::Nothing, 3, 1 << 24));
    return 0;
}
