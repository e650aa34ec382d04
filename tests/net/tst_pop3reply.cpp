// The pure rules of POP3 replies: status, multi-line ends and byte-stuffing, size reports,
// STAT counts and UIDL listing lines.

#include "core/net/pop3reply.h"

#include <QTest>

// Table-driven checks of how single POP3 reply lines are parsed, with no socket or server
// involved. Each `_data` slot declares columns and fills rows, and Qt Test then runs the slot of
// the same name once per row. That slot fetches the columns by name, passes the line to the parser
// and compares the parts of the result. The names and types given to QFETCH must therefore match
// those given to addColumn. The slots share no state, so a row can be added or run alone.
class TestPop3Reply : public QObject
{
    Q_OBJECT
private slots:
    void status_data();
    void status();
    void multiLine_data();
    void multiLine();
    void octets_data();
    void octets();
    void statCount_data();
    void statCount();
    void uidlLine_data();
    void uidlLine();
};

void TestPop3Reply::status_data()
{
    QTest::addColumn<QByteArray>("line");
    // The enum travels as an int, so status() casts the parsed value the same way before
    // comparing.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ok with text") << QByteArray("+OK 2 messages") << int(Pop3Reply::Positive)
                                  << QByteArray("2 messages");
    QTest::newRow("ok alone") << QByteArray("+OK") << int(Pop3Reply::Positive) << QByteArray();
    // The sign alone decides the status: "+" is enough without "OK", while "OK fine" and " +OK"
    // below are neither, because their first byte is no sign.
    QTest::newRow("plus alone is positive")
        << QByteArray("+") << int(Pop3Reply::Positive) << QByteArray();
    QTest::newRow("err") << QByteArray("-ERR no such message") << int(Pop3Reply::Negative)
                         << QByteArray("no such message");
    QTest::newRow("empty line is neither") << QByteArray() << int(Pop3Reply::Other) << QByteArray();
    QTest::newRow("text without sign is neither")
        << QByteArray("OK fine") << int(Pop3Reply::Other) << QByteArray();
    QTest::newRow("leading space is neither")
        << QByteArray(" +OK") << int(Pop3Reply::Other) << QByteArray();
}

void TestPop3Reply::status()
{
    QFETCH(QByteArray, line);
    QFETCH(int, status);
    QFETCH(QByteArray, text);
    const Pop3Reply reply = Pop3Reply::parse(line);
    QCOMPARE(int(reply.status), status);
    QCOMPARE(reply.text, text);
    // The line must come back unchanged whatever the status, also where the text is empty.
    QCOMPARE(reply.line, line);
}

void TestPop3Reply::multiLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("dot alone ends") << QByteArray(".") << true << QByteArray();
    // One leading dot is removed, which leaves "." as data. Only the end flag tells this apart
    // from the terminator, so a reader must test the flag and not the data.
    QTest::newRow("double dot is one dot") << QByteArray("..") << false << QByteArray(".");
    QTest::newRow("stuffed dot line loses one dot")
        << QByteArray("..signature") << false << QByteArray(".signature");
    QTest::newRow("dot with text loses the dot") << QByteArray(".x") << false << QByteArray("x");
    // The terminator is the dot with nothing after it; a trailing space already makes the line
    // data.
    QTest::newRow("dot and space is data") << QByteArray(". ") << false << QByteArray(" ");
    QTest::newRow("ordinary line") << QByteArray("Hello.") << false << QByteArray("Hello.");
    // Blank lines occur inside a message, such as between headers and body, so an empty line must
    // not end the reply.
    QTest::newRow("empty line") << QByteArray() << false << QByteArray();
}

void TestPop3Reply::multiLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, end);
    QFETCH(QByteArray, data);
    const Pop3::MultiLine ml = Pop3::multiLine(line);
    QCOMPARE(ml.end, end);
    QCOMPARE(ml.data.toByteArray(), data);
}

void TestPop3Reply::octets_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("digits");
    QTest::newRow("dovecot") << QByteArray("+OK 1200 octets") << QByteArray("1200");
    // The number wanted is the one right before the word: 3 is passed over and 512 is taken.
    QTest::newRow("text around") << QByteArray("+OK message 3 (512 octets) follows")
                                 << QByteArray("512");
    QTest::newRow("no octets word") << QByteArray("+OK message follows") << QByteArray();
    QTest::newRow("octets without digits") << QByteArray("+OK  octets") << QByteArray();
    // The result stays text, since 99 digits fit no integer type. All digits here are alike, so
    // the row fixes the length but not which 99 are kept.
    QTest::newRow("at most 99 digits")
        << (QByteArray("+OK ") + QByteArray(120, '7') + " octets") << QByteArray(99, '7');
}

void TestPop3Reply::octets()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, digits);
    QCOMPARE(Pop3::octets(reply), digits);
}

void TestPop3Reply::statCount_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("found");
    // Only compared where a count is found; the zeros in the other rows are fillers.
    QTest::addColumn<qint64>("count");
    QTest::newRow("three messages") << QByteArray("+OK 3 1200") << true << qint64(3);
    QTest::newRow("empty mailbox") << QByteArray("+OK 0 0") << true << qint64(0);
    QTest::newRow("no size: no count") << QByteArray("+OK 3") << false << qint64(0);
    QTest::newRow("bare ok") << QByteArray("+OK") << false << qint64(0);
    QTest::newRow("count not a number") << QByteArray("+OK many 1200") << false << qint64(0);
    QTest::newRow("negative count") << QByteArray("+OK -5 1200") << false << qint64(0);
    QTest::newRow("size not a number") << QByteArray("+OK 3 banana") << false << qint64(0);
    QTest::newRow("no size after the space") << QByteArray("+OK 3 ") << false << qint64(0);
    // Twenty nines would overflow a qint64, whose maximum has 19 digits. Any number of 18 digits
    // fits, which makes that a limit needing no overflow check.
    QTest::newRow("count past 18 digits")
        << QByteArray("+OK 99999999999999999999 1") << false << qint64(0);
    QTest::newRow("18 digits still count")
        << QByteArray("+OK 999999999999999999 1") << true << qint64(999999999999999999);
    QTest::newRow("text after the size is allowed")
        << QByteArray("+OK 2 320 messages") << true << qint64(2);
}

void TestPop3Reply::statCount()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, found);
    QFETCH(qint64, count);
    const auto result = Pop3::statCount(reply);
    QCOMPARE(result.has_value(), found);
    // Reading an optional that holds no value is undefined, hence the guard.
    if (found)
        QCOMPARE(*result, count);
}

void TestPop3Reply::uidlLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("ordinary") << QByteArray("1 whqtswO00WBw418f9t5JxYwZ") << true << qint64(1)
                              << QByteArray("whqtswO00WBw418f9t5JxYwZ");
    // Only the first space separates: "12 a b" gives 12 and "a b".
    QTest::newRow("id keeps later spaces")
        << QByteArray("12 a b") << true << qint64(12) << QByteArray("a b");
    QTest::newRow("no space: whole line is the id")
        << QByteArray("7") << true << qint64(7) << QByteArray("7");
    QTest::newRow("number with letters is refused")
        << QByteArray("1x abc") << false << qint64(0) << QByteArray("abc");
    // The number field runs to the first space, so it is "1\rDELE", and the carriage return and
    // letters make it invalid. The id is still what follows that space.
    QTest::newRow("smuggled command is refused")
        << QByteArray("1\rDELE 2 abc") << false << qint64(0) << QByteArray("2 abc");
    // POP3 numbers messages from 1, so 0 names no message.
    QTest::newRow("zero is refused")
        << QByteArray("0 abc") << false << qint64(0) << QByteArray("abc");
    QTest::newRow("empty is refused") << QByteArray() << false << qint64(0) << QByteArray();
}

void TestPop3Reply::uidlLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(qint64, number);
    QFETCH(QByteArray, id);
    const Pop3::UidlLine entry = Pop3::uidlLine(line);
    QCOMPARE(entry.valid, valid);
    if (valid)
        QCOMPARE(entry.number, number);
    // Compared for refused lines too: the id is split off even when the number is invalid.
    QCOMPARE(entry.id, id);
}

QTEST_GUILESS_MAIN(TestPop3Reply)
#include "tst_pop3reply.moc"
