#include "core/net/lineconnection.h"

#include "core/base/utf8.h"
#include "core/net/sockettransport.h"

#include <QCryptographicHash>

namespace {

// Receiving in bigger chunks than a line costs nothing and keeps a fast server fast.
constexpr qint64 readChunk = 64 * 1024;
constexpr qsizetype maxCommandBytes = 253;

QString normalizedFingerprint(const QString &fingerprint)
{
    QString out;
    out.reserve(64);
    for (const QChar c : fingerprint) {
        if (c.isLetterOrNumber())
            out.append(c.toUpper());
    }
    return out;
}

} // namespace

LineConnection::LineConnection(MailClientKind kind, SocketTransport *transport, QObject *parent)
    : QObject(parent), m_kind(kind), m_transport(transport ? transport : new QtSocketTransport)
{
    m_transport->setParent(this);
    m_countdownTimer.setTimerType(Qt::CoarseTimer);
    m_idleTimer.setSingleShot(true);
    connect(&m_countdownTimer, &QTimer::timeout, this, &LineConnection::onTick);
    connect(&m_idleTimer, &QTimer::timeout, this, &LineConnection::onIdleTimeout);
    connect(m_transport, &SocketTransport::hostLookedUp, this,
        [this](const QList<QHostAddress> &addresses, QHostInfo::HostInfoError error) {
            onHostLookedUp(addresses, error);
        });
    connect(m_transport, &SocketTransport::connected, this, &LineConnection::onConnected);
    connect(m_transport, &SocketTransport::encrypted, this, &LineConnection::onEncrypted);
    connect(m_transport, &SocketTransport::sslErrors, this, &LineConnection::onSslErrors);
    connect(m_transport, &SocketTransport::readyRead, this, &LineConnection::onReadyRead);
    connect(m_transport, &SocketTransport::disconnected, this, &LineConnection::onDisconnected);
    connect(m_transport, &SocketTransport::bytesWritten, this, [this](qint64 bytes) {
        m_writtenBytes += bytes;
        emit dataWritten(m_writtenBytes);
    });
    connect(m_transport, &SocketTransport::errorOccurred, this,
        [this](QAbstractSocket::SocketError error, const QString &text) {
            onSocketError(error, text);
        });
}

LineConnection::~LineConnection()
{
    stopTimers();
    m_transport->disconnect(this);
    m_transport->abort();
}

void LineConnection::setMail_Server(const QString &server)
{
    m_mailServer = server;
    const QString text = server.trimmed();
    if (text.isEmpty())
        return;
    // A literal address needs no lookup. Unlike a plain "starts with a digit" test this keeps
    // names such as "163.com" working.
    if (QHostAddress(text).isNull()) {
        m_hostName = text;
        m_hostAddress.clear();
    } else {
        m_hostAddress = text;
        m_hostName.clear();
    }
}

void LineConnection::acceptCertificate(const QString &fingerprint)
{
    if (!m_acceptedFingerprints.contains(fingerprint))
        m_acceptedFingerprints.append(fingerprint);
}

QString LineConnection::fingerprintOf(const QSslCertificate &certificate)
{
    const QByteArray hex
        = QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex(':');
    return QString::fromLatin1(hex).toUpper();
}

QString LineConnection::Version() const
{
    return QStringLiteral("Mavrel mail transport 1.0 (Qt %1)").arg(QString::fromLatin1(qVersion()));
}

void LineConnection::beginRun()
{
    m_aborted = false;
    m_donePosted = false;
    m_closePending = false;
    m_lastError = 0;
    m_busy = true;
    if (m_connected)
        restartIdleTimer();
}

void LineConnection::endRunKeepingConnection()
{
    m_idleTimer.stop();
    postDone();
}

QHostAddress LineConnection::localAddress() const
{
    return m_transport->localAddress();
}

void LineConnection::startConnection()
{
    m_aborted = false;
    m_donePosted = false;
    m_connected = false;
    m_inLine = false;
    m_closePending = false;
    m_tlsPending = false;
    m_tlsInitial = false;
    m_certificateFailure.clear();
    m_lastError = 0;
    m_writtenBytes = 0;
    resetLineBuffer();
    m_addresses.clear();
    m_addressIndex = 0;

    if (!m_hostAddress.isEmpty()) {
        const QHostAddress address(m_hostAddress);
        if (address.isNull()) {
            raiseError(MailError::InvalidAddress, mailErrorText(MailError::InvalidAddress, m_kind));
            return;
        }
        m_addresses = { address };
        connectToAddress(0);
        return;
    }
    if (m_hostName.isEmpty()) {
        raiseError(MailError::InvalidAddress, mailErrorText(MailError::InvalidAddress, m_kind));
        return;
    }
    info(m_client.resolvingInfo, m_hostName);
    if (m_aborted)
        return;
    m_transport->lookupHost(m_hostName);
    startTimeout(m_timeoutArp);
}

void LineConnection::onHostLookedUp(const QList<QHostAddress> &addresses, int lookupError)
{
    if (m_aborted)
        return;
    stopTimers();
    int code = mailErrorFromHostLookup(static_cast<QHostInfo::HostInfoError>(lookupError));
    if (code == MailError::None && addresses.isEmpty())
        code = MailError::AddressResolution;
    if (code != MailError::None) {
        raiseError(code, mailErrorText(code, m_kind));
        return;
    }
    m_addresses = addresses;
    connectToAddress(0);
}

void LineConnection::connectToAddress(int index)
{
    m_addressIndex = index;
    const QHostAddress address = m_addresses.at(index);
    m_hostAddress = address.toString();
    if (!m_hostName.isEmpty()) {
        info(m_client.connectingInfo, m_hostAddress);
        if (m_aborted)
            return;
    }
    m_transport->connectToHost(address, m_port);
    startTimeout(m_timeoutConnect);
}

void LineConnection::onConnected()
{
    if (m_aborted)
        return;
    stopTimers();
    m_connected = true;
    restartIdleTimer();
    if (m_security == SecurityTls) {
        m_tlsInitial = true;
        m_tlsPending = true;
        m_transport->startClientEncryption(m_hostName.isEmpty() ? m_hostAddress : m_hostName);
        return;
    }
    resetLineBuffer();
    info(m_client.connectedInfo, m_hostAddress);
    if (m_aborted)
        return;
    if (m_client.connected)
        m_client.connected();
}

void LineConnection::startTls()
{
    // Whatever arrived after the reply that started TLS came in the clear and could have been
    // put there by anyone on the path: drop it, and everything Qt has buffered as well.
    resetLineBuffer();
    while (m_transport->bytesAvailable() > 0)
        m_transport->read(m_transport->bytesAvailable());
    m_tlsPending = true;
    m_tlsInitial = false;
    m_transport->startClientEncryption(m_hostName.isEmpty() ? m_hostAddress : m_hostName);
}

void LineConnection::onEncrypted()
{
    if (m_aborted || !m_tlsPending)
        return;
    m_tlsPending = false;
    restartIdleTimer();
    resetLineBuffer();
    if (m_tlsInitial) {
        m_tlsInitial = false;
        info(m_client.connectedInfo, m_hostAddress);
        if (m_aborted)
            return;
        if (m_client.connected)
            m_client.connected();
    } else {
        if (m_client.tlsEstablished)
            m_client.tlsEstablished();
    }
    // Data that came with the end of the handshake has no readyRead of its own yet.
    if (!m_aborted && m_transport->bytesAvailable() > 0)
        onReadyRead();
}

void LineConnection::onSslErrors(const QList<QSslError> &errors)
{
    if (m_aborted)
        return;
    const QSslCertificate certificate = m_transport->peerCertificate();
    const QString fingerprint = fingerprintOf(certificate);
    const auto accepted = [&] {
        const QString wanted = normalizedFingerprint(fingerprint);
        for (const QString &candidate : std::as_const(m_acceptedFingerprints)) {
            if (normalizedFingerprint(candidate) == wanted)
                return !certificate.isNull();
        }
        return false;
    };
    if (!accepted()) {
        QStringList reasons;
        for (const QSslError &error : errors) {
            const QString text = error.errorString();
            if (!reasons.contains(text))
                reasons.append(text);
        }
        TCertificateInfo info;
        info.host = m_hostName.isEmpty() ? m_hostAddress : m_hostName;
        info.fingerprint = fingerprint;
        info.reason = reasons.join(QStringLiteral("; "));
        info.certificate = certificate;
        emit OnCertificateError(info);
        if (m_aborted)
            return;
        if (!accepted()) {
            // The handshake fails when this handler returns; the error is raised then, with
            // this reason rather than Qt's generic one.
            m_certificateFailure
                = QStringLiteral("The server's certificate could not be verified: ") + info.reason;
            return;
        }
    }
    m_transport->ignoreSslErrors();
}

void LineConnection::onReadyRead()
{
    if (m_aborted || m_inLine)
        return;
    restartIdleTimer();
    if (m_tlsPending)
        return; // the handshake is still running; nothing can be read yet
    while (!m_aborted) {
        const QByteArray chunk = m_transport->read(readChunk);
        if (chunk.isEmpty())
            break;
        m_buffer.append(chunk);
        qsizetype start = 0;
        while (!m_aborted) {
            const qsizetype end = m_buffer.indexOf("\r\n", std::max(start, m_scanFrom));
            // Without a line end in sight, a last CR may still be the start of one.
            const qsizetype length = (end < 0 ? m_buffer.size() - 1 : end) - start;
            if (length > maxLineLength) {
                if (!m_client.takesLongLines || !m_client.takesLongLines()) {
                    lineTooLong(QByteArrayView(m_buffer).sliced(start, 60));
                    return;
                }
                // Handed on in pieces as it comes, so that a long line is never held whole.
                // Bytes that are no UTF-8 at the cut have no character to keep together.
                qsizetype cut = Utf8::cutPoint(
                    QByteArrayView(m_buffer).sliced(start, maxLineLength + 1), maxLineLength);
                if (cut == 0)
                    cut = maxLineLength;
                const QByteArray piece = m_buffer.mid(start, cut);
                start += cut;
                m_inLine = true;
                if (m_client.linePiece)
                    m_client.linePiece(piece);
                m_inLine = false;
                m_lineContinued = true;
                continue;
            }
            if (end < 0)
                break;
            const QByteArray line = m_buffer.mid(start, end - start);
            start = end + 2;
            m_scanFrom = start;
            m_inLine = true;
            if (m_client.line)
                m_client.line(line);
            m_inLine = false;
            m_lineContinued = false;
            if (m_tlsPending)
                break; // startTls ran inside the handler: the rest is plaintext, dropped below
        }
        if (m_aborted)
            return;
        if (m_tlsPending) {
            resetLineBuffer();
            return;
        }
        m_buffer.remove(0, start);
        // Keep the scan position so a long partial line is not searched again from its start;
        // one byte back in case the chunk ended between CR and LF.
        m_scanFrom = std::max<qsizetype>(0, m_buffer.size() - 1);
    }
    if (m_closePending && !m_aborted) {
        m_closePending = false;
        closeHandler();
    }
}

void LineConnection::lineTooLong(QByteArrayView start)
{
    if (m_client.lineTooLong) {
        m_client.lineTooLong(start);
        return;
    }
    raiseError(MailError::UnexpectedResponse,
        mailErrorText(MailError::UnexpectedResponse, m_kind) + QString::fromLatin1(start)
            + QStringLiteral("..."));
}

void LineConnection::resetLineBuffer()
{
    m_buffer.clear();
    m_scanFrom = 0;
    m_lineContinued = false;
}

void LineConnection::onDisconnected()
{
    if (m_aborted)
        return;
    if (m_inLine) {
        // An owner's handler is running a nested event loop; finish the line first.
        m_closePending = true;
        return;
    }
    // Lines that came with the close are still to be handled.
    if (m_transport->bytesAvailable() > 0) {
        m_closePending = true;
        onReadyRead();
        if (!m_closePending)
            return;
        m_closePending = false;
    }
    if (!m_aborted)
        closeHandler();
}

void LineConnection::closeHandler()
{
    stopTimers();
    m_connected = false;
    info(m_client.disconnectedInfo, QString());
    if (!runCompleted())
        emit OnMailError(MailError::PrematurelyDisconnected,
            mailErrorText(MailError::PrematurelyDisconnected, m_kind));
    if (!m_aborted) {
        if (!runCompleted())
            m_lastError = MailError::PrematurelyDisconnected;
        m_aborted = true;
        closeSocket();
        if (m_client.runEnded)
            m_client.runEnded();
        postDone();
    }
}

void LineConnection::onSocketError(int qtError, const QString &errorString)
{
    if (m_aborted)
        return;
    const auto error = static_cast<QAbstractSocket::SocketError>(qtError);
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The close notification follows; it tells a normal end from an early one.
        if (!m_connected)
            raiseError(MailError::PrematurelyDisconnected,
                mailErrorText(MailError::PrematurelyDisconnected, m_kind));
        return;
    }
    if (!m_connected && m_addressIndex + 1 < m_addresses.size()
        && (error == QAbstractSocket::ConnectionRefusedError
            || error == QAbstractSocket::NetworkError
            || error == QAbstractSocket::SocketAddressNotAvailableError
            || error == QAbstractSocket::SocketTimeoutError)) {
        // A name with several addresses (::1 and 127.0.0.1): try the next one.
        stopTimers();
        connectToAddress(m_addressIndex + 1);
        return;
    }
    const int code = mailErrorFromSocketError(error);
    QString text = mailErrorText(code, m_kind);
    if (code == MailError::SecureConnection) {
        text = m_certificateFailure.isEmpty()
            ? QStringLiteral("The secure connection could not be established: ") + errorString
            : m_certificateFailure;
    }
    raiseError(code, text);
}

void LineConnection::startTimeout(int seconds)
{
    m_countdownTimer.stop();
    if (seconds <= 0)
        return;
    m_countdown = seconds;
    m_countdownTimer.start(m_tickMs);
}

void LineConnection::onTick()
{
    if (--m_countdown > 0)
        return;
    m_countdownTimer.stop();
    closeSocket();
    timeoutHandler();
}

void LineConnection::restartIdleTimer()
{
    if (m_idleTimeoutMs > 0 && m_connected && !m_aborted)
        m_idleTimer.start(m_idleTimeoutMs);
}

void LineConnection::onIdleTimeout()
{
    if (m_aborted)
        return;
    if (m_inLine) {
        // The owner is busy inside an event handler; that is not the server's silence.
        restartIdleTimer();
        return;
    }
    if (runCompleted()) {
        // QUIT went out and its answer or the close never came: the run is over all the same.
        closeHandler();
        return;
    }
    timeoutHandler();
}

void LineConnection::timeoutHandler()
{
    raiseError(MailError::Timeout, mailOwnTimeoutText());
}

void LineConnection::stopTimers()
{
    m_countdownTimer.stop();
    m_idleTimer.stop();
}

void LineConnection::closeSocket()
{
    stopTimers();
    m_transport->abort();
    m_connected = false;
    m_tlsPending = false;
}

void LineConnection::info(int code, const QString &text)
{
    if (code >= 0)
        emit OnMailInfo(code, text);
}

void LineConnection::sendCommand(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes.removeIf([](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    sendText(Utf8::cutBytes(bytes, maxCommandBytes) + "\r\n");
}

void LineConnection::sendText(const QByteArray &text)
{
    if (m_aborted)
        return;
    info(m_client.textSentInfo,
        QString::fromUtf8(m_client.shownCommand ? m_client.shownCommand(text) : text));
    if (m_aborted)
        return;
    // The socket buffers what it cannot send at once, so there is no loop over pending events
    // here and no re-entry from it.
    m_transport->write(text);
    restartIdleTimer();
}

void LineConnection::sendData(const QByteArray &data)
{
    if (m_aborted)
        return;
    m_transport->write(data);
    restartIdleTimer();
}

void LineConnection::raiseError(int code, const QString &text)
{
    if (m_aborted)
        return;
    m_lastError = code;
    emit OnMailError(code, text);
    abortRun();
}

void LineConnection::cancelRun()
{
    if (m_aborted)
        return;
    m_lastError = MailError::Cancelled;
    abortRun();
}

void LineConnection::abortRun()
{
    if (m_aborted)
        return;
    m_aborted = true;
    closeSocket();
    if (m_client.runEnded)
        m_client.runEnded();
    postDone();
}

void LineConnection::closeGracefully()
{
    m_transport->disconnectFromHost();
}

void LineConnection::postDone()
{
    if (m_donePosted)
        return;
    m_donePosted = true;
    // Posted, so that OnDone comes after the handler that ended the run has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_busy = false;
            emit OnDone();
        },
        Qt::QueuedConnection);
}
