/*
 * Mounts a tmpfs of limited size and controls how much of it is free. The filler file lives inside
 * the mount, so fill() and unfill() change the space that freeBytes() reports for the same path.
 */
#include "smalldisk.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

SmallDisk::SmallDisk(qint64 bytes)
{
    if (::geteuid() != 0) {
        m_why = QStringLiteral("mounting a small tmpfs needs root");
        return;
    }
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.constData())
        != 0) {
        m_why = QStringLiteral("mounting a tmpfs failed: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
    m_filler = path() + QStringLiteral("/.filler");
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files on it are still open, and it comes before m_dir is
    // destroyed and removes the folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool SmallDisk::fill(qint64 bytes)
{
    if (!m_mounted)
        return false;
    const int fd
        = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    // Everything first, then back by whole pages (what a tmpfs counts in) to at most `bytes`.
    const QByteArray page(4096, 'f');
    // A short or failed write ends the loop, which is how the full disk is noticed.
    while (::write(fd, page.constData(), size_t(page.size())) == page.size()) { }
    const qint64 full = ::lseek(fd, 0, SEEK_END);
    // With bytes 10000 and nothing free, this is 10000 / 4096 * 4096 = 8192, two whole pages.
    const qint64 giveBack = qMax<qint64>(0, bytes - freeBytes()) / page.size() * page.size();
    const bool ok = ::ftruncate(fd, qMax<qint64>(0, (full & ~qint64(4095)) - giveBack)) == 0;
    ::close(fd);
    return ok && freeBytes() <= bytes;
}

void SmallDisk::unfill()
{
    ::unlink(QFile::encodeName(m_filler).constData());
}
