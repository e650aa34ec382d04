#pragma once

// A synchronous stand-in for the socket under a LineConnection: records what the client asked
// for and wrote, and lets a test (or a fuzzer) answer lookups, connects, handshakes and send
// server bytes. Header only, so that targets outside the test support library use it as well.

#include "core/net/sockettransport.h"

#include <QStringList>
#include <functional>

class FakeTransport : public SocketTransport
{
public:
    using SocketTransport::SocketTransport;

    QStringList calls;
    QByteArray written;
    QList<QSslError> ignoredErrors;
    QSslCertificate certificate;
    bool ignored = false;
    bool encryptedNow = false;
    bool recordWritten = true; // a fuzzer checks each write and keeps none
    // Called with each write before it is recorded.
    std::function<void(const QByteArray &data)> onWrite;

    void lookupHost(const QString &name) override { calls << QStringLiteral("lookup ") + name; }
    void cancelLookup() override { }
    void connectToHost(const QHostAddress &address, quint16 port) override
    {
        calls << QStringLiteral("connect %1 %2").arg(address.toString()).arg(port);
    }
    void startClientEncryption(const QString &verifyName) override
    {
        calls << QStringLiteral("tls ") + verifyName;
        m_in.clear();
    }
    void ignoreSslErrors() override { ignored = true; }
    QSslCertificate peerCertificate() const override { return certificate; }
    bool isEncrypted() const override { return encryptedNow; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray read(qint64 maxSize) override
    {
        const QByteArray out = m_in.left(maxSize);
        m_in.remove(0, out.size());
        return out;
    }
    void write(const QByteArray &data) override
    {
        if (onWrite)
            onWrite(data);
        if (recordWritten)
            written += data;
    }
    void disconnectFromHost() override { calls << QStringLiteral("close"); }
    void abort() override { calls << QStringLiteral("abort"); }

    // The test's side.
    void answerLookup(
        const QList<QHostAddress> &addresses, QHostInfo::HostInfoError error = QHostInfo::NoError)
    {
        emit hostLookedUp(addresses, error);
    }
    void accept() { emit connected(); }
    // The socket handed on this many bytes of what was written.
    void acknowledge(qint64 bytes) { emit bytesWritten(bytes); }
    void fail(QAbstractSocket::SocketError error)
    {
        emit errorOccurred(error, QStringLiteral("fake"));
    }
    void handshakeDone()
    {
        encryptedNow = true;
        emit encrypted();
    }
    void feed(QByteArrayView bytes)
    {
        m_in.append(bytes.data(), bytes.size());
        emit readyRead();
    }
    // Bytes that are there without a read notification yet (they came with the close).
    void queue(const QByteArray &bytes) { m_in += bytes; }
    void serverClose() { emit disconnected(); }
    QStringList writtenLines() const
    {
        QStringList lines = QString::fromUtf8(written).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QByteArray m_in;
};
