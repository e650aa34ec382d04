// The main window's receive side: the check-mail command over all accounts, and send-queued.

#include "ui/app/mainwindow.h"

struct TMailMainForm::ReceivePart
{
    // The sound player of the new-mail and no-mail sounds goes here.
};

void TMailMainForm::SharedDeleter::operator()(ReceivePart *p) const
{
    delete p;
}

void TMailMainForm::receiveCreate()
{
    m_receivePart.reset(new ReceivePart);
}

void TMailMainForm::CheckMail2Click(QObject *sender)
{
    // TODO(receive): one pass per account (main account, then each MultiPOP
    // entry in use). Each pass stops at once while FilterRunning. After each:
    // new mail → OpenMailboxWindow(1), "NewMail.wav", setNotice("You have new
    // mail waiting."); else, only for a QAction sender, "NoMail.wav" and
    // setNotice("You have no new mail waiting."); CheckCountdown :=
    // Settings.AutoCheckMinutes * 6; LoadSettings(); new mail with UseFilters →
    // FilterInbox().
    Q_UNUSED(sender);
}

void TMailMainForm::SendQueuedBtnClick()
{
    // TODO(send queued): nothing while FilterRunning.
}
