#pragma once

// A real SMTP server (aiosmtpd) for tests and benchmarks: plain, STARTTLS or TLS from the
// first byte on a loopback port, AUTH PLAIN/LOGIN against a user table, recipients and
// messages it refuses on request; every accepted message is kept and read back with Python's
// email package, as a receiving mail program would see it.

#include "peerprocess.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class SmtpPeer
{
public:
    // The values of the SMTP account's Security setting.
    enum class Security
    {
        None = 0, // plain; STARTTLS not offered
        StartTls = 1, // plain first, STARTTLS offered (RFC 3207)
        ImplicitTls = 2 // TLS from the first byte (RFC 8314)
    };

    struct Options
    {
        Security security = Security::None;
        // STARTTLS: mail commands before STARTTLS get "530 Must issue a STARTTLS command first".
        bool requireStartTls = false;
        // User name to password. AUTH PLAIN and LOGIN are offered when this holds anyone or
        // authRequired is set; with STARTTLS only after STARTTLS unless authOverClear.
        QMap<QString, QString> users;
        bool authRequired = false; // MAIL, RCPT, DATA before a successful AUTH get 530
        bool authOverClear = false;
        // The mechanisms offered, of "PLAIN" and "LOGIN"; empty: both.
        QStringList authMechanisms;
        // RCPT TO of these addresses (any case) gets "550 5.1.1 <address>: Recipient address
        // rejected"; the others are accepted.
        QStringList refusedRecipients;
        // A whole reply line sent to DATA in place of 354 ("554 5.3.0 No"), or empty.
        QByteArray refuseDataCommand;
        // A whole reply line sent after the final "." in place of 250, or empty.
        QByteArray refuseData;
        // Largest message accepted, announced in the EHLO reply as SIZE; 0: no limit.
        qint64 sizeLimit = 256 * 1024 * 1024;
        // Benchmarks: messages are accepted and counted, not kept (see discardedStats()), and
        // their lines are not checked. Otherwise a message with a line over 1000 bytes with
        // its CR LF (RFC 5321 §4.5.3.1.6) gets "500 Line too long" and is not kept.
        bool discard = false;
    };

    struct Address
    {
        QString name; // display name, decoded ("" when there is none)
        QString address; // addr-spec
        bool operator==(const Address &) const = default;
    };
    struct Part
    {
        QString filename; // decoded, RFC 2231 and RFC 2047; null when the part names none
        QString contentType; // "application/octet-stream", lower case
        QString charset; // the charset parameter, lower case, or null
        QString transferEncoding; // the Content-Transfer-Encoding field as sent, or null
        QString disposition; // "attachment", "inline" or null
        QString description; // Content-Description, decoded, or null
        QByteArray data; // the bytes after the transfer decoding
    };
    struct Envelope
    {
        QString mailFrom;
        QStringList recipients; // accepted RCPT TO addresses, in order
        QStringList mailOptions; // MAIL FROM parameters ("SIZE=1234", "BODY=8BITMIME")
        QString login; // the user that logged in, or null
        bool tls = false; // whether the message came over TLS
        QString heloName; // the name the client gave in EHLO or HELO
    };
    struct Message
    {
        QString name; // "000001": the files SPOOL/000001.eml and .json
        bool hasEnvelope = false; // false for a file parsed without a server
        Envelope envelope;
        qint64 size = 0; // bytes of the message as received (dot-stuffing removed)
        QStringList headerNames; // top-level fields in order
        QList<Address> from, to, cc, replyTo, sender; // every field of that name
        bool hasBcc = false;
        QString subject, date, messageId, mimeVersion; // decoded values; null when absent
        bool dateValid = false; // Date parses as an RFC 5322 date with a zone
        QString contentType; // top level, "multipart/mixed"
        QString boundary; // or null
        bool hasText = false;
        QString text; // the body text as decoded (line ends as sent, CR LF)
        QString textType, textCharset, textTransferEncoding;
        QList<Part> attachments; // every leaf part but the text, in order
        QList<Part> uuencoded; // "begin" blocks in the text: filename and data only
        QStringList defects; // the parser's complaints; empty for a well-formed message
    };
    struct Stats
    {
        qint64 messages = 0;
        qint64 bytes = 0;
        qint64 recipients = 0;
    };

    SmtpPeer();
    ~SmtpPeer(); // stops the server and removes its folder
    SmtpPeer(const SmtpPeer &) = delete;
    SmtpPeer &operator=(const SmtpPeer &) = delete;

    // The Python that has Debian's aiosmtpd; and whether it is there (*why says what to
    // install when not).
    static QString python();
    static bool available(QString *why = nullptr);
    // A peer whose server runs, or whose error() says why it does not (a missing aiosmtpd
    // included): tests check isRunning(), so that a missing peer fails them.
    static std::unique_ptr<SmtpPeer> started(const Options &options);
    static std::unique_ptr<SmtpPeer> started(); // plain, no AUTH, keeps every message

    // Writes the configuration (and, for TLS, a new self-signed certificate) and starts the
    // server; returns once it listens and, without TLS from the first byte, greets with 220.
    // A running server is stopped first; kept messages stay. error() tells why it failed.
    bool start(const Options &options);
    bool start(); // with the default options
    void stop(); // SIGTERM by PID; waits for the end
    bool isRunning() const;
    QString error() const { return m_error; }
    QString log() const; // the server's output, for failure messages
    PeerProcess &process() { return m_process; }
    const Options &options() const { return m_options; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_process.ports().value(0); }

    // The self-signed certificate ("localhost", 127.0.0.1), made at the first TLS start.
    QString certificatePath() const { return m_certPath; }
    QSslCertificate certificate() const;
    QString certificateFingerprint() const; // SHA-256 (DER), "AB:CD:..." upper-case hex

    QString folder() const; // the temporary folder of this peer
    QString spoolFolder() const; // where accepted messages are kept
    int messageCount() const; // messages accepted and kept so far
    QByteArray rawMessage(int index) const; // the bytes of the index-th kept message
    void clearMessages();
    // Every kept message, parsed back, in the order received; empty with *error set when the
    // parse fails.
    QList<Message> messages(QString *error = nullptr) const;
    // The counts of a discarding server, valid once it has stopped.
    Stats discardedStats() const;

    // The same parse for message bytes that came some other way.
    static QList<Message> parseFiles(const QStringList &paths, QString *error = nullptr);
    static Message parseRaw(const QByteArray &raw, QString *error = nullptr);

    // The scripts: the server, the parse.
    static QString sinkScript();
    static QString parseScript();

private:
    bool writeConfig(quint16 port, QString *error);
    QStringList messageFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    PeerProcess m_process { QStringLiteral("aiosmtpd") };
    Options m_options;
    QString m_certPath;
    QString m_keyPath;
    QString m_error;
};
