#pragma once

// Storing and restoring a window's place under its window name (section "Positions").

#include <QString>

class QWidget;

// Stores the place of `window` (a top-level window or an MDI child; an inner
// widget of a QMdiSubWindow stands for its sub-window).
void SaveFormPosition(QWidget *window, const QString &windowName);

// Restores the stored place; an absent or unreadable entry leaves the window
// as its layout places it. A place off every screen (or, for an MDI child,
// outside its area) is moved back into view. Call before the window is shown;
// for an MDI child, after it has been added to its area. True when a stored place
// was applied.
bool RestoreFormPosition(QWidget *window, const QString &windowName);
