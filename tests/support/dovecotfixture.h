#pragma once

// A private dovecot POP3 server for tests and benchmarks: its own configuration, passwd-file
// user and maildir under a temporary folder, plain (with STLS) and POP3S listeners on loopback
// ephemeral ports, a self-signed certificate, and helpers to fill and inspect the maildir.

#include "peerprocess.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Makes a self-signed certificate for "localhost" and 127.0.0.1 with openssl.
bool makeSelfSignedCertificate(
    const QString &folder, QString *certPath, QString *keyPath, QString *error = nullptr);
// SHA-256 of a certificate (DER) as "AB:CD:..." upper-case hex, the form trust is kept in.
QString sha256Fingerprint(const QSslCertificate &certificate);
// The same, read back as the certificate and key a test server presents.
bool loadSelfSignedCertificate(
    const QString &folder, QSslCertificate *certificate, QSslKey *key, QString *error);

// dovecot delays the next successful login from the same address by a few seconds after a
// refused one (its authentication penalty); tests of a wrong password come last, or use a
// fixture of their own.
class DovecotFixture
{
public:
    DovecotFixture();
    ~DovecotFixture(); // stops the server and removes the folder
    DovecotFixture(const DovecotFixture &) = delete;
    DovecotFixture &operator=(const DovecotFixture &) = delete;

    // The dovecot binary, or empty when it is not installed.
    static QString binary();
    // A fixture whose server runs, or whose error() says why it does not (a missing dovecot
    // included): tests check isRunning(), so that a missing peer fails them.
    static std::unique_ptr<DovecotFixture> started();

    // Writes the configuration and certificate and starts `dovecot -F -c CONFIG`; returns once
    // dovecot listens on both ports and the plain one greets (on other ports when one was
    // taken meanwhile). error() tells why it failed, with dovecot's log.
    bool start();
    // Stops the server by its PID and waits for it to exit.
    void stop();
    bool isRunning() const;
    QString error() const { return m_error; }
    // The server process (its ports, how they are chosen).
    PeerProcess &process() { return m_process; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 pop3Port() const { return m_process.ports().value(0); } // plain, STLS offered
    quint16 pop3sPort() const { return m_process.ports().value(1); } // TLS from the first byte
    QString user() const { return QStringLiteral("joe"); }
    QString password() const { return QStringLiteral("secret"); }
    QString folder() const; // the temporary folder of this instance
    QString maildir() const; // the user's maildir

    QString certificatePath() const { return m_certPath; }
    QSslCertificate certificate() const;
    // SHA-256 of the certificate (DER) as "AB:CD:..." upper-case hex.
    QString certificateFingerprint() const;

    // Puts one message (raw bytes, lines ended by LF or CR LF) into the maildir; returns the
    // file name, which with pop3_uidl_format %f is the message's UIDL.
    QString addMessage(const QByteArray &raw);
    // Adds count messages of about bytes bytes each (headers From, To, Subject "Message N",
    // Date, Message-ID; a plain text body). Returns the UIDLs in order.
    QStringList addMessages(int count, int bytes = 2000);
    static QByteArray sampleMessage(int number, int bytes);
    // Removes every message (between runs, so one server can serve several tests).
    void clearMessages();
    // Messages still on the server (files in new/ and cur/).
    int messageCount() const;
    QStringList messageFiles() const;

    QString log() const; // dovecot's output and log, for failure messages

private:
    bool prepareFolder();
    bool writeConfig(quint16 pop3Port, quint16 pop3sPort, QString *error);

    std::unique_ptr<QTemporaryDir> m_dir;
    PeerProcess m_process { QStringLiteral("dovecot") };
    QString m_certPath;
    QString m_keyPath;
    QString m_error;
    int m_nextFile = 0;
};
