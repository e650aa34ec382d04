#pragma once

// The command line of the program, past the options that choose the program folder:
//   mavrel [ADDRESS | mailto:URL]
//   mavrel --compose [--to ADDR]... [--cc ADDR]... [--bcc ADDR]... [--subject TEXT]
//                    [--body-file FILE] [--attach FILE]... [mailto:URL]

#include "core/compose/composerequest.h"

#include <QString>
#include <QStringList>

struct CommandLineRequest
{
    // --compose was given: open a compose window filled from `request`.
    bool compose = false;
    ComposeRequest request;
    // A bad command line: what is wrong, for the user. Nothing else is set then.
    QString error;
};

// `arguments` excludes the program name and the program folder's options. Without --compose
// nothing is taken from them here (the start-up's address argument is the first argument that
// is not an option) and there is no error. "--name=value" is taken like "--name value". Relative
// file names are made absolute against `workingFolder` (the caller's current folder by default),
// the body file is read here, and each file to attach must exist as a regular file.
CommandLineRequest ParseCommandLine(
    const QStringList &arguments, const QString &workingFolder = {});

// The usage lines shown with an error.
QString CommandLineUsage();
