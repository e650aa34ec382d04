// The mavrel-store checker run as users run it, on sound and broken program folders.

#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "storetestutil.h"
#include "tempstore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace StoreTest;

namespace {

// Runs the mavrel-store program as a separate process on a program folder and compares its exit
// code and output with what is expected. Each test makes a Folder, whose constructor stores three
// messages and moves one, leaving two in m0 and one in m2, and writes the settings that name the
// mailboxes. The test then breaks something, with patch() or by removing a file, and calls run().
// Store and settings are closed by the time the constructor returns, so the checker reads finished
// files. Exit code 0 stands for a folder in order and 1 for problems found.
struct Folder
{
    QTemporaryDir tmp;
    QString home;
    QString mailbox;

    Folder()
    {
        home = tmp.path() + QStringLiteral("/home");
        mailbox = home + QStringLiteral("/mailbox/");
        TNMailBox store;
        store.setMailBoxes(primaryCatalogue());
        store.setMailBoxDirectory(mailbox);
        for (int i = 0; i < 3; ++i) {
            store.setCurrentMailBoxNumber(1);
            store.setMsg_Subject(QString::number(i));
            store.setMsg_Flag('U');
            store.setMsg_Text({ QStringLiteral("message %1").arg(i) });
            store.AddMessage();
        }
        store.setCurrentMailBoxNumber(1);
        store.setMsg_Number(2);
        store.MoveMessage(QStringLiteral("m2"));
        // The settings name the catalogue (the checker reads its section).
        qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toUtf8());
        SettingsStore settings(SettingsStore::fileForProgramFolder(home));
        for (const char *name : { "m0", "m1", "m2", "m3" })
            settings.writeString(
                QStringLiteral("Mailboxes"), QLatin1String(name), QStringLiteral("x"));
    }
    // Options go before the folder on the command line. Standard output and standard error are
    // joined, so a test can search both at once. If the program does not start or takes over 30
    // seconds the code is -1, which matches neither 0 nor 1.
    std::pair<int, QString> run(const QStringList &extra = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MAVREL_STORE_TOOL), extra + QStringList { home });
        if (!p.waitForFinished(30000))
            return { -1, QString() };
        return { p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()) };
    }
    // Overwrites bytes in place, or adds them where the file is too short: at position 0 of the
    // empty m1.mbx, "leftover" makes a file of 8 bytes. It returns void because QVERIFY leaves the
    // function it stands in with a plain return.
    void patch(const QString &file, qint64 at, const QByteArray &bytes) const
    {
        QByteArray data = readAll(mailbox + file);
        data.replace(at, bytes.size(), bytes);
        QVERIFY(writeAll(mailbox + file, data));
    }
};

} // namespace

class TestMavrelStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void soundFolderPasses();
    void problemsNameFileAndRecord_data();
    void problemsNameFileAndRecord();
    void attachmentIndex();
    void recoverOption();
};

void TestMavrelStore::soundFolderPasses()
{
    Folder f;
    const auto [code, output] = f.run();
    QVERIFY2(code == 0, qPrintable(output));
    // Two messages in m0 and one in m2 make three; m1 and m3 are empty but are checked as well.
    QVERIFY2(output.contains(QLatin1String("checked 4 mailbox(es) with 3 message(s)")),
        qPrintable(output));
    QVERIFY(output.contains(QLatin1String("no problems")));
}

void TestMavrelStore::problemsNameFileAndRecord_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The same four bytes are filled anew for the second row. The first row has its own copy of
    // the value and keeps 9999.
    QByteArray v(4, '\0');
    putLE(v, 0, 9999, 4);
    QTest::newRow("offset past the message file")
        << QStringLiteral("m0.idx") << qint64(2 * 267 + 252) << v
        << QStringLiteral("mailbox/m0.idx: record 2: message bytes");
    putLE(v, 0, 5, 4);
    // Position 248 lies in the first 267 bytes, so this changes the header and not a record.
    QTest::newRow("Waste that does not add up")
        << QStringLiteral("m0.idx") << qint64(248) << v
        << QStringLiteral("mailbox/m0.idx: header: the message sizes");
    // The moved message is "message 1", 9 characters and a line end of 2, so its closing zero byte
    // is at position 11. The fault is in the .mbx file but is reported for the index record that
    // points there.
    QTest::newRow("missing zero byte")
        << QStringLiteral("m2.mbx") << qint64(11) << QByteArray("x")
        << QStringLiteral("mailbox/m2.idx: record 1: the message at 0");
    // m1 holds no messages, so its end is at 0 and all 8 bytes of "leftover" lie beyond it.
    QTest::newRow("stray bytes after the end")
        << QStringLiteral("m1.mbx") << qint64(0) << QByteArray("leftover")
        << QStringLiteral("mailbox/m1.mbx: 8 bytes beyond EndOffset");
    QTest::newRow("scratch file present")
        << QStringLiteral("sjgafhge.idx") << qint64(0) << QByteArray("x")
        << QStringLiteral("mailbox/sjgafhge.idx: scratch file");
    // The leading '-' is a sign to the test to remove the file; position and bytes are not used in
    // this row.
    QTest::newRow("catalogued mailbox missing")
        << QStringLiteral("-m3.idx") << qint64(0) << QByteArray()
        << QStringLiteral("mailbox/m3.idx: the index file is missing");
}

void TestMavrelStore::problemsNameFileAndRecord()
{
    QFETCH(QString, file);
    QFETCH(qint64, at);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    Folder f;
    if (file.startsWith(u'-'))
        QVERIFY(QFile::remove(f.mailbox + file.mid(1)));
    else
        f.patch(file, at, bytes);
    const auto [code, output] = f.run();
    QCOMPARE(code, 1);
    QVERIFY2(output.contains(expected), qPrintable(output));
}

void TestMavrelStore::attachmentIndex()
{
    Folder f;
    {
        TAttachmentManager attachments(f.home);
        TMIMEAttachment a;
        a.FileName = QStringLiteral("one.txt");
        QCOMPARE(attachments.AddAttachment(a), 1);
        // AddAttachment has filled in Location but leaves writing the data file to its caller, so
        // record 1 becomes complete here and record 2 does not.
        QVERIFY(writeAll(a.Location, "data"));
        TMIMEAttachment b;
        b.FileName = QStringLiteral("two.txt");
        QCOMPARE(attachments.AddAttachment(b), 2); // its data file never written
    }
    auto [code, output] = f.run();
    QCOMPARE(code, 1);
    QVERIFY2(
        output.contains(QLatin1String("attach/attach.idx: record 2: its data file a2 is missing")),
        qPrintable(output));
    // The sound attachment must not be mentioned. This is checked before m0 is patched, since the
    // next output does name a record 1.
    QVERIFY(!output.contains(QLatin1String("record 1:")));
    // A message that names attachment records beyond Count.
    QByteArray range(8, '\0');
    // Positions 256 and 260 of a message record hold the first and last attachment number. The
    // range 2 to 5 starts inside the index, which has two records, and ends outside it.
    putLE(range, 0, 2, 4);
    putLE(range, 4, 5, 4);
    f.patch(QStringLiteral("m0.idx"), 267 + 256, range);
    std::tie(code, output) = f.run();
    QVERIFY2(output.contains(QLatin1String("mailbox/m0.idx: record 1: attachment records 2 to 5")),
        qPrintable(output));
}

void TestMavrelStore::recoverOption()
{
    Folder f;
    // Two faults of different kinds: stray bytes in m1, and in m0 a header that claims more
    // records than there are.
    f.patch(QStringLiteral("m1.mbx"), 0, QByteArray("leftover"));
    QByteArray v(2, '\0');
    putLE(v, 0, 7, 2);
    f.patch(QStringLiteral("m0.idx"), 264, v); // Count 7 of 2 records
    auto [code, output] = f.run();
    QCOMPARE(code, 1);
    // The plain run before only reported, so the damage is still there to be recovered. With
    // --recover the program repairs first, and the exit code speaks of the folder afterwards.
    std::tie(code, output) = f.run({ QStringLiteral("--recover") });
    QVERIFY2(code == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("recovered: The mailbox \"m0\"")), qPrintable(output));
    // A new process confirms that the repair is on disk, and --quiet prints nothing at all when
    // there is nothing to report.
    std::tie(code, output) = f.run({ QStringLiteral("--quiet") });
    QCOMPARE(code, 0);
    QCOMPARE(output, QString());
}

QTEST_GUILESS_MAIN(TestMavrelStore)
#include "tst_mavrelstore.moc"
