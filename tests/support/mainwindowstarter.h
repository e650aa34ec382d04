#pragma once

// The main window as the window tests start it: on a session of its own, without its splash,
// shown, its start-up work done.

#include "sessionwindow.h"

// The window, not yet shown; `addressArgument` as the command line would give it.
SessionWindow makeMainWindow(const QString &addressArgument = QString());
// Shows the window and waits for its start-up work; the test fails when that takes more
// than 10 s.
void showAndWaitForStartup(TMailMainForm &window);
// Both.
SessionWindow startMainWindow();
