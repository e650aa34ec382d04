// The fixture that runs real servers for the tests: ports taken before the server could bind
// them, a server that fails for another reason, stopping, and dovecot on a taken port.

#include "dovecotfixture.h"
#include "peerprocess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A server that listens on the ports named on its command line and greets on the first; with
// "--fail" it ends at once with a message of its own, with "--slow" it reads its configuration
// for a second before it binds.
const char kServer[] = R"(import socket, sys, time
if sys.argv[1] == '--fail':
    sys.exit('bad configuration in line 3')
if sys.argv[1] == '--slow':
    del sys.argv[1]
    time.sleep(1)
listeners = []
for port in sys.argv[1:]:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', int(port)))
    s.listen()
    listeners.append(s)
while True:
    c, _ = listeners[0].accept()
    c.sendall(b'220 test server\r\n')
    c.close()
)";

// Another program on a port: answers like the server would, from a process of its own.
const char kImpostor[] = R"(import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1])))
s.listen()
print('listening', flush=True)
while True:
    c, _ = s.accept()
    c.sendall(sys.argv[2].encode() + b'\r\n')
    c.close()
)";

QString python()
{
    return u"/usr/bin/python3"_s;
}

QString writeScript(const QTemporaryDir &dir, const char *name, const char *text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

QByteArray greetingAt(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return "<no connection>";
    while (!socket.canReadLine() && socket.waitForReadyRead(3000)) { }
    return socket.readLine().trimmed();
}

// Another program on a free port, in a process of its own, that greets like a server.
struct Impostor
{
    explicit Impostor(const QByteArray &greeting) : port(PeerProcess::freePort())
    {
        process.start(python(),
            { writeScript(dir, "impostor.py", kImpostor), QString::number(port),
                QString::fromLatin1(greeting) });
        listening = process.waitForReadyRead(10000) && greetingAt(port) == greeting;
    }
    ~Impostor()
    {
        process.kill();
        process.waitForFinished();
    }
    QTemporaryDir dir;
    quint16 port;
    QProcess process;
    bool listening = false;
};

// For a server of two ports: `taken` as the first port of the first `starts` starts, free ports
// for the rest.
std::function<quint16()> takenFirst(quint16 taken, int starts)
{
    auto calls = std::make_shared<int>(0);
    return [taken, starts, calls]() -> quint16 {
        const int call = (*calls)++;
        if (call % 2 == 0 && call / 2 < starts)
            return taken;
        return PeerProcess::freePort();
    };
}

} // namespace

class TestPeerProcess : public QObject
{
    Q_OBJECT

private slots:
    void start_data();
    void start();
    void impostorOnATakenPort();
    void stopEndsTheServer();
    void missingProgram();
    void dovecotOnATakenPort();
};

void TestPeerProcess::start_data()
{
    QTest::addColumn<int>("takenTimes"); // starts whose first port is taken
    QTest::addColumn<bool>("fail"); // the server ends at once for a reason of its own
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("free ports: the first start") << 0 << false << true << 1 << QString();
    QTest::newRow("first port taken: started again on other ports")
        << 1 << false << true << 2 << QString();
    QTest::newRow("taken at every start: fails after the last")
        << 3 << false << false << 3 << u"Address already in use"_s;
    QTest::newRow("server ends for another reason: fails at once, with its output")
        << 0 << true << false << 1 << u"bad configuration in line 3"_s;
}

void TestPeerProcess::start()
{
    QFETCH(int, takenTimes);
    QFETCH(bool, fail);
    QFETCH(bool, started);
    QFETCH(int, attempts);
    QFETCH(QString, errorText);
    QTemporaryDir dir;
    const QString script = writeScript(dir, "server.py", kServer);
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));

    PeerProcess peer(u"test server"_s);
    peer.setGreeting("220");
    peer.setAttempts(3);
    if (takenTimes > 0)
        peer.setPortSource(takenFirst(other.serverPort(), takenTimes));
    QList<QList<quint16>> configured;
    const bool ok
        = peer.start(2, [&](const QList<quint16> &ports, PeerProcess::Command *command, QString *) {
              configured.append(ports);
              command->program = python();
              command->arguments = { script };
              if (fail)
                  command->arguments << u"--fail"_s;
              for (quint16 port : ports)
                  command->arguments << QString::number(port);
              return true;
          });
    QCOMPARE(ok, started);
    QCOMPARE(peer.isRunning(), started);
    QCOMPARE(peer.attemptsUsed(), attempts);
    QCOMPARE(configured.size(), attempts);
    for (const QList<quint16> &ports : std::as_const(configured)) {
        QCOMPARE(ports.size(), 2);
        QVERIFY(ports.at(0) != ports.at(1));
    }
    if (started) {
        QCOMPARE(peer.ports(), configured.constLast());
        QVERIFY(!peer.ports().contains(other.serverPort()));
        QCOMPARE(greetingAt(peer.ports().at(0)), "220 test server");
        QVERIFY(peer.error().isEmpty());
    } else {
        QVERIFY2(peer.error().contains(errorText), qPrintable(peer.error()));
        QVERIFY2(peer.error().contains(u"test server"_s), qPrintable(peer.error()));
    }
}

void TestPeerProcess::impostorOnATakenPort()
{
    // The program on the taken port greets as the server does, and the server is slow to find
    // the port taken: only the server's own process listening on the port counts.
    const Impostor impostor("220 impostor");
    QVERIFY(impostor.listening);
    const quint16 taken = impostor.port;
    QTemporaryDir dir;
    const QString script = writeScript(dir, "server.py", kServer);
    PeerProcess peer(u"test server"_s);
    peer.setGreeting("220");
    peer.setPortSource(takenFirst(taken, 1));
    QVERIFY2(peer.start(2,
                 [&](const QList<quint16> &ports, PeerProcess::Command *command, QString *) {
                     *command = { python(),
                         { script, u"--slow"_s, QString::number(ports.at(0)),
                             QString::number(ports.at(1)) } };
                     return true;
                 }),
        qPrintable(peer.error()));
    QCOMPARE(peer.attemptsUsed(), 2);
    QCOMPARE(greetingAt(peer.ports().at(0)), "220 test server");
}

void TestPeerProcess::stopEndsTheServer()
{
    QTemporaryDir dir;
    const QString script = writeScript(dir, "server.py", kServer);
    PeerProcess peer(u"test server"_s);
    QVERIFY(
        peer.start(1, [&](const QList<quint16> &ports, PeerProcess::Command *command, QString *) {
            *command = { python(), { script, QString::number(ports.at(0)) } };
            return true;
        }));
    const qint64 pid = peer.processId();
    QVERIFY(pid > 0);
    const quint16 port = peer.ports().at(0);
    peer.stop();
    QVERIFY(!peer.isRunning());
    QVERIFY(!QFile::exists(u"/proc/%1"_s.arg(pid)));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(3000));
}

void TestPeerProcess::missingProgram()
{
    PeerProcess peer(u"test server"_s);
    QVERIFY(!peer.start(1, [](const QList<quint16> &, PeerProcess::Command *command, QString *) {
        command->program = u"/nonexistent/server"_s;
        return true;
    }));
    QVERIFY2(peer.error().contains(u"/nonexistent/server"_s), qPrintable(peer.error()));
    QCOMPARE(peer.attemptsUsed(), 1);
}

void TestPeerProcess::dovecotOnATakenPort()
{
    // The port is taken by a program that greets as a POP3 server does: only dovecot itself
    // listening on the port counts.
    const Impostor impostor("+OK impostor");
    QVERIFY(impostor.listening);
    const quint16 taken = impostor.port;

    DovecotFixture dovecot;
    dovecot.process().setPortSource(takenFirst(taken, 1));
    QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
    QCOMPARE(dovecot.process().attemptsUsed(), 2);
    QVERIFY(dovecot.pop3Port() != taken);
    QVERIFY(dovecot.pop3sPort() != taken);
    QVERIFY(greetingAt(dovecot.pop3Port()).startsWith("+OK Dovecot"));
}

QTEST_GUILESS_MAIN(TestPeerProcess)
#include "tst_peerprocess.moc"
