#pragma once

// FilterInbox: the main window's part of the inbox filter run (its windows closed, the
// inbox sorted in a fresh window, the windows reopened), and ApplyFilters' core call.

#include "core/workflow/filterrun.h"

#include <QList>
#include <functional>

class QAction;
class QWidget;
class TNMailBox;
struct TSettings;

// What the main window lends the filter run. Each step may be empty.
struct FilterInboxSteps
{
    // The menus "&File", "&Edit", "&Mail", "Mail&box", "&Message", "&Transfer", "&Setup"
    // and "&Window" (their menu actions): disabled for the run, enabled after it.
    QList<QAction *> menus;
    // Gauge1: hidden after the open windows are recorded.
    QWidget *gauge = nullptr;
    // StoreOpenWindows; runs with the settings' SaveOpenWindows switched on.
    std::function<void()> storeOpenWindows;
    // Closes every child window and repaints the main window.
    std::function<void()> closeChildWindows;
    // OpenMailboxWindow(1), then ApplyFilters of that window (ApplyInboxFilters below).
    std::function<void()> openInboxAndApplyFilters;
    // RestoreOpenWindows; runs with the settings' SaveOpenWindows switched on.
    std::function<void()> restoreOpenWindows;
};

// The filter run (toolbar "Filter", and the receive step after new mail with
// UseFilters on). FilterRunning is true from the first step to the last; the eight
// menus, FilterRunning and settings.SaveOpenWindows are put back also when a step
// throws, before the exception goes on to the caller's error handler.
void FilterInbox(bool &FilterRunning, TSettings &settings, const FilterInboxSteps &steps);

// ApplyFilters of the inbox window: ApplyFiltersToInbox under the hourglass, then the
// normal pointer and a repaint of gauge (also after a failure).
TFilterRunResult ApplyInboxFilters(TNMailBox &store, QWidget *gauge = nullptr);
