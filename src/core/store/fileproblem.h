#pragma once

// The sentences the store gives the user for a failed file step, in plain words for the common
// causes.

#include <QString>

namespace FileProblem {

// What went wrong when step ("open", "write", "create the folder for", ...) failed on path
// with errno err. The common causes are said in plain words naming the file or folder: a
// missing file (ENOENT), a read-only folder (EROFS), no permission (EACCES, EPERM), a file
// standing where a folder must be (ENOTDIR). Any other cause is given as
// "Could not <step> the file "<path>": <the system's words>."
QString text(const char *step, const QString &path, int err);

// Why nothing can be saved in the folder dir, as a sentence (read-only, no permission, not a
// folder, missing); empty when it can be written.
QString folderWriteProblem(const QString &dir);

// The errno that explains why the folder dir could not be made (QDir::mkpath gives none):
// ENOTDIR when a file stands in its place or above it, else what the nearest existing folder
// above it answers to a write (EROFS, EACCES); 0 when nothing explains it.
int folderError(const QString &dir);

} // namespace FileProblem
