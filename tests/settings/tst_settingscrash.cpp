// A settings writer killed with SIGKILL at any moment leaves the old file or
// the new one, never a broken one.

#include "core/settings/settingsstore.h"
#include "testseed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The child: rewrites the file for ever, each round one atomic batch whose
// entries must agree with each other.
int runWriter(const QString &path)
{
    SettingsStore store(path);
    const QByteArray filler(3000, 'x');
    // Tell the test we are about to write, so its kill lands among the writes however slow
    // the start of the process was (sanitizer builds start slowly).
    fputs("writing\n", stdout);
    fflush(stdout);
    for (qint32 round = store.readInteger(u"Run"_s, u"Round"_s, 0) + 1;; ++round) {
        SettingsStore::Batch batch(store);
        store.writeInteger(u"Run"_s, u"Round"_s, round);
        store.writeBytes(u"Run"_s, u"Filler"_s, filler + QByteArray::number(round));
        store.writeInteger(u"Check"_s, u"Round"_s, round);
    }
}

} // namespace

class TestSettingsCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesAWholeFile();
};

void TestSettingsCrash::killedWriterLeavesAWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/cfg/mavrel.ini";
    const int kills = longTestRun() ? 300 : 40;
    QRandomGenerator rng(testSeed(40));
    qint32 lastRound = 0;
    int progressed = 0;
    for (int i = 0; i < kills; ++i) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), { u"--writer"_s, path });
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(30000));
        QTest::qSleep(int(rng.bounded(40)));
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished());

        QFile file(path);
        if (!file.exists())
            continue; // killed before the first rename
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool damaged = true;
        const auto sections = SettingsStore::parse(file.readAll(), &damaged);
        QVERIFY2(!damaged, qPrintable(u"after kill %1"_s.arg(i)));
        SettingsStore store(path);
        const qint32 round = store.readInteger(u"Run"_s, u"Round"_s, -1);
        QCOMPARE(store.readInteger(u"Check"_s, u"Round"_s, -2), round);
        QCOMPARE(store.readBytes(u"Run"_s, u"Filler"_s),
            QByteArray(3000, 'x') + QByteArray::number(round));
        QVERIFY(round >= lastRound);
        QVERIFY(!store.hasDamageReport());
        if (round > lastRound)
            ++progressed;
        lastRound = round;
    }
    QVERIFY(progressed > kills / 4); // the kills did land between writes
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSettingsCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingscrash.moc"
