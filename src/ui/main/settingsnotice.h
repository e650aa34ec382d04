#pragma once

// Telling the user once that the settings file was damaged and defaults were used.

#include <QString>

class QWidget;

// Tells each damage report the settings store holds, once, through the start-up
// report (a box of its own, parented to `parent`, when no report is gathering).
// Call after LoadSettings at start-up; it returns at once when nothing was damaged.
void ShowSettingsDamageNotice(QWidget *parent);

// The text of that message box.
QString SettingsDamageText(const QString &file, const QString &keptAs);
