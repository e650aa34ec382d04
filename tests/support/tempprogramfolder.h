#pragma once

// A fresh program folder and settings location for one test: nothing touches the user's files.

#include <QString>
#include <QTemporaryDir>
#include <functional>

struct TSettings;

// Points $XDG_CONFIG_HOME and $XDG_DATA_HOME into a temporary folder, makes
// "<tmp>/home" the program folder and keeps the secret service out (passwords go to the file).
class TempProgramFolder
{
public:
    TempProgramFolder();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const; // the program folder
    QString configHome() const; // $XDG_CONFIG_HOME
    QString settingsFile() const; // the settings file of home()

private:
    QTemporaryDir m_dir;
};

// Changes the settings stored for the program folder as a run of the program would: loads them
// (a first run writes every default), lets `change` edit the record, saves it.
void changeStoredSettings(const std::function<void(TSettings &)> &change);
