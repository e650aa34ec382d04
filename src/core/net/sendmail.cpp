/*
 * Sends a message to an SMTP server as a state machine on top of LineConnection. start() turns the
 * settings into m_message, m_mailFrom and m_envelope and checks them before connecting; from then
 * on the server's replies drive the run. lineHandler gathers the lines of a reply and replyHandler
 * picks the next command by m_state: greeting, EHLO, STARTTLS with a second EHLO if asked for,
 * login, sender, recipients, DATA, QUIT. The message body is paced differently: pump() feeds it to
 * the socket as earlier bytes leave. A failed run parks m_state at Failed, where further lines and
 * progress signals have no effect.
 */
#include "core/net/sendmail.h"

#include "core/base/utf8.h"
#include "core/mime/messageencoder.h"

#include <QHostInfo>

namespace {

// Message data is pulled from the encoder only while less than this waits in the socket, so a
// large attachment is never held whole.
constexpr qint64 pendingLimit = 256 * 1024;
// A multi-line reply keeps this many lines for its extensions; the rest are only shown.
constexpr qsizetype maxReplyLines = 200;
// Upper bound, in bytes, for server text quoted in an error or stored with a refused recipient.
constexpr qsizetype shownReplyBytes = 500;

TRecipient recipientOf(const QString &entry)
{
    TRecipient r = TRecipient::fromEntry(entry);
    r.address = r.address.trimmed();
    return r;
}

// toLatin1 cannot carry characters outside Latin-1, so prepareRun passes an address through
// Smtp::addressProblem before it builds a command here.
QByteArray pathCommand(const char *verb, const QString &address)
{
    return QByteArray(verb) + '<' + address.toLatin1() + '>';
}

} // namespace

SendMail::SendMail(QObject *parent, SocketTransport *transport)
    : QObject(parent), m_connection(MailClientKind::Smtp, transport)
{
    LineConnection::Client client;
    client.resolvingInfo = SendMailInfo::Resolving;
    client.connectingInfo = SendMailInfo::Connecting;
    client.connectedInfo = SendMailInfo::Connected;
    client.disconnectedInfo = SendMailInfo::Disconnected;
    client.textSentInfo = SendMailInfo::TextSent;
    // m_finished goes up in accepted(), so a server that hangs up after taking the message does
    // not turn a sent mail into an error.
    client.runCompleted = [this] { return m_finished; };
    client.connected = [this] { connectHandler(); };
    client.line = [this](const QByteArray &line) { lineHandler(line); };
    client.tlsEstablished = [this] { tlsEstablished(); };
    client.runEnded = [this] { runEnded(); };
    // m_secretCommand is up only while sendLine is inside sendText, so the text to show has to be
    // asked for within that call.
    client.shownCommand = [this](const QByteArray &command) {
        if (!m_secretCommand)
            return command;
        // The password (and a PLAIN response, which holds it) never leaves in an event.
        if (command.startsWith("AUTH PLAIN "))
            return QByteArrayLiteral("AUTH PLAIN ********\r\n");
        return QByteArrayLiteral("********\r\n");
    };
    m_connection.setClient(std::move(client));
    m_connection.setMail_Port(25);
    connect(&m_connection, &LineConnection::OnMailInfo, this, &SendMail::OnMailInfo);
    connect(&m_connection, &LineConnection::OnMailError, this, &SendMail::OnMailError);
    connect(&m_connection, &LineConnection::OnDone, this, &SendMail::OnDone);
    connect(
        &m_connection, &LineConnection::OnCertificateError, this, &SendMail::OnCertificateError);
    // The socket's progress drives the next block of the message.
    connect(&m_connection, &LineConnection::dataWritten, this, [this] { pump(); });
}

SendMail::~SendMail() = default;

// Both lists grow together: the paths give the order of the attachments, the descriptors their
// settings, and prepareRun joins them again by Location. An attachment beyond maxAttachments is
// dropped without a report.
void SendMail::AddAttachment(const TSendAttachment &attachment)
{
    if (m_descriptors.size() >= maxAttachments)
        return;
    m_descriptors.append(attachment);
    m_attachmentPaths.append(attachment.Location);
}

void SendMail::ClearAttachments()
{
    m_descriptors.clear();
    m_attachmentPaths.clear();
}

// Recipients are stored as entry strings, which recipientOf parses again when a run starts.
// m_toAddress, m_toName and m_envelopeSender are left as they are, and prepareRun still uses them.
void SendMail::setMessage(const TOutgoingMessage &message)
{
    m_fromName = message.fromName;
    m_fromAddress = message.fromAddress;
    m_subject = message.subject;
    m_mailText = message.text;
    m_headers = message.headers;
    const auto entries = [](const QList<TRecipient> &list) {
        QStringList out;
        out.reserve(list.size());
        for (const TRecipient &r : list)
            out += r.toEntry();
        return out;
    };
    m_listTo = entries(message.to);
    m_listCc = entries(message.cc);
    m_listBcc = entries(message.bcc);
    ClearAttachments();
    for (const TSendAttachment &a : message.attachments)
        AddAttachment(a);
}

void SendMail::cancel()
{
    if (isBusy())
        m_connection.cancelRun();
}

// Begins a run, either on a fresh connection or on one that the last run kept open. beginRun comes
// before prepareRun because a failed check is reported through raiseError, which does nothing when
// no run is under way.
void SendMail::start()
{
    if (isBusy()) {
        emit OnMailInfo(SendMailInfo::AlreadySending, QString());
        return;
    }
    // Decided first, while m_state still tells how the previous run ended.
    const bool reuse = m_state == State::KeptOpen && m_connection.FConnected();
    m_connection.beginRun();
    m_finished = false;
    m_refused.clear();
    m_acceptedRecipients = 0;
    m_lastRefusal.clear();
    m_rcptIndex = 0;
    m_replyLines.clear();
    m_encoder.reset();
    m_stuffer.reset();
    m_pumping = false;
    m_connection.setIdleTimeout(m_replyTimeoutMs);
    // On false the run has already been ended through fail(), so there is nothing left to report
    // here.
    if (!prepareRun())
        return;
    if (reuse) {
        // RFC 5321 section 3.3: a new transaction needs no new greeting.
        sendMailFrom();
        return;
    }
    // In Idle lineHandler drops whatever arrives; connectHandler moves on to Greeting once the
    // connection is up.
    m_state = State::Idle;
    m_tlsDone = false;
    m_usedHelo = false;
    m_extensions.clear();
    m_authMechanisms.clear();
    // pump() subtracts writtenBytes from m_queued, so both must count over the same span. On the
    // reuse path above the count is carried on.
    m_queued = 0;
    m_connection.startConnection();
}

// Takes a snapshot of the settings into m_message, m_mailFrom and m_envelope and checks it. The
// later steps read the snapshot, so changing a subject or a recipient during the run does not
// affect it. The user name and password are not part of it.
bool SendMail::prepareRun()
{
    m_message = TOutgoingMessage();
    m_message.fromName = m_fromName;
    m_message.fromAddress = m_fromAddress.trimmed();
    // The envelope sender goes into MAIL FROM; when it is empty or blank, the message's own From
    // address takes its place.
    m_mailFrom
        = m_envelopeSender.trimmed().isEmpty() ? m_message.fromAddress : m_envelopeSender.trimmed();
    m_message.subject = m_subject;
    m_message.text = m_mailText;
    m_message.headers = m_headers;
    if (!m_toAddress.trimmed().isEmpty())
        m_message.to.append({ m_toAddress.trimmed(), m_toName.left(999) });
    for (const QString &entry : std::as_const(m_listTo))
        m_message.to.append(recipientOf(entry));
    for (const QString &entry : std::as_const(m_listCc))
        m_message.cc.append(recipientOf(entry));
    for (const QString &entry : std::as_const(m_listBcc))
        m_message.bcc.append(recipientOf(entry));
    // Each descriptor is used once, so a file attached twice with different settings keeps both:
    // the first occurrence of the path takes the first matching descriptor, the second takes the
    // next. A path with no descriptor left goes out as Base64 with default settings.
    QList<bool> used(m_descriptors.size(), false);
    for (const QString &path : std::as_const(m_attachmentPaths)) {
        TSendAttachment attachment;
        attachment.Encoding = TAttachmentEncoding::Base64;
        attachment.Location = path;
        for (qsizetype i = 0; i < m_descriptors.size(); ++i) {
            if (!used.at(i) && m_descriptors.at(i).Location == path) {
                used[i] = true;
                attachment = m_descriptors.at(i);
                break;
            }
        }
        m_message.attachments.append(attachment);
    }

    m_envelope.clear();
    // The order is To, Cc, Bcc, and m_rcptIndex later walks the list in that order. Duplicates are
    // kept, so an address in both To and Cc is named twice to the server.
    for (const QList<TRecipient> *list : { &m_message.to, &m_message.cc, &m_message.bcc }) {
        for (const TRecipient &r : *list)
            m_envelope.append(r.address);
    }
    if (m_envelope.isEmpty()) {
        fail(MailError::SmtpMailDestination,
            mailErrorText(MailError::SmtpMailDestination, MailClientKind::Smtp));
        return false;
    }

    // Everything that goes into a command is checked before the first byte is sent, so that a
    // bad entry can neither smuggle in a command nor leave a message half addressed.
    const auto refuse = [this](const QString &role, const QString &address, const QString &why) {
        fail(MailError::SmtpBadAddress,
            QStringLiteral("The %1 address \"%2\" cannot be used: %3 Nothing was sent.")
                .arg(role, address.left(200), why));
    };
    const auto check = [&](const QString &role, const QString &address, const char *verb) {
        if (const std::optional<QString> problem = Smtp::addressProblem(address)) {
            refuse(role, address, *problem);
            return false;
        }
        // The 2 stands for CR LF. With the 512 bytes named in the message, "MAIL FROM:<>" and the
        // line end take 14 and leave 498 for the address; "RCPT TO:<>" takes 12 and leaves 500.
        if (pathCommand(verb, address).size() + 2 > Smtp::maxCommandLine) {
            refuse(role, address,
                QStringLiteral("it makes the command longer than the 512 bytes SMTP allows."));
            return false;
        }
        return true;
    };
    if (!check(QStringLiteral("sender"), m_mailFrom, "MAIL FROM:"))
        return false;
    for (const QString &address : std::as_const(m_envelope)) {
        if (!check(QStringLiteral("recipient"), address, "RCPT TO:"))
            return false;
    }

    // Checked here to fail before connecting; a file can still become unreadable later, which
    // pump() handles on its own.
    if (const std::optional<QString> unreadable = MessageEncoder::unreadableAttachment(m_message)) {
        fail(MailError::SmtpUnreadableAttachment,
            QStringLiteral("The attachment %1 cannot be read. Nothing was sent.").arg(*unreadable));
        return false;
    }

    // SecurityStartTls passes this test although the connection begins in the clear, because
    // afterGreeting does not reach the login until TLS is up.
    if (!m_user.isEmpty() && m_connection.Security() == SecurityNone && !m_allowPlainAuth) {
        fail(MailError::SecureConnection,
            QStringLiteral("The password would go over an unencrypted connection. Choose a "
                           "secure connection for the SMTP server, or allow the login over an "
                           "unencrypted connection in the network setup. Nothing was sent."));
        return false;
    }
    return true;
}

// The state changes before the error is raised, so an owner's handler that runs inside raiseError
// already finds the machine stopped.
void SendMail::fail(int code, const QString &text)
{
    m_state = State::Failed;
    m_connection.raiseError(code, text);
}

void SendMail::unexpected(const QByteArray &line)
{
    fail(MailError::UnexpectedResponse,
        mailErrorText(MailError::UnexpectedResponse, MailClientKind::Smtp)
            + Utf8::textOrLatin1(line.left(shownReplyBytes)));
}

// Reached also for ends that do not come from fail(), such as a cancel, a timeout or a close by
// the server.
void SendMail::runEnded()
{
    m_state = State::Failed;
    m_encoder.reset();
}

void SendMail::connectHandler()
{
    m_state = State::Greeting;
    m_finished = false;
}

// The bytes are counted before they are handed over, so that writtenBytes does not run ahead of
// m_queued.
void SendMail::write(const QByteArray &data)
{
    m_queued += data.size();
    m_connection.sendData(data);
}

// Sends one command, given without its line end. A command that is too long or malformed ends the
// run instead of being sent, so a caller that goes on afterwards has to look at isAborted(), as
// sendRcpt does.
void SendMail::sendLine(const QByteArray &command, bool secret, qsizetype maxLength)
{
    if (command.size() + 2 > maxLength) {
        // Never cut: a cut command is a different command.
        fail(MailError::SmtpBadAddress,
            QStringLiteral("A command would be longer than SMTP allows: ")
                + Utf8::textOrLatin1(command.left(60)) + QStringLiteral("..."));
        return;
    }
    // A line end inside would make the server see two commands, and its replies would fall out of
    // step with m_state.
    if (command.contains('\r') || command.contains('\n') || command.contains('\0')) {
        fail(MailError::InternalError,
            mailErrorText(MailError::InternalError, MailClientKind::Smtp));
        return;
    }
    m_secretCommand = secret;
    // Commands count too, since writtenBytes covers everything the socket hands on and not just
    // message data.
    m_queued += command.size() + 2;
    m_connection.sendText(command + "\r\n");
    m_secretCommand = false;
}

// Collects reply lines until the last one and then calls replyHandler once. For "250-SIZE 1000"
// followed by "250 HELP", the first line is just stored and the second triggers the step. A line
// whose code differs from the one before it ends the run.
void SendMail::lineHandler(const QByteArray &line)
{
    switch (m_state) {
    case State::Idle:
    case State::TlsHandshake:
    case State::KeptOpen:
    case State::Failed:
        return;
    default:
        break;
    }
    emit OnMailInfo(SendMailInfo::ReplyLine, Utf8::textOrLatin1(line));
    // The owner may have cancelled inside the event just raised.
    if (m_connection.isAborted())
        return;
    const SmtpReply reply = SmtpReply::parse(line);
    // All lines of one reply carry the same code (RFC 5321 section 4.2.1).
    if (reply.isMalformed() || (!m_replyLines.isEmpty() && reply.code != m_replyCode)) {
        unexpected(line);
        return;
    }
    m_replyCode = reply.code;
    if (m_replyLines.size() < maxReplyLines)
        m_replyLines.append(reply.text);
    if (!reply.isLast())
        return;
    // 421: the server is closing the session, whatever the command was (section 3.8).
    if (reply.code == 421 && m_state != State::QuitReply) {
        m_replyLines.clear();
        unexpected(line);
        return;
    }
    // The lines are cleared after the call, because afterGreeting reads m_replyLines by reference
    // while it runs.
    replyHandler(reply);
    m_replyLines.clear();
}

// Handles one complete reply. The state names the command being answered; each case either sends
// the next command and moves the state on, or ends the run with the server's text.
void SendMail::replyHandler(const SmtpReply &reply)
{
    switch (m_state) {
    case State::Greeting:
        if (reply.code == 220)
            sendEhlo();
        else
            unexpected(reply.line);
        break;
    case State::EhloReply:
        if (reply.isPositive()) {
            afterGreeting(m_replyLines);
        } else if (reply.isPermanentFailure() && !m_tlsDone) {
            // An old server that knows no EHLO (section 4.1.4); it offers no extensions.
            m_usedHelo = true;
            sendLine("HELO "
                + Smtp::greetingName(QHostInfo::localHostName(), QHostInfo::localDomainName(),
                    m_connection.localAddress()));
            m_state = State::HeloReply;
        } else {
            unexpected(reply.line);
        }
        break;
    // The empty list means no extensions: with SecurityStartTls the run then fails for lack of
    // STARTTLS, and with a user name set startAuth finds no mechanism and goes straight to MAIL
    // FROM.
    case State::HeloReply:
        if (reply.isPositive())
            afterGreeting({});
        else
            unexpected(reply.line);
        break;
    case State::StartTlsReply:
        if (reply.code == 220) {
            // While this state holds, lineHandler ignores input; tlsEstablished takes over when
            // the handshake is done.
            m_state = State::TlsHandshake;
            m_connection.startTls();
        } else {
            // Never go on in the clear (RFC 3207 section 4.1).
            fail(MailError::SecureConnection,
                QStringLiteral("The server refused to start a secure connection: ")
                    + Utf8::textOrLatin1(reply.line.left(shownReplyBytes)));
        }
        break;
    case State::AuthPlainChallenge:
        if (reply.code == 334) {
            m_state = State::AuthResult;
            sendLine(Smtp::plainResponse(m_user, m_password), true, Smtp::maxAuthLine);
        } else {
            unexpected(reply.line);
        }
        break;
    case State::AuthLoginUser:
        if (reply.code == 334) {
            m_state = State::AuthLoginPassword;
            // The user name is not marked secret, so it shows up in the text-sent info in its
            // Base64 form; the password in the next step is masked.
            sendLine(m_user.toUtf8().toBase64(), false, Smtp::maxAuthLine);
        } else {
            unexpected(reply.line);
        }
        break;
    case State::AuthLoginPassword:
        if (reply.code == 334) {
            m_state = State::AuthResult;
            sendLine(m_password.toUtf8().toBase64(), true, Smtp::maxAuthLine);
        } else {
            unexpected(reply.line);
        }
        break;
    case State::AuthResult:
        if (reply.code == 235)
            sendMailFrom();
        else
            unexpected(reply.line);
        break;
    case State::MailFromReply:
        if (reply.isPositive())
            sendRcpt();
        else
            unexpected(reply.line);
        break;
    // One refused recipient does not stop the run. With three recipients and a 550 for the second,
    // m_refused gets one entry, m_acceptedRecipients ends at 2 and DATA follows. A 421 does not
    // get this far, as lineHandler ends the run on it.
    case State::RcptReply: {
        const QString address = m_envelope.at(m_rcptIndex);
        if (reply.isPositive()) {
            ++m_acceptedRecipients;
        } else if (reply.isNegative()) {
            m_refused.append({ address, Utf8::textOrLatin1(reply.line.left(shownReplyBytes)) });
            m_lastRefusal = reply.line;
            emit OnMailInfo(SendMailInfo::RecipientRejected, address);
            if (m_connection.isAborted())
                return;
        } else {
            // Neither acceptance nor refusal, for instance a 354: the dialogue is out of step, so
            // the run ends.
            unexpected(reply.line);
            return;
        }
        ++m_rcptIndex;
        if (m_rcptIndex < m_envelope.size()) {
            sendRcpt();
        } else if (m_acceptedRecipients == 0) {
            // No one to deliver to: DATA would only be refused (RFC 5321 section 3.3).
            unexpected(m_lastRefusal);
        } else {
            sendLine("DATA");
            m_state = State::DataReply;
        }
        break;
    }
    case State::DataReply:
        if (reply.code == 354)
            startData();
        else
            unexpected(reply.line);
        break;
    case State::Sending:
        // A reply before the final "." is the server giving up on the message.
        unexpected(reply.line);
        break;
    case State::DotReply:
        if (reply.isPositive())
            accepted();
        else
            unexpected(reply.line);
        break;
    case State::QuitReply:
        // Whatever QUIT got for an answer, the session is over.
        m_state = State::Idle;
        m_connection.closeGracefully();
        break;
    default:
        break;
    }
}

// Used after the greeting and again after the TLS handshake, since the extensions have to be
// learned anew then.
void SendMail::sendEhlo()
{
    m_state = State::EhloReply;
    sendLine("EHLO "
        + Smtp::greetingName(
            QHostInfo::localHostName(), QHostInfo::localDomainName(), m_connection.localAddress()));
}

void SendMail::tlsEstablished()
{
    if (m_state != State::TlsHandshake)
        return;
    // What the server said in the clear counts for nothing now (RFC 3207 section 4.2).
    m_tlsDone = true;
    m_extensions.clear();
    m_authMechanisms.clear();
    sendEhlo();
}

// Decides what follows EHLO or HELO. The order matters: STARTTLS comes before the login, so that
// with this setting the password is sent after the handshake. With STARTTLS the method runs twice,
// the second time with the list received under TLS.
void SendMail::afterGreeting(const QByteArrayList &lines)
{
    m_extensions.clear();
    m_authMechanisms.clear();
    // The first line names the server; each further one is an extension (RFC 5321 4.1.1.1).
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Case and extra blanks are levelled out: "auth  plain login" becomes AUTH, PLAIN, LOGIN,
        // which puts AUTH into m_extensions and the other two into m_authMechanisms.
        const QByteArrayList words = lines.at(i).simplified().toUpper().split(' ');
        // Splitting an empty line yields a single empty word, which is no extension.
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        m_extensions.insert(words.first());
        if (words.first() == "AUTH") {
            for (qsizetype w = 1; w < words.size(); ++w)
                m_authMechanisms.insert(words.at(w));
        }
    }
    if (m_connection.Security() == SecurityStartTls && !m_tlsDone) {
        if (!m_extensions.contains("STARTTLS")) {
            fail(MailError::SecureConnection,
                QStringLiteral("The server does not offer a secure connection (STARTTLS). "
                               "Nothing was sent."));
            return;
        }
        m_state = State::StartTlsReply;
        sendLine("STARTTLS");
        return;
    }
    if (!m_user.isEmpty())
        startAuth();
    else
        sendMailFrom();
}

// Prefers PLAIN, which needs fewer round trips, over LOGIN. AuthResult is the common end of both:
// a 235 there leads to MAIL FROM.
void SendMail::startAuth()
{
    const bool secure = m_connection.Security() != SecurityNone;
    if (!secure && !m_allowPlainAuth) {
        fail(MailError::SecureConnection,
            QStringLiteral("The password would go over an unencrypted connection."));
        return;
    }
    if (m_authMechanisms.contains("PLAIN")) {
        const QByteArray command = "AUTH PLAIN " + Smtp::plainResponse(m_user, m_password);
        // "AUTH PLAIN " takes 11 bytes and CR LF 2, so with a limit of 512 a response of up to 499
        // bytes goes along with the command.
        if (command.size() + 2 <= Smtp::maxCommandLine) {
            m_state = State::AuthResult;
            sendLine(command, true);
        } else {
            // Too long for one command: the response follows the server's 334 (RFC 4954 4).
            m_state = State::AuthPlainChallenge;
            sendLine("AUTH PLAIN");
        }
        return;
    }
    if (m_authMechanisms.contains("LOGIN")) {
        m_state = State::AuthLoginUser;
        sendLine("AUTH LOGIN");
        return;
    }
    // No mechanism we know: the server says whether it needs one when the sender is named.
    sendMailFrom();
}

// Starts the mail transaction; on a kept connection this is the first command of the run.
void SendMail::sendMailFrom()
{
    m_state = State::MailFromReply;
    sendLine(pathCommand("MAIL FROM:", m_mailFrom));
}

// Recipients are named one at a time: the RcptReply case advances m_rcptIndex and calls this
// again, so the index must be in range here.
void SendMail::sendRcpt()
{
    m_state = State::RcptReply;
    const QString address = m_envelope.at(m_rcptIndex);
    sendLine(pathCommand("RCPT TO:", address));
    if (!m_connection.isAborted())
        emit OnMailInfo(SendMailInfo::RecipientNamed, address);
}

void SendMail::startData()
{
    m_state = State::Sending;
    m_stuffer.reset();
    MessageEncoder::Feed feed;
    if (OnFeedData)
        feed = [this] { return OnFeedData(); };
    // The encoder reports its progress through the callback, whose event values are passed on as
    // info codes. It works from m_message, the snapshot made by prepareRun.
    m_encoder = std::make_unique<MessageEncoder>(
        m_message,
        [this](MessageEncoder::Event event, const QString &addinfo) {
            if (!m_connection.isAborted())
                emit OnMailInfo(static_cast<int>(event), addinfo);
        },
        std::move(feed));
    pump();
}

// Fills the socket up to pendingLimit and returns; startData makes the first call and dataWritten
// the later ones. With 400000 bytes queued and 100000 written, 300000 are waiting, which is over
// 262144, so nothing is added; at 150000 written 250000 wait and the loop goes on. m_pumping keeps
// a dataWritten raised during the loop from entering it again.
void SendMail::pump()
{
    if (m_state != State::Sending || m_pumping || !m_encoder || m_connection.isAborted())
        return;
    m_pumping = true;
    while (m_state == State::Sending && !m_connection.isAborted()
        && m_queued - m_connection.writtenBytes() < pendingLimit) {
        const QByteArray piece = m_encoder->next();
        // Encoder events reach the owner, who may cancel in one; the piece just produced is then
        // dropped.
        if (m_connection.isAborted() || m_state != State::Sending)
            break;
        if (!piece.isEmpty()) {
            write(m_stuffer.feed(piece));
            continue;
        }
        // An empty piece means either the end or a failure, so this must be asked before the
        // message is closed off as complete.
        if (m_encoder->failed()) {
            // Without its final "." the server drops what it has of the message.
            const QString why = m_encoder->errorString();
            // The return below skips the reset after the loop. The error text was copied
            // beforehand because ending the run destroys the encoder.
            m_pumping = false;
            fail(MailError::SmtpUnreadableAttachment,
                QStringLiteral("An attachment could not be read to its end: %1. The message was "
                               "not sent.")
                    .arg(why));
            return;
        }
        // Leaving Sending ends the loop and makes the next reply count as the verdict on the
        // message. The wait for it gets a time limit of its own, set before the closing bytes go
        // out.
        m_state = State::DotReply;
        m_connection.setIdleTimeout(m_finalReplyTimeoutMs);
        write(m_stuffer.finish());
    }
    m_pumping = false;
}

void SendMail::accepted()
{
    m_encoder.reset();
    // Set first: an owner that stops inside the event must already see a sent message.
    m_finished = true;
    emit OnMailInfo(SendMailInfo::MessageAccepted, QString());
    if (m_connection.isAborted())
        return;
    // Back to the normal limit, since the one for the final reply was meant for that single wait.
    m_connection.setIdleTimeout(m_replyTimeoutMs);
    if (m_keepOpen) {
        // This state lets the next start() skip connecting and greeting, provided the connection
        // is still up by then.
        m_state = State::KeptOpen;
        m_connection.endRunKeepingConnection();
        return;
    }
    m_state = State::QuitReply;
    sendLine("QUIT");
}
