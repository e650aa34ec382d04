/*
 * Opens, appends to, replaces and flushes files and creates folders, reporting each failure as an
 * Error that text turns into a sentence. For the program's own files and folders, a link or other
 * foreign object at the path is refused; for a user's file, replace resolves the link first.
 * replace writes and flushes a temporary file beside the target, renames it over the target and
 * then flushes the folder. That order has to stay: a rename before the flush could leave a file
 * without its data after a power cut.
 */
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

    // The result is false so that a caller can report and return in one expression. The code is
    // passed in because a close or unlink in between may change errno.
    bool fail(Error *error, const char *step, const QString &path, int code, bool folder = false)
    {
        if (error)
            *error = Error { step, path, code, folder };
        return false;
    }

    bool refuse(Error *error, const char *step, const QString &path, bool folder = false)
    {
        // No system call failed, so the code stays 0 and the last member marks the refusal; reason
        // then picks its own wording.
        if (error)
            *error = Error { step, path, 0, folder, true };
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

    // Writes data to fd, flushes it to the disk and closes fd.
    bool writeSyncClose(int fd, QByteArrayView data, const QString &path, Error *error)
    {
        // Stops at the first step that fails, so nothing is flushed after a failed write; step
        // stays null when both succeed.
        const char *step = !writeAll(fd, data) ? "write" : !syncData(fd) ? "flush" : nullptr;
        // Saved before the close, which may overwrite it.
        const int code = errno;
        if (::close(fd) != 0 && !step && errno != EINTR)
            return fail(error, "close", path, errno);
        return step ? fail(error, step, path, code) : true;
    }

    // Something other than a regular file at name (a link, a folder, a device): what a
    // failed no-follow open met, or what it opened.
    bool foreignAt(const QByteArray &name)
    {
        // lstat looks at a link itself, where stat would look at its target. A missing path gives
        // false.
        struct stat st;
        return ::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode);
    }

    // An opened own file: refused unless regular, blocking again, emptied on request.
    // Closes fd and returns -1 on failure.
    int settle(int fd, const QString &path, bool truncate, Error *error)
    {
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 || fail(error, "examine", path, errno);
        // O_NONBLOCK only kept a fifo from hanging the open; it is refused here, and on a
        // regular file the flag changes nothing, so it can stay set (two calls less per open).
        ok = ok && (S_ISREG(st.st_mode) || refuse(error, "open", path));
        // Emptied only after the check above; openOwn leaves O_TRUNC out of its open flags so that
        // nothing is cut before it is known to be a regular file.
        while (ok && truncate && ::ftruncate(fd, 0) != 0) {
            if (errno != EINTR)
                ok = fail(error, "truncate", path, errno);
        }
        if (ok)
            return fd;
        ::close(fd);
        return -1;
    }

    QString withoutTrailingSlash(const QString &folder)
    {
        QString dir = folder;
        // With a slash at the end the system would follow a link despite O_NOFOLLOW. "a//" becomes
        // "a", while "/" alone stays.
        while (dir.size() > 1 && dir.endsWith(u'/'))
            dir.chop(1);
        return dir;
    }

    bool makeFolder(const QString &dir, const QByteArray &name, Error *error)
    {
        // makeFolder and makeFolders call each other up the path until a parent exists: for
        // "a/b/c" with only "a" there, "b" is made before "c". A path that is its own parent, such
        // as "/", ends the climb.
        const QString parent = QFileInfo(dir).path();
        if (parent != dir && !makeFolders(parent, error))
            return false;
        if (::mkdir(name.constData(), 0700) != 0)
            return fail(error, "create", dir, errno, true);
        // The umask may have taken the owner's own bits.
        ::chmod(name.constData(), 0700);
        return true;
    }

} // namespace

QString Error::reason() const
{
    if (refused)
        return folder ? QStringLiteral("it is a symbolic link or not a folder, and Mavrel does "
                                       "not follow links inside its program folder")
                      : QStringLiteral("it is a symbolic link or not a regular file, and Mavrel "
                                       "does not follow links inside its program folder");
    // text calls reason only for a refusal or a non-zero code, so the two cannot call each other
    // without end.
    return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : text();
}

QString Error::text() const
{
    // One arg call takes all three values, so a "%1" inside the path is not filled in by mistake.
    QString out = QStringLiteral("Could not %1 the %2 \"%3\"")
                      .arg(QLatin1String(step),
                          folder ? QStringLiteral("folder") : QStringLiteral("file"), path);
    if (refused || code != 0)
        out += QStringLiteral(": ") + reason();
    out += QLatin1Char('.');
    return out;
}

int openOwn(const QString &path, int flags, Error *error, int createMode, bool *created)
{
    const QByteArray name = QFile::encodeName(path);
    const bool create = flags & O_CREAT;
    const bool exclusive = create && (flags & O_EXCL);
    const bool truncate = flags & O_TRUNC;
    // O_NONBLOCK: a fifo in the file's place must not hang the open.
    const int base = (flags & (O_ACCMODE | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK;
    if (created)
        *created = false;
    // Tries the existing file first, then an exclusive create. If the file appears or vanishes
    // between the two, another round sorts it out, and three rounds are the limit.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!exclusive) {
            const int fd = openFile(name, base, 0);
            if (fd >= 0)
                return settle(fd, path, truncate, error);
            if (errno != ENOENT || !create)
                break;
        }
        const int fd = openFile(name, base | O_CREAT | O_EXCL, createMode & 07777);
        // The umask trims the mode given to open (0666 under 022 becomes 0644), so it is set again
        // in full on the new file.
        if (fd >= 0) {
            ::fchmod(fd, mode_t(createMode & 07777));
            if (created)
                *created = true;
            return settle(fd, path, false, error);
        }
        // Made by someone else in between: open that one.
        if (errno != EEXIST || exclusive)
            break;
    }
    const int code = errno;
    // The error code alone does not say what stood in the way, so the path is looked at to tell a
    // refusal from an ordinary failure.
    if (foreignAt(name))
        refuse(error, "open", path);
    else
        fail(error, "open", path, code);
    return -1;
}

bool checkOwn(const QString &path, Error *error)
{
    return !foreignAt(QFile::encodeName(path)) || refuse(error, "open", path);
}

bool makeOwnFolder(const QString &folder, Error *error)
{
    const QString dir = withoutTrailingSlash(folder);
    if (dir.isEmpty())
        return fail(error, "open", folder, ENOENT, true);
    const QByteArray name = QFile::encodeName(dir);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openFile(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd >= 0) {
            struct stat st;
            // Only a folder of this user that gives group or others some access is changed: 0755
            // becomes 0700.
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
                ::fchmod(fd, 0700);
            ::close(fd);
            return true;
        }
        const int code = errno;
        if (code != ENOENT) {
            if (code != ELOOP && code != ENOTDIR)
                return fail(error, "open", dir, code, true);
            // A plain file there is no folder (and is said so); a link or anything else is
            // refused.
            struct stat st;
            if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode))
                return fail(error, "create", dir, ENOTDIR, true);
            return refuse(error, "open", dir, true);
        }
        // Kept apart from the caller's error, so that an EEXIST which the next round resolves is
        // not reported.
        Error made;
        if (makeFolder(dir, name, &made))
            return true;
        // Made by someone else in between: look at that one.
        if (made.code != EEXIST) {
            if (error)
                *error = made;
            return false;
        }
    }
    return fail(error, "create", dir, EEXIST, true);
}

bool makeFolders(const QString &folder, Error *error)
{
    const QString dir = withoutTrailingSlash(folder);
    if (dir.isEmpty())
        return fail(error, "create", folder, ENOENT, true);
    const QByteArray name = QFile::encodeName(dir);
    struct stat st;
    // stat follows links, so unlike makeOwnFolder this accepts a link to a folder, and a folder
    // already there keeps its mode.
    if (::stat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) || fail(error, "create", dir, ENOTDIR, true);
    Error own;
    if (makeFolder(dir, name, &own))
        return true;
    // Made by someone else in between.
    if (own.code == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (error)
        *error = own;
    return false;
}

bool replace(const QString &path, QByteArrayView data, Error *error, int createMode,
    TempName tempName, Place place)
{
    const bool own = place == Place::ProgramFolder;
    // A rename onto a link would replace the link itself. Resolving it first also puts the
    // temporary file in the real file's folder, as rename does not work across file systems.
    const QString target = own ? path : finalTarget(path);
    QString temp = target + QStringLiteral(".tmp");
    QByteArray nativeTemp = QFile::encodeName(temp);
    const QByteArray nativeTarget = QFile::encodeName(target);
    if (own && foreignAt(nativeTarget))
        return refuse(error, "replace", target);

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
            // O_EXCL reports a taken name as EEXIST, the one error that another name can cure.
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return fail(error, "open", temp, errno);
    struct stat old;
    // Set before any data is written. An own file gets exactly createMode and a replaced user file
    // passes on its old mode; a new user file keeps what the umask left.
    if (own)
        ::fchmod(fd, mode_t(createMode & 07777));
    else if (::stat(nativeTarget.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);

    if (!writeSyncClose(fd, data, temp, error)) {
        ::unlink(nativeTemp.constData());
        return false;
    }
    // Up to here the target is untouched, so a failure only has to remove the temporary file.
    if (::rename(nativeTemp.constData(), nativeTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(nativeTemp.constData());
        return fail(error, "rename", temp, code);
    }
    // A failure here comes after the rename: the result is false although the new content is
    // already in place.
    return syncFolder(QFileInfo(target).absolutePath(), error);
}

bool append(const QString &path, QByteArrayView data, Error *error, int createMode)
{
    bool created = false;
    const int fd = openOwn(path, O_WRONLY | O_APPEND | O_CREAT, error, createMode, &created);
    if (fd < 0)
        return false;
    if (!writeSyncClose(fd, data, path, error))
        return false;
    // Only a newly created file adds a name to the folder, so an append to an existing one needs
    // no folder flush.
    return !created || syncFolder(QFileInfo(path).absolutePath(), error);
}

bool syncFolder(const QString &folder, Error *error)
{
    const int fd = openFile(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return fail(error, "open", folder, errno, true);
    const int rc = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    // EINVAL and EROFS mean that the file system offers no flush for this folder or is read-only,
    // which counts as done.
    if (rc != 0 && code != EINVAL && code != EROFS)
        return fail(error, "flush", folder, code, true);
    return true;
}

bool syncFile(QFileDevice &file)
{
    // Qt's own buffer goes to the system first, since fdatasync knows nothing of bytes still held
    // there.
    return file.flush() && syncData(file.handle());
}

bool syncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken.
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

QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    // The limit of 40 ends a ring of links, for which the path comes back unchanged. A link to a
    // missing file gives that file's path, so replace creates it there.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

} // namespace AtomicFile
