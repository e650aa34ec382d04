#pragma once

// A fresh program folder and settings location for one test: nothing touches the user's files.

#include <QString>
#include <QTemporaryDir>

// Points $XDG_CONFIG_HOME and $XDG_DATA_HOME into a temporary folder, makes
// "<tmp>/home" the program folder, resets the Settings record to its
// defaults and keeps the secret service out (passwords go to the file).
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
