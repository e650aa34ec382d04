#pragma once

// TSendMailForm: the "Sending Message" window that sends one message with its SendMail1
// client, shows each step with a status line and a bar, turns failures into message boxes and
// tells its owner whether the message went out.

#include "core/net/sendmail.h"
#include "core/settings/certificates.h"
#include "core/settings/settings.h"

#include <QDialog>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;

struct TSendErrorBox
{
    QString caption;
    QString text;
};

// The owner fills SendMail1 (sender, recipients, subject, text, headers, attachments) and runs
// the window with exec(): sending starts once it is on screen, and it ends with Accepted (the
// server accepted the message) or Rejected (an error, Stop). The server and its login come from
// the settings given.
class TSendMailForm : public QDialog
{
    Q_OBJECT

public:
    // The width of the white frame StatusBk; StatusBar covers the done fraction of it.
    static constexpr int StatusBkWidth = 245;

    TSendMailForm(const TSettings &settings, const TrustedCertificates &certificates,
        QWidget *parent = nullptr);
    ~TSendMailForm() override;

    SendMail *SendMail1 = nullptr;
    QLabel *Status = nullptr;
    QFrame *StatusBk = nullptr;
    QWidget *StatusBar = nullptr;
    QPushButton *Stop = nullptr;

    void SendMail1MailInfo(int info, const QString &addinfo);
    void SendMail1MailError(int error, const QString &addinfo);
    void SendMail1Done();
    void StopClick();

    // The box for an error code of SendMail, with the server's own words where it gave any;
    // none for 0, 14 and unknown codes.
    static std::optional<TSendErrorBox> SendErrorBox(int code, const QString &clientText);
    // The text of the box that names the recipients the server refused.
    static QString RefusedRecipientsText(const QList<TRefusedRecipient> &refused);

public slots:
    void reject() override; // Escape does not end a send; Stop does

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void startSending();
    void setBar(qint64 done);

    TSettings m_settings;
    TrustedCertificates m_certificates;
    bool m_started = false;
    bool m_closed = false;
    qint64 m_total = 0;
    qint64 m_done = 0;
    std::optional<TSendErrorBox> m_pendingBox;
    std::optional<TCertificateInfo> m_certificate;
};
