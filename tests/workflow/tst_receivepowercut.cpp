// Power cuts during a mail check. The crash test's driver runs under the write-cache layer,
// which logs every change it makes to the program folder; it dies at a random moment (at a
// given operation, or after a given time), and the folder is then replaced by a state that a
// power cut at that moment could have left: only what was flushed is sure to be there (the
// model is in powercutstate.h). The next check on that state must end with every message in
// "Messages Received" exactly once and as a check without cuts stores it, every attachment
// file it names there, and the store's checker content. The server keeps what it had not yet
// deleted, so a message the check let it delete before the cut must be among them.
//
// The layer's own test comes first: a layer that kept everything, or lost flushed data, or
// missed an operation of the driver, fails it.

#include "core/mime/mimeattachment.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "crashdriver.h"
#include "dovecotfixture.h"
#include "folderdigest.h"
#include "powercutstate.h"
#include "receivetestkit.h"
#include "testseed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace ReceiveTestKit;
using PowerCut::Unflushed;

namespace {

constexpr int kMessages = 150;

QString driverPath()
{
    return qEnvironmentVariable("MAVREL_RECEIVE_DRIVER");
}

// The server's file of each message, by number (1-based).
QStringList fillServer(DovecotFixture &dovecot)
{
    dovecot.clearMessages();
    QStringList names { QString() };
    for (int i = 1; i <= kMessages; ++i)
        names.append(dovecot.addMessage(message(i, 3000, i % 3 == 0)));
    return names;
}

// The numbers of the messages the server no longer has.
QList<int> deletedOnServer(const DovecotFixture &dovecot, const QStringList &names)
{
    QStringList present;
    for (const QString &file : dovecot.messageFiles())
        present.append(QFileInfo(file).fileName().section(u':', 0, 0));
    QList<int> gone;
    for (int i = 1; i < names.size(); ++i) {
        if (!present.contains(names[i]))
            gone.append(i);
    }
    return gone;
}

// Each message of the inbox, by subject: its stored text and, for each attachment, its
// record's file name and the bytes of its data file.
QMap<QString, QByteArray> storedMessages(ReceiveStoreFixture &env)
{
    QMap<QString, QByteArray> out;
    TNMailBox &box = env.mailbox();
    box.setCurrentMailBoxNumber(1);
    const int count = box.CurrentMailBoxMessages();
    for (int k = 1; k <= count; ++k) {
        box.setMsg_Number(k);
        box.ReadMessage();
        QByteArray content = box.Msg_Text().join(u'\n').toUtf8();
        for (int a = box.Msg_AttachStart(); a > 0 && a <= box.Msg_AttachEnd(); ++a) {
            TMIMEAttachment att;
            // Not its number: a cut may leave a number unused, so the next check takes others.
            content += "\n-- attachment: ";
            if (!env.attachments().ReadAttachment(a, att)) {
                content += "no record";
                continue;
            }
            QFile file(att.Location);
            content += att.FileName.toUtf8() + '\n'
                + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("no file"));
        }
        out.insert(box.Msg_Subject(), content);
    }
    return out;
}

struct ProbeRun
{
    bool ok = false;
    QString output;
};

ProbeRun runProbe(const QString &dir, const QStringList &steps, const QStringList &environment)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("MAVREL_POWERCUT_PROBE"), QStringList { dir } + steps);
    ProbeRun r;
    r.ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// "name=content" for each name, or "name absent".
QStringList folderState(const QString &dir, const QStringList &names)
{
    QStringList out;
    for (const QString &name : names) {
        QFile file(dir + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            out.append(name + u'=' + QString::fromUtf8(file.readAll()));
        else
            out.append(name + QStringLiteral(" absent"));
    }
    return out;
}

} // namespace

// On failure, the cuts of the round in full (a test's message is cut short), then
// what failed.
#define CUT_CHECK(condition, what)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            qWarning("round %d:\n%s", round, qPrintable(story.join(u'\n')));                       \
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(what)));                \
        }                                                                                          \
    } while (false)

class tst_ReceivePowerCut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layer_data();
    void layer();
    void powerCut_data();
    void powerCut();
};

void tst_ReceivePowerCut::initTestCase()
{
    for (const char *name :
        { "MAVREL_RECEIVE_DRIVER", "MAVREL_POWERCUT_LAYER", "MAVREL_POWERCUT_PROBE" }) {
        const QString path = qEnvironmentVariable(name);
        QVERIFY2(!path.isEmpty() && QFileInfo::exists(path),
            qPrintable(QStringLiteral("%1 is not set to a built file").arg(QLatin1String(name))));
    }
}

void tst_ReceivePowerCut::layer_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Unflushed>("mode");
    QTest::addColumn<QStringList>("expected");

    // Before each row the folder holds "a" = "old", flushed and named durably.
    const Unflushed none = Unflushed::NoneKept;
    QTest::newRow("a write without a flush is lost")
        << QStringList { QStringLiteral("write a new") } << none
        << QStringList { QStringLiteral("a=old") };
    QTest::newRow("the same write, everything kept, is there")
        << QStringList { QStringLiteral("write a new") } << Unflushed::AllKept
        << QStringList { QStringLiteral("a=new") };
    QTest::newRow("a flushed write is kept") << QStringList { QStringLiteral("write a new"),
        QStringLiteral("sync a") } << none << QStringList { QStringLiteral("a=new") };
    QTest::newRow("what was appended after the flush is lost") << QStringList {
        QStringLiteral("append a 1"), QStringLiteral("sync a"), QStringLiteral("append a 2")
    } << none << QStringList { QStringLiteral("a=old1") };
    QTest::newRow("a flushed new file without a folder flush is gone")
        << QStringList { QStringLiteral("write b x"), QStringLiteral("sync b") } << none
        << QStringList { QStringLiteral("b absent") };
    QTest::newRow("a flushed new file with a folder flush stays") << QStringList {
        QStringLiteral("write b x"), QStringLiteral("sync b"), QStringLiteral("syncdir .")
    } << none << QStringList { QStringLiteral("b=x") };
    QTest::newRow("a durable name of unflushed data names an empty file")
        << QStringList { QStringLiteral("write b x"), QStringLiteral("syncdir .") } << none
        << QStringList { QStringLiteral("b=") };
    QTest::newRow("a rename over without a folder flush leaves the old file") << QStringList {
        QStringLiteral("write t new"), QStringLiteral("sync t"), QStringLiteral("rename t a")
    } << none << QStringList { QStringLiteral("a=old"), QStringLiteral("t absent") };
    QTest::newRow("a rename over with a folder flush gives the new file")
        << QStringList { QStringLiteral("write t new"), QStringLiteral("sync t"),
               QStringLiteral("rename t a"), QStringLiteral("syncdir .") }
        << none << QStringList { QStringLiteral("a=new"), QStringLiteral("t absent") };
    QTest::newRow("a removal without a folder flush is undone")
        << QStringList { QStringLiteral("unlink a") } << none
        << QStringList { QStringLiteral("a=old") };
    QTest::newRow("a file in a new folder needs the flush of the folder above too")
        << QStringList { QStringLiteral("mkdir d"), QStringLiteral("write d/f x"),
               QStringLiteral("sync d/f"), QStringLiteral("syncdir d") }
        << none << QStringList { QStringLiteral("d/f absent") };
    QTest::newRow("a file in a new folder with both flushes stays") << QStringList {
        QStringLiteral("mkdir d"), QStringLiteral("write d/f x"), QStringLiteral("sync d/f"),
        QStringLiteral("syncdir d"), QStringLiteral("syncdir .")
    } << none << QStringList { QStringLiteral("d/f=x") };
    QTest::newRow("a move to another folder needs the flush of both") << QStringList {
        QStringLiteral("mkdir d"), QStringLiteral("write t x"), QStringLiteral("syncfs"),
        QStringLiteral("rename t d/t"), QStringLiteral("syncdir d")
    } << none << QStringList { QStringLiteral("t=x"), QStringLiteral("d/t absent") };
    QTest::newRow("a move to another folder with both flushes") << QStringList {
        QStringLiteral("mkdir d"), QStringLiteral("write t x"), QStringLiteral("syncfs"),
        QStringLiteral("rename t d/t"), QStringLiteral("syncdir d"), QStringLiteral("syncdir .")
    } << none << QStringList { QStringLiteral("t absent"), QStringLiteral("d/t=x") };
    QTest::newRow("syncfs keeps everything before it")
        << QStringList { QStringLiteral("write a new"), QStringLiteral("write b x"),
               QStringLiteral("syncfs"), QStringLiteral("write a later") }
        << none << QStringList { QStringLiteral("a=new"), QStringLiteral("b=x") };
}

void tst_ReceivePowerCut::layer()
{
    QFETCH(QStringList, steps);
    QFETCH(Unflushed, mode);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(dir));
    const ProbeRun setup = runProbe(dir,
        { QStringLiteral("write a old"), QStringLiteral("sync a"), QStringLiteral("syncdir .") },
        {});
    QVERIFY2(setup.ok, qPrintable(setup.output));

    const PowerCut::Snapshot snapshot = PowerCut::takeSnapshot(dir);
    const QString log = tmp.filePath(QStringLiteral("changes.log"));
    const ProbeRun run = runProbe(dir, steps, PowerCut::layerEnvironment(dir, log));
    QVERIFY2(run.ok, qPrintable(run.output));
    // As the process left it: the layer lets every operation through.
    QStringList names;
    for (const QString &e : expected)
        names.append(e.section(u'=', 0, 0).section(u' ', 0, 0));

    QRandomGenerator rng(1);
    const PowerCut::Restored restored
        = PowerCut::restoreAfterPowerCut(snapshot, log, mode, rng, dir);
    QVERIFY2(restored.error.isEmpty(), qPrintable(restored.error));
    QVERIFY(restored.records > 0);
    QCOMPARE(folderState(dir, names), expected);
}

void tst_ReceivePowerCut::powerCut_data()
{
    QTest::addColumn<bool>("deleteFromHost");
    QTest::newRow("DeleteFromHost on") << true;
    QTest::newRow("DeleteFromHost off") << false;
}

void tst_ReceivePowerCut::powerCut()
{
    QFETCH(bool, deleteFromHost);
    DovecotFixture dovecot;
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    const QTemporaryDir logs;
    QVERIFY(logs.isValid());
    const QString log = logs.filePath(QStringLiteral("changes.log"));

    const int rounds = longTestRun() ? 200 : 12;
    QRandomGenerator rng(testSeed(deleteFromHost ? 4321 : 8765));
    qint64 fullRunMs = 0;
    int fullRunRecords = 0;
    QMap<QString, QByteArray> reference;
    int cuts = 0;
    int cutsAfterDeletes = 0;
    QList<int> orphanRounds;
    QStringList firstOrphans;
    QElapsedTimer total;
    total.start();
    for (int round = 0; round <= rounds; ++round) {
        ReceiveStoreFixture env;
        saveDriverAccount(env, dovecot, deleteFromHost);
        const QStringList serverNames = fillServer(dovecot);

        if (round == 0) {
            // A check under the layer that runs to its end: the time and the operations over
            // which the cuts are spread, the messages as they are to be stored, and a proof
            // that the log holds every change the driver made: built again with everything
            // kept, the folder is as the driver left it.
            const PowerCut::Snapshot before = PowerCut::takeSnapshot(env.home());
            QElapsedTimer t;
            t.start();
            const DriverRun r = PowerCut::runUnderLayer(driverPath(), env.home(), log, -1);
            fullRunMs = t.elapsed();
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
            const QStringList left = folderDigest(env.home());
            const PowerCut::Restored all
                = PowerCut::restoreAfterPowerCut(before, log, Unflushed::AllKept, rng, env.home());
            QVERIFY2(all.error.isEmpty(), qPrintable(all.error));
            QCOMPARE(folderDigest(env.home()), left);
            fullRunRecords = all.records;
            env.reopen();
            reference = storedMessages(env);
            QCOMPARE(reference.size(), kMessages);
            continue;
        }

        // One or two cuts in a row, each on the state the one before left.
        QStringList story;
        const int cutsThisRound = 1 + int(rng.bounded(2));
        for (int k = 0; k < cutsThisRound; ++k) {
            const PowerCut::Snapshot before = PowerCut::takeSnapshot(env.home());
            // Mostly at an operation, which a seed repeats; now and then after a time, as the
            // crash test kills.
            const bool atRecord = rng.bounded(4) != 0;
            // Past the operations of a whole check too: the power fails after its end, when
            // the server has deleted what it was told to and the system has not yet written
            // everything.
            const int killAt = 1 + int(rng.bounded(quint32(qMax(fullRunRecords * 9 / 8, 1))));
            const int killAfterMs = int(rng.bounded(quint32(qMax<qint64>(fullRunMs, 50) + 1)));
            const DriverRun r = PowerCut::runUnderLayer(
                driverPath(), env.home(), log, atRecord ? -1 : killAfterMs, atRecord ? killAt : 0);
            QVERIFY2(!r.hung, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.output)));
            const bool died = r.killed || r.signal == SIGKILL;
            // A check that ended before its cut: the power fails after it, with what the
            // system had not yet written still lost.
            QVERIFY2(died || r.exitCode == 0,
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(r.output)));
            static const Unflushed modes[]
                = { Unflushed::NoneKept, Unflushed::SomeKept, Unflushed::SomeKeptTorn,
                      Unflushed::SomeKept, Unflushed::NamesKept, Unflushed::DataKept };
            const Unflushed mode = modes[rng.bounded(quint32(std::size(modes)))];
            const QList<int> gone = deletedOnServer(dovecot, serverNames);
            const PowerCut::Restored cut
                = PowerCut::restoreAfterPowerCut(before, log, mode, rng, env.home());
            QVERIFY2(cut.error.isEmpty(), qPrintable(cut.error));
            ++cuts;
            cutsAfterDeletes += gone.isEmpty() ? 0 : 1;
            story.append(QStringLiteral("cut %1: %2 (of %3 operations), %4; %5 deleted on the "
                                        "server; lost:\n  %6")
                             .arg(k + 1)
                             .arg(!died         ? QStringLiteral("after the end")
                                     : atRecord ? QStringLiteral("before operation %1").arg(killAt)
                                                : QStringLiteral("after %1 ms").arg(killAfterMs))
                             .arg(cut.records)
                             .arg(QLatin1String(PowerCut::unflushedName(mode)))
                             .arg(gone.size())
                             .arg(cut.lost.join(QStringLiteral("\n  "))));
        }

        const DriverRun r = runCrashDriver(driverPath(), env.home(), -1);
        CUT_CHECK(r.exitCode == 0, r.output);
        const QString storeProblems = storeToolProblems(env.home());
        CUT_CHECK(storeProblems.isEmpty(), storeProblems);
        env.reopen();
        CUT_CHECK(env.duplicateSubjects().isEmpty(),
            QStringLiteral("twice: ") + env.duplicateSubjects().join(u", "));
        const QMap<QString, QByteArray> stored = storedMessages(env);
        QStringList missing;
        QStringList differing;
        for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
            if (!stored.contains(it.key()))
                missing.append(it.key());
            else if (stored.value(it.key()) != it.value())
                differing.append(it.key());
        }
        CUT_CHECK(missing.isEmpty(), QStringLiteral("lost: ") + missing.join(u", "));
        CUT_CHECK(
            differing.isEmpty(), QStringLiteral("stored differently: ") + differing.join(u", "));
        QCOMPARE(stored.size(), kMessages);
        // A file the mailbox names must be there. A data file that nothing names wastes
        // only room; it is told at the end, so that the rounds after it still run.
        QStringList missingFiles;
        QStringList orphans;
        for (const QString &problem : env.attachmentProblems())
            (problem.startsWith(QLatin1String("orphan: ")) ? orphans : missingFiles)
                .append(problem);
        CUT_CHECK(missingFiles.isEmpty(), missingFiles.join(u'\n'));
        if (!orphans.isEmpty() && orphanRounds.isEmpty()) {
            qWarning("round %d:\n%s", round, qPrintable(story.join(u'\n')));
            firstOrphans = orphans;
        }
        if (!orphans.isEmpty())
            orphanRounds.append(round);
        if (!deleteFromHost)
            QCOMPARE(dovecot.messageCount(), kMessages);

        const DriverRun again = runCrashDriver(driverPath(), env.home(), -1);
        CUT_CHECK(again.exitCode == 0, again.output);
        CUT_CHECK(again.output.contains(QLatin1String("stored 0")), again.output);
    }
    qInfo("full check of %d messages under the layer: %lld ms, %d operations; %d cuts, %d of "
          "them after the server had deleted messages; %lld s in all",
        kMessages, fullRunMs, fullRunRecords, cuts, cutsAfterDeletes, total.elapsed() / 1000);
    QVERIFY(cuts >= rounds);
    const QString orphaned = QStringLiteral("data files no message names after %1 of %2 rounds "
                                            "(the first, round %3: %4)")
                                 .arg(orphanRounds.size())
                                 .arg(rounds)
                                 .arg(orphanRounds.value(0))
                                 .arg(firstOrphans.join(QStringLiteral(", ")));
    // Such files were left when a cut undid the removals of a recovery whose folder was not
    // flushed before the log that named them was emptied: a leak, no message lost.
    QVERIFY2(orphanRounds.isEmpty(), qPrintable(orphaned));
}

QTEST_GUILESS_MAIN(tst_ReceivePowerCut)
#include "tst_receivepowercut.moc"
