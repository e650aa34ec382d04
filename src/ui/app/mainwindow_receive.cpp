// The main window's receive side: the check-mail command over all accounts, and send-queued.

#include "core/app/receiveaccounts.h"
#include "core/app/receivepass.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "ui/app/getmailform.h"
#include "ui/app/mainwindow.h"
#include "ui/app/waveplayer.h"

#include <QAction>
#include <QPointer>

struct TMailMainForm::ReceivePart
{
    // MediaPlayer1: the new-mail and no-mail sounds. A child of the main window, so that it
    // goes with it.
    QPointer<TWavePlayer> player;
    // A check is going on: the passes are modal, but the system timer keeps ticking and a
    // check started inside one (a manual check has no 999999 countdown) would work on the
    // same files at the same time.
    bool checking = false;
};

void TMailMainForm::SharedDeleter::operator()(ReceivePart *p) const
{
    delete p;
}

void TMailMainForm::receiveCreate()
{
    m_receivePart.reset(new ReceivePart);
    auto *player = new TWavePlayer(this);
    player->setObjectName(QStringLiteral("MediaPlayer1"));
    m_receivePart->player = player;
}

namespace {

void playSound(TWavePlayer *player, const QString &name)
{
    if (player)
        player->play(ProgramFolder::filePath(name));
}

} // namespace

void TMailMainForm::CheckMail2Click(QObject *sender)
{
    if (!m_receivePart || m_receivePart->checking || !Mailbox() || !AttachmentManager())
        return;
    m_receivePart->checking = true;
    struct Done
    {
        ReceivePart *part;
        ~Done() { part->checking = false; }
    } done { m_receivePart.get() };

    // Only the menu item gives the no-mail feedback; the toolbar button, the timer, the
    // start-up check and the windows that ask for a check do not.
    const bool menuSender = qobject_cast<QAction *>(sender) != nullptr;
    // Each pass ends with LoadSettings, so each account is taken as the settings are then.
    for (int number = 0; number <= TMultiPOPList::Count; ++number) {
        if (number > 0 && !Settings.MultiPOP[number].Use)
            continue;
        const TReceiveAccount account = ReceiveAccountFor(Settings, number);
        if (FilterRunning)
            continue;
        bool newMail = false;
        {
            TReceivePass::Options options;
            options.UseKillFile = Settings.UseKillFile;
            options.AutoAddAddress = Settings.AutoAddAddress;
            TGetMailForm form(
                account, *Mailbox(), *AttachmentManager(), AddressBook2(), options, this);
            form.exec();
            newMail = form.NewMail();
            if (newMail) {
                OpenMailboxWindow(1);
                playSound(m_receivePart->player, QStringLiteral("NewMail.wav"));
                setNotice(QStringLiteral("You have new mail waiting."));
            } else if (menuSender) {
                playSound(m_receivePart->player, QStringLiteral("NoMail.wav"));
                setNotice(QStringLiteral("You have no new mail waiting."));
            }
        }
        CheckCountdown = AutoCheckTicks(Settings);
        LoadSettings();
        if (newMail && Settings.UseFilters)
            FilterInbox();
    }
}

void TMailMainForm::SendQueuedBtnClick()
{
    // TODO(send queued): nothing while FilterRunning.
}
