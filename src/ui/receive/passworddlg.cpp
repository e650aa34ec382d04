/*
 * Builds a small password prompt of fixed size and returns what was typed in it: ask() creates the
 * dialog, runs it with exec() and reads the field after OK, while any other way out gives an empty
 * optional.
 */
#include "ui/receive/passworddlg.h"

#include "ui/main/decorations.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TPasswordDlg::TPasswordDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Password"));
    // No system buttons: OK is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Please enter your password:"), this);
    layout->addWidget(label);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    label->setBuddy(Password);
    layout->addWidget(Password);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    layout->addWidget(OKBtn, 0, Qt::AlignHCenter);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // At least 260 wide; the size hint is read last, when the label, the field and the button are
    // all in the layout.
    setFixedSize(qMax(260, sizeHint().width()), sizeHint().height());
}

void TPasswordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
    // The field takes the focus on every show, so typing can begin without a click.
    Password->setFocus();
}

std::optional<QString> TPasswordDlg::ask(QWidget *parent)
{
    TPasswordDlg dlg(parent);
    // Escape or closing the prompt: no answer, rather than an empty password.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is returned by value, because dlg and its field are destroyed when this function
    // returns.
    return dlg.Password->text();
}
