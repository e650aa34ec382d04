#pragma once

// The program's text files: lines ended by CR LF, read back at CR LF, CR or LF.

#include "core/base/atomicfile.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace TextLines {

// The lines of bytes, split at CR LF, CR or LF; a last line without an end counts too.
QList<QByteArrayView> split(QByteArrayView bytes);

// Each line in UTF-8, followed by CR LF.
QByteArray join(const QStringList &lines);

// The lines of a UTF-8 text file (a leading byte order mark dropped); none when the file
// is missing or cannot be read.
QStringList read(const QString &path);

// Replaces path with the lines (see join), durably; false with the system's reason in
// error when it could not be written, the old file then staying as it was.
bool write(const QString &path, const QStringList &lines, QString *error = nullptr,
    int createMode = 0644, AtomicFile::TempName tempName = AtomicFile::TempName::Fixed);

} // namespace TextLines
