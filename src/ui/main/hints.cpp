/*
 * Splits a hint at its first bar and gives the halves to a widget or an action; the two SetHint()
 * versions must stay alike.
 */
#include "ui/main/hints.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

HintParts SplitHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    if (bar < 0)
        return { hint, hint };
    // "Open|Read a|b" gives "Open" and "Read a|b".
    return { hint.left(bar), hint.mid(bar + 1) };
}

void SetHint(QWidget *widget, const QString &hint)
{
    const HintParts parts = SplitHint(hint);
    widget->setToolTip(parts.toolTip);
    widget->setStatusTip(parts.statusTip);
    widget->setProperty("hint", hint);
}

void SetHint(QAction *action, const QString &hint)
{
    const HintParts parts = SplitHint(hint);
    action->setToolTip(parts.toolTip);
    action->setStatusTip(parts.statusTip);
    action->setProperty("hint", hint);
}
