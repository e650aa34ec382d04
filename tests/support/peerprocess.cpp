/*
 * Runs a server program for a test and reports it ready only once its ports are seen to be its
 * own. start() picks the ports, lets the caller's callback turn them into a command, and hands
 * that to attempt(), which polls the process until it listens and greets. A port lost to another
 * program leads to a new round with newly picked ports; other failures end the start. The server's
 * output and log file serve both to tell these cases apart and to explain a failure. The checks
 * read /proc, so they need Linux.
 */
#include "peerprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <climits>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kReadyMs = 10000;
constexpr qsizetype kKeptOutput = 64 * 1024;

// Inodes of the sockets that listen on `port` at any local address (/proc/net/tcp and tcp6:
// "sl local_address rem_address st ... inode", the state 0A being LISTEN).
QSet<QByteArray> listeningSockets(quint16 port)
{
    QSet<QByteArray> inodes;
    for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file { QString::fromLatin1(table) };
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The columns are padded with spaces; simplified() reduces each gap to one, so that
            // the inode is field 9. The size check below also skips the empty line at the end.
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const QByteArray &local = fields.at(1);
            bool ok = false;
            // Address and port are in hexadecimal: "0100007F:1F90" gives 1F90, which is port 8080.
            const uint localPort = local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && localPort == port)
                inodes.insert(fields.at(9));
        }
    }
    return inodes;
}

// Whether one of the process's open files is one of these sockets.
bool holdsSocket(qint64 pid, const QSet<QByteArray> &inodes)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // A socket's entry is a link to a name that is no real path, and QDir lists such broken links
    // only with QDir::System.
    for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[PATH_MAX];
        const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
        // readlink() adds no terminating zero, so the length it returns is what bounds the text.
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QByteArray link(target, n); // "socket:[12345]"
        // The prefix is 8 characters and the bracket one more: "socket:[12345]" has 14, so mid(8,
        // 5) gives "12345".
        if (link.startsWith("socket:[") && link.endsWith(']')
            && inodes.contains(link.mid(8, link.size() - 9)))
            return true;
    }
    return false;
}

} // namespace

PeerProcess::PeerProcess(const QString &name) : m_name(name)
{
    // Error output joins the normal output, so that readOutput() and log() see complaints from
    // either channel.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test killed by its timeout must not leave the server running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QObject::connect(
        &m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readOutput(); });
}

PeerProcess::~PeerProcess()
{
    stop();
}

// Listening on port 0 lets the system choose. The probe closes on return, so another program can
// take the port before the server does; start() covers that with its further attempts. 0 means
// that no port was found.
quint16 PeerProcess::freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool PeerProcess::start(int portCount, const Configure &configure)
{
    // An earlier run is ended first, so start() can be called again on the same object.
    stop();
    m_error.clear();
    m_attemptsUsed = 0;
    const std::function<quint16()> nextPort
        = m_portSource ? m_portSource : std::function<quint16()>(&PeerProcess::freePort);
    while (m_attemptsUsed < m_attempts) {
        ++m_attemptsUsed;
        m_ports.clear();
        // The cap keeps a port source that returns only 0 or repeats from looping forever. For two
        // ports, a source giving 5000, 5000, 5001 is done after three tries.
        for (int tries = 0; m_ports.size() < portCount && tries < 100; ++tries) {
            const quint16 port = nextPort();
            if (port != 0 && !m_ports.contains(port))
                m_ports.append(port);
        }
        if (m_ports.size() < portCount) {
            m_error = QStringLiteral("no free port for %1").arg(m_name);
            return false;
        }
        Command command;
        // Called anew for each attempt, since the ports differ. A false return ends the start
        // without another try, with the error text left to the callback.
        if (!configure(m_ports, &command, &m_error))
            return false;
        switch (attempt(command)) {
        case Outcome::Ready:
            return true;
        case Outcome::Failed:
            return false;
        case Outcome::PortTaken:
            break;
        }
    }
    m_error = QStringLiteral("%1 found a port taken at each of %2 starts\n%3")
                  .arg(m_name)
                  .arg(m_attemptsUsed)
                  .arg(log());
    return false;
}

PeerProcess::Outcome PeerProcess::attempt(const Command &command)
{
    // Old output and the old log file must go first, or an "address already in use" from the
    // previous attempt would be taken for this one's.
    m_output.clear();
    if (!m_logFile.isEmpty())
        QFile::remove(m_logFile);
    m_process.start(command.program, command.arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("%1 did not start (%2): %3")
                      .arg(m_name, command.program, m_process.errorString());
        return Outcome::Failed;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kReadyMs) {
        // Waiting for the end is what notices a server that gave up at once.
        if (m_process.waitForFinished(50)) {
            // Collects what is still unread, because log() decides below between a new attempt and
            // a final failure.
            readOutput();
            if (log().contains(QLatin1String("address already in use"), Qt::CaseInsensitive))
                return Outcome::PortTaken;
            m_error = QStringLiteral("%1 ended at its start (exit code %2)\n%3")
                          .arg(m_name)
                          .arg(m_process.exitCode())
                          .arg(log());
            return Outcome::Failed;
        }
        // Another program may have taken the port and answer in the server's place: the port
        // is the server's only when the server's own process holds the listening socket.
        if (listensOnAllPorts() && greets())
            return Outcome::Ready;
    }
    m_error = QStringLiteral("%1 did not listen on its ports within %2 s\n%3")
                  .arg(m_name)
                  .arg(kReadyMs / 1000)
                  .arg(log());
    // Comes after the message is built, so that output from the shutdown does not push the useful
    // lines out of the log.
    stop();
    return Outcome::Failed;
}

bool PeerProcess::listensOnAllPorts() const
{
    const qint64 pid = m_process.processId();
    for (quint16 port : m_ports) {
        // One listening socket per port is enough, IPv4 or IPv6, but the started process must hold
        // it itself: one held only by a child of it does not count.
        if (!holdsSocket(pid, listeningSockets(port)))
            return false;
    }
    return true;
}

bool PeerProcess::greets() const
{
    QTcpSocket probe;
    // Only the first port is tried. With no greeting set, a connection that succeeds is enough.
    probe.connectToHost(QHostAddress::LocalHost, m_ports.value(0));
    if (!probe.waitForConnected(1000))
        return false;
    if (m_greeting.isEmpty())
        return true;
    QElapsedTimer clock;
    clock.start();
    // The greeting may arrive in pieces, so this waits for a whole line. A wait that merely times
    // out is repeated until 5 s have passed; a closed connection ends the loop, since nothing more
    // can come.
    while (!probe.canReadLine() && clock.elapsed() < 5000) {
        if (!probe.waitForReadyRead(500) && probe.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return probe.canReadLine() && probe.readLine().startsWith(m_greeting);
}

void PeerProcess::readOutput()
{
    m_output += m_process.readAll();
    // Keeps the newest bytes, where the reason for a failure is likeliest to be, and bounds the
    // memory a talkative server takes.
    if (m_output.size() > kKeptOutput)
        m_output = m_output.right(kKeptOutput);
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_process.processId();
    // The check matters: kill() with pid 0 would signal the test's whole process group.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    // SIGTERM gives the server 10 s to shut down in order before it is killed, so a stop can block
    // for up to 13 s.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool PeerProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 PeerProcess::processId() const
{
    return m_process.processId();
}

QString PeerProcess::log() const
{
    // At most 4000 bytes each from the end of the output and of the log file, which keeps error
    // messages readable. A log file that cannot be opened is left out.
    QString text = QString::fromLocal8Bit(m_output.right(4000));
    if (!m_logFile.isEmpty()) {
        QFile file(m_logFile);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll().right(4000));
    }
    return text;
}
