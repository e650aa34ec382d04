#pragma once

// TGetMailForm: the "Getting Mail" window of one receive pass, with its status, subject,
// progress bar, messages left and Stop.

#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"

#include <QDialog>

class GetMail;
class QFrame;
class QLabel;
class QPushButton;
class TAddressBook;
class TAttachmentManager;
class TNMailBox;

// Run it with exec(): the pass starts once the window is on screen and the window closes
// itself when the pass is over, with Accepted when the client completed, else Rejected.
// The pass's handlers are TReceivePass's; this window shows what they set, asks for a
// missing password (TPasswordDlg), asks whether to trust a certificate that failed the
// checks, and shows the error boxes.
class TGetMailForm : public QDialog
{
    Q_OBJECT

public:
    // The width of the white bar StatusBk; StatusBar covers the pass's fraction of it.
    static constexpr int StatusBkWidth = 245;

    TGetMailForm(const TReceiveAccount &account, TNMailBox &mailbox,
        TAttachmentManager &attachments, TAddressBook *addressBook,
        const TReceivePass::Options &options, QWidget *parent = nullptr);
    ~TGetMailForm() override;

    TReceivePass *pass() const { return m_pass; }
    GetMail *GetMail1() const;
    bool NewMail() const;

    QLabel *Status = nullptr;
    QLabel *Subject = nullptr;
    QFrame *StatusBk = nullptr;
    QWidget *StatusBar = nullptr;
    QLabel *MessagesLeft = nullptr;
    QPushButton *Stop = nullptr;

    void StopClick();

public slots:
    void reject() override; // Escape does not end a pass

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateView();
    void showErrorBox(const QString &caption, const QString &text);
    bool askTrust(const TCertificateInfo &info);

    TReceivePass *m_pass = nullptr;
    bool m_started = false;
};
