/*
 * Builds the dialog for the user's identity and the SMTP and POP3 servers, and checks its fields
 * when the focus leaves them and again, for the ports, on OK. addField gives a checked field a tag
 * and the event filter; eventFilter queues UserEdtExit, which picks the test and the message by
 * tag, and failCheck shows the message and brings the focus back. While that runs, m_checking
 * stops further focus changes from starting new checks. The security boxes adjust the port texts,
 * except while loadControls fills them.
 */
#include "ui/setup/setupform.h"

#include "core/settings/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace {

// The tags of the SMTP and POP3 port fields. They must match the numbers given to addField in the
// constructor and the cases in tagText.
constexpr int kPortTags[] = { 4, 6 };

bool isPortTag(int tag)
{
    return tag == kPortTags[0] || tag == kPortTags[1];
}

// A field without the property gives an invalid QVariant, which converts to 0. That agrees with
// addField, which leaves the property off for tag 0.
int tagOf(const QObject *field)
{
    return field->property("tag").toInt();
}

QString portText(int port)
{
    return QString::number(port);
}

// A port is a whole number a TCP connection can use.
bool isPort(const QString &text)
{
    // "1" and "65535" pass; an empty text, "0", "-1" and "65536" do not.
    int value = 0;
    return IsWholeNumber(text, &value) && value > 0 && value <= 65535;
}

} // namespace

TSetupForm::TSetupForm(QWidget *parent) : TSetupDialog(parent, QStringLiteral("Mavrel Setup"), 13)
{
    setObjectName(QStringLiteral("SetupForm"));

    auto *userGroup = new QGroupBox(QStringLiteral("User Information"), this);
    auto *userForm = new QFormLayout(userGroup);
    // The number after the object name is the tag that drives the check on leaving the field: 2 to
    // 6 must not be empty, 4 and 6 must also be ports, 1 and 7 are watched but always pass, and 0
    // is not watched.
    NameEdt = addField(userForm, QStringLiteral("Name:"), QStringLiteral("NameEdt"), 1,
        QStringLiteral("| Enter your full name"));
    // Overrides the dialog's topic 13 for the help key while this field has the focus.
    NameEdt->setProperty("helpTopic", 41);
    UserEdt = addField(userForm, QStringLiteral("User ID:"), QStringLiteral("UserEdt"), 2,
        QStringLiteral("| Enter the user id you use for retrieving e-mail from the POP3 server"));
    ReturnAddressEdt = addField(
        userForm, QStringLiteral("Return Address:"), QStringLiteral("ReturnAddressEdt"), 0);
    OrganizationEdt
        = addField(userForm, QStringLiteral("Organization:"), QStringLiteral("OrganizationEdt"), 0);
    contentLayout()->addWidget(userGroup);

    auto *smtpGroup = new QGroupBox(QStringLiteral("SMTP Mail Server"), this);
    auto *smtpForm = new QFormLayout(smtpGroup);
    SMTPServerEdt
        = addField(smtpForm, QStringLiteral("SMTP Server:"), QStringLiteral("SMTPServerEdt"), 3,
            QStringLiteral("| Enter the address of the server you use for outgoing messages"));
    SMTPPortEdt = addField(smtpForm, QStringLiteral("SMTP Port:"), QStringLiteral("SMTPPortEdt"), 4,
        QStringLiteral("| Enter the SMTP port number"));
    SMTPPortEdt->setText(QStringLiteral("25"));
    SMTPSecurityBox = new QComboBox(smtpGroup);
    SMTPSecurityBox->setObjectName(QStringLiteral("SMTPSecurityBox"));
    // The position in this list is the value stored in the settings and compared with the Security
    // constants, so the order must not change. The items go in before the signal is connected: the
    // first one moves the index from -1 to 0, which would run smtpSecurityChanged before
    // SMTPAllowPlainAuthBox exists.
    SMTPSecurityBox->addItems(
        { QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("TLS") });
    setHint(SMTPSecurityBox,
        QStringLiteral("| None: plain connection; STARTTLS: encrypt on the submission port "
                       "(587); TLS: encrypted from the start (port 465)"));
    smtpForm->addRow(QStringLiteral("Security:"), SMTPSecurityBox);
    connect(
        SMTPSecurityBox, &QComboBox::currentIndexChanged, this, &TSetupForm::smtpSecurityChanged);
    SMTPUserEdt = addField(smtpForm, QStringLiteral("Login name:"), QStringLiteral("SMTPUserEdt"),
        0, QStringLiteral("| The name you log in to the SMTP server with; empty: no login"));
    SMTPPasswordEdt
        = addField(smtpForm, QStringLiteral("Password:"), QStringLiteral("SMTPPasswordEdt"), 0,
            QStringLiteral("| The password you log in to the SMTP server with"));
    SMTPPasswordEdt->setEchoMode(QLineEdit::Password);
    SMTPAllowPlainAuthBox = new QCheckBox(
        QStringLiteral("Allow the login over an unencrypted connection"), smtpGroup);
    SMTPAllowPlainAuthBox->setObjectName(QStringLiteral("SMTPAllowPlainAuthBox"));
    setHint(SMTPAllowPlainAuthBox,
        QStringLiteral("| With Security None, send the password even though anyone on the way "
                       "can read it"));
    smtpForm->addRow(QString(), SMTPAllowPlainAuthBox);
    contentLayout()->addWidget(smtpGroup);

    auto *popGroup = new QGroupBox(QStringLiteral("POP3 Server"), this);
    auto *popForm = new QFormLayout(popGroup);
    POP3Server = addField(popForm, QStringLiteral("POP3 Server:"), QStringLiteral("POP3Server"), 5,
        QStringLiteral("| Enter the address of the POP3 server you use for sending messages"));
    POP3Port = addField(popForm, QStringLiteral("POP3 Port:"), QStringLiteral("POP3Port"), 6,
        QStringLiteral("| Enter the POP3 port number"));
    POP3Port->setText(QStringLiteral("110"));
    POP3PasswordEdt = addField(popForm, QStringLiteral("Password:"),
        QStringLiteral("POP3PasswordEdt"), 7,
        QStringLiteral(
            "| Enter the password you use for logging onto the POP3 server for receiving e-mail"));
    POP3PasswordEdt->setEchoMode(QLineEdit::Password);
    POP3SecurityBox = new QComboBox(popGroup);
    POP3SecurityBox->setObjectName(QStringLiteral("POP3SecurityBox"));
    // As with SMTP, the position is the stored value, and the items are added before the
    // connection so that filling the box does not count as a choice.
    POP3SecurityBox->addItems(
        { QStringLiteral("None"), QStringLiteral("STLS"), QStringLiteral("TLS") });
    setHint(POP3SecurityBox,
        QStringLiteral("| None: plain connection; STLS: encrypt on the POP3 port; TLS: encrypted "
                       "from the start (port 995)"));
    popForm->addRow(QStringLiteral("Security:"), POP3SecurityBox);
    connect(POP3SecurityBox, &QComboBox::currentIndexChanged, this, &TSetupForm::securityChanged);
    contentLayout()->addWidget(popGroup);

    // The three groups lay out apart; give their labels one width so that all fields
    // start in one column.
    QList<QWidget *> labels;
    int labelWidth = 0;
    for (QFormLayout *form : { userForm, smtpForm, popForm }) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // A row can lack a label: the check box for unencrypted login is added with an empty
            // text, for which the form layout creates none.
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            if (QWidget *label = item ? item->widget() : nullptr) {
                labels.append(label);
                labelWidth = std::max(labelWidth, label->sizeHint().width());
            }
        }
    }
    // A second pass, because the widest label is known only after all three forms have been
    // measured.
    for (QWidget *label : std::as_const(labels))
        label->setMinimumWidth(labelWidth);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    // Kept for eventFilter, which lets the user reach Cancel or Help from a field that would fail
    // its check.
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_helpButton = buttons->button(QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &TSetupForm::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { showHelp(helpTopic()); });
    contentLayout()->addWidget(buttons);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    NameEdt->setFocus();
    centreOnScreen();
}

// The field's parent is the group box that owns the form, so the form must already be installed on
// it. Only tagged fields get the event filter; the others can be left without a check.
QLineEdit *TSetupForm::addField(
    QFormLayout *form, const QString &label, const QString &name, int tag, const QString &hint)
{
    auto *field = new QLineEdit(form->parentWidget());
    field->setObjectName(name);
    field->setMinimumWidth(260);
    if (!hint.isEmpty())
        setHint(field, hint);
    if (tag != 0) {
        field->setProperty("tag", tag);
        field->installEventFilter(this);
    }
    form->addRow(label, field);
    return field;
}

// The end of a sentence that begins "You must specify ", full stop included. UserEdtExit returns
// before asking for tags 0, 1 and 7, which have no text here.
QString TSetupForm::tagText(int tag)
{
    switch (tag) {
    case 2:
        return QStringLiteral("your user ID.");
    case 3:
        return QStringLiteral("the name or address of your SMTP server.");
    case 4:
        return QStringLiteral("the port used by your SMTP server.");
    case 5:
        return QStringLiteral("the name or address of your POP3 server.");
    case 6:
        return QStringLiteral("the port used by your POP3 server.");
    default:
        return QString();
    }
}

void TSetupForm::loadControls(const TSettings &settings)
{
    NameEdt->setText(settings.Name);
    UserEdt->setText(settings.ID);
    ReturnAddressEdt->setText(settings.RetAddress);
    OrganizationEdt->setText(settings.Organization);
    SMTPServerEdt->setText(settings.SMTPServer);
    SMTPPortEdt->setText(portText(settings.SMTPPort));
    {
        const QSignalBlocker blocker(SMTPSecurityBox); // keep the stored port as it is
        // A stored value outside the list is pulled to its nearest end: 7 selects entry 2, and -1
        // selects entry 0 rather than clearing the box.
        SMTPSecurityBox->setCurrentIndex(qBound(0, settings.SMTPSecurity, 2));
    }
    SMTPUserEdt->setText(settings.SMTPUser);
    SMTPPasswordEdt->setText(settings.SMTPPassword);
    SMTPAllowPlainAuthBox->setChecked(settings.SMTPAllowPlainAuth);
    // Set by hand, because the blocked signal above did not reach smtpSecurityChanged, which
    // normally does this.
    SMTPAllowPlainAuthBox->setEnabled(settings.SMTPSecurity == SecurityNone);
    POP3Server->setText(settings.POP3Server);
    POP3Port->setText(portText(settings.POP3Port));
    POP3PasswordEdt->setText(settings.POP3Password);
    {
        const QSignalBlocker blocker(POP3SecurityBox); // keep the stored port as it is
        POP3SecurityBox->setCurrentIndex(qBound(0, settings.POP3Security, 2));
    }
}

// Blanks around server and login names are dropped, but passwords are stored exactly as typed,
// since a blank can belong to one. okClicked has already checked both ports; a text that did not
// parse would leave the old port in place.
void TSetupForm::storeControls(TSettings &settings) const
{
    settings.Name = NameEdt->text();
    settings.ID = UserEdt->text();
    settings.RetAddress = ReturnAddressEdt->text();
    settings.Organization = OrganizationEdt->text();
    settings.SMTPServer = SMTPServerEdt->text().trimmed();
    IsWholeNumber(SMTPPortEdt->text(), &settings.SMTPPort);
    settings.SMTPSecurity = SMTPSecurityBox->currentIndex();
    settings.SMTPUser = SMTPUserEdt->text().trimmed();
    settings.SMTPPassword = SMTPPasswordEdt->text();
    settings.SMTPAllowPlainAuth = SMTPAllowPlainAuthBox->isChecked();
    settings.POP3Server = POP3Server->text().trimmed();
    IsWholeNumber(POP3Port->text(), &settings.POP3Port);
    settings.POP3Password = POP3PasswordEdt->text();
    settings.POP3Security = POP3SecurityBox->currentIndex();
}

bool TSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !m_checking) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Qt has already switched to the new focus widget when it sends FocusOut, so this is where
        // the focus is going, not the field being left.
        const QWidget *next = QApplication::focusWidget();
        // Leaving the window (a message box, another program) or heading for
        // Cancel or Help is not leaving the field.
        const bool leavingField = reason != Qt::ActiveWindowFocusReason
            && reason != Qt::PopupFocusReason && next != m_cancelButton && next != m_helpButton
            && isVisible();
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (field && leavingField) {
            // After the focus change has finished: a message box opened from
            // inside it would be re-entered by its own focus changes.
            QTimer::singleShot(0, field, [this, field] {
                // Tested again because the dialog may have closed between the focus change and
                // this call. Having `field` as the timer's context drops the call if the field is
                // destroyed first.
                if (isVisible())
                    UserEdtExit(field);
            });
        }
    }
    // The filter only watches: the event goes on, so the line edit still handles its loss of
    // focus.
    return TSetupDialog::eventFilter(watched, event);
}

// m_checking stays set until the focus is back, not just while the message is open. Suppose the
// user leaves an empty user ID for an empty SMTP server field: setFocus then takes the focus out
// of the server field, and without the flag that would report the server field too.
void TSetupForm::failCheck(QLineEdit *field, const QString &message)
{
    m_checking = true;
    const QPalette normal = field->palette();
    QPalette marked = normal;
    marked.setColor(QPalette::Base, Qt::yellow);
    // The field is yellow while the message is open, to show which one is meant; the palette saved
    // above is put back afterwards.
    field->setPalette(marked);
    ShowSetupMessage(this, message);
    activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    field->setPalette(normal);
    m_checking = false;
}

// Returns whether the field may be left as it is. The test for an empty text comes first, so an
// empty port gets the longer message with the advice, and "abc" the one asking for a number.
bool TSetupForm::UserEdtExit(QLineEdit *field)
{
    const int tag = tagOf(field);
    if (tag == 1 || tag == 7 || tag == 0)
        return true;
    if (field->text().isEmpty()) {
        failCheck(field,
            u"You must specify " + tagText(tag) + u" If you do not know this "
                + u"information, you should contact your Internet " + u"service provider.");
        return false;
    }
    if (isPortTag(tag) && !isPort(field->text())) {
        failCheck(field, u"You must specify a number for " + tagText(tag));
        return false;
    }
    return true;
}

// Checks SMTP before POP3 and stops at the first bad port, so the user sees one message at a time
// and the dialog stays open.
void TSetupForm::okClicked()
{
    // The on-exit check keeps the focus in a bad port field, but OK can be
    // pressed without leaving it: a port that is not a number is never stored.
    for (QLineEdit *port : { SMTPPortEdt, POP3Port }) {
        if (!isPort(port->text())) {
            failCheck(port, u"You must specify a number for " + tagText(tagOf(port)));
            return;
        }
    }
    accept();
}

// Choosing TLS turns "110" into "995", and going back to None or STLS turns "995" into "110";
// "1100" is left alone in both directions.
void TSetupForm::securityChanged(int index)
{
    // The usual port follows the choice, a port the user typed stays.
    if (index == SecurityTls && POP3Port->text().trimmed() == u"110")
        POP3Port->setText(QStringLiteral("995"));
    else if (index != SecurityTls && POP3Port->text().trimmed() == u"995")
        POP3Port->setText(QStringLiteral("110"));
}

void TSetupForm::smtpSecurityChanged(int index)
{
    // Submission with STARTTLS (RFC 6409) on 587, implicit TLS on 465 (RFC 8314); a port the
    // user typed stays.
    static const QStringList usual
        = { QStringLiteral("25"), QStringLiteral("587"), QStringLiteral("465") };
    // Any of the three usual ports counts as not typed by the user: "25" becomes "465" with TLS
    // and then "587" with STARTTLS, while "2525" stays.
    if (usual.contains(SMTPPortEdt->text().trimmed()))
        SMTPPortEdt->setText(index == SecurityTls ? usual.at(2)
                : index == SecurityStartTls       ? usual.at(1)
                                                  : usual.at(0));
    // The permission concerns only plain connections. Disabling the box keeps its tick, so
    // storeControls still saves it and it is there again when None is chosen.
    SMTPAllowPlainAuthBox->setEnabled(index == SecurityNone);
}
