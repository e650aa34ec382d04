#include "core/net/getmail.h"

#include "core/base/utf8.h"

namespace {

// A TOP reply carries headers only; anything near this size is not a header block.
constexpr qint64 maxTopBytes = 64 * 1024 * 1024;
// An identifier listing of this size is no mailbox anyone has.
constexpr qint64 maxListingBytes = 64 * 1024 * 1024;

} // namespace

GetMail::GetMail(QObject *parent, SocketTransport *transport)
    : QObject(parent), m_connection(MailClientKind::Pop3, transport)
{
    LineConnection::Client client;
    client.resolvingInfo = GetMailInfo::Resolving;
    client.connectingInfo = GetMailInfo::Connecting;
    client.connectedInfo = GetMailInfo::Connected;
    client.disconnectedInfo = GetMailInfo::Disconnected;
    client.textSentInfo = GetMailInfo::TextSent;
    client.runCompleted = [this] { return m_completed; };
    client.connected = [this] { connectHandler(); };
    client.line = [this](const QByteArray &line) { lineHandler(line); };
    client.takesLongLines = [this] { return takesLongLines(); };
    client.linePiece = [this](const QByteArray &piece) { linePieceHandler(piece); };
    client.lineTooLong = [this](QByteArrayView start) { lineTooLong(start); };
    client.tlsEstablished = [this] { tlsEstablished(); };
    client.runEnded = [this] { runEnded(); };
    client.shownCommand = [](const QByteArray &command) {
        // The password never leaves the component in an event.
        return command.startsWith("PASS ") ? QByteArrayLiteral("PASS ********\r\n") : command;
    };
    m_connection.setClient(std::move(client));
    m_connection.setMail_Port(110);
    connect(&m_connection, &LineConnection::OnMailInfo, this, &GetMail::OnMailInfo);
    connect(&m_connection, &LineConnection::OnMailError, this, &GetMail::OnMailError);
    connect(&m_connection, &LineConnection::OnDone, this, &GetMail::OnDone);
    connect(&m_connection, &LineConnection::OnCertificateError, this, &GetMail::OnCertificateError);
    m_decoder.OnMessageData = [this](const QString &data) { emit OnMessageData(data); };
    // Display text beyond the decoder's limit is delivered in pieces, each as a message of its
    // own, rather than holding it all.
    m_decoder.OnMailTextFull = [this] { return deliver(true); };
}

GetMail::~GetMail() = default;

const QStringList &GetMail::Mail_Text() const
{
    static const QStringList empty;
    switch (m_source) {
    case Source::Decoder:
        return m_decoder.Mail_Text();
    case Source::Top:
        return m_topText;
    case Source::None:
        break;
    }
    return empty;
}

const TMailHeaderFields &GetMail::fields() const
{
    static const TMailHeaderFields empty;
    switch (m_source) {
    case Source::Decoder:
        return m_decoder.headers();
    case Source::Top:
        return m_topCapture.fields();
    case Source::None:
        break;
    }
    return empty;
}

void GetMail::cancel()
{
    if (isBusy())
        m_connection.cancelRun();
}

Pop3Decision GetMail::ask(bool headersOnly, bool morePieces)
{
    if (!decide)
        return headersOnly ? Pop3Decision::Fetch : Pop3Decision::Skip;
    const TMailHeaderFields &f = fields();
    TReceivedMessage message;
    message.headersOnly = headersOnly;
    message.morePieces = morePieces;
    message.From = f.From;
    message.To = f.To;
    message.Subject = f.Subject;
    message.Date = f.Date;
    message.UIDL = f.UIDL;
    message.Text = Mail_Text();
    message.serverUidl = m_currentUidl;
    message.number = m_msgNumber;
    message.size = m_mailSize;
    return decide(message);
}

bool GetMail::deliver(bool morePieces)
{
    const Pop3Decision decision = ask(false, morePieces);
    m_deleteAll = m_deleteAll && decision == Pop3Decision::Delete;
    return !isAborted();
}

void GetMail::Stop()
{
    if (!isBusy())
        return;
    if (m_retrieving && !m_stopRequested) {
        m_stopRequested = true;
        return;
    }
    // Before retrieval, or Stop again while a server keeps us waiting: end now.
    cancel();
}

void GetMail::start()
{
    if (isBusy()) {
        emit OnMailInfo(GetMailInfo::AlreadyRunning, QString());
        return;
    }
    m_connection.setBusy(true);
    m_completed = false;
    m_retrieving = false;
    m_stopRequested = false;
    m_batchMessages = 0;
    m_batchBytes = 0;
    m_batchDeletes.clear();
    m_batchDeleteNext = 0;
    m_deletingBatch = false;
    m_uidlSupported = false;
    m_msgCount = 0;
    m_msgNumber = 0;
    m_currentUidl.clear();
    m_fetchQueue.clear();
    m_fetchNext = 0;
    m_deleteQueue.clear();
    m_deleteNext = 0;
    m_deletingKnown = false;
    m_queuedIds.clear();
    m_listedIds.clear();
    m_serverLines.clear();
    m_allIds.clear();
    m_listingBytes = 0;
    clearMessage();
    m_state = State::Idle;
    m_connection.startConnection();
}

void GetMail::connectHandler()
{
    m_state = State::Greeting;
    m_completed = false;
}

void GetMail::fail(int code, const QString &text)
{
    m_state = State::Failed;
    m_connection.raiseError(code, text);
}

void GetMail::decoderFailed()
{
    const int code = m_decoder.failure() == TMimeDecoder::Failure::MessageTooLarge
        ? MailError::MessageTooLarge
        : MailError::UnexpectedResponse;
    fail(code, mailErrorText(code) + m_decoder.errorText());
}

void GetMail::unexpected(const QByteArray &line)
{
    fail(MailError::UnexpectedResponse,
        mailErrorText(MailError::UnexpectedResponse) + Utf8::textOrLatin1(line.left(200)));
}

void GetMail::accessDenied()
{
    fail(MailError::Pop3AccessDenied, mailErrorText(MailError::Pop3AccessDenied));
}

void GetMail::runEnded()
{
    m_state = State::Failed;
    if (m_decoder.inMessage())
        m_decoder.abortMessage();
}

void GetMail::sendUser()
{
    sendCommand(QStringLiteral("USER ") + m_userId);
    m_state = State::UserReply;
}

void GetMail::tlsEstablished()
{
    if (m_state == State::TlsHandshake)
        sendUser();
}

void GetMail::lineHandler(const QByteArray &line)
{
    switch (m_state) {
    case State::RetrLines:
        retrLine(line, true);
        return;
    case State::TopLines:
        topLine(line);
        return;
    case State::UidlListing:
        uidlListingLine(line);
        return;
    case State::LoginQuit:
        // Whatever QUIT got for an answer, the session is over (RFC 1939 section 6).
        m_state = State::Idle;
        m_connection.closeGracefully();
        return;
    case State::Idle:
    case State::TlsHandshake:
    case State::Failed:
        return;
    default:
        break;
    }

    const Pop3Reply reply = Pop3Reply::parse(line);
    switch (m_state) {
    case State::Greeting:
        if (reply.isNegative()) {
            accessDenied();
        } else if (reply.isPositive()) {
            if (m_connection.Security() == SecurityStartTls) {
                sendCommand(QStringLiteral("STLS")); // RFC 2595 section 4
                m_state = State::StlsReply;
            } else {
                sendUser();
            }
        }
        break;
    case State::StlsReply:
        if (reply.isNegative()) {
            // Never fall back to sending the login in the clear.
            fail(MailError::SecureConnection,
                QStringLiteral("The server does not offer a secure connection."));
        } else if (reply.isPositive()) {
            m_state = State::TlsHandshake;
            m_connection.startTls();
        }
        break;
    case State::UserReply:
        if (reply.isNegative()) {
            accessDenied();
        } else if (reply.isPositive()) {
            emit OnMailInfo(GetMailInfo::UserAccepted, QString());
            sendCommand(QStringLiteral("PASS ") + m_password);
            m_state = State::PassReply;
        }
        break;
    case State::PassReply:
        if (reply.isNegative()) {
            accessDenied();
        } else if (reply.isPositive()) {
            emit OnMailInfo(GetMailInfo::LoggedIn, QStringLiteral("Access Granted"));
            m_msgCount = 0;
            sendCommand(QStringLiteral("UIDL"));
            m_state = State::UidlReply;
        }
        break;
    case State::UidlReply:
        if (reply.isPositive()) {
            emit OnMailInfo(GetMailInfo::UidlAccepted, QString());
            m_uidlSupported = true;
            emit OnMailInfo(GetMailInfo::UidlSupport, QStringLiteral("1"));
            m_fetchQueue.clear();
            m_fetchNext = 0;
            m_queuedIds.clear();
            m_serverLines.clear();
            m_allIds.clear();
            m_deleteQueue.clear();
            m_listedIds.clear();
            m_knownIds.clear();
            for (const QString &known : std::as_const(m_uidlList)) {
                QStringList &spellings = m_knownIds[known.toCaseFolded()];
                if (!spellings.contains(known))
                    spellings.append(known);
            }
            m_state = State::UidlListing;
        } else if (reply.isNegative()) {
            // RFC 1939 section 7: UIDL is optional; count the messages with STAT instead.
            m_uidlSupported = false;
            emit OnMailInfo(GetMailInfo::UidlSupport, QStringLiteral("0"));
            sendCommand(QStringLiteral("STAT"));
            m_state = State::StatReply;
        }
        break;
    case State::StatReply:
        if (reply.isNegative()) {
            unexpected(line);
        } else if (reply.isPositive()) {
            // A bare "+OK" tells no count, and nothing is fetched; anything more must be the
            // count and the size of RFC 1939 section 5, or no message number could be trusted.
            if (!reply.text.isEmpty()) {
                const auto count = Pop3::statCount(line);
                if (!count) {
                    unexpected(line);
                    return;
                }
                m_msgCount = *count;
                emit OnMailInfo(GetMailInfo::MessageCount, QString::number(m_msgCount));
                if (isAborted())
                    return;
            }
            if (m_msgCount == 0) {
                m_completed = true;
                sendCommand(QStringLiteral("QUIT"));
                m_state = State::LoginQuit;
            } else {
                enterRetrieval();
            }
        }
        break;
    case State::RetrReply:
        if (!reply.isPositive()) {
            unexpected(line);
            return;
        }
        m_state = State::RetrLines;
        m_source = Source::Decoder;
        m_deleteAll = true;
        sizeReport(line);
        if (isAborted())
            return;
        m_decoder.beginMessage();
        break;
    case State::TopReply:
        if (!reply.isPositive()) {
            unexpected(line);
            return;
        }
        m_state = State::TopLines;
        m_source = Source::Top;
        m_topCapture.reset();
        m_topText.clear();
        sizeReport(line);
        break;
    case State::DeleReply:
        if (!reply.isPositive()) {
            unexpected(line);
            return;
        }
        if (m_deletingKnown) {
            if (!deleteNextKnown())
                startFetching();
            break;
        }
        if (m_deletingBatch) {
            sendNextBatchDele();
            break;
        }
        fetchNext();
        break;
    case State::QuitReply:
        if (reply.isNegative()) {
            unexpected(line);
        } else if (reply.isPositive()) {
            m_completed = true;
            // After a Stop the list stays as loaded: what was not looked at is still unknown.
            if (!m_stopRequested)
                m_uidlList = m_serverLines;
            m_state = State::Idle;
            // RFC 1939 section 6: the server closes after +OK; closing our side as well ends
            // the run even with a server that lingers.
            m_connection.closeGracefully();
        }
        break;
    default:
        break;
    }
}

bool GetMail::takesLongLines() const
{
    return m_state == State::RetrLines || m_state == State::TopLines;
}

void GetMail::linePieceHandler(const QByteArray &piece)
{
    // Each piece is a line of its own from here on: the message is kept with its long line
    // folded, rather than refused and fetched again at every check.
    if (m_state == State::RetrLines)
        retrLine(piece, false);
    else if (m_state == State::TopLines)
        topLine(piece);
}

void GetMail::lineTooLong(QByteArrayView start)
{
    fail(MailError::MessageTooLarge,
        mailErrorText(MailError::MessageTooLarge)
            + QStringLiteral("the server sent a line without end (over 1 MiB): ")
            + Utf8::textOrLatin1(start) + QStringLiteral("..."));
}

Pop3::MultiLine GetMail::messageLine(const QByteArray &line) const
{
    // The end mark and the stuffed dot of RFC 1939 section 3 stand at the start of a line; the
    // rest of a line that came in pieces is data as it is.
    if (m_connection.isLineContinued())
        return { false, line };
    return Pop3::multiLine(line);
}

void GetMail::uidlListingLine(const QByteArray &line)
{
    const Pop3::MultiLine ml = Pop3::multiLine(line);
    if (ml.end) {
        uidlListingDone();
        return;
    }
    m_listingBytes += line.size() + 2;
    const Pop3::UidlLine entry = Pop3::uidlLine(ml.data);
    if (!entry.valid || m_listingBytes > maxListingBytes) {
        // A message number goes into a command: nothing but digits may pass.
        unexpected(line);
        return;
    }
    const QString id = Utf8::textOrLatin1(entry.id);
    m_serverLines.append(Utf8::textOrLatin1(ml.data));
    const QString key = id.toCaseFolded();
    const auto known = m_knownIds.constFind(key);
    const bool isKnown = known != m_knownIds.cend();
    if (!m_queuedIds.contains(key)) {
        m_queuedIds.insert(key); // a later duplicate is not fetched either way
        if (!isKnown)
            m_fetchQueue.append({ entry.number, id });
        else if (m_optDeleteKnown && !id.isEmpty() && *known == QStringList { id })
            m_deleteQueue.append({ entry.number, key });
    }
    ++m_listedIds[key];
    // Where known messages are deleted, a known identifier is kept as the list spelled it: one
    // known only in another letter case belongs to a message that was never fetched, whose own
    // spelling must never come to look stored; of two spellings that fold alike, which was
    // stored cannot be told, so both stay and keep it undecided.
    if (isKnown && m_optDeleteKnown)
        m_allIds.append(*known);
    else
        m_allIds.append(id);
}

void GetMail::uidlListingDone()
{
    if (!m_serverLines.isEmpty())
        m_serverLines = m_allIds;
    m_msgCount = m_fetchQueue.size();
    // A known message is deleted only when no other message of the listing shares its
    // identifier in any letter case: which of such twins was stored cannot be told.
    m_deleteQueue.removeIf(
        [this](const QueuedMessage &m) { return m_listedIds.value(m.uidl) != 1; });
    if (m_msgCount > 0 || !m_deleteQueue.isEmpty()) {
        emit OnMailInfo(GetMailInfo::MessageCount, QString::number(m_msgCount));
        if (isAborted())
            return;
        enterRetrieval();
        return;
    }
    m_uidlList = m_serverLines;
    emit OnMailInfo(GetMailInfo::MessageCount, QStringLiteral("0"));
    if (isAborted())
        return;
    m_completed = true;
    sendCommand(QStringLiteral("QUIT"));
    m_state = State::LoginQuit;
}

void GetMail::enterRetrieval()
{
    m_retrieving = true;
    m_msgNumber = 0;
    m_fetchNext = 0;
    m_deleteNext = 0;
    // The known messages first: a DELE each, and nothing of them to store.
    if (!deleteNextKnown())
        startFetching();
}

bool GetMail::deleteNextKnown()
{
    m_deletingKnown = !m_stopRequested && m_deleteNext < m_deleteQueue.size();
    if (!m_deletingKnown)
        return false;
    m_msgNumber = m_deleteQueue.at(m_deleteNext++).number;
    sendDele();
    return true;
}

void GetMail::startFetching()
{
    m_msgNumber = 0;
    if (m_stopRequested || !nextMessage()) {
        sendQuit();
        return;
    }
    clearMessage();
    fetchCommand();
}

bool GetMail::nextMessage()
{
    if (m_uidlSupported) {
        if (m_fetchNext >= m_fetchQueue.size())
            return false;
        const QueuedMessage &next = m_fetchQueue.at(m_fetchNext++);
        m_msgNumber = next.number;
        m_currentUidl = next.uidl;
        return true;
    }
    ++m_msgNumber;
    m_currentUidl.clear();
    return m_msgNumber <= m_msgCount;
}

void GetMail::fetchCommand()
{
    if (m_optPreview) {
        sendCommand(QStringLiteral("TOP %1 0").arg(m_msgNumber));
        m_state = State::TopReply;
    } else {
        sendCommand(QStringLiteral("RETR %1").arg(m_msgNumber));
        m_state = State::RetrReply;
    }
}

void GetMail::fetchNext()
{
    if (nextMessage() && !m_stopRequested) {
        fetchCommand();
        return;
    }
    sendQuit();
}

void GetMail::sendQuit()
{
    m_completed = true;
    sendCommand(QStringLiteral("QUIT"));
    m_state = State::QuitReply;
}

void GetMail::clearMessage()
{
    m_source = Source::None;
    m_topText.clear();
    m_topCapture.reset();
    m_mailSize = 0;
}

void GetMail::sizeReport(const QByteArray &reply)
{
    m_mailSize = 0;
    emit OnMailInfo(GetMailInfo::MessageSize, QString::fromLatin1(Pop3::octets(reply)));
}

void GetMail::retrLine(const QByteArray &line, bool lineEnds)
{
    const Pop3::MultiLine ml = messageLine(line);
    if (ml.end) {
        m_decoder.endMessage();
        if (m_decoder.failed()) {
            decoderFailed();
            return;
        }
        messageDone();
        return;
    }
    m_mailSize += line.size() + (lineEnds ? 2 : 0);
    emit OnMailInfo(GetMailInfo::BytesReceived, QString::number(m_mailSize));
    if (isAborted())
        return;
    if (!m_decoder.feedLine(ml.data) && !isAborted())
        decoderFailed();
}

void GetMail::messageDone()
{
    const qint64 size = m_mailSize;
    if (!deliver(false))
        return;
    clearMessage();
    if (!commitBatch) {
        if (m_deleteAll) {
            sendDele();
            return;
        }
        fetchNext();
        return;
    }
    if (m_batchMessages == 0)
        m_batchTimer.start();
    ++m_batchMessages;
    m_batchBytes += size;
    if (m_deleteAll)
        m_batchDeletes.append(m_msgNumber);
    if (m_stopRequested || !hasNextMessage() || m_batchMessages >= m_batchLimit
        || m_batchBytes >= kBatchBytes || m_batchTimer.elapsed() >= kBatchMs) {
        endBatch();
        return;
    }
    fetchNext();
}

bool GetMail::hasNextMessage() const
{
    return m_uidlSupported ? m_fetchNext < m_fetchQueue.size() : m_msgNumber < m_msgCount;
}

void GetMail::endBatch()
{
    m_batchMessages = 0;
    m_batchBytes = 0;
    const bool durable = commitBatch();
    if (isAborted())
        return;
    // Not durable: they stay on the server and come again.
    if (!durable)
        m_batchDeletes.clear();
    m_batchDeleteNext = 0;
    m_numberBeforeDeletes = m_msgNumber;
    sendNextBatchDele();
}

void GetMail::sendNextBatchDele()
{
    m_deletingBatch = m_batchDeleteNext < m_batchDeletes.size();
    if (m_deletingBatch) {
        m_msgNumber = m_batchDeletes.at(m_batchDeleteNext++);
        sendDele();
        return;
    }
    m_batchDeletes.clear();
    m_batchDeleteNext = 0;
    // Without UIDL the next message is the one after the last fetched.
    m_msgNumber = m_numberBeforeDeletes;
    fetchNext();
}

void GetMail::sendDele()
{
    sendCommand(QStringLiteral("DELE %1").arg(m_msgNumber));
    m_state = State::DeleReply;
}

void GetMail::topLine(const QByteArray &line)
{
    const Pop3::MultiLine ml = messageLine(line);
    if (ml.end) {
        headersDone();
        return;
    }
    m_mailSize += ml.data.size();
    if (m_mailSize > maxTopBytes) {
        unexpected(line);
        return;
    }
    m_topText.append(Utf8::textOrLatin1(ml.data));
    m_topCapture.feedLine(ml.data);
}

void GetMail::headersDone()
{
    m_topCapture.finish();
    const Pop3Decision decision = ask(true);
    if (isAborted())
        return;
    clearMessage();
    if (decision == Pop3Decision::Delete) {
        sendDele();
    } else if (decision == Pop3Decision::Skip) {
        if (nextMessage() && !m_stopRequested) {
            sendCommand(QStringLiteral("TOP %1 0").arg(m_msgNumber));
            m_state = State::TopReply;
        } else {
            sendQuit();
        }
    } else {
        sendCommand(QStringLiteral("RETR %1").arg(m_msgNumber));
        m_state = State::RetrReply;
    }
}
