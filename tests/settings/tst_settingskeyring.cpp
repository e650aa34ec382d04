// Passwords in a real secret service: gnome-keyring on a private D-Bus
// session, started by the test itself (skipped when either is missing).

#include "core/settings/passwords.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;

// Runs inside the private session.
class KeyringChecks : public QObject
{
    Q_OBJECT

private slots:
    // Saves passwords, looks at the file on disk, then loads them again, so that both places are
    // checked: the file may hold only a flag, the keyring the text.
    void passwordsGoToTheKeyring()
    {
        const TempProgramFolder folder;
        Keyring::resetAvailabilityForTesting();
        QVERIFY(Keyring::available());

        TSettings settings;
        LoadSettings(settings, SettingsStore::instance());
        settings.POP3Password = u"kr-secret ✓"_s;
        settings.MultiPOP[2].Password = u"two"_s;
        SaveSettings(settings, SettingsStore::instance());
        // A separate store on the same file shows what was written: an empty password next to a
        // flag that says where to look for it.
        SettingsStore file(folder.settingsFile());
        QCOMPARE(file.readBytes(u"POP3"_s, u"Password"_s), QByteArray());
        QCOMPARE(file.readBool(u"POP3"_s, u"PasswordInKeyring"_s), true);
        QCOMPARE(file.readBytes(u"MultiPOP"_s, u"Password2"_s), QByteArray());
        QCOMPARE(file.readBool(u"MultiPOP"_s, u"PasswordInKeyring2"_s), true);
        // The default passed is true, so false can only come from an entry that was really stored.
        QCOMPARE(file.readBool(u"MultiPOP"_s, u"PasswordInKeyring1"_s, true),
            false); // empty: nothing stored

        // A fresh record, so that the passwords compared below must have come from the load and
        // not from the earlier assignment.
        settings = TSettings();
        LoadSettings(settings, SettingsStore::instance());
        QCOMPARE(settings.POP3Password, u"kr-secret ✓"_s);
        QCOMPARE(settings.MultiPOP[2].Password, u"two"_s);

        // Cleared: gone from the keyring too.
        settings.POP3Password.clear();
        SaveSettings(settings, SettingsStore::instance());
        QCOMPARE(
            SettingsStore(folder.settingsFile()).readBool(u"POP3"_s, u"PasswordInKeyring"_s, true),
            false);
        QString left;
        QVERIFY(!Keyring::read(u"POP3"_s, &left));

        // Another program folder has passwords of its own.
        ProgramFolder::set(folder.root() + u"/other"_s);
        // This password was not cleared above, so failing to read it now shows that keyring
        // entries are kept apart by program folder.
        QVERIFY(!Keyring::read(u"MultiPOP2"_s, &left));
    }
};

// The outer half: it starts this same executable again inside a private session and judges it by
// exit code and output.
class TestSettingsKeyring : public QObject
{
    Q_OBJECT

private slots:
    void inPrivateSession()
    {
        const QString dbus = QStandardPaths::findExecutable(u"dbus-run-session"_s);
        const QString keyring = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (dbus.isEmpty() || keyring.isEmpty())
            QSKIP("dbus-run-session or gnome-keyring-daemon is not installed");
        QTemporaryDir dir;
        // The keyring daemon keeps its files under HOME / XDG_DATA_HOME. The bus daemon and
        // every service it activates inherit the session's environment, so set it before the
        // bus starts: otherwise an activated keyring daemon would use the real home folder.
        const QString runDir = dir.path() + u"/run"_s;
        // The runtime directory must belong to the user alone, with mode 0700, hence the explicit
        // permissions after mkpath.
        QVERIFY(QDir().mkpath(runDir));
        QVERIFY(QFile::setPermissions(
            runDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_DATA_HOME"_s, dir.path() + u"/data"_s);
        env.insert(u"XDG_CACHE_HOME"_s, dir.path() + u"/cache"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, runDir);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        // Exit code 77 marks a daemon that did not start and becomes a skip below. The exec
        // replaces the shell, so the exit code of the checks is what the session ends with.
        const QString script
            = uR"(printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
exec "$1" --in-keyring-session)"_s;
        QProcess session;
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::MergedChannels);
        // After the script, "sh" becomes $0 and the path of this executable $1.
        session.start(dbus,
            { u"--"_s, u"/bin/sh"_s, u"-c"_s, script, u"sh"_s,
                QCoreApplication::applicationFilePath() });
        QVERIFY(session.waitForFinished(60000));
        const QByteArray output = session.readAll();
        if (session.exitCode() == 77)
            QSKIP("gnome-keyring-daemon did not start");
        QVERIFY2(session.exitStatus() == QProcess::NormalExit && session.exitCode() == 0,
            output.constData());
        // Qt counts initTestCase and cleanupTestCase as passes, so one check gives three. A
        // skipped check would also exit with 0 but miss this total. Adding a slot to KeyringChecks
        // raises the number.
        QVERIFY2(output.contains("Totals: 3 passed, 0 failed"), output.constData());
    }
};

// Written by hand because the one executable plays both roles, chosen by its argument.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--in-keyring-session") == 0) {
        KeyringChecks checks;
        // Only the program name is handed on, since Qt Test would reject the private option as
        // unknown.
        char *childArgs[] = { argv[0] };
        return QTest::qExec(&checks, 1, childArgs);
    }
    TestSettingsKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingskeyring.moc"
