// The main window's "&Setup" dialogs of the settings.

#include "ui/app/helpwindow.h"
#include "ui/app/mainwindow.h"
#include "ui/app/setupdialogs.h"

// Connects the setup commands to their modal dialogs, each with this window as parent; setupCreate
// installs the help handler, so it belongs before the first dialog is opened.
void TMailMainForm::setupCreate()
{
    setSetupDialogHelpHandler([](QWidget *, int topic) { HelpTopic(topic); });
}

void TMailMainForm::Setup1Click()
{
    runNetworkSetupDialog(this);
}

void TMailMainForm::Options1Click()
{
    runOptionsDialog(this);
}

void TMailMainForm::AdvancedOptions1Click()
{
    runAdvancedOptionsDialog(this);
}

void TMailMainForm::MultiPOP3setup1Click()
{
    runMultiPOPSetupDialog(this);
}

void TMailMainForm::Signature1Click()
{
    runSignatureDialog(this);
}
