#include "core/store/folderlock.h"

#include "core/base/atomicfile.h"

#include <QDir>
#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::take(const QString &programFolder, const QString &holder)
{
    release();
    m_error.clear();
    const QString path = QDir(programFolder).filePath(QLatin1String(FileName));
    AtomicFile::Error error;
    const int fd = AtomicFile::openOwn(path, O_RDWR | O_CREAT, &error);
    if (fd < 0) {
        m_error = error.text();
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            // The holder wrote who it is after taking the lock; a torn read only makes the
            // message vaguer.
            char buffer[256];
            const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
            const QString who = got > 0
                ? QString::fromUtf8(buffer, got).trimmed().replace(u'\n', u' ')
                : QStringLiteral("another program");
            m_error = QStringLiteral("The program folder %1 is in use by %2. Close it first; "
                                     "two programs working on the same mailboxes would damage "
                                     "them.")
                          .arg(QDir::toNativeSeparators(programFolder), who);
        } else {
            m_error = AtomicFile::Error { "lock", path, code }.text();
        }
        ::close(fd);
        return false;
    }
    // Ours now, also when a process that died left its name here.
    const QByteArray text = holder.toUtf8() + " (process " + QByteArray::number(::getpid()) + ")\n";
    if (::ftruncate(fd, 0) != 0 || !AtomicFile::writeAll(fd, text)) {
        m_error = AtomicFile::Error { "write", path, errno }.text();
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FolderLock::release()
{
    if (m_fd < 0)
        return;
    // The file stays: removing it would race with a process that has just opened it.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
