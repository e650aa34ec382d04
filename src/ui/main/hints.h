#pragma once

// Hints of controls: the text before "|" is the tooltip, the text after it goes to the status line.

#include <QString>

class QAction;
class QWidget;

struct HintParts
{
    QString toolTip;
    QString statusTip;
};

// A hint without "|" is shown whole in both places; an empty part shows nothing.
HintParts SplitHint(const QString &hint);

// Sets the tooltip and status tip from `hint`, and keeps the hint itself in the
// dynamic property "hint".
void SetHint(QWidget *widget, const QString &hint);
void SetHint(QAction *action, const QString &hint);
