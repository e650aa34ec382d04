#include "fakepop3server.h"

#include <QSslSocket>
#include <QTimer>

namespace {

QByteArray unescape(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char e = in.at(++i);
        switch (e) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            break;
        default:
            out += e;
        }
    }
    return out;
}

QList<QByteArray> linesOf(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

} // namespace

FakePop3Server::FakePop3Server(QObject *parent) : QTcpServer(parent) { }

FakePop3Server::~FakePop3Server()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool FakePop3Server::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

void FakePop3Server::setScript(const QString &script)
{
    setScript(script.split(QLatin1Char('\n')));
}

void FakePop3Server::setScript(const QStringList &steps)
{
    m_steps.clear();
    for (const QString &step : steps) {
        if (step.trimmed().isEmpty() || step.startsWith(QLatin1Char('#')))
            continue;
        m_steps.append(step);
    }
    m_step = 0;
    m_mailboxMode = false;
}

void FakePop3Server::setMailbox(
    const QList<Message> &messages, bool withUidl, const QString &user, const QString &password)
{
    m_mailboxMode = true;
    m_messages = messages;
    m_withUidl = withUidl;
    m_user = user;
    m_password = password;
}

void FakePop3Server::setTlsCertificate(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

bool FakePop3Server::clientConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QStringList FakePop3Server::messageSteps(const QStringList &lines)
{
    QStringList steps;
    for (const QString &line : lines)
        steps.append(QStringLiteral("S: ")
            + (line.startsWith(QLatin1Char('.')) ? QStringLiteral(".") : QString()) + line);
    steps.append(QStringLiteral("S: ."));
    return steps;
}

void FakePop3Server::incomingConnection(qintptr handle)
{
    ++m_connections;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QSslSocket(this);
    m_socket->setSocketDescriptor(handle);
    m_buffer.clear();
    m_hanging = false;
    m_waiting = false;
    connect(m_socket, &QSslSocket::readyRead, this, &FakePop3Server::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_waiting = false;
        runSteps();
    });
    if (m_mailboxMode) {
        m_deleted = QList<bool>(m_messages.size(), false);
        m_loggedIn = false;
        sendLine("+OK fake POP3 server ready");
        return;
    }
    if (m_connections == 1)
        runSteps();
}

void FakePop3Server::send(const QByteArray &bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void FakePop3Server::sendLine(const QByteArray &line)
{
    send(line + "\r\n");
}

void FakePop3Server::runSteps()
{
    while (m_socket && !m_waiting && !m_hanging && m_step < m_steps.size()) {
        const QString step = m_steps.at(m_step);
        if (step.startsWith(QLatin1String("C:")))
            return; // wait for the client's line
        ++m_step;
        if (step.startsWith(QLatin1String("S: ")) || step == QLatin1String("S:")) {
            sendLine(step.mid(3).toUtf8());
        } else if (step.startsWith(QLatin1String("R: "))) {
            send(unescape(step.mid(3)));
        } else if (step.startsWith(QLatin1String("FLOOD: "))) {
            qint64 left = step.mid(7).toLongLong();
            const QByteArray block(64 * 1024, 'x');
            while (left > 0) {
                send(block.left(std::min<qint64>(left, block.size())));
                left -= block.size();
            }
        } else if (step == QLatin1String("TLS")) {
            m_waiting = true;
            m_socket->setLocalCertificate(m_certificate);
            m_socket->setPrivateKey(m_key);
            m_socket->startServerEncryption();
        } else if (step.startsWith(QLatin1String("WAIT: "))) {
            m_waiting = true;
            QTimer::singleShot(step.mid(6).toInt(), this, [this] {
                m_waiting = false;
                runSteps();
            });
        } else if (step == QLatin1String("CLOSE")) {
            m_socket->disconnectFromHost();
            return;
        } else if (step == QLatin1String("HANG")) {
            m_hanging = true;
        } else {
            m_failure = QStringLiteral("bad script step: ") + step;
            return;
        }
    }
}

void FakePop3Server::onReadyRead()
{
    m_buffer += m_socket->readAll();
    for (;;) {
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0)
            break;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        m_received.append(QString::fromUtf8(line));
        emit lineReceived(QString::fromUtf8(line));
        if (m_mailboxMode)
            mailboxLine(line);
        else
            scriptLine(line);
        if (!m_socket)
            return;
    }
}

void FakePop3Server::scriptLine(const QByteArray &line)
{
    if (m_hanging)
        return;
    if (m_step >= m_steps.size() || !m_steps.at(m_step).startsWith(QLatin1String("C:"))) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("unexpected client line: ") + QString::fromUtf8(line);
        return;
    }
    const QString expected = m_steps.at(m_step).mid(3);
    if (expected != QLatin1String("*") && expected != QString::fromUtf8(line)) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("step %1: expected \"%2\", got \"%3\"")
                            .arg(m_step + 1)
                            .arg(expected, QString::fromUtf8(line));
        m_socket->disconnectFromHost();
        return;
    }
    ++m_step;
    runSteps();
}

void FakePop3Server::sendMultiLine(const QByteArray &data, int maxBodyLines)
{
    QByteArray out;
    bool inBody = false;
    int bodyLines = 0;
    for (const QByteArray &line : linesOf(data)) {
        if (inBody && maxBodyLines >= 0 && bodyLines++ >= maxBodyLines)
            break;
        if (line.startsWith('.'))
            out += '.';
        out += line + "\r\n";
        if (line.isEmpty())
            inBody = true;
    }
    out += ".\r\n";
    send(out);
}

void FakePop3Server::mailboxLine(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    const auto number = [&](int index) {
        bool ok = false;
        const int n = words.value(index).toInt(&ok);
        return ok && n >= 1 && n <= m_messages.size() && !m_deleted.at(n - 1) ? n : 0;
    };
    if (command == "QUIT") {
        QList<Message> kept;
        for (int i = 0; i < m_messages.size(); ++i) {
            if (!m_loggedIn || !m_deleted.at(i))
                kept.append(m_messages.at(i));
        }
        m_messages = kept;
        sendLine("+OK bye");
        m_socket->disconnectFromHost();
        return;
    }
    if (!m_loggedIn) {
        if (command == "USER") {
            m_givenUser = QString::fromUtf8(words.value(1));
            sendLine("+OK");
        } else if (command == "PASS") {
            if (m_givenUser == m_user && QString::fromUtf8(line.mid(5)) == m_password) {
                m_loggedIn = true;
                sendLine("+OK logged in");
            } else {
                sendLine("-ERR authentication failed");
            }
        } else {
            sendLine("-ERR log in first");
        }
        return;
    }
    if (command == "STAT") {
        int count = 0;
        qint64 size = 0;
        for (int i = 0; i < m_messages.size(); ++i) {
            if (!m_deleted.at(i)) {
                ++count;
                size += m_messages.at(i).data.size();
            }
        }
        sendLine("+OK " + QByteArray::number(count) + ' ' + QByteArray::number(size));
    } else if (command == "LIST" || (command == "UIDL" && m_withUidl)) {
        QByteArray out = "+OK\r\n";
        for (int i = 0; i < m_messages.size(); ++i) {
            if (m_deleted.at(i))
                continue;
            out += QByteArray::number(i + 1) + ' '
                + (command == "LIST" ? QByteArray::number(m_messages.at(i).data.size())
                                     : m_messages.at(i).uidl)
                + "\r\n";
        }
        send(out + ".\r\n");
    } else if (command == "RETR" && number(1)) {
        const Message &m = m_messages.at(number(1) - 1);
        sendLine("+OK " + QByteArray::number(m.data.size()) + " octets");
        sendMultiLine(m.data, -1);
    } else if (command == "TOP" && number(1) && words.size() == 3) {
        const Message &m = m_messages.at(number(1) - 1);
        sendLine("+OK top of message follows");
        sendMultiLine(m.data, words.at(2).toInt());
    } else if (command == "DELE" && number(1)) {
        m_deleted[number(1) - 1] = true;
        sendLine("+OK deleted");
    } else if (command == "RSET") {
        m_deleted.fill(false);
        sendLine("+OK");
    } else if (command == "NOOP") {
        sendLine("+OK");
    } else {
        sendLine("-ERR unknown command or message");
    }
}
