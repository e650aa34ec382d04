/*
 * Edits five POP3 accounts, one on each tab, and copies them between the controls and
 * settings.MultiPOP. The owner fills the tabs with loadControls(), runs the dialog and calls
 * storeControls() after it was accepted. Two checks guard the input: MultiPOPUseClick() when an
 * account is switched on, and okClicked() for all five tabs before the dialog may close.
 * storeControls() checks nothing itself and relies on the second.
 */
#include "ui/setup/multipopsetupdlg.h"

#include "core/settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString kFillAll = QStringLiteral("You must fill in all the fields to log onto the server");

// Accepts 1 to 65535, so "0" and "65536" fail, as does text that IsWholeNumber() refuses. The
// range is tested only after the conversion has succeeded.
bool isPort(const QString &text)
{
    int value = 0;
    return IsWholeNumber(text, &value) && value > 0 && value <= 65535;
}

// The tab number is added to the name, so "POP3Server" with i = 3 gives "POP3Server3" and the
// object names stay distinct across the tabs.
QLineEdit *newField(QWidget *parent, const QString &name, int i)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name + QString::number(i));
    field->setMinimumWidth(220);
    return field;
}

} // namespace

// Covers the four fields needed for a login. A port such as "0" is not empty and passes here;
// isPort() catches it in okClicked().
bool TMultiPOPSetupDlg::Tab::anyFieldEmpty() const
{
    return server->text().isEmpty() || port->text().isEmpty() || userID->text().isEmpty()
        || password->text().isEmpty();
}

TMultiPOPSetupDlg::TMultiPOPSetupDlg(QWidget *parent)
    : TSetupDialog(parent, QStringLiteral("Multi POP3 setup"), 0)
{
    setObjectName(QStringLiteral("MultiPOPSetupDlg"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    m_tabs->setUsesScrollButtons(false); // all five tabs in view
    // i runs from 1 to 5 as in the object names, the captions and settings.MultiPOP, while m_tab
    // counts from 0; hence the i - 1 here and in the other methods.
    for (int i = 1; i <= 5; ++i) {
        Tab &tab = m_tab[i - 1];
        auto *page = new QWidget(m_tabs);
        auto *form = new QFormLayout(page);
        tab.server = newField(page, QStringLiteral("POP3Server"), i);
        setHint(tab.server,
            QStringLiteral("| Enter the address of the POP3 server you use for sending messages"));
        form->addRow(QStringLiteral("POP3 Server:"), tab.server);
        tab.port = newField(page, QStringLiteral("POP3Port"), i);
        tab.port->setText(QStringLiteral("110"));
        // Replaces the minimum of 220 set by newField(), which would conflict with the maximum of
        // 80.
        tab.port->setMinimumWidth(60);
        tab.port->setMaximumWidth(80);
        setHint(tab.port, QStringLiteral("| Enter the POP3 port number"));
        auto *portRow = new QHBoxLayout;
        portRow->addWidget(tab.port);
        portRow->addWidget(new QLabel(QStringLiteral("(Default = 110)"), page));
        portRow->addStretch();
        form->addRow(QStringLiteral("POP3 Port:"), portRow);
        tab.userID = newField(page, QStringLiteral("POP3UserID"), i);
        setHint(tab.userID, QStringLiteral("Enter your user ID for this server"));
        form->addRow(QStringLiteral("User ID:"), tab.userID);
        tab.password = newField(page, QStringLiteral("POP3Password"), i);
        tab.password->setEchoMode(QLineEdit::Password);
        setHint(tab.password,
            QStringLiteral("| Enter the password you use for logging onto the POP3 server for "
                           "receiving e-mail"));
        form->addRow(QStringLiteral("Password:"), tab.password);
        tab.security = new QComboBox(page);
        tab.security->setObjectName(QStringLiteral("POP3Security") + QString::number(i));
        // The order matters: storeControls() saves the index as the setting, and the handler below
        // compares it with SecurityTls. A new entry in the middle would change the meaning of
        // stored values.
        tab.security->addItems(
            { QStringLiteral("None"), QStringLiteral("STLS"), QStringLiteral("TLS") });
        setHint(tab.security,
            QStringLiteral("| None: plain connection; STLS: encrypt on the POP3 port; TLS: "
                           "encrypted from the start (port 995)"));
        form->addRow(QStringLiteral("Security:"), tab.security);
        QLineEdit *port = tab.port;
        // The port follows the security choice only while it holds the other usual port: choosing
        // TLS turns 110 into 995, choosing None or STLS turns 995 into 110, and a port such as
        // 8110 stays. With the field as context object the connection ends when the field is
        // destroyed.
        connect(tab.security, &QComboBox::currentIndexChanged, port, [port](int index) {
            if (index == SecurityTls && port->text().trimmed() == u"110")
                port->setText(QStringLiteral("995"));
            else if (index != SecurityTls && port->text().trimmed() == u"995")
                port->setText(QStringLiteral("110"));
        });
        tab.use = new QCheckBox(QStringLiteral("Get mail from this server"), page);
        tab.use->setObjectName(QStringLiteral("MultiPOPUse") + QString::number(i));
        // clicked comes only from the user, unlike toggled, so loadControls() can tick a stored
        // account without starting the check and its message.
        connect(tab.use, &QCheckBox::clicked, this, [this, i] { MultiPOPUseClick(i); });
        form->addRow(tab.use);
        tab.deleteFromHost
            = new QCheckBox(QStringLiteral("Delete retrieved messages from host."), page);
        tab.deleteFromHost->setObjectName(QStringLiteral("DeleteFromHost") + QString::number(i));
        setHint(tab.deleteFromHost,
            QStringLiteral(
                "| Delete messages from the server after receiving them on your computer"));
        form->addRow(tab.deleteFromHost);
        m_tabs->addTab(page, QStringLiteral("Server ") + QString::number(i));
    }
    contentLayout()->addWidget(m_tabs);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel); // also Escape, as in every QDialog
    QPushButton *help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("HelpBtn"));
    // OK leads to okClicked(), which may keep the dialog open; Cancel leaves at once without a
    // check.
    connect(buttons, &QDialogButtonBox::accepted, this, &TMultiPOPSetupDlg::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { showHelp(helpTopic()); });
    contentLayout()->addWidget(buttons);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen();
}

void TMultiPOPSetupDlg::loadControls(const TSettings &settings)
{
    for (int i = 1; i <= 5; ++i) {
        const TMultiPOPEntry &entry = settings.MultiPOP[i];
        Tab &tab = m_tab[i - 1];
        tab.server->setText(entry.Server);
        tab.port->setText(QString::number(entry.Port));
        tab.userID->setText(entry.UserID);
        tab.password->setText(entry.Password);
        tab.use->setChecked(entry.Use);
        tab.deleteFromHost->setChecked(entry.DeleteFromHost);
        const QSignalBlocker blocker(tab.security); // keep the stored port as it is
        // The clamp keeps a stored index within the three entries: 7 is shown as TLS and -1 as
        // None. Without the blocker, loading TLS with port 110 would run the handler and turn the
        // port into 995.
        tab.security->setCurrentIndex(qBound(0, entry.Security, 2));
    }
}

void TMultiPOPSetupDlg::storeControls(TSettings &settings) const
{
    for (int i = 1; i <= 5; ++i) {
        TMultiPOPEntry &entry = settings.MultiPOP[i];
        const Tab &tab = m_tab[i - 1];
        // Blanks around the server name are dropped, but the user ID and password are kept exactly
        // as typed, since a blank may belong to them.
        entry.Server = tab.server->text().trimmed();
        // The result is not tested because okClicked() has already checked the port of every tab,
        // whether or not the account is in use.
        IsWholeNumber(tab.port->text(), &entry.Port);
        entry.UserID = tab.userID->text();
        entry.Password = tab.password->text();
        entry.Use = tab.use->isChecked();
        entry.DeleteFromHost = tab.deleteFromHost->isChecked();
        entry.Security = tab.security->currentIndex();
    }
}

void TMultiPOPSetupDlg::MultiPOPUseClick(int i)
{
    Tab &tab = m_tab[i - 1];
    // Only switching the account on needs the fields; switching it off always works.
    if (tab.use->isChecked() && tab.anyFieldEmpty()) {
        // The click has already ticked the box by now, so it is taken back before the message
        // appears.
        tab.use->setChecked(false);
        ShowSetupMessage(this, kFillAll);
    }
}

// Goes through the tabs in order and stops at the first problem, so the user gets one message at a
// time; accept() is reached only when all five tabs pass.
void TMultiPOPSetupDlg::okClicked()
{
    for (int i = 1; i <= 5; ++i) {
        const Tab &tab = m_tab[i - 1];
        // A field emptied after the box was ticked would leave an account
        // switched on that cannot log in.
        if (tab.use->isChecked() && tab.anyFieldEmpty()) {
            // The tab is brought to the front before the message, which does not say which server
            // is meant.
            m_tabs->setCurrentIndex(i - 1);
            ShowSetupMessage(this, kFillAll);
            return;
        }
        // Tested for accounts that are switched off too, because storeControls() saves all five
        // ports.
        if (!isPort(tab.port->text())) {
            m_tabs->setCurrentIndex(i - 1);
            ShowSetupMessage(this,
                QStringLiteral("You must specify a number for the port used by your POP3 server."));
            tab.port->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    accept();
}
