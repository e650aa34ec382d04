#pragma once

// A real server program run for a test on loopback ports: started with a configuration that
// names its ports, ready once the process itself listens on every one of them, started again
// on other ports when one was taken before it could bind it, stopped by its PID.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// Servers such as dovecot cannot listen on port 0 and report the port they were given, so the
// fixture picks free ports and hands them over. Another program may take a port between the
// pick and the server's bind (tests run in parallel); the server then fails with "Address
// already in use" and the fixture tries again with new ports.
class PeerProcess
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;
    };
    // Writes the server's configuration for these ports and says how to start it; false, with
    // *error set, when it cannot.
    using Configure
        = std::function<bool(const QList<quint16> &ports, Command *command, QString *error)>;

    explicit PeerProcess(const QString &name); // "dovecot": the server in error texts
    ~PeerProcess(); // stops the server
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // The server's own log file, besides what it writes to its output (both go into log()).
    // The fixture removes it before each start, so that it speaks of that start only.
    void setLogFile(const QString &path) { m_logFile = path; }
    // The start of the first line the server sends on a new connection ("+OK", "220"); empty
    // when it sends nothing first.
    void setGreeting(const QByteArray &prefix) { m_greeting = prefix; }
    // How many times start() tries with new ports when a port was taken (default 5).
    void setAttempts(int attempts) { m_attempts = attempts; }
    // Where the ports come from (default: a free loopback port from the system each call).
    void setPortSource(std::function<quint16()> source) { m_portSource = std::move(source); }

    // Picks portCount distinct ports, lets configure write the configuration, starts the
    // command and waits (at most 10 s an attempt) until the process listens on every port and
    // the first one greets. error() and log() tell why it failed.
    bool start(int portCount, const Configure &configure);
    // SIGTERM by PID, and SIGKILL when it has not ended after 10 s.
    void stop();
    bool isRunning() const;
    qint64 processId() const;

    const QList<quint16> &ports() const { return m_ports; }
    int attemptsUsed() const { return m_attemptsUsed; }
    QString error() const { return m_error; }
    // The end of the server's output and of its log file, for failure messages.
    QString log() const;

    // A free loopback port, or 0.
    static quint16 freePort();

private:
    enum class Outcome
    {
        Ready,
        PortTaken,
        Failed
    };
    Outcome attempt(const Command &command);
    bool listensOnAllPorts() const;
    bool greets() const;
    void readOutput();

    QString m_name;
    QString m_logFile;
    QByteArray m_greeting;
    int m_attempts = 5;
    std::function<quint16()> m_portSource;
    QProcess m_process;
    QByteArray m_output;
    QList<quint16> m_ports;
    int m_attemptsUsed = 0;
    QString m_error;
};
