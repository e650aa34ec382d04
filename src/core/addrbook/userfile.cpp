/*
 * Reads a file the user picked in one piece and replaces one in one piece, each with a message on
 * failure. Reading uses QFile; writing is left to AtomicFile::replace.
 */
#include "core/addrbook/userfile.h"

#include "core/base/atomicfile.h"

#include <QDir>
#include <QFile>

namespace AddressBookFile {

bool read(const QString &path, QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        // readAll hands back what it got even when the read broke off, so the error state has to
        // tell a whole file from a partial one.
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    if (error)
        *error = QStringLiteral("Could not read the file \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

bool write(const QString &path, QByteArrayView data, QString *error)
{
    AtomicFile::Error failure;
    if (AtomicFile::replace(
            path, data, &failure, 0666, AtomicFile::TempName::Unique, AtomicFile::Place::UserFile))
        return true;
    if (error)
        *error = failure.text();
    return false;
}

} // namespace AddressBookFile
