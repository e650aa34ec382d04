// Import of a 100 MB mbox file (about 7 500 messages, 3 in 10 with an attachment) into an empty
// inbox, beside Python's mailbox + email parse of the same file with every part decoded.
//
//   bench_import [ROUNDS [STORE_FOLDER [MEGABYTES]]]
//
// STORE_FOLDER is where the program folders of the rounds are made (the file system decides
// what the flushes cost); the mbox file is written there too.

#include "core/addrbook/addressbook.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/mailexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The path is fixed at build time, so the source tree has to be there when the benchmark runs.
QString corpusScript()
{
    return QStringLiteral(MAVREL_BENCH_SOURCE_DIR "/import/mboxcorpus.py");
}

// Runs the corpus script and waits without a time limit. False covers a start that failed, a crash
// and a nonzero exit code; the script's stderr goes to that of this program. The output is
// trimmed, so that a printed count can be compared byte for byte.
bool python(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList { corpusScript() } + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return true;
}

struct Spread
{
    double min, median, max;
};

// Sorts its own copy. The list must not be empty; of four values the median is the third smallest.
Spread spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.first(), v.at(v.size() / 2), v.last() };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? args.at(1).toInt() : 5;
    const QString base = args.size() > 2 ? args.at(2) : QDir::tempPath();
    const int megabytes = args.size() > 3 ? args.at(3).toInt() : 100;
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("bench_import-XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 2;
    }
    const QString mbox = work.filePath(QStringLiteral("corpus.mbox"));
    // The message count the script reports, which both sides have to reach in every round.
    QByteArray written;
    if (!python({ QStringLiteral("write"), mbox, QString::number(megabytes) }, &written))
        return 2;
    std::printf("corpus: %s messages, %.1f MB, in %s\n", written.constData(),
        double(QFileInfo(mbox).size()) / 1e6, qPrintable(base));

    QList<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        // A new folder for each round, so that the import never finds the mail of an earlier one.
        const QString home = work.filePath(QStringLiteral("home%1").arg(r));
        QDir().mkpath(home);
        QElapsedTimer t;
        t.start();
        {
            // Store, attachments and address book live in this block, so their setup and their
            // destruction count as import time.
            TNMailBox store;
            store.setMailBoxes(
                { QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
                    QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") });
            store.setMailBoxDirectory(home + u"/mailbox");
            TAttachmentManager attachments(home);
            TAddressBook book;
            book.setDirectory(home);
            const MailExchange::ImportResult result
                = MailExchange::importMail(store, attachments, &book, PrimaryMailbox::Inbox, mbox);
            // The stored count as decimal text must equal the script's; an import that skipped
            // messages would otherwise just look fast.
            if (!result.ok || QByteArray::number(result.stored) != written) {
                std::fprintf(stderr, "import failed: %s (%d stored)\n", qPrintable(result.error),
                    result.stored);
                return 1;
            }
        }
        const double mine = double(t.nsecsElapsed()) / 1e9;
        // Removed after the clock was read and before it restarts, so that deleting is part of
        // neither figure.
        QDir(home).removeRecursively();
        t.restart();
        QByteArray parsed;
        // This time includes starting the interpreter, as each parse is a process of its own.
        if (!python({ QStringLiteral("parse"), mbox }, &parsed) || parsed != written)
            return 1;
        const double theirs = double(t.nsecsElapsed()) / 1e9;
        ours.append(mine);
        peer.append(theirs);
        std::printf(
            "round %d: import %.3f s, Python %.3f s, %.2fx\n", r + 1, mine, theirs, mine / theirs);
    }
    const Spread a = spread(ours);
    const Spread b = spread(peer);
    std::printf("import: %.3f / %.3f / %.3f s (min / median / max)\n", a.min, a.median, a.max);
    std::printf("Python mailbox + email: %.3f / %.3f / %.3f s\n", b.min, b.median, b.max);
    // The two medians are divided, which is not the median of the rounds' ratios: 0.9 s against
    // 4.5 s gives 0.20x.
    std::printf("median ratio: %.2fx Python's time (target <= 0.3x)\n", a.median / b.median);
    return 0;
}
