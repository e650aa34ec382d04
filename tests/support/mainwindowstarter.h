#pragma once

// The main window as the window tests start it: on a session of its own, without its splash,
// shown, its start-up work done.

#include "sessionwindow.h"

#include <functional>

// The window, not yet shown; `addressArgument` as the command line would give it.
SessionWindow makeMainWindow(const QString &addressArgument = QString());
// Shows the window and waits for its start-up work; the test fails when that takes more
// than 10 s.
void showAndWaitForStartup(TMailMainForm &window);
// Both.
SessionWindow startMainWindow();

// The main window of a child process of a test, as the program runs it: without its splash, on
// a session of its own, closed by SIGTERM or SIGINT. `beforeShow` sees it before it is shown,
// `afterLoop` after the event loop has ended while it still exists. The loop's exit code; 3 when
// the signals cannot be caught. A QApplication and the program folder must be set up.
int runSignalledMainWindow(const std::function<void(TMailMainForm &)> &beforeShow,
    const std::function<void()> &afterLoop = {});
