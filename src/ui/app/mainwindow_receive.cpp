// The main window's receive side: the check-mail command (TReceiveRun over all accounts, with
// this window as its view), and send-queued.

#include "core/app/receiverun.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "ui/app/getmailform.h"
#include "ui/app/mainwindow.h"
#include "ui/app/waveplayer.h"

#include <QAction>
#include <QPointer>

namespace {

void playSound(TWavePlayer *player, const QString &name)
{
    if (player)
        player->play(ProgramFolder::filePath(name));
}

} // namespace

// What a check shows and asks: each pass in its "Getting Mail" window, the questions and boxes
// in front of that window, and what follows a pass in the main window.
struct TMailMainForm::ReceivePart final : TReceiveRunView
{
    explicit ReceivePart(TMailMainForm *window) : window(window) { }

    bool filterRunning() override { return window->FilterRunning; }
    void runPass(TReceivePass &pass) override
    {
        TGetMailForm form(pass, window);
        shown = &form;
        form.exec();
        shown = nullptr;
    }
    QString askPassword() override { return shown ? shown->askPassword() : QString(); }
    bool askTrustCertificate(const TCertificateInfo &info) override
    {
        return shown && shown->askTrust(info);
    }
    void showErrorBox(const QString &caption, const QString &text) override
    {
        if (shown)
            shown->showErrorBox(caption, text);
    }
    void newMail() override
    {
        window->OpenMailboxWindow(1);
        playSound(player, QStringLiteral("NewMail.wav"));
        window->setNotice(QStringLiteral("You have new mail waiting."));
    }
    void noNewMail() override
    {
        playSound(player, QStringLiteral("NoMail.wav"));
        window->setNotice(QStringLiteral("You have no new mail waiting."));
    }
    void passOver() override
    {
        window->CheckCountdown = AutoCheckTicks(Settings);
        LoadSettings();
    }
    void filterInbox() override { window->FilterInbox(); }

    TMailMainForm *window;
    // MediaPlayer1: the new-mail and no-mail sounds. A child of the main window, so that it
    // goes with it.
    QPointer<TWavePlayer> player;
    // The window of the pass being run.
    QPointer<TGetMailForm> shown;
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
    m_receivePart.reset(new ReceivePart(this));
    auto *player = new TWavePlayer(this);
    player->setObjectName(QStringLiteral("MediaPlayer1"));
    m_receivePart->player = player;
}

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
    TReceiveRun(Settings, *Mailbox(), *AttachmentManager(), AddressBook2(), *m_receivePart)
        .run(menuSender);
}

void TMailMainForm::SendQueuedBtnClick()
{
    // TODO(send queued): nothing while FilterRunning.
}
