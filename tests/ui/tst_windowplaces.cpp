// Window places under a real window manager: a virtual X screen with openbox, where a
// top-level window gets a frame only after it is mapped. Offscreen and a bare X server
// have no frames, so a store and a restore that disagree by the frame pass there.

#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "mainwindowstarter.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

namespace {

// Xvfb on a display number it picks itself (so parallel tests never collide), then openbox on
// it; both stopped by their PIDs.
class WindowManagerScreen
{
public:
    ~WindowManagerScreen()
    {
        stop(m_wm);
        stop(m_x);
    }

    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty())
            return fail(QStringLiteral("Xvfb and openbox are needed (scripts/install-deps.sh)"));
        // -displayfd: the server writes the display number it took once it accepts clients.
        m_x.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        QByteArray number;
        if (!QTest::qWaitFor(
                [&] {
                    m_x.waitForReadyRead(50);
                    number += m_x.readAllStandardOutput();
                    return number.contains('\n') || m_x.state() == QProcess::NotRunning;
                },
                30000)
            || !number.contains('\n'))
            return fail(QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(number));
        m_display = u':' + QString::fromLatin1(number.trimmed());

        // openbox runs its start-up command once it manages the screen.
        const QString ready = m_dir.filePath(QStringLiteral("wm-ready"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::MergedChannels);
        m_wm.start(openbox,
            { QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                QStringLiteral("touch ") + ready });
        if (!QTest::qWaitFor(
                [&] { return QFile::exists(ready) || m_wm.state() == QProcess::NotRunning; }, 30000)
            || !QFile::exists(ready))
            return fail(
                QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_wm.readAll()));
        return true;
    }

    QString display() const { return m_display; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_x;
    QProcess m_wm;
    QString m_display;
    QString m_error;
};

} // namespace

class TestWindowPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainWindowStaysPutAcrossRestarts()
    {
        WindowManagerScreen screen;
        QVERIFY2(screen.start(), qPrintable(screen.error()));
        TempProgramFolder folder;
        QVERIFY(folder.isValid());
        changeStoredSettings([](TSettings &settings) {
            settings.Name = QStringLiteral("Ann Example");
            settings.ID = QStringLiteral("ann");
            settings.SMTPServer = QStringLiteral("127.0.0.1");
            settings.POP3Server = QStringLiteral("127.0.0.1");
        });

        QStringList stored;
        QStringList framed;
        for (int run = 0; run < 4; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), screen.display());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--child"), folder.home() });
            QVERIFY(child.waitForStarted());
            QByteArray out;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             child.waitForReadyRead(50);
                             out += child.readAllStandardOutput();
                             return out.contains('\n') || child.state() == QProcess::NotRunning;
                         },
                         // A first start on a fresh machine builds the font caches: generous.
                         60000),
                out.constData());
            QVERIFY2(out.startsWith("framed "), out.constData());
            framed << QString::fromLatin1(out.trimmed());
            // Exit without moving it, as a log-out would end it.
            ::kill(pid_t(child.processId()), SIGTERM);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitCode(), 0);
            stored << SettingsStore::instance().readString(
                QStringLiteral("Positions"), QStringLiteral("MainForm"));
        }
        const QString summary = stored.join(QStringLiteral(" / ")) + QStringLiteral(" -- ")
            + framed.join(QStringLiteral(" / "));
        QVERIFY2(stored.constFirst().startsWith(QStringLiteral("0 ")), qPrintable(summary));
        QCOMPARE(stored.constFirst().split(u' ').size(), 5);
        // Stored, restored and stored again gives the same numbers, and the window (its
        // frame too) stands where it stood.
        for (int run = 1; run < stored.size(); ++run) {
            QVERIFY2(stored.at(run) == stored.constFirst(), qPrintable(summary));
            QVERIFY2(framed.at(run) == framed.constFirst(), qPrintable(summary));
        }
    }
};

// A main window on the X display of the environment, in the program folder given; it prints
// its frame's place once the window manager has framed it, and ends at a signal.
static int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramFolder::set(QString::fromLocal8Bit(argv[2]));
    bool started = false;
    QRect lastFrame;
    QTimer watch;
    return runSignalledMainWindow([&](TMailMainForm &window) {
        QObject::connect(&window, &TMailMainForm::startupFinished, &app, [&] { started = true; });
        QObject::connect(&watch, &QTimer::timeout, &app, [&] {
            // Framed: the frame holds the client area and is larger; while the window manager
            // is still at work X may report a 1 x 1 frame, so the same frame must be seen
            // twice in a row.
            const QRect frame = window.frameGeometry();
            const bool framed = started && window.isVisible() && frame != window.geometry()
                && frame.contains(window.geometry());
            const bool settled = framed && frame == lastFrame;
            lastFrame = framed ? frame : QRect();
            if (!settled)
                return;
            watch.stop();
            fprintf(stdout, "framed %d %d %d %d\n", frame.x(), frame.y(), frame.width(),
                frame.height());
            fflush(stdout);
        });
        watch.start(20);
    });
}

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestWindowPlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplaces.moc"
