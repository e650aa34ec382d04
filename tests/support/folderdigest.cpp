/*
 * Hashes every file below a folder and returns the results as plain lines, so that two calls can
 * be compared directly.
 */
#include "folderdigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

QStringList folderDigest(const QString &folder)
{
    QStringList out;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const bool read = f.open(QIODevice::ReadOnly) && hash.addData(&f);
        out.append(path + u' '
            + (read ? QString::fromLatin1(hash.result().toHex()) : QStringLiteral("<unreadable>")));
    }
    // QDirIterator promises no order, so unsorted lists of an unchanged folder could differ.
    out.sort();
    return out;
}
