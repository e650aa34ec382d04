// The main window's steps and commands that work on the mailbox store, the
// attachment store and their windows (mailbox windows, mailbox manager).

#include "core/app/receivejournal.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/fileproblem.h"
#include "core/store/mailbox.h"
#include "ui/app/errorhandler.h"
#include "ui/app/formposition.h"
#include "ui/app/mainwindow.h"
#include "ui/app/startupreport.h"
#include "ui/store/childwindows.h"
#include "ui/store/mailboxform.h"
#include "ui/store/mailboxmanager.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QSet>
#include <functional>

struct TMailMainForm::StorePart
{
    // Mailboxes (file names) the user has been told are damaged.
    QSet<QString> damaged;
    // Mailboxes the start-up work could not open: the user has been told, and the close-down
    // leaves them alone rather than tell it again.
    QSet<QString> unusable;
    // The start-up work told that nothing can be saved in the mailbox folder.
    bool folderToldAtStart = false;

    // Whether the close-down can write in the mailbox folder dir. When it cannot, its store
    // work is left out, and the cause is told unless the start-up told it already.
    bool closeDownCanWrite(const QString &dir)
    {
        const QString problem = FileProblem::folderWriteProblem(dir);
        if (problem.isEmpty())
            return true;
        if (!folderToldAtStart) {
            StartupReport::add(problem);
            folderToldAtStart = true;
        }
        return false;
    }
};

void TMailMainForm::SharedDeleter::operator()(TNMailBox *p) const
{
    delete p;
}

void TMailMainForm::SharedDeleter::operator()(TAttachmentManager *p) const
{
    delete p;
}

void TMailMainForm::SharedDeleter::operator()(StorePart *p) const
{
    delete p;
}

void TMailMainForm::storeCreate()
{
    m_storePart.reset(new StorePart);
    m_mailbox.reset(new TNMailBox);
    // A damaged mailbox is found inside a store operation: tell the user
    // once that operation is over (or in the one box of the start-up work).
    connect(m_mailbox.get(), &TNMailBox::mailBoxDamaged, this, [this](const MailBoxDamage &damage) {
        m_storePart->damaged.insert(damage.mailBoxName);
        if (StartupReport::gathering()) {
            StartupReport::add(damage.text(), this);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, text = damage.text()] { StartupReport::add(text, this); },
            Qt::QueuedConnection);
    });
    m_attachmentManager.reset(new TAttachmentManager(ProgramFolder::path()));
}

void TMailMainForm::storeCatalogue()
{
    m_mailbox->setMailBoxes(Settings.Mailboxes);
}

void TMailMainForm::storeDirectory()
{
    bool folderMade = true;
    try {
        m_mailbox->setMailBoxDirectory(ProgramFolder::filePath(QStringLiteral("mailbox")));
    } catch (const StoreError &error) {
        ShowError(error, this);
        folderMade = QFileInfo(MailBoxDirectory()).isDir();
    }
    // The attachment index was checked (and a damaged one repaired) when the store was made.
    for (const AttachmentDamage &damage : m_attachmentManager->damageReports())
        StartupReport::add(damage.text(), this);
    // A folder that cannot be written in is told once, in words; every step below that
    // writes meets the same cause, and the start-up report keeps one line for it.
    const QString problem = FileProblem::folderWriteProblem(MailBoxDirectory());
    m_storePart->folderToldAtStart = !problem.isEmpty();
    if (!folderMade)
        return; // said above: without the folder no mailbox can be looked at
    if (!problem.isEmpty())
        StartupReport::add(problem, this);
    try {
        // Finishes or undoes what a crash or power cut interrupted last time.
        m_mailbox->RecoverMailBoxes();
        // Then a check that was cut off: its stored messages' identifiers are recorded
        // before the user can move those messages away.
        RecoverInterruptedReceives(*m_mailbox, *m_attachmentManager);
    } catch (const StoreError &error) {
        ShowError(error, this);
    }
    // Every mailbox of the catalogue opened once, so that one that cannot be (a name that is
    // no file name, a missing index) is told now, with the rest, and not at every use.
    const int count = int(m_mailbox->MailBoxes().size());
    for (int n = 1; n <= count; ++n) {
        const QString name = m_mailbox->GetMailBoxName(n);
        try {
            m_mailbox->setCurrentMailBoxNumber(n);
        } catch (const StoreError &error) {
            m_storePart->unusable.insert(name);
            if (name.isEmpty())
                StartupReport::add(
                    QStringLiteral("The mailbox \"%1\" has no file name in the list of "
                                   "mailboxes; it cannot be opened.")
                        .arg(m_mailbox->GetMailBoxDescription(n)),
                    this);
            else if (!m_storePart->damaged.contains(name))
                ShowError(error, this);
        }
    }
}

void TMailMainForm::emptyTrashCan()
{
    if (m_mailbox->MailBoxes().size() < 3
        || m_storePart->unusable.contains(m_mailbox->GetMailBoxName(3))
        || !m_storePart->closeDownCanWrite(MailBoxDirectory()))
        return;
    try {
        m_mailbox->EmptyMailBox(3);
    } catch (const StoreError &error) {
        ShowError(error, this);
    }
}

void TMailMainForm::compactMailboxes()
{
    const qint64 allowed = qint64(Settings.Waste) * 1024;
    const int count = int(m_mailbox->MailBoxes().size());
    if (count == 0)
        return;
    const int stepSize = (100 - m_gauge->value()) / count;
    const bool canWrite = m_storePart->closeDownCanWrite(MailBoxDirectory());
    for (int n = 1; n <= count; ++n) {
        if (m_gauge->value() < 100)
            m_gauge->setValue(qMin(100, m_gauge->value() + stepSize));
        if (!canWrite || m_storePart->unusable.contains(m_mailbox->GetMailBoxName(n)))
            continue;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            m_mailbox->setCurrentMailBoxNumber(n);
            // A mailbox repaired in this run may hold, as waste, the bytes of messages its
            // damage cost: they stay until a later run, once the user has read the report.
            if (m_mailbox->CurrentNMailBoxTrash() > allowed
                && !m_mailbox->wasRepaired(m_mailbox->CurrentMailBoxName()))
                m_mailbox->CompactMailBox();
        } catch (const StoreError &error) {
            // One mailbox that cannot be compacted does not keep the others as they are.
            QApplication::restoreOverrideCursor();
            ShowError(error, this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        QApplication::restoreOverrideCursor();
        QCoreApplication::processEvents();
    }
}

QString TMailMainForm::MailBoxDirectory() const
{
    if (Mailbox() && !Mailbox()->MailBoxDirectory().isEmpty())
        return Mailbox()->MailBoxDirectory();
    return ProgramFolder::filePath(QStringLiteral("mailbox")) + u'/';
}

QStringList TMailMainForm::storeTempFiles() const
{
    return AttachmentManager() ? AttachmentManager()->TempFiles() : QStringList();
}

QWidget *TMailMainForm::createMailboxManager(bool editPanel)
{
    auto *manager = new TMailBoxManager(
        Mailbox(), Settings, [this](int n) { OpenMailboxWindow(n); }, [] { SaveSettings(); });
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
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form);
    if (!sub)
        sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    if (!sub)
        sub = addChildWindow(form);
    if (editPanel)
        sub->resize(540, 294);
    sub->show();
}

namespace {

MailboxManagerCommands *managerOf(QMdiSubWindow *sub)
{
    return dynamic_cast<MailboxManagerCommands *>(childWindowOf(sub));
}

} // namespace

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

// Opens the manager (its plain list) when it is not open, or brings it forward and out of
// its minimised state; returns it only when it was open and showing already.
static QMdiSubWindow *managerShownAlready(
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

void TMailMainForm::DeleteBtnClick()
{
    if (FilterRunning)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (auto *mailbox = dynamic_cast<MailboxWindowCommands *>(childWindowOf(activeChild())))
        mailbox->DeleteSelected();
    else if (auto *message = dynamic_cast<MessageWindowCommands *>(childWindowOf(activeChild())))
        message->MoveToTrash();
    QApplication::restoreOverrideCursor();
}

void TMailMainForm::FileBtnClick()
{
    if (FilterRunning)
        return;
    if (auto *mailbox = dynamic_cast<MailboxWindowCommands *>(childWindowOf(activeChild())))
        mailbox->FileSelected();
    else if (auto *message = dynamic_cast<MessageWindowCommands *>(childWindowOf(activeChild())))
        message->TransferMessage();
}

namespace {

// Opens the mailbox window of mailbox n, or brings the open one forward.
// Throws when the mailbox cannot be shown (not in the catalogue, files
// missing); no window is left behind then.
void openMailboxWindow(TMailMainForm &main, int n)
{
    for (QMdiSubWindow *child : main.childWindows()) {
        auto *window = dynamic_cast<MailboxWindowCommands *>(childWindowOf(child));
        if (window && window->mailboxNumber() == n) {
            if (child->isMinimized())
                child->showNormal();
            main.mdiArea()->setActiveSubWindow(child);
            return;
        }
    }
    auto *form = new TMailboxForm(main.Mailbox());
    QMdiSubWindow *sub = main.addChildWindow(form);
    const QString description = main.Mailbox()->GetMailBoxDescription(n);
    form->setWindowTitle(description);
    RestoreFormPosition(form, description);
    TMailboxForm::Icons icons;
    icons.read = main.Icon(StatusIcon::MAIL_READ);
    icons.unread = main.Icon(StatusIcon::MAIL_UNREAD);
    icons.sent = main.Icon(StatusIcon::MAIL_SENT);
    icons.attachment = main.Icon(StatusIcon::MAIL_ATTACHMENT);
    icons.queued = main.Icon(StatusIcon::MAIL_QUEUED);
    try {
        form->showMailbox(n, icons);
    } catch (...) {
        delete sub;
        throw;
    }
    QObject::connect(
        form, &TMailboxForm::keyPressed, &main, [&main] { main.setNotice(QString()); });
    sub->show();
    main.mdiArea()->setActiveSubWindow(sub);
}

// The main window as the record of open windows sees it.
class MainWindowChildren : public ChildWindowsHost
{
public:
    MainWindowChildren(TMailMainForm &main, std::function<QMdiSubWindow *()> openAddressBook,
        std::function<QMdiSubWindow *()> toggleManager)
        : m_main(main)
        , m_openAddressBook(std::move(openAddressBook))
        , m_toggleManager(std::move(toggleManager))
    { }

    QList<QMdiSubWindow *> childWindows() const override { return m_main.childWindows(); }
    QMdiSubWindow *activeChild() const override { return m_main.activeChild(); }
    QProgressBar *gauge() const override { return m_main.Gauge1(); }
    int mailboxCount() const override { return int(m_main.Mailbox()->MailBoxes().size()); }
    void openMailboxWindow(int n) override { ::openMailboxWindow(m_main, n); }
    QMdiSubWindow *openAddressBook() override { return m_openAddressBook(); }
    QMdiSubWindow *toggleMailboxManager() override { return m_toggleManager(); }

private:
    TMailMainForm &m_main;
    std::function<QMdiSubWindow *()> m_openAddressBook;
    std::function<QMdiSubWindow *()> m_toggleManager;
};

} // namespace

void TMailMainForm::OpenMailboxWindow(int N)
{
    try {
        openMailboxWindow(*this, N);
    } catch (const std::exception &error) {
        ShowError(error, this);
    }
}

void TMailMainForm::StoreOpenWindows()
{
    if (!Settings.SaveOpenWindows)
        return;
    MainWindowChildren host(
        *this, [] { return nullptr; }, [] { return nullptr; });
    ::StoreOpenWindows(host, SettingsStore::instance());
}

void TMailMainForm::RestoreOpenWindows()
{
    if (!Settings.SaveOpenWindows)
        return;
    MainWindowChildren host(
        *this,
        [this]() -> QMdiSubWindow * {
            // As the address book command opens it, also during a filter run.
            if (QMdiSubWindow *open = findChildWindow(ChildKind::AddressBookWindow))
                return open;
            QWidget *form = createAddressBookWindow();
            if (!form)
                return nullptr;
            QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form);
            if (!sub)
                sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
            if (!sub)
                sub = addChildWindow(form);
            sub->show();
            return sub;
        },
        [this] {
            MailBoxManClick();
            return findChildWindow(ChildKind::MailboxManager);
        });
    ::RestoreOpenWindows(host, SettingsStore::instance());
}

namespace {

void runFontCommand(TMailMainForm &main, DisplayFont which)
{
    const DisplayFontInfo info = displayFontInfo(which);
    RunFontCommand(
        which, SettingsStore::instance(),
        [&main, &info](const QFont &initial, int minimumSize, int maximumSize) {
            return chooseFontInDialog(&main, info.title, initial, minimumSize, maximumSize);
        },
        main.childWindows());
}

} // namespace

void TMailMainForm::MailboxFontClick()
{
    runFontCommand(*this, DisplayFont::MailboxList);
}

void TMailMainForm::MessageeditorFontClick()
{
    runFontCommand(*this, DisplayFont::MessageEditor);
}

void TMailMainForm::ViewerFontClick()
{
    runFontCommand(*this, DisplayFont::MessageViewer);
}
