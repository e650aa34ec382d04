// The mailbox store's value calls: records in and out, sets of numbers, and the change signal
// that a list follows.

#include "core/store/mailbox.h"
#include "storetestutil.h"
#include "tempstore.h"

#include <QTest>

using namespace StoreTest;

namespace {

// Logs the change signals of a temporary store as strings, so a test can compare their exact
// content and order. The connection captures this, so a Fixture has to stay at the address where
// it was built.
struct Fixture : TempStore
{
    QStringList seen; // "box:kind:n,n,..." per change, in order

    Fixture() : TempStore(workCatalogue())
    {
        QObject::connect(store.get(), &TNMailBox::changed,
            [this](const QString &box, MailboxChange kind, const QList<int> &numbers) {
                // Indexed by the numeric value of the kind, so the names must stand in the order
                // of the enumerators of MailboxChange. A kind added there needs its name here, or
                // the lookup reads past the array.
                static const char *const kinds[]
                    = { "Added", "Removed", "FlagChanged", "Emptied", "Compacted" };
                QStringList n;
                for (int k : numbers)
                    n.append(QString::number(k));
                // Removing 5, 3 and 2 from m0 gives "m0:Removed:5,3,2". A change without numbers
                // ends in the colon, as in "m2:Compacted:".
                seen.append(box + QLatin1Char(':') + QLatin1String(kinds[int(kind)])
                    + QLatin1Char(':') + n.join(QLatin1Char(',')));
            });
    }
    // Returns what append returns: the new message's number, counted from 1. The text has three
    // lines even for a short subject, because append stores nothing for a record without text.
    int add(const MailboxId &box, const QString &subject, char flag = 'U')
    {
        MessageRecord r;
        r.From = QStringLiteral("from ") + subject;
        r.Subject = subject;
        r.Flag = flag;
        r.Text = { QStringLiteral("Subject: ") + subject, QString(), subject };
        return store->append(box, r);
    }
    // Decodes the raw index rows, so the result depends neither on the signals nor on readFields,
    // the two sources Follower works from. Flags other than 'U' are added to the subject: subject
    // 3 with flag V reads "3V".
    QStringList subjects(const MailboxId &box)
    {
        QStringList out;
        const TMsgIndexRecords rows = store->rows(box);
        // Records are numbered from 1 to count() inclusive. The view over each one does not own
        // its bytes, so rows has to stay alive through the loop.
        for (int k = 1; k <= rows.count(); ++k) {
            TMsgIndexRec rec;
            MsgIndexRec::decode(QByteArrayView(rows.record(k), MsgIndexRec::RecordSize), rec);
            out.append(rec.Subject + (rec.Flag == 'U' ? QString() : QChar::fromLatin1(rec.Flag)));
        }
        return out;
    }
};

// Keeps the subjects of one mailbox from the change signal alone, as a message list does, and
// fails when a change cannot be applied to what it has.
struct Follower
{
    QStringList subjects;
    // Collected rather than asserted in place, because a QTest macro would return only from the
    // lambda and not from the test. sets() checks at its end that the list is empty.
    QStringList faults;

    // The start list must be the mailbox's content at the moment of connecting, as later numbers
    // are applied to it. box is compared exactly, so it takes the catalogue's spelling: "m0", not
    // "M0". Nothing disconnects the lambda, so a Follower must live until the last change its
    // store signals.
    Follower(TNMailBox &store, const QString &box, const QStringList &start) : subjects(start)
    {
        QObject::connect(&store, &TNMailBox::changed,
            [this, &store, box](
                const QString &changed, MailboxChange kind, const QList<int> &numbers) {
                if (changed != box)
                    return;
                // Reads the store while the signal is being delivered. The record must therefore
                // already be in the index under the signalled number; otherwise "?" enters the
                // list and the later comparison fails.
                auto subjectOf = [&](int n) {
                    const auto r = store.readFields(box, n);
                    return r
                        ? r->Subject + (r->Flag == 'U' ? QString() : QChar::fromLatin1(r->Flag))
                        : QStringLiteral("?");
                };
                switch (kind) {
                case MailboxChange::Added:
                    for (int n : numbers) {
                        // A new message may only follow directly on the last one known. With one
                        // entry in the list, the numbers 2, 3, 4 fit, since the list grows by one
                        // before each next number is looked at.
                        if (n != subjects.size() + 1)
                            faults.append(
                                QStringLiteral("added %1 after %2").arg(n).arg(subjects.size()));
                        subjects.append(subjectOf(n));
                    }
                    break;
                case MailboxChange::Removed:
                    // Each number applies to the list as the previous removal left it, which is
                    // why the order counts. From "1 2 3 4 5 6" the numbers 5, 3, 2 leave "1 4 6";
                    // in the order 2, 3, 5 they would take out "2" and "4" and then find no fifth
                    // entry among four.
                    for (int n : numbers) {
                        if (n < 1 || n > subjects.size())
                            faults.append(
                                QStringLiteral("removed %1 of %2").arg(n).arg(subjects.size()));
                        else
                            subjects.removeAt(n - 1);
                    }
                    break;
                case MailboxChange::FlagChanged:
                    // The entry keeps its place and is read again, so "3" becomes "3V" once the
                    // flag is V.
                    for (int n : numbers)
                        subjects[n - 1] = subjectOf(n);
                    break;
                case MailboxChange::Emptied:
                    subjects.clear();
                    break;
                // Compacting keeps the message numbers, so the list already matches.
                // flagEmptyCompact() compares it with the store afterwards.
                case MailboxChange::Compacted:
                    break;
                }
            });
    }
};

// Empty parts are skipped so that list("") is a list without entries, not one holding an empty
// string; the rows that expect no change or an empty inbox rely on this. Expected signals contain
// no spaces, so one string can hold several.
QStringList list(const char *words)
{
    return QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Each test builds its own Fixture, so no messages or signals carry over from one test or data row
// to the next. QTest runs roundTrip() and sets() once per row of the _data slot of the same name.
class TestStoreValues : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void emptyTextAppendsNothing();
    void mailboxIds();
    void readOutsideTheMailbox();
    void sets_data();
    void sets();
    void flagEmptyCompact();
};

// The first four columns go into the record, the rest is what must come back. A message's size is
// the UTF-8 length of its lines, two bytes of CR LF for each line and one closing zero byte: "a"
// and "bc" take 3 + 4 + 1 = 8.
void TestStoreValues::roundTrip_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QString>("readFrom"); // as stored
    QTest::addColumn<QString>("readSubject");
    QTest::addColumn<QString>("readDate");
    QTest::addColumn<QStringList>("readText");
    QTest::addColumn<int>("size"); // bytes in the message file

    const QStringList abc { QStringLiteral("a"), QStringLiteral("bc") };
    QTest::newRow("plain") << QStringLiteral("f@x") << QStringLiteral("s") << QStringLiteral("d")
                           << abc << QStringLiteral("f@x") << QStringLiteral("s")
                           << QStringLiteral("d") << abc << 8;
    // From has room for 80 bytes, Subject and Date for 40 each. The date fills its field exactly
    // and must come back whole, while the subject is one byte too long and loses its last letter.
    QTest::newRow("fields cut to their capacity")
        << QString(100, u'f') << QString(41, u's') << QString(40, u'd') << abc << QString(80, u'f')
        << QString(40, u's') << QString(40, u'd') << abc << 8;
    // U+00E9 takes two bytes, so 21 of them need 42 and 20 fit into 40. U+20AC takes three, so 13
    // fit in 39 bytes, and the byte left over must not hold part of a fourteenth.
    QTest::newRow("cut at a whole character")
        << QString() << QString(21, QChar(0xe9)) << QString(14, QChar(0x20ac)) << abc << QString()
        << QString(20, QChar(0xe9)) << QString(13, QChar(0x20ac)) << abc << 8;
    // Empty lines still cost their CR LF: 2 + 3 + 2 bytes and the closing zero make 8.
    QTest::newRow("empty lines kept, trailing one too")
        << QString() << QString() << QString()
        << QStringList { QString(), QStringLiteral("x"), QString() } << QString() << QString()
        << QString() << QStringList { QString(), QStringLiteral("x"), QString() } << 8;
    // The bytes are stored unchanged and the lines are only split on reading: two lines of 3 + 2
    // bytes and the closing zero make 11. Four lines written with their own CR LF would have taken
    // 13.
    QTest::newRow("a lone CR or LF inside a line ends it")
        << QString() << QString() << QString()
        << QStringList { QStringLiteral("a\rb"), QStringLiteral("c\nd") } << QString() << QString()
        << QString()
        << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
               QStringLiteral("d") }
        << 11;
    // The six characters take 1 + 1 + 2 + 2 + 1 + 3 = 10 bytes; CR LF and the closing zero bring
    // them to 13.
    QTest::newRow("text is UTF-8")
        << QString() << QString() << QString()
        << QStringList { QStringLiteral("gr\u00fc\u00df \u20ac") } << QString() << QString()
        << QString() << QStringList { QStringLiteral("gr\u00fc\u00df \u20ac") } << 13;
}

void TestStoreValues::roundTrip()
{
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, date);
    QFETCH(QStringList, text);
    Fixture f;
    // An earlier message makes the record under test number 2, so its text does not start the
    // message file, and lets the end of the test check that appending left message 1 alone.
    f.add(PrimaryMailbox::Sent, QStringLiteral("first"));
    MessageRecord r;
    r.From = from;
    r.To = QStringLiteral("to@y");
    r.Subject = subject;
    r.Date = date;
    r.Flag = 'R';
    r.Part = 0x7fff;
    r.AttachStart = 17;
    r.AttachEnd = 19;
    // Neither 999 lines nor 1 byte is right for any row, so a store that kept the caller's values
    // would be noticed.
    r.Lines = 999; // worked out by the store
    r.Size = 1;
    r.Text = text;
    f.seen.clear();
    QCOMPARE(f.store->append(PrimaryMailbox::Sent, r), 2);
    QCOMPARE(f.seen, QStringList { QStringLiteral("m1:Added:2") });

    const std::optional<MessageRecord> back = f.store->read(PrimaryMailbox::Sent, 2);
    QVERIFY(back);
    QTEST(back->From, "readFrom");
    QCOMPARE(back->To, QStringLiteral("to@y"));
    QTEST(back->Subject, "readSubject");
    QTEST(back->Date, "readDate");
    QTEST(back->Text, "readText");
    QTEST(int(back->Size), "size");
    // Lines counts the lines handed to append, not those read back. In the row with the lone CR
    // and LF it is 2, although Text comes back with four lines.
    QCOMPARE(int(back->Lines), int(text.size()));
    QCOMPARE(back->Flag, 'R');
    QCOMPARE(back->Part, qint16(0x7fff));
    QCOMPARE(back->AttachStart, 17);
    QCOMPARE(back->AttachEnd, 19);
    // The fields alone are the same record without its text.
    MessageRecord fields = *back;
    fields.Text.clear();
    // The name in the other case must find the same mailbox as PrimaryMailbox::Sent.
    QCOMPARE(*f.store->readFields(QStringLiteral("M1"), 2), fields);
    // The first message is untouched.
    QCOMPARE(f.store->read(PrimaryMailbox::Sent, 1)->Subject, QStringLiteral("first"));
    QCOMPARE(f.store->counters(PrimaryMailbox::Sent).count, 2);
}

// A record without text is turned down quietly: no exception, no signal and no bytes. The returned
// 0 cannot be mistaken for a message, as numbers start at 1.
void TestStoreValues::emptyTextAppendsNothing()
{
    Fixture f;
    MessageRecord r;
    r.Subject = QStringLiteral("no text");
    QCOMPARE(f.store->append(PrimaryMailbox::Inbox, r), 0);
    QCOMPARE(f.store->counters(PrimaryMailbox::Inbox).count, 0);
    QCOMPARE(f.store->counters(PrimaryMailbox::Inbox).boxSize, 0);
    QVERIFY(f.seen.isEmpty());
}

void TestStoreValues::mailboxIds()
{
    Fixture f;
    QCOMPARE(f.store->fileName(PrimaryMailbox::Inbox), QStringLiteral("m0"));
    QCOMPARE(f.store->fileName(PrimaryMailbox::Sent), QStringLiteral("m1"));
    QCOMPARE(f.store->fileName(PrimaryMailbox::Trash), QStringLiteral("m2"));
    QCOMPARE(f.store->fileName(PrimaryMailbox::Pending), QStringLiteral("m3"));
    QCOMPARE(f.store->fileName(MailboxId::number(5)), QStringLiteral("work"));
    QCOMPARE(f.store->fileName(QStringLiteral("WoRk")), QStringLiteral("work"));
    // For a number past the catalogue's end fileName answers with an empty name, while rows,
    // further down, throws StoreError for the same id.
    QCOMPARE(f.store->fileName(MailboxId::number(6)), QString());
    // Changes name the mailbox as the catalogue spells it, however it was asked for.
    f.add(QStringLiteral("WORK"), QStringLiteral("w"));
    f.add(MailboxId::number(5), QStringLiteral("w2"));
    QCOMPARE(
        f.seen, (QStringList { QStringLiteral("work:Added:1"), QStringLiteral("work:Added:2") }));
    // A mailbox outside the catalogue, or a name that could leave the folder, is refused.
    QVERIFY_THROWS_EXCEPTION(StoreError, f.store->rows(MailboxId::number(6)));
    QVERIFY_THROWS_EXCEPTION(StoreError, f.store->rows(QStringLiteral("nosuch")));
    QVERIFY_THROWS_EXCEPTION(StoreError, f.add(QStringLiteral("../m0"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(
        StoreError, f.store->move(QStringLiteral("work"), { 1 }, QStringLiteral("nosuch")));
    // Only the two appends were signalled, and both messages are still in "work": the move to an
    // unknown target must be refused before message 1 is taken out.
    QCOMPARE(f.seen.size(), 2);
    QCOMPARE(f.subjects(QStringLiteral("work")), list("w w2"));
}

void TestStoreValues::readOutsideTheMailbox()
{
    Fixture f;
    f.add(PrimaryMailbox::Inbox, QStringLiteral("1"));
    f.add(PrimaryMailbox::Inbox, QStringLiteral("2"));
    // With two messages, 0 and 3 are the nearest numbers outside. 40000 exceeds a signed 16-bit
    // value and would turn into -25536 if it were narrowed to one.
    for (int n : { -1, 0, 3, 40000 }) {
        QVERIFY2(!f.store->read(PrimaryMailbox::Inbox, n), qPrintable(QString::number(n)));
        QVERIFY(!f.store->readFields(PrimaryMailbox::Inbox, n));
        QVERIFY(!f.store->setFlag(PrimaryMailbox::Inbox, n, 'V'));
    }
    QVERIFY(!f.store->read(PrimaryMailbox::Trash, 1));
    // The two signals come from the two add calls, so a refused setFlag must not signal a change.
    QCOMPARE(f.seen.size(), 2);
    QCOMPARE(f.subjects(PrimaryMailbox::Inbox),
        (QStringList { QStringLiteral("1"), QStringLiteral("2") }));
}

void TestStoreValues::sets_data()
{
    // The inbox holds messages "1".."6" and "work" holds "w". op: "move" to target or
    // "remove". changes: every change signalled, in order.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("done");
    QTest::addColumn<QStringList>("inbox");
    QTest::addColumn<QStringList>("work");
    QTest::addColumn<QStringList>("changes");

    // The set is taken highest first, so 2, 5, 3 is worked through as 5, 3, 2 and no removal
    // shifts a number still to come. "work" already holds "w" as number 1, so the copies become 2,
    // 3 and 4 in that same order.
    QTest::newRow("move a set, highest first")
        << QStringLiteral("move") << QList<int> { 2, 5, 3 } << QStringLiteral("work") << 3
        << list("1 4 6") << list("w 5 3 2") << list("m0:Removed:5,3,2 work:Added:2,3,4");
    // Of the seven numbers only 4 and 1 count: the second 4 is dropped, and 0, -3, 7 and 99 lie
    // outside 1 to 6. The result is the number of messages moved, 2.
    QTest::newRow("move: duplicates and numbers outside the mailbox are ignored")
        << QStringLiteral("move") << QList<int> { 4, 4, 0, -3, 7, 99, 1 } << QStringLiteral("work")
        << 2 << list("2 3 5 6") << list("w 4 1") << list("m0:Removed:4,1 work:Added:2,3");
    QTest::newRow("move all") << QStringLiteral("move") << QList<int> { 6, 5, 4, 3, 2, 1 }
                              << QStringLiteral("work") << 6 << list("") << list("w 6 5 4 3 2 1")
                              << list("m0:Removed:6,5,4,3,2,1 work:Added:2,3,4,5,6,7");
    QTest::newRow("move none") << QStringLiteral("move") << QList<int> {} << QStringLiteral("work")
                               << 0 << list("1 2 3 4 5 6") << list("w") << list("");
    QTest::newRow("move only numbers outside")
        << QStringLiteral("move") << QList<int> { 0, 7 } << QStringLiteral("work") << 0
        << list("1 2 3 4 5 6") << list("w") << list("");
    // "M0" names the inbox in the other case, so source and target are the same. Messages go one
    // at a time: taking out 3 leaves five, and its copy becomes number 6; taking out 1 leaves five
    // again, and that copy is also 6. This is why the signals alternate instead of being grouped
    // by mailbox.
    QTest::newRow("move into itself: each copy goes to the end")
        << QStringLiteral("move") << QList<int> { 1, 3, 3 } << QStringLiteral("M0") << 2
        << list("2 4 5 6 3 1") << list("w")
        << list("m0:Removed:3 m0:Added:6 m0:Removed:1 m0:Added:6");
    QTest::newRow("remove a set") << QStringLiteral("remove") << QList<int> { 6, 1, 3 }
                                  << QStringLiteral("") << 3 << list("2 4 5") << list("w")
                                  << list("m0:Removed:6,3,1");
    QTest::newRow("remove with duplicates and strays")
        << QStringLiteral("remove") << QList<int> { 2, 2, 8, 0, 2 } << QStringLiteral("") << 1
        << list("1 3 4 5 6") << list("w") << list("m0:Removed:2");
    // A set in which no number is valid behaves like an empty one: the result is 0 and nothing is
    // signalled.
    QTest::newRow("remove none") << QStringLiteral("remove") << QList<int> { -1 }
                                 << QStringLiteral("") << 0 << list("1 2 3 4 5 6") << list("w")
                                 << list("");
}

void TestStoreValues::sets()
{
    QFETCH(QString, op);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, target);
    Fixture f;
    for (int i = 1; i <= 6; ++i)
        f.add(PrimaryMailbox::Inbox, QString::number(i));
    f.add(QStringLiteral("work"), QStringLiteral("w"));
    f.seen.clear();
    // Both followers start only after the mailboxes are filled, so their start lists match the
    // store and each later signal applies to them.
    Follower inboxList(*f.store, QStringLiteral("m0"), f.subjects(PrimaryMailbox::Inbox));
    Follower workList(*f.store, QStringLiteral("work"), f.subjects(QStringLiteral("work")));
    const qint32 wasteBefore = f.store->counters(PrimaryMailbox::Inbox).waste;

    const int done = op == QLatin1String("move")
        ? f.store->move(PrimaryMailbox::Inbox, numbers, target)
        : f.store->remove(PrimaryMailbox::Inbox, numbers);
    QTEST(done, "done");
    QTEST(f.subjects(PrimaryMailbox::Inbox), "inbox");
    QTEST(f.subjects(QStringLiteral("work")), "work");
    QTEST(f.seen, "changes");
    // What a list makes of the signals alone is the mailbox as it now is.
    QCOMPARE(inboxList.subjects, f.subjects(PrimaryMailbox::Inbox));
    QCOMPARE(workList.subjects, f.subjects(QStringLiteral("work")));
    QVERIFY2(inboxList.faults.isEmpty(), qPrintable(inboxList.faults.join(u';')));
    QVERIFY2(workList.faults.isEmpty(), qPrintable(workList.faults.join(u';')));
    // Messages taken out (or copied within) leave their bytes as waste.
    QCOMPARE(f.store->counters(PrimaryMailbox::Inbox).waste > wasteBefore, done > 0);
}

// The steps build on each other: message 3 gets its flag, 1 and 2 are removed so that 3 and 4
// become 1 and 2, and compacting must then keep those numbers, the texts and the flag.
void TestStoreValues::flagEmptyCompact()
{
    Fixture f;
    for (int i = 1; i <= 4; ++i)
        f.add(PrimaryMailbox::Trash, QString::number(i));
    f.add(PrimaryMailbox::Inbox, QStringLiteral("in"));
    f.seen.clear();
    Follower trash(*f.store, QStringLiteral("m2"), f.subjects(PrimaryMailbox::Trash));

    QVERIFY(f.store->setFlag(PrimaryMailbox::Trash, 3, 'V'));
    QCOMPARE(f.seen, QStringList { QStringLiteral("m2:FlagChanged:3") });
    QCOMPARE(trash.subjects, list("1 2 3V 4"));

    QCOMPARE(f.store->remove(PrimaryMailbox::Trash, { 1, 2 }), 2);
    const TNMailBox::Counters before = f.store->counters(PrimaryMailbox::Trash);
    QVERIFY(before.waste > 0);
    f.seen.clear();
    QVERIFY(f.store->compact(PrimaryMailbox::Trash));
    QCOMPARE(f.seen, QStringList { QStringLiteral("m2:Compacted:") });
    const TNMailBox::Counters after = f.store->counters(PrimaryMailbox::Trash);
    QCOMPARE(after.count, 2);
    QCOMPARE(after.waste, 0);
    // boxSize includes the waste, so compacting must shrink it by exactly the waste counted
    // before.
    QCOMPARE(after.boxSize, before.boxSize - before.waste);
    // Same numbers, same messages, texts and flags.
    QCOMPARE(f.store->read(PrimaryMailbox::Trash, 1)->Text,
        (QStringList { QStringLiteral("Subject: 3"), QString(), QStringLiteral("3") }));
    QCOMPARE(f.store->read(PrimaryMailbox::Trash, 1)->Flag, 'V');
    QCOMPARE(f.store->read(PrimaryMailbox::Trash, 2)->Subject, QStringLiteral("4"));
    QCOMPARE(trash.subjects, f.subjects(PrimaryMailbox::Trash));
    QVERIFY(!QFile::exists(f.store->MailBoxDirectory() + QStringLiteral("temp.idx")));

    f.seen.clear();
    f.store->empty(PrimaryMailbox::Trash);
    QCOMPARE(f.seen, QStringList { QStringLiteral("m2:Emptied:") });
    QCOMPARE(f.store->counters(PrimaryMailbox::Trash).count, 0);
    QVERIFY(trash.subjects.isEmpty());
    // rows throws StoreError for an id outside the catalogue; empty lets it pass and signals
    // nothing, so seen keeps its single entry.
    f.store->empty(MailboxId::number(9)); // no such line: nothing
    QCOMPARE(f.seen.size(), 1);
    QCOMPARE(f.subjects(PrimaryMailbox::Inbox), QStringList { QStringLiteral("in") });
}

// The store needs no window, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestStoreValues)
#include "tst_storevalues.moc"
