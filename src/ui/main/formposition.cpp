#include "ui/main/formposition.h"

#include "core/settings/formposition.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// An inner widget of an MDI sub-window stands for the sub-window.
QWidget *placedWindow(QWidget *window)
{
    if (!window->isWindow()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
            sub && sub->widget() == window)
            return sub;
    }
    return window;
}

// Enough of the top edge must show that the window can be grabbed and moved.
bool showsEnough(const QRect &place, const QRect &area)
{
    const QRect top(place.left(), place.top(), place.width(), qMin(place.height(), 30));
    const QRect visible = top.intersected(area);
    return visible.width() >= qMin(place.width(), 60) && visible.height() >= qMin(top.height(), 10);
}

// The stored numbers (any 32-bit values in a hand-edited file) as a place the
// screens can hold: no larger than the whole desktop, no farther out than the
// largest widget, so that no rectangle arithmetic below can overflow.
QRect boundedPlace(const FormPosition &position)
{
    QSize limit(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (const QScreen *screen = QGuiApplication::primaryScreen();
        screen && !screen->virtualSize().isEmpty())
        limit = limit.boundedTo(screen->virtualSize());
    return QRect(std::clamp(position.left, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
        std::clamp(position.top, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX),
        std::min(position.width, limit.width()), std::min(position.height, limit.height()));
}

QRect visiblePlace(const QWidget *window, QRect place)
{
    QList<QRect> areas;
    if (window->isWindow()) {
        for (const QScreen *screen : QGuiApplication::screens())
            areas.append(screen->availableGeometry());
    } else if (const QWidget *parent = window->parentWidget();
               parent && !parent->size().isEmpty()) {
        areas.append(QRect(QPoint(0, 0), parent->size()));
    }
    if (areas.isEmpty())
        return place;
    for (const QRect &area : std::as_const(areas)) {
        if (showsEnough(place, area))
            return place;
    }
    // The place lies off every screen (a monitor was removed): bring it back
    // onto the first screen, shrunk to fit and centred.
    const QRect area = window->isWindow() && QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->availableGeometry()
        : areas.constFirst();
    place.setSize(place.size().boundedTo(area.size()));
    if (window->isWindow())
        place.moveCenter(area.center());
    else
        place.moveTopLeft(area.topLeft());
    return place;
}

} // namespace

void SaveFormPosition(QWidget *window, const QString &windowName)
{
    if (!window)
        return;
    QWidget *target = placedWindow(window);
    FormPosition position;
    if (target->isMaximized()) {
        position.state = FormPosition::Maximized;
    } else {
        position.state = target->isMinimized() ? FormPosition::Minimized : FormPosition::Normal;
        // The client area's place, the same thing that the restore sets: the frame
        // pos() would differ from it by the frame, which a window manager adds only
        // after the restore, so each restart would move the window by that much.
        const QRect normal = target->isMinimized() && target->isWindow() ? target->normalGeometry()
                                                                         : target->geometry();
        position.top = normal.top();
        position.left = normal.left();
        position.height = normal.height();
        position.width = normal.width();
    }
    WriteFormPosition(windowName, position);
}

bool RestoreFormPosition(QWidget *window, const QString &windowName)
{
    if (!window)
        return false;
    const std::optional<FormPosition> position = ReadFormPosition(windowName);
    if (!position)
        return false;
    QWidget *target = placedWindow(window);
    if (position->state == FormPosition::Maximized) {
        // The normal bounds stay as they are, for when the user restores it.
        target->setWindowState(
            (target->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return true;
    }
    if (position->width <= 0 || position->height <= 0)
        return false; // not a place a window can have
    const QRect place = visiblePlace(target, boundedPlace(*position));
    target->setGeometry(place);
    Qt::WindowStates state = target->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (position->state == FormPosition::Minimized)
        state |= Qt::WindowMinimized;
    target->setWindowState(state);
    return true;
}
