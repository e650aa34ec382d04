// The main window's steps and commands that work on the mailbox store, the
// attachment store and their windows (mailbox windows, mailbox manager).

#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "ui/app/errorhandler.h"
#include "ui/app/mainwindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>

struct TMailMainForm::StorePart
{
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
    // once that operation is over.
    connect(m_mailbox.get(), &TNMailBox::mailBoxDamaged, this, [this](const MailBoxDamage &damage) {
        QMetaObject::invokeMethod(
            this,
            [this, text = damage.text()] {
                QMessageBox::warning(this, QStringLiteral("Mavrel"), text);
            },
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
    try {
        m_mailbox->setMailBoxDirectory(ProgramFolder::filePath(QStringLiteral("mailbox")));
        // Finishes or undoes what a crash or power cut interrupted last time.
        m_mailbox->RecoverMailBoxes();
    } catch (const StoreError &error) {
        ShowError(error, this);
    }
}

void TMailMainForm::emptyTrashCan()
{
    try {
        if (m_mailbox->MailBoxes().size() >= 3)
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
    for (int n = 1; n <= count; ++n) {
        if (m_gauge->value() < 100)
            m_gauge->setValue(qMin(100, m_gauge->value() + stepSize));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            m_mailbox->setCurrentMailBoxNumber(n);
            if (m_mailbox->CurrentNMailBoxTrash() > allowed)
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
    // TODO(store): a TMailBoxManager child form (MailboxManagerCommands),
    // added with addChildWindow(); nullptr until it exists.
    Q_UNUSED(editPanel);
    return nullptr;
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

void TMailMainForm::MailBoxManClick()
{
    QMdiSubWindow *open = findChildWindow(ChildKind::MailboxManager);
    if (!open) {
        showMailboxManager(false);
        return;
    }
    m_mdiArea->setActiveSubWindow(open);
    if (open->isMinimized()) {
        open->showNormal();
        return;
    }
    if (MailboxManagerCommands *manager = managerOf(open))
        manager->setEditPanelVisible(!manager->editPanelVisible());
    open->resize(540, 294);
}

void TMailMainForm::SelectMailBox1Click()
{
    QMdiSubWindow *open = findChildWindow(ChildKind::MailboxManager);
    if (!open) {
        showMailboxManager(false);
        return;
    }
    m_mdiArea->setActiveSubWindow(open);
    if (open->isMinimized()) {
        open->showNormal();
        return;
    }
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

void TMailMainForm::OpenMailboxWindow(int N)
{
    for (QMdiSubWindow *child : childWindows()) {
        auto *window = dynamic_cast<MailboxWindowCommands *>(childWindowOf(child));
        if (window && window->mailboxNumber() == N) {
            if (child->isMinimized())
                child->showNormal();
            m_mdiArea->setActiveSubWindow(child);
            return;
        }
    }
    // TODO(store): create the mailbox window of mailbox N (title = its
    // description, place restored under it), its list's columns, icons
    // (Icon(StatusIcon::...)), MailboxNumber and Mailbox(); addChildWindow; show.
}

void TMailMainForm::StoreOpenWindows()
{
    // TODO(store): the record of open child windows (sections
    // "SavedChildWindows", "AddressBook", "MailBox"), moving Gauge1.
}

void TMailMainForm::RestoreOpenWindows()
{
    // TODO(store): reopen the recorded mailbox windows (last recorded first),
    // the address book window and the mailbox manager (MailBoxManClick()).
}

void TMailMainForm::MailboxFontClick()
{
    // TODO(store): "MailboxViewerFont", sizes 8 to 12, every mailbox window's list.
}

void TMailMainForm::MessageeditorFontClick()
{
    // TODO(store): "EditorFont", sizes 8 to 24, every compose window's editor.
}

void TMailMainForm::ViewerFontClick()
{
    // TODO(store): "MessageViewerFont", sizes 8 to 13, every message window's viewer.
}
