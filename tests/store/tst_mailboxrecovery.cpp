// Damaged mailbox files and the start-up recovery of operations cut short.

#include "core/store/mailbox.h"
#include "core/store/mailboxcheck.h"
#include "storetestutil.h"
#include "tempstore.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace StoreTest;

namespace {

// Writes mailbox files with known damage, or in the state a cut-short operation leaves behind, and
// checks what the store salvages, reports and repairs. Each test makes its own Fixture, overwrites
// files in its folder behind the store's back, then either goes on with the open store or calls
// reopen() and RecoverMailBoxes() as a new start would. Afterwards texts() reads the surviving
// messages through the store while problems() examines the files themselves, so a repair has to
// satisfy both. Much of the damage is made by patching threeIndex() at fixed byte positions. Box
// number 1 in the store calls is the mailbox whose files are named m0.
struct Fixture : TempStore
{
    QString path(const char *file) const { return dir + QLatin1String(file); }
    void add(int box, const QString &text) { addMessage(*store, box, text); }
    // Reads a whole mailbox through the public calls, one string per message with its lines joined
    // by '|'. It moves the store's current mailbox and message number, so a test that goes on
    // working with a selection has to select again afterwards.
    QStringList texts(int box)
    {
        QStringList out;
        store->setCurrentMailBoxNumber(box);
        // Messages are numbered from 1, and the count belongs to the mailbox selected just before.
        for (int k = 1; k <= store->CurrentMailBoxMessages(); ++k) {
            store->setCurrentMailBoxNumber(box);
            store->setMsg_Number(k);
            store->ReadMessage();
            out.append(store->Msg_Text().join(u'|'));
        }
        return out;
    }
    // Gathers the findings of the folder check and of the check of each of the four mailboxes. An
    // empty list means the files are consistent; the strings carry file, record and text only so
    // that a failing test can print them.
    QStringList problems() const
    {
        QStringList out;
        const QStringList names { QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2"),
            QStringLiteral("m3") };
        for (const auto &p : MailBoxCheck::checkFolder(dir, names, nullptr))
            out.append(p.file + QLatin1Char(':') + p.text);
        for (const QString &name : names) {
            for (const auto &p : MailBoxCheck::checkMailBox(dir, name).problems)
                out.append(p.file + QLatin1Char(':') + QString::number(p.record) + QLatin1Char(':')
                    + p.text);
        }
        return out;
    }
};

// Three messages "one", "two", "three" in m0: sizes 6, 6 and 8.
QByteArray threeIndex()
{
    // An index is a 267-byte header followed by 267-byte records, so record k starts at k * 267.
    // The offsets run on from the sizes: 0, then 6, then 6 + 6 = 12, and 12 + 8 = 20 is the length
    // of the message file.
    return header(20, 0, 20, 3) + record("", "", "1", "", 6, 1, 0)
        + record("", "", "2", "", 6, 1, 6) + record("", "", "3", "", 8, 1, 12);
}
// The length has to be given: each message ends in a zero byte, and without it the QByteArray
// would stop after "one\r\n". A message takes its text, two bytes of line end and the zero, so
// "three" needs 5 + 2 + 1 = 8.
const QByteArray kThreeMbx("one\r\n\0two\r\n\0three\r\n\0", 20);

} // namespace

// Every slot with a _data partner runs once per row of that partner's table, and each run starts
// from a fresh folder.
class TestMailBoxRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedIndexOpensWithIntactMessages_data();
    void damagedIndexOpensWithIntactMessages();
    void damagedRecordFoundLater();
    void indexRecordsReadInOneGo();
    void randomGarbageNeverCrashes();
    void interruptedAppendIsHarmless();
    void interruptedCompaction_data();
    void interruptedCompaction();
    void interruptedCreation();
    void rewriteLeftoversRemoved();
};

void TestMailBoxRecovery::damagedIndexOpensWithIntactMessages_data()
{
    QTest::addColumn<QByteArray>("idx");
    QTest::addColumn<QByteArray>("mbx");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("foundAtSelect"); // else only the start-up check finds it
    // The rows start from this sound index. three.mid(267) is its records without the header,
    // which lets a row pair intact records with a wrong header.
    const QByteArray three = threeIndex();
    const QStringList all { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    QTest::newRow("Count beyond the records")
        << (header(20, 0, 20, 5) + three.mid(267)) << kThreeMbx << all << true;
    // The records part is 2 * 267 + 100 = 634 bytes: two whole records and 100 bytes of the third.
    // The third message is still whole in the message file, but without its record it cannot be
    // kept.
    QTest::newRow("size not a whole number of records and Count beyond it")
        << (header(20, 0, 20, 3) + three.mid(267, 2 * 267 + 100)) << kThreeMbx
        << QStringList { QStringLiteral("one"), QStringLiteral("two") } << true;
    QTest::newRow("negative Count")
        << (header(20, 0, 20, -4) + three.mid(267)) << kThreeMbx << all << true;
    QTest::newRow("index shorter than its header")
        << QByteArray(100, 'x') << kThreeMbx << QStringList() << true;
    QTest::newRow("empty index file") << QByteArray() << kThreeMbx << QStringList() << true;
    // Message three occupies bytes 12 to 19, so a file of 15 bytes cuts into it and leaves the
    // first two whole.
    QTest::newRow("message file cut short")
        << three << kThreeMbx.left(15)
        << QStringList { QStringLiteral("one"), QStringLiteral("two") } << true;
    // The messages are checked against the message file, not the header that is damaged.
    QTest::newRow("EndOffset differs from BoxSize")
        << (header(20, 0, 17, 3) + three.mid(267)) << kThreeMbx << all << true;
    QByteArray offsetPast = three;
    // Position 252 in a record is the message's offset. Record 2 is changed, so "two" is lost and
    // its neighbours stay. The header still agrees with the file sizes here, and selecting alone
    // does not reveal the damage.
    putLE(offsetPast, 2 * 267 + 252, 5000, 4);
    QTest::newRow("offset past the message file")
        << offsetPast << kThreeMbx << QStringList { QStringLiteral("one"), QStringLiteral("three") }
        << false;
    QByteArray negativeSize = three;
    // Position 244 in a record is the message's size; this is record 1.
    putLE(negativeSize, 267 + 244, -6, 4);
    QTest::newRow("negative size")
        << negativeSize << kThreeMbx
        << QStringList { QStringLiteral("two"), QStringLiteral("three") } << false;
    QByteArray overlap = three;
    // Record 3 now claims bytes 4 to 11, which run into "one" (0 to 5) and cover "two" (6 to 11).
    // The two earlier records are kept and the third is dropped.
    putLE(overlap, 3 * 267 + 252, 4, 4);
    QTest::newRow("overlapping messages")
        << overlap << kThreeMbx << QStringList { QStringLiteral("one"), QStringLiteral("two") }
        << false;
    QByteArray longText = three;
    // A text field that is damaged inside a record costs no message: size and offset still hold,
    // so all three are kept.
    longText[267 + 162] = char(250);
    QTest::newRow("length byte over the capacity") << longText << kThreeMbx << all << false;
    // The sizes already add up to 6 + 6 + 8 = 20, the whole file, which leaves no room for 9 bytes
    // of waste.
    QTest::newRow("waste that does not add up")
        << (header(20, 9, 20, 3) + three.mid(267)) << kThreeMbx << all << false;
}

void TestMailBoxRecovery::damagedIndexOpensWithIntactMessages()
{
    QFETCH(QByteArray, idx);
    QFETCH(QByteArray, mbx);
    QFETCH(QStringList, kept);
    QFETCH(bool, foundAtSelect);
    Fixture f;
    // The fixture's store is already open, but m0 has not been selected yet, so these files are
    // what it meets on the first selection.
    QVERIFY(writeAll(f.path("m0.idx"), idx));
    QVERIFY(writeAll(f.path("m0.mbx"), mbx));
    QSignalSpy spy(f.store.get(), &TNMailBox::mailBoxDamaged);
    if (foundAtSelect) {
        // Selecting finds it at once and opens the mailbox with what is intact.
        f.store->setCurrentMailBoxNumber(1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(f.texts(1), kept);
    } else {
        // Found by the full check at the next start.
        f.reopen();
        // A new spy is made from f.store after reopen(), and before the recovery, so that it
        // listens to the store that does the reporting.
        QSignalSpy again(f.store.get(), &TNMailBox::mailBoxDamaged);
        const QList<MailBoxDamage> found = f.store->RecoverMailBoxes();
        // One damaged mailbox gives one entry in the returned list and one signal, however many of
        // its records are bad.
        QCOMPARE(found.size(), 1);
        QCOMPARE(again.count(), 1);
        QCOMPARE(f.texts(1), kept);
    }
    const QList<MailBoxDamage> reports = f.store->damageReports();
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first().mailBoxName, QStringLiteral("m0"));
    QVERIFY2(reports.first().text().contains(QLatin1String("Messages Received")),
        qPrintable(reports.first().text()));
    // The report has to give the number of messages that texts() really finds, zero included when
    // the index was unusable.
    QCOMPARE(reports.first().messagesKept, int(kept.size()));
    QVERIFY(QFile::exists(f.path("m0.idx.damaged")));
    QVERIFY2(f.problems().isEmpty(), qPrintable(f.problems().join(u'\n')));
    // The mailbox works on.
    f.add(1, QStringLiteral("after"));
    QCOMPARE(f.texts(1), kept + QStringList { QStringLiteral("after") });
    QVERIFY(f.problems().isEmpty());
    // The repair must last: a further start finds nothing left to recover, even after a message
    // was added to the repaired mailbox.
    f.reopen();
    QVERIFY(f.store->RecoverMailBoxes().isEmpty());
}

void TestMailBoxRecovery::damagedRecordFoundLater()
{
    Fixture f;
    QByteArray idx = threeIndex();
    putLE(idx, 2 * 267 + 252, 15, 4); // message 2: bytes 15..21, past EndOffset 20
    QVERIFY(writeAll(f.path("m0.idx"), idx));
    QVERIFY(writeAll(f.path("m0.mbx"), kThreeMbx));
    QSignalSpy spy(f.store.get(), &TNMailBox::mailBoxDamaged);
    // The header is sound and the file sizes agree with it, so selecting accepts all three
    // records. The bad offset shows only when message 2 itself is chosen.
    f.store->setCurrentMailBoxNumber(1);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 3);
    f.store->setMsg_Number(2);
    QCOMPARE(spy.count(), 1);
    // Reading a message already known to be damaged gives an empty text and neither throws nor
    // reports again.
    f.store->ReadMessage();
    QCOMPARE(f.store->Msg_Text(), QStringList());
    QCOMPARE(spy.count(), 1); // reported once
    // Moving is stricter than reading: it must throw, or a message with the wrong bytes would land
    // in another mailbox. The index of m1 is compared afterwards to show that nothing was added
    // there before the exception.
    try {
        f.store->MoveMessage(QStringLiteral("m1"));
        QFAIL("a damaged message was copied");
    } catch (const StoreError &e) {
        QCOMPARE(e.kind(), StoreError::Damaged);
        QCOMPARE(e.mailBoxName(), QStringLiteral("m0"));
    }
    QCOMPARE(readAll(f.path("m1.idx")), header(0, 0, 0, 0));
    // Compaction that finds the damage repairs instead: the message file is left whole in
    // this run, and the mailbox counts as repaired.
    QVERIFY(!f.store->wasRepaired(QStringLiteral("m0")));
    f.store->setCurrentMailBoxNumber(1);
    f.store->CompactMailBox();
    // The second report comes from the compaction, the first from choosing message 2.
    QCOMPARE(spy.count(), 2);
    QVERIFY(f.store->wasRepaired(QStringLiteral("m0")));
    QVERIFY(!f.store->wasRepaired(QStringLiteral("m1")));
    QCOMPARE(f.texts(1), (QStringList { QStringLiteral("one"), QStringLiteral("three") }));
    // The repair only drops the record from the index. The six bytes of "two" are still in the
    // message file, so they could be looked at until the next compaction.
    QCOMPARE(readAll(f.path("m0.mbx")), kThreeMbx);
    QVERIFY(f.problems().isEmpty());
    // Asked again, it keeps only what is intact.
    f.store->setCurrentMailBoxNumber(1);
    f.store->CompactMailBox();
    QCOMPARE(f.texts(1), (QStringList { QStringLiteral("one"), QStringLiteral("three") }));
    // The second compaction works on a repaired index and does remove the bytes: 20 - 6 = 14, with
    // "three" now starting at 6.
    QCOMPARE(readAll(f.path("m0.mbx")), QByteArray("one\r\n\0three\r\n\0", 14));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBoxRecovery::indexRecordsReadInOneGo()
{
    Fixture f;
    QByteArray idx = threeIndex();
    putLE(idx, 2 * 267 + 252, 15, 4); // message 2 past EndOffset
    QVERIFY(writeAll(f.path("m0.idx"), idx));
    QVERIFY(writeAll(f.path("m0.mbx"), kThreeMbx));
    QSignalSpy spy(f.store.get(), &TNMailBox::mailBoxDamaged);
    f.store->setCurrentMailBoxNumber(1);
    // As long as no record has been looked at, the bad offset goes unnoticed; the single report
    // further down therefore comes from ReadIndexRecords().
    QCOMPARE(spy.count(), 0);
    // The records as stored; the one outside the message file is reported as reading it
    // alone would report it, and only once.
    const TMsgIndexRecords records = f.store->ReadIndexRecords();
    QCOMPARE(records.count(), 3);
    // The bytes are handed over exactly as they stand in the file, the damaged record included, so
    // a caller must not take an offset in them as checked. record() counts from 1 and points at
    // 267 bytes.
    QCOMPARE(records.bytes, idx.mid(267));
    QCOMPARE(QByteArray(records.record(3), 267), idx.mid(3 * 267));
    QCOMPARE(spy.count(), 1);
    QVERIFY(f.store->damageReports().first().problem.contains(QLatin1String("message 2")));
    // The message was reported by the bulk read, so choosing it now adds nothing to the count.
    f.store->setMsg_Number(2);
    QCOMPARE(spy.count(), 1);

    // A mailbox damaged since it was selected is salvaged first, as selecting would, and
    // the counters follow.
    QVERIFY(writeAll(f.path("m0.idx"), header(20, 0, 20, 5) + threeIndex().mid(267)));
    f.store->setMsg_Number(3);
    const TMsgIndexRecords salvaged = f.store->ReadIndexRecords();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(salvaged.count(), 3);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 3);
    // All three messages survive the salvage, so the chosen number 3 is still valid and is kept.
    QCOMPARE(f.store->Msg_Number(), 3);
    QVERIFY(QFile::exists(f.path("m0.idx.damaged")));
    QVERIFY2(f.problems().isEmpty(), qPrintable(f.problems().join(u'\n')));

    // An empty mailbox has no records.
    f.store->setCurrentMailBoxNumber(2);
    QCOMPARE(f.store->ReadIndexRecords().count(), 0);
}

void TestMailBoxRecovery::randomGarbageNeverCrashes()
{
    // Under the sanitizers this shows that no read goes out of bounds.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 150; ++round) {
        Fixture f;
        QByteArray idx = threeIndex();
        QByteArray mbx = kThreeMbx;
        // Between 1 and 12 bytes are overwritten, three in four of them in the index, where sizes,
        // offsets and counts are kept. A new value can equal the old one, so a round may also end
        // up with sound files.
        const int flips = 1 + int(rng.bounded(12));
        for (int i = 0; i < flips; ++i) {
            QByteArray &target = rng.bounded(4) ? idx : mbx;
            if (target.isEmpty())
                continue;
            target[int(rng.bounded(target.size()))] = char(rng.bounded(256));
        }
        // One round in five also cuts the index, and separately one in five the message file. The
        // + 1 lets the new length be anything from 0 up to the full length, so an empty file is
        // possible too.
        if (rng.bounded(5) == 0)
            idx.truncate(int(rng.bounded(idx.size() + 1)));
        if (rng.bounded(5) == 0)
            mbx.truncate(int(rng.bounded(mbx.size() + 1)));
        QVERIFY(writeAll(f.path("m0.idx"), idx));
        QVERIFY(writeAll(f.path("m0.mbx"), mbx));
        // A StoreError is an accepted answer to damage at any of these steps, and the rest of the
        // block is then skipped. What counts is that nothing else happens, and that the folder can
        // be recovered from whatever state was reached.
        try {
            f.store->setCurrentMailBoxNumber(1);
            // The bulk read may salvage the mailbox and change its count, so the two numbers must
            // agree after it.
            QCOMPARE(f.store->ReadIndexRecords().count(), f.store->CurrentMailBoxMessages());
            for (int k = 1; k <= f.store->CurrentMailBoxMessages(); ++k) {
                f.store->setMsg_Number(k);
                f.store->ReadMessage();
            }
            f.store->setCurrentMailBoxNumber(1);
            f.store->setMsg_Number(1);
            f.store->SetFlag('V');
            f.store->DeleteMessage();
            f.add(1, QStringLiteral("new"));
        } catch (const StoreError &) { }
        f.reopen();
        // The list of damage is not compared, since it depends on the bytes hit. The files must be
        // consistent afterwards in every round, and the mailbox must take a new message.
        f.store->RecoverMailBoxes();
        const QStringList problems = f.problems();
        QVERIFY2(
            problems.isEmpty(), qPrintable(QString::number(round) + u' ' + problems.join(u'\n')));
        f.add(1, QStringLiteral("last"));
        QCOMPARE(f.texts(1).last(), QStringLiteral("last"));
    }
}

void TestMailBoxRecovery::interruptedAppendIsHarmless()
{
    Fixture f;
    f.add(1, QStringLiteral("one"));
    const QByteArray idx = readAll(f.path("m0.idx"));
    const QByteArray mbx = readAll(f.path("m0.mbx"));
    // An append that wrote its bytes and record but never its header.
    QVERIFY(writeAll(f.path("m0.mbx"), mbx + QByteArray("half a message")));
    QVERIFY(writeAll(f.path("m0.idx"), idx + QByteArray(300, 'r')));
    QSignalSpy spy(f.store.get(), &TNMailBox::mailBoxDamaged);
    // The header still counts one message, so whatever lies behind the first record is not read
    // and is not reported as damage.
    QCOMPARE(f.texts(1), QStringList { QStringLiteral("one") });
    f.add(1, QStringLiteral("two"));
    QCOMPARE(f.texts(1), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
    QVERIFY(f.problems().isEmpty()); // the next append overwrote the leftovers
    QCOMPARE(spy.count(), 0);

    // Left alone until the next start, recovery drops the torn record and keeps the
    // message bytes that no record claims as waste: a message file is never shortened.
    const QByteArray idx2 = readAll(f.path("m0.idx"));
    const QByteArray mbx2 = readAll(f.path("m0.mbx"));
    QVERIFY(writeAll(f.path("m0.mbx"), mbx2 + QByteArray("x")));
    QVERIFY(writeAll(f.path("m0.idx"), idx2 + QByteArray(267, 'r')));
    // Here the checker must complain first, or the clean result after recovery would prove
    // nothing.
    QVERIFY(!f.problems().isEmpty());
    f.reopen();
    // An empty list although files were changed: leftovers of an interrupted append are tidied up
    // without being reported as damage to the mailbox.
    QVERIFY(f.store->RecoverMailBoxes().isEmpty());
    QByteArray idx3 = idx2;
    // With "one" and "two" the message file has 12 bytes. The stray "x" makes it 13, so the header
    // becomes 13 bytes in all, 1 of them waste, and still 2 messages. The rest of the index must
    // be byte for byte as before.
    idx3.replace(0, 267, header(int(mbx2.size()) + 1, 1, int(mbx2.size()) + 1, 2));
    QCOMPARE(readAll(f.path("m0.idx")), idx3);
    QCOMPARE(readAll(f.path("m0.mbx")), mbx2 + QByteArray("x"));
    QVERIFY(f.problems().isEmpty());
    QCOMPARE(f.texts(1), (QStringList { QStringLiteral("one"), QStringLiteral("two") }));

    // Cut after its record but before its header, an append is finished: the message and
    // its record came through whole.
    QVERIFY(writeAll(f.path("m0.idx"), idx2));
    QVERIFY(writeAll(f.path("m0.mbx"), mbx2));
    f.add(1, QStringLiteral("three"));
    const QByteArray idx4 = readAll(f.path("m0.idx"));
    // The index has the old header, which counts two, and behind its two records the genuine third
    // one, which starts at 3 * 267 = 801. The message file already holds all of "three", so
    // recovery only has to bring the header up to date.
    QVERIFY(writeAll(f.path("m0.idx"), idx2 + idx4.mid(3 * 267)));
    f.reopen();
    QVERIFY(f.store->RecoverMailBoxes().isEmpty());
    QCOMPARE(readAll(f.path("m0.idx")), idx4);
    QCOMPARE(f.texts(1),
        (QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") }));
}

// The rows follow a compaction from its first scratch file to its last rename. The file
// sjgafhge.job is the point of no return: without it the old files must stand, with it the new
// ones must be put in place. The message file is renamed before the index, which is why no row has
// the index renamed alone.
void TestMailBoxRecovery::interruptedCompaction_data()
{
    QTest::addColumn<QStringList>("present"); // files of the cut-short compaction
    QTest::addColumn<bool>("finished");
    QTest::newRow("scratch half written, no commit")
        << QStringList { QStringLiteral("sjgafhge.mbx") } << false;
    QTest::newRow("scratch complete, no commit")
        << QStringList { QStringLiteral("sjgafhge.mbx"), QStringLiteral("sjgafhge.idx") } << false;
    QTest::newRow("job being written") << QStringList { QStringLiteral("sjgafhge.mbx"),
        QStringLiteral("sjgafhge.idx"), QStringLiteral("sjgafhge.job.tmp") }
                                       << false;
    QTest::newRow("committed, nothing renamed") << QStringList { QStringLiteral("sjgafhge.mbx"),
        QStringLiteral("sjgafhge.idx"), QStringLiteral("sjgafhge.job") }
                                                << true;
    QTest::newRow("committed, message file renamed")
        << QStringList { QStringLiteral("sjgafhge.idx"), QStringLiteral("sjgafhge.job") } << true;
    QTest::newRow("committed, both renamed")
        << QStringList { QStringLiteral("sjgafhge.job") } << true;
}

void TestMailBoxRecovery::interruptedCompaction()
{
    QFETCH(QStringList, present);
    QFETCH(bool, finished);
    // What the compaction produces, made in a folder of its own.
    Fixture done;
    for (const char *s : { "one", "two", "three", "four" })
        done.add(1, QLatin1String(s));
    done.store->setCurrentMailBoxNumber(1);
    done.store->DeleteMessages({ 1, 3 });
    // Taken after the deletion and before the compaction, so the old index already lists only
    // "two" and "four". An undone and a finished compaction therefore show the same messages, and
    // only the bytes tell them apart.
    const QByteArray beforeIdx = readAll(done.path("m0.idx"));
    const QByteArray beforeMbx = readAll(done.path("m0.mbx"));
    done.store->setCurrentMailBoxNumber(1);
    done.store->CompactMailBox();
    const QByteArray afterIdx = readAll(done.path("m0.idx"));
    const QByteArray afterMbx = readAll(done.path("m0.mbx"));

    Fixture f;
    // A scratch file that is absent counts as renamed only together with the job file. In the
    // first row the index scratch is missing because it was not written yet, so m0.idx must still
    // be the old one.
    const bool mbxRenamed = !present.contains(QStringLiteral("sjgafhge.mbx"));
    const bool idxRenamed = !present.contains(QStringLiteral("sjgafhge.idx"));
    const bool committed = present.contains(QStringLiteral("sjgafhge.job"));
    QVERIFY(writeAll(f.path("m0.idx"), committed && idxRenamed ? afterIdx : beforeIdx));
    QVERIFY(writeAll(f.path("m0.mbx"), committed && mbxRenamed ? afterMbx : beforeMbx));
    // The job file holds the name of the mailbox to finish. The job.tmp row gets the same complete
    // content, so its name alone keeps it from counting as a commit.
    for (const QString &file : present) {
        QByteArray data;
        if (file == QLatin1String("sjgafhge.mbx"))
            data = committed ? afterMbx : afterMbx.left(afterMbx.size() / 2);
        else if (file == QLatin1String("sjgafhge.idx"))
            data = afterIdx;
        else
            data = "m0\n";
        QVERIFY(writeAll(f.dir + file, data));
    }
    f.reopen();
    // Whether undone or finished, an interrupted compaction loses nothing, so it is not reported
    // as damage.
    QVERIFY(f.store->RecoverMailBoxes().isEmpty());
    QCOMPARE(readAll(f.path("m0.idx")), finished ? afterIdx : beforeIdx);
    QCOMPARE(readAll(f.path("m0.mbx")), finished ? afterMbx : beforeMbx);
    QVERIFY2(f.problems().isEmpty(), qPrintable(f.problems().join(u'\n')));
    QCOMPARE(f.texts(1), (QStringList { QStringLiteral("two"), QStringLiteral("four") }));
}

void TestMailBoxRecovery::interruptedCreation()
{
    Fixture f;
    // .mbx made, .idx not yet (setting the directory does not create it: the .mbx exists).
    QVERIFY(QFile::remove(f.path("m2.idx")));
    // .idx of an empty mailbox without its .mbx.
    QVERIFY(QFile::remove(f.path("m3.mbx")));
    QVERIFY(writeAll(f.path("m3.idx"), header(0, 0, 0, 0)));
    f.reopen();
    // Opening the store does not fill the gap by itself; the missing index is made by the recovery
    // in the next step.
    QVERIFY(!QFile::exists(f.path("m2.idx")));
    QVERIFY(f.store->RecoverMailBoxes().isEmpty());
    // Both halves are completed to an empty mailbox, an index that is just a zeroed header and a
    // message file of no bytes. No message could have been lost, so the list of damage was empty.
    QCOMPARE(readAll(f.path("m2.idx")), header(0, 0, 0, 0));
    QCOMPARE(readAll(f.path("m3.mbx")), QByteArray());
    QVERIFY(f.problems().isEmpty());
    // A message file with messages but no index is damage that recovery
    // does not guess at: it is reported and left alone.
    QVERIFY(writeAll(f.path("m1.mbx"), kThreeMbx));
    QVERIFY(QFile::remove(f.path("m1.idx")));
    f.reopen();
    const QList<MailBoxDamage> found = f.store->RecoverMailBoxes();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().mailBoxName, QStringLiteral("m1"));
    QCOMPARE(readAll(f.path("m1.mbx")), kThreeMbx);
}

void TestMailBoxRecovery::rewriteLeftoversRemoved()
{
    Fixture f;
    f.add(1, QStringLiteral("one"));
    QVERIFY(writeAll(f.path("m0.idx.tmp"), QByteArray(10, 'x')));
    // This name is not among the four that problems() passes to the checker, so recovery has to
    // clear such leftovers beyond m0 to m3 as well.
    QVERIFY(writeAll(f.path("temp.idx.tmp"), QByteArray(10, 'x')));
    QVERIFY(!f.problems().isEmpty());
    f.reopen();
    f.store->RecoverMailBoxes();
    QVERIFY(!QFile::exists(f.path("m0.idx.tmp")));
    QVERIFY(!QFile::exists(f.path("temp.idx.tmp")));
    QVERIFY(f.problems().isEmpty());
    // Only the .tmp files go; the real index beside them still gives its message.
    QCOMPARE(f.texts(1), QStringList { QStringLiteral("one") });
}

// The store needs no windows, so a core application is enough. The .moc include that follows is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMailBoxRecovery)
#include "tst_mailboxrecovery.moc"
