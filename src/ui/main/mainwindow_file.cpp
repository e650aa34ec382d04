// The main window's "&File" commands: save and load message text, print, print setup, exit.

#include "core/base/textlines.h"
#include "ui/main/mainwindow.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

// The active child decides the path: a message window saves its own text through SaveMessageText,
// while a compose window has its editor lines written here. With neither active, or during a
// filter run, nothing happens.
void TMailMainForm::SaveBtnClick()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>()) {
        message->SaveMessageText();
        return;
    }
    auto *compose = activeCommands<ComposeWindowCommands>();
    if (!compose)
        return;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Message Text"), QString(), QStringLiteral("Text (*.txt)"));
    // A cancelled dialog returns an empty name, so no file is touched.
    if (fileName.isEmpty())
        return;
    QString error;
    if (!TextLines::write(fileName, compose->editorLines(), &error, 0666,
            AtomicFile::TempName::Unique, AtomicFile::Place::UserFile)) {
        QMessageBox::critical(
            this, QStringLiteral("Mavrel"), tr("Could not write %1: %2").arg(fileName, error));
    }
}

void TMailMainForm::Mergefromfile1Click()
{
    auto *compose = activeCommands<ComposeWindowCommands>();
    if (!compose)
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Save Message Text"), QString(), QStringLiteral("Text (*.txt)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("Mavrel"),
            tr("Could not read %1: %2").arg(fileName, file.errorString()));
        return;
    }
    // Splitting text that ends in a newline leaves an empty last element, which is dropped so that
    // no extra blank line appears: "a\r\nb\r\n" gives "a\r", "b\r" and "", and ends as "a" and
    // "b". An empty file gives an empty list.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    compose->setEditorLines(lines);
}

void TMailMainForm::PrintBtnClick()
{
    runOnActiveMessage(&MessageWindowCommands::PrintMessage);
}

void TMailMainForm::PrintSetup1Click()
{
    // The dialog works directly on the printer that the print commands start from, so the choice
    // outlasts this function; exec() here prints nothing.
    QPrintDialog dialog(Printer(), this);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    // The print dialog stands in for a printer setup dialog here: its button
    // only keeps the choice, it must not promise to print.
    for (QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>()) {
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    }
    dialog.exec();
}

void TMailMainForm::Exit1Click()
{
    // Goes through closeEvent like the window's own close button, so the close can still be
    // refused there.
    close();
}
