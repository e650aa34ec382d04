#pragma once

// How the address book windows ask the user for a file to read or write (recipient lists, vCard
// and CSV files), and the question before a file is replaced.

#include <QString>
#include <functional>

class QWidget;

struct TFileRequest
{
    enum Mode
    {
        Open,
        Save
    };
    Mode mode = Open;
    QString title;
    QString filter; // as QFileDialog takes it: "Recipient list (*.rcp);;All Files (*)"
};

// Returns the chosen path, empty when the user cancelled. Tests answer without a dialog.
using TFileChooser = std::function<QString(QWidget *parent, const TFileRequest &request)>;

// Asks with chooser, or with the file dialog when there is none. The save dialog neither
// asks about an existing file (confirmReplace does, after it) nor adds an extension.
QString chooseUserFile(QWidget *parent, const TFileChooser &chooser, const TFileRequest &request);

// The question before an existing file is replaced.
QString replaceQuestion(const QString &path);

// True when nothing stands at path, or when the user agrees to replace it.
bool confirmReplace(QWidget *parent, const QString &path);
