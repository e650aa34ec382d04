#pragma once

// The multi POP3 setup dialog: the five extra POP3 accounts, one tab each.

#include "ui/setup/setupdialogbase.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
struct TSettings;

class TMultiPOPSetupDlg : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TMultiPOPSetupDlg(QWidget *parent = nullptr);

    void loadControls(const TSettings &settings);
    void storeControls(TSettings &settings) const;

    // MultiPOPUse1Click to MultiPOPUse5Click: `i` is 1 to 5.
    void MultiPOPUseClick(int i);

private:
    struct Tab
    {
        QLineEdit *server = nullptr;
        QLineEdit *port = nullptr;
        QLineEdit *userID = nullptr;
        QLineEdit *password = nullptr;
        QCheckBox *use = nullptr;
        QCheckBox *deleteFromHost = nullptr;
        QComboBox *security = nullptr;
        bool anyFieldEmpty() const;
    };

    void okClicked();

    QTabWidget *m_tabs = nullptr;
    std::array<Tab, 5> m_tab;
};
