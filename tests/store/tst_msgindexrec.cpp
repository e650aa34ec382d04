// Byte-level tests of the 267-byte index record codec.

#include "core/store/msgindexrec.h"
#include "storetestutil.h"

#include <QTest>

using namespace StoreTest;

// Checks encode and decode against bytes built by the helper record(), so a mistake shared by both
// directions cannot cancel itself out. The cutting test works the other way, sending text through
// encode and back through decode, then looking at the raw length byte and padding. Damaged and
// short buffers show which input decode repairs and which it refuses. The tests share no state, so
// their order does not matter.
class TestMsgIndexRec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodeMatchesHandBuiltBytes();
    void decodeReadsEveryField();
    void cutsAtWholeCharacters_data();
    void cutsAtWholeCharacters();
    void oversizedLengthByteIsClampedAndReported();
    void headerKeepsOtherBytes();
    void shortInputIsRefused();
};

void TestMsgIndexRec::encodeMatchesHandBuiltBytes()
{
    TMsgIndexRec rec;
    rec.From = QStringLiteral("alice@example.org");
    rec.To = QStringLiteral("bob@example.org");
    rec.Subject = QStringLiteral("Hello");
    rec.Date = QStringLiteral("Mon, 1 Jan 2024 10:00:00 +0000");
    rec.Size = 0x01020304;
    rec.Lines = -2;
    rec.Offset = 7;
    rec.AttachStart = 12;
    rec.AttachEnd = 14;
    rec.Part = -3;
    rec.Flag = 'V';
    const QByteArray expected = record("alice@example.org", "bob@example.org", "Hello",
        "Mon, 1 Jan 2024 10:00:00 +0000", 0x01020304, -2, 7, 12, 14, -3, 'V');
    // Comparing hex text makes a failure print readable bytes, zeros included.
    QCOMPARE(MsgIndexRec::encode(rec).toHex(), expected.toHex());
    QCOMPARE(expected.size(), MsgIndexRec::RecordSize);
    // Spot checks of the layout itself, independent of the helper.
    QCOMPARE(expected.at(244), char(0x04));
    // With 0x04 at 244 and 0x01 at 247, Size 0x01020304 is stored lowest byte first.
    QCOMPARE(expected.at(247), char(0x01));
    QCOMPARE(expected.at(266), 'V');
}

void TestMsgIndexRec::decodeReadsEveryField()
{
    QByteArray bytes = record("f", "t", "s", "d", 100, 3, 200, 1, 2, 9, 'R');
    // Byte 0 is the length of From and its text starts at byte 1. With length 1, the byte at index
    // 6 must be ignored.
    bytes[1 + 5] = 'x'; // a byte after the text carries no meaning
    TMsgIndexRec rec;
    QVERIFY(MsgIndexRec::decode(bytes, rec));
    QCOMPARE(rec.From, QStringLiteral("f"));
    QCOMPARE(rec.To, QStringLiteral("t"));
    QCOMPARE(rec.Subject, QStringLiteral("s"));
    QCOMPARE(rec.Date, QStringLiteral("d"));
    QCOMPARE(rec.Size, 100);
    QCOMPARE(rec.Lines, 3);
    QCOMPARE(rec.Offset, 200);
    QCOMPARE(rec.AttachStart, 1);
    QCOMPARE(rec.AttachEnd, 2);
    QCOMPARE(rec.Part, qint16(9));
    QCOMPARE(rec.Flag, 'R');
}

void TestMsgIndexRec::cutsAtWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("stored");
    QTest::newRow("subject of 50 keeps 40")
        << QString(50, QLatin1Char('s')) << 40 << QString(40, QLatin1Char('s'));
    QTest::newRow("sender of 100 keeps 80")
        << QString(100, QLatin1Char('f')) << 80 << QString(80, QLatin1Char('f'));
    // Each character takes two bytes in UTF-8, so 41 of them need 82 bytes and 20 fill the 40
    // exactly.
    QTest::newRow("two-byte characters cut before a half")
        << QString(41, QChar(0xe4)) << 40 << QString(20, QChar(0xe4));
    // 38 bytes of text plus three make 41, one too many, so the last character is dropped whole
    // and two bytes stay unused.
    QTest::newRow("three-byte character does not fit the last two bytes")
        << (QString(38, QLatin1Char('a')) + QChar(0x20ac)) << 40 << QString(38, QLatin1Char('a'));
    // 36 + 4 = 40 bytes, an exact fit. In the QString this character is a surrogate pair, which
    // must not be split either.
    QTest::newRow("four-byte character kept whole")
        << (QString(36, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600")) << 40
        << (QString(36, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600"));
    QTest::newRow("empty") << QString() << 40 << QString();
}

void TestMsgIndexRec::cutsAtWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, capacity);
    QFETCH(QString, stored);
    TMsgIndexRec rec;
    // The capacity also picks the field: 40 means Subject, any other value From. A row with a new
    // capacity needs its own branch here and below.
    if (capacity == 40)
        rec.Subject = text;
    else
        rec.From = text;
    const QByteArray bytes = MsgIndexRec::encode(rec);
    TMsgIndexRec back;
    QVERIFY(MsgIndexRec::decode(bytes, back));
    QCOMPARE(capacity == 40 ? back.Subject : back.From, stored);
    const int at = capacity == 40 ? MsgIndexRec::SubjectOffset : MsgIndexRec::FromOffset;
    // The length byte counts UTF-8 bytes, not characters: 20 two-byte characters give 40.
    QCOMPARE(int(uchar(bytes.at(at))), int(stored.toUtf8().size()));
    // The rest of the field is zeros.
    for (int i = at + 1 + int(stored.toUtf8().size()); i <= at + capacity; ++i)
        QCOMPARE(bytes.at(i), '\0');
}

void TestMsgIndexRec::oversizedLengthByteIsClampedAndReported()
{
    QByteArray bytes = record("", "", "", "", 3, 1, 0);
    bytes[MsgIndexRec::SubjectOffset] = char(200);
    // Fills exactly the 40 text bytes and stops before the length byte of Date, which stays zero.
    std::memset(bytes.data() + MsgIndexRec::SubjectOffset + 1, 'z', 40);
    TMsgIndexRec rec;
    QStringList problems;
    // An impossible length is no reason to refuse the record: decode still returns true and
    // describes the problem in the list.
    QVERIFY(MsgIndexRec::decode(bytes, rec, &problems));
    QCOMPARE(rec.Subject, QString(40, QLatin1Char('z')));
    QCOMPARE(rec.Date, QString()); // the next field is not read into
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first(), QStringLiteral("Subject: length byte 200 exceeds the capacity 40"));
}

void TestMsgIndexRec::headerKeepsOtherBytes()
{
    TMailBoxHeader h;
    h.BoxSize = 7;
    h.Waste = 0;
    h.EndOffset = 7;
    h.Count = 1;
    QCOMPARE(MsgIndexRec::encodeHeader(h).toHex(), header(7, 0, 7, 1).toHex());
    QByteArray old(267, 'q');
    MsgIndexRec::writeHeaderInto(h, old.data());
    // Only bytes from 244 on may change, and the last one, 266, must survive too, so a header can
    // be written over a record without losing its text fields or Flag.
    QCOMPARE(old.left(244), QByteArray(244, 'q'));
    QCOMPARE(old.at(266), 'q');
    TMailBoxHeader back;
    QVERIFY(MsgIndexRec::decodeHeader(old, back));
    QCOMPARE(back, h);
}

void TestMsgIndexRec::shortInputIsRefused()
{
    TMsgIndexRec rec;
    TMailBoxHeader h;
    // One byte less than a full record is already refused.
    QVERIFY(!MsgIndexRec::decode(QByteArray(266, '\0'), rec));
    QVERIFY(!MsgIndexRec::decodeHeader(QByteArray(10, '\0'), h));
}

QTEST_GUILESS_MAIN(TestMsgIndexRec)
#include "tst_msgindexrec.moc"
