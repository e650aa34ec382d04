/*
 * Asks for the path of a file to open or save, through the given chooser or else Qt's own file
 * dialogs, and asks separately before something already standing at a path is replaced.
 */
#include "ui/addrbook/userfilechooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QString chooseUserFile(QWidget *parent, const TFileChooser &chooser, const TFileRequest &request)
{
    if (chooser)
        return chooser(parent, request);
    if (request.mode == TFileRequest::Open)
        return QFileDialog::getOpenFileName(parent, request.title, QString(), request.filter);
    return QFileDialog::getSaveFileName(parent, request.title, QString(), request.filter, nullptr,
        QFileDialog::DontConfirmOverwrite);
}

QString replaceQuestion(const QString &path)
{
    return QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?")
        .arg(QDir::toNativeSeparators(path));
}

bool confirmReplace(QWidget *parent, const QString &path)
{
    // A link that leads nowhere stands there too: writing through it would make a file.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Mavrel"), replaceQuestion(path),
        QMessageBox::Yes | QMessageBox::No, parent);
    // With No as the default, Enter pressed without reading leaves the file alone; Escape also
    // counts as No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
