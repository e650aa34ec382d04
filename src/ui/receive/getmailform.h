#pragma once

// TGetMailForm: the "Getting Mail" window of one receive pass, with its status, subject,
// progress bar, messages left and Stop.

#include "core/workflow/receivepass.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class GetMail;
class QFrame;
class QLabel;
class QPushButton;

// Run it with exec(): the pass (TReceiveRun's) starts once the window is on screen and the
// window closes itself when the pass is over, with Accepted when the client completed, else
// Rejected. It shows what the pass sets; the questions and error boxes of the pass stand in
// front of it (askPassword, askTrust, showErrorBox).
class TGetMailForm : public QDialog
{
    Q_OBJECT

public:
    // The width of the white bar StatusBk; StatusBar covers the pass's fraction of it.
    static constexpr int StatusBkWidth = 245;

    explicit TGetMailForm(TReceivePass &pass, QWidget *parent = nullptr);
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

    // The least time between two updates of what the window shows (default 50 ms: at most 20
    // a second, however fast the messages come); 0 shows every change of the pass at once.
    void setUpdateInterval(int ms) { m_updateInterval = ms; }
    // How many times the window has taken over what the pass shows.
    int viewUpdates() const { return m_viewUpdates; }

    // The password prompt (TPasswordDlg), the question whether to trust a certificate that
    // failed the checks, and an error box, each in front of this window.
    std::optional<QString> askPassword();
    bool askTrust(const TCertificateInfo &info);
    void showErrorBox(const QString &caption, const QString &text);

public slots:
    void reject() override; // Escape does not end a pass

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A change of the pass: shown now, or by the timer when the last update is too recent.
    void passChanged();
    // Shows a change still waiting for the timer (before a box, and at the end).
    void flushView();
    void updateView();

    TReceivePass *m_pass = nullptr;
    bool m_started = false;
    int m_updateInterval = 50;
    int m_viewUpdates = 0;
    QElapsedTimer m_sinceUpdate;
    QTimer m_updateTimer;
};
