// The UU-decoder on a large text: the core run alone and the window's run with its progress.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_uudecode [MB]

#include "core/mime/uudecoder.h"
#include "ui/read/uudecodeform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The classic encoder: 45 bytes a line, grave accents for zero.
QByteArray encode(const QByteArray &data)
{
    // Maps a six-bit value to a printable character: 1 becomes "!", 63 becomes "_", and 0 becomes
    // a grave accent instead of a space, which could get lost at the end of a line.
    const auto c = [](int v) { return char(v == 0 ? '`' : v + ' '); };
    QByteArray out = "begin 644 data.bin\n";
    for (qsizetype at = 0; at < data.size(); at += 45) {
        const qsizetype n = std::min<qsizetype>(45, data.size() - at);
        // The first character of a line gives its number of data bytes: 45 becomes "M". Such a
        // line carries 15 groups of three bytes as 60 characters.
        out += char(' ' + n);
        for (qsizetype k = 0; k < n; k += 3) {
            // Returns 0 past the end of the line's data, so that the last group is filled up to
            // three bytes. A lone "A" (0x41) splits into 16, 16, 0 and 0, and its line reads
            // "!00``"; the length character tells the decoder to keep one byte only.
            const auto b = [&](qsizetype i) {
                return at + k + i < data.size() && k + i < n ? uchar(data[at + k + i]) : 0;
            };
            out += c(b(0) >> 2);
            out += c(((b(0) & 3) << 4) | (b(1) >> 4));
            out += c(((b(1) & 15) << 2) | (b(2) >> 6));
            out += c(b(2) & 63);
        }
        out += '\n';
    }
    // The single grave accent is a line of length zero, which marks the end of the data before
    // "end".
    return out + "`\nend\n";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    QByteArray data(qsizetype(megabytes) * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same data on each run, so that times can be compared between runs.
    QRandomGenerator random(1);
    for (char &b : data)
        b = char(random.bounded(256));
    const QByteArray text = encode(data);

    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-uu-XXXXXX"));
    const QString folder = root.path() + QStringLiteral("/uucode");
    QDir().mkpath(folder);
    // Writes the text under a fixed name, since the decoder is handed only the folder. A short
    // write ends the run, as a cut-off input would decode faster.
    const auto input = [&] {
        QFile f(folder + QStringLiteral("/mavreltemp.uue"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            qFatal("cannot write the input");
    };

    input();
    QElapsedTimer t;
    t.start();
    const UUDecode::Result core = UUDecode::decodeFile(folder);
    const double coreMs = t.nsecsElapsed() / 1e6;

    // Created and shown before the clock restarts, so that the time covers the click alone.
    TUUDecodeForm form(folder);
    form.show();
    t.restart();
    form.DecodeClick();
    const double formMs = t.nsecsElapsed() / 1e6;

    // The encoded text is larger than the data: 62 bytes a line, newline included, for 45 bytes of
    // data, so 4 MB become about 5.5 MB. The rate below counts the text.
    std::printf("%d MB of data, %.1f MB of text, %d lines\n", megabytes, text.size() / 1048576.0,
        core.lineCount);
    std::printf("core run, to a file: %.0f ms (%.0f MB/s of text), %s\n", coreMs,
        text.size() / 1048576.0 / (coreMs / 1000), qPrintable(UUDecode::statusText(core)));
    std::printf("window run with its progress: %.0f ms, %s, %s\n", formMs,
        qPrintable(UUDecode::statusText(form.lastResult())),
        qPrintable(form.lastResult().outputName));
    return 0;
}
