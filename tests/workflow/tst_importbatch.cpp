// The import committed in batches: the flushes a batch costs, a store that fails in the middle
// of an import and the run after it, an mbox file that grew or was rewritten in between, and
// mavrel-store import killed at many moments and run again.

#include "core/addrbook/addressbook.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/mailexchange.h"
#include "crashdriver.h"
#include "fulldisk.h"
#include "receivetestkit.h"
#include "testseed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ReceiveTestKit;

// Every flush the store's code makes in this process goes through here and is counted.
namespace {
std::atomic<int> g_flushes { 0 };
}
extern "C" int fdatasync(int fd)
{
    ++g_flushes;
    return int(::syscall(SYS_fdatasync, fd));
}
extern "C" int fsync(int fd)
{
    ++g_flushes;
    return int(::syscall(SYS_fsync, fd));
}

namespace {

constexpr int kMessageBytes = 3000;

// Message n of a source: every `attachEvery`-th one (0: none) with an attachment.
QByteArray sourceMessage(int n, int attachEvery)
{
    return message(n, kMessageBytes, attachEvery > 0 && n % attachEvery == 0);
}

QString subject(int n)
{
    return QStringLiteral("Message %1").arg(n);
}

QStringList subjectsUpTo(int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out.append(subject(n));
    return out;
}

// An mbox file of messages 1..count (LF lines, mboxrd quoting is not needed by them).
void writeMbox(const QString &path, int count, int attachEvery)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int n = 1; n <= count; ++n) {
        QByteArray m = sourceMessage(n, attachEvery);
        m.replace("\r\n", "\n");
        f.write("From sender" + QByteArray::number(n) + "@example.org Mon Jan  1 10:00:00 2024\n");
        f.write(m);
        f.write("\n");
    }
}

// A maildir folder of messages 1..count, "new" and "cur" taking turns, named in order.
void writeMaildir(const QString &folder, int count, int attachEvery)
{
    for (const char *sub : { "new", "cur", "tmp" })
        QVERIFY(QDir().mkpath(folder + u'/' + QLatin1String(sub)));
    for (int n = 1; n <= count; ++n) {
        const QString name = QStringLiteral("%1/%2/17000%3.M1P1.host%4")
                                 .arg(folder, n % 2 ? QStringLiteral("new") : QStringLiteral("cur"))
                                 .arg(n, 5, 10, QLatin1Char('0'))
                                 .arg(n % 2 ? QString() : QStringLiteral(":2,S"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sourceMessage(n, attachEvery));
    }
}

void writeSource(const QString &path, bool maildir, int count, int attachEvery)
{
    if (maildir)
        writeMaildir(path, count, attachEvery);
    else
        writeMbox(path, count, attachEvery);
}

// Each message of the inbox is message 1..count of the source, once and in order, and
// carries the attachment its source had, with its bytes; no data file is left over.
void checkInbox(ReceiveStoreFixture &env, int count, int attachEvery)
{
    QCOMPARE(env.subjects(), subjectsUpTo(count));
    for (int n = 1; n <= count; ++n) {
        const std::optional<MessageRecord> r = env.mailbox().readFields(PrimaryMailbox::Inbox, n);
        QVERIFY(r);
        const bool attached = attachEvery > 0 && n % attachEvery == 0;
        QCOMPARE(r->AttachStart > 0, attached);
        if (!attached)
            continue;
        QCOMPARE(r->AttachEnd, r->AttachStart);
        TMIMEAttachment att;
        QVERIFY(env.attachments().ReadAttachment(r->AttachStart, att));
        QFile data(att.Location);
        QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(att.Location));
        QCOMPARE(data.readAll(), attachmentData(n, kMessageBytes));
    }
    const QStringList problems = env.attachmentProblems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QStringList progressFiles(const ReceiveStoreFixture &env)
{
    return QDir(env.mailboxDirectory()).entryList({ QStringLiteral("import-*") }, QDir::Files);
}

MailExchange::ImportResult importInto(ReceiveStoreFixture &env, const QString &source, int batch,
    const std::function<void(const MailExchange::ImportResult &)> &committed = {})
{
    TAddressBook book;
    book.setDirectory(env.home());
    MailExchange::ImportOptions options;
    options.batchMessages = batch;
    options.batchCommitted = committed;
    return MailExchange::importMail(
        env.mailbox(), env.attachments(), &book, PrimaryMailbox::Inbox, source, options);
}

// How long the message file is after each batch of an import of source.
QList<qint64> messageFileSizes(const QString &source, int batch)
{
    QList<qint64> sizes;
    ReceiveStoreFixture probe;
    const QString mbx = probe.mailboxDirectory() + QStringLiteral("m0.mbx");
    const MailExchange::ImportResult r = importInto(probe, source, batch,
        [&](const MailExchange::ImportResult &) { sizes.append(QFileInfo(mbx).size()); });
    return r.ok ? sizes : QList<qint64>();
}

// An import whose message file cannot grow past mbxBytes: the append of the batch after fails
// once its line of the progress file is written.
MailExchange::ImportResult importFailingAfter(
    ReceiveStoreFixture &env, const QString &source, int batch, qint64 mbxBytes)
{
    FileSizeLimit limit(mbxBytes + 100);
    if (!limit.isActive())
        return {};
    return importInto(env, source, batch);
}

QString storeTool()
{
    return qEnvironmentVariable("MAVREL_STORE_TOOL");
}

struct ToolRun
{
    bool killed = false;
    int exitCode = -1;
    QString output;
};

// mavrel-store import of source into "m0"; with killAfterMs >= 0 killed (SIGKILL) after that
// long when it still runs.
ToolRun runImportTool(const QString &home, const QString &source, int killAfterMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(storeTool(),
        { QStringLiteral("import"), QStringLiteral("--home"), home, source, QStringLiteral("m0") });
    ToolRun r;
    if (!p.waitForStarted(10000))
        return r;
    if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
        p.kill();
        r.killed = true;
    }
    p.waitForFinished(120000);
    r.exitCode = r.killed ? -1 : p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

} // namespace

class tst_ImportBatch : public QObject
{
    Q_OBJECT

private slots:
    void batchesCommitTogether_data();
    void batchesCommitTogether();
    void failedStoreKeepsCommittedBatches_data();
    void failedStoreKeepsCommittedBatches();
    void changedFileIsTakenUpOnlyWhereItStillHolds_data();
    void changedFileIsTakenUpOnlyWhereItStillHolds();
    void killedImportGoesOn();
};

void tst_ImportBatch::batchesCommitTogether_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("attachEvery");
    QTest::addColumn<QList<int>>("commits"); // messages stored after each commit
    QTest::newRow("ten in batches of four, the last one short")
        << 10 << 4 << 0 << QList<int> { 4, 8, 10 };
    QTest::newRow("forty in one batch") << 40 << 64 << 0 << QList<int> { 40 };
    QTest::newRow("one a batch") << 3 << 1 << 0 << QList<int> { 1, 2, 3 };
    QTest::newRow("with attachments") << 12 << 6 << 2 << QList<int> { 6, 12 };
}

void tst_ImportBatch::batchesCommitTogether()
{
    QFETCH(int, messages);
    QFETCH(int, batch);
    QFETCH(int, attachEvery);
    QFETCH(QList<int>, commits);
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    writeMbox(source, messages, attachEvery);
    ReceiveStoreFixture env;
    QList<int> seen;
    QList<int> inbox;
    QList<int> flushes;
    g_flushes = 0;
    const MailExchange::ImportResult r
        = importInto(env, source, batch, [&](const MailExchange::ImportResult &now) {
              seen.append(now.stored);
              inbox.append(env.mailbox().counters(PrimaryMailbox::Inbox).count);
              flushes.append(g_flushes.exchange(0));
          });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.stored, messages);
    QCOMPARE(seen, commits);
    // Each commit appends its batch whole: the mailbox holds what was committed, no more.
    QCOMPARE(inbox, commits);
    // A batch costs a few flushes whatever its size (progress file, message file, index,
    // attachment folder, address book), plus, of its attachments, each data file and the
    // attachment index's records; a message on its own would cost three.
    for (qsizetype k = 0; k < commits.size(); ++k) {
        const int inBatch = commits.at(k) - (k > 0 ? commits.at(k - 1) : 0);
        const int attachments = attachEvery > 0
            ? commits.at(k) / attachEvery - (k > 0 ? commits.at(k - 1) / attachEvery : 0)
            : 0;
        // The first batch also makes the files (their folder flushed) and opens the
        // progress file, whose first line is flushed before the first message is decoded.
        const int allowed = 6 + (k == 0 ? 8 : 0) + 4 * attachments;
        QVERIFY2(flushes.at(k) <= allowed,
            qPrintable(QStringLiteral("batch %1 of %2 messages: %3 flushes, at most %4 expected")
                           .arg(k + 1)
                           .arg(inBatch)
                           .arg(flushes.at(k))
                           .arg(allowed)));
    }
    checkInbox(env, messages, attachEvery);
    QCOMPARE(progressFiles(env).size(), 1);
}

void tst_ImportBatch::failedStoreKeepsCommittedBatches_data()
{
    QTest::addColumn<bool>("maildir");
    QTest::newRow("mbox file") << false;
    QTest::newRow("maildir folder") << true;
}

void tst_ImportBatch::failedStoreKeepsCommittedBatches()
{
    QFETCH(bool, maildir);
    constexpr int messages = 10;
    constexpr int batch = 4;
    constexpr int attachEvery = 3;
    QTemporaryDir tmp;
    const QString source = tmp.filePath(maildir ? QStringLiteral("in") : QStringLiteral("in.mbox"));
    writeSource(source, maildir, messages, attachEvery);

    const QList<qint64> sizes = messageFileSizes(source, batch);
    QCOMPARE(sizes.size(), 3);
    ReceiveStoreFixture env;
    const MailExchange::ImportResult r = importFailingAfter(env, source, batch, sizes.at(1));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(u"m0.mbx"), qPrintable(r.error));
    QCOMPARE(r.stored, 8);
    QCOMPARE(progressFiles(env).size(), 1);
    QCOMPARE(r.progressFile, env.mailboxDirectory() + progressFiles(env).first());
    env.reopen();
    // Two batches whole; the third's attachment was released.
    checkInbox(env, 8, attachEvery);

    const MailExchange::ImportResult again = importInto(env, source, batch);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.resumedAfter, 8);
    QCOMPARE(again.storedBefore, 8);
    QCOMPARE(again.stored, 2);
    QCOMPARE(again.messages, messages);
    QVERIFY(!again.finishedBefore);
    env.reopen();
    checkInbox(env, messages, attachEvery);

    // Run once more after it ended, it finds nothing more to take in.
    const MailExchange::ImportResult third = importInto(env, source, batch);
    QVERIFY2(third.ok, qPrintable(third.error));
    QVERIFY(third.finishedBefore);
    QCOMPARE(third.resumedAfter, messages);
    QCOMPARE(third.stored, 0);
    env.reopen();
    checkInbox(env, messages, attachEvery);
    QCOMPARE(progressFiles(env).size(), 1);
}

void tst_ImportBatch::changedFileIsTakenUpOnlyWhereItStillHolds_data()
{
    QTest::addColumn<bool>("cutShort"); // the first run failed after one batch, or ran to its end
    QTest::addColumn<bool>("rewritten"); // a message before the place was changed, or one added
    QTest::newRow("cut short, a message delivered since") << true << false;
    QTest::newRow("ended, a message delivered since") << false << false;
    QTest::newRow("cut short, a message before the place rewritten") << true << true;
    QTest::newRow("ended, a message before the place rewritten") << false << true;
}

void tst_ImportBatch::changedFileIsTakenUpOnlyWhereItStillHolds()
{
    QFETCH(bool, cutShort);
    QFETCH(bool, rewritten);
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    writeMbox(source, 6, 0);
    const QList<qint64> sizes = messageFileSizes(source, 2);
    QCOMPARE(sizes.size(), 3);
    ReceiveStoreFixture env;
    MailExchange::ImportResult r
        = cutShort ? importFailingAfter(env, source, 2, sizes.at(0)) : importInto(env, source, 2);
    QCOMPARE(r.ok, !cutShort);
    QVERIFY(!r.progressFile.isEmpty());
    const int first = cutShort ? 2 : 6;
    env.reopen();
    QCOMPARE(env.subjects(), subjectsUpTo(first));

    QFile f(source);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    if (rewritten) {
        // Another program dropped a line of the first message: every place after it moved.
        const qsizetype line = bytes.indexOf("Line 1 of message 1:");
        QVERIFY(line > 0);
        bytes.remove(line, bytes.indexOf('\n', line) + 1 - line);
    } else {
        bytes += "From late@example.org Tue Jan  2 10:00:00 2024\nSubject: Message 7\n\nlate\n\n";
    }
    QVERIFY(f.resize(0));
    f.write(bytes);
    f.close();

    r = importInto(env, source, 2);
    env.reopen();
    if (!rewritten) {
        // The messages after the place are taken in; none before it a second time.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.resumedAfter, first);
        QCOMPARE(r.finishedBefore, !cutShort);
        QCOMPARE(r.stored, 7 - first);
        QCOMPARE(env.subjects(), subjectsUpTo(7));
        return;
    }
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("changed before the place where its import into "
                                             "this mailbox ended (%1 of its messages were "
                                             "looked at then, %1 stored)")
                                  .arg(first)),
        qPrintable(r.error));
    QVERIFY2(r.error.contains(QDir::toNativeSeparators(r.progressFile)), qPrintable(r.error));
    QCOMPARE(env.subjects(), subjectsUpTo(first));
    // Removed as the message says, the file is imported whole once more.
    QVERIFY(QFile::remove(r.progressFile));
    r = importInto(env, source, 2);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.resumedAfter, 0);
    QCOMPARE(r.stored, 6);
}

void tst_ImportBatch::killedImportGoesOn()
{
    if (storeTool().isEmpty())
        QSKIP("MAVREL_STORE_TOOL is not set");
    constexpr int messages = 300;
    constexpr int attachEvery = 3;
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("in.mbox"));
    writeMbox(source, messages, attachEvery);

    const int rounds = longTestRun() ? 30 : 4;
    QRandomGenerator rng(testSeed(4321));
    qint64 fullRunMs = 0;
    int kills = 0;
    int resumed = 0;
    for (int round = 0; round <= rounds; ++round) {
        ReceiveStoreFixture env;
        if (round == 0) {
            // An import that runs to its end gives the time over which the kills are spread.
            QElapsedTimer t;
            t.start();
            const ToolRun r = runImportTool(env.home(), source, -1);
            fullRunMs = t.elapsed();
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        } else {
            const int killsThisRound = 1 + int(rng.bounded(3));
            for (int k = 0; k < killsThisRound; ++k) {
                const int at = int(rng.bounded(qMax<qint64>(fullRunMs, 50) + 1));
                const ToolRun r = runImportTool(env.home(), source, at);
                kills += r.killed ? 1 : 0;
                if (!r.killed)
                    fullRunMs = qMax<qint64>(50, fullRunMs / 2);
            }
            const ToolRun r = runImportTool(env.home(), source, -1);
            QVERIFY2(r.exitCode == 0,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.output)));
            if (r.output.contains(u"going on after them"))
                ++resumed;
        }
        const QString problems = storeToolProblems(env.home());
        QVERIFY2(problems.isEmpty(),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problems)));
        env.reopen();
        checkInbox(env, messages, attachEvery);
        // And a further run takes in nothing.
        const ToolRun again = runImportTool(env.home(), source, -1);
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QVERIFY2(again.output.contains(u"imported 0 message(s)"), qPrintable(again.output));
        env.reopen();
        QCOMPARE(env.subjects().size(), messages);
    }
    qInfo("full import of %d messages: %lld ms; %d kills landed, %d runs went on after one",
        messages, fullRunMs, kills, resumed);
    QVERIFY(kills > 0);
}

QTEST_GUILESS_MAIN(tst_ImportBatch)
#include "tst_importbatch.moc"
