#pragma once

// The main window as the window tests start it: without its splash, shown, its start-up work
// done.

#include "ui/app/mainwindow.h"

#include <memory>

// The window, not yet shown; `addressArgument` as the command line would give it.
std::unique_ptr<TMailMainForm> makeMainWindow(const QString &addressArgument = QString());
// Shows the window and waits for its start-up work; the test fails when that takes more
// than 10 s.
void showAndWaitForStartup(TMailMainForm &window);
// Both.
std::unique_ptr<TMailMainForm> startMainWindow();
