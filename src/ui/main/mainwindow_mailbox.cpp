// The main window's "Mail&box" commands and the toolbar's commands on mailboxes: the mailbox
// manager, the mailbox windows, "Trash", "Move" and the inbox filter run.

#include "core/session/mailsession.h"
#include "core/store/mailbox.h"
#include "ui/filters/filterinbox.h"
#include "ui/main/errorhandler.h"
#include "ui/main/formposition.h"
#include "ui/main/mainwindow.h"
#include "ui/store/mailboxform.h"
#include "ui/store/mailboxmanager.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <algorithm>
#include <functional>

namespace {

MailboxManagerCommands *managerOf(QMdiSubWindow *sub)
{
    return dynamic_cast<MailboxManagerCommands *>(childWindowOf(sub));
}

// Opens the manager (its plain list) when it is not open, or brings it forward and out of
// its minimised state; returns it only when it was open and showing already.
QMdiSubWindow *managerShownAlready(
    QMdiArea *area, QMdiSubWindow *open, const std::function<void()> &openManager)
{
    if (!open) {
        openManager();
        return nullptr;
    }
    area->setActiveSubWindow(open);
    if (open->isMinimized()) {
        open->showNormal();
        return nullptr;
    }
    return open;
}

} // namespace

// ---------------------------------------------------------------- the mailbox manager

QWidget *TMailMainForm::createMailboxManager(bool editPanel)
{
    auto *manager = new TMailBoxManager(
        &m_session.mailbox(), m_session.settings(), [this](int n) { OpenMailboxWindow(n); },
        [this] { m_session.saveSettings(); });
    addChildWindow(manager);
    RestoreFormPosition(manager, TMailBoxManager::windowName());
    manager->setEditPanelVisible(editPanel);
    return manager;
}

void TMailMainForm::showMailboxManager(bool editPanel)
{
    QWidget *form = createMailboxManager(editPanel);
    if (!form)
        return;
    QMdiSubWindow *sub = subWindowOf(form);
    if (editPanel)
        sub->resize(540, 294);
    sub->show();
}

void TMailMainForm::Manager1Click()
{
    QMdiSubWindow *open = findChildWindow(ChildKind::MailboxManager);
    if (!open) {
        showMailboxManager(true);
        return;
    }
    m_mdiArea->setActiveSubWindow(open);
    if (open->isMinimized()) {
        open->showNormal();
        return;
    }
    open->showNormal();
    open->resize(540, 294);
    if (MailboxManagerCommands *manager = managerOf(open))
        manager->setEditPanelVisible(true);
}

void TMailMainForm::MailBoxManClick()
{
    QMdiSubWindow *open = managerShownAlready(m_mdiArea, findChildWindow(ChildKind::MailboxManager),
        [this] { showMailboxManager(false); });
    if (!open)
        return;
    if (MailboxManagerCommands *manager = managerOf(open))
        manager->setEditPanelVisible(!manager->editPanelVisible());
    open->resize(540, 294);
}

void TMailMainForm::SelectMailBox1Click()
{
    QMdiSubWindow *open = managerShownAlready(m_mdiArea, findChildWindow(ChildKind::MailboxManager),
        [this] { showMailboxManager(false); });
    if (open)
        if (MailboxManagerCommands *manager = managerOf(open))
            manager->setEditPanelVisible(false);
}

// ---------------------------------------------------------------- mailbox windows

void TMailMainForm::showMailboxWindow(int n)
{
    for (QMdiSubWindow *child : childWindows()) {
        auto *window = dynamic_cast<MailboxWindowCommands *>(childWindowOf(child));
        if (window && window->mailboxNumber() == n) {
            if (child->isMinimized())
                child->showNormal();
            m_mdiArea->setActiveSubWindow(child);
            return;
        }
    }
    // The list asks for a message window when the user opens a message: whatever factory the
    // main window has then.
    QPointer<TMailMainForm> main(this);
    auto *form = new TMailboxForm(&m_session.mailbox(), [main](QWidget *owner) -> QWidget * {
        return main && main->m_messageViewFactory ? main->m_messageViewFactory(owner) : nullptr;
    });
    QMdiSubWindow *sub = addChildWindow(form);
    const QString description = m_session.mailbox().GetMailBoxDescription(n);
    form->setWindowTitle(description);
    const bool placed = RestoreFormPosition(form, description);
    TMailboxForm::Icons icons;
    icons.read = Icon(StatusIcon::MAIL_READ);
    icons.unread = Icon(StatusIcon::MAIL_UNREAD);
    icons.sent = Icon(StatusIcon::MAIL_SENT);
    icons.attachment = Icon(StatusIcon::MAIL_ATTACHMENT);
    icons.queued = Icon(StatusIcon::MAIL_QUEUED);
    try {
        form->showMailbox(n, icons);
    } catch (...) {
        delete sub;
        throw;
    }
    connect(form, &TMailboxForm::keyPressed, this, [this] { setNotice(QString()); });
    if (!placed) {
        // The first place: wide enough for every column, which the area's own
        // choice (the list's size hint) is not, but no wider than the area.
        const QSize hint = sub->sizeHint();
        const int frame = std::max(0, hint.width() - form->sizeHint().width());
        int width = std::max(form->widthForAllColumns() + frame, hint.width());
        int height = hint.height();
        if (const QSize room = m_mdiArea->viewport()->size(); !room.isEmpty()) {
            width = std::min(width, room.width());
            height = std::min(height, room.height());
        }
        sub->resize(width, height);
    }
    sub->show();
    if (!placed) {
        // The area places a new window beside those already open, which may leave its
        // right or lower part outside: move it back in, keeping its size.
        const QSize room = m_mdiArea->viewport()->size();
        QPoint at = sub->pos();
        at.setX(std::max(0, std::min(at.x(), room.width() - sub->width())));
        at.setY(std::max(0, std::min(at.y(), room.height() - sub->height())));
        sub->move(at);
    }
    m_mdiArea->setActiveSubWindow(sub);
}

void TMailMainForm::OpenMailboxWindow(int N)
{
    try {
        showMailboxWindow(N);
    } catch (const std::exception &error) {
        ShowError(error, this);
    }
}

void TMailMainForm::DeleteBtnClick()
{
    if (FilterRunning)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (auto *mailbox = activeCommands<MailboxWindowCommands>())
        mailbox->DeleteSelected();
    else if (auto *message = activeCommands<MessageWindowCommands>())
        message->MoveToTrash();
    QApplication::restoreOverrideCursor();
}

void TMailMainForm::FileBtnClick()
{
    if (FilterRunning)
        return;
    if (auto *mailbox = activeCommands<MailboxWindowCommands>())
        mailbox->FileSelected();
    else if (auto *message = activeCommands<MessageWindowCommands>())
        message->TransferMessage();
}

// ---------------------------------------------------------------- the inbox filter run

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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        repaint();
    };
    steps.openInboxAndApplyFilters = [this] {
        OpenMailboxWindow(int(PrimaryMailbox::Inbox));
        ApplyInboxFilters(m_session.mailbox(), Gauge1());
    };
    steps.restoreOpenWindows = [this] { RestoreOpenWindows(); };
    struct MenusBack
    {
        TMailMainForm *form;
        // Menus merged while the run had the others disabled come back too.
        ~MenusBack() { form->setMenusEnabled(true); }
    } menusBack { this };
    ::FilterInbox(FilterRunning, m_session.settings(), steps);
}
