// Damaged program folders, each crafted for one case, opened as the program's start-up opens
// them and repaired by `mavrel-store --recover`: the intact messages come through byte for
// byte, the damage is reported where it is damage, a message file is never shortened, and
// nothing outside the program folder changes.

#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "core/store/mailbox.h"
#include "core/workflow/receivejournal.h"
#include "damagedfolder.h"
#include "fulldisk.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <unistd.h>

namespace {

using namespace MsgIndexRec;
using Survivors = QMap<QString, QList<int>>;

struct DamageCase
{
    const char *name;
    std::function<void(DamagedFolder &)> build;
    // The messages that must come through, by mailbox: their numbers as written, in the
    // order the mailbox lists them afterwards. A mailbox not named must come out empty.
    Survivors survivors;
    // The mailboxes whose damage is reported, in catalogue order, and how many records
    // each report says could not be read.
    QStringList reported = {};
    int unreadable = 0;
};

QList<int> upTo(int last)
{
    QList<int> numbers;
    for (int n = 1; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

const QString m0 = QStringLiteral("m0");
const QString m1 = QStringLiteral("m1");
const QString m3 = QStringLiteral("m3");
const QString m0idx = QStringLiteral("mailbox/m0.idx");
const QString m0mbx = QStringLiteral("mailbox/m0.mbx");

qint64 endOf(const DamagedFolder &f, const QString &name, int k)
{
    const DamagedFolder::Message m = f.message(name, k);
    return qint64(m.record.Offset) + m.record.Size;
}

// Three messages in the received mail and two sent ones that no damage touches.
void threeAndTwo(DamagedFolder &f)
{
    f.addMessages(m0, 3);
    f.addMessages(m1, 2);
}

const QList<DamageCase> &damageCases()
{
    static const QList<DamageCase> cases = {
        { "sound folder",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.addMessages(QStringLiteral("m2"), 1);
            },
            { { m0, upTo(3) }, { m1, upTo(2) }, { QStringLiteral("m2"), upTo(1) } } },
        // Record by record it is what an append cut short before its first header write
        // leaves, and the messages are all there: they are kept, not wiped.
        { "all-zero index header",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m0, [](TMailBoxHeader &h) { h = {}; });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } } },
        { "all-zero index header and a torn record between intact ones",
            [](DamagedFolder &f) {
                f.addMessages(m0, 4);
                f.editHeader(m0, [](TMailBoxHeader &h) { h = {}; });
                f.editRecord(m0, 2, [](TMsgIndexRec &r) { r.Size = 0; });
            },
            { { m0, { 1, 3, 4 } } }, { m0 }, 1 },
        { "EndOffset and BoxSize smaller than the message file",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.BoxSize = h.EndOffset = 10; });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m0 } },
        { "Count 1 of 100 records",
            [](DamagedFolder &f) {
                f.addMessages(m0, 100);
                f.addMessages(m1, 2);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = 1; });
            },
            { { m0, upTo(100) }, { m1, upTo(2) } }, { m0 } },
        { "Count below the records and one of those beyond it unreadable",
            [](DamagedFolder &f) {
                f.addMessages(m0, 6);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = 2; });
                f.editRecord(m0, 4, [](TMsgIndexRec &r) { r.Offset = 999999; });
            },
            { { m0, { 1, 2, 3, 5, 6 } } }, { m0 }, 1 },
        { "Count beyond the records",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = 5; });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m0 } },
        { "negative Count",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = -4; });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m0 } },
        { "Waste that does not add up",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Waste = 9; });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m0 } },
        // The texts read up to their first zero byte, not to the field's end.
        { "length bytes 255 in From, Subject and Date",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                for (int field : { FromOffset, SubjectOffset, DateOffset })
                    f.patch(m0idx, DamagedFolder::recordByte(2, field), QByteArray(1, '\xff'));
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m0 } },
        // An empty mailbox whose message file went missing: the file is made again, and the
        // counters that do not fit an empty mailbox are set right at once.
        { "message file of an empty mailbox missing, BoxSize not 0",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editHeader(m3, [](TMailBoxHeader &h) { h.BoxSize = 7; });
                f.remove(QStringLiteral("mailbox/m3.mbx"));
            },
            { { m0, upTo(3) }, { m1, upTo(2) } }, { m3 } },
        { "index shorter than its header",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.writeRawFile(m0idx, QByteArray(100, 'x'));
            },
            { { m1, upTo(2) } }, { m0 } },
        { "message file cut inside the last message",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.truncate(m0mbx, endOf(f, m0, 2) + 3);
            },
            { { m0, upTo(2) }, { m1, upTo(2) } }, { m0 }, 1 },
        { "record pointing past the message file",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.editRecord(m0, 2, [](TMsgIndexRec &r) { r.Offset = 5000; });
            },
            { { m0, { 1, 3 } }, { m1, upTo(2) } }, { m0 }, 1 },
        { "records overlapping",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                const qint32 into = f.message(m0, 2).record.Offset + 1;
                f.editRecord(m0, 3, [into](TMsgIndexRec &r) { r.Offset = into; });
            },
            { { m0, upTo(2) }, { m1, upTo(2) } }, { m0 }, 1 },
        { "message without its terminating zero",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                f.patch(m0mbx, endOf(f, m0, 2) - 1, "x");
            },
            { { m0, { 1, 3 } }, { m1, upTo(2) } }, { m0 }, 1 },
        // A crash between an append's record and its header: finished, as its messages
        // and records came through whole; no damage to report.
        { "append cut short before its header",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                const qint32 end = qint32(endOf(f, m0, 1));
                f.editHeader(m0, [end](TMailBoxHeader &h) {
                    h.Count = 1;
                    h.BoxSize = h.EndOffset = end;
                });
            },
            { { m0, upTo(3) }, { m1, upTo(2) } } },
        // A crash before the record: the message's bytes stay, as waste.
        { "append cut short before its record",
            [](DamagedFolder &f) {
                threeAndTwo(f);
                const qint32 end = qint32(endOf(f, m0, 2));
                f.editHeader(m0, [end](TMailBoxHeader &h) {
                    h.Count = 2;
                    h.BoxSize = h.EndOffset = end;
                });
                f.truncate(m0idx, 3 * RecordSize + 100);
            },
            { { m0, upTo(2) }, { m1, upTo(2) } } },
        { "two mailboxes damaged at once",
            [](DamagedFolder &f) {
                f.addMessages(m0, 4);
                f.addMessages(m3, 2);
                f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = 1; });
                f.editHeader(m3, [](TMailBoxHeader &h) { h.BoxSize = h.EndOffset = 5; });
            },
            { { m0, upTo(4) }, { m3, upTo(2) } }, { m0, m3 } },
    };
    return cases;
}

// What must not change: every file outside the program folder, and the bytes a message file
// held (a repair may add to a message file, never take away).
struct Snapshot
{
    QStringList outside;
    QMap<QString, QByteArray> messageFiles;
    QMap<QString, QByteArray> indexFiles; // as the repair must keep them
};

QStringList outsideProgramFolder(const DamagedFolder &f)
{
    QStringList lines;
    for (const QString &line : DamagedFolder::listing(f.root())) {
        if (!line.startsWith(QLatin1String("/home/")) && !line.startsWith(QLatin1String("/home:")))
            lines.append(line);
    }
    return lines;
}

Snapshot snapshot(const DamagedFolder &f)
{
    Snapshot s;
    s.outside = outsideProgramFolder(f);
    for (const QString &name : f.mailBoxNames()) {
        const QString mbx = QStringLiteral("mailbox/") + name + QStringLiteral(".mbx");
        if (f.fileExists(mbx))
            s.messageFiles.insert(name, f.fileBytes(mbx));
        s.indexFiles.insert(
            name, f.fileBytes(QStringLiteral("mailbox/") + name + QStringLiteral(".idx")));
    }
    return s;
}

void checkNothingLost(const DamagedFolder &f, const Snapshot &before)
{
    QCOMPARE(outsideProgramFolder(f), before.outside);
    for (auto it = before.messageFiles.cbegin(); it != before.messageFiles.cend(); ++it) {
        const QByteArray now
            = f.fileBytes(QStringLiteral("mailbox/") + it.key() + QStringLiteral(".mbx"));
        QVERIFY2(now.startsWith(it.value()),
            qPrintable(QStringLiteral("%1.mbx lost bytes: %2 before, %3 now")
                           .arg(it.key())
                           .arg(it.value().size())
                           .arg(now.size())));
    }
}

// Every catalogue mailbox read as a window reads it: the list from the index records, then
// each message's fields and text; and each message's bytes in the message file.
void checkSurvivors(TNMailBox &store, const DamagedFolder &f, const Survivors &survivors)
{
    for (const QString &name : f.mailBoxNames()) {
        const QList<int> expected = survivors.value(name);
        store.setCurrentMailBoxName(name);
        const TMsgIndexRecords records = store.ReadIndexRecords();
        QVERIFY2(records.count() == expected.size(),
            qPrintable(QStringLiteral("%1 lists %2 messages, not %3")
                           .arg(name)
                           .arg(records.count())
                           .arg(expected.size())));
        QCOMPARE(store.CurrentMailBoxMessages(), expected.size());
        const QByteArray mbx
            = f.fileBytes(QStringLiteral("mailbox/") + name + QStringLiteral(".mbx"));
        for (int k = 1; k <= records.count(); ++k) {
            const DamagedFolder::Message m = f.message(name, expected.at(k - 1));
            const QString where
                = QStringLiteral("%1 message %2 (written as %3)").arg(name).arg(k).arg(m.number);
            TMsgIndexRec rec;
            QVERIFY(decode(QByteArrayView(records.record(k), RecordSize), rec));
            QVERIFY2(mbx.mid(rec.Offset, rec.Size) == m.bytes, qPrintable(where));
            store.setCurrentMailBoxName(name);
            store.setMsg_Number(k);
            QCOMPARE(store.Msg_From(), m.record.From);
            QCOMPARE(store.Msg_To(), m.record.To);
            QCOMPARE(store.Msg_Subject(), m.record.Subject);
            QCOMPARE(store.Msg_Date(), m.record.Date);
            QCOMPARE(store.Msg_Size(), m.record.Size);
            QCOMPARE(store.Msg_Lines(), m.record.Lines);
            QCOMPARE(store.Msg_Flag(), m.record.Flag);
            store.ReadMessage();
            QVERIFY2(store.Msg_Text() == m.lines, qPrintable(where));
        }
    }
}

QString problemsText(const FolderCheck::Report &report)
{
    QStringList lines;
    for (const MailBoxCheck::Problem &p : report.problems)
        lines.append(p.file + QStringLiteral(": ") + QString::number(p.record)
            + QStringLiteral(": ") + p.text);
    return lines.join(u'\n');
}

// The case of the current row, its folder built.
const DamageCase &buildCase(DamagedFolder &f)
{
    QFETCH(int, row);
    const DamageCase &c = damageCases().at(row);
    c.build(f);
    return c;
}

// What the program's start-up does with the store: the catalogue, the folder, the recovery
// of the store and of a check cut short.
void startStore(TNMailBox &store, TAttachmentManager &attachments, const DamagedFolder &f)
{
    store.setMailBoxes(f.catalogue());
    store.setMailBoxDirectory(f.mailboxDir());
    store.RecoverMailBoxes();
    RecoverInterruptedReceives(store, attachments);
}

} // namespace

class TestDamage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUp_data() { addCases(); }
    void startUp();
    void storeTool_data() { addCases(); }
    void storeTool();
    void eachRepairKeepsItsOwnCopy();
    void compactionOnAFullDisk_data();
    void compactionOnAFullDisk();

private:
    void addCases()
    {
        QTest::addColumn<int>("row");
        for (qsizetype i = 0; i < damageCases().size(); ++i)
            QTest::newRow(damageCases().at(i).name) << int(i);
    }
};

void TestDamage::startUp()
{
    DamagedFolder f;
    const DamageCase &c = buildCase(f);
    if (QTest::currentTestFailed())
        return;
    const Snapshot before = snapshot(f);

    TNMailBox store;
    QSignalSpy reports(&store, &TNMailBox::mailBoxDamaged);
    TAttachmentManager attachments(f.home());
    startStore(store, attachments, f);
    checkSurvivors(store, f, c.survivors);
    if (QTest::currentTestFailed())
        return;

    QStringList reported;
    for (const MailBoxDamage &d : store.damageReports()) {
        reported.append(d.mailBoxName);
        const int kept = int(c.survivors.value(d.mailBoxName).size());
        QCOMPARE(d.messagesKept, kept);
        QCOMPARE(d.messagesDropped, c.unreadable);
        QVERIFY(d.indexRebuilt);
        QCOMPARE(d.keptIndex, d.mailBoxName + QStringLiteral(".idx.damaged"));
        QCOMPARE(f.fileBytes(QStringLiteral("mailbox/") + d.keptIndex),
            before.indexFiles.value(d.mailBoxName));
        // The user reads how many messages were kept and how many could not be read.
        const QString told = c.unreadable > 0
            ? QStringLiteral("with its %1 intact message(s); %2 damaged record(s) were left out")
                  .arg(kept)
                  .arg(c.unreadable)
            : kept > 0
            ? QStringLiteral("with its %1 message(s), all of which could be read").arg(kept)
            : QStringLiteral("No message could be read from its index");
        QVERIFY2(d.text().contains(told), qPrintable(d.text()));
    }
    QCOMPARE(reported, c.reported);
    QCOMPARE(reports.count(), c.reported.size());
    // What was repaired waits for a later run's compaction; nothing else does.
    for (const QString &name : f.mailBoxNames())
        QCOMPARE(store.wasRepaired(name), c.reported.contains(name));
    checkNothingLost(f, before);
    if (QTest::currentTestFailed())
        return;

    // Sound now, and the next start finds nothing to do.
    const QStringList names = f.mailBoxNames();
    const FolderCheck::Report report = FolderCheck::checkFolder(f.home(), &names);
    QVERIFY2(report.problems.isEmpty(), qPrintable(problemsText(report)));
    TNMailBox next;
    TAttachmentManager nextAttachments(f.home());
    startStore(next, nextAttachments, f);
    QVERIFY(next.damageReports().isEmpty());
    checkSurvivors(next, f, c.survivors);
}

void TestDamage::storeTool()
{
    DamagedFolder f;
    const DamageCase &c = buildCase(f);
    if (QTest::currentTestFailed())
        return;
    const Snapshot before = snapshot(f);

    QProcess tool;
    tool.setProcessEnvironment(f.environment());
    tool.start(QStringLiteral(MAVREL_STORE_TOOL), { QStringLiteral("--recover"), f.home() });
    QVERIFY(tool.waitForFinished(60000));
    const QString output
        = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("no problems")), qPrintable(output));
    QCOMPARE(output.count(QLatin1String("recovered: ")), c.reported.size());
    for (const QString &name : c.reported)
        QVERIFY2(
            output.contains(QStringLiteral("recovered: The mailbox \"%1\" is damaged").arg(name)),
            qPrintable(output));

    // What it left needs no more repair when the program opens it.
    TNMailBox store;
    QSignalSpy reports(&store, &TNMailBox::mailBoxDamaged);
    store.setMailBoxes(f.catalogue());
    store.setMailBoxDirectory(f.mailboxDir());
    checkSurvivors(store, f, c.survivors);
    QCOMPARE(reports.count(), 0);
    checkNothingLost(f, before);
}

void TestDamage::eachRepairKeepsItsOwnCopy()
{
    DamagedFolder f;
    f.addMessages(m0, 5);
    QList<QByteArray> damaged;
    for (int run = 1; run <= 3; ++run) {
        // Damage that costs a message each time.
        f.editHeader(m0, [](TMailBoxHeader &h) { h.Count = qint16(h.Count + 1); });
        f.editRecord(m0, 1, [](TMsgIndexRec &r) { r.Size = 0; });
        damaged.append(f.fileBytes(m0idx));
        TNMailBox store;
        TAttachmentManager attachments(f.home());
        startStore(store, attachments, f);
        QCOMPARE(store.damageReports().size(), 1);
        const MailBoxDamage d = store.damageReports().first();
        const QString kept = run == 1 ? QStringLiteral("m0.idx.damaged")
                                      : QStringLiteral("m0.idx.damaged.%1").arg(run);
        QCOMPARE(d.keptIndex, kept);
        QVERIFY2(
            d.text().contains(QLatin1Char('"') + kept + QLatin1Char('"')), qPrintable(d.text()));
        QCOMPARE(d.messagesKept, 5 - run);
    }
    // Every copy as its repair found the index.
    QCOMPARE(f.fileBytes(QStringLiteral("mailbox/m0.idx.damaged")), damaged.at(0));
    QCOMPARE(f.fileBytes(QStringLiteral("mailbox/m0.idx.damaged.2")), damaged.at(1));
    QCOMPARE(f.fileBytes(QStringLiteral("mailbox/m0.idx.damaged.3")), damaged.at(2));
}

void TestDamage::compactionOnAFullDisk_data()
{
    // Free space left, by what of the compaction still fits.
    QTest::addColumn<int>("fits");
    QTest::addColumn<QString>("failing"); // the file whose write runs out of space
    QTest::newRow("not the new message file") << 0 << QStringLiteral("sjgafhge.mbx");
    QTest::newRow("the new message file, not its index") << 1 << QStringLiteral("sjgafhge.idx");
    QTest::newRow("both new files, not the commit") << 2 << QStringLiteral("sjgafhge.job.tmp");
}

void TestDamage::compactionOnAFullDisk()
{
    QFETCH(int, fits);
    QFETCH(QString, failing);
    if (!TmpfsMount::canMount())
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    TmpfsMount disk(mountPoint.path(), 2 * 1024 * 1024);
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    const QString dir = mountPoint.path() + QStringLiteral("/home/mailbox/");
    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Messages Received") });
    store.setMailBoxDirectory(dir);
    // 300 KB of live messages behind as much waste.
    for (int i = 0; i < 60; ++i) {
        store.setCurrentMailBoxNumber(1);
        store.setMsg_Subject(QString::number(i));
        store.setMsg_Flag('U');
        store.setMsg_Text({ QString(10 * 1024, QLatin1Char('a' + i % 26)) });
        store.AddMessage();
    }
    store.setCurrentMailBoxNumber(1);
    QList<int> odd;
    for (int k = 1; k <= 60; k += 2)
        odd.append(k);
    store.DeleteMessages(odd);
    store.setCurrentMailBoxNumber(1);
    const qint64 live = store.CurrentNMailBoxSize() - store.CurrentNMailBoxTrash();
    const auto pages = [](qint64 bytes) { return (bytes + 4095) / 4096 * 4096; };
    const qint64 liveIndex = qint64(store.CurrentMailBoxMessages() + 1) * RecordSize;
    const qint64 room = fits == 0 ? live / 3
        : fits == 1               ? pages(live)
                                  : pages(live) + pages(liveIndex);
    auto bytes = [&dir](const char *file) {
        QFile f(dir + QLatin1String(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray idxBefore = bytes("m0.idx");
    const QByteArray mbxBefore = bytes("m0.mbx");
    QVERIFY(disk.fill(room));
    const qint64 freeBefore = disk.freeBytes();

    try {
        store.setCurrentMailBoxNumber(1);
        store.CompactMailBox();
        QFAIL("the compaction went through on a full disk");
    } catch (const StoreError &e) {
        QVERIFY2(e.text().contains(QLatin1String("No space left on device"))
                && e.text().contains(QLatin1Char('/') + failing + QLatin1Char('"')),
            qPrintable(e.text()));
    }
    // Its scratch files are gone at once, with the space they took; the mailbox is as it was.
    const QStringList scratch = QDir(dir).entryList({ QStringLiteral("sjgafhge*") }, QDir::Files);
    QVERIFY2(scratch.isEmpty(), qPrintable(scratch.join(u' ')));
    QCOMPARE(disk.freeBytes(), freeBefore);
    QCOMPARE(bytes("m0.idx"), idxBefore);
    QCOMPARE(bytes("m0.mbx"), mbxBefore);

    // Given room, the same compaction goes through.
    QVERIFY(disk.releaseFill());
    store.setCurrentMailBoxNumber(1);
    store.CompactMailBox();
    store.setCurrentMailBoxNumber(1);
    QCOMPARE(store.CurrentNMailBoxTrash(), 0);
    QCOMPARE(store.CurrentNMailBoxSize(), live);
    QCOMPARE(store.CurrentMailBoxMessages(), 30);
}

QTEST_GUILESS_MAIN(TestDamage)
#include "tst_damage.moc"
