#pragma once

// TPasswordDlg: asks for the password of a POP3 account that has none stored.

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

// Caption "Password", "Please enter your password:", a field that shows "*" for each
// character, and OK. What is typed is used for one receive pass and never stored.
class TPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TPasswordDlg(QWidget *parent = nullptr);

    // Shows the prompt modally and returns the text confirmed with OK (empty when none was
    // typed); no answer when the prompt is cancelled (Escape or closed).
    static std::optional<QString> ask(QWidget *parent);

    QLineEdit *Password = nullptr;
    QPushButton *OKBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
