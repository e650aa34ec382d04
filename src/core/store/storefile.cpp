/*
 * Wraps the POSIX calls the mailbox store needs and turns their failures into StoreError. A File
 * owns one descriptor, and its reads and writes name their position, so they share no file offset.
 * Steps delegated to AtomicFile fill an Error that throwIfFailed raises, while direct system calls
 * pass on errno. The path functions fileSize, exists, remove and linkOrCopy answer by return value
 * instead.
 */
#include "core/store/storefile.h"

#include "core/base/atomicfile.h"
#include "core/store/fileproblem.h"
#include "core/store/storeerror.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreFile {

// The result is a temporary: its constData() lasts to the end of the calling expression, enough
// for one system call, and must not be kept.
static QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void throwFileError(const char *what, const QString &path, int err)
{
    throw StoreError(StoreError::FileError, FileProblem::text(what, path, err), path, err);
}

void throwFileError(const AtomicFile::Error &error)
{
    // A refusal is the program's own sentence; other causes get the plain words where there
    // are some, else the step's own sentence (which knows a folder from a file).
    QString text = error.text();
    if (!error.refused) {
        const char *step = error.folder ? "create the folder for" : error.step;
        const QString plain = FileProblem::text(step, error.path, error.code);
        // Only a differing sentence replaces error.text(): equality with the generic one means
        // FileProblem had no plainer words for this code.
        if (plain != AtomicFile::Error { step, error.path, error.code }.text())
            text = plain;
    }
    throw StoreError(StoreError::FileError, text, error.path, error.code);
}

// Takes error by reference, so it is read after the step in the first argument has filled it, in
// whatever order the arguments are evaluated.
static void throwIfFailed(bool ok, const AtomicFile::Error &error)
{
    if (!ok)
        throwFileError(error);
}

File::File(const QString &path, Mode mode) : m_path(path)
{
    int flags = O_RDONLY;
    switch (mode) {
    case ReadOnly:
        break;
    case ReadWrite:
        flags = O_RDWR;
        break;
    case CreateTruncate:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    AtomicFile::Error error;
    m_fd = AtomicFile::openOwn(path, flags, &error);
    throwIfFailed(m_fd >= 0, error);
}

File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void File::fail(const char *what, int err) const
{
    throwFileError(what, m_path, err);
}

qint64 File::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail("examine", errno);
    return st.st_size;
}

qint64 File::readSome(qint64 pos, char *buf, qint64 len) const
{
    qint64 done = 0;
    while (done < len) {
        // pread may return fewer bytes than asked, so the loop goes on behind them: of 100 bytes
        // at 500, a first read of 60 leaves 40 at 560.
        const ssize_t n = ::pread(m_fd, buf + done, size_t(len - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("read", errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void File::readAt(qint64 pos, char *buf, qint64 len) const
{
    if (readSome(pos, buf, len) != len)
        throw StoreError(StoreError::FileError,
            QStringLiteral("Could not read the file \"%1\": it ends before position %2.")
                .arg(m_path)
                .arg(pos + len),
            m_path, 0);
}

QByteArray File::readAll() const
{
    QByteArray data(size(), Qt::Uninitialized);
    // The file may have shrunk since size() was taken, so the array is cut to what was read; bytes
    // added since are left out.
    data.truncate(readSome(0, data.data(), data.size()));
    return data;
}

void File::writeAt(qint64 pos, const char *buf, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(m_fd, buf + done, size_t(len - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        done += n;
    }
}

void File::truncate(qint64 size)
{
    while (::ftruncate(m_fd, off_t(size)) != 0) {
        if (errno != EINTR)
            fail("truncate", errno);
    }
}

void File::sync()
{
    if (!AtomicFile::syncData(m_fd))
        fail("flush", errno);
}

void File::copyFrom(const File &src, qint64 srcPos, qint64 dstPos, qint64 len)
{
    // copy_file_range lets the kernel move the bytes (or share extents);
    // fall back to a buffer where it is not supported.
    while (len > 0) {
        // copy_file_range advances the offsets it is given, so it gets copies; srcPos and dstPos
        // move by n below.
        loff_t in = srcPos;
        loff_t out = dstPos;
        const ssize_t n = ::copy_file_range(src.m_fd, &in, m_fd, &out, size_t(len), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the source ended, an error may mean no support; either way the buffer loop
        // carries on behind the bytes already copied and throws on a real failure.
        if (n <= 0)
            break;
        srcPos += n;
        dstPos += n;
        len -= n;
    }
    if (len <= 0)
        return;
    // At most 1 MiB: a rest of 2.5 MiB goes in chunks of 1, 1 and 0.5 MiB.
    QByteArray buffer(int(qMin<qint64>(len, 1 << 20)), Qt::Uninitialized);
    while (len > 0) {
        const qint64 chunk = qMin<qint64>(len, buffer.size());
        src.readAt(srcPos, buffer.data(), chunk);
        writeAt(dstPos, buffer.constData(), chunk);
        srcPos += chunk;
        dstPos += chunk;
        len -= chunk;
    }
}

void File::close()
{
    const int fd = m_fd;
    // Cleared before closing, so that the destructor cannot close the number again, even when fail
    // throws. EINTR counts as closed, since Linux has released the descriptor by then.
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        fail("close", errno);
}

Mapping::Mapping(const File &file, qint64 length) : m_length(length)
{
    // mmap refuses a zero length, so data() stays null and the destructor has nothing to unmap.
    if (length <= 0)
        return;
    // The mapping outlives the descriptor, so the File may be closed first; the file must not be
    // shortened meanwhile, as touching pages past its end raises SIGBUS.
    void *p = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, file.fd(), 0);
    if (p == MAP_FAILED)
        throwFileError("map", file.path(), errno);
    ::madvise(p, size_t(length), MADV_SEQUENTIAL);
    m_data = static_cast<char *>(p);
}

Mapping::~Mapping()
{
    if (m_data)
        ::munmap(m_data, size_t(m_length));
}

qint64 fileSize(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return -1;
    return st.st_size;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

bool remove(const QString &path)
{
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

void rename(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throwFileError("rename", from, errno);
}

void syncDirectory(const QString &dir)
{
    AtomicFile::Error error;
    throwIfFailed(AtomicFile::syncFolder(dir, &error), error);
}

bool linkOrCopy(const QString &oldPath, const QString &newPath)
{
    try {
        // Opened first, so that only a regular file is ever linked or copied, never a link.
        File src(oldPath, File::ReadOnly);
        // link() fails when the name exists, so newPath goes first. From here on a false result
        // can mean that the old newPath is gone.
        remove(newPath);
        struct stat opened, linked;
        if (::fstat(src.fd(), &opened) == 0
            && ::link(native(oldPath).constData(), native(newPath).constData()) == 0) {
            if (::lstat(native(newPath).constData(), &linked) == 0 && linked.st_dev == opened.st_dev
                && linked.st_ino == opened.st_ino)
                return true;
            // The name came to stand for something else after the open.
            remove(newPath);
        }
        // Reads through the open descriptor, so the copy is of the file opened above even if
        // oldPath now names another.
        writeAtomically(newPath, src.readAll());
        return true;
    } catch (const StoreError &) {
        return false;
    }
}

void makeFolder(const QString &dir)
{
    AtomicFile::Error error;
    throwIfFailed(AtomicFile::makeOwnFolder(dir, &error), error);
}

void checkOwn(const QString &path)
{
    AtomicFile::Error error;
    throwIfFailed(AtomicFile::checkOwn(path, &error), error);
}

void writeAtomically(const QString &path, const QByteArray &data)
{
    AtomicFile::Error error;
    throwIfFailed(AtomicFile::replace(path, data, &error), error);
}

} // namespace StoreFile
