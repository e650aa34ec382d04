/*
 * Shows the progress of one receive pass in a modal window and puts the pass's questions and
 * errors to the user. The first show starts the pass through the event loop; from then on its
 * change signals reach the labels and the bar through a throttle, and its finish signal closes the
 * window with the matching dialog result. The window keeps no copy of the pass's state: every
 * update reads it afresh, so skipped changes lose nothing. Until the pass has finished, attempts
 * to close the window are ignored.
 */
#include "ui/receive/getmailform.h"

#include "core/workflow/receiveerrors.h"
#include "ui/main/decorations.h"
#include "ui/main/elidedlabel.h"
#include "ui/main/progressframe.h"
#include "ui/receive/passworddlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TGetMailForm::TGetMailForm(TReceivePass &pass, QWidget *parent) : QDialog(parent), m_pass(&pass)
{
    setObjectName(QStringLiteral("GetMailForm"));
    setWindowTitle(QStringLiteral("Getting Mail"));
    // With the hints customized, the title bar keeps its caption but gets no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    QFont bold = Status->font();
    bold.setBold(true);
    Status->setFont(bold);
    Status->setAlignment(Qt::AlignCenter);
    layout->addWidget(Status);

    // A long subject is cut at its end (its start says most) and must not widen the window.
    Subject = new TElidedLabel(Qt::ElideRight, this);
    Subject->setObjectName(QStringLiteral("Subject"));
    Subject->setAlignment(Qt::AlignCenter);
    layout->addWidget(Subject);

    const TProgressFrame progress = MakeProgressFrame(this, StatusBkWidth);
    StatusBk = progress.StatusBk;
    StatusBar = progress.StatusBar;
    layout->addWidget(StatusBk, 0, Qt::AlignHCenter);

    auto *bottom = new QHBoxLayout;
    MessagesLeft = new QLabel(this);
    MessagesLeft->setObjectName(QStringLiteral("MessagesLeft"));
    bottom->addWidget(MessagesLeft, 1);
    Stop = new QPushButton(QStringLiteral("Stop"), this);
    Stop->setObjectName(QStringLiteral("Stop"));
    // Without this, Enter pressed in the dialog could trigger Stop.
    Stop->setAutoDefault(false);
    bottom->addWidget(Stop);
    layout->addLayout(bottom);

    connect(Stop, &QPushButton::clicked, this, &TGetMailForm::StopClick);
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this, &TGetMailForm::updateView);
    connect(m_pass, &TReceivePass::viewChanged, this, &TGetMailForm::passChanged);
    // The box of a failed pass stands in front of the window as the pass left it.
    connect(m_pass, &TReceivePass::errorBox, this, &TGetMailForm::flushView);
    connect(m_pass, &TReceivePass::passFinished, this, [this](bool completed) {
        flushView();
        done(completed ? QDialog::Accepted : QDialog::Rejected);
    });

    // The labels are filled before the size is fixed, since the size hint depends on their texts.
    updateView();
    setFixedSize(qMax(300, layout->sizeHint().width()), layout->sizeHint().height());
}

TGetMailForm::~TGetMailForm() = default;

GetMail *TGetMailForm::GetMail1() const
{
    return m_pass->GetMail1();
}

bool TGetMailForm::NewMail() const
{
    return m_pass->NewMail();
}

void TGetMailForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once; the flag keeps a later show from starting the pass
    // again.
    if (m_started)
        return;
    m_started = true;
    CentreOnScreen(this);
    // The pass starts once the window is on screen (the posted start message).
    QTimer::singleShot(0, m_pass, &TReceivePass::start);
}

// Escape ends up here too, so it does nothing while the pass runs. The finish handler calls done()
// directly and does not depend on this check.
void TGetMailForm::reject()
{
    if (m_pass->finished())
        QDialog::reject();
}

void TGetMailForm::closeEvent(QCloseEvent *event)
{
    if (!m_pass->finished())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Only hands the request on; the window stays until the pass reports that it has finished.
void TGetMailForm::StopClick()
{
    m_pass->StopClick();
}

void TGetMailForm::passChanged()
{
    // The pass changes its view for every line received: relaying each change to the labels
    // and the bar cost a check a noticeable share of its time for nothing anyone can read.
    if (m_updateTimer.isActive())
        return;
    // With an interval of 100 ms, a change 30 ms after the last update starts the timer for 70 ms;
    // changes arriving meanwhile return above and are shown by that one update.
    const qint64 since = m_sinceUpdate.isValid() ? m_sinceUpdate.elapsed() : m_updateInterval;
    if (since >= m_updateInterval)
        updateView();
    else
        m_updateTimer.start(int(m_updateInterval - since));
}

// A running timer means a change is not shown yet; without one the labels are already current.
void TGetMailForm::flushView()
{
    if (m_updateTimer.isActive())
        updateView();
}

void TGetMailForm::updateView()
{
    // Also drops a waiting update, which this one makes needless.
    m_updateTimer.stop();
    m_sinceUpdate.start();
    ++m_viewUpdates;
    Status->setText(m_pass->Status());
    Subject->setText(m_pass->Subject());
    MessagesLeft->setText(m_pass->MessagesLeft());
    // Whole pixels, rounded down; more than the size said fills the bar and no more.
    const TReceivePass::Fraction bar = m_pass->StatusBarFraction();
    // A whole of zero or less leaves the bar empty and avoids dividing by zero. Part 50 of 200
    // fills a quarter; 250 of 200 is clamped to the full width.
    const int width = bar.whole > 0
        ? int(std::clamp<qint64>(StatusBkWidth * bar.part / bar.whole, 0, StatusBkWidth))
        : 0;
    if (StatusBar->width() != width)
        StatusBar->resize(width, StatusBar->height());
}

std::optional<QString> TGetMailForm::askPassword()
{
    flushView();
    return TPasswordDlg::ask(this);
}

void TGetMailForm::showErrorBox(const QString &caption, const QString &text)
{
    flushView();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ReceiveErrorBox"));
    box.exec();
}

bool TGetMailForm::askTrust(const TCertificateInfo &info)
{
    flushView();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Secure Connection Error"),
        TrustCertificateQuestion(info.host, info.reason, info.fingerprint),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("TrustCertificateBox"));
    box.setDefaultButton(QMessageBox::No);
    // Any answer but Yes counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}
