#pragma once

// SendMail: the SMTP client (RFC 5321, STARTTLS of RFC 3207, AUTH of RFC 4954) over a
// LineConnection it owns. Greets with EHLO (HELO when EHLO is refused), protects and logs in
// when asked, names the sender and every recipient, streams the message that MessageEncoder
// makes as the socket takes it, and ends with QUIT or keeps the connection for the next message.

#include "core/mime/outgoingmessage.h"
#include "core/net/dotstuffer.h"
#include "core/net/lineconnection.h"
#include "core/net/smtpreply.h"

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class MessageEncoder;

// OnMailInfo codes of SendMail (addinfo in the comment).
namespace SendMailInfo {
enum Code : int
{
    Connected = 0, // server address
    ReplyLine = 1, // the line
    TextSent = 2, // the command line with CR LF (secrets shown as "********")
    Disconnected = 3,
    MessageAccepted = 4,
    AttachmentStarted = 5, // its path
    AttachmentSize = 6, // bytes
    AttachmentProgress = 7, // bytes so far
    RecipientRejected = 8, // address
    RecipientNamed = 9, // address
    TextSize = 10, // bytes
    TextProgress = 11, // bytes so far
    AttachmentFailed = 12, // its path
    AlreadySending = 13,
    Connecting = 14, // address
    Resolving = 15, // host name
};
}

// A recipient the server would not take, with its reply.
struct TRefusedRecipient
{
    QString address;
    QString reply;
};

// Events are Qt signals named as the component's events, emitted synchronously from inside the
// protocol handler. OnDone comes exactly once per run, after any OnMailError, from the event
// loop. A run works on a copy of the message properties taken at start; the properties are
// never changed by the component, so nothing of one message reaches the next.
class SendMail : public QObject
{
    Q_OBJECT
public:
    explicit SendMail(QObject *parent = nullptr, SocketTransport *transport = nullptr);
    ~SendMail() override;

    // Timeouts, security and accepted certificates are the connection's.
    LineConnection &connection() { return m_connection; }
    const LineConnection &connection() const { return m_connection; }

    QString SMTP_Server() const { return m_connection.Mail_Server(); }
    void setSMTP_Server(const QString &server) { m_connection.setMail_Server(server); }
    quint16 SMTP_Port() const { return m_connection.Mail_Port(); }
    void setSMTP_Port(quint16 port) { m_connection.setMail_Port(port); }

    QString FROM_Name() const { return m_fromName; }
    void setFROM_Name(const QString &name) { m_fromName = name; }
    QString FROM_Address() const { return m_fromAddress; }
    void setFROM_Address(const QString &address) { m_fromAddress = address; }
    // The MAIL FROM address when it differs from the From header (a redirect goes out in its
    // author's name from the user's own address); empty: FROM_Address.
    QString EnvelopeSender() const { return m_envelopeSender; }
    void setEnvelopeSender(const QString &address) { m_envelopeSender = address; }
    // An optional first recipient, named before ListTo.
    QString TO_Name() const { return m_toName; }
    void setTO_Name(const QString &name) { m_toName = name; }
    QString TO_Address() const { return m_toAddress; }
    void setTO_Address(const QString &address) { m_toAddress = address; }
    QString Subject() const { return m_subject; }
    void setSubject(const QString &subject) { m_subject = subject; }

    // Recipient entries: an address, or an address, "|" and a display name.
    QStringList &ListTo() { return m_listTo; }
    void setListTo(const QStringList &list) { m_listTo = list; }
    QStringList &Listcc() { return m_listCc; }
    void setListcc(const QStringList &list) { m_listCc = list; }
    QStringList &ListBcc() { return m_listBcc; }
    void setListBcc(const QStringList &list) { m_listBcc = list; }
    QStringList &MailText() { return m_mailText; }
    void setMailText(const QStringList &text) { m_mailText = text; }
    // Further header lines, "Name: value".
    QStringList &Headers() { return m_headers; }
    void setHeaders(const QStringList &headers) { m_headers = headers; }

    // Full paths of the files to attach. A path added here without a descriptor goes in base64
    // with default headers.
    QStringList &Attachments() { return m_attachmentPaths; }
    static constexpr int maxAttachments = 256;
    // A copy of the descriptor becomes the next one (nothing when 256 are held already).
    void AddAttachment(const TSendAttachment &attachment);
    void ClearAttachments();

    // The sender, subject, text, header lines, recipients and attachments of `message` in
    // place of those held; the envelope sender and the optional first recipient stay.
    void setMessage(const TOutgoingMessage &message);

    // Raw message data in wire form instead of the encoded message; an empty piece ends it.
    std::function<QByteArray()> OnFeedData;

    // After the message, no QUIT: the next start goes on over the same connection.
    bool KeepConnectionOpen() const { return m_keepOpen; }
    void setKeepConnectionOpen(bool keep) { m_keepOpen = keep; }

    // Login (RFC 4954) when User is not empty, with PLAIN or else LOGIN; only over TLS unless
    // Security is 0 and AllowPlainAuth is set.
    QString User() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    QString Password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    bool AllowPlainAuth() const { return m_allowPlainAuth; }
    void setAllowPlainAuth(bool allow) { m_allowPlainAuth = allow; }

    // Waits for the greeting and each reply (5 minutes), and for the reply to the final "."
    // (10 minutes), RFC 5321 section 4.5.3.2. Milliseconds.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    void setFinalReplyTimeout(int ms) { m_finalReplyTimeoutMs = ms; }

    // Action := Send_Mail (OnMailInfo 13 when a message is being sent).
    void start();
    // Action := Cancel_SendMail: error code 14, no error event, OnDone follows.
    void cancel();

    // The server accepted the message (read in OnDone).
    bool Finished() const { return m_finished; }
    // The recipients the server refused in this run, in order.
    QList<TRefusedRecipient> refusedRecipients() const { return m_refused; }
    bool isBusy() const { return m_connection.isBusy(); }
    int lastError() const { return m_connection.lastError(); }
    QString Version() const { return m_connection.Version(); }

signals:
    void OnMailInfo(int info, const QString &addinfo);
    void OnMailError(int error, const QString &addinfo);
    void OnDone();
    // A certificate failed the checks; the owner may call connection().acceptCertificate
    // inside the handler, else the run ends with error 20.
    void OnCertificateError(const TCertificateInfo &info);

private:
    enum class State
    {
        Idle,
        Greeting,
        EhloReply,
        HeloReply,
        StartTlsReply,
        TlsHandshake,
        AuthPlainChallenge, // AUTH PLAIN without its response: 334, then the response
        AuthLoginUser,
        AuthLoginPassword,
        AuthResult,
        MailFromReply,
        RcptReply,
        DataReply,
        Sending, // the message is streamed; no reply may come
        DotReply,
        QuitReply,
        KeptOpen, // the message went out; the connection waits for the next start
        Failed,
    };

    void connectHandler();
    void lineHandler(const QByteArray &line);
    void replyHandler(const SmtpReply &reply);
    void tlsEstablished();
    void runEnded();

    bool prepareRun();
    void fail(int code, const QString &text);
    void unexpected(const QByteArray &line);
    // A command line, refused (never cut) when longer than 512 bytes; a SASL response line may
    // be longer (RFC 4954 section 4).
    void sendLine(
        const QByteArray &command, bool secret = false, qsizetype maxLength = Smtp::maxCommandLine);
    void write(const QByteArray &data);
    void sendEhlo();
    void afterGreeting(const QByteArrayList &lines);
    void startAuth();
    void sendMailFrom();
    void sendRcpt();
    void startData();
    void pump();
    void accepted();

    LineConnection m_connection;
    State m_state = State::Idle;

    QString m_fromName;
    QString m_fromAddress;
    QString m_envelopeSender;
    QString m_mailFrom; // the trimmed envelope sender of the run
    QString m_toName;
    QString m_toAddress;
    QString m_subject;
    QStringList m_listTo;
    QStringList m_listCc;
    QStringList m_listBcc;
    QStringList m_mailText;
    QStringList m_headers;
    QStringList m_attachmentPaths;
    QList<TSendAttachment> m_descriptors;
    bool m_keepOpen = false;
    QString m_user;
    QString m_password;
    bool m_allowPlainAuth = false;
    int m_replyTimeoutMs = 5 * 60 * 1000;
    int m_finalReplyTimeoutMs = 10 * 60 * 1000;

    // The run.
    TOutgoingMessage m_message;
    QStringList m_envelope; // RCPT TO addresses, in order
    qsizetype m_rcptIndex = 0;
    int m_acceptedRecipients = 0;
    QByteArray m_lastRefusal;
    QList<TRefusedRecipient> m_refused;
    bool m_finished = false;
    bool m_tlsDone = false;
    bool m_usedHelo = false;
    QSet<QByteArray> m_extensions; // EHLO keywords, upper case
    QSet<QByteArray> m_authMechanisms;
    QByteArrayList m_replyLines; // texts of the reply being received
    int m_replyCode = 0;
    bool m_secretCommand = false;
    std::unique_ptr<MessageEncoder> m_encoder;
    DotStuffer m_stuffer;
    qint64 m_queued = 0; // bytes handed to the connection since it was opened
    bool m_pumping = false;
};
