// Benchmark of the mailbox store on a full mailbox: 32767 messages of about 4 KB.
//
// Usage: bench_store [FOLDER]   (default: a temporary folder under $TMPDIR)

#include "core/store/mailbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>

namespace {

QStringList messageText(int i)
{
    // About 4 KB: 55 lines of 72 characters plus a few header lines.
    QStringList lines { QStringLiteral("From: sender%1@example.org").arg(i),
        QStringLiteral("Subject: message %1").arg(i), QString() };
    // The letter changes with the message number: 1 gives b, 25 gives z, 26 gives a again.
    const QString filler(72, QLatin1Char('a' + char(i % 26)));
    for (int j = 0; j < 55; ++j)
        lines.append(filler);
    return lines;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Flushed at once, so a row shows as soon as its step ends, even when the output goes to a file.
void row(const QString &what, double millis, const QString &note = QString())
{
    std::printf("%-44s %12.2f ms  %s\n", qPrintable(what), millis, qPrintable(note));
    std::fflush(stdout);
}

} // namespace

// The steps build on one another and cannot be reordered freely: the appended messages are read,
// 1000 of them are moved away, half of the rest is deleted, and compaction then works on what that
// leaves.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = app.arguments().size() > 1 ? app.arguments().at(1)
                                                   : tmp.path() + QStringLiteral("/mailbox");
    // MAVREL_BENCH_MESSAGES makes a smaller run for quick looks.
    const int count = qEnvironmentVariableIsSet("MAVREL_BENCH_MESSAGES")
        ? qBound(1000, qEnvironmentVariableIntValue("MAVREL_BENCH_MESSAGES"), 32767)
        : 32767;
    // A fixed seed makes the random reads and the selection the same in each run with the same
    // count.
    QRandomGenerator rng(42);

    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
        QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") });
    store.setMailBoxDirectory(dir);
    // A folder named on the command line may still hold messages of an earlier run. Its first two
    // mailboxes are emptied here, so it must not be one whose mail matters.
    store.EmptyMailBox(1);
    store.EmptyMailBox(2);

    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= count; ++i) {
        store.setCurrentMailBoxNumber(1);
        store.setMsg_From(QStringLiteral("sender%1@example.org").arg(i));
        store.setMsg_To(QStringLiteral("me@example.org"));
        store.setMsg_Subject(QStringLiteral("message %1").arg(i));
        store.setMsg_Date(QStringLiteral("Mon, 1 Jan 2024 10:00:00 +0000"));
        store.setMsg_Flag('U');
        // Making the text lies inside the timed loop, so its cost is part of the append figure.
        store.setMsg_Text(messageText(i));
        store.AddMessage();
    }
    const double append = ms(t);
    // Taken while the mailbox is full; the compaction row uses this size again as its total. The
    // file name is joined on directly, so MailBoxDirectory() has to end with a separator.
    const qint64 mbxSize = QFileInfo(store.MailBoxDirectory() + QStringLiteral("m0.mbx")).size();
    row(QStringLiteral("append %1 messages (durable each)").arg(count), append,
        QStringLiteral("%1 ms per message, .mbx %2 MB")
            .arg(append / count, 0, 'f', 3)
            .arg(mbxSize / 1e6, 0, 'f', 1));

    {
        // What every start does: the full check of each catalogue mailbox.
        TNMailBox fresh;
        // A second store object on the same folder, set up before the clock restarts, so the row
        // covers RecoverMailBoxes() alone.
        fresh.setMailBoxes(store.MailBoxes());
        fresh.setMailBoxDirectory(dir);
        t.restart();
        fresh.RecoverMailBoxes();
        row(QStringLiteral("start-up recovery (full check)"), ms(t),
            QStringLiteral("all four mailboxes"));
    }

    const int reps = 2000;
    t.restart();
    // Gives the numbers 1, 4, 1, 4 and so on, so no selection repeats the one before it.
    for (int i = 0; i < reps; ++i)
        store.setCurrentMailBoxNumber(1 + (i % 2) * 3); // alternate with another mailbox
    row(QStringLiteral("select a mailbox + read its header"), ms(t) / reps,
        QStringLiteral("mean of %1").arg(reps));

    t.restart();
    for (int k = 1; k <= count; ++k) {
        store.setCurrentMailBoxNumber(1);
        store.setMsg_Number(k);
    }
    const double headers = ms(t);
    row(QStringLiteral("select + read every header (%1)").arg(count), headers,
        QStringLiteral("%1 ms per message").arg(headers / count, 0, 'f', 4));

    t.restart();
    qint64 bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        store.setCurrentMailBoxNumber(1);
        // bounded() yields 0 to count - 1, while messages are numbered from 1. A message may be
        // read more than once.
        store.setMsg_Number(1 + int(rng.bounded(count)));
        store.ReadMessage();
        bytes += store.Msg_Size();
    }
    row(QStringLiteral("read 1000 texts"), ms(t),
        QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 1));

    QList<int> selected;
    // Draws until there are 1000 different numbers. This ends because count is never below 1000,
    // the lower bound set for the environment variable.
    while (selected.size() < 1000) {
        const int k = 1 + int(rng.bounded(count));
        if (!selected.contains(k))
            selected.append(k);
    }
    t.restart();
    store.setCurrentMailBoxNumber(1);
    store.MoveMessages(selected, QStringLiteral("m1"));
    row(QStringLiteral("move 1000 selected to another mailbox"), ms(t),
        QStringLiteral("target 1000 ms"));

    // Half of what is left becomes waste.
    store.setCurrentMailBoxNumber(1);
    // All numbers are collected before anything is deleted, so they refer to one unchanged
    // numbering. With 31767 messages left, 1, 3, 5 up to 31767 makes 15884 to delete and 15883 to
    // keep.
    QList<int> half;
    for (int k = 1; k <= store.CurrentMailBoxMessages(); k += 2)
        half.append(k);
    store.DeleteMessages(half);
    store.setCurrentMailBoxNumber(1);
    // Read before the compaction, which is there to remove this waste; the row below subtracts it
    // from the full size.
    const qint64 waste = store.CurrentNMailBoxTrash();
    const QString mbx = store.MailBoxDirectory() + QStringLiteral("m0.mbx");
    const QString copy = store.MailBoxDirectory() + QStringLiteral("copy.bin");

    // cp of the same file, page cache warm for both.
    double cp = 0;
    double cpSync = 0;
    for (int i = 0; i < 3; ++i) {
        // Removed before both kinds of copy, so cp creates a new file instead of overwriting one.
        QFile::remove(copy);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), { mbx, copy });
        const double one = ms(t);
        cp = i == 0 ? one : qMin(cp, one);
        QFile::remove(copy);
        t.restart();
        // The word sh after the script fills $0, which makes the two paths $1 and $2; quoted
        // there, they may contain spaces. Starting the shell is part of the time.
        QProcess::execute(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("cp \"$1\" \"$2\" && sync \"$2\""),
                QStringLiteral("sh"), mbx, copy });
        const double two = ms(t);
        cpSync = i == 0 ? two : qMin(cpSync, two);
    }
    QFile::remove(copy);
    t.restart();
    store.setCurrentMailBoxNumber(1);
    store.CompactMailBox();
    const double compact = ms(t);
    // The old files are closed, and their blocks freed, on a pool thread after the commit.
    t.restart();
    QThreadPool::globalInstance()->waitForDone();
    const double freed = ms(t);
    row(QStringLiteral("compact (half waste)"), compact,
        QStringLiteral("%1 messages, %2 MB of %3 MB kept")
            .arg(store.CurrentMailBoxMessages())
            .arg((mbxSize - waste) / 1e6, 0, 'f', 1)
            .arg(mbxSize / 1e6, 0, 'f', 1));
    // Sets the whole cost against a copy that also reached the disk: 200 ms + 50 ms beside 500 ms
    // prints 0.50.
    row(QStringLiteral("then the old files freed"), freed,
        QStringLiteral("after compaction returned; compaction + this / (cp + sync) = %1")
            .arg((compact + freed) / cpSync, 0, 'f', 2));
    row(QStringLiteral("cp of the same .mbx"), cp,
        QStringLiteral("best of 3; compaction / cp = %1").arg(compact / cp, 0, 'f', 2));
    row(QStringLiteral("cp + sync of the same .mbx"), cpSync,
        QStringLiteral("best of 3; compaction / (cp + sync) = %1")
            .arg(compact / cpSync, 0, 'f', 2));
    return 0;
}
