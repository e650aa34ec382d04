// Byte-level tests of the mailbox store: each operation's files, selection, notices, limits.

#include "core/store/mailbox.h"
#include "core/store/mailboxcheck.h"
#include "storetestutil.h"
#include "tempstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace StoreTest;

namespace {

// A store over a fresh mailbox folder with the primary mailboxes and "work".
struct Fixture : TempStore
{
    // The catalogue has five lines, so mailboxes 1 to 5 are m0, m1, m2, m3 and work. The tests use
    // these numbers and names side by side.
    Fixture() : TempStore(workCatalogue()) { }
    QByteArray idx(const QString &name) const
    {
        // The name is joined straight to dir, which therefore has to end with a slash.
        return readAll(dir + name + QStringLiteral(".idx"));
    }
    QByteArray mbx(const QString &name) const
    {
        return readAll(dir + name + QStringLiteral(".mbx"));
    }

    // Appends one message through the store's own fields. The sender is made from the subject, so
    // a record that ends up in the wrong place shows in two fields.
    void add(int box, const QStringList &lines, const QString &subject = QString(), char flag = 'U',
        qint32 attachStart = 0, qint32 attachEnd = 0)
    {
        // Select before filling the fields: selecting a mailbox loads its first message into them,
        // or clears them if it is empty, and would overwrite values set earlier.
        store->setCurrentMailBoxNumber(box);
        store->setMsg_From(QStringLiteral("from ") + subject);
        store->setMsg_To(QStringLiteral("to"));
        store->setMsg_Subject(subject);
        store->setMsg_Date(QStringLiteral("date"));
        store->setMsg_Flag(flag);
        store->setMsg_AttachStart(attachStart);
        store->setMsg_AttachEnd(attachEnd);
        store->setMsg_Part(0);
        store->setMsg_Text(lines);
        store->AddMessage();
    }
    // Reads from the disk and not from leftovers: selecting loads the header, the number picks the
    // record and ReadMessage replaces the text. It changes the store's current mailbox and
    // message.
    QStringList text(int box, int k)
    {
        store->setCurrentMailBoxNumber(box);
        store->setMsg_Number(k);
        store->ReadMessage();
        return store->Msg_Text();
    }
    // Problems that mavrel-store would report for the folder.
    QStringList problems() const
    {
        // Collects the complaints about the folder as a whole first, then those about each
        // mailbox. An empty list is what the tests expect after their operations; otherwise each
        // entry carries the file, and for a mailbox the record number, so that a failure can be
        // located.
        QStringList out;
        QStringList names;
        for (const QString &line : catalogue)
            names.append(line.section(QLatin1Char('='), 0, 0));
        for (const auto &p : MailBoxCheck::checkFolder(dir, names, nullptr))
            out.append(p.file + QLatin1Char(':') + p.text);
        for (const QString &name : std::as_const(names)) {
            for (const auto &p : MailBoxCheck::checkMailBox(dir, name).problems)
                out.append(p.file + QLatin1Char(':') + QString::number(p.record) + QLatin1Char(':')
                    + p.text);
        }
        return out;
    }
};

QStringList lines(std::initializer_list<const char *> l)
{
    QStringList out;
    for (const char *s : l)
        out.append(QString::fromUtf8(s));
    return out;
}

} // namespace

// Compares the files byte for byte with expected ones built by header() and record(). A text is
// stored as its lines, each followed by CR LF, and one zero byte at the end, so "a", "b" takes 7
// bytes. In the header calls the first and third numbers are the size of the message file, the
// second is the waste left by deletions and the fourth is the message count. The numbers in a
// record start with size, line count and position in the message file.
class TestMailBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newMailBoxFiles();
    void appendSevenBytes();
    void appendCutsFields();
    void appendWithoutTextChangesNothing();
    void readBackSplitsLines_data();
    void readBackSplitsLines();
    void selection();
    void msgNumberRules();
    void setFlag();
    void deleteTwoOfThree();
    void deleteGuards();
    void moveToOtherMailBox();
    void moveIntoItself();
    void moveTargetNameIgnoresCase();
    void staleFieldsDoNotCorruptAMove();
    void compact();
    void compactEmpty();
    void emptyMailBox();
    void batchEqualsOneByOne_data();
    void batchEqualsOneByOne();
    void limitOfMessages();
    void limitOfBoxSize();
    void missingMessageFileRaises();
    void createKeepsExistingIndex();
    void catalogueNameCannotLeaveTheFolder();
};

void TestMailBox::newMailBoxFiles()
{
    Fixture f;
    // A new mailbox has an index that is only a header of zeros, and a message file that exists
    // but is empty.
    for (const char *name : { "m0", "m1", "m2", "m3", "work" }) {
        QCOMPARE(f.idx(QLatin1String(name)).toHex(), header(0, 0, 0, 0).toHex());
        QCOMPARE(f.mbx(QLatin1String(name)), QByteArray());
    }
    QVERIFY(f.store->MailBoxDirectory().endsWith(QLatin1Char('/')));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::appendSevenBytes()
{
    Fixture f;
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_From(QStringLiteral("f"));
    f.store->setMsg_To(QStringLiteral("t"));
    f.store->setMsg_Subject(QStringLiteral("s"));
    f.store->setMsg_Date(QStringLiteral("d"));
    f.store->setMsg_Flag('U');
    f.store->setMsg_AttachStart(3);
    f.store->setMsg_AttachEnd(4);
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345.
    f.store->setMsg_Part(0x12345); // cut to 16 bits
    f.store->setMsg_Text(lines({ "a", "b" }));
    f.store->AddMessage();

    // The length is given because the text ends in a zero byte, which a plain C string would lose.
    QCOMPARE(f.mbx(QStringLiteral("m0")), QByteArray("a\r\nb\r\n\0", 7));
    const QByteArray first = record("f", "t", "s", "d", 7, 2, 0, 3, 4, 0x2345, 'U');
    QCOMPARE(f.idx(QStringLiteral("m0")).toHex(), QByteArray(header(7, 0, 7, 1) + first).toHex());
    QCOMPARE(f.store->CurrentMailBoxMessages(), 1);
    QCOMPARE(f.store->CurrentNMailBoxSize(), 7);
    QCOMPARE(f.store->Msg_Number(), 0); // an append leaves the current message alone
    QCOMPARE(viewer.notices, (Notices { { MailboxChange::Added, 1 } }));

    // Only the text is set again. Sender, subject, flag and the other fields keep their values
    // from the first append, which is why the second record repeats them.
    f.store->setMsg_Text(lines({ "xyz" }));
    f.store->AddMessage();
    // "xyz" takes 3 + 2 + 1 = 6 bytes and starts at 7, where the first text ended, so the file
    // grows to 13.
    const QByteArray second = record("f", "t", "s", "d", 6, 1, 7, 3, 4, 0x2345, 'U');
    QCOMPARE(f.mbx(QStringLiteral("m0")), QByteArray("a\r\nb\r\n\0xyz\r\n\0", 13));
    QCOMPARE(f.idx(QStringLiteral("m0")).toHex(),
        QByteArray(header(13, 0, 13, 2) + first + second).toHex());
    QCOMPARE(viewer.notices.last(), std::make_pair(MailboxChange::Added, 2));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::appendCutsFields()
{
    Fixture f;
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_From(QString(100, QLatin1Char('f')));
    f.store->setMsg_To(QString(81, QLatin1Char('t')));
    f.store->setMsg_Subject(QString(50, QLatin1Char('s')));
    // The date keeps 20 of these 45 characters. Each takes two bytes in UTF-8, so the cut comes at
    // 40 bytes, not at 40 characters.
    f.store->setMsg_Date(QString(45, QChar(0xe9)));
    f.store->setMsg_Flag('U');
    f.store->setMsg_Text(lines({ "x" }));
    f.store->AddMessage();
    // Selecting the mailbox again loads the first record, so the checks see the stored values and
    // not the long ones still in the fields.
    f.store->setCurrentMailBoxNumber(1);
    QCOMPARE(f.store->Msg_From(), QString(80, QLatin1Char('f')));
    QCOMPARE(f.store->Msg_To(), QString(80, QLatin1Char('t')));
    QCOMPARE(f.store->Msg_Subject(), QString(40, QLatin1Char('s')));
    QCOMPARE(f.store->Msg_Date(), QString(20, QChar(0xe9)));
}

void TestMailBox::appendWithoutTextChangesNothing()
{
    Fixture f;
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    // A text without lines is not the same as one empty line: this one is not stored at all, while
    // a single empty line is a valid message of 3 bytes.
    f.store->setMsg_Text({});
    f.store->AddMessage();
    QCOMPARE(f.idx(QStringLiteral("m0")), header(0, 0, 0, 0));
    QCOMPARE(f.mbx(QStringLiteral("m0")), QByteArray());
    QVERIFY(viewer.notices.isEmpty());
}

void TestMailBox::readBackSplitsLines_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two lines") << QByteArray("a\r\nb\r\n\0", 7) << lines({ "a", "b" });
    QTest::newRow("one empty line") << QByteArray("\r\n\0", 3) << lines({ "" });
    QTest::newRow("bare LF and bare CR end lines")
        << QByteArray("a\nb\rc\r\n\0", 8) << lines({ "a", "b", "c" });
    QTest::newRow("zero byte inside cuts the text")
        << QByteArray("ab\0cd\r\n\0", 8) << lines({ "ab" });
    QTest::newRow("blank lines kept")
        << QByteArray("a\r\n\r\n\r\nb\r\n\0", 12) << lines({ "a", "", "", "b" });
    QTest::newRow("utf-8 text") << QByteArray("gr\xc3\xbc\xc3\x9f\r\n\0", 9)
                                << QStringList { QString::fromUtf8("grüß") };
}

void TestMailBox::readBackSplitsLines()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(writeAll(f.dir + QStringLiteral("m0.mbx"), stored));
    // The files are written by hand because AddMessage would not produce such texts. The record
    // claims one line in every row, so a result with two or more lines shows that the split
    // follows the bytes and not the stored count.
    QVERIFY(writeAll(f.dir + QStringLiteral("m0.idx"),
        header(stored.size(), 0, stored.size(), 1) + record("", "", "", "", stored.size(), 1, 0)));
    QCOMPARE(f.text(1, 1), expected);
}

void TestMailBox::selection()
{
    Fixture f;
    f.add(1, lines({ "one" }), QStringLiteral("first"), 'V');
    // By name, without regard to case; the catalogue's spelling is kept.
    f.store->setCurrentMailBoxName(QStringLiteral("M0"));
    QCOMPARE(f.store->CurrentMailBoxName(), QStringLiteral("m0"));
    QCOMPARE(f.store->CurrentMailBoxNumber(), 1);
    QCOMPARE(f.store->Msg_Number(), 1);
    QCOMPARE(f.store->Msg_Subject(), QStringLiteral("first"));
    QCOMPARE(f.store->Msg_Flag(), 'V');
    // An empty mailbox clears the fields.
    f.store->setCurrentMailBoxNumber(2);
    QCOMPARE(f.store->Msg_Number(), 0);
    QCOMPARE(f.store->Msg_Flag(), ' ');
    QCOMPARE(f.store->Msg_Subject(), QString());
    QCOMPARE(f.store->Msg_From(), QString());
    QCOMPARE(f.store->Msg_Size(), 0);
    // Number 0 changes nothing.
    f.store->setCurrentMailBoxNumber(0);
    QCOMPARE(f.store->CurrentMailBoxNumber(), 2);
    // Beyond the catalogue or an unknown name: none selected, and the header load fails.
    QVERIFY_THROWS_EXCEPTION(StoreError, f.store->setCurrentMailBoxNumber(6));
    QCOMPARE(f.store->CurrentMailBoxNumber(), 0);
    QCOMPARE(f.store->CurrentMailBoxName(), QString());
    QVERIFY_THROWS_EXCEPTION(StoreError, f.store->setCurrentMailBoxName(QStringLiteral("nope")));
    QCOMPARE(f.store->CurrentMailBoxNumber(), 0);
    // Catalogue lines.
    f.store->setMailBoxes(f.catalogue
        + QStringList {
            QStringLiteral("noequals"), QStringLiteral("x=") + QString(120, QLatin1Char('d')) });
    QCOMPARE(f.store->GetMailBoxName(6), QString());
    QCOMPARE(f.store->GetMailBoxName(5), QStringLiteral("work"));
    QCOMPARE(f.store->GetMailBoxDescription(5), QStringLiteral("Work mail"));
    QCOMPARE(f.store->GetMailBoxDescription(7).size(), 99);
    QCOMPARE(f.store->GetMailBoxName(0), QString());
}

void TestMailBox::msgNumberRules()
{
    Fixture f;
    for (const char *s : { "one", "two", "three" })
        f.add(1, lines({ s }), QLatin1String(s));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(3);
    QCOMPARE(f.store->Msg_Subject(), QStringLiteral("three"));
    // Zero and negative numbers lead to message 1, whereas a number above the count is ignored and
    // the current message stays.
    f.store->setMsg_Number(0);
    QCOMPARE(f.store->Msg_Number(), 1);
    f.store->setMsg_Number(3);
    f.store->setMsg_Number(-5);
    QCOMPARE(f.store->Msg_Number(), 1);
    f.store->setMsg_Number(2);
    f.store->setMsg_Number(4); // Count + 1: nothing
    QCOMPARE(f.store->Msg_Number(), 2);
    QCOMPARE(f.store->Msg_Subject(), QStringLiteral("two"));
    // "two" is 3 characters, CR LF and the zero byte.
    QCOMPARE(f.store->Msg_Size(), 6);
    QCOMPARE(f.store->Msg_Lines(), 1);
    // Without a current message ReadMessage only clears the text.
    f.store->setCurrentMailBoxNumber(2);
    f.store->setMsg_Text(lines({ "left over" }));
    f.store->ReadMessage();
    QCOMPARE(f.store->Msg_Text(), QStringList());
}

void TestMailBox::setFlag()
{
    Fixture f;
    f.add(1, lines({ "one" }), QStringLiteral("1"));
    f.add(1, lines({ "two" }), QStringLiteral("2"));
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    const QByteArray before = f.idx(QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(2);
    f.store->SetFlag('V');
    QByteArray expected = before;
    // The header is as long as a record, 267 bytes, so record 2 starts at 2 * 267. The flag is its
    // last byte, at offset 266. Comparing the whole index shows that no other byte was touched.
    expected[2 * 267 + 266] = 'V';
    QCOMPARE(f.idx(QStringLiteral("m0")), expected);
    QCOMPARE(f.store->Msg_Flag(), 'V');
    QCOMPARE(viewer.notices, (Notices { { MailboxChange::FlagChanged, 2 } }));
    // No current message: nothing.
    f.store->setCurrentMailBoxNumber(2);
    f.store->SetFlag('R');
    QCOMPARE(viewer.notices.size(), 1);
}

void TestMailBox::deleteTwoOfThree()
{
    Fixture f;
    f.add(1, lines({ "aa" }), QStringLiteral("1"));
    f.add(1, lines({ "bbbb" }), QStringLiteral("2"));
    f.add(1, lines({ "c" }), QStringLiteral("3"));
    const QByteArray before = f.idx(QStringLiteral("m0"));
    const QByteArray mbxBefore = f.mbx(QStringLiteral("m0"));
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(2);
    f.store->DeleteMessage();

    // The texts take 5, 7 and 4 bytes, 16 in all. Deleting the second drops its record and counts
    // its 7 bytes as waste, but the third text stays where it was, at 5 + 7 = 12.
    const QByteArray r1 = record("from 1", "to", "1", "date", 5, 1, 0);
    const QByteArray r3 = record("from 3", "to", "3", "date", 4, 1, 12);
    QCOMPARE(
        f.idx(QStringLiteral("m0")).toHex(), QByteArray(header(16, 7, 16, 2) + r1 + r3).toHex());
    // Deleting never touches the message file; the space is given back only by compacting or
    // emptying.
    QCOMPARE(f.mbx(QStringLiteral("m0")), mbxBefore);
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("temp.idx")));
    QCOMPARE(before.size(), 4 * 267);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 2);
    QCOMPARE(f.store->CurrentNMailBoxTrash(), 7);
    // The number stays at 2 and now means the former third message, as the read below confirms.
    QCOMPARE(f.store->Msg_Number(), 2);
    QCOMPARE(viewer.notices, (Notices { { MailboxChange::Removed, 2 } }));
    QCOMPARE(f.text(1, 2), lines({ "c" }));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::deleteGuards()
{
    Fixture f;
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->DeleteMessage(); // Count 0
    f.add(1, lines({ "a" }));
    f.store->setCurrentMailBoxNumber(1);
    f.store->DeleteMessage(); // message 1: removed
    // The number is still 1 although the mailbox is now empty, so the calls that follow must check
    // it against the count and do nothing.
    QCOMPARE(f.store->Msg_Number(), 1);
    f.store->DeleteMessage(); // K > Count now
    f.store->MoveMessage(QStringLiteral("m1")); // Count 0
    QCOMPARE(
        viewer.notices, (Notices { { MailboxChange::Added, 1 }, { MailboxChange::Removed, 1 } }));
    // The one message took 4 bytes, and all of them are waste now.
    QCOMPARE(f.idx(QStringLiteral("m0")), header(4, 4, 4, 0));
}

void TestMailBox::moveToOtherMailBox()
{
    Fixture f;
    f.add(1, lines({ "hello", "world" }), QStringLiteral("mv"), 'R', 5, 6);
    f.add(1, lines({ "stay" }), QStringLiteral("stay"));
    f.add(2, lines({ "x" }), QStringLiteral("b1"));
    RecordingViewer a;
    RecordingViewer b;
    a.follow(*f.store, QStringLiteral("m0"));
    b.follow(*f.store, QStringLiteral("m1"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(1);
    // A move has to copy the text from the disk. Text left in the fields must not reach the
    // target, and it is cleared by the move.
    f.store->setMsg_Text(lines({ "junk" }));
    f.store->MoveMessage(f.store->GetMailBoxName(2));

    QCOMPARE(f.mbx(QStringLiteral("m1")), QByteArray("x\r\n\0hello\r\nworld\r\n\0", 19));
    const QByteArray b1 = record("from b1", "to", "b1", "date", 4, 1, 0);
    // The text takes 5 + 2 + 5 + 2 + 1 = 15 bytes and lands at 4, behind the 4 bytes of "x". Flag
    // and attachment range go along unchanged; only the position is new.
    const QByteArray moved = record("from mv", "to", "mv", "date", 15, 2, 4, 5, 6, 0, 'R');
    QCOMPARE(
        f.idx(QStringLiteral("m1")).toHex(), QByteArray(header(19, 0, 19, 2) + b1 + moved).toHex());
    const QByteArray stay = record("from stay", "to", "stay", "date", 7, 1, 15);
    // In the source the move counts as a deletion: 15 of 22 bytes are waste, and "stay" keeps its
    // position 15.
    QCOMPARE(f.idx(QStringLiteral("m0")).toHex(), QByteArray(header(22, 15, 22, 1) + stay).toHex());
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("temp.idx")));
    QCOMPARE(a.notices, (Notices { { MailboxChange::Removed, 1 } }));
    QCOMPARE(b.notices, (Notices { { MailboxChange::Added, 2 } }));
    QCOMPARE(f.store->Msg_Text(), QStringList());
    QCOMPARE(f.store->CurrentMailBoxMessages(), 1);
    QCOMPARE(f.store->CurrentNMailBoxTrash(), 15);
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::moveIntoItself()
{
    Fixture f;
    f.add(3, lines({ "a" }), QStringLiteral("1"));
    f.add(3, lines({ "bb" }), QStringLiteral("2"));
    f.add(3, lines({ "ccc" }), QStringLiteral("3"));
    RecordingViewer trash;
    trash.follow(*f.store, QStringLiteral("m2"));
    f.store->setCurrentMailBoxNumber(3);
    f.store->setMsg_Number(1);
    // Source and target are the same files here, so the removal and the append both have to work
    // on one index without either undoing the other.
    f.store->MoveMessage(QStringLiteral("m2"));

    QCOMPARE(f.mbx(QStringLiteral("m2")), QByteArray("a\r\n\0bb\r\n\0ccc\r\n\0a\r\n\0", 19));
    const QByteArray r2 = record("from 2", "to", "2", "date", 5, 1, 4);
    const QByteArray r3 = record("from 3", "to", "3", "date", 6, 1, 9);
    // The copy starts at 4 + 5 + 6 = 15. The old text at 0 remains in the file as 4 bytes of
    // waste, so the size grows to 19 while the count stays at 3.
    const QByteArray copy = record("from 1", "to", "1", "date", 4, 1, 15);
    QCOMPARE(f.idx(QStringLiteral("m2")).toHex(),
        QByteArray(header(19, 4, 19, 3) + r2 + r3 + copy).toHex());
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("temp.idx")));
    // The order matters to a viewer: after the removal two messages are left, so the copy is
    // announced as number 3.
    QCOMPARE(
        trash.notices, (Notices { { MailboxChange::Removed, 1 }, { MailboxChange::Added, 3 } }));
    QCOMPARE(f.subjects(3),
        (QStringList { QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1") }));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::moveTargetNameIgnoresCase()
{
    Fixture f;
    f.add(1, lines({ "a" }), QStringLiteral("1"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->MoveMessage(QStringLiteral("WORK"));
    QCOMPARE(f.subjects(5), QStringList { QStringLiteral("1") });
    // On a file system that respects case, using the name as typed would have made a second
    // mailbox beside "work".
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("WORK.idx")));
}

void TestMailBox::staleFieldsDoNotCorruptAMove()
{
    // After a deletion Msg_Number names the next message while the fields
    // still describe the deleted one; a move then must copy the record that
    // is really there, size and all.
    Fixture f;
    f.add(1, lines({ "short" }), QStringLiteral("1"));
    f.add(1, lines({ "a much longer message" }), QStringLiteral("2"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(1);
    f.store->DeleteMessage();
    // Record 1 is now the long text of 24 bytes, while the deleted one had 8. A move going by the
    // old size would cut the text after 8 bytes.
    f.store->MoveMessage(QStringLiteral("m1"));
    QCOMPARE(f.text(2, 1), lines({ "a much longer message" }));
    QCOMPARE(f.subjects(2), QStringList { QStringLiteral("2") });
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::compact()
{
    Fixture f;
    // Message i takes i + 8 bytes, so the sizes run from 9 to 13 and a mixed-up position or size
    // cannot go unnoticed.
    for (int i = 1; i <= 5; ++i)
        f.add(1, { QString(i, QLatin1Char('x')), QStringLiteral("end") }, QString::number(i),
            i % 2 ? 'V' : 'R', i, i + 1);
    f.store->setCurrentMailBoxNumber(1);
    // Both numbers refer to the mailbox as it was before the call, so messages 1, 3 and 5 are
    // left. The waste is 10 + 12 = 22 bytes.
    f.store->DeleteMessages({ 2, 4 });
    // An odd byte after a text is not carried over (the record is rebuilt).
    QByteArray idx = f.idx(QStringLiteral("m0"));
    // 267 skips the header, so this is byte 60 of the first record, well behind the six characters
    // of "from 1".
    idx[267 + 60] = 'j';
    QVERIFY(writeAll(f.dir + QStringLiteral("m0.idx"), idx));

    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m0"));
    f.store->setCurrentMailBoxNumber(1);
    f.store->CompactMailBox();

    const QByteArray m1("x\r\nend\r\n\0", 9);
    const QByteArray m3("xxx\r\nend\r\n\0", 11);
    const QByteArray m5("xxxxx\r\nend\r\n\0", 13);
    QCOMPARE(f.mbx(QStringLiteral("m0")), m1 + m3 + m5);
    // The remaining texts move together: 9, 11 and 13 bytes at positions 0, 9 and 20, 33 bytes in
    // all, with no waste. Flags and attachment ranges survive.
    const QByteArray expected = header(33, 0, 33, 3)
        + record("from 1", "to", "1", "date", 9, 2, 0, 1, 2, 0, 'V')
        + record("from 3", "to", "3", "date", 11, 2, 9, 3, 4, 0, 'V')
        + record("from 5", "to", "5", "date", 13, 2, 20, 5, 6, 0, 'V');
    QCOMPARE(f.idx(QStringLiteral("m0")).toHex(), expected.toHex());
    QCOMPARE(f.store->CurrentNMailBoxTrash(), 0);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 3);
    QCOMPARE(f.store->Msg_Number(), 1);
    // One change: the same messages under the same numbers.
    QCOMPARE(viewer.notices, (Notices { { MailboxChange::Compacted, 0 } }));
    // No file with this prefix may be left in the folder afterwards.
    const QStringList left = QDir(f.dir).entryList({ QStringLiteral("sjgafhge*") }, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("temp.idx")));
    QVERIFY(f.problems().isEmpty());
}

void TestMailBox::compactEmpty()
{
    Fixture f;
    f.add(1, lines({ "a" }));
    f.store->setCurrentMailBoxNumber(1);
    f.store->DeleteMessage();
    f.store->CompactMailBox();
    // With no message left, compacting brings both files back to the state of a new mailbox.
    QCOMPARE(f.idx(QStringLiteral("m0")), header(0, 0, 0, 0));
    QCOMPARE(f.mbx(QStringLiteral("m0")), QByteArray());
    QVERIFY(QDir(f.dir).entryList({ QStringLiteral("sjgafhge*") }, QDir::Files).isEmpty());
}

void TestMailBox::emptyMailBox()
{
    Fixture f;
    f.add(1, lines({ "keep" }));
    f.add(3, lines({ "trash1" }));
    f.add(3, lines({ "trash2" }));
    RecordingViewer inbox;
    RecordingViewer trash;
    inbox.follow(*f.store, QStringLiteral("m0"));
    trash.follow(*f.store, QStringLiteral("m2"));
    f.store->setCurrentMailBoxNumber(1);
    // Mailbox 3 is emptied while mailbox 1 is current. The selection, its count and its size of 7
    // bytes must not change, and only the viewer of the emptied mailbox gets a notice.
    f.store->EmptyMailBox(3);
    QCOMPARE(f.idx(QStringLiteral("m2")), header(0, 0, 0, 0));
    QCOMPARE(f.mbx(QStringLiteral("m2")), QByteArray());
    QCOMPARE(f.store->CurrentMailBoxNumber(), 1);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 1);
    QCOMPARE(f.store->CurrentNMailBoxSize(), 7);
    QVERIFY(inbox.notices.isEmpty());
    QCOMPARE(trash.notices, (Notices { { MailboxChange::Emptied, 0 } }));
    // The current one is reloaded.
    f.store->EmptyMailBox(1);
    QCOMPARE(f.store->CurrentMailBoxMessages(), 0);
    QCOMPARE(f.store->Msg_Number(), 0);
    f.store->EmptyMailBox(99); // no such line: nothing
    QVERIFY(f.problems().isEmpty());
}

// The numbers count the five messages left after the setup has deleted one, so 6 is a stray in
// these lists, as are 0 and 9.
void TestMailBox::batchEqualsOneByOne_data()
{
    QTest::addColumn<QString>("target"); // empty: delete
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("move three to another mailbox")
        << QStringLiteral("m1") << QList<int> { 2, 5, 3 };
    QTest::newRow("move with duplicates and strays")
        << QStringLiteral("m1") << QList<int> { 4, 4, 0, 9, 1 };
    QTest::newRow("move all") << QStringLiteral("m1") << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("move the last one") << QStringLiteral("m1") << QList<int> { 5 };
    QTest::newRow("move into itself") << QStringLiteral("m0") << QList<int> { 1, 3, 6 };
    QTest::newRow("delete three") << QString() << QList<int> { 6, 1, 3 };
    QTest::newRow("delete all") << QString() << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("delete none") << QString() << QList<int> {};
}

// Runs the same job on two equal stores, once message by message and once as a batch. Files,
// notices and the store's state must agree, so the single operations define what a batch has to
// do.
void TestMailBox::batchEqualsOneByOne()
{
    QFETCH(QString, target);
    QFETCH(QList<int>, numbers);
    Fixture one;
    Fixture batch;
    RecordingViewer oneSource, oneTarget, batchSource, batchTarget;
    for (Fixture *f : { &one, &batch }) {
        for (int i = 1; i <= 6; ++i)
            f->add(1, { QString(i * 3, QLatin1Char('a' + i)) }, QString::number(i), 'U', i, i);
        f->add(2, lines({ "already there" }), QStringLiteral("t"));
        f->store->setCurrentMailBoxNumber(1);
        f->store->DeleteMessage(); // some waste to start with
    }
    oneSource.follow(*one.store, QStringLiteral("m0"));
    oneTarget.follow(*one.store, QStringLiteral("m1"));
    batchSource.follow(*batch.store, QStringLiteral("m0"));
    batchTarget.follow(*batch.store, QStringLiteral("m1"));

    QList<int> order = numbers;
    // Works from the highest number down, because removing a message renumbers those after it: for
    // 2, 5, 3 the order is 5, 3, 2, and each number still means the message it meant at the start.
    // Duplicates are dropped after sorting, since unique only removes neighbours.
    std::sort(order.begin(), order.end(), std::greater<int>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int k : std::as_const(order)) {
        if (k < 1 || k > one.store->CurrentMailBoxMessages())
            continue;
        one.store->setCurrentMailBoxNumber(1);
        one.store->setMsg_Number(k);
        if (target.isEmpty())
            one.store->DeleteMessage();
        else
            one.store->MoveMessage(target);
    }
    batch.store->setCurrentMailBoxNumber(1);
    if (target.isEmpty())
        batch.store->DeleteMessages(numbers);
    else
        batch.store->MoveMessages(numbers, target);

    for (const char *file : { "m0.idx", "m0.mbx", "m1.idx", "m1.mbx" }) {
        QCOMPARE(readAll(batch.dir + QLatin1String(file)).toHex(),
            readAll(one.dir + QLatin1String(file)).toHex());
    }
    QCOMPARE(batchSource.notices, oneSource.notices);
    QCOMPARE(batchTarget.notices, oneTarget.notices);
    // With an empty list the first store never selects its mailbox again after the deletion in the
    // setup, while the batch store does. Their fields may then differ, so only files and notices
    // are compared.
    if (!order.isEmpty()) {
        QCOMPARE(batch.store->Msg_Number(), one.store->Msg_Number());
        QCOMPARE(batch.store->Msg_Subject(), one.store->Msg_Subject());
        QCOMPARE(batch.store->Msg_Flag(), one.store->Msg_Flag());
        QCOMPARE(batch.store->CurrentMailBoxMessages(), one.store->CurrentMailBoxMessages());
        QCOMPARE(batch.store->CurrentNMailBoxTrash(), one.store->CurrentNMailBoxTrash());
        QCOMPARE(batch.store->Msg_Text(), one.store->Msg_Text());
    }
    QVERIFY(batch.problems().isEmpty());
}

// An index of n three-byte messages ("\r\n\0" each), built directly.
static void fillMailBox(const QString &dir, const QString &name, int n)
{
    // The count is a 16-bit signed number in the header, so n can be 32767 at most. Text k starts
    // at 3 * k, and writing the files directly avoids that many appends.
    QByteArray idx = header(3 * n, 0, 3 * n, qint16(n));
    QByteArray mbx;
    for (int k = 0; k < n; ++k) {
        idx += record("", "", "", "", 3, 1, 3 * k);
        mbx += QByteArray("\r\n\0", 3);
    }
    QVERIFY(writeAll(dir + name + QStringLiteral(".idx"), idx));
    QVERIFY(writeAll(dir + name + QStringLiteral(".mbx"), mbx));
}

void TestMailBox::limitOfMessages()
{
    Fixture f;
    fillMailBox(f.dir, QStringLiteral("m1"), 32767);
    f.add(1, lines({ "a" }), QStringLiteral("a"));
    // Copies of all the files that a refused append or move could have changed. They must be the
    // same afterwards: the target gains nothing, and the source does not lose the message that
    // could not be moved.
    const QByteArray idx = f.idx(QStringLiteral("m1"));
    const QByteArray mbx = f.mbx(QStringLiteral("m1"));
    const QByteArray srcIdx = f.idx(QStringLiteral("m0"));
    RecordingViewer viewer;
    viewer.follow(*f.store, QStringLiteral("m1"));
    try {
        f.add(2, lines({ "one too many" }));
        QFAIL("the append was not refused");
    } catch (const StoreError &e) {
        QCOMPARE(e.kind(), StoreError::LimitReached);
        QVERIFY2(e.text().contains(QLatin1String("32767")), qPrintable(e.text()));
    }
    f.store->setCurrentMailBoxNumber(1);
    QVERIFY_THROWS_EXCEPTION(StoreError, f.store->MoveMessage(QStringLiteral("m1")));
    QCOMPARE(f.idx(QStringLiteral("m1")), idx);
    QCOMPARE(f.mbx(QStringLiteral("m1")), mbx);
    QCOMPARE(f.idx(QStringLiteral("m0")), srcIdx);
    QVERIFY(viewer.notices.isEmpty());
    // Moving within the full mailbox does not grow its Count and still works.
    f.store->setCurrentMailBoxNumber(2);
    f.store->MoveMessage(QStringLiteral("m1"));
    // The move takes the old record out before it adds the copy, so the count drops to 32766 and
    // returns to 32767 without passing the limit.
    QCOMPARE(f.store->CurrentMailBoxMessages(), 32767);
}

void TestMailBox::limitOfBoxSize()
{
    Fixture f;
    // A sparse message file just short of 2 GiB; the index counts it all as waste.
    const qint32 end = 0x7fffffff - 6;
    QVERIFY(writeAll(f.dir + QStringLiteral("m1.idx"), header(end, end, end, 0)));
    {
        QFile mbx(f.dir + QStringLiteral("m1.mbx"));
        QVERIFY(mbx.open(QIODevice::ReadWrite));
        QVERIFY(mbx.resize(end));
    }
    const QByteArray idx = f.idx(QStringLiteral("m1"));
    try {
        f.add(2, lines({ "abcd" })); // 7 bytes: one past the limit
        QFAIL("the append was not refused");
    } catch (const StoreError &e) {
        QCOMPARE(e.kind(), StoreError::LimitReached);
    }
    QCOMPARE(f.idx(QStringLiteral("m1")), idx);
    // The refusal comes before any byte is written, so the message file has not grown either.
    QCOMPARE(QFileInfo(f.dir + QStringLiteral("m1.mbx")).size(), qint64(end));
    f.add(2, lines({ "abc" })); // 6 bytes fit exactly
    QCOMPARE(f.store->CurrentNMailBoxSize(), 0x7fffffff);
}

void TestMailBox::missingMessageFileRaises()
{
    Fixture f;
    f.add(1, lines({ "a" }));
    QVERIFY(QFile::remove(f.dir + QStringLiteral("m0.mbx")));
    f.store->setCurrentMailBoxNumber(1); // the header alone loads
    QCOMPARE(f.store->CurrentMailBoxMessages(), 1);
    try {
        f.store->ReadMessage();
        QFAIL("no error");
    } catch (const StoreError &e) {
        QCOMPARE(e.kind(), StoreError::FileError);
        QCOMPARE(e.errorCode(), ENOENT);
        QVERIFY(e.fileName().endsWith(QLatin1String("m0.mbx")));
    }
    const QByteArray idx = f.idx(QStringLiteral("m0"));
    // The append fails as well and must leave the index alone; otherwise it would hold a record
    // whose text was never stored.
    QVERIFY_THROWS_EXCEPTION(StoreError, f.add(1, lines({ "b" })));
    QCOMPARE(f.idx(QStringLiteral("m0")), idx);
    // Setting the directory again does not repair it.
    f.store->setMailBoxDirectory(f.dir);
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("m0.mbx")));
}

void TestMailBox::createKeepsExistingIndex()
{
    Fixture f;
    f.add(1, lines({ "a" }));
    const QByteArray idx = f.idx(QStringLiteral("m0"));
    // Creating a mailbox that exists must not reset it: the index and the 4 bytes of text stay.
    f.store->CreateMailBox(QStringLiteral("m0"));
    QCOMPARE(f.idx(QStringLiteral("m0")), idx);
    QCOMPARE(f.mbx(QStringLiteral("m0")).size(), 4);
    TNMailBox none;
    none.CreateMailBox(QStringLiteral("x")); // no directory: nothing
    QVERIFY(!QFile::exists(QStringLiteral("x.idx")));
}

void TestMailBox::catalogueNameCannotLeaveTheFolder()
{
    QTemporaryDir tmp;
    TNMailBox store;
    // Taken from the mailbox folder, the second name would lead to evil.idx one level up, which is
    // the path checked below. It stands between two good names to show that skipping it does not
    // keep m1 from being created.
    store.setMailBoxes({ QStringLiteral("m0=Inbox"), QStringLiteral("../evil=Outside"),
        QStringLiteral("m1=Sent") });
    store.setMailBoxDirectory(tmp.path() + QStringLiteral("/mailbox"));
    QVERIFY(!QFile::exists(tmp.path() + QStringLiteral("/evil.idx")));
    QVERIFY(QFile::exists(tmp.path() + QStringLiteral("/mailbox/m1.idx")));
    // The bad line keeps its number, so m1 is still number 3, but selecting the line fails.
    QVERIFY_THROWS_EXCEPTION(StoreError, store.setCurrentMailBoxNumber(2));
    QVERIFY(store.RecoverMailBoxes().isEmpty());
    QVERIFY(!QFile::exists(tmp.path() + QStringLiteral("/evil.idx")));
}

QTEST_GUILESS_MAIN(TestMailBox)
#include "tst_mailbox.moc"
