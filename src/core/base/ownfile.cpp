/*
 * Turns Qt open modes into POSIX flags, has AtomicFile::openOwn produce the checked descriptor,
 * and hands that to QFile for the actual reading and writing. The name is saved before the
 * hand-over and restored by close().
 */
#include "core/base/ownfile.h"

#include <fcntl.h>
#include <unistd.h>

OwnFile::OwnFile(const QString &path, int createMode) : QFile(path), m_createMode(createMode) { }

OwnFile::~OwnFile() = default;

bool OwnFile::open(OpenMode mode)
{
    if (isOpen())
        return QFile::open(mode); // lets QFile warn as it does
    m_error = AtomicFile::Error();
    m_path = fileName();
    // Append and NewOnly imply writing; otherwise Append alone would come out as O_RDONLY |
    // O_APPEND.
    if (mode & (Append | NewOnly))
        mode |= WriteOnly;
    const bool reads = mode & ReadOnly;
    const bool writes = mode & WriteOnly;
    int flags = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (writes && !(mode & ExistingOnly))
        flags |= O_CREAT;
    if (mode & NewOnly)
        flags |= O_CREAT | O_EXCL;
    if (mode & Append)
        flags |= O_APPEND;
    // As QFile: write-only empties the file unless it appends or must be new.
    if ((mode & Truncate) || (writes && !reads && !(mode & (Append | NewOnly))))
        flags |= O_TRUNC;
    const int fd = AtomicFile::openOwn(m_path, flags, &m_error, m_createMode);
    if (fd < 0) {
        setErrorString(m_error.reason());
        return false;
    }
    // openOwn has already acted on the creation and truncation flags, so QFile is not given them
    // again.
    if (!QFile::open(fd, mode & ~(Truncate | NewOnly | ExistingOnly), AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void OwnFile::close()
{
    const bool wasOpen = isOpen();
    QFile::close();
    // open() takes its path from fileName(), so reopening the same object depends on this.
    if (wasOpen && fileName().isEmpty())
        setFileName(m_path);
}
