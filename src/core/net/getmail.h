#pragma once

// GetMail: the POP3 client (RFC 1939, STLS of RFC 2595) over a LineConnection it owns. Logs in,
// lists by UIDL or STAT, fetches what is new through the MIME decoder, previews with TOP, asks
// its owner what to do with each message, QUIT.

#include "core/mime/mimedecoder.h"
#include "core/net/lineconnection.h"
#include "core/net/pop3reply.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>

// OnMailInfo codes of GetMail (addinfo in the comment).
namespace GetMailInfo {
enum Code : int
{
    Connected = 0, // server address
    Disconnected = 1,
    MessageCount = 2, // number of messages to fetch
    MessageSize = 3, // digits before " octets" in the reply, possibly empty
    BytesReceived = 4, // bytes received so far for this message
    TextSent = 6, // the command line with CR LF (a password is shown as "********")
    UidlAccepted = 7,
    UidlSupport = 8, // "1" UIDL works, "0" STAT is used
    AlreadyRunning = 9,
    LoggedIn = 10, // "Access Granted"
    UserAccepted = 11,
    Resolving = 12, // host name
    Connecting = 13, // address
};
}

// What the owner decides for a message it is handed.
enum class Pop3Decision
{
    Skip, // leave it on the server (after its headers: do not fetch it)
    Fetch, // after its headers: fetch it whole (after the whole message: as Skip)
    Delete, // delete it from the server
};

// A message as the client hands it over: its headers only (a TOP preview), or whole.
struct TReceivedMessage
{
    bool headersOnly = false;
    // A piece of the display text (setMailTextLimit); more of the message follows.
    bool morePieces = false;
    QString From;
    QString To;
    QString Subject;
    QString Date;
    QString UIDL; // its X-UIDL header
    QStringList Text; // the display text (the decoder's Mail_Text, or the TOP lines)
    QString serverUidl; // the server's UIDL; empty when the server has no UIDL command
    qint64 number = 0; // its message number on the server
    qint64 size = 0; // bytes received for it
};

// Events are Qt signals named as the component's events, emitted synchronously from inside
// the protocol handler; a Stop inside a handler takes effect as soon as it returns. OnDone comes
// exactly once per run, after any OnMailError, from the event loop.
class GetMail : public QObject
{
    Q_OBJECT
public:
    explicit GetMail(QObject *parent = nullptr, SocketTransport *transport = nullptr);
    ~GetMail() override;

    // Server, port, timeouts, security and accepted certificates are the connection's.
    LineConnection &connection() { return m_connection; }
    const LineConnection &connection() const { return m_connection; }

    // Starts a run (OnMailInfo 9 when one is running).
    void start();
    // Cancels the run: error code 14, no error event.
    void cancel();
    // The owner's Stop button: during retrieval the message in hand is finished and delivered,
    // then QUIT; a second Stop, or Stop before retrieval, cancels at once.
    void Stop();

    // Asked for each message: after its headers when previewing (TOP), and when it has come
    // whole. A message whose display text comes in pieces (setMailTextLimit) is handed over
    // once a piece, and deleted only when every piece's answer was Delete. Without a handler
    // every message is fetched and left on the server.
    std::function<Pop3Decision(const TReceivedMessage &message)> decide;

    // Group commit. When set, a message answered Delete is not deleted at once: its DELE waits
    // until the batch it belongs to ends (kBatchMessages messages, kBatchBytes bytes or
    // kBatchMs of fetching, whichever comes first, and the last message of the run), when
    // commitBatch is called to make every message of the batch durable; only when it returns
    // true are the batch's DELE commands sent. The server removes nothing before QUIT
    // (RFC 1939 section 6), so the wait changes nothing for it. A run that ends early sends
    // the DELE of no pending message.
    std::function<bool()> commitBatch;
    static constexpr int kBatchMessages = 64;
    static constexpr qint64 kBatchBytes = 16 * 1024 * 1024;
    static constexpr qint64 kBatchMs = 1000;
    // At most this many messages a batch (1..kBatchMessages).
    void setBatchMessages(int n) { m_batchLimit = qBound(1, n, kBatchMessages); }

    // Fetch headers only (TOP) and ask before each message is fetched.
    bool Opt_Preview() const { return m_optPreview; }
    void setOpt_Preview(bool on) { m_optPreview = on; }

    // On a server with UIDL: a message whose identifier stands in UIDLList exactly as the
    // server spells it is deleted without being fetched (it was stored by an earlier run whose
    // DELE the server never committed). Off by default.
    bool Opt_DeleteKnown() const { return m_optDeleteKnown; }
    void setOpt_DeleteKnown(bool on) { m_optDeleteKnown = on; }

    QString User_ID() const { return m_userId; }
    void setUser_ID(const QString &id) { m_userId = id; }
    QString User_Password() const { return m_password; }
    void setUser_Password(const QString &password) { m_password = password; }

    // Identifiers already fetched; filled by the owner before the run, replaced at the normal
    // end of a run on a server that knows UIDL by the identifiers still on the server.
    QStringList &UIDLList() { return m_uidlList; }
    void setUIDLList(const QStringList &list) { m_uidlList = list; }

    // The message in hand (during OnMailInfo 4, its attachment events and decide).
    QString Mail_From() const { return fields().From; }
    QString Mail_To() const { return fields().To; }
    QString Mail_Subject() const { return fields().Subject; }
    QString Mail_Date() const { return fields().Date; }
    QString Mail_UIDL() const { return fields().UIDL; } // its X-UIDL header
    qint64 Mail_Size() const { return m_mailSize; }
    const QStringList &Mail_Text() const;
    // The server's UIDL for the message in hand; empty when the server has no UIDL command.
    // The owner records it durably as soon as the message is stored.
    QString serverUidl() const { return m_currentUidl; }
    // Its message number on the server.
    qint64 messageNumber() const { return m_msgNumber; }
    // Where the attachments of the messages go (see TMimeDecoder::setPartSink); not owned.
    void setPartSink(TMimePartSink *sink) { m_decoder.setPartSink(sink); }

    bool Completed() const { return m_completed; }
    bool isBusy() const { return m_connection.isBusy(); }
    // Code of the last error of the run (0 none, 14 cancelled).
    int lastError() const { return m_connection.lastError(); }

    // Display text beyond this many UTF-16 units is delivered in pieces, each through its own
    // handing over (default: the decoder's 32 Mi).
    void setMailTextLimit(qsizetype units) { m_decoder.setMailTextLimit(units); }

signals:
    void OnMailInfo(int info, const QString &addinfo);
    void OnMailError(int error, const QString &addinfo);
    void OnDone();
    // A certificate failed the checks; the owner may call connection().acceptCertificate
    // inside the handler, else the run ends with error 20.
    void OnCertificateError(const TCertificateInfo &info);
    void OnMessageData(const QString &data);

private:
    void connectHandler();
    void lineHandler(const QByteArray &line);
    bool takesLongLines() const;
    void linePieceHandler(const QByteArray &piece);
    void lineTooLong(QByteArrayView start);
    void tlsEstablished();
    void runEnded();
    bool isAborted() const { return m_connection.isAborted(); }
    void sendCommand(const QString &line) { m_connection.sendCommand(line); }
    Pop3Decision ask(bool headersOnly, bool morePieces = false);
    // A delivery of the message being fetched; false when the run ended inside the handler.
    bool deliver(bool morePieces);

    enum class State
    {
        Idle,
        Greeting,
        StlsReply,
        TlsHandshake,
        UserReply,
        PassReply,
        UidlReply,
        UidlListing,
        StatReply,
        LoginQuit, // QUIT sent before any message was fetched; later lines are ignored
        RetrReply,
        RetrLines, // the message, through the decoder
        TopReply,
        TopLines,
        DeleReply,
        QuitReply,
        Failed,
    };

    struct QueuedMessage
    {
        qint64 number;
        QString uidl;
    };

    void fail(int code, const QString &text);
    void unexpected(const QByteArray &line);
    void decoderFailed();
    void accessDenied();
    void sendUser();
    void uidlListingLine(const QByteArray &line);
    void uidlListingDone();
    void enterRetrieval();
    // The next known message to delete (Opt_DeleteKnown): DELE sent, else false.
    bool deleteNextKnown();
    void startFetching();
    bool nextMessage();
    void fetchCommand();
    void fetchNext();
    void sendQuit();
    void clearMessage();
    void sizeReport(const QByteArray &reply);
    Pop3::MultiLine messageLine(const QByteArray &line) const;
    void retrLine(const QByteArray &line, bool lineEnds);
    void topLine(const QByteArray &line);
    void messageDone();
    void headersDone();
    void sendDele();
    bool hasNextMessage() const;
    void endBatch();
    void sendNextBatchDele();
    const TMailHeaderFields &fields() const;

    LineConnection m_connection;
    State m_state = State::Idle;
    TMimeDecoder m_decoder;
    THeaderCapture m_topCapture;
    QStringList m_topText;
    enum class Source
    {
        None,
        Decoder,
        Top
    } m_source
        = Source::None;

    bool m_optPreview = false;
    bool m_optDeleteKnown = false;
    bool m_deleteAll = true; // every delivery of the message in hand was answered Delete
    QString m_userId;
    QString m_password;
    QStringList m_uidlList;

    bool m_retrieving = false;
    bool m_stopRequested = false;
    bool m_uidlSupported = false;
    bool m_completed = false;
    qint64 m_msgCount = 0;
    qint64 m_msgNumber = 0;
    QString m_currentUidl;
    qint64 m_mailSize = 0;
    qint64 m_listingBytes = 0;

    QList<QueuedMessage> m_fetchQueue;
    qsizetype m_fetchNext = 0;
    QList<QueuedMessage> m_deleteQueue; // known messages to delete (uidl: case-folded)
    qsizetype m_deleteNext = 0;
    bool m_deletingKnown = false;
    // The batch in hand (commitBatch): messages and bytes delivered, since when, and the
    // message numbers to delete once it is durable.
    int m_batchMessages = 0;
    int m_batchLimit = kBatchMessages;
    qint64 m_batchBytes = 0;
    QElapsedTimer m_batchTimer;
    QList<qint64> m_batchDeletes;
    qsizetype m_batchDeleteNext = 0;
    bool m_deletingBatch = false;
    qint64 m_numberBeforeDeletes = 0;
    QSet<QString> m_queuedIds; // case-folded
    QHash<QString, int> m_listedIds; // case-folded -> how often the listing names it
    // UIDLList: case-folded -> its spellings there.
    QHash<QString, QStringList> m_knownIds;
    QStringList m_serverLines;
    QStringList m_allIds;
};
