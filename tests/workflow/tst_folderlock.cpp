// One process at a time on a program folder: mavrel-store import and export refuse while the
// program (or anything else holding its lock) works on the folder, and take over the lock of
// a process that died.

#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/folderlock.h"
#include "core/store/mailbox.h"
#include "tempprogramfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <unistd.h>

namespace {

// An exitCode of -1 means that the tool did not come to a normal end.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("MAVREL_STORE_TOOL"), args);
    ToolRun r;
    // The wait also fails when the tool could not be started. The defaults are returned then, and
    // -1 matches neither the 0 nor the 2 that the tests ask for.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Replaces any earlier content. The file is closed on return, so a tool started afterwards reads
// it whole.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

const QByteArray oneMessage = "From ann@example.org Tue Dec 22 10:00:00 2026\n"
                              "From: Ann Smith <ann@example.org>\nSubject: Locked out?\n\nText\n";

// Gives an empty string when the file cannot be opened, which makes the startsWith checks fail.
QString lockText(const QString &home)
{
    QFile f(QDir(home).filePath(QLatin1String(FolderLock::FileName)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestFolderLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondHolderRefused();
    void toolRefusedWhileHeld();
    void deadHolderTakenOver();
    // Last: the session's lock stays until the process ends.
    void sessionLockKeepsTheToolOut();

private:
    // Shared by all tests, which run in the order of their slots. toolRefusedWhileHeld expects no
    // mailbox directory yet, so it has to come before deadHolderTakenOver, which imports into this
    // folder.
    TempProgramFolder m_folder;
    QString m_mbox;
};

void TestFolderLock::initTestCase()
{
    // A failure here stops the whole run, since Qt Test runs no test function after a failed
    // initTestCase.
    QVERIFY(!qEnvironmentVariableIsEmpty("MAVREL_STORE_TOOL"));
    QVERIFY(ForceDirs(m_folder.home()));
    m_mbox = m_folder.root() + u"/in.mbox";
    writeFile(m_mbox, oneMessage);
}

void TestFolderLock::secondHolderRefused()
{
    FolderLock first;
    QVERIFY2(first.take(m_folder.home(), QStringLiteral("Mavrel")), qPrintable(first.errorText()));
    // Both objects live in one process and still exclude each other, so the lock has to belong to
    // the open file, as with flock, and not to the process.
    FolderLock second;
    QVERIFY(!second.take(m_folder.home(), QStringLiteral("mavrel-store import")));
    QVERIFY(!second.held());
    QVERIFY2(second.errorText().contains(
                 QStringLiteral("is in use by Mavrel (process %1)").arg(::getpid())),
        qPrintable(second.errorText()));
    first.release();
    // A refused object can try again. Its own name then replaces that of the first holder in the
    // file.
    QVERIFY(second.take(m_folder.home(), QStringLiteral("mavrel-store import")));
    QVERIFY(lockText(m_folder.home()).startsWith(u"mavrel-store import (process "));
}

void TestFolderLock::toolRefusedWhileHeld()
{
    FolderLock held;
    // Held across both tool runs and given up when the function ends. The next test needs that, as
    // its holder would otherwise wait for the lock in vain.
    QVERIFY(held.take(m_folder.home(), QStringLiteral("Mavrel")));
    for (const QStringList &args :
        { QStringList { QStringLiteral("import"), QStringLiteral("--home"), m_folder.home(), m_mbox,
              QStringLiteral("Messages Received") },
            QStringList { QStringLiteral("export"), QStringLiteral("--home"), m_folder.home(),
                QStringLiteral("Messages Received"), m_folder.root() + u"/out.mbox" } }) {
        const ToolRun r = runTool(args);
        // 2 is the refusal; a tool that crashed or hung would show as -1.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(u"is in use by Mavrel (process"), qPrintable(r.err));
    }
    // Refused before anything of the folder was opened.
    QVERIFY(!QFileInfo::exists(m_folder.home() + u"/mailbox"));
    QVERIFY(!QFileInfo::exists(m_folder.root() + u"/out.mbox"));
}

void TestFolderLock::deadHolderTakenOver()
{
    // A holder that dies by SIGKILL, its name still in the file.
    QProcess holder;
    const QString path = QDir(m_folder.home()).filePath(QLatin1String(FolderLock::FileName));
    // 'r+' does not create the file, so the lock file must still be there from the tests before.
    // The script writes its name only once it has the lock, and prints "held" after that, so the
    // output tells when the folder is really locked.
    holder.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import fcntl, os, sys, time\n"
                           "f = open(sys.argv[1], 'r+')\n"
                           "fcntl.flock(f, fcntl.LOCK_EX)\n"
                           "f.truncate(0); f.write('Mavrel (process %d)\\n' % os.getpid()); "
                           "f.flush()\n"
                           "print('held', flush=True)\n"
                           "time.sleep(120)\n"),
            path });
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
    const ToolRun refused = runTool({ QStringLiteral("import"), QStringLiteral("--home"),
        m_folder.home(), m_mbox, QStringLiteral("Messages Received") });
    QCOMPARE(refused.exitCode, 2);
    // The process number comes from the text the script wrote, so it is the holder's and not that
    // of this test.
    QVERIFY2(refused.err.contains(
                 QStringLiteral("in use by Mavrel (process %1)").arg(holder.processId())),
        qPrintable(refused.err));
    // SIGKILL leaves the script no chance to clean up. The kernel drops the flock when the process
    // ends, but the text stays.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    // The dead process is still named in the file, so the import below succeeds only if the lock
    // itself decides and not the text.
    QVERIFY(lockText(m_folder.home()).startsWith(u"Mavrel (process "));

    const ToolRun r = runTool({ QStringLiteral("import"), QStringLiteral("--home"), m_folder.home(),
        m_mbox, QStringLiteral("Messages Received") });
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("imported 1 message(s) of 1 from %1 into m0\n").arg(m_mbox));
    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Messages Received") });
    // Has to be the directory the tool wrote to, "mailbox" under the home folder.
    store.setMailBoxDirectory(m_folder.home() + u"/mailbox");
    QCOMPARE(store.counters(PrimaryMailbox::Inbox).count, 1);
    // The count checked just before makes sure that message 1 exists before the result is
    // dereferenced.
    QCOMPARE(store.readFields(PrimaryMailbox::Inbox, 1)->Subject, QStringLiteral("Locked out?"));
}

void TestFolderLock::sessionLockKeepsTheToolOut()
{
    // An empty string means success. No folder is passed in; that it was the one of m_folder shows
    // in the lock text read below.
    QCOMPARE(MailSession::lockProgramFolder(), QString());
    // Taken once for the run; asking again is no conflict with itself.
    QCOMPARE(MailSession::lockProgramFolder(), QString());
    QVERIFY(lockText(m_folder.home())
                .startsWith(QStringLiteral("Mavrel (process %1)").arg(::getpid())));
    // The same import went through in the test before, so the session's lock is what refuses it
    // now.
    const ToolRun r = runTool({ QStringLiteral("import"), QStringLiteral("--home"), m_folder.home(),
        m_mbox, QStringLiteral("Messages Received") });
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(
        r.err.contains(
            QStringLiteral("is in use by Mavrel (process %1). Close it first").arg(::getpid())),
        qPrintable(r.err));
    // Asking twice is allowed only through MailSession; a separate FolderLock in the same process
    // is still refused.
    FolderLock second;
    QVERIFY(!second.take(m_folder.home(), QStringLiteral("Mavrel")));
}

QTEST_GUILESS_MAIN(TestFolderLock)
#include "tst_folderlock.moc"
