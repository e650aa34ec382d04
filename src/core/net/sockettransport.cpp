#include "core/net/sockettransport.h"

#include <QSslConfiguration>
#include <QSslSocket>

QtSocketTransport::QtSocketTransport(QObject *parent) : SocketTransport(parent)
{
    resetSocket();
}

QtSocketTransport::~QtSocketTransport()
{
    cancelLookup();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// A fresh socket per connection: a QSslSocket that has been through a handshake keeps state
// that must not leak into the next run.
void QtSocketTransport::resetSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QSslSocket(this);
    // The certificate is checked against the system's roots and the server's name; only the
    // owner may accept a certificate that fails, by its fingerprint.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    connect(m_socket, &QSslSocket::connected, this, &SocketTransport::connected);
    connect(m_socket, &QSslSocket::encrypted, this, &SocketTransport::encrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &SocketTransport::readyRead);
    m_heldWritten = 0;
    // Over TLS, QSslSocket reports bytes as written once they are encrypted into its own
    // buffer, which then grows without bound under a sender that waits for the signal; they
    // count as written once that buffer has gone to the system.
    connect(m_socket, &QSslSocket::bytesWritten, this, [this](qint64 bytes) {
        if (m_socket->mode() == QSslSocket::UnencryptedMode) {
            emit bytesWritten(bytes);
            return;
        }
        m_heldWritten += bytes;
        releaseWritten();
    });
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { releaseWritten(); });
    connect(m_socket, &QSslSocket::disconnected, this, &SocketTransport::disconnected);
    connect(m_socket, &QSslSocket::sslErrors, this, &SocketTransport::sslErrors);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
        [this](QAbstractSocket::SocketError error) {
            emit errorOccurred(error, m_socket->errorString());
        });
}

void QtSocketTransport::releaseWritten()
{
    if (m_heldWritten > 0 && m_socket->encryptedBytesToWrite() == 0) {
        const qint64 bytes = m_heldWritten;
        m_heldWritten = 0;
        emit bytesWritten(bytes);
    }
}

void QtSocketTransport::lookupHost(const QString &name)
{
    cancelLookup();
    m_lookupId = QHostInfo::lookupHost(name, this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        emit hostLookedUp(info.addresses(), info.error());
    });
}

void QtSocketTransport::cancelLookup()
{
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

void QtSocketTransport::connectToHost(const QHostAddress &address, quint16 port)
{
    if (m_used)
        resetSocket();
    m_used = true;
    m_socket->connectToHost(address, port);
}

void QtSocketTransport::startClientEncryption(const QString &verifyName)
{
    m_socket->setPeerVerifyName(verifyName);
    m_socket->startClientEncryption();
}

void QtSocketTransport::ignoreSslErrors()
{
    m_socket->ignoreSslErrors();
}

QSslCertificate QtSocketTransport::peerCertificate() const
{
    return m_socket->peerCertificate();
}

bool QtSocketTransport::isEncrypted() const
{
    return m_socket->isEncrypted();
}

QHostAddress QtSocketTransport::localAddress() const
{
    return m_socket->localAddress();
}

qint64 QtSocketTransport::bytesAvailable() const
{
    return m_socket->bytesAvailable();
}

QByteArray QtSocketTransport::read(qint64 maxSize)
{
    return m_socket->read(maxSize);
}

void QtSocketTransport::write(const QByteArray &data)
{
    m_socket->write(data);
}

void QtSocketTransport::disconnectFromHost()
{
    m_socket->disconnectFromHost();
}

void QtSocketTransport::abort()
{
    cancelLookup();
    // abort() would report the drop through disconnected; the caller has already decided.
    const QSignalBlocker blocker(m_socket);
    m_socket->abort();
}
