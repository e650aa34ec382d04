#pragma once

// LineConnection: the connection a mail protocol client (POP3, SMTP) owns — host lookup and
// connect with their countdowns, TLS from the first byte or upgraded later with the certificate
// rules, the idle timer, the CR LF line reader, safe command sending and the end of a run
// (error, cancel, close, OnDone). It knows no protocol: the client hands it its info codes and
// its handlers (Client).

#include "core/base/connectionsecurity.h"
#include "core/net/socketerrors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class SocketTransport;

// What the owner is told when a server's certificate does not pass the checks.
struct TCertificateInfo
{
    QString host; // the name the certificate was checked against
    QString fingerprint; // SHA-256 of the certificate (DER), "AB:CD:..." upper-case hex
    QString reason; // why it failed, for the user
    QSslCertificate certificate;
};

class LineConnection : public QObject
{
    Q_OBJECT
public:
    // What the protocol client gives its connection. The info codes are those the client
    // reports the connection's steps under (OnMailInfo); the handlers are called from inside
    // the connection's event handling.
    struct Client
    {
        int resolvingInfo = -1; // host name
        int connectingInfo = -1; // address, after a lookup
        int connectedInfo = 0; // address
        int disconnectedInfo = -1;
        int textSentInfo = -1; // the command line as shown (shownCommand)

        // The client's completed flag: a close after it is a normal end.
        std::function<bool()> runCompleted;
        // The connection (with TLS from the first byte when asked) is up; the greeting follows.
        std::function<void()> connected;
        // One complete line from the server, without its CR LF. After pieces of the same line
        // (linePiece) it is the line's rest, and isLineContinued() is true.
        std::function<void(const QByteArray &line)> line;
        // Whether a line over maxLineLength bytes may come now, cut into pieces; otherwise
        // such a line, or that many bytes without a line end, ends the run (lineTooLong).
        std::function<bool()> takesLongLines;
        // A piece of a line over maxLineLength bytes: at most that many, cut between two UTF-8
        // characters. The line goes on in further pieces and ends in line.
        std::function<void(const QByteArray &piece)> linePiece;
        // The server sent a line over maxLineLength bytes where none may come; start is its
        // start. Without a handler the run ends with error 13.
        std::function<void(QByteArrayView start)> lineTooLong;
        // The handshake started by startTls has completed.
        std::function<void()> tlsEstablished;
        // The run is over (error, cancel, timeout or close); called once, before OnDone is posted.
        std::function<void()> runEnded;
        // The text shown in the text-sent info for a command (a client hides secrets here).
        std::function<QByteArray(const QByteArray &command)> shownCommand;
    };

    // Takes ownership of transport; nullptr means a real QSslSocket.
    LineConnection(MailClientKind kind, SocketTransport *transport, QObject *parent = nullptr);
    ~LineConnection() override;

    // The client whose handlers are called from now on (SMTP and POP3 state machines may take
    // turns over one connection). Not from inside one of the current client's handlers.
    void setClient(Client client) { m_client = std::move(client); }

    // Server setting: a text that parses as an IPv4 or IPv6 address is connected without a
    // lookup; any other text is looked up. An empty text leaves the previous server.
    QString Mail_Server() const { return m_mailServer; }
    void setMail_Server(const QString &server);
    QString FHostAddress() const { return m_hostAddress; }
    QString FHostName() const { return m_hostName; }

    quint16 Mail_Port() const { return m_port; }
    void setMail_Port(quint16 port) { m_port = port; }

    // Seconds; 0 means no limit. The lookup and the connect attempt are bounded by these.
    int TimeoutConnect() const { return m_timeoutConnect; }
    void setTimeoutConnect(int seconds) { m_timeoutConnect = seconds; }
    int TimeoutArp() const { return m_timeoutArp; }
    void setTimeoutArp(int seconds) { m_timeoutArp = seconds; }
    // Once connected, a server that sends nothing for this long ends the run with error 8.
    // Milliseconds; 0 means no limit. Default 100 s.
    int idleTimeout() const { return m_idleTimeoutMs; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // Length of one countdown tick in milliseconds (1000); tests shorten it.
    int tickInterval() const { return m_tickMs; }
    void setTickInterval(int milliseconds) { m_tickMs = milliseconds; }

    int Security() const { return m_security; }
    void setSecurity(int security) { m_security = security; }
    // Certificates the owner has accepted for this server, by SHA-256 fingerprint (any case,
    // colons optional). A certificate that fails the checks but is listed here is accepted.
    QStringList acceptedFingerprints() const { return m_acceptedFingerprints; }
    void setAcceptedFingerprints(const QStringList &fingerprints)
    {
        m_acceptedFingerprints = fingerprints;
    }
    // Inside OnCertificateError: accept this certificate for the current connection too.
    void acceptCertificate(const QString &fingerprint);
    static QString fingerprintOf(const QSslCertificate &certificate);

    QString Version() const;

    bool FConnected() const { return m_connected; }
    bool isBusy() const { return m_busy; }
    // Code of the last error of the run (0 none, 14 cancelled).
    int lastError() const { return m_lastError; }

    // Starts a run that ends before any connection is made (an error found first), or goes on
    // over the connection a previous run kept open (endRunKeepingConnection).
    void beginRun();
    // Ends the run with OnDone but keeps the connection (and no idle limit) for the next run.
    void endRunKeepingConnection();
    QHostAddress localAddress() const;
    // Starts a run: lookup (unless the server is an address), connect, TLS when asked.
    void startConnection();
    // Sends at most 253 bytes of the line (cut at a whole UTF-8 character) and CR LF. CR, LF
    // and NUL inside the line are dropped so that no value can smuggle in a second command.
    void sendCommand(const QString &line);
    void sendText(const QByteArray &text);
    // Streams data as it stands (a message body): no text-sent info, no cut. The bytes the
    // socket has handed on so far are told by dataWritten.
    void sendData(const QByteArray &data);
    qint64 writtenBytes() const { return m_writtenBytes; }
    // Raises OnMailError and aborts; nothing once the run is over.
    void raiseError(int code, const QString &text);
    // Ends the run without an error event (cancel, code 14).
    void cancelRun();
    void abortRun();
    // After the last reply: close our side; the close handler then ends the run.
    void closeGracefully();
    // Upgrades the connection to TLS now. Anything the server sent before the handshake
    // completes is discarded (the STARTTLS injection of RFC 2595 section 4 / RFC 3207 section 6).
    void startTls();
    bool isAborted() const { return m_aborted; }
    bool isLineBeingHandled() const { return m_inLine; }
    // In the line and linePiece handlers: the bytes handed over continue a line whose start
    // came in an earlier piece.
    bool isLineContinued() const { return m_lineContinued; }
    void setBusy(bool busy) { m_busy = busy; }

    static constexpr qsizetype maxLineLength = 1024 * 1024;

signals:
    void OnMailInfo(int info, const QString &addinfo);
    void OnMailError(int error, const QString &addinfo);
    void OnDone();
    // A certificate failed the checks; the owner may call acceptCertificate inside the handler,
    // else the run ends with error 20.
    void OnCertificateError(const TCertificateInfo &info);
    // Bytes of this connection's run handed on by the socket, in all so far.
    void dataWritten(qint64 total);

private:
    void startTimeout(int seconds);
    void stopTimers();
    void restartIdleTimer();
    void closeSocket();
    void postDone();
    void connectToAddress(int index);
    void onHostLookedUp(const QList<QHostAddress> &addresses, int lookupError);
    void onConnected();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onReadyRead();
    void onDisconnected();
    void onSocketError(int qtError, const QString &errorString);
    void resetLineBuffer();
    void onTick();
    void onIdleTimeout();
    void closeHandler();
    void timeoutHandler();
    void lineTooLong(QByteArrayView start);
    bool runCompleted() const { return m_client.runCompleted && m_client.runCompleted(); }
    void info(int code, const QString &text);

    Client m_client;

    MailClientKind m_kind;
    SocketTransport *m_transport;
    QTimer m_countdownTimer;
    QTimer m_idleTimer;
    int m_countdown = 0;

    QString m_mailServer;
    QString m_hostAddress;
    QString m_hostName;
    quint16 m_port = 0;
    int m_timeoutConnect = 0;
    int m_timeoutArp = 0;
    int m_idleTimeoutMs = 100 * 1000;
    int m_tickMs = 1000;
    int m_security = SecurityNone;
    QStringList m_acceptedFingerprints;
    QString m_certificateFailure;

    QList<QHostAddress> m_addresses;
    int m_addressIndex = 0;
    bool m_connected = false;
    bool m_tlsPending = false; // a handshake is running
    bool m_tlsInitial = false; // ... and it is the POP3S one before the greeting
    bool m_busy = false;
    bool m_aborted = false;
    bool m_donePosted = false;
    bool m_inLine = false;
    bool m_closePending = false;
    bool m_lineContinued = false;
    int m_lastError = 0;
    qint64 m_writtenBytes = 0;

    QByteArray m_buffer;
    qsizetype m_scanFrom = 0;
};
