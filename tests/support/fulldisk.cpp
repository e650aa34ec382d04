/*
 * Brings about real write failures in two ways: a tmpfs used up by a filler file (ENOSPC), and a
 * lowered file-size limit for the whole process. Each constructor records in a flag whether it
 * took effect, and the destructor undoes its work only when that flag is set.
 */
#include "fulldisk.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before any call that may change it: fill() builds its message before
// it closes the file.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TmpfsMount::TmpfsMount(const QString &dir, qint64 bytes) : m_dir(dir)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.constData())
        != 0) {
        m_error = QStringLiteral("mount tmpfs on %1: %2").arg(dir, systemError());
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    // Lazily: a file the test left open must not keep the folder mounted.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
}

bool TmpfsMount::canMount()
{
    return ::geteuid() == 0;
}

bool TmpfsMount::fill(qint64 leaveFree)
{
    const QByteArray path = QFile::encodeName(m_dir + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("create the filler: %1").arg(systemError());
        return false;
    }
    const QByteArray block(64 * 1024, 'f');
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n > 0) {
            // A short write still counts as progress; the next call then reports the full disk.
            size += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (errno != ENOSPC) {
        m_error = QStringLiteral("fill the disk: %1").arg(systemError());
        ::close(fd);
        return false;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds the room up to whole pages: with 4096-byte pages, a leaveFree of 5000 cuts 8192 bytes
    // off, and 0 cuts nothing. A wish larger than the filler empties it.
    const qint64 keep = qMax<qint64>(0, size - (leaveFree + page - 1) / page * page);
    const bool ok = ::ftruncate(fd, keep) == 0;
    if (!ok)
        m_error = QStringLiteral("shorten the filler: %1").arg(systemError());
    ::close(fd);
    return ok;
}

bool TmpfsMount::releaseFill()
{
    return QFile::remove(m_dir + QStringLiteral("/filler"));
}

qint64 TmpfsMount::freeBytes() const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(m_dir).constData(), &st) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        return;
    // Else the first write past the limit ends the test process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    // Only the soft limit drops; the hard one stays, so an unprivileged process can raise it again
    // afterwards.
    limit.rlim_cur = rlim_t(bytes);
    m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!m_active)
        std::signal(SIGXFSZ, m_oldHandler);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    // Comes after the limit is restored, so that no write past the lowered limit meets the old
    // handler.
    std::signal(SIGXFSZ, m_oldHandler);
}
