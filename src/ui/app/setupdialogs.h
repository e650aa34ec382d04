#pragma once

// The setup and options dialogs of the "&Setup" menu, each run modally against Settings.

#include <functional>

class QWidget;

// Each reads the settings afresh (LoadSettings), shows its dialog modally and,
// on OK only, writes the controls back (SaveSettings). True when closed with OK.
bool runNetworkSetupDialog(QWidget *parent); // Setup1Click
bool runOptionsDialog(QWidget *parent); // Options1Click
bool runAdvancedOptionsDialog(QWidget *parent); // AdvancedOptions1Click
bool runMultiPOPSetupDialog(QWidget *parent); // MultiPOP3setup1Click
bool runSignatureDialog(QWidget *parent); // Signature1Click

// The dialogs' Help buttons call this with their help topic number; the main
// window installs its help window here. Without one, Help does nothing.
void setSetupDialogHelpHandler(std::function<void(QWidget *dialog, int topic)> handler);
