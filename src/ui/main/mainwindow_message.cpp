// The main window's commands on the active message window (the toolbar's "Previous", "Next" and
// "Reply" buttons; a message window merges its own "&Message" menu).

#include "ui/main/formposition.h"
#include "ui/main/mainwindow.h"
#include "ui/read/viewmailform.h"

QWidget *TMailMainForm::createMessageWindow()
{
    auto *form = new TViewMailForm(m_session);
    QMdiSubWindow *sub = addChildWindow(form);
    RestoreFormPosition(form, QStringLiteral("MessageViewer"));
    sub->show();
    return form;
}

void TMailMainForm::runOnActiveMessage(void (MessageWindowCommands::*command)())
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        (message->*command)();
}

void TMailMainForm::PreviousBtnClick()
{
    runOnActiveMessage(&MessageWindowCommands::ShowPreviousMessage);
}

void TMailMainForm::NextBtnClick()
{
    runOnActiveMessage(&MessageWindowCommands::ShowNextMessage);
}

void TMailMainForm::Reply1Click()
{
    runOnActiveMessage(&MessageWindowCommands::ReplyToMessage);
}

void TMailMainForm::ForwardBtnClick()
{
    runOnActiveMessage(&MessageWindowCommands::ForwardMessage);
}

void TMailMainForm::RedirectBtnClick()
{
    runOnActiveMessage(&MessageWindowCommands::RedirectMessage);
}
