#pragma once

// The options dialog: mail checking, sending, viewing and the outside programs.

#include "ui/setup/setupdialogbase.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
struct TSettings;

class TOptionsForm : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TOptionsForm(QWidget *parent = nullptr);

    void loadControls(const TSettings &settings);
    void storeControls(TSettings &settings) const;

    // OK: closes unless the periodic check is on without a whole number of minutes.
    void OKBtnClick();

private:
    void BrowseBtnClick();
    void SoundBrnClick();
    QCheckBox *addCheck(
        class QLayout *layout, const QString &name, const QString &caption, const QString &hint);

    QCheckBox *AutoCheckStart = nullptr;
    QCheckBox *AutoCheckMail = nullptr;
    QLineEdit *MinutesEdt = nullptr;
    QCheckBox *AutoAddAddress = nullptr;
    QCheckBox *DeleteFromHost = nullptr;
    QCheckBox *SaveSent = nullptr;
    QCheckBox *FullHeaders = nullptr;
    QLineEdit *BrowserEdt = nullptr;
    QPushButton *BrowseBtn = nullptr;
    QLineEdit *SoundEdit = nullptr;
    QPushButton *SoundBrn = nullptr;
};

// Chooses a program file (the browser and sound recorder fields) with ChooseProgram:
// starting in the folder of `current` or /usr/bin. Empty when cancelled.
QString ChooseProgramFile(QWidget *parent, const QString &title, const QString &current);
