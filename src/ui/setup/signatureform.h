#pragma once

// The signature dialog: edits "signatur.def" in the program folder and the UseSignature setting.

#include "ui/setup/setupdialogbase.h"

#include <QStringList>

class QCheckBox;
class QPlainTextEdit;
class QToolButton;

class TSignatureForm : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TSignatureForm(QWidget *parent = nullptr);

    void setUseSignature(bool use);
    bool useSignature() const;
    void setLines(const QStringList &lines);
    // The editor's lines; an empty editor has none.
    QStringList lines() const;

    // Replaces the editor's text with the lines of `path`.
    bool loadFile(const QString &path);

private:
    void SpeedButton1Click();

    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *UseSignature = nullptr;
    QToolButton *SpeedButton1 = nullptr;
};
