#pragma once

// The advanced options dialog: close-down compaction, open windows, filters and the kill file.

#include "ui/setup/setupdialogbase.h"

class QCheckBox;
class QSpinBox;
struct TSettings;

class TAdvOptionsForm : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TAdvOptionsForm(QWidget *parent = nullptr);

    void loadControls(const TSettings &settings);
    void storeControls(TSettings &settings) const;

private:
    QSpinBox *WasteEdt = nullptr;
    QCheckBox *SaveOpenWindows = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
};
