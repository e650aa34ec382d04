#include "mainwindowstarter.h"

#include <QTest>

std::unique_ptr<TMailMainForm> makeMainWindow(const QString &addressArgument)
{
    TMailMainForm::Options options;
    options.showSplash = false;
    options.addressArgument = addressArgument;
    return std::make_unique<TMailMainForm>(options);
}

void showAndWaitForStartup(TMailMainForm &window)
{
    window.show();
    QVERIFY2(QTest::qWaitFor([&] { return window.startupDone(); }, 10000),
        "the main window did not finish its start-up");
}

std::unique_ptr<TMailMainForm> startMainWindow()
{
    auto window = makeMainWindow();
    showAndWaitForStartup(*window);
    return window;
}
