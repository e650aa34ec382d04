/*
 * Shows a fixed-size modal window and decodes one uuencoded file while it is open. decodeModal
 * queues the run and enters the dialog's event loop, so DecodeClick starts once that loop is
 * turning. DecodeClick gives the decoder callbacks that fill the labels and the bar, then shows
 * the result it returns. m_running and the enabled state of CloseBtn guard the run: until finish
 * sets both back, reject does nothing and a second run does not start.
 */
#include "ui/read/uudecodeform.h"

#include "core/base/atomicfile.h"
#include "ui/main/decorations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Writes one label per panel into labels, in list order, so the array needs room for as many
// entries as the list has. The bar owns the labels.
QStatusBar *makeBar(QWidget *parent, const char *name,
    std::initializer_list<std::pair<const char *, int>> panels, QLabel **labels)
{
    auto *bar = new QStatusBar(parent);
    bar->setObjectName(QLatin1StringView(name));
    bar->setSizeGripEnabled(false);
    int i = 0;
    for (const auto &[text, width] : panels) {
        auto *label = new QLabel(QString::fromUtf8(text), bar);
        label->setObjectName(QStringLiteral("%1.%2").arg(QLatin1StringView(name)).arg(i));
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        // The captions keep their width, or what their text needs in this font; the values
        // share what is left.
        label->setMinimumWidth(std::max(width, label->sizeHint().width()));
        // An odd index is a value panel with stretch 1, an even one a caption with stretch 0: in a
        // bar of four, panels 1 and 3 share the spare width.
        bar->addWidget(label, i % 2);
        labels[i++] = label;
    }
    return bar;
}

} // namespace

TUUDecodeForm::TUUDecodeForm(const QString &folder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_folder(folder)
{
    setObjectName(QStringLiteral("UUdecode"));
    setWindowTitle(QStringLiteral("UUdecode"));
    setModal(true);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    FileNamesPanel = makeBar(this, "FileNamesPanel",
        { { "Input file: ", 55 }, { "", 150 }, { "Output file :", 65 }, { "", 150 } }, m_fileNames);
    ProgressPanel = makeBar(this, "ProgressPanel",
        { { "Lines: ", 55 }, { "0", 150 }, { "Remaining: ", 65 }, { "0", 70 } }, m_progress);
    StatusPanel = makeBar(this, "StatusPanel", { { "Status :", 55 }, { "OK", 50 } }, m_status);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setEnabled(false);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FileNamesPanel);
    layout->addWidget(ProgressPanel);
    layout->addWidget(StatusPanel);
    layout->addWidget(ProgressBar1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The size hint counts only what the layout already holds, so this comes after the last row is
    // added.
    setFixedSize(sizeHint());

    AtomicFile::makeOwnFolder(m_folder);
    m_fileNames[1]->setText(QString(UUDecode::InputName));
    CentreOnScreen(this);
}

int TUUDecodeForm::decodeModal()
{
    CloseBtn->setEnabled(false);
    // A direct call would run the whole decoding before exec shows the window.
    QMetaObject::invokeMethod(this, &TUUDecodeForm::DecodeClick, Qt::QueuedConnection);
    return exec();
}

void TUUDecodeForm::reject()
{
    // Only the Close button ends the window, and only once the run is over.
    if (CloseBtn->isEnabled())
        QDialog::reject();
}

void TUUDecodeForm::DecodeClick()
{
    // The processEvents call in the line callback can deliver another call while this one is still
    // on the stack.
    if (m_running)
        return;
    m_running = true;
    CloseBtn->setEnabled(false);
    m_progress[3]->setText(QStringLiteral("0"));
    m_fileNames[3]->clear();

    // The folder may have gone since the window was made.
    AtomicFile::makeOwnFolder(m_folder);
    UUDecode::Progress progress;
    progress.started = [this](int lineCount, const QString &name) {
        m_fileNames[3]->setText(name);
        m_status[1]->setText(QStringLiteral("Working..."));
        m_progress[1]->setText(QString::number(lineCount));
        m_progress[3]->setText(QString::number(lineCount));
        // A range of 0 to 0 would turn the bar into a busy indicator, so a count of 0 still gets a
        // maximum of 1.
        ProgressBar1->setRange(0, std::max(lineCount, 1));
        ProgressBar1->setValue(0);
    };
    // The window repaints and answers while it works; a frame's time between two turns of
    // the event loop is enough for that, and a long text is not slowed by one turn a line.
    QElapsedTimer sincePump;
    sincePump.start();
    // The callback holds sincePump by reference, so it must not be called after this method
    // returns.
    progress.line = [this, &sincePump](int remaining) {
        m_progress[3]->setText(QString::number(remaining));
        // The bar advances by one per call, whatever remaining says, and stops at its maximum if
        // more calls come than lineCount announced.
        ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum()));
        if (sincePump.elapsed() >= 15) {
            QCoreApplication::processEvents();
            sincePump.restart();
        }
        if (onLineShown)
            onLineShown(remaining);
    };
    m_result = UUDecode::decodeFile(m_folder, QString(UUDecode::InputName), progress);
    if (m_result.status == UUDecode::Status::Finished)
        m_fileNames[3]->setText(m_result.outputName);
    else if (m_result.status == UUDecode::Status::CannotCreateOutput)
        m_fileNames[3]->clear();
    m_status[1]->setText(UUDecode::statusText(m_result));
    m_status[1]->setToolTip(m_result.detail);
    finish();
}

void TUUDecodeForm::finish()
{
    // The error sound and the closing one are both the desktop's one beep here.
    QApplication::beep();
    m_progress[3]->setText(QStringLiteral("0"));
    ProgressBar1->setValue(0);
    CloseBtn->setEnabled(true);
    CloseBtn->setFocus();
    // From here on DecodeClick accepts a new run.
    m_running = false;
}
