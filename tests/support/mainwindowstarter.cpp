#include "mainwindowstarter.h"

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
    showAndWaitForStartup(*window);
    return window;
}
