/*
 * Passes a compose request from a second start of the program to the one already running on the
 * same program folder, over a local socket whose name both derive from that folder. The sender
 * connects, writes one framed request and blocks until the one-byte answer comes. The listener
 * collects the bytes as they arrive, answers once per connection, closes it and emits
 * composeRequested for a request it could read. listen() has to succeed before requests can come
 * in.
 */
#include "core/compose/composehandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A request is a 4-byte big-endian length and the request's serialized form; the answer is
// one byte.
constexpr char Accepted = 'K';
constexpr char Refused = 'E';
// Compared with the announced length alone, so an oversized request is refused as soon as its
// first four bytes are there.
constexpr quint32 LargestRequest = 64 * 1024 * 1024;

QByteArray frame(const QByteArray &payload)
{
    // A payload of 300 bytes is sent as 00 00 01 2C followed by the 300 bytes.
    QByteArray out(4, '\0');
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

} // namespace

ComposeHandover::ComposeHandover(QObject *parent) : QObject(parent) { }

ComposeHandover::~ComposeHandover() = default;

QString ComposeHandover::socketPath(const QString &programFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    // Absolute and cleaned, so that a relative path and its full form lead to the same socket.
    const QString folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    // A fixed 32 hex digits keep the name short however deep the folder lies; the system limits
    // the length of socket paths.
    const QByteArray hash
        = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(runtime).filePath(u"mavrel-"_s + QString::fromLatin1(hash) + u".sock"_s);
}

ComposeHandover::Result ComposeHandover::send(const QString &programFolder,
    const ComposeRequest &request, QString *errorString, int timeoutMs)
{
    const auto fail = [errorString](const QString &why) {
        if (errorString)
            *errorString = why;
        return Result::Failed;
    };
    const QString path = socketPath(programFolder);
    if (path.isEmpty())
        return Result::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        // No socket file, or one left by a process that died: nobody runs.
        if (socket.error() == QLocalSocket::ServerNotFoundError
            || socket.error() == QLocalSocket::ConnectionRefusedError)
            return Result::NoInstance;
        return fail(socket.errorString());
    }
    socket.write(frame(request.serialize()));
    // The wait also returns false when nothing is left to write, so it is a failure only while
    // bytes remain.
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return fail(socket.errorString());
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return fail(u"The running Mavrel did not answer: %1"_s.arg(socket.errorString()));
    }
    char answer = 0;
    socket.getChar(&answer);
    if (answer != Accepted)
        return fail(u"The running Mavrel did not take the request."_s);
    return Result::Delivered;
}

bool ComposeHandover::instanceRunning(const QString &programFolder)
{
    const QString path = socketPath(programFolder);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    // Connects and sends nothing; the listener sees a connection that closes without a request.
    return socket.waitForConnected(1000);
}

bool ComposeHandover::listen(const QString &programFolder)
{
    const QString path = socketPath(programFolder);
    if (path.isEmpty()) {
        m_error = u"XDG_RUNTIME_DIR is not set"_s;
        return false;
    }
    // QLocalServer puts its socket in place by renaming, which would take the name from a
    // program that still answers on it; only a socket nobody answers on is replaced.
    if (instanceRunning(programFolder)) {
        m_error = u"Another Mavrel is running on this program folder"_s;
        return false;
    }
    // Must come after the check above, because it deletes the socket file without asking whether
    // somebody listens on it.
    QLocalServer::removeServer(path);
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ComposeHandover::accept);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    // Owner read and write only, whatever QLocalServer and the umask made of it.
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0) {
        m_error = u"The socket %1 cannot be made private"_s.arg(path);
        // Without the narrowed permissions the instance does not listen at all.
        m_server->close();
        return false;
    }
    m_error.clear();
    return true;
}

QString ComposeHandover::errorString() const
{
    return m_error;
}

QString ComposeHandover::serverPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void ComposeHandover::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The socket frees itself once the connection ends, whether or not a request was
        // completed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that came before readyRead was connected would raise no signal of their own.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void ComposeHandover::read(QLocalSocket *socket)
{
    // Set with the answer: readyRead may fire again afterwards, and a connection gets one answer
    // only.
    if (socket->property("done").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    char head[4];
    // Peeked, not read: the length must still be in place when the next readyRead calls this again
    // for an incomplete request.
    socket->peek(head, 4);
    const quint32 size = qFromBigEndian<quint32>(head);
    const auto answer = [socket](char c) {
        socket->setProperty("done", true);
        socket->write(&c, 1);
        // Pushes the answer out before the connection is closed.
        socket->flush();
        socket->disconnectFromServer();
    };
    if (size > LargestRequest) {
        answer(Refused);
        return;
    }
    // Nothing is consumed until the request is whole; for a payload of 300 bytes that means 304
    // available.
    if (socket->bytesAvailable() < 4 + qint64(size))
        return;
    socket->skip(4);
    const std::optional<ComposeRequest> request = ComposeRequest::deserialize(socket->read(size));
    if (!request) {
        answer(Refused);
        return;
    }
    // Answered before the signal, so the sender does not wait for the slots connected to it.
    // Accepted therefore means that the request was received and parsed, not that a window has
    // opened.
    answer(Accepted);
    emit composeRequested(*request);
}
