/*
 * Sends one message from a modal window and turns the client's signals into a status line, a bar
 * and message boxes. The first show posts startSending(), which copies the server, the login and
 * the accepted fingerprints into SendMail1 and starts it. While the client runs, errors and a
 * failed certificate are only stored; SendMail1Done() then asks or reports, and either posts a
 * second run or ends the dialog. m_closed marks the outcome as settled: it is set before done(),
 * and the later steps test it so that the window ends once.
 */
#include "ui/send/sendmailform.h"

#include "core/workflow/receiveerrors.h"
#include "ui/main/decorations.h"
#include "ui/main/elidedlabel.h"
#include "ui/main/progressframe.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TSendMailForm::TSendMailForm(
    const TSettings &settings, const TrustedCertificates &certificates, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_certificates(certificates)
{
    setObjectName(QStringLiteral("SendMailForm"));
    setWindowTitle(QStringLiteral("Sending Message"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(8);
    setFont(bold);

    auto *layout = new QVBoxLayout(this);
    // A long path or address is cut in its middle and never widens the window.
    Status = new TElidedLabel(Qt::ElideMiddle, this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setAlignment(Qt::AlignCenter);
    Status->setFixedWidth(StatusBkWidth + 40);
    layout->addWidget(Status, 0, Qt::AlignHCenter);

    const TProgressFrame progress = MakeProgressFrame(this, StatusBkWidth);
    StatusBk = progress.StatusBk;
    StatusBar = progress.StatusBar;
    layout->addWidget(StatusBk, 0, Qt::AlignHCenter);

    Stop = new QPushButton(QStringLiteral("Stop"), this);
    Stop->setObjectName(QStringLiteral("Stop"));
    // Buttons in a QDialog are auto-default, so without this the Enter key could press Stop and
    // end the send.
    Stop->setAutoDefault(false);
    layout->addWidget(Stop, 0, Qt::AlignHCenter);
    connect(Stop, &QPushButton::clicked, this, &TSendMailForm::StopClick);

    SendMail1 = new SendMail(this);
    // Port 25 holds only until startSending() writes the port from the settings.
    SendMail1->setSMTP_Port(25);
    SendMail1->setKeepConnectionOpen(false);
    SendMail1->connection().setTimeoutConnect(100);
    SendMail1->connection().setTimeoutArp(80);
    connect(SendMail1, &SendMail::OnMailInfo, this, &TSendMailForm::SendMail1MailInfo);
    connect(SendMail1, &SendMail::OnMailError, this, &TSendMailForm::SendMail1MailError);
    connect(SendMail1, &SendMail::OnDone, this, &TSendMailForm::SendMail1Done);
    // The certificate is only kept here. The question waits for SendMail1Done(), when the run is
    // over and a new one can be started.
    connect(SendMail1, &SendMail::OnCertificateError, this,
        [this](const TCertificateInfo &info) { m_certificate = info; });

    // Fixed once all widgets are in the layout, so that a changing status text cannot resize the
    // window.
    setFixedSize(layout->sizeHint());
}

TSendMailForm::~TSendMailForm() = default;

void TSendMailForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, but only the first may start a send.
    if (m_started)
        return;
    m_started = true;
    CentreOnScreen(this);
    Status->setText(QStringLiteral("Connecting to ") + m_settings.SMTPServer);
    // The posted start message: sending starts once the window is on the screen.
    QTimer::singleShot(0, this, &TSendMailForm::startSending);
}

void TSendMailForm::startSending()
{
    // Stop may have been clicked between the posting of this call and its arrival; the window is
    // then already done and nothing may be sent.
    if (m_closed)
        return;
    // This also runs again after the user has trusted a certificate, and the second run must not
    // report the error or ask about the certificate of the first.
    m_pendingBox.reset();
    m_certificate.reset();
    SendMail1->setSMTP_Server(m_settings.SMTPServer);
    SendMail1->setSMTP_Port(quint16(m_settings.SMTPPort));
    SendMail1->connection().setSecurity(m_settings.SMTPSecurity);
    SendMail1->setUser(m_settings.SMTPUser);
    SendMail1->setPassword(m_settings.SMTPPassword);
    SendMail1->setAllowPlainAuth(m_settings.SMTPAllowPlainAuth);
    QStringList trusted;
    // The digests are kept by server and port and handed over as hex text. The list is read on
    // every run, so one added in SendMail1Done() is included in the next.
    for (const QByteArray &digest :
        m_certificates.list(m_settings.SMTPServer, quint16(m_settings.SMTPPort)))
        trusted.append(QString::fromLatin1(digest.toHex()));
    SendMail1->connection().setAcceptedFingerprints(trusted);
    SendMail1->start();
}

void TSendMailForm::setBar(qint64 done)
{
    m_done = done;
    // Without a positive total there is nothing to divide by, so the bar keeps its width.
    if (m_total <= 0)
        return;
    // 64-bit: a part of several GiB times the width stays far inside the range.
    const qint64 width = std::clamp<qint64>(m_done, 0, m_total) * StatusBkWidth / m_total;
    // With the width of 245, 50 done out of 200 gives 50 * 245 / 200 = 61 after the integer
    // division. A count above the total is clamped and fills the bar at 245, and a negative one
    // gives 0.
    StatusBar->resize(int(width), StatusBar->height());
}

void TSendMailForm::SendMail1MailInfo(int info, const QString &addinfo)
{
    bool isNumber = false;
    // addinfo is a number for some events and a name for others. toLongLong() returns 0 for text
    // that is not a number, so the size and progress cases test isNumber before they use the
    // result.
    const qint64 number = addinfo.toLongLong(&isNumber);
    switch (info) {
    case SendMailInfo::Connected:
    case SendMailInfo::Connecting:
        Status->setText(QStringLiteral("Connected to ") + addinfo);
        break;
    case SendMailInfo::Disconnected:
        Status->setText(QStringLiteral("Disconnected"));
        break;
    case SendMailInfo::MessageAccepted:
        Status->setText(QStringLiteral("Message sent"));
        // The message is delivered: stopping now could only mislead.
        Stop->setEnabled(false);
        break;
    case SendMailInfo::AttachmentStarted:
        Status->setText(QStringLiteral("Sending attachment ") + addinfo);
        break;
    case SendMailInfo::AttachmentSize:
        // Each attachment brings its own total and starts the bar at zero, so the bar shows the
        // current attachment and not the whole message.
        if (isNumber) {
            m_total = number;
            m_done = 0;
            StatusBar->resize(0, StatusBar->height());
        }
        break;
    case SendMailInfo::AttachmentProgress:
        if (isNumber)
            setBar(number);
        break;
    case SendMailInfo::RecipientRejected:
        Status->setText(QStringLiteral("Recipient ") + addinfo + QStringLiteral(" Rejected!"));
        break;
    case SendMailInfo::RecipientNamed:
        Status->setText(QStringLiteral("To: ") + addinfo);
        break;
    case SendMailInfo::TextSize:
        // Only the total changes here; the bar keeps its width until the next TextProgress calls
        // setBar() with the new total.
        if (isNumber)
            m_total = number;
        break;
    case SendMailInfo::TextProgress:
        Status->setText(QStringLiteral("Sending Message"));
        if (isNumber)
            setBar(number);
        break;
    case SendMailInfo::Resolving:
        Status->setText(QStringLiteral("Resolving ") + addinfo);
        break;
    default:
        break;
    }
}

// Chooses the box from the code alone and shows nothing itself; clientText is used only for code
// 13 and the three MailError cases near the end. Several codes share one box. An empty result
// leaves m_pendingBox unset in SendMail1MailError(), so that a later error can still fill it.
std::optional<TSendErrorBox> TSendMailForm::SendErrorBox(int code, const QString &clientText)
{
    switch (code) {
    case 1:
        return TSendErrorBox { QStringLiteral("Winsock Error"),
            QStringLiteral("The winsock interface could not be initialized. Make sure that "
                           "winsock is installed on your system.") };
    case 3:
    case 16:
        return TSendErrorBox { QStringLiteral("Name Resolution Error"),
            QStringLiteral("Mavrel could not find your SMTP mail server. Check that you are "
                           "connected to your service provider and that your setup "
                           "information is correct.") };
    case 4:
    case 5:
    case 15:
        return TSendErrorBox { QStringLiteral("Unexpected Error"),
            QStringLiteral("An unexpected error occured") };
    case 6:
    case 7:
    case 17:
        return TSendErrorBox { QStringLiteral("Premature Disconnect Error"),
            QStringLiteral("The connection was unexpectedly closed by the remote server") };
    case 8:
        return TSendErrorBox { QStringLiteral("Connect Timeout Error"),
            QStringLiteral("The connection attempt to the server timed out.") };
    case 9:
        return TSendErrorBox { QStringLiteral("Out of Sockets Error"),
            QStringLiteral("The winsock is out of sockets. Close a winsock application before "
                           "trying again.") };
    case 12:
        return TSendErrorBox { QStringLiteral("Connection Rejected Error"),
            QStringLiteral("The mail server refused the connection. Make sure that you have "
                           "entered the correct value in setup for your SMTP server.") };
    case 13: {
        // The server's own reason says more than the guess about the port.
        QString text = QStringLiteral(
            "An unexpected response was received from the mail server. Make sure that you have "
            "entered the correct value in setup for your SMTP port.");
        // The client's text may open with the general wording for this error. That part is cut off
        // so that only the server's words are quoted: if the prefix were "Bad reply: ", the text
        // "Bad reply: 554 no" would leave "554 no". A text without the prefix is quoted whole, and
        // an empty rest adds nothing.
        const QString prefix = mailErrorText(MailError::UnexpectedResponse, MailClientKind::Smtp);
        const QString reply
            = clientText.startsWith(prefix) ? clientText.mid(prefix.size()) : clientText;
        if (!reply.isEmpty())
            text += QStringLiteral("\n\nThe server answered: ") + reply;
        return TSendErrorBox { QStringLiteral("Unexpected Response Error"), text };
    }
    case 18:
        return TSendErrorBox { QStringLiteral("No Recipients Error"),
            QStringLiteral("No recipients were specified for the message.") };
    case 2:
    case 10:
    case 11:
    case 19:
        return TSendErrorBox { QStringLiteral("Network Down Error"),
            QStringLiteral("The network is down. Make sure that you have established a "
                           "connection to the network.") };
    // From here the client's own text is the whole message, since it can name the certificate,
    // address or file concerned better than a fixed sentence.
    case MailError::SecureConnection:
        return TSendErrorBox { QStringLiteral("Secure Connection Error"), clientText };
    case MailError::SmtpBadAddress:
        return TSendErrorBox { QStringLiteral("Address Error"), clientText };
    case MailError::SmtpUnreadableAttachment:
        return TSendErrorBox { QStringLiteral("Attachment Error"), clientText };
    default:
        return std::nullopt;
    }
}

QString TSendMailForm::RefusedRecipientsText(const QList<TRefusedRecipient> &refused)
{
    QString text = QStringLiteral("The server refused these recipients:");
    // One line for each recipient: the address bob with the reply "550 unknown" becomes "bob (550
    // unknown)".
    for (const TRefusedRecipient &r : refused)
        text += u'\n' + r.address + QStringLiteral(" (") + r.reply + u')';
    return text;
}

void TSendMailForm::SendMail1MailError(int error, const QString &addinfo)
{
    // A certificate that failed the checks is asked about once the run is over.
    if (error == MailError::SecureConnection && m_certificate)
        return;
    // The first error that has a box is kept, and later ones of the same run do not replace it. No
    // box is opened here, because the client is still in its run.
    if (!m_pendingBox)
        m_pendingBox = SendErrorBox(error, addinfo);
}

void TSendMailForm::SendMail1Done()
{
    if (m_closed)
        return;
    // Once Finished() is true the server has the message, and a second run would send it again; so
    // the question is asked only when nothing went out.
    if (m_certificate && !SendMail1->Finished()) {
        // Copied, because m_certificate is cleared before the box runs its own event loop.
        const TCertificateInfo info = *m_certificate;
        m_certificate.reset();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Secure Connection Error"),
            TrustCertificateQuestion(info.host, info.reason, info.fingerprint),
            QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("TrustCertificateBox"));
        // Enter answers No, so trusting the certificate takes a deliberate choice.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes) {
            // Stored under the server and port of the settings, the same pair startSending() looks
            // up, so the next run finds this SHA-256 digest.
            m_certificates.add(m_settings.SMTPServer, quint16(m_settings.SMTPPort),
                info.certificate.digest(QCryptographicHash::Sha256));
            // Posted rather than called, so that this handler returns to the client before the
            // client is started again.
            QTimer::singleShot(0, this, &TSendMailForm::startSending);
            return;
        }
        // The question said why; declining needs no second box.
        m_pendingBox.reset();
    }
    if (m_pendingBox) {
        QMessageBox box(QMessageBox::Critical, m_pendingBox->caption, m_pendingBox->text,
            QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("SendErrorBox"));
        // The box already holds both texts, so the stored error can be dropped before exec().
        m_pendingBox.reset();
        box.exec();
    }
    const bool finished = SendMail1->Finished();
    if (finished && !SendMail1->refusedRecipients().isEmpty()) {
        // Delivered, but not to everyone: the user must know whom it did not reach.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Recipients Refused"),
            RefusedRecipientsText(SendMail1->refusedRecipients()), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("RefusedRecipientsBox"));
        box.exec();
    }
    // Must come before done(): closeEvent() ignores a close as long as m_closed is false.
    m_closed = true;
    done(finished ? QDialog::Accepted : QDialog::Rejected);
}

void TSendMailForm::StopClick()
{
    if (m_closed)
        return;
    // Set before cancel(), so that an OnDone caused by it returns at once in SendMail1Done() and
    // neither shows a box nor calls done() a second time.
    m_closed = true;
    if (SendMail1->Finished()) {
        // The server has the message: that is a sent message, however the window ends.
        done(QDialog::Accepted);
        return;
    }
    SendMail1->cancel();
    done(QDialog::Rejected);
}

void TSendMailForm::reject()
{
    // done() does not pass through reject(), so SendMail1Done() and StopClick() can end the window
    // although Escape is dropped here.
    if (m_closed)
        QDialog::reject();
}

void TSendMailForm::closeEvent(QCloseEvent *event)
{
    // A close request is refused while the outcome is open; the end of the run or Stop has to set
    // m_closed first.
    if (!m_closed)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
