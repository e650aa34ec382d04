// Child of the crash test: runs store operations until it is killed, logging each one.
//
// Before an operation it writes "B <operation>" to the log, after it returns
// "E"; both with write(2), so every line survives a SIGKILL.
// Usage: tst_store_crashchild MAILBOXDIR LOGFILE SEED FIRSTID

#include "core/store/mailbox.h"
#include "crashtext.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set once in main, before the first logLine call, and left open until the process ends.
int logFd = -1;

// The line and its newline go out in one write with no buffer in the process, so a "B" line is in
// the file before its store call starts. A short or failed write ends the process at once with
// status 3, so no operation runs unlogged.
void logLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (::write(logFd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        ::_exit(3);
}

QString joined(const QList<int> &ks)
{
    QStringList parts;
    for (int k : ks)
        parts.append(QString::number(k));
    return parts.join(u',');
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    // O_APPEND keeps the lines already in an existing log.
    logFd = ::open(QFile::encodeName(args.at(2)).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (logFd < 0)
        return 2;
    // The seed fixes the random numbers, but the operations also depend on the message counts, so
    // a repeat needs the same starting mailboxes too.
    QRandomGenerator rng(args.at(3).toUInt());
    qint64 nextId = args.at(4).toLongLong();

    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=A"), QStringLiteral("m1=B"), QStringLiteral("m2=C") });
    store.setMailBoxDirectory(args.at(1));
    for (;;) {
        const int box = 1 + int(rng.bounded(3));
        const QString boxName = store.GetMailBoxName(box);
        store.setCurrentMailBoxNumber(box);
        const int count = store.CurrentMailBoxMessages();
        int choice = int(rng.bounded(100));
        // An empty mailbox always gets an add, which also keeps the bounded(count) calls below
        // from a range of 0. With 81 messages, a roll of 20 becomes 60 and moves a batch instead
        // of adding.
        if (count == 0 || (count < 40 && choice < 35))
            choice = 0; // add
        else if (count > 80 && choice < 35)
            choice = 60; // shrink a full mailbox
        // Drawn independently of box, so a move can name its own mailbox as the target.
        const int other = 1 + int(rng.bounded(3));
        const QString otherName = store.GetMailBoxName(other);
        if (choice < 35) {
            const qint64 id = nextId++;
            logLine(QStringLiteral("B A %1 %2").arg(box).arg(id));
            store.setMsg_From(QStringLiteral("child"));
            store.setMsg_To(QStringLiteral("test"));
            // Subject and text follow from the id alone, so the logged id is enough to rebuild
            // them.
            store.setMsg_Subject(CrashText::subject(id));
            store.setMsg_Date(QStringLiteral("now"));
            store.setMsg_Flag('U');
            store.setMsg_AttachStart(0);
            store.setMsg_AttachEnd(0);
            store.setMsg_Text(CrashText::lines(id));
            store.AddMessage();
        } else if (choice < 55) {
            const int k = 1 + int(rng.bounded(count));
            logLine(QStringLiteral("B M %1 %2 %3").arg(box).arg(k).arg(other));
            store.setMsg_Number(k);
            store.MoveMessage(otherName);
        } else if (choice < 65) {
            QList<int> ks;
            // Each number is drawn separately, so the list is unsorted and may repeat: with count
            // 5 it has one to five entries, such as 3,3,1.
            const int n = 1 + int(rng.bounded(qMin(count, 12)));
            for (int i = 0; i < n; ++i)
                ks.append(1 + int(rng.bounded(count)));
            logLine(QStringLiteral("B MS %1 %2 %3").arg(box).arg(other).arg(joined(ks)));
            store.MoveMessages(ks, otherName);
        } else if (choice < 72) {
            const int k = 1 + int(rng.bounded(count));
            logLine(QStringLiteral("B D %1 %2").arg(box).arg(k));
            store.setMsg_Number(k);
            store.DeleteMessage();
        } else if (choice < 80) {
            QList<int> ks;
            const int n = 1 + int(rng.bounded(qMin(count, 10)));
            for (int i = 0; i < n; ++i)
                ks.append(1 + int(rng.bounded(count)));
            logLine(QStringLiteral("B DS %1 %2").arg(box).arg(joined(ks)));
            store.DeleteMessages(ks);
        } else if (choice < 90) {
            logLine(QStringLiteral("B C %1").arg(box));
            store.CompactMailBox();
        } else if (choice < 98) {
            const int k = 1 + int(rng.bounded(count));
            logLine(QStringLiteral("B F %1 %2").arg(box).arg(k));
            store.setMsg_Number(k);
            // The flag is drawn after the log line, which therefore doesn't tell whether V or R
            // was set.
            store.SetFlag(rng.bounded(2) ? 'V' : 'R');
        } else {
            logLine(QStringLiteral("B E %1").arg(box));
            store.EmptyMailBox(box);
        }
        // A kill between the store call's return and this write also leaves a "B" without its "E",
        // so such an operation may be complete.
        logLine(QStringLiteral("E"));
        (void)boxName;
    }
}
