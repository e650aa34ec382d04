#pragma once

// The network setup dialog: the user, the SMTP server and the main POP3 account.

#include "ui/setup/setupdialogbase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
struct TSettings;

class TSetupForm : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TSetupForm(QWidget *parent = nullptr);

    void loadControls(const TSettings &settings);
    void storeControls(TSettings &settings) const;

    // The text a checked tag names in the messages ("your user ID." ...).
    static QString tagText(int tag);
    // The check run when a tagged field loses the focus; false when it failed
    // (the message was shown and the focus put back).
    bool UserEdtExit(QLineEdit *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void okClicked();
    void securityChanged(int index);
    void smtpSecurityChanged(int index);
    QLineEdit *addField(class QFormLayout *form, const QString &label, const QString &name, int tag,
        const QString &hint = QString());
    void failCheck(QLineEdit *field, const QString &message);

    QLineEdit *NameEdt = nullptr;
    QLineEdit *UserEdt = nullptr;
    QLineEdit *ReturnAddressEdt = nullptr;
    QLineEdit *OrganizationEdt = nullptr;
    QLineEdit *SMTPServerEdt = nullptr;
    QLineEdit *SMTPPortEdt = nullptr;
    QComboBox *SMTPSecurityBox = nullptr;
    QLineEdit *SMTPUserEdt = nullptr;
    QLineEdit *SMTPPasswordEdt = nullptr;
    QCheckBox *SMTPAllowPlainAuthBox = nullptr;
    QLineEdit *POP3Server = nullptr;
    QLineEdit *POP3Port = nullptr;
    QLineEdit *POP3PasswordEdt = nullptr;
    QComboBox *POP3SecurityBox = nullptr;
    QWidget *m_cancelButton = nullptr;
    QWidget *m_helpButton = nullptr;
    bool m_checking = false;
};
