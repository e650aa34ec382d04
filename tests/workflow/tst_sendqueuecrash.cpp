// Sending the queue killed with SIGKILL at many moments, against aiosmtpd: runs are started
// again until the queue is empty; every message reaches the server at least once, none is lost
// from the store and none kept twice (each is in "Messages Sent" once in the end), and the
// store's checker finds the mailboxes clean. A message the server took just before a kill is sent
// again by the next run; those duplicates are counted and printed.

#include "core/compose/headerblock.h"
#include "core/settings/settings.h"
#include "core/store/mailbox.h"
#include "crashdriver.h"
#include "receivetestkit.h"
#include "smtppeer.h"
#include "testseed.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ReceiveTestKit;

namespace {

constexpr int kMessages = 50;

QString driverPath()
{
    return qEnvironmentVariable("MAVREL_SENDQUEUE_DRIVER");
}

QString subjectOf(int i)
{
    return u"queued %1"_s.arg(i, 2, 10, QLatin1Char('0'));
}

using Run = DriverRun;

Run runDriver(const QString &home, int killAfterMs)
{
    return runCrashDriver(driverPath(), home, killAfterMs);
}

// A fresh program folder with kMessages pending messages to the same recipient.
void fillQueue(ReceiveStoreFixture &env, const SmtpPeer &peer)
{
    TSettings &settings = env.settings();
    settings.Name = u"Joe Example"_s;
    settings.RetAddress = u"joe@example.org"_s;
    settings.SMTPServer = peer.host();
    settings.SMTPPort = peer.port();
    env.saveSettings();
    for (int i = 1; i <= kMessages; ++i) {
        HeaderBlockInput in = HeaderBlockFromSettings(settings);
        in.to = { { u"bob@example.org"_s, u"Bob"_s } };
        in.subject = subjectOf(i);
        in.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        for (int line = 0; line < 200; ++line)
            in.text << u"Line %1 of message %2, some words to give it a size."_s.arg(line).arg(i);
        QVERIFY(env.mailbox().append(PrimaryMailbox::Pending, StoredMessage(in, {})) > 0);
    }
}

} // namespace

class tst_SendQueueCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedRun();
};

void tst_SendQueueCrash::killedRun()
{
    QVERIFY2(!driverPath().isEmpty(), "MAVREL_SENDQUEUE_DRIVER is not set");
    auto peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));

    const int rounds = longTestRun() ? 20 : 2;
    QRandomGenerator rng(testSeed(4321));
    qint64 fullRunMs = 0;
    int kills = 0;
    int duplicates = 0;
    QStringList all;
    for (int i = 1; i <= kMessages; ++i)
        all << subjectOf(i);

    for (int round = 0; round <= rounds; ++round) {
        ReceiveStoreFixture env;
        fillQueue(env, *peer);
        peer->clearMessages();
        int runs = 0;
        if (round == 0) {
            // A run that goes to its end gives the time over which the kills are spread.
            QElapsedTimer t;
            t.start();
            const Run r = runDriver(env.home(), -1);
            fullRunMs = t.elapsed();
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        } else {
            // Killed again and again, each time at a moment of its own, until a run ends by
            // itself with the queue empty.
            for (;;) {
                QVERIFY2(++runs < 200, qPrintable(u"round %1: no end"_s.arg(round)));
                const int at = int(rng.bounded(qMax<qint64>(fullRunMs / 3, 30) + 1));
                const Run r = runDriver(env.home(), runs > 40 ? -1 : at);
                if (r.killed) {
                    ++kills;
                    continue;
                }
                QVERIFY2(r.exitCode == 0, qPrintable(u"round %1: %2"_s.arg(round).arg(r.output)));
                break;
            }
        }

        const QString storeProblems = storeToolProblems(env.home());
        QVERIFY2(storeProblems.isEmpty(),
            qPrintable(QStringLiteral("round %1: %2").arg(round).arg(storeProblems)));
        env.reopen();
        // None lost, none twice in the store, in their order: a kill during a move is
        // finished by the next run rather than sent again.
        QCOMPARE(env.subjects(int(PrimaryMailbox::Pending)), QStringList());
        QCOMPARE(env.subjects(int(PrimaryMailbox::Sent)), all);

        // Every one reached the server; a repeat is only ever the message in flight at a kill.
        QString error;
        const QList<SmtpPeer::Message> got = peer->messages(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSet<QString> seen;
        QStringList received;
        for (const SmtpPeer::Message &m : got) {
            received << m.subject;
            seen.insert(m.subject);
        }
        for (const QString &s : all)
            QVERIFY2(seen.contains(s), qPrintable(u"round %1: never sent: %2"_s.arg(round).arg(s)));
        QCOMPARE(seen.size(), kMessages);
        const int repeats = int(got.size()) - kMessages;
        QVERIFY2(round == 0 ? repeats == 0 : repeats < runs,
            qPrintable(u"round %1: %2 repeats in %3 runs"_s.arg(round).arg(repeats).arg(runs)));
        duplicates += repeats;
    }
    qInfo("full run of %d messages: %lld ms; %d kills landed; %d messages reached the server "
          "twice",
        kMessages, fullRunMs, kills, duplicates);
    QVERIFY(kills > 0);
}

QTEST_GUILESS_MAIN(tst_SendQueueCrash)
#include "tst_sendqueuecrash.moc"
