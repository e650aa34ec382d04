#pragma once

// A scripted line server on a loopback ephemeral port, for client tests of any line protocol
// (POP3, SMTP): it plays a dialogue of server lines and expected client lines, takes a message
// body up to its "." line, and records every line the client sent. FakePop3Server adds a POP3
// mailbox on top.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

class ScriptedLineServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit ScriptedLineServer(QObject *parent = nullptr);
    ~ScriptedLineServer() override;

    // Listens on 127.0.0.1 on a port the system chooses.
    bool start();
    quint16 port() const { return serverPort(); }

    // One step per line:
    //   "S: text"    the server sends text and CR LF
    //   "R: text"    the server sends text as it stands, with \r \n \t \\ and \xHH escapes
    //   "C: text"    the client's next line must be text ("C: *" takes any line)
    //   "DATA"       the client's lines up to a line "." are a message body (dataBodies)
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

    void setTlsCertificate(const QSslCertificate &certificate, const QSslKey &key);

    // The lines the client sent, outside message bodies.
    QStringList received() const { return m_received; }
    // Each body a DATA step took, as the client sent it (dot-stuffed, each line ended by CR
    // LF), without its "." line.
    QList<QByteArray> dataBodies() const { return m_bodies; }
    int connectionCount() const { return m_connections; }
    bool clientConnected() const;

signals:
    void lineReceived(const QString &line);

protected:
    void incomingConnection(qintptr handle) override;

    // For a mode on top: a new connection came, or a client line; true when the mode took it
    // (the script then plays no part).
    virtual bool connectionOpened() { return false; }
    virtual bool lineFromClient(const QByteArray &line)
    {
        Q_UNUSED(line)
        return false;
    }
    // setScript was called (a mode on top switches itself off).
    virtual void scriptSet() { }

    void send(const QByteArray &bytes);
    void sendLine(const QByteArray &line);
    // Closes the connection after what was sent.
    void closeConnection();

private:
    void onReadyRead();
    void runSteps();
    void scriptLine(const QByteArray &line);
    bool takingBody() const;

    QSslSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QStringList m_steps;
    int m_step = 0;
    bool m_waiting = false;
    bool m_hanging = false;
    bool m_inBody = false;
    QString m_failure;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QStringList m_received;
    QList<QByteArray> m_bodies;
    int m_connections = 0;
};
