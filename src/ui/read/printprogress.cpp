/*
 * Runs a print job behind a modal progress window. printLines() shows the print dialog, then
 * builds the window and calls printModal(), which queues print() and enters the dialog's event
 * loop. print() steps the job line by line and lets events run in between, so that the Cancel
 * button can set FCancel, which is read before each line. While m_running is set, reject() keeps
 * the window open; m_outcome records how the run ended and also keeps print() from running twice.
 */
#include "ui/read/printprogress.h"

#include "ui/main/decorations.h"
#include "ui/read/printjob.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

TPrintProgress::TPrintProgress(
    std::unique_ptr<QPrinter> printer, const QStringList &lines, const QFont &font, QWidget *owner)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_job(std::make_unique<TPrintJob>(std::move(printer), lines, font))
{
    setObjectName(QStringLiteral("PrintProgress"));
    setWindowTitle(QStringLiteral("Print Progress"));
    setWindowModality(Qt::ApplicationModal);
    QFont small = QApplication::font();
    small.setPointSize(8);
    small.setBold(true);
    setFont(small);

    Label1 = new QLabel(QStringLiteral("Printing document..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    BkPanel = new QFrame(this);
    BkPanel->setObjectName(QStringLiteral("BkPanel"));
    BkPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    BkPanel->setLineWidth(1);
    BkPanel->setFixedSize(189, 23);
    BkPanel->setAutoFillBackground(true);
    QPalette white = BkPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    BkPanel->setPalette(white);
    StatusBar = new QFrame(BkPanel);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setAutoFillBackground(true);
    QPalette blue = StatusBar->palette();
    blue.setColor(QPalette::Window, Qt::blue);
    StatusBar->setPalette(blue);
    // The bar starts with no width inside the panel's frame: one pixel of border above and below
    // leaves 21 of the 23 pixels of height.
    StatusBar->setGeometry(1, 1, 0, 21);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(CancelBtn, &QPushButton::clicked, this, &TPrintProgress::CancelBtnClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(Label1);
    layout->addWidget(BkPanel, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    // Kept above the window that asked for it without being its child: a parent would delete
    // this window, and the job running in it, when the message window closes.
    if (owner) {
        // Asking for the id creates the native window; before that windowHandle() is null and
        // there is nothing to set the transient parent on.
        winId();
        if (QWindow *handle = windowHandle(); handle && owner->window()->windowHandle())
            handle->setTransientParent(owner->window()->windowHandle());
    }
    CentreOnScreen(this);
}

// Defined here, where TPrintJob is a complete type, as the unique_ptr needs to delete it.
TPrintProgress::~TPrintProgress() = default;

int TPrintProgress::printModal()
{
    // Queued, so that print() runs inside exec()'s event loop, where its accept() can end the
    // dialog.
    QMetaObject::invokeMethod(this, &TPrintProgress::print, Qt::QueuedConnection);
    return exec();
}

void TPrintProgress::CancelBtnClick()
{
    FCancel = true;
}

void TPrintProgress::reject()
{
    if (!m_running)
        QDialog::reject();
}

void TPrintProgress::print()
{
    // Events are processed during a run, so a second call could arrive in the middle of it; a
    // finished run is not repeated either.
    if (m_running || m_outcome != Outcome::NotRun)
        return;
    // There is no accept() on this path, so the window stays open after the error.
    if (!m_job->begin()) {
        m_outcome = Outcome::NotStarted;
        error(m_job->errorText());
        return;
    }
    m_running = true;
    FCancel = false;
    const int total = m_job->count();
    while (!m_job->atEnd() && !FCancel) {
        if (!m_job->printNext()) {
            m_outcome = Outcome::Failed;
            break;
        }
        // After 50 of 200 lines the bar is 50 * 189 / 200 = 47 pixels wide. The total cannot be 0
        // here, as the loop needs a line to print.
        StatusBar->resize(m_job->printed() * BkPanel->width() / total, StatusBar->height());
        // Without this the click on Cancel would not arrive and the bar would not be repainted
        // until the loop was over.
        QCoreApplication::processEvents();
        if (onLinePrinted)
            onLinePrinted(m_job->printed());
    }
    // What was printed goes out, after Cancel and after a failure alike.
    m_job->end();
    m_running = false;
    if (m_outcome == Outcome::Failed) {
        error(m_job->errorText());
        accept();
        return;
    }
    // A Cancel that comes during the last line changes nothing any more, so the run counts as
    // Printed.
    m_outcome = FCancel && !m_job->atEnd() ? Outcome::Cancelled : Outcome::Printed;
    accept();
}

void TPrintProgress::error(const QString &text)
{
    if (showError)
        showError(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

TPrintProgress::Outcome TPrintProgress::printLines(
    QWidget *owner, const QStringList &lines, const QFont &font)
{
    // Copied before the first dialog: the owner may close while it is open.
    const QStringList ownLines = lines;
    const QFont ownFont = font;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog is a child of owner and is deleted with it if owner goes away during exec(); the
    // QPointer then turns null, and neither the dialog nor owner may be touched.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), owner);
    const int answer = dialog->exec();
    if (!dialog)
        return Outcome::NotRun;
    // Deleted before the printer is moved on, because the dialog works on that printer.
    delete dialog;
    if (answer != QDialog::Accepted)
        return Outcome::NotRun;
    TPrintProgress progress(std::move(printer), ownLines, ownFont, owner);
    progress.printModal();
    return progress.outcome();
}
