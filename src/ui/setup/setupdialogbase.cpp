/*
 * Gives the setup dialogs their common frame: room for controls above a status line, help by key,
 * and centring. Status tip events that reach the dialog end up in the status line; help requests
 * end up in showHelp, which settles on a topic and hands it to the caller's handler. A derived
 * constructor fills contentLayout() first and calls centreOnScreen() last.
 */
#include "ui/setup/setupdialogbase.h"

#include "ui/main/elidedlabel.h"
#include "ui/main/hints.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QVBoxLayout>

TSetupDialog::TSetupDialog(QWidget *parent, const QString &caption, int helpTopic)
    : QDialog(parent), m_helpTopic(helpTopic)
{
    setWindowTitle(caption);
    // A title and a close box only: without CustomizeWindowHint the window manager adds its
    // own minimise and maximise buttons.
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(this);
    m_content = new QVBoxLayout;
    outer->addLayout(m_content);
    // A long hint is cut, never widening the dialog (which would leave it off centre).
    m_status = new TElidedLabel(Qt::ElideRight, this);
    m_status->setObjectName(QStringLiteral("StatusLine"));
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setFrameShadow(QFrame::Sunken);
    m_status->setMinimumHeight(m_status->fontMetrics().height() + 4);
    outer->addWidget(m_status);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { showHelp(); });
}

QString TSetupDialog::statusText() const
{
    return m_status->text();
}

// The setup form has topic 13 and its name field carries 41: the help key asks for 41 in that
// field and for 13 in a field without the property.
void TSetupDialog::showHelp(int topic)
{
    if (topic < 0) {
        topic = m_helpTopic;
        if (const QWidget *focus = focusWidget(); focus && focus->property("helpTopic").isValid())
            topic = focus->property("helpTopic").toInt();
    }
    if (m_help)
        m_help(this, topic);
}

void TSetupDialog::setHint(QWidget *widget, const QString &hint)
{
    SetHint(widget, hint);
}

void TSetupDialog::centreOnScreen()
{
    // The size must be settled first, since the position is worked out from width() and height().
    adjustSize();
    const QScreen *target
        = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect area = target->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

bool TSetupDialog::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        // The empty tip Qt sends when the pointer leaves a widget clears the line the same way.
        m_status->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    case QEvent::EnterWhatsThisMode:
        showHelp();
        return true;
    default:
        return QDialog::event(event);
    }
}

void ShowSetupMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Mavrel"), text, QMessageBox::Ok, parent);
    box.exec();
}

// Blanks around the number are ignored: " 25 " gives 25, while "", "2.5" and "3000000000" fail.
// `*value` is untouched on failure, so callers can pass a setting directly and keep its old value.
bool IsWholeNumber(const QString &text, int *value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = number;
    return ok;
}
