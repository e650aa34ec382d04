// A mail check killed with SIGKILL at many moments: the next check completes, every message is
// in "Messages Received" exactly once, no attachment file is left without its message, and the
// store's checker finds the mailboxes clean.

#include "core/settings/settings.h"
#include "crashdriver.h"
#include "dovecotfixture.h"
#include "receivetestkit.h"
#include "testseed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

using namespace ReceiveTestKit;

namespace {

constexpr int kMessages = 200;

QString driverPath()
{
    return qEnvironmentVariable("MAVREL_RECEIVE_DRIVER");
}

void fillServer(DovecotFixture &dovecot)
{
    for (const QString &file : dovecot.messageFiles())
        QFile::remove(file);
    for (int i = 1; i <= kMessages; ++i)
        dovecot.addMessage(message(i, 3000, i % 3 == 0));
}

using Run = DriverRun;

Run runDriver(const QString &home, int killAfterMs)
{
    return runCrashDriver(driverPath(), home, killAfterMs);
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

    const int rounds = longTestRun() ? 60 : 3;
    // Normal runs use fixed moments; long runs new ones each time.
    QRandomGenerator rng(testSeed(deleteFromHost ? 1234 : 5678));
    qint64 fullRunMs = 0;
    int kills = 0;
    for (int round = 0; round <= rounds; ++round) {
        ReceiveStoreFixture env;
        saveDriverAccount(env, dovecot, deleteFromHost);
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
            // The server's own process for a killed connection may hold the mailbox a moment
            // longer and refuse the login as in use: the next check waits for it, as a user
            // checking again would.
            Run r = runDriver(env.home(), -1);
            for (int wait = 0; wait < 50 && r.exitCode != 0
                 && r.output.contains(QLatin1String("Access Denied Error"));
                 ++wait) {
                QThread::msleep(100);
                r = runDriver(env.home(), -1);
            }
            QVERIFY2(r.exitCode == 0,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.output)));
        }

        const QString storeProblems = storeToolProblems(env.home());
        QVERIFY2(storeProblems.isEmpty(),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(storeProblems)));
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
