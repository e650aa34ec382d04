// The main window's "&Window" commands, its registry of child windows and the record of open
// windows.

#include "core/session/mailsession.h"
#include "core/store/mailbox.h"
#include "ui/main/mainwindow.h"
#include "ui/store/windowgroup.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

void TMailMainForm::Tile1Click()
{
    m_mdiArea->tileSubWindows();
}

void TMailMainForm::Cascade1Click()
{
    m_mdiArea->cascadeSubWindows();
}

void TMailMainForm::CloseAll1Click()
{
    m_mdiArea->closeAllSubWindows();
}

// Fills rows from left to right and stacks them upwards. In an area 500 wide and 400 high,
// children of 160 x 30 go to x = 0, 160 and 320 with their top at 370; a fourth would end at 640,
// so it starts a new row at x = 0 with its top at 340.
void TMailMainForm::ArrangeIcons1Click()
{
    // Minimised children in a row along the bottom of the area.
    const QRect area = m_mdiArea->viewport()->rect();
    int x = 0;
    int y = area.bottom();
    // Creation order keeps each icon's place independent of which child was active last.
    for (QMdiSubWindow *child : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        // The test on x keeps a child wider than the area at the start of its row instead of
        // leaving an empty row below it.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        child->move(x, y - size.height() + 1);
        x += size.width();
    }
}

void TMailMainForm::Next1Click()
{
    m_mdiArea->activateNextSubWindow();
}

void TMailMainForm::Previous1Click()
{
    m_mdiArea->activatePreviousSubWindow();
}

void TMailMainForm::Close1Click()
{
    if (QMdiSubWindow *child = activeChild())
        child->close();
}

// ---------------------------------------------------------------- child windows

QMdiSubWindow *TMailMainForm::addChildWindow(QWidget *form)
{
    // A form that is itself a sub-window is added as it is; any other widget gets a new sub-window
    // around it.
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form);
    if (sub)
        m_mdiArea->addSubWindow(sub);
    else
        sub = m_mdiArea->addSubWindow(form);
    // The area sets this itself only on sub-windows it creates, not on one passed in. Closing a
    // child therefore deletes it, and pointers to it must not be used afterwards.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    return sub;
}

// Returns the children from front to back, an order findChildWindow() relies on.
QList<QMdiSubWindow *> TMailMainForm::childWindows() const
{
    // StackingOrder lists from back to front.
    QList<QMdiSubWindow *> list = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    std::reverse(list.begin(), list.end());
    return list;
}

QMdiSubWindow *TMailMainForm::activeChild() const
{
    // activeSubWindow() is null while the main window is inactive; currentSubWindow() still names
    // the child in that case. The result is null only when neither gives one.
    QMdiSubWindow *child = m_mdiArea->activeSubWindow();
    return child ? child : m_mdiArea->currentSubWindow();
}

ChildKind TMailMainForm::activeChildKind() const
{
    return childKindOf(activeChild());
}

// With several children of the same kind, the frontmost one is returned.
QMdiSubWindow *TMailMainForm::findChildWindow(ChildKind kind) const
{
    for (QMdiSubWindow *child : childWindows()) {
        if (childKindOf(child) == kind)
            return child;
    }
    return nullptr;
}

// Accepts a sub-window, a form already inside one, or a form not yet added, which is added here.
// The form must not be null, since its parent is read.
QMdiSubWindow *TMailMainForm::subWindowOf(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form))
        return sub;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        return sub;
    return addChildWindow(form);
}

void TMailMainForm::subWindowActivated(QMdiSubWindow *window)
{
    // The area reports nullptr also when the whole main window loses the
    // focus (a dialog opens); the child is still the active one then.
    if (!window)
        window = m_mdiArea->currentSubWindow();
    // Runs for a null window too, so the menus are also updated when no child is left.
    mergeChildMenus(window);
    if (window)
        FormActivate(window);
    else
        DoFormActivate();
}

// ---------------------------------------------------------------- the record of open windows

// The main window as the record of open windows sees it.
class TMailMainForm::ChildrenHost : public ChildWindowsHost
{
public:
    explicit ChildrenHost(TMailMainForm &main, bool reopening)
        : m_main(main), m_reopening(reopening)
    { }

    QList<QMdiSubWindow *> childWindows() const override { return m_main.childWindows(); }
    QMdiSubWindow *activeChild() const override { return m_main.activeChild(); }
    QProgressBar *gauge() const override { return m_main.Gauge1(); }
    int mailboxCount() const override { return int(m_main.m_session.mailbox().MailBoxes().size()); }
    void openMailboxWindow(int n) override { m_main.showMailboxWindow(n); }
    QMdiSubWindow *openAddressBook() override
    {
        // Storing the record must not open anything; only reopening may.
        if (!m_reopening)
            return nullptr;
        // As the address book command opens it, also during a filter run.
        if (QMdiSubWindow *open = m_main.findChildWindow(ChildKind::AddressBookWindow))
            return open;
        // AddressBook1Click() is not used here because it would return early during a filter run
        // and leave no window to hand back.
        QWidget *form = m_main.createAddressBookWindow();
        if (!form)
            return nullptr;
        QMdiSubWindow *sub = m_main.subWindowOf(form);
        sub->show();
        return sub;
    }
    QMdiSubWindow *toggleMailboxManager() override
    {
        if (!m_reopening)
            return nullptr;
        // The command hands back no window, so the manager is looked up afterwards; the result is
        // null if none is open then.
        m_main.MailBoxManClick();
        return m_main.findChildWindow(ChildKind::MailboxManager);
    }

private:
    TMailMainForm &m_main;
    // False while the open windows are stored, true while they are restored.
    bool m_reopening;
};

void TMailMainForm::StoreOpenWindows()
{
    if (!m_session.settings().SaveOpenWindows)
        return;
    // The host lives only for this call. The :: below picks the free function, which the member of
    // the same name would otherwise hide.
    ChildrenHost host(*this, false);
    ::StoreOpenWindows(host, m_session.settingsStore());
}

void TMailMainForm::RestoreOpenWindows()
{
    if (!m_session.settings().SaveOpenWindows)
        return;
    ChildrenHost host(*this, true);
    ::RestoreOpenWindows(host, m_session.settingsStore());
}

// ---------------------------------------------------------------- child window lookup

ChildWindow *childWindowOf(QWidget *widget)
{
    if (!widget)
        return nullptr;
    // The widget itself is tried first, then the content of a sub-window, so callers can pass
    // either the form or its frame. Null and unrelated widgets give null.
    if (auto *window = dynamic_cast<ChildWindow *>(widget))
        return window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(widget))
        return dynamic_cast<ChildWindow *>(sub->widget());
    return nullptr;
}

ChildKind childKindOf(QWidget *widget)
{
    // Having no window counts as ChildKind::None, so activeChildKind() needs no check of its own
    // when no child is open.
    ChildWindow *window = childWindowOf(widget);
    return window ? window->childKind() : ChildKind::None;
}
