/*
 * Drains the settings store's damage reports one by one and passes each, worded as a sentence for
 * the user, to the start-up report as a warning. Taking continues until an empty report comes
 * back.
 */
#include "ui/main/settingsnotice.h"

#include "core/settings/settingsstore.h"
#include "ui/main/startupreport.h"

QString SettingsDamageText(const QString &file, const QString &keptAs)
{
    return u"The settings file " + file
        + u" was damaged. The settings that could not be read have been reset to their defaults. "
        + u"The damaged file was kept as " + keptAs + u'.';
}

void ShowSettingsDamageNotice(QWidget *parent)
{
    SettingsStore &store = SettingsStore::instance();
    for (SettingsStore::DamageReport report = store.takeDamageReport(); !report.isEmpty();
         report = store.takeDamageReport()) {
        StartupReport::add(SettingsDamageText(report.file, report.keptAs), parent);
    }
}
