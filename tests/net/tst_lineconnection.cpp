// The line connection under both mail clients, driven through a synchronous fake socket: the
// server rule, the connection sequence and its info codes, countdowns, the line reader, the
// command sender, the error table, close handling, TLS and certificate acceptance.

#include "core/net/lineconnection.h"
#include "dovecotfixture.h"
#include "faketransport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// A protocol client of the simplest kind: it owns its connection and records what it is handed.
class LineClient : public QObject
{
public:
    // Installs the handlers before a connection is started. They capture this and read the flags
    // when called, so a test can change foldLongLines, completed or onLine after construction.
    explicit LineClient(FakeTransport *transport)
        : connection(MailClientKind::Pop3, transport), fake(transport)
    {
        // The info codes belong to the client, which lets each protocol number its own states.
        // Code 0 for an established connection is not set here and comes from the connection
        // itself.
        LineConnection::Client client;
        client.resolvingInfo = 12;
        client.connectingInfo = 13;
        client.disconnectedInfo = 1;
        client.textSentInfo = 6;
        // Asked when the connection closes or falls silent: true makes that a normal end, false an
        // error.
        client.runCompleted = [this] { return completed; };
        client.connected = [this] { ++connects; };
        client.tlsEstablished = [this] { ++tlsDone; };
        // The line is recorded before onLine runs, so a handler that fails the run still leaves it
        // in lines. isLineContinued() tells the end of a folded line from a whole line, and the
        // two are logged as "rest" and "line".
        client.line = [this](const QByteArray &line) {
            lines << line;
            deliveries << (connection.isLineContinued() ? "rest " : "line ")
                    + QByteArray::number(line.size());
            delivered += line;
            if (onLine)
                onLine(line);
        };
        // With false, a line over 1 MiB ends the run with error 13. With true, it arrives as calls
        // of linePiece followed by one call of line.
        client.takesLongLines = [this] { return foldLongLines; };
        client.linePiece = [this](const QByteArray &piece) {
            deliveries << "piece " + QByteArray::number(piece.size());
            delivered += piece;
        };
        connection.setClient(std::move(client));
        connection.setMail_Port(110);
        connect(
            &connection, &LineConnection::OnMailInfo, this, [this](int code, const QString &text) {
                // Code 6 reports sent text and would clutter the record of connection states, so
                // sendCommand() watches it with a spy instead. trimmed() turns "info 1 " into
                // "info 1" when the text is empty.
                if (code != 6)
                    events << QStringLiteral("info %1 %2").arg(code).arg(text).trimmed();
            });
        connect(
            &connection, &LineConnection::OnMailError, this, [this](int code, const QString &text) {
                events << QStringLiteral("error %1 %2").arg(code).arg(text);
            });
        connect(&connection, &LineConnection::OnDone, this, [this] { ++done; });
    }

    // Marks the run as busy first and then starts the lookup or the connect. Nothing is answered
    // until the test tells the fake socket to do so.
    void run()
    {
        connection.setBusy(true);
        connection.startConnection();
    }
    void send(const QString &line) { connection.sendCommand(line); }
    // Ends the run the way a protocol client does when it meets a bad reply. abortStopsTheLines()
    // calls it from inside the line handler.
    void fail(int code) { connection.raiseError(code, QStringLiteral("failed")); }
    void upgrade() { connection.startTls(); }

    LineConnection connection;
    FakeTransport *fake;
    QStringList events;
    QList<QByteArray> lines;
    bool foldLongLines = false;
    QList<QByteArray> deliveries; // "piece N", "rest N" (a folded line's end) or "line N"
    QByteArray delivered; // all bytes handed over, in order
    // Counts OnDone, so that a test can tell one report from two.
    int done = 0;
    int connects = 0;
    int tlsDone = 0;
    // Set by a test to play a client whose work is finished, as after QUIT.
    bool completed = false;
    // Optional hook for a test that must act while a line is being delivered. An empty function is
    // skipped.
    std::function<void(const QByteArray &)> onLine;
};

// A client on a fake socket. The order of the members matters: fake is initialised first because
// the initialiser of client uses it.
struct Fixture
{
    FakeTransport *fake = new FakeTransport;
    LineClient client { fake };

    // Meant for an address, which needs no lookup, so accept() completes the connection at once. A
    // host name would need answerLookup() before it. The connect leaves one entry in events, which
    // later tests skip with mid(1).
    void connectTo(const QString &server = QStringLiteral("127.0.0.1"))
    {
        client.connection.setMail_Server(server);
        client.run();
        fake->accept();
    }
};

} // namespace

// The fake socket answers inside the call, so most results can be compared right after feed(),
// fail() or accept(). OnDone is posted and needs the event loop, hence QTRY_COMPARE on done.
class TestLineConnection : public QObject
{
    Q_OBJECT
private slots:
    void serverSetting_data();
    void serverSetting();
    void emptyServerKeepsThePrevious();
    void connectionSequence();
    void lookupFailure();
    void nextAddressAfterRefusal();
    void countdowns_data();
    void countdowns();
    void idleServer();
    void lineReader_data();
    void lineReader();
    void longLines_data();
    void longLines();
    void longLinesInPieces_data();
    void longLinesInPieces();
    void sendCommand_data();
    void sendCommand();
    void streamedData();
    void secondClientTakesOver();
    void errorTable_data();
    void errorTable();
    void closeBeforeTheEnd();
    void closeAfterTheEnd();
    void linesThatCameWithTheClose();
    void abortStopsTheLines();
    void noReentry();
    void tlsFromTheFirstByte();
    void certificates_data();
    void certificates();
    void startTlsDropsPlaintext();

private:
    QSslCertificate selfSigned();
    // Removed with the test object. The certificate itself is read into memory and does not depend
    // on the file afterwards.
    QTemporaryDir m_certDir;
    QSslCertificate m_cert;
};

// Makes the certificate on the first call and keeps it for the later rows. If that fails the
// result is null, which the caller must check, and the next call tries again.
QSslCertificate TestLineConnection::selfSigned()
{
    if (m_cert.isNull()) {
        QString certPath;
        QString error;
        if (makeSelfSignedCertificate(m_certDir.path(), &certPath, nullptr, &error))
            m_cert = QSslCertificate::fromPath(certPath).value(0);
    }
    return m_cert;
}

void TestLineConnection::serverSetting_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("firstCall");
    QTest::newRow("dotted address connects without lookup")
        << QStringLiteral("127.0.0.1") << QStringLiteral("connect 127.0.0.1 110");
    QTest::newRow("IPv6 address connects without lookup")
        << QStringLiteral("::1") << QStringLiteral("connect ::1 110");
    QTest::newRow("host name is looked up")
        << QStringLiteral("pop.example.org") << QStringLiteral("lookup pop.example.org");
    // A leading digit must not be enough to take the setting for an address.
    QTest::newRow("name starting with a digit is looked up")
        << QStringLiteral("163.com") << QStringLiteral("lookup 163.com");
    // The blanks must be gone before the text is tested as an address, otherwise it would go to
    // the lookup.
    QTest::newRow("white space around an address")
        << QStringLiteral(" 10.1.2.3 ") << QStringLiteral("connect 10.1.2.3 110");
}

void TestLineConnection::serverSetting()
{
    QFETCH(QString, server);
    QFETCH(QString, firstCall);
    Fixture f;
    f.client.connection.setMail_Server(server);
    f.client.run();
    // value(0) gives an empty string when nothing was called, so the comparison fails cleanly
    // instead of reading past the list. The port 110 in the rows comes from LineClient.
    QCOMPARE(f.fake->calls.value(0), firstCall);
}

// Setting an empty name is ignored rather than clearing the server, and the next run still looks
// up the old one.
void TestLineConnection::emptyServerKeepsThePrevious()
{
    Fixture f;
    f.client.connection.setMail_Server(QStringLiteral("pop.example.org"));
    f.client.connection.setMail_Server(QString());
    QCOMPARE(f.client.connection.FHostName(), QStringLiteral("pop.example.org"));
    f.client.run();
    QCOMPARE(f.fake->calls.value(0), QStringLiteral("lookup pop.example.org"));
}

void TestLineConnection::connectionSequence()
{
    Fixture f;
    f.client.connection.setMail_Server(QStringLiteral("pop.example.org"));
    f.client.run();
    f.fake->answerLookup({ QHostAddress(QStringLiteral("192.0.2.7")) });
    QCOMPARE(f.fake->calls,
        QStringList(
            { QStringLiteral("lookup pop.example.org"), QStringLiteral("connect 192.0.2.7 110") }));
    // An answered lookup only starts the connect. The client may not speak before the socket is
    // connected.
    QCOMPARE(f.client.connects, 0);
    f.fake->accept();
    // The lookup reports the name, the attempt and the established connection report the address.
    // A dotted address skips the lookup step.
    QCOMPARE(f.client.events,
        QStringList({ QStringLiteral("info 12 pop.example.org"),
            QStringLiteral("info 13 192.0.2.7"), QStringLiteral("info 0 192.0.2.7") }));
    QCOMPARE(f.client.connects, 1);
    QVERIFY(f.client.connection.FConnected());
}

void TestLineConnection::lookupFailure()
{
    Fixture f;
    f.client.connection.setMail_Server(QStringLiteral("nowhere.invalid"));
    f.client.run();
    f.fake->answerLookup({}, QHostInfo::HostNotFound);
    QCOMPARE(f.client.events.last(), QStringLiteral("error 16 Address resolution error"));
    QCOMPARE(f.client.done, 0); // posted, not called from inside the handler
    QTRY_COMPARE(f.client.done, 1);
    // Keeps the event loop running a little longer, so that a second posted OnDone would be
    // counted.
    QTest::qWait(20);
    QCOMPARE(f.client.done, 1);
}

void TestLineConnection::nextAddressAfterRefusal()
{
    Fixture f;
    f.client.connection.setMail_Server(QStringLiteral("localhost"));
    f.client.run();
    f.fake->answerLookup({ QHostAddress(QStringLiteral("::1")), QHostAddress::LocalHost });
    f.fake->fail(QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(f.fake->calls.last(), QStringLiteral("connect 127.0.0.1 110"));
    f.fake->accept();
    QCOMPARE(f.client.events.last(), QStringLiteral("info 0 127.0.0.1"));
    // Refused on the last address: that is the error.
    Fixture g;
    g.client.connection.setMail_Server(QStringLiteral("localhost"));
    g.client.run();
    g.fake->answerLookup({ QHostAddress::LocalHost });
    g.fake->fail(QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(g.client.events.last(), QStringLiteral("error 12 Connection Refused"));
}

// A limit of 0 means no limit. In the last two rows the limit that is set belongs to the other
// phase, which shows that lookup and connect are timed separately.
void TestLineConnection::countdowns_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("timeoutArp");
    QTest::addColumn<int>("timeoutConnect");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("lookup that never ends") << QStringLiteral("pop.example.org") << 3 << 0 << true;
    QTest::newRow("connect that never ends") << QStringLiteral("127.0.0.1") << 0 << 3 << true;
    QTest::newRow("no limit on the connect") << QStringLiteral("127.0.0.1") << 3 << 0 << false;
    QTest::newRow("no limit on the lookup") << QStringLiteral("pop.example.org") << 0 << 3 << false;
}

void TestLineConnection::countdowns()
{
    QFETCH(QString, server);
    QFETCH(int, timeoutArp);
    QFETCH(int, timeoutConnect);
    QFETCH(bool, timesOut);
    Fixture f;
    // With a tick of 10 ms, a limit of 3 runs out after about 30 ms, so the test need not wait for
    // real timeouts.
    f.client.connection.setTickInterval(10);
    f.client.connection.setTimeoutArp(timeoutArp);
    f.client.connection.setTimeoutConnect(timeoutConnect);
    f.client.connection.setMail_Server(server);
    f.client.run();
    if (timesOut) {
        QTRY_COMPARE(f.client.done, 1);
        QCOMPARE(f.client.events.last(), QStringLiteral("error 8 Connection timed out"));
        // Reporting the error is not enough: the pending attempt on the socket must be dropped
        // too.
        QVERIFY(f.fake->calls.contains(QStringLiteral("abort")));
    } else {
        // Waits about three times as long as the other phase's limit would take, so a countdown
        // applied to the wrong phase would show up here.
        QTest::qWait(100);
        QCOMPARE(f.client.done, 0);
    }
}

void TestLineConnection::idleServer()
{
    // Silent after the connect: error 8 once the idle limit has passed.
    {
        Fixture f;
        f.client.connection.setIdleTimeout(60);
        f.connectTo();
        QTRY_COMPARE(f.client.done, 1);
        QCOMPARE(f.client.events.last(), QStringLiteral("error 8 Connection timed out"));
    }
    // Data that keeps coming keeps the connection.
    {
        Fixture f;
        // Six chunks 50 ms apart take about 300 ms, twice the limit. The run survives only if
        // arriving data restarts the idle countdown.
        f.client.connection.setIdleTimeout(150);
        f.connectTo();
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(50);
            f.fake->feed("+OK\r\n");
        }
        QCOMPARE(f.client.done, 0);
    }
    // The run had ended (QUIT sent): silence then is a normal end.
    {
        Fixture f;
        f.client.connection.setIdleTimeout(60);
        f.connectTo();
        // The same silence as in the first block, but with the client finished it ends with info 1
        // instead of error 8.
        f.client.completed = true;
        QTRY_COMPARE(f.client.done, 1);
        QCOMPARE(f.client.events.last(), QStringLiteral("info 1"));
    }
}

// Only CR followed by LF ends a line, wherever the chunks are split. Text without its line end
// stays in the reader until more data completes it.
void TestLineConnection::lineReader_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("partial line is kept") << L { "A\r\nB" } << L { "A" };
    QTest::newRow("partial line completed by the next chunk")
        << L { "A\r\nB", "C\r\n" } << L { "A", "BC" };
    // The CR at the end of the first chunk may still turn out to be half of a line end, so it has
    // to be kept until the next byte is known.
    QTest::newRow("CR and LF in different chunks") << L { "A\r", "\nB\r\n" } << L { "A", "B" };
    QTest::newRow("bare LF does not end a line") << L { "A\nB\r\n" } << L { "A\nB" };
    QTest::newRow("bare CR does not end a line") << L { "A\rB\r\n" } << L { "A\rB" };
    // An empty line is delivered as an empty array and not dropped. Mail clients need it to find
    // the end of a header.
    QTest::newRow("empty line") << L { "\r\n" } << L { "" };
    QTest::newRow("many lines in one chunk") << L { "1\r\n2\r\n3\r\n" } << L { "1", "2", "3" };
    QTest::newRow("one byte at a time") << L { "a", "b", "\r", "\n" } << L { "ab" };
}

void TestLineConnection::lineReader()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    Fixture f;
    f.connectTo();
    for (const QByteArray &chunk : chunks)
        f.fake->feed(chunk);
    QCOMPARE(f.client.lines, lines);
}

// The limit counts the text without its line end: 1048576 bytes plus CR and LF pass, 1048577 bytes
// do not.
void TestLineConnection::longLines_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<bool>("accepted");
    const qsizetype mib = 1024 * 1024;
    QTest::newRow("line of 1 MiB is taken") << mib << true << true;
    QTest::newRow("line over 1 MiB is refused") << mib + 1 << true << false;
    // Without a line end the reader must give up on size alone, otherwise a server could make it
    // buffer without limit.
    QTest::newRow("no line end at all is refused") << 8 * mib << false << false;
}

void TestLineConnection::longLines()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, lineEnd);
    QFETCH(bool, accepted);
    Fixture f;
    f.connectTo();
    QByteArray data(length, 'x');
    if (lineEnd)
        data += "\r\n";
    // Sent in chunks the way a socket delivers them; a refused flood stops being read.
    for (qsizetype at = 0; at < data.size() && f.client.done == 0; at += 65536) {
        f.fake->feed(data.mid(at, 65536));
        // Lets the posted OnDone arrive, so the loop condition sees the refusal and stops feeding.
        QCoreApplication::processEvents();
    }
    if (accepted) {
        QCOMPARE(f.client.lines.size(), 1);
        QCOMPARE(f.client.lines.first().size(), length);
        QVERIFY(f.client.events.filter(QStringLiteral("error")).isEmpty());
    } else {
        QVERIFY(f.client.lines.isEmpty());
        QTRY_COMPARE(f.client.done, 1);
        // The error text quotes the start of the line, which is why it goes on with x characters.
        QVERIFY(
            f.client.events.last().startsWith(QStringLiteral("error 13 Unexpected response: xxx")));
    }
}

void TestLineConnection::longLinesInPieces_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("deliveries");
    QTest::addColumn<qsizetype>("held"); // bytes of a line not ended yet
    using L = QList<QByteArray>;
    using S = QList<QByteArray>;
    const qsizetype mib = 1024 * 1024;
    const QByteArray x(mib, 'x');
    QTest::newRow("1 MiB with CR and LF in different chunks is one line")
        << L { x + "\r", "\n" } << S { "line 1048576" } << qsizetype(0);
    QTest::newRow("one byte over: a piece and the rest")
        << L { x + "y\r\n" } << S { "piece 1048576", "rest 1" } << qsizetype(0);
    QTest::newRow("CR after the fold waits for its LF")
        << L { x + "y\r", "\n" } << S { "piece 1048576", "rest 1" } << qsizetype(0);
    // The character takes bytes 1048576 to 1048578, so a cut at the mark would split it after its
    // first byte. The reader steps back to its start: 1048575 bytes go out and 3 are left.
    QTest::newRow("a character across the mark goes to the rest")
        << L { x.left(mib - 1) + "\xe2\x82\xac\r\n" } << S { "piece 1048575", "rest 3" }
        << qsizetype(0);
    // Every byte looks like the inside of a character, so stepping back finds no start. The cut
    // then falls on the mark itself, and 1048581 bytes become 1048576 and 5.
    QTest::newRow("no character start to step back to: cut at the mark")
        << L { QByteArray(mib + 5, '\x80') + "\r\n" } << S { "piece 1048576", "rest 5" }
        << qsizetype(0);
    // 48 chunks of 64 KiB make 3 MiB without a line end. Two pieces go out while data still
    // arrives. The last 1 MiB is held, because it does not exceed the limit and its line end may
    // follow.
    L parts;
    for (int i = 0; i < 48; ++i)
        parts << QByteArray(64 * 1024, 'z');
    QTest::newRow("pieces go out before the line ends")
        << parts << S { "piece 1048576", "piece 1048576" } << mib;
    QTest::newRow("the line after a folded one is whole")
        << L { x + "y\r\nab\r\n" } << S { "piece 1048576", "rest 1", "line 2" } << qsizetype(0);
}

void TestLineConnection::longLinesInPieces()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(qsizetype, held);
    Fixture f;
    f.client.foldLongLines = true;
    f.connectTo();
    QByteArray sent;
    for (const QByteArray &chunk : chunks) {
        f.fake->feed(chunk);
        // Joined first and stripped of line ends later, so that a CR and LF from different chunks
        // are also found as a pair.
        sent += chunk;
    }
    QCOMPARE(f.client.deliveries, deliveries);
    QVERIFY(f.client.events.filter(QStringLiteral("error")).isEmpty());
    // Every byte, in order; only the line ends are gone, and what has not ended yet is held.
    sent.replace("\r\n", "");
    // The delivered bytes must be a prefix of what was sent, which rules out lost, doubled or
    // reordered bytes. The difference in size is then what the reader still holds.
    QVERIFY(sent.startsWith(f.client.delivered));
    QCOMPARE(sent.size() - f.client.delivered.size(), held);
}

void TestLineConnection::sendCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("short command") << QStringLiteral("STAT") << QByteArray("STAT\r\n");
    // The command is cut to 253 bytes, which with CR and LF makes 255.
    QTest::newRow("300 characters go out as 253")
        << QString(300, QLatin1Char('a')) << QByteArray(253, 'a') + "\r\n";
    // Both characters of the break are removed, so the text after it stays part of the same
    // command line.
    QTest::newRow("line breaks inside cannot start a second command")
        << QStringLiteral("USER a\r\nDELE 1") << QByteArray("USER aDELE 1\r\n");
    // 252 letters and a two-byte character make 254 bytes, one too many. The character is dropped
    // whole, leaving 252 bytes, because half of it would be invalid UTF-8.
    QTest::newRow("cut keeps whole UTF-8 characters") << QString(252, QLatin1Char('a'))
            + QStringLiteral("\u00e9") << QByteArray(252, 'a') + "\r\n";
}

void TestLineConnection::sendCommand()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, sent);
    Fixture f;
    f.connectTo();
    // Created after the connect, so it counts only what the command causes. LineClient leaves code
    // 6 out of events, so a spy is needed here.
    QSignalSpy info(&f.client.connection, &LineConnection::OnMailInfo);
    f.client.send(command);
    QCOMPARE(f.fake->written, sent);
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.at(0).at(0).toInt(), 6);
    // The owner is told what really went out, after the cut and with the line end, not the command
    // as it was passed in.
    QCOMPARE(info.at(0).at(1).toString(), QString::fromUtf8(sent));
}

void TestLineConnection::streamedData()
{
    // A message body goes out as it stands, and the bytes the socket handed on are counted per
    // run.
    Fixture f;
    f.connectTo();
    QSignalSpy info(&f.client.connection, &LineConnection::OnMailInfo);
    QSignalSpy written(&f.client.connection, &LineConnection::dataWritten);
    // 625 bytes with everything sendCommand() would change: line breaks and a run of 600
    // characters. The leading dots are already doubled and must not be doubled again.
    const QByteArray body = "line one\r\n..dotted\r\n" + QByteArray(600, 'x') + "\r\n.\r\n";
    f.client.connection.sendData(body);
    QCOMPARE(f.fake->written, body);
    // Streamed data is not reported as sent text. Progress comes through dataWritten instead.
    QCOMPARE(info.size(), 0);
    f.fake->acknowledge(300);
    f.fake->acknowledge(body.size() - 300);
    // dataWritten carries the running total, not the size of the last step: 300 first, then 300 +
    // 325 = 625.
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).at(0).toLongLong(), 300);
    QCOMPARE(written.at(1).at(0).toLongLong(), body.size());
    QCOMPARE(f.client.connection.writtenBytes(), body.size());
    f.client.connection.cancelRun();
    f.client.connection.sendData("late");
    QCOMPARE(f.fake->written, body); // nothing once the run is over
    // A new run on the same connection starts the byte count again from zero.
    f.connectTo();
    QCOMPARE(f.client.connection.writtenBytes(), 0);
}

void TestLineConnection::secondClientTakesOver()
{
    // Another state machine (SMTP after POP3, say) takes the same connection: its handlers and
    // info codes count from then on, the first client's no longer.
    Fixture f;
    f.connectTo();
    f.fake->feed("+OK one\r\n");
    QList<QByteArray> second;
    bool secondCompleted = false;
    LineConnection::Client other;
    // Differs from the first client's code 1, so the event shows whose setting was used.
    other.disconnectedInfo = 21;
    other.line = [&](const QByteArray &line) { second << line; };
    other.runCompleted = [&] { return secondCompleted; };
    f.client.connection.setClient(std::move(other));
    f.fake->feed("250 two\r\n");
    QCOMPARE(f.client.lines, QList<QByteArray> { "+OK one" });
    QCOMPARE(second, QList<QByteArray> { "250 two" });
    // The first client's completed is still false. If its handler were asked at the close, the run
    // would end with error 17.
    secondCompleted = true;
    f.fake->serverClose();
    QCOMPARE(f.client.events.filter(QStringLiteral("error")), QStringList());
    QVERIFY(f.client.events.contains(QStringLiteral("info 21")));
    // OnDone is a signal of the connection and not one of the replaced handlers, so the first
    // client's counter still sees it.
    QTRY_COMPARE(f.client.done, 1);
}

// Pairs each socket error with the code and text that the owner receives. Both are compared
// literally, so a changed wording fails here.
void TestLineConnection::errorTable_data()
{
    QTest::addColumn<int>("socketError");
    QTest::addColumn<QString>("event");
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError)
                             << QStringLiteral("error 12 Connection Refused");
    QTest::newRow("host not found") << int(QAbstractSocket::HostNotFoundError)
                                    << QStringLiteral("error 16 Address resolution error");
    // Shares code 8 with the connection's own countdowns, but those report "Connection timed out"
    // as their text.
    QTest::newRow("socket timeout")
        << int(QAbstractSocket::SocketTimeoutError) << QStringLiteral("error 8 timeout");
    QTest::newRow("network unreachable")
        << int(QAbstractSocket::NetworkError) << QStringLiteral("error 10 Network unreachable");
    QTest::newRow("out of sockets")
        << int(QAbstractSocket::SocketResourceError) << QStringLiteral("error 9 Out of sockets");
    QTest::newRow("address not available") << int(QAbstractSocket::SocketAddressNotAvailableError)
                                           << QStringLiteral("error 11 Address not available");
    QTest::newRow("access") << int(QAbstractSocket::SocketAccessError)
                            << QStringLiteral("error 3 Invalid address specified");
    QTest::newRow("temporary") << int(QAbstractSocket::TemporaryError)
                               << QStringLiteral("error 5 General Winsock Error");
    QTest::newRow("address in use")
        << int(QAbstractSocket::AddressInUseError)
        << QStringLiteral("error 4 Unexpected internal error in component");
    QTest::newRow("unknown") << int(QAbstractSocket::UnknownSocketError)
                             << QStringLiteral("error 15 Unknown Error");
}

void TestLineConnection::errorTable()
{
    QFETCH(int, socketError);
    QFETCH(QString, event);
    Fixture f;
    f.connectTo();
    // The error strikes an established connection. Even a refusal is reported at once here, unlike
    // during the connect, where another address may be tried first.
    f.fake->fail(static_cast<QAbstractSocket::SocketError>(socketError));
    QCOMPARE(f.client.events.last(), event);
    QTRY_COMPARE(f.client.done, 1);
    // The second word of the event is the code: "error 12 Connection Refused" gives 12.
    QCOMPARE(f.client.connection.lastError(), event.section(QLatin1Char(' '), 1, 1).toInt());
}

void TestLineConnection::closeBeforeTheEnd()
{
    Fixture f;
    f.connectTo();
    f.fake->fail(QAbstractSocket::RemoteHostClosedError); // Qt reports this before the close
    f.fake->serverClose();
    // mid(1) skips the entry from the connect. The socket's own error adds nothing, and the close
    // is reported as info 1 before the run is judged as error 17.
    QCOMPARE(f.client.events.mid(1),
        QStringList(
            { QStringLiteral("info 1"), QStringLiteral("error 17 Prematurely Disconnected") }));
    QTRY_COMPARE(f.client.done, 1);
    QCOMPARE(f.client.connection.lastError(), 17);
}

// The same close as in closeBeforeTheEnd(), but with the client finished: info 1 stands alone and
// lastError() stays 0.
void TestLineConnection::closeAfterTheEnd()
{
    Fixture f;
    f.connectTo();
    f.client.completed = true;
    f.fake->serverClose();
    QCOMPARE(f.client.events.mid(1), QStringList({ QStringLiteral("info 1") }));
    QTRY_COMPARE(f.client.done, 1);
    QCOMPARE(f.client.connection.lastError(), 0);
}

void TestLineConnection::linesThatCameWithTheClose()
{
    Fixture f;
    f.connectTo();
    f.client.onLine = [&](const QByteArray &) { f.client.events << QStringLiteral("line"); };
    // Data can still be unread when the server closes. It has to reach the client before the
    // disconnect is reported, or the last reply would be lost.
    f.fake->queue("+OK bye\r\n");
    f.client.completed = true;
    f.fake->serverClose();
    QCOMPARE(f.client.lines, QList<QByteArray>({ "+OK bye" }));
    QCOMPARE(
        f.client.events.mid(1), QStringList({ QStringLiteral("line"), QStringLiteral("info 1") }));
}

// A failure raised inside the line handler must stop the delivery loop that called it. B and C
// came in the same chunk and are dropped, and so is D, which arrives later.
void TestLineConnection::abortStopsTheLines()
{
    Fixture f;
    f.connectTo();
    f.client.onLine = [&](const QByteArray &line) {
        if (line == "A")
            f.client.fail(13);
    };
    f.fake->feed("A\r\nB\r\nC\r\n");
    QCOMPARE(f.client.lines, QList<QByteArray>({ "A" }));
    f.fake->feed("D\r\n");
    // The close after the failure must neither report a second error nor post OnDone again, which
    // the count below checks.
    f.fake->serverClose();
    QCOMPARE(f.client.lines, QList<QByteArray>({ "A" }));
    QTRY_COMPARE(f.client.done, 1);
    QTest::qWait(20);
    QCOMPARE(f.client.done, 1);
}

void TestLineConnection::noReentry()
{
    // An owner's handler that runs an event loop (a dialog) must not see the next line inside
    // its own; the reader picks it up when the handler returns.
    Fixture f;
    f.connectTo();
    QList<QByteArray> order;
    f.client.onLine = [&](const QByteArray &line) {
        order << "begin " + line;
        // Plays the event loop of a dialog: B arrives while the handler for A is still running.
        // Nested delivery would give begin A, begin B, end B, end A.
        if (line == "A")
            f.fake->feed("B\r\n");
        order << "end " + line;
    };
    f.fake->feed("A\r\n");
    QCOMPARE(order, QList<QByteArray>({ "begin A", "end A", "begin B", "end B" }));
}

void TestLineConnection::tlsFromTheFirstByte()
{
    Fixture f;
    f.client.connection.setSecurity(SecurityTls);
    f.client.connection.setMail_Server(QStringLiteral("pop.example.org"));
    f.client.run();
    f.fake->answerLookup({ QHostAddress::LocalHost });
    f.fake->accept();
    // The handshake gets the host name and not the address from the lookup, because the name is
    // what the server's certificate is checked against.
    QCOMPARE(f.fake->calls.last(), QStringLiteral("tls pop.example.org"));
    QCOMPARE(f.client.connects, 0); // the greeting comes only over TLS
    f.fake->handshakeDone();
    QCOMPARE(f.client.connects, 1);
    // The connection counts as established only after the handshake, yet info 0 still names the
    // address.
    QCOMPARE(f.client.events.last(), QStringLiteral("info 0 127.0.0.1"));
    f.fake->feed("+OK secure\r\n");
    QCOMPARE(f.client.lines, QList<QByteArray>({ "+OK secure" }));
}

// stored is a keyword that certificates() turns into a fingerprint, as the certificate does not
// exist yet when the rows are built. asked tells whether the owner is consulted, proceeds whether
// the handshake may go on.
void TestLineConnection::certificates_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("acceptInHandler");
    QTest::addColumn<bool>("proceeds");
    QTest::addColumn<bool>("asked");
    QTest::newRow("unknown certificate is refused") << QString() << false << false << true;
    QTest::newRow("stored fingerprint is accepted")
        << QStringLiteral("stored") << false << true << false;
    // The stored value has lower case letters and no colons, so the comparison has to ignore both
    // differences.
    QTest::newRow("stored fingerprint in other form is accepted")
        << QStringLiteral("lower") << false << true << false;
    QTest::newRow("another fingerprint is refused")
        << QStringLiteral("other") << false << false << true;
    // No fingerprint is stored here. The owner is asked and accepts from inside the handler, so
    // asked and proceeds are both true.
    QTest::newRow("accepted by the owner when asked") << QString() << true << true << true;
}

void TestLineConnection::certificates()
{
    QFETCH(QString, stored);
    QFETCH(bool, acceptInHandler);
    QFETCH(bool, proceeds);
    QFETCH(bool, asked);
    const QSslCertificate cert = selfSigned();
    QVERIFY(!cert.isNull());
    const QString fingerprint = LineConnection::fingerprintOf(cert);
    // 32 bytes written as two hex digits each, with 31 colons between them: 95 characters.
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);

    Fixture f;
    f.fake->certificate = cert;
    if (stored == QLatin1String("stored"))
        f.client.connection.setAcceptedFingerprints({ fingerprint });
    else if (stored == QLatin1String("lower"))
        f.client.connection.setAcceptedFingerprints(
            { fingerprint.toLower().remove(QLatin1Char(':')) });
    else if (stored == QLatin1String("other"))
        f.client.connection.setAcceptedFingerprints({ QString(64, QLatin1Char('0')) });
    QList<TCertificateInfo> askedFor;
    // The decision has to be made while this signal is being handled, because the connection
    // settles the certificate errors before it returns to the socket.
    QObject::connect(&f.client.connection, &LineConnection::OnCertificateError, &f.client,
        [&](const TCertificateInfo &info) {
            askedFor << info;
            if (acceptInHandler)
                f.client.connection.acceptCertificate(info.fingerprint);
        });
    f.client.connection.setSecurity(SecurityTls);
    f.connectTo();
    // Two errors for one certificate must lead to a single question.
    emit f.fake->sslErrors({ QSslError(QSslError::SelfSignedCertificate, cert),
        QSslError(QSslError::HostNameMismatch, cert) });
    // Compared without running the event loop, since ignoring certificate errors has an effect
    // only while the socket is still reporting them.
    QCOMPARE(f.fake->ignored, proceeds);
    QCOMPARE(askedFor.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(askedFor.first().fingerprint, fingerprint);
        QCOMPARE(askedFor.first().host, QStringLiteral("127.0.0.1"));
        // The reason must name the actual problem, so that the owner can judge the certificate.
        // The comparison ignores case and looks only for this one word.
        QVERIFY2(
            askedFor.first().reason.contains(QLatin1String("self-signed"), Qt::CaseInsensitive),
            qPrintable(askedFor.first().reason));
    }
    if (proceeds) {
        f.fake->handshakeDone();
        QCOMPARE(f.client.connects, 1);
    } else {
        // A real socket would report this once the errors are not ignored. The connection has to
        // turn it into error 20 with the certificate's problem and not into a general socket
        // error.
        f.fake->fail(QAbstractSocket::SslHandshakeFailedError);
        QVERIFY(f.client.events.last().startsWith(
            QStringLiteral("error 20 The server's certificate could not be verified: ")));
        QTRY_COMPARE(f.client.done, 1);
        QCOMPARE(f.client.connects, 0);
    }
}

// The upgrade starts inside the line handler while more text from the same packet waits in the
// reader. Kept until later, that text would pass for a reply received over TLS.
void TestLineConnection::startTlsDropsPlaintext()
{
    Fixture f;
    f.client.connection.setMail_Server(QStringLiteral("pop.example.org"));
    f.client.run();
    f.fake->answerLookup({ QHostAddress::LocalHost });
    f.fake->accept();
    f.client.onLine = [&](const QByteArray &line) {
        if (line.startsWith("+OK begin"))
            f.client.upgrade();
    };
    // What follows the reply in the same packet was not protected and is dropped.
    f.fake->feed("+OK begin TLS\r\n+OK injected\r\n");
    QCOMPARE(f.fake->calls.last(), QStringLiteral("tls pop.example.org"));
    QCOMPARE(f.client.lines, QList<QByteArray>({ "+OK begin TLS" }));
    f.fake->handshakeDone();
    // The upgrade has its own handler, tlsEstablished, so the client can go on with its session
    // instead of waiting for another greeting.
    QCOMPARE(f.client.tlsDone, 1);
    f.fake->feed("+OK over TLS\r\n");
    // Lines flow again after the handshake, and the dropped one does not turn up late.
    QCOMPARE(f.client.lines, QList<QByteArray>({ "+OK begin TLS", "+OK over TLS" }));
}

// The tests need an event loop for posted signals and timers but no display.
QTEST_GUILESS_MAIN(TestLineConnection)
#include "tst_lineconnection.moc"
