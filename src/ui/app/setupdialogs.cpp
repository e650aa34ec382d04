/*
 * Runs the setup dialogs against the global Settings. Four of them share one template, which needs
 * a dialog with loadControls and storeControls. The signature dialog goes its own way, because its
 * text lives in a separate file and only its on/off switch is a setting.
 */
#include "ui/app/setupdialogs.h"

#include "core/base/textlines.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "ui/app/advoptionsform.h"
#include "ui/app/multipopsetupdlg.h"
#include "ui/app/optionsform.h"
#include "ui/app/setupform.h"
#include "ui/app/signatureform.h"

namespace {

// Settings are read afresh before the dialog shows and written only on OK.
template<typename Dialog> bool exchange(QWidget *parent)
{
    Dialog dialog(parent);
    LoadSettings();
    dialog.loadControls(Settings);
    // Cancel leaves Settings as just loaded and writes nothing.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.storeControls(Settings);
    SaveSettings();
    return true;
}

} // namespace

bool runNetworkSetupDialog(QWidget *parent)
{
    return exchange<TSetupForm>(parent);
}

bool runOptionsDialog(QWidget *parent)
{
    return exchange<TOptionsForm>(parent);
}

bool runAdvancedOptionsDialog(QWidget *parent)
{
    return exchange<TAdvOptionsForm>(parent);
}

bool runMultiPOPSetupDialog(QWidget *parent)
{
    return exchange<TMultiPOPSetupDlg>(parent);
}

bool runSignatureDialog(QWidget *parent)
{
    const QString path = ProgramFolder::filePath(QStringLiteral("signatur.def"));
    const QStringList lines = TextLines::read(path);
    LoadSettings();
    TSignatureForm dialog(parent);
    dialog.setUseSignature(Settings.UseSignature);
    // With no lines read, the box starts unticked even if the setting is on.
    if (!lines.isEmpty())
        dialog.setLines(lines);
    else
        dialog.setUseSignature(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList edited = dialog.lines();
    // A ticked box with no text is stored as false, so an empty signature is not used.
    Settings.UseSignature = dialog.useSignature() && !edited.isEmpty();
    QString error;
    if (!TextLines::write(path, edited, &error))
        ShowSetupMessage(parent, u"The signature could not be saved in " + path + u": " + error);
    SaveSettings();
    return true;
}
