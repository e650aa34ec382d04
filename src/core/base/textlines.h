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
// is missing or cannot be read (in the program folder, also when it is a link).
QStringList read(const QString &path, AtomicFile::Place place = AtomicFile::Place::ProgramFolder);

// Replaces path with the lines (see join), durably (AtomicFile::replace); false with the
// reason in error when it could not be written, the old file then staying as it was.
bool write(const QString &path, const QStringList &lines, QString *error = nullptr,
    int createMode = 0600, AtomicFile::TempName tempName = AtomicFile::TempName::Fixed,
    AtomicFile::Place place = AtomicFile::Place::ProgramFolder);

} // namespace TextLines
