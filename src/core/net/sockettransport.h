#pragma once

// The byte stream under LineConnection: host lookup, TCP connect, optional TLS, bytes in and out.
// QtSocketTransport is the real one; tests drive the clients through a synchronous fake.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>

class QSslSocket;

class SocketTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Asynchronous; answered by hostLookedUp, never from inside the call.
    virtual void lookupHost(const QString &name) = 0;
    virtual void cancelLookup() = 0;
    // Asynchronous; answered by connected or errorOccurred.
    virtual void connectToHost(const QHostAddress &address, quint16 port) = 0;
    // TLS over the connected stream (RFC 2595 STLS, or POP3S from the first byte); answered by
    // encrypted, or sslErrors followed by errorOccurred. verifyName is the name the server's
    // certificate must carry.
    virtual void startClientEncryption(const QString &verifyName) = 0;
    // Only meaningful inside a handler of sslErrors: go on with the handshake.
    virtual void ignoreSslErrors() = 0;
    virtual QSslCertificate peerCertificate() const = 0;
    virtual bool isEncrypted() const = 0;
    // This side's address of the connection; null when unknown.
    virtual QHostAddress localAddress() const { return {}; }

    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    virtual void write(const QByteArray &data) = 0;
    // Graceful close after what was written has gone out; answered by disconnected.
    virtual void disconnectFromHost() = 0;
    // Drops the connection at once; no signal follows.
    virtual void abort() = 0;

signals:
    void hostLookedUp(const QList<QHostAddress> &addresses, QHostInfo::HostInfoError error);
    void connected();
    void encrypted();
    void sslErrors(const QList<QSslError> &errors);
    void readyRead();
    // Bytes of what was written have been handed on to the network.
    void bytesWritten(qint64 bytes);
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error, const QString &errorString);
};

// QSslSocket (plain TCP until startClientEncryption) and QHostInfo.
class QtSocketTransport final : public SocketTransport
{
    Q_OBJECT
public:
    explicit QtSocketTransport(QObject *parent = nullptr);
    ~QtSocketTransport() override;

    void lookupHost(const QString &name) override;
    void cancelLookup() override;
    void connectToHost(const QHostAddress &address, quint16 port) override;
    void startClientEncryption(const QString &verifyName) override;
    void ignoreSslErrors() override;
    QSslCertificate peerCertificate() const override;
    bool isEncrypted() const override;
    QHostAddress localAddress() const override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxSize) override;
    void write(const QByteArray &data) override;
    void disconnectFromHost() override;
    void abort() override;

private:
    void resetSocket();
    void releaseWritten();

    QSslSocket *m_socket = nullptr;
    bool m_used = false;
    int m_lookupId = -1;
    qint64 m_heldWritten = 0; // encrypted, not yet handed to the system
};
