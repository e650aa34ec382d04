// The socket transport over TLS counts bytes as written only once they have gone to the system,
// as it does in the clear: a sender that keeps a bounded amount in flight by that count stays
// bounded in memory when the server stops reading.

#include "core/net/sockettransport.h"
#include "dovecotfixture.h" // loadSelfSignedCertificate

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A server that makes the TLS handshake (or none) and then reads nothing.
class DeafServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;
    bool tls = false;
    QList<QSslSocket *> sockets;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Small buffers, so that the system takes little of what the client sends.
        socket->setReadBufferSize(1);
        sockets << socket;
        if (tls) {
            socket->setLocalCertificate(certificate);
            socket->setPrivateKey(key);
            socket->startServerEncryption();
        }
    }
};

} // namespace

class TestTlsWrites : public QObject
{
    Q_OBJECT
private slots:
    void inFlightStaysBounded_data();
    void inFlightStaysBounded();
};

void TestTlsWrites::inFlightStaysBounded_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void TestTlsWrites::inFlightStaysBounded()
{
    QFETCH(bool, tls);
    QTemporaryDir dir;
    DeafServer server;
    server.tls = tls;
    QString why;
    QVERIFY2(loadSelfSignedCertificate(dir.path(), &server.certificate, &server.key, &why),
        qPrintable(why));
    QVERIFY(server.listen(QHostAddress::LocalHost));

    QtSocketTransport transport;
    qint64 queued = 0;
    qint64 written = 0;
    constexpr qint64 limit = 256 * 1024;
    const QByteArray piece(64 * 1024, 'x');
    bool ready = false;
    // The rule the SMTP client follows: a further piece while less than the limit is in flight.
    const auto pump = [&] {
        while (ready && queued - written < limit && queued < 200LL * 1024 * 1024) {
            transport.write(piece);
            queued += piece.size();
        }
    };
    connect(&transport, &SocketTransport::connected, this, [&] {
        if (tls) {
            transport.startClientEncryption(u"localhost"_s);
        } else {
            ready = true;
            pump();
        }
    });
    connect(&transport, &SocketTransport::sslErrors, this,
        [&](const QList<QSslError> &) { transport.ignoreSslErrors(); });
    connect(&transport, &SocketTransport::encrypted, this, [&] {
        ready = true;
        pump();
    });
    connect(&transport, &SocketTransport::bytesWritten, this, [&](qint64 bytes) {
        written += bytes;
        pump();
    });
    transport.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(QTest::qWaitFor([&] { return ready; }, 10000));
    // The system's buffers of a loopback connection hold a few MB; everything beyond them and
    // the limit would be kept in the process.
    QVERIFY2(!QTest::qWaitFor([&] { return queued >= 64LL * 1024 * 1024; }, 3000),
        qPrintable(u"%1 MB handed over to a server that reads nothing"_s.arg(queued >> 20)));
    QVERIFY(queued - written <= limit + piece.size());
}

QTEST_GUILESS_MAIN(TestTlsWrites)
#include "tst_tlswrites.moc"
