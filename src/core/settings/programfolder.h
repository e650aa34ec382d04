#pragma once

// The program folder: where mailboxes, attachments and the program's own files live.

#include <QString>
#include <QStringList>

namespace ProgramFolder {

// Uses `path` (made absolute and clean) as the program folder and creates it.
// Returns false when the folder cannot be created.
bool set(const QString &path);

// Reads `--home DIR` / `--home=DIR` from the command line (arguments[0] is the
// program) and sets the program folder from it, else the default folder.
// Returns the remaining arguments without the program name, in order.
QStringList setFromArguments(const QStringList &arguments);

// The program folder, absolute, without a trailing "/". When none was set yet,
// $XDG_DATA_HOME/mavrel (normally ~/.local/share/mavrel), created on first use.
QString path();

// path() + "/" + name.
QString filePath(const QString &name);

// The folder chosen when no --home is given.
QString defaultPath();

} // namespace ProgramFolder

// Creates a directory together with its missing parents (new ones readable by
// the user alone, 0700 whatever the umask); true when it exists afterwards.
bool ForceDirs(const QString &path);
