// Encoder throughput for one large attachment, and how much memory the encoding takes.

#include "../peakrss.h"
#include "core/mime/messageencoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Pass
{
    double seconds = 0;
    qint64 out = 0;
    qint64 peakGrowthKiB = 0;
};

// Encodes a message whose only attachment is the file at path and drops the output piece by piece,
// so the memory growth does not include a stored result.
Pass encode(const QString &path, TAttachmentEncoding encoding)
{
    TOutgoingMessage m;
    m.fromAddress = QStringLiteral("bench@example.org");
    m.to = { { QStringLiteral("r@example.net"), {} } };
    m.subject = QStringLiteral("bench");
    m.text = { QStringLiteral("a large file") };
    m.attachments = { { {}, encoding, {}, {}, {}, path } };
    if (!resetPeak())
        std::fprintf(stderr, "cannot reset the peak RSS: the growth figure is an upper bound\n");
    // Taken once the message is built, so that its fields do not count as growth.
    const qint64 before = peakKiB();
    Pass p;
    QElapsedTimer t;
    t.start();
    {
        MessageEncoder enc(m, [](MessageEncoder::Event, const QString &) {});
        // An empty piece ends the loop without telling why, hence the question to failed() after
        // it. The block closes before the clock is read, so the encoder's destruction is timed as
        // well.
        for (QByteArray piece; !(piece = enc.next()).isEmpty();)
            p.out += piece.size();
        if (enc.failed())
            std::fprintf(stderr, "failed: %s\n", qPrintable(enc.errorString()));
    }
    p.seconds = t.nsecsElapsed() / 1e9;
    p.peakGrowthKiB = peakKiB() - before;
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = 50LL * 1000 * 1000;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // done advances by whole chunks of 1 048 576 bytes and the last write is cut to what
        // remains: 48 writes, the last of 716 928 bytes. The chunk size must stay a multiple of 4,
        // as it is filled in 32-bit words.
        for (qint64 done = 0; done < size; done += chunk.size()) {
            QRandomGenerator::global()->fillRange(
                reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk.constData(), qMin<qint64>(chunk.size(), size - done));
        }
    }
    std::printf("50 MB binary attachment (%lld bytes), %d runs\n", size, runs);
    const struct
    {
        const char *name;
        TAttachmentEncoding encoding;
    } kinds[] = {
        { "automatic (base64)", TAttachmentEncoding::Automatic },
        { "quoted-printable", TAttachmentEncoding::QuotedPrintable },
        { "uuencode", TAttachmentEncoding::UUEncode },
    };
    for (const auto &k : kinds) {
        for (int r = 0; r < runs; ++r) {
            const Pass p = encode(path, k.encoding);
            // Speeds are in millions of bytes, memory in MiB. 50 MB in 0.5 s is 100 MB/s in;
            // base64 then gives over 133 MB/s out.
            std::printf("%-20s %7.3f s  %7.1f MB/s in  %7.1f MB/s out  peak RSS growth %6.2f MiB\n",
                k.name, p.seconds, size / p.seconds / 1e6, p.out / p.seconds / 1e6,
                p.peakGrowthKiB / 1024.0);
        }
    }
    return 0;
}
