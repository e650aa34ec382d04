#pragma once

// The setup and options dialogs of the "&Setup" menu, each run modally against the session's
// settings.

#include "ui/main/helpwindow.h"

class MailSession;
class QWidget;

// Each reads the settings afresh (loadSettings), shows its dialog modally and,
// on OK only, writes the controls back (saveSettings). True when closed with OK.
// The dialog's Help shows its topics through `help`.
bool runNetworkSetupDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});
bool runOptionsDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});
bool runAdvancedOptionsDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});
bool runMultiPOPSetupDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});
bool runSignatureDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});
