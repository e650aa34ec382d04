// The main window's "&Mail" commands: the check over all accounts, new messages and send-queued.

#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "ui/receive/getmailform.h"
#include "ui/main/mainwindow.h"
#include "ui/receive/waveplayer.h"

#include <QAction>
#include <QApplication>

namespace {

void playSound(TWavePlayer *player, const QString &name)
{
    if (player)
        player->play(ProgramFolder::filePath(name));
}

} // namespace

void TMailMainForm::CheckMail2Click(QObject *sender)
{
    if (m_checking)
        return;
    m_checking = true;
    struct Done
    {
        bool &checking;
        ~Done() { checking = false; }
    } done { m_checking };

    // Only the menu item gives the no-mail feedback; the toolbar button, the timer, the
    // start-up check and the windows that ask for a check do not.
    const bool menuSender = qobject_cast<QAction *>(sender) != nullptr;
    const TSettings &settings = m_session.settings();
    // Each pass ends with loadSettings, so each account is taken as the settings are then.
    for (int number = 0; number <= TMultiPOPList::Count; ++number) {
        if (number > 0 && !settings.MultiPOP[number].Use)
            continue;
        const TReceiveAccount account = ReceiveAccountFor(settings, number);
        if (FilterRunning)
            continue;
        bool newMail = false;
        {
            TReceivePass::Options options;
            options.UseKillFile = settings.UseKillFile;
            options.AutoAddAddress = settings.AutoAddAddress;
            options.certificates = m_session.certificates();
            TGetMailForm form(account, m_session.mailbox(), m_session.attachments(),
                &m_session.addressBook(), options, this);
            if (m_receiveClientSetup)
                form.pass()->configureClient = m_receiveClientSetup;
            form.exec();
            newMail = form.NewMail();
            if (newMail) {
                OpenMailboxWindow(1);
                playSound(m_player, QStringLiteral("NewMail.wav"));
                setNotice(QStringLiteral("You have new mail waiting."));
            } else if (menuSender) {
                playSound(m_player, QStringLiteral("NoMail.wav"));
                setNotice(QStringLiteral("You have no new mail waiting."));
            }
        }
        CheckCountdown = AutoCheckTicks(settings);
        m_session.loadSettings();
        if (newMail && settings.UseFilters)
            FilterInbox();
    }
}

void TMailMainForm::NewBtnClick()
{
    if (guarded())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    createComposeWindow(QStringLiteral("New Message"), QString());
    QApplication::restoreOverrideCursor();
}

QWidget *TMailMainForm::createComposeWindow(const QString &caption, const QString &to)
{
    // TODO(compose): a TNewMessageForm captioned `caption` with `to` in its
    // To field, added with addChildWindow() and shown; nullptr when it fails.
    Q_UNUSED(caption);
    Q_UNUSED(to);
    return nullptr;
}

void TMailMainForm::SendQueuedBtnClick()
{
    // TODO(send queued): nothing while FilterRunning.
}
