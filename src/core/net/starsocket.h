#pragma once

// TStarSocket: the transport shared by the POP3 and SMTP clients — connection sequence with
// countdowns, optional TLS, CR LF line reader, command sender, error, abort and done handling.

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

class SocketTransport;

// What the owner is told when a server's certificate does not pass the checks.
struct TCertificateInfo
{
    QString host; // the name the certificate was checked against
    QString fingerprint; // SHA-256 of the certificate (DER), "AB:CD:..." upper-case hex
    QString reason; // why it failed, for the user
    QSslCertificate certificate;
};

// Security: how the connection is protected.
enum TMailSecurity : int
{
    SecurityNone = 0,
    SecurityStartTls = 1, // RFC 2595 STLS (SMTP: RFC 3207 STARTTLS) on the normal port
    SecurityTls = 2, // TLS from the first byte (POP3S, port 995)
};

class TStarSocket : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of transport; nullptr means a real QSslSocket.
    TStarSocket(MailClientKind kind, SocketTransport *transport, QObject *parent);
    ~TStarSocket() override;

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

    // The sockets interface is always there; kept for the owner's code that sets it.
    bool WinsockStarted() const { return true; }
    void setWinsockStarted(bool) { }
    QString Version() const;

    bool FConnected() const { return m_connected; }
    bool isBusy() const { return m_busy; }
    // Code of the last error of the run (0 none, 14 cancelled).
    int lastError() const { return m_lastError; }

signals:
    void OnMailInfo(int info, const QString &addinfo);
    void OnMailError(int error, const QString &addinfo);
    void OnDone();
    // A certificate failed the checks; the owner may call acceptCertificate inside the handler,
    // else the run ends with error 20.
    void OnCertificateError(const TCertificateInfo &info);

protected:
    // Codes that differ between the two clients.
    virtual int resolvingCode() const = 0;
    virtual int connectingCode() const = 0;
    virtual int disconnectedCode() const = 0;
    virtual int textSentCode() const = 0;
    // The client's completed flag (Completed, Finished): a close after it is a normal end.
    virtual bool runCompleted() const = 0;
    // The connection (with TLS from the first byte when asked) is up; the greeting follows.
    virtual void connectHandler() = 0;
    // One complete line from the server, without its CR LF. After pieces of the same line
    // (linePieceHandler) it is the line's rest, and isLineContinued() is true.
    virtual void lineHandler(const QByteArray &line) = 0;
    // Whether a line over maxLineLength bytes may come now, cut into pieces; otherwise such a
    // line, or that many bytes without a line end, ends the run through lineTooLong.
    virtual bool takesLongLines() const { return false; }
    // A piece of a line over maxLineLength bytes: at most that many, cut between two UTF-8
    // characters. The line goes on in further pieces and ends in lineHandler.
    virtual void linePieceHandler(const QByteArray &piece) { Q_UNUSED(piece) }
    // The server sent a line over maxLineLength bytes where none may come; start is its start.
    virtual void lineTooLong(QByteArrayView start);
    // The handshake started by startTls has completed.
    virtual void tlsEstablished() { }
    // The run is over (error, cancel, timeout or close); called once, before OnDone is posted.
    virtual void runEnded() { }
    // The text shown in the text-sent info for a command (a client hides secrets here).
    virtual QByteArray textSentInfo(const QByteArray &command) const { return command; }

    void startConnection();
    // Sends at most 253 bytes of the line (cut at a whole UTF-8 character) and CR LF. CR, LF
    // and NUL inside the line are dropped so that no value can smuggle in a second command.
    void SendCommand(const QString &line);
    void sendText(const QByteArray &text);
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
    // In lineHandler and linePieceHandler: the bytes handed over continue a line whose start
    // came in an earlier piece.
    bool isLineContinued() const { return m_lineContinued; }
    void setBusy(bool busy) { m_busy = busy; }

    static constexpr qsizetype maxLineLength = 1024 * 1024;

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

    QByteArray m_buffer;
    qsizetype m_scanFrom = 0;
};
