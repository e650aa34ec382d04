#include "ui/filters/filterinbox.h"

#include "core/settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

namespace {

void run(const std::function<void()> &step)
{
    if (step)
        step();
}

} // namespace

void FilterInbox(bool &FilterRunning, TSettings &settings, const FilterInboxSteps &steps)
{
    struct Guard
    {
        bool &running;
        TSettings &settings;
        const FilterInboxSteps &steps;
        bool savedOpenWindows;
        ~Guard()
        {
            // Also after a failure: the user's own SaveOpenWindows must not stay forced on,
            // or the next saveSettings would store it.
            settings.SaveOpenWindows = savedOpenWindows;
            running = false;
            for (QAction *menu : steps.menus) {
                if (menu)
                    menu->setEnabled(true);
            }
        }
    };

    for (QAction *menu : steps.menus) {
        if (menu)
            menu->setEnabled(false);
    }
    FilterRunning = true;
    Guard guard { FilterRunning, settings, steps, settings.SaveOpenWindows };

    // The windows are recorded and reopened whatever SaveOpenWindows says; the record
    // written here replaces the one kept for the next start.
    settings.SaveOpenWindows = true;
    run(steps.storeOpenWindows);
    if (steps.gauge)
        steps.gauge->hide();
    QCoreApplication::processEvents();

    run(steps.closeChildWindows);
    QCoreApplication::processEvents();

    run(steps.openInboxAndApplyFilters);

    QCoreApplication::processEvents();
    run(steps.restoreOpenWindows);
    QCoreApplication::processEvents();
}

TFilterRunResult ApplyInboxFilters(TNMailBox &store, QWidget *gauge)
{
    struct Cursor
    {
        QWidget *gauge;
        Cursor(QWidget *g) : gauge(g) { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Cursor()
        {
            QApplication::restoreOverrideCursor();
            if (gauge)
                gauge->repaint();
        }
    } cursor(gauge);
    return ApplyFiltersToInbox(store);
}
