/*
 * Plays a scripted dialogue with one client at a time, over plain TCP or TLS. m_step is the cursor
 * that both directions share: runSteps carries out server steps until it reaches one that needs
 * the client, and onReadyRead cuts the input into lines, which scriptLine checks against the
 * cursor before it hands control back to runSteps. m_waiting and m_hanging stop the run, the first
 * until a timer or the TLS handshake ends it. The script has to be set before the first client
 * connects, since that connection starts it.
 */
#include "scriptedlineserver.h"

#include <QSslSocket>
#include <QTimer>

namespace {

// A backslash before a character without a meaning of its own yields that character, so two
// backslashes give one; a lone backslash at the end of the text is kept.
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
            // With \x41, i stands on the x: the two digits after it give the byte 0x41, and i
            // moves on to the 1, so that the loop's own increment goes past it.
            out += static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            break;
        default:
            out += e;
        }
    }
    return out;
}

} // namespace

ScriptedLineServer::ScriptedLineServer(QObject *parent) : QTcpServer(parent) { }

ScriptedLineServer::~ScriptedLineServer()
{
    // The signals are cut first, so that aborting cannot call back into a server that is being
    // destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool ScriptedLineServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

void ScriptedLineServer::setScript(const QString &script)
{
    setScript(script.split(QLatin1Char('\n')));
}

void ScriptedLineServer::setScript(const QStringList &steps)
{
    m_steps.clear();
    for (const QString &step : steps) {
        // Dropped here so that m_step counts real steps alone: after a "#" line and "S: +OK", a
        // "C: QUIT" is reported as step 2 in a failure.
        if (step.trimmed().isEmpty() || step.startsWith(QLatin1Char('#')))
            continue;
        m_steps.append(step);
    }
    m_step = 0;
    scriptSet();
}

void ScriptedLineServer::setTlsCertificate(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

bool ScriptedLineServer::clientConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ScriptedLineServer::incomingConnection(qintptr handle)
{
    ++m_connections;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QSslSocket(this);
    m_socket->setSocketDescriptor(handle);
    // Half a line or a pause left by the previous connection must not carry over; m_step and the
    // recorded lines do stay.
    m_buffer.clear();
    m_hanging = false;
    m_waiting = false;
    m_inBody = false;
    connect(m_socket, &QSslSocket::readyRead, this, &ScriptedLineServer::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_waiting = false;
        runSteps();
    });
    if (connectionOpened())
        return;
    if (m_connections == 1)
        runSteps();
}

void ScriptedLineServer::send(const QByteArray &bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void ScriptedLineServer::sendLine(const QByteArray &line)
{
    send(line + "\r\n");
}

void ScriptedLineServer::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

bool ScriptedLineServer::takingBody() const
{
    return m_step < m_steps.size() && m_steps.at(m_step) == QLatin1String("DATA");
}

void ScriptedLineServer::runSteps()
{
    while (m_socket && !m_waiting && !m_hanging && m_step < m_steps.size()) {
        const QString step = m_steps.at(m_step);
        if (step.startsWith(QLatin1String("C:")) || step == QLatin1String("DATA"))
            return; // wait for the client's line
        // The cursor moves before the step is carried out, so that a later runSteps call from the
        // timer or the handshake goes on with the next step.
        ++m_step;
        if (step.startsWith(QLatin1String("S: ")) || step == QLatin1String("S:")) {
            sendLine(step.mid(3).toUtf8());
        } else if (step.startsWith(QLatin1String("R: "))) {
            send(unescape(step.mid(3)));
        } else if (step.startsWith(QLatin1String("FLOOD: "))) {
            // For 100000 this sends one block of 65536 bytes and then one of 34464.
            qint64 left = step.mid(7).toLongLong();
            const QByteArray block(64 * 1024, 'x');
            while (left > 0) {
                send(block.left(std::min<qint64>(left, block.size())));
                left -= block.size();
            }
        } else if (step == QLatin1String("TLS")) {
            // Holds back the following steps until the encrypted signal, so that no scripted text
            // goes out in the middle of the handshake.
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

void ScriptedLineServer::onReadyRead()
{
    m_buffer += m_socket->readAll();
    for (;;) {
        // One read may bring several lines or part of one; an unfinished line stays in m_buffer
        // until its CR LF arrives.
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0)
            break;
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        if (!m_hanging && takingBody()) {
            // The entry is made at the first line, even if that is the closing ".", so an empty
            // body is recorded too.
            if (!m_inBody) {
                m_inBody = true;
                m_bodies.append(QByteArray());
            }
            if (line == ".") {
                m_inBody = false;
                ++m_step;
                runSteps();
            } else {
                m_bodies.last() += line + "\r\n";
            }
            continue;
        }
        m_received.append(QString::fromUtf8(line));
        emit lineReceived(QString::fromUtf8(line));
        if (!lineFromClient(line))
            scriptLine(line);
        if (!m_socket)
            return;
    }
}

void ScriptedLineServer::scriptLine(const QByteArray &line)
{
    if (m_hanging)
        return;
    // The client spoke where the script has no "C:" step, or after its end; the first failure is
    // kept and the connection stays open, unlike on a mismatch below.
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
