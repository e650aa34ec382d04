/*
 * Plays one sound file at a time in an external player process and falls back to a beep when that
 * fails. play() ends the previous process, checks the file and the player, then starts a new
 * QProcess whose signals report a failure or the end. m_process names the current process; the
 * handlers compare their own pointer with it, so a replaced player is ignored.
 */
#include "ui/receive/waveplayer.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

TWavePlayer::TWavePlayer(QObject *parent) : QObject(parent) { }

TWavePlayer::~TWavePlayer()
{
    close();
}

QStringList TWavePlayer::playerPrograms()
{
    return { QStringLiteral("pw-play"), QStringLiteral("paplay"), QStringLiteral("aplay") };
}

QString TWavePlayer::findPlayer()
{
    for (const QString &name : playerPrograms()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void TWavePlayer::close()
{
    if (!m_process)
        return;
    QProcess *p = m_process;
    // Cleared before the kill, so that no handler can still take this process for the current one
    // while waitForFinished() runs.
    m_process = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(1000);
    }
    // Deletion is deferred because close() also runs inside the errorOccurred handler of this same
    // process.
    p->deleteLater();
}

void TWavePlayer::beep(const QString &fileName, const QString &reason)
{
    QApplication::beep();
    emit beeped(fileName, reason);
}

void TWavePlayer::play(const QString &fileName)
{
    close();
    m_file = fileName;
    if (!QFileInfo(fileName).isFile()) {
        beep(fileName, QStringLiteral("no such file"));
        return;
    }
    const QString player = findPlayer();
    if (player.isEmpty()) {
        beep(fileName, QStringLiteral("no player program"));
        return;
    }
    auto *p = new QProcess(this);
    m_process = p;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    connect(p, &QProcess::errorOccurred, this, [this, p, fileName](QProcess::ProcessError error) {
        // Only a failed start is handled here. After a crash QProcess also emits finished(), so
        // the handler below gives that beep and there is just one.
        if (p != m_process || error != QProcess::FailedToStart)
            return;
        close();
        beep(fileName, QStringLiteral("the player did not start"));
    });
    connect(p, &QProcess::finished, this,
        [this, p, fileName](int exitCode, QProcess::ExitStatus status) {
            if (p != m_process)
                return;
            m_process = nullptr;
            p->deleteLater();
            if (status != QProcess::NormalExit || exitCode != 0)
                beep(fileName, QStringLiteral("the player failed"));
        });
    p->start(player, { fileName });
    // start() can report a failure before it returns; the handler has then cleared m_process, and
    // started must not follow the beep.
    if (m_process == p)
        emit started(fileName, player);
}
