#pragma once

// A scripted POP3 server on a loopback ephemeral port, for client tests: it plays a dialogue of
// server lines and expected client lines, or serves a small mailbox by itself (with or without
// UIDL), and records every line the client sent.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

class FakePop3Server : public QTcpServer
{
    Q_OBJECT
public:
    explicit FakePop3Server(QObject *parent = nullptr);
    ~FakePop3Server() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool start();
    quint16 port() const { return serverPort(); }

    // Script mode. One step per line:
    //   "S: text"    the server sends text and CR LF
    //   "R: text"    the server sends text as it stands, with \r \n \t \\ and \xHH escapes
    //   "C: text"    the client's next line must be text ("C: *" takes any line)
    //   "FLOOD: n"   the server sends n bytes "x" and no line end
    //   "TLS"        the server starts TLS with the certificate of setTlsCertificate
    //   "WAIT: ms"   the server pauses
    //   "CLOSE"      the server closes the connection
    //   "HANG"       the server does nothing more and keeps the connection open
    // Empty lines and lines starting with "#" are ignored. The script runs on the first
    // connection; a client line that does not match is recorded in failure() and the
    // connection is closed.
    void setScript(const QString &script);
    void setScript(const QStringList &steps);
    bool scriptDone() const { return m_step >= m_steps.size(); }
    QString failure() const { return m_failure; }

    // Mailbox mode: USER, PASS, STAT, LIST, UIDL (unless switched off), TOP, RETR, DELE, RSET,
    // NOOP and QUIT over these messages (raw bytes, lines ended by CR LF or LF). DELE takes
    // effect at QUIT (RFC 1939 section 6).
    struct Message
    {
        QByteArray data;
        QByteArray uidl;
    };
    void setMailbox(const QList<Message> &messages, bool withUidl = true,
        const QString &user = QStringLiteral("joe"),
        const QString &password = QStringLiteral("secret"));
    QList<Message> messages() const { return m_messages; }

    void setTlsCertificate(const QSslCertificate &certificate, const QSslKey &key);

    QStringList received() const { return m_received; }
    int connectionCount() const { return m_connections; }
    bool clientConnected() const;

    // Builds script steps for a message: "S: " lines, dot-stuffed, and the final ".".
    static QStringList messageSteps(const QStringList &lines);

signals:
    void lineReceived(const QString &line);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void onReadyRead();
    void runSteps();
    void scriptLine(const QByteArray &line);
    void mailboxLine(const QByteArray &line);
    void send(const QByteArray &bytes);
    void sendLine(const QByteArray &line);
    void sendMultiLine(const QByteArray &data, int maxBodyLines);

    QSslSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QStringList m_steps;
    int m_step = 0;
    bool m_waiting = false;
    bool m_hanging = false;
    QString m_failure;
    bool m_mailboxMode = false;
    QList<Message> m_messages;
    QList<bool> m_deleted;
    bool m_withUidl = true;
    QString m_user;
    QString m_password;
    QString m_givenUser;
    bool m_loggedIn = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QStringList m_received;
    int m_connections = 0;
};
