/*
 * Points the whole process at one temporary folder through its environment and the program folder,
 * and edits stored settings by loading, changing and saving them.
 */
#include "tempprogramfolder.h"

#include "core/settings/passwords.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"

#include <QDir>
#include <QFile>

TempProgramFolder::TempProgramFolder()
{
    QDir().mkpath(configHome());
    QDir().mkpath(m_dir.path() + u"/data");
    // The environment belongs to the process and outlives this object, so a test creates its
    // folder before anything that reads settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + u"/data"));
    ProgramFolder::set(home());
    Keyring::setAvailableForTesting(false);
}

QString TempProgramFolder::home() const
{
    return m_dir.path() + u"/home";
}

QString TempProgramFolder::configHome() const
{
    return m_dir.path() + u"/config";
}

QString TempProgramFolder::settingsFile() const
{
    return SettingsStore::fileForProgramFolder(home());
}

void changeStoredSettings(const std::function<void(TSettings &)> &change)
{
    TSettings settings;
    LoadSettings(settings, SettingsStore::instance());
    change(settings);
    SaveSettings(settings, SettingsStore::instance());
}
