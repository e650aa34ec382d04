/*
 * Turns the errno of a failed file step into a sentence for the user by looking at the disk again
 * after the failure. text() chooses by errno, while folderWriteProblem() and folderError() probe a
 * folder with no earlier error to go by. They share helpers that find a file standing in the way,
 * the nearest folder that exists and what that folder answers to a write. Nothing here changes the
 * disk or is kept between calls.
 */
#include "core/store/fileproblem.h"

#include "core/base/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileProblem {

namespace {

    bool statPath(const QString &path, struct stat *st)
    {
        // Any failure of stat gives false, so a path behind a folder that may not be searched
        // looks the same as a missing one.
        return ::stat(QFile::encodeName(path).constData(), st) == 0;
    }

    bool isFolder(const QString &path)
    {
        struct stat st;
        return statPath(path, &st) && S_ISDIR(st.st_mode);
    }

    // The first path above path (or path itself, when it must be a folder) that exists but is
    // not a folder; empty when there is none. Links are followed: the program folder may be one.
    QString blockingFile(const QString &path, bool pathIsFolder)
    {
        // Walks down from the root, so the highest blocker is the one named: for "/a/b/c" with
        // "/a/b" a regular file, the second step returns "/a/b". The walk ends at the first path
        // that cannot be examined. When path names a file, its last part may be a file and is no
        // blocker.
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
        QString prefix;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            prefix += u'/' + parts.at(i);
            struct stat st;
            if (!statPath(prefix, &st))
                return QString();
            if (!S_ISDIR(st.st_mode))
                return i + 1 < parts.size() || pathIsFolder ? prefix : QString();
        }
        return QString();
    }

    // path itself when it is a folder, else the nearest folder above it that exists.
    QString nearestFolder(const QString &path)
    {
        QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // The test for "/" ends the climb, because the parent of "/" is "/" again.
        while (!isFolder(folder) && folder != QLatin1String("/"))
            folder = QFileInfo(folder).path();
        return folder;
    }

    int writeAccessError(const QString &folder)
    {
        // Making an entry in a folder takes both write and search permission. AT_EACCESS asks for
        // the effective user and group, the ones a real write would be judged by.
        if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS)
            == 0)
            return 0;
        return errno;
    }

    QString notAFolderText(const QString &file)
    {
        return QStringLiteral(
            "\"%1\" is a file, not a folder; Mavrel needs a folder of that name to keep its mail.")
            .arg(file);
    }

    QString readOnlyText(const QString &folder)
    {
        return QStringLiteral("The folder \"%1\" is read-only; Mavrel cannot save mail there.")
            .arg(folder);
    }

    QString missingFolderText(const QString &folder)
    {
        return QStringLiteral("The folder \"%1\" is missing.").arg(folder);
    }

    QString rawText(const char *step, const QString &path, int err)
    {
        return AtomicFile::Error { step, path, err }.text();
    }

} // namespace

QString text(const char *step, const QString &path, int err)
{
    // The slash must be looked for in path, since cleanPath() drops it: "/d/mail/" becomes
    // "/d/mail".
    const bool folderStep = std::strcmp(step, "create the folder for") == 0 || path.endsWith(u'/');
    const QString clean = QDir::cleanPath(path);
    switch (err) {
    case ENOTDIR:
    case EEXIST: {
        // For a file step EEXIST says that the file itself is there, not that a folder is blocked,
        // so it gets the general sentence.
        if (err == EEXIST && !folderStep)
            break;
        const QString blocker = blockingFile(clean, folderStep);
        if (!blocker.isEmpty())
            return notAFolderText(blocker);
        break;
    }
    case EROFS:
        // The folder of a file step may not exist itself, so the climb starts at the parent and
        // names a folder the user can find.
        return readOnlyText(nearestFolder(folderStep ? clean : QFileInfo(clean).path()));
    case EACCES:
    case EPERM:
        if (folderStep)
            return QStringLiteral("Mavrel may not create the folder \"%1\": the permissions of "
                                  "the folder above it do not allow it.")
                .arg(clean);
        // Both values go into one arg() call, so a "%2" inside the path is not taken for a
        // placeholder.
        return QStringLiteral("Mavrel may not %1 the file \"%2\": the permissions of the file "
                              "or of its folder do not allow it.")
            .arg(QLatin1String(step), clean);
    case ENOENT: {
        if (folderStep)
            break;
        const QString folder = QFileInfo(clean).path();
        if (!isFolder(folder))
            return missingFolderText(folder);
        return QStringLiteral("The file \"%1\" is missing.").arg(clean);
    }
    default:
        break;
    }
    return rawText(step, path, err);
}

QString folderWriteProblem(const QString &dir)
{
    const QString clean = QDir::cleanPath(dir);
    // The blocker comes first: a file in the folder's place would also fail isFolder() and be
    // called missing.
    const QString blocker = blockingFile(clean, true);
    if (!blocker.isEmpty())
        return notAFolderText(blocker);
    if (!isFolder(clean))
        return missingFolderText(clean);
    switch (const int err = writeAccessError(clean)) {
    case 0:
        return QString();
    case EROFS:
        return readOnlyText(clean);
    case EACCES:
    case EPERM:
        return QStringLiteral("Mavrel may not write in the folder \"%1\"; it cannot save mail "
                              "there.")
            .arg(clean);
    default:
        return QStringLiteral("Could not write in the folder \"%1\": %2.")
            .arg(clean, QString::fromLocal8Bit(std::strerror(err)));
    }
}

int folderError(const QString &dir)
{
    if (!blockingFile(dir, true).isEmpty())
        return ENOTDIR;
    return writeAccessError(nearestFolder(dir));
}

} // namespace FileProblem
