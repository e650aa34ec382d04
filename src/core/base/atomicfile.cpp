#include "core/base/atomicfile.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

    bool fail(Error *error, const char *step, const QString &path, int code)
    {
        if (error)
            *error = Error { step, path, code };
        return false;
    }

    int openFile(const QByteArray &name, int flags, int mode)
    {
        int fd;
        do {
            fd = ::open(name.constData(), flags | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    bool syncData(int fd)
    {
        while (::fdatasync(fd) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

    // Writes data to fd, flushes it to the disk and closes fd.
    bool writeSyncClose(int fd, QByteArrayView data, const QString &path, Error *error)
    {
        const char *step = !writeAll(fd, data) ? "write" : !syncData(fd) ? "flush" : nullptr;
        const int code = errno;
        if (::close(fd) != 0 && !step && errno != EINTR)
            return fail(error, "close", path, errno);
        return step ? fail(error, step, path, code) : true;
    }

    // The file a path names in the end: links are followed, as an editor saving through a
    // link would, so that the link stays a link.
    QString finalTarget(const QString &path)
    {
        QFileInfo info(path);
        for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? path : info.filePath();
    }

} // namespace

QString Error::reason() const
{
    return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : text();
}

QString Error::text() const
{
    QString out = QStringLiteral("Could not %1 the file \"%2\"").arg(QLatin1String(step), path);
    if (code != 0)
        out += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    out += QLatin1Char('.');
    return out;
}

bool replace(
    const QString &path, QByteArrayView data, Error *error, int createMode, TempName tempName)
{
    const QString target = finalTarget(path);
    QString temp = target + QStringLiteral(".tmp");
    QByteArray nativeTemp = QFile::encodeName(temp);
    const QByteArray nativeTarget = QFile::encodeName(target);

    int fd = -1;
    if (tempName == TempName::Fixed) {
        // A left-over temporary file (of a crash) must not lend its permissions or, as a
        // link, its target.
        ::unlink(nativeTemp.constData());
        fd = openFile(nativeTemp, O_WRONLY | O_CREAT | O_EXCL, createMode);
    } else {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = target + QStringLiteral(".tmp");
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
            temp = name;
            nativeTemp = QFile::encodeName(temp);
            fd = openFile(nativeTemp, O_WRONLY | O_CREAT | O_EXCL, createMode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return fail(error, "open", temp, errno);
    struct stat old;
    if (::stat(nativeTarget.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    if (!writeSyncClose(fd, data, temp, error)) {
        ::unlink(nativeTemp.constData());
        return false;
    }
    if (::rename(nativeTemp.constData(), nativeTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(nativeTemp.constData());
        return fail(error, "rename", temp, code);
    }
    return syncFolder(QFileInfo(target).absolutePath(), error);
}

bool append(const QString &path, QByteArrayView data, Error *error, int createMode)
{
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = openFile(name, O_WRONLY | O_APPEND, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = openFile(name, O_WRONLY | O_APPEND | O_CREAT, createMode);
        created = true;
    }
    if (fd < 0)
        return fail(error, "open", path, errno);
    if (!writeSyncClose(fd, data, path, error))
        return false;
    return !created || syncFolder(QFileInfo(path).absolutePath(), error);
}

bool syncFolder(const QString &folder, Error *error)
{
    const int fd = openFile(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return fail(error, "open", folder, errno);
    const int rc = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (rc != 0 && code != EINVAL && code != EROFS)
        return fail(error, "flush", folder, code);
    return true;
}

bool syncFile(QFileDevice &file)
{
    return file.flush() && syncData(file.handle());
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace AtomicFile
