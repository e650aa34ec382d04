// A mail check killed with SIGKILL at many moments: the next check completes, every message is
// in "Messages Received" exactly once, no attachment file is left without its message, and the
// store's checker finds the mailboxes clean.

#include "core/settings/settings.h"
#include "dovecotfixture.h"
#include "receivetestkit.h"
#include "testseed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace ReceiveTestKit;

namespace {

constexpr int kMessages = 200;

QString driverPath()
{
    return qEnvironmentVariable("MAVREL_RECEIVE_DRIVER");
}

QString storeToolPath()
{
    return qEnvironmentVariable("MAVREL_STORE_TOOL");
}

void fillServer(DovecotFixture &dovecot)
{
    for (const QString &file : dovecot.messageFiles())
        QFile::remove(file);
    for (int i = 1; i <= kMessages; ++i)
        dovecot.addMessage(message(i, 3000, i % 3 == 0));
}

struct Run
{
    int exitCode = -1;
    bool killed = false;
    QString output;
};

// Starts the driver; with killAfterMs >= 0 kills it with SIGKILL after that long (when it is
// still running).
Run runDriver(const QString &home, int killAfterMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(driverPath(), { QStringLiteral("--home"), home });
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (killAfterMs >= 0) {
        if (!p.waitForFinished(killAfterMs)) {
            p.kill(); // SIGKILL
            r.killed = true;
        }
    }
    p.waitForFinished(120000);
    r.exitCode = r.killed ? -1 : p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

} // namespace

class tst_ReceiveCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedCheck_data();
    void killedCheck();
};

void tst_ReceiveCrash::killedCheck_data()
{
    QTest::addColumn<bool>("deleteFromHost");
    QTest::newRow("DeleteFromHost on") << true;
    QTest::newRow("DeleteFromHost off") << false;
}

void tst_ReceiveCrash::killedCheck()
{
    QFETCH(bool, deleteFromHost);
    if (driverPath().isEmpty())
        QSKIP("MAVREL_RECEIVE_DRIVER is not set");
    DovecotFixture dovecot;
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));

    const int rounds = longTestRun() ? 30 : 3;
    // Normal runs use fixed moments; long runs new ones each time.
    QRandomGenerator rng(testSeed(deleteFromHost ? 1234 : 5678));
    qint64 fullRunMs = 0;
    int kills = 0;
    for (int round = 0; round <= rounds; ++round) {
        ReceiveStoreFixture env;
        Settings.POP3Server = dovecot.host();
        Settings.POP3Port = dovecot.pop3Port();
        Settings.ID = dovecot.user();
        Settings.POP3Password = dovecot.password();
        Settings.DeleteFromHost = deleteFromHost;
        SaveSettings();
        fillServer(dovecot);

        if (round == 0) {
            // A check that runs to its end gives the time over which the kills are spread.
            QElapsedTimer t;
            t.start();
            const Run r = runDriver(env.home(), -1);
            fullRunMs = t.elapsed();
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        } else {
            // One to three kills in a row, each at a moment of its own, then a check that ends.
            const int killsThisRound = 1 + int(rng.bounded(longTestRun() ? 3 : 2));
            for (int k = 0; k < killsThisRound; ++k) {
                const int at = int(rng.bounded(qMax<qint64>(fullRunMs, 50) + 1));
                const Run r = runDriver(env.home(), at);
                kills += r.killed ? 1 : 0;
                // A check that ended before its kill: the first one was slow (a busy
                // machine); aim earlier from now on.
                if (!r.killed)
                    fullRunMs = qMax<qint64>(50, fullRunMs / 2);
            }
            const Run r = runDriver(env.home(), -1);
            QVERIFY2(r.exitCode == 0,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.output)));
        }

        if (!storeToolPath().isEmpty()) {
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(storeToolPath(), { QStringLiteral("--home"), env.home() });
            QVERIFY(tool.waitForFinished(60000));
            QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                qPrintable(QStringLiteral("round %1: mavrel-store: %2")
                               .arg(round)
                               .arg(QString::fromLocal8Bit(tool.readAll()))));
        }
        env.reopen();
        const QStringList subjects = env.subjects();
        QVERIFY2(env.duplicateSubjects().isEmpty(),
            qPrintable(QStringLiteral("round %1: twice: %2")
                           .arg(round)
                           .arg(env.duplicateSubjects().join(u", "))));
        QCOMPARE(subjects.size(), kMessages);
        const QStringList problems = env.attachmentProblems();
        QVERIFY2(problems.isEmpty(),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problems.join(u'\n'))));
        if (!deleteFromHost)
            QCOMPARE(dovecot.messageCount(), kMessages);

        // And a further check brings nothing.
        const Run again = runDriver(env.home(), -1);
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QVERIFY2(again.output.contains(QLatin1String("stored 0")), qPrintable(again.output));
    }
    qInfo("full check of %d messages: %lld ms; %d kills landed", kMessages, fullRunMs, kills);
    QVERIFY(kills > 0);
}

QTEST_GUILESS_MAIN(tst_ReceiveCrash)
#include "tst_receivecrash.moc"
