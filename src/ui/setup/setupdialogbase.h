#pragma once

// The frame the setup dialogs share: a status line for hints, the help topic, and screen centring.

#include "ui/main/helpwindow.h"

#include <QDialog>
#include <QString>

class QLabel;
class QVBoxLayout;

class TSetupDialog : public QDialog
{
    Q_OBJECT

public:
    TSetupDialog(QWidget *parent, const QString &caption, int helpTopic);

    // The text the status line shows (the part of a hint after "|").
    QString statusText() const;
    int helpTopic() const { return m_helpTopic; }

    // Shows `topic` through the help handler (none: Help does nothing); -1: the focused
    // control's ("helpTopic" property) or else the dialog's.
    void showHelp(int topic = -1);
    void setHelpHandler(HelpHandler handler) { m_help = std::move(handler); }

    // Tooltip: the hint's text before "|" (all of it without a "|");
    // status line: the text after it.
    static void setHint(QWidget *widget, const QString &hint);

protected:
    // The place for the dialog's own controls, above the status line.
    QVBoxLayout *contentLayout() const { return m_content; }
    void centreOnScreen();
    bool event(QEvent *event) override;

private:
    QVBoxLayout *m_content = nullptr;
    QLabel *m_status = nullptr;
    int m_helpTopic = 0;
    HelpHandler m_help;
};

// Shows a simple message box with an OK button (the dialogs' check messages).
void ShowSetupMessage(QWidget *parent, const QString &text);

// A whole decimal number (optionally signed) that fits in an int.
bool IsWholeNumber(const QString &text, int *value = nullptr);
