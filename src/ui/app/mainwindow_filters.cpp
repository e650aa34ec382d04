// The main window's filter run and the filter and kill file dialogs.

#include "ui/app/filterinbox.h"
#include "ui/app/filtersdialog.h"
#include "ui/app/helpwindow.h"
#include "ui/app/mainwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QProgressBar>

// Starts filter runs over the inbox and opens the filter and kill file dialogs. A run is passed to
// the global FilterInbox as a set of callbacks, with FilterRunning handed over too; the button
// does nothing while that flag is set.
void TMailMainForm::filtersCreate()
{
    setFiltersDialogHelpHandler([](QWidget *, int topic) { HelpTopic(topic); });
}

void TMailMainForm::FilterBtnClick()
{
    if (FilterRunning)
        return;
    FilterInbox();
}

void TMailMainForm::FilterInbox()
{
    FilterInboxSteps steps;
    steps.menus = filterRunMenus();
    steps.gauge = Gauge1();
    steps.storeOpenWindows = [this] { StoreOpenWindows(); };
    steps.closeChildWindows = [this] {
        mdiArea()->closeAllSubWindows();
        // Closed windows that wait in the event queue for deletion are destroyed now, before the
        // inbox is opened again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        repaint();
    };
    steps.openInboxAndApplyFilters = [this] {
        OpenMailboxWindow(1);
        if (Mailbox())
            ApplyInboxFilters(*Mailbox(), Gauge1());
    };
    steps.restoreOpenWindows = [this] { RestoreOpenWindows(); };
    struct MenusBack
    {
        // The guard's destructor also runs when a step throws, so the menus do not stay disabled.
        TMailMainForm *form;
        // Menus merged while the run had the others disabled come back too.
        ~MenusBack() { form->setMenusEnabled(true); }
    } menusBack { this };
    ::FilterInbox(FilterRunning, steps);
}

void TMailMainForm::MailboxFilters1Click()
{
    runFiltersDialog(this, MailBoxDirectory());
}

void TMailMainForm::KillList1Click()
{
    runKillFileDialog(this, MailBoxDirectory());
}
