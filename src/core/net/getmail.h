#pragma once

// GetMail: the POP3 client (RFC 1939, STLS of RFC 2595). Logs in, lists by UIDL or STAT,
// fetches what is new through the MIME decoder, previews with TOP, deletes when told, QUIT.

#include "core/mime/mimedecoder.h"
#include "core/net/pop3reply.h"
#include "core/net/starsocket.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

enum TGetMailAction
{
    None,
    Get_Mail,
    Cancel_GetMail
};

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

// Events are Qt signals named as the component's events; the sender is the GetMail (use
// QObject::sender() or capture it). They are emitted synchronously from inside the protocol
// handler, so flags the owner sets in a handler (Opt_Skip, Opt_Delete, Opt_Preview) and Stop
// take effect as soon as the handler returns. OnDone comes exactly once per run, after any
// OnMailError, from the event loop.
class GetMail : public TStarSocket
{
    Q_OBJECT
public:
    explicit GetMail(QObject *parent = nullptr, SocketTransport *transport = nullptr);
    ~GetMail() override;

    // Writing Get_Mail starts a run, Cancel_GetMail cancels it (error code 14, no error event).
    TGetMailAction Mail_Action() const { return None; }
    void setMail_Action(TGetMailAction action);
    // The owner's Stop button: during retrieval the message in hand is finished and delivered,
    // then QUIT; a second Stop, or Stop before retrieval, cancels at once.
    void Stop();

    bool Opt_Delete() const { return m_optDelete; }
    void setOpt_Delete(bool on) { m_optDelete = on; }
    bool Opt_Preview() const { return m_optPreview; }
    void setOpt_Preview(bool on) { m_optPreview = on; }
    bool Opt_Skip() const { return m_optSkip; }
    void setOpt_Skip(bool on) { m_optSkip = on; }

    QString User_ID() const { return m_userId; }
    void setUser_ID(const QString &id) { m_userId = id; }
    QString User_Password() const { return m_password; }
    void setUser_Password(const QString &password) { m_password = password; }

    // Identifiers already fetched; filled by the owner before the run, replaced at the normal
    // end of a run on a server that knows UIDL by the identifiers still on the server.
    QStringList &UIDLList() { return m_uidlList; }
    void setUIDLList(const QStringList &list) { m_uidlList = list; }

    // The message in hand (during OnMailInfo 4, OnHeadersLoaded, OnMessageLoaded).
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

    // Display text beyond this many UTF-16 units is delivered in pieces, each through its own
    // OnMessageLoaded (default: the decoder's 32 Mi).
    void setMailTextLimit(qsizetype units) { m_decoder.setMailTextLimit(units); }

signals:
    void OnMessageLoaded();
    void OnHeadersLoaded();
    void OnMessageData(const QString &data);

protected:
    int resolvingCode() const override { return GetMailInfo::Resolving; }
    int connectingCode() const override { return GetMailInfo::Connecting; }
    int disconnectedCode() const override { return GetMailInfo::Disconnected; }
    int textSentCode() const override { return GetMailInfo::TextSent; }
    bool runCompleted() const override { return m_completed; }
    void connectHandler() override;
    void lineHandler(const QByteArray &line) override;
    bool takesLongLines() const override;
    void linePieceHandler(const QByteArray &piece) override;
    void lineTooLong(QByteArrayView start) override;
    void tlsEstablished() override;
    void runEnded() override;
    QByteArray textSentInfo(const QByteArray &command) const override;

private:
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

    void start();
    void fail(int code, const QString &text);
    void unexpected(const QByteArray &line);
    void decoderFailed();
    void accessDenied();
    void sendUser();
    void uidlListingLine(const QByteArray &line);
    void uidlListingDone();
    void enterRetrieval();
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
    const TMailHeaderFields &fields() const;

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

    bool m_optDelete = false;
    bool m_optPreview = false;
    bool m_optSkip = false;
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
    QSet<QString> m_queuedIds; // case-folded
    QSet<QString> m_knownIds; // UIDLList, case-folded
    QStringList m_serverLines;
    QStringList m_allIds;
};
