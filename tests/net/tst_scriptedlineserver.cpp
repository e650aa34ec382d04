// The scripted line server of the client tests, protocol-neutral: a message body taken by its
// DATA step (as the coming SMTP tests need), the lines around it, and a mismatch.

#include "scriptedlineserver.h"

#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

// Drives ScriptedLineServer with a plain QTcpSocket over the loopback, with no mail client in
// between. Each test starts a server, loads a script of S:, C: and DATA steps, writes raw bytes,
// and then waits until the server has reached the end of the script or recorded a failure. The
// body test runs once per data row and compares the captured body byte for byte.
class tst_ScriptedLineServer : public QObject
{
    Q_OBJECT

private slots:
    void dataStep_data();
    void dataStep();
    void mismatchIsRecorded();
};

void tst_ScriptedLineServer::dataStep_data()
{
    QTest::addColumn<QByteArray>("sent"); // what the client sends after DATA, up to QUIT
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("dot-stuffed lines are kept as sent")
        << "Subject: x\r\n\r\n..dotted\r\nline\r\n.\r\n"_ba
        << "Subject: x\r\n\r\n..dotted\r\nline\r\n"_ba;
    // The closing dot comes first, so the body has no bytes, yet it still counts as one entry in
    // dataBodies().
    QTest::newRow("an empty body") << ".\r\n"_ba << QByteArray();
    QTest::newRow("a body line that looks like a command is body") << "QUIT\r\n.\r\n"_ba
                                                                   << "QUIT\r\n"_ba;
}

void tst_ScriptedLineServer::dataStep()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, body);
    ScriptedLineServer server;
    QVERIFY(server.start());
    server.setScript(
        u"S: 220 ready\nC: DATA\nS: 354 go ahead\nDATA\nS: 250 ok\nC: QUIT\nS: 221 bye"_s);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    // All of it goes in one write without waiting for the 354, so the server has to cut the stream
    // into command, body and QUIT.
    client.write("DATA\r\n" + sent + "QUIT\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(server.scriptDone(), 5000);
    QCOMPARE(server.failure(), QString());
    QCOMPARE(server.dataBodies(), QList<QByteArray> { body });
    QCOMPARE(server.received(), QStringList({ u"DATA"_s, u"QUIT"_s }));
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0 && client.canReadLine(), 5000);
    QCOMPARE(client.readLine(), "220 ready\r\n"_ba);
}

void tst_ScriptedLineServer::mismatchIsRecorded()
{
    ScriptedLineServer server;
    QVERIFY(server.start());
    // Steps count from 1 over S: and C: lines alike, so the USER line is step 2.
    server.setScript(QStringList { u"S: +OK"_s, u"C: USER joe"_s, u"S: +OK"_s });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    client.write("USER ann\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!server.failure().isEmpty(), 5000);
    QCOMPARE(server.failure(), u"step 2: expected \"USER joe\", got \"USER ann\""_s);
    QVERIFY(!server.scriptDone());
}

QTEST_GUILESS_MAIN(tst_ScriptedLineServer)
#include "tst_scriptedlineserver.moc"
