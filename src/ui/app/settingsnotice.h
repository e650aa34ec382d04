#pragma once

// Telling the user once that the settings file was damaged and defaults were used.

#include <QString>

class QWidget;

// Shows a message box for each damage report the settings store holds (at
// most one box per report), parented to `parent`. Call after LoadSettings at
// start-up; it returns at once when nothing was damaged.
void ShowSettingsDamageNotice(QWidget *parent);

// The text of that message box.
QString SettingsDamageText(const QString &file, const QString &keptAs);
