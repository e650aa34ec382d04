/*
 * Runs a driver program on a program folder, kills it after a set time or waits for its end, and
 * reports how it ended; an optional checker can then examine the folder. The remaining functions
 * serve the driver itself: one saves a mail account into the settings before the run, the other
 * opens settings and store inside the driver process.
 */
#include "crashdriver.h"

#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/mailbox.h"
#include "dovecotfixture.h"
#include "receivetestkit.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>

DriverRun runCrashDriver(
    const QString &program, const QString &home, int killAfterMs, const QStringList &environment)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Split at the first equals sign only, so "A=b=c" sets A to "b=c".
        for (const QString &entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        p.setProcessEnvironment(env);
    }
    p.start(program, { QStringLiteral("--home"), home });
    DriverRun r;
    if (!p.waitForStarted(10000))
        return r;
    // The wait returns false when the time runs out, so a driver that ends earlier is not marked
    // as killed. kill() does not wait for the end; the next wait does.
    if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
        p.kill(); // SIGKILL
        r.killed = true;
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(120000)) {
        // Where it hangs, for the failure message, before it goes.
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        // gdb attaches to the running process, so this has to come before the kill.
        gdb.start(QStringLiteral("gdb"),
            { QStringLiteral("-p"), QString::number(p.processId()), QStringLiteral("-batch"),
                QStringLiteral("-ex"), QStringLiteral("thread apply all bt") });
        gdb.waitForFinished(60000);
        r.hung = true;
        r.output = QStringLiteral("the driver did not end within 120 s:\n")
            + QString::fromLocal8Bit(gdb.readAll());
        p.kill();
        p.waitForFinished(10000);
    }
    if (p.exitStatus() == QProcess::CrashExit)
        r.signal = r.killed ? SIGKILL : p.exitCode(); // Qt gives the signal as the exit code
    // An exit code is passed on only when the driver ended by itself; otherwise it could be
    // confused with a signal number.
    r.exitCode = r.killed || r.signal || r.hung ? -1 : p.exitCode();
    r.output += QString::fromLocal8Bit(p.readAll());
    return r;
}

QString storeToolProblems(const QString &home)
{
    const QString tool = qEnvironmentVariable("MAVREL_STORE_TOOL");
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, { QStringLiteral("--home"), home });
    if (!p.waitForFinished(60000))
        return QStringLiteral("mavrel-store did not finish");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    return QStringLiteral("mavrel-store: ") + QString::fromLocal8Bit(p.readAll());
}

void openDriverStore(TSettings &settings, TNMailBox &mailbox)
{
    // The folder comes first, as the mailbox path is built from it; recovery comes last, as it
    // needs catalogue and directory.
    ProgramFolder::setFromArguments(QCoreApplication::arguments());
    LoadSettings(settings, SettingsStore::instance());
    mailbox.setMailBoxes(settings.Mailboxes);
    mailbox.setMailBoxDirectory(ProgramFolder::filePath(QStringLiteral("mailbox")));
    mailbox.RecoverMailBoxes();
}

void saveDriverAccount(ReceiveStoreFixture &env, const DovecotFixture &dovecot, bool deleteFromHost)
{
    TSettings &settings = env.settings();
    settings.POP3Server = dovecot.host();
    settings.POP3Port = dovecot.pop3Port();
    settings.ID = dovecot.user();
    settings.POP3Password = dovecot.password();
    settings.DeleteFromHost = deleteFromHost;
    env.saveSettings();
}
