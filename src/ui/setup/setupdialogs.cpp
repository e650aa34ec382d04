/*
 * Runs each setup dialog modally against the session's settings. Four of the entry points differ
 * only in the dialog class they give to exchange, which loads, shows and stores. The signature
 * dialog takes its own path because its text lives in a file and only its on/off flag is a
 * setting.
 */
#include "ui/setup/setupdialogs.h"

#include "core/base/textlines.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "ui/setup/advoptionsform.h"
#include "ui/setup/multipopsetupdlg.h"
#include "ui/setup/optionsform.h"
#include "ui/setup/setupform.h"
#include "ui/setup/signatureform.h"

namespace {

// Settings are read afresh before the dialog shows and written only on OK.
template<typename Dialog>
bool exchange(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    // Any class used here needs a constructor taking the parent, setHelpHandler, loadControls and
    // storeControls; the template calls them by name, with no common interface behind them.
    Dialog dialog(parent);
    dialog.setHelpHandler(help);
    session.loadSettings();
    dialog.loadControls(session.settings());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog is a local object that outlives exec(), so its controls can still be read after
    // it has closed.
    dialog.storeControls(session.settings());
    session.saveSettings();
    return true;
}

} // namespace

bool runNetworkSetupDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    return exchange<TSetupForm>(session, parent, help);
}

bool runOptionsDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    return exchange<TOptionsForm>(session, parent, help);
}

bool runAdvancedOptionsDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    return exchange<TAdvOptionsForm>(session, parent, help);
}

bool runMultiPOPSetupDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    return exchange<TMultiPOPSetupDlg>(session, parent, help);
}

bool runSignatureDialog(MailSession &session, QWidget *parent, const HelpHandler &help)
{
    const QString path = ProgramFolder::filePath(QStringLiteral("signatur.def"));
    const QStringList lines = TextLines::read(path);
    session.loadSettings();
    TSettings &settings = session.settings();
    TSignatureForm dialog(parent);
    dialog.setHelpHandler(help);
    dialog.setUseSignature(settings.UseSignature);
    // Without any lines the box starts unticked, whatever the stored flag says.
    if (!lines.isEmpty())
        dialog.setLines(lines);
    else
        dialog.setUseSignature(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList edited = dialog.lines();
    // An empty signature cannot be in use: a ticked box with no lines is stored as false.
    settings.UseSignature = dialog.useSignature() && !edited.isEmpty();
    QString error;
    if (!TextLines::write(path, edited, &error))
        ShowSetupMessage(parent, u"The signature could not be saved in " + path + u": " + error);
    session.saveSettings();
    return true;
}
