/*
 * Builds main windows for two settings: in the test's own process, where the caller waits for the
 * start-up to finish, and in a child process, where the event loop runs until the window is closed
 * by a signal.
 */
#include "mainwindowstarter.h"

#include "ui/main/terminationsignals.h"

#include <QApplication>
#include <QTest>

SessionWindow makeMainWindow(const QString &addressArgument)
{
    TMailMainForm::Options options;
    options.showSplash = false;
    options.addressArgument = addressArgument;
    return SessionWindow(options);
}

void showAndWaitForStartup(TMailMainForm &window)
{
    window.show();
    QVERIFY2(QTest::qWaitFor([&] { return window.startupDone(); }, 10000),
        "the main window did not finish its start-up");
}

SessionWindow startMainWindow()
{
    SessionWindow window = makeMainWindow();
    // A failed QVERIFY2 in there returns from that function only, so the window is still handed
    // back, with the failure recorded.
    showAndWaitForStartup(*window);
    return window;
}

int runSignalledMainWindow(
    const std::function<void(TMailMainForm &)> &beforeShow, const std::function<void()> &afterLoop)
{
    TMailMainForm::Options options;
    options.showSplash = false;
    // Declared before the window built on it, so that it is destroyed after it.
    MailSession session;
    TMailMainForm window(session, options);
    TerminationSignals signalsToClose(&window);
    if (!signalsToClose.isActive())
        return 3;
    // As main() does: the texts being written are kept before the windows close.
    QObject::connect(&signalsToClose, &TerminationSignals::received, &window,
        [&window] { window.saveUnsentMessages(); });
    if (beforeShow)
        beforeShow(window);
    window.show();
    const int rc = QApplication::exec();
    if (afterLoop)
        afterLoop();
    return rc;
}
