// A write-cache layer for the power-cut test, loaded into a driver with LD_PRELOAD.
//
// For the files and folders below $MAVREL_POWERCUT_DIR it notes every operation that changes
// what a disk would hold, in the order they were made, in the log $MAVREL_POWERCUT_LOG: the
// bytes of each write with its offset, truncations, creations, links, renames, removals, new
// and removed folders, and every flush (of a file, of a folder, of the whole file system).
// Each operation is let through as it is; the test later builds from a snapshot and this log
// what a power cut at the moment the process died could have left (powercutstate.h).
//
// A record is noted before its operation is made, with one unbuffered write, so that the log
// holds everything the process did up to its death, and at most one operation more, which it
// was about to make (a state that a death just after it gives as well). An operation that
// failed is followed by an X record that takes it back. Opens are noted after they succeed:
// only then is the inode known; a creation or truncation that an open made without being
// noted was not flushed either, and an unflushed change is one a power cut may drop anyway.
//
// With $MAVREL_POWERCUT_KILL_AT=N the process kills itself with SIGKILL just before the Nth
// record, to cut a run between two given operations.
//
// Records: a header line "<op> <a> <b> <len1> <len2> <len3>\n" and then that many bytes of
// path 1, path 2 and data. Paths are relative to the folder ("" is the folder itself).
//   C ino          path1 = name    a new inode (empty) made with that name; no name for O_TMPFILE
//   N ino          path1 = name    another name for an inode (link)
//   W ino offset   data            a write
//   T ino size                     a truncation (or growth) to size
//   S ino                          fsync or fdatasync of a file
//   D              path1 = folder  fsync of a folder
//   F                              syncfs or sync: everything so far is on the disk
//   R flags        path1, path2    a rename (flags of renameat2)
//   U              path1           a file's name removed
//   M              path1           a folder made
//   K              path1           a folder removed
//   X                              the operation of the record before failed
//   Z              path1, data     something the layer cannot model was done (the test fails)

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <type_traits>
#include <unistd.h>

namespace {

// The next definition of name, looked up once into slot. No function-local static with a
// guard: a thread that holds the loader's lock (in dlopen) may call into the layer while
// another one looks a function up, and a guard would deadlock the two.
template<typename F> F lookup(F &slot, const char *name)
{
    F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!f) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
    }
    return f;
}

#define REAL(name)                                                                                 \
    static decltype(&::name) slot_##name = nullptr;                                                \
    const auto real_##name = lookup(slot_##name, #name)

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);
using WriteFn = ssize_t (*)(int, const void *, size_t);
using WritevFn = ssize_t (*)(int, const struct iovec *, int);

struct Layer
{
    bool active = false;
    char folder[PATH_MAX] = {};
    size_t folderLen = 0;
    int logFd = -1;
    long killAt = 0;
    long records = 0;
};

Layer &layer()
{
    static Layer l;
    return l;
}

pthread_mutex_t &lock()
{
    static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    return m;
}

struct Guard
{
    Guard() { pthread_mutex_lock(&lock()); }
    ~Guard() { pthread_mutex_unlock(&lock()); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

// What is known of an open descriptor below the folder.
struct Tracked
{
    bool tracked = false;
    bool folder = false;
    ino_t ino = 0;
    char *path = nullptr; // relative to the folder
};

constexpr int kMaxFd = 65536;

// Made by startLayer, before the process has threads.
Tracked *g_fds = nullptr;

Tracked *fds()
{
    return g_fds;
}

Tracked *trackedFd(int fd)
{
    if (fd < 0 || fd >= kMaxFd || !fds() || !fds()[fd].tracked)
        return nullptr;
    return &fds()[fd];
}

void untrack(int fd)
{
    if (fd < 0 || fd >= kMaxFd || !fds())
        return;
    std::free(fds()[fd].path);
    fds()[fd] = Tracked {};
}

void track(int fd, bool folder, ino_t ino, const char *path)
{
    if (fd < 0 || fd >= kMaxFd || !fds())
        return;
    untrack(fd);
    fds()[fd] = Tracked { true, folder, ino, strdup(path) };
}

int realOpen(const char *path, int flags, mode_t mode)
{
    static std::type_identity_t<OpenFn> slot = nullptr;
    const auto fn = lookup(slot, "open");
    return fn(path, flags, mode);
}

ssize_t realWrite(int fd, const void *data, size_t size)
{
    static std::type_identity_t<WriteFn> slot = nullptr;
    const auto fn = lookup(slot, "write");
    return fn(fd, data, size);
}

ssize_t realWritev(int fd, const struct iovec *iov, int count)
{
    static std::type_identity_t<WritevFn> slot = nullptr;
    const auto fn = lookup(slot, "writev");
    return fn(fd, iov, count);
}

int realFstat(int fd, struct stat *st)
{
    return ::fstat(fd, st);
}

__attribute__((constructor)) void startLayer()
{
    Layer &l = layer();
    const char *folder = std::getenv("MAVREL_POWERCUT_DIR");
    const char *log = std::getenv("MAVREL_POWERCUT_LOG");
    if (!folder || !log || !*folder || !*log)
        return;
    if (!realpath(folder, l.folder)) {
        std::snprintf(l.folder, sizeof l.folder, "%s", folder);
    }
    l.folderLen = std::strlen(l.folder);
    while (l.folderLen > 1 && l.folder[l.folderLen - 1] == '/')
        l.folder[--l.folderLen] = 0;
    l.logFd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (l.logFd < 0) {
        std::fprintf(stderr, "power-cut layer: cannot open the log %s\n", log);
        std::_Exit(97);
    }
    g_fds = static_cast<Tracked *>(std::calloc(kMaxFd, sizeof(Tracked)));
    if (!g_fds)
        std::_Exit(97);
    if (const char *k = std::getenv("MAVREL_POWERCUT_KILL_AT"))
        l.killAt = std::atol(k);
    l.active = true;
}

void writeFully(const struct iovec *iov, int count)
{
    struct iovec parts[4];
    std::memcpy(parts, iov, sizeof(struct iovec) * size_t(count));
    int first = 0;
    while (first < count) {
        const ssize_t n = realWritev(layer().logFd, parts + first, count - first);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "power-cut layer: cannot write the log\n");
            std::_Exit(97);
        }
        size_t left = size_t(n);
        while (first < count && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (first < count) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
}

void note(char op, long long a = 0, long long b = 0, const char *p1 = "", const char *p2 = "",
    const void *data = nullptr, size_t dataLen = 0)
{
    Layer &l = layer();
    const int saved = errno;
    // X belongs to the record before it; it is never a moment of its own.
    if (op != 'X') {
        ++l.records;
        if (l.killAt > 0 && l.records == l.killAt)
            kill(getpid(), SIGKILL);
    }
    char header[128];
    const size_t len1 = std::strlen(p1);
    const size_t len2 = std::strlen(p2);
    const int h = std::snprintf(
        header, sizeof header, "%c %lld %lld %zu %zu %zu\n", op, a, b, len1, len2, dataLen);
    struct iovec iov[4] = {
        { header, size_t(h) },
        { const_cast<char *>(p1), len1 },
        { const_cast<char *>(p2), len2 },
        { const_cast<void *>(data), dataLen },
    };
    writeFully(iov, 4);
    errno = saved;
}

void noteFailure(bool failed)
{
    if (failed)
        note('X');
}

// Removes "." and ".." and doubled slashes from an absolute path, in place.
void normalize(char *path)
{
    char out[3 * PATH_MAX];
    size_t o = 0;
    const char *p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        if (!*p)
            break;
        const char *end = std::strchr(p, '/');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == 1 && p[0] == '.') {
            // nothing
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            while (o > 0 && out[o - 1] != '/')
                --o;
            if (o > 0)
                --o;
        } else if (o + 1 + n < sizeof out) {
            out[o++] = '/';
            std::memcpy(out + o, p, n);
            o += n;
        }
        p += n;
    }
    if (o == 0)
        out[o++] = '/';
    out[o] = 0;
    std::memcpy(path, out, o + 1);
}

// The path of (dirfd, path) relative to the folder in rel, or false when it is outside.
bool relativePath(int dirfd, const char *path, char *rel)
{
    Layer &l = layer();
    if (!l.active || !path)
        return false;
    char full[3 * PATH_MAX];
    if (path[0] == '/') {
        std::snprintf(full, sizeof full, "%s", path);
    } else {
        char base[2 * PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return false;
        } else if (Tracked *t = trackedFd(dirfd); t && t->folder) {
            std::snprintf(base, sizeof base, "%s%s%s", l.folder, *t->path ? "/" : "", t->path);
        } else {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n < 0)
                return false;
            base[n] = 0;
        }
        std::snprintf(full, sizeof full, "%s/%s", base, path);
    }
    normalize(full);
    if (std::strncmp(full, l.folder, l.folderLen) != 0)
        return false;
    if (full[l.folderLen] == 0) {
        rel[0] = 0;
        return true;
    }
    if (full[l.folderLen] != '/')
        return false;
    const size_t len = std::strlen(full + l.folderLen + 1);
    if (len >= PATH_MAX)
        return false;
    std::memcpy(rel, full + l.folderLen + 1, len + 1);
    return true;
}

bool existsAt(int dirfd, const char *path)
{
    struct stat st;
    return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int openTracked(int dirfd, const char *path, int flags, mode_t mode,
    const auto &open) // open() makes the real call
{
    char rel[PATH_MAX];
    if (!relativePath(dirfd, path, rel))
        return open();
    Guard g;
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    const bool existed = tmpfile || !(flags & O_CREAT) || existsAt(dirfd, path);
    const int fd = open();
    if (fd < 0)
        return fd;
    const int saved = errno;
    struct stat st;
    if (realFstat(fd, &st) == 0) {
        const bool folder = S_ISDIR(st.st_mode);
        track(fd, folder, st.st_ino, tmpfile ? "" : rel);
        if (tmpfile)
            note('C', (long long)st.st_ino);
        else if (!existed)
            note('C', (long long)st.st_ino, 0, rel);
        else if ((flags & O_TRUNC) && S_ISREG(st.st_mode) && (flags & O_ACCMODE) != O_RDONLY)
            note('T', (long long)st.st_ino, 0);
    }
    (void)mode;
    errno = saved;
    return fd;
}

mode_t modeArgument(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(ap, int)) : 0;
}

// Where the next write(2) on fd lands.
long long writeOffset(int fd)
{
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_APPEND)) {
        struct stat st;
        return realFstat(fd, &st) == 0 ? (long long)st.st_size : -1;
    }
    return (long long)::lseek(fd, 0, SEEK_CUR);
}

ssize_t writeTracked(int fd, const void *data, size_t size, long long offset, const auto &write)
{
    Tracked *t = trackedFd(fd);
    if (!t || t->folder || size == 0)
        return write();
    Guard g;
    if (offset < 0)
        offset = writeOffset(fd);
    note('W', (long long)t->ino, offset, "", "", data, size);
    const ssize_t n = write();
    if (n != ssize_t(size)) {
        const int saved = errno;
        note('X');
        if (n > 0)
            note('W', (long long)t->ino, offset, "", "", data, size_t(n));
        errno = saved;
    }
    return n;
}

ssize_t writevTracked(
    int fd, const struct iovec *iov, int count, long long offset, const auto &write)
{
    Tracked *t = trackedFd(fd);
    if (!t || t->folder || count <= 0)
        return write();
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += iov[i].iov_len;
    char *joined = static_cast<char *>(std::malloc(total ? total : 1));
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(joined + at, iov[i].iov_base, iov[i].iov_len);
        at += iov[i].iov_len;
    }
    const ssize_t n = writeTracked(fd, joined, total, offset, write);
    std::free(joined);
    return n;
}

int syncTracked(int fd, const auto &sync)
{
    Tracked *t = trackedFd(fd);
    if (!t)
        return sync();
    Guard g;
    if (t->folder)
        note('D', 0, 0, t->path);
    else
        note('S', (long long)t->ino);
    const int rc = sync();
    noteFailure(rc != 0);
    return rc;
}

int truncateTracked(int fd, long long size, const auto &truncate)
{
    Tracked *t = trackedFd(fd);
    if (!t || t->folder)
        return truncate();
    Guard g;
    note('T', (long long)t->ino, size);
    const int rc = truncate();
    noteFailure(rc != 0);
    return rc;
}

int renameTracked(int olddir, const char *oldpath, int newdir, const char *newpath, unsigned flags,
    const auto &rename)
{
    char oldRel[PATH_MAX];
    char newRel[PATH_MAX];
    const bool oldIn = relativePath(olddir, oldpath, oldRel);
    const bool newIn = relativePath(newdir, newpath, newRel);
    if (!oldIn && !newIn)
        return rename();
    Guard g;
    if (oldIn && newIn)
        note('R', flags, 0, oldRel, newRel);
    else if (oldIn)
        note('U', 0, 0, oldRel);
    else
        note(
            'Z', 0, 0, newRel, "", "rename into the folder", std::strlen("rename into the folder"));
    const int rc = rename();
    noteFailure(rc != 0);
    return rc;
}

int unlinkTracked(int dirfd, const char *path, bool folder, const auto &unlink)
{
    char rel[PATH_MAX];
    if (!relativePath(dirfd, path, rel))
        return unlink();
    Guard g;
    note(folder ? 'K' : 'U', 0, 0, rel);
    const int rc = unlink();
    noteFailure(rc != 0);
    return rc;
}

int mkdirTracked(int dirfd, const char *path, const auto &mkdir)
{
    char rel[PATH_MAX];
    if (!relativePath(dirfd, path, rel))
        return mkdir();
    Guard g;
    note('M', 0, 0, rel);
    const int rc = mkdir();
    noteFailure(rc != 0);
    return rc;
}

int linkTracked(
    int olddir, const char *oldpath, int newdir, const char *newpath, int flags, const auto &link)
{
    char rel[PATH_MAX];
    if (!relativePath(newdir, newpath, rel))
        return link();
    Guard g;
    struct stat st;
    int fd = -1;
    if ((flags & AT_EMPTY_PATH) && oldpath && !*oldpath)
        fd = olddir;
    else if (oldpath && std::sscanf(oldpath, "/proc/self/fd/%d", &fd) != 1)
        fd = -1;
    const int rcStat = fd >= 0
        ? realFstat(fd, &st)
        : fstatat(olddir, oldpath, &st, (flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW);
    if (rcStat == 0)
        note('N', (long long)st.st_ino, 0, rel);
    const int rc = link();
    noteFailure(rcStat == 0 && rc != 0);
    return rc;
}

void noteUnmodelled(int fd, const char *what)
{
    Tracked *t = trackedFd(fd);
    if (!t)
        return;
    Guard g;
    note('Z', 0, 0, t->path, "", what, std::strlen(what));
}

// What the layer cannot follow, done to a name below the folder.
void noteUnmodelledName(int dirfd, const char *path, const char *what)
{
    char rel[PATH_MAX];
    if (!relativePath(dirfd, path, rel))
        return;
    Guard g;
    note('Z', 0, 0, rel, "", what, std::strlen(what));
}

// n, a copy of fd (or -1), stands for what fd stands for.
int duplicated(int fd, int n)
{
    if (n >= 0 && n != fd) {
        Guard g;
        if (Tracked *t = trackedFd(fd))
            track(n, t->folder, t->ino, t->path);
        else
            untrack(n);
    }
    return n;
}

FILE *streamOpened(FILE *f, const char *path, const char *mode)
{
    // Its writes go through the library's own buffer and calls, out of the layer's sight.
    if (f && std::strpbrk(mode, "wa+"))
        noteUnmodelledName(AT_FDCWD, path, "fopen for writing");
    return f;
}

} // namespace

extern "C" {

// Opening.

// The mode argument is there only with O_CREAT or O_TMPFILE.
#define OPEN_MODE(flags)                                                                           \
    va_list ap;                                                                                    \
    va_start(ap, flags);                                                                           \
    const mode_t mode = modeArgument(flags, ap);                                                   \
    va_end(ap)

int open(const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    static std::type_identity_t<OpenFn> slot = nullptr;
    const auto fn = lookup(slot, "open");
    return openTracked(AT_FDCWD, path, flags, mode, [&] { return fn(path, flags, mode); });
}

int open64(const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    static std::type_identity_t<OpenFn> slot = nullptr;
    const auto fn = lookup(slot, "open64");
    return openTracked(AT_FDCWD, path, flags, mode, [&] { return fn(path, flags, mode); });
}

int openat(int dirfd, const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    static std::type_identity_t<OpenAtFn> slot = nullptr;
    const auto fn = lookup(slot, "openat");
    return openTracked(dirfd, path, flags, mode, [&] { return fn(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    OPEN_MODE(flags);
    static std::type_identity_t<OpenAtFn> slot = nullptr;
    const auto fn = lookup(slot, "openat64");
    return openTracked(dirfd, path, flags, mode, [&] { return fn(dirfd, path, flags, mode); });
}

int __open_2(const char *path, int flags)
{
    static std::type_identity_t<int (*)(const char *, int)> slot = nullptr;
    const auto fn = lookup(slot, "__open_2");
    return openTracked(AT_FDCWD, path, flags, 0, [&] { return fn(path, flags); });
}

int __open64_2(const char *path, int flags)
{
    static std::type_identity_t<int (*)(const char *, int)> slot = nullptr;
    const auto fn = lookup(slot, "__open64_2");
    return openTracked(AT_FDCWD, path, flags, 0, [&] { return fn(path, flags); });
}

int __openat_2(int dirfd, const char *path, int flags)
{
    static std::type_identity_t<int (*)(int, const char *, int)> slot = nullptr;
    const auto fn = lookup(slot, "__openat_2");
    return openTracked(dirfd, path, flags, 0, [&] { return fn(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char *path, int flags)
{
    static std::type_identity_t<int (*)(int, const char *, int)> slot = nullptr;
    const auto fn = lookup(slot, "__openat64_2");
    return openTracked(dirfd, path, flags, 0, [&] { return fn(dirfd, path, flags); });
}

int creat(const char *path, mode_t mode)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode)
{
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

FILE *fopen(const char *path, const char *mode)
{
    REAL(fopen);
    return streamOpened(real_fopen(path, mode), path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    REAL(fopen64);
    return streamOpened(real_fopen64(path, mode), path, mode);
}

int close(int fd)
{
    REAL(close);
    if (trackedFd(fd)) {
        Guard g;
        untrack(fd);
    }
    return real_close(fd);
}

int dup(int fd)
{
    REAL(dup);
    return duplicated(fd, real_dup(fd));
}

int dup2(int fd, int to)
{
    REAL(dup2);
    return duplicated(fd, real_dup2(fd, to));
}

int dup3(int fd, int to, int flags)
{
    REAL(dup3);
    return duplicated(fd, real_dup3(fd, to, flags));
}

// Data.

ssize_t write(int fd, const void *data, size_t size)
{
    return writeTracked(fd, data, size, -1, [&] { return realWrite(fd, data, size); });
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    REAL(pwrite);
    return writeTracked(
        fd, data, size, offset, [&] { return real_pwrite(fd, data, size, offset); });
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    REAL(pwrite64);
    return writeTracked(
        fd, data, size, offset, [&] { return real_pwrite64(fd, data, size, offset); });
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    return writevTracked(fd, iov, count, -1, [&] { return realWritev(fd, iov, count); });
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    REAL(pwritev);
    return writevTracked(
        fd, iov, count, offset, [&] { return real_pwritev(fd, iov, count, offset); });
}

ssize_t pwritev64(int fd, const struct iovec *iov, int count, off64_t offset)
{
    REAL(pwritev64);
    return writevTracked(
        fd, iov, count, offset, [&] { return real_pwritev64(fd, iov, count, offset); });
}

int ftruncate(int fd, off_t size)
{
    REAL(ftruncate);
    return truncateTracked(fd, size, [&] { return real_ftruncate(fd, size); });
}

int ftruncate64(int fd, off64_t size)
{
    REAL(ftruncate64);
    return truncateTracked(fd, size, [&] { return real_ftruncate64(fd, size); });
}

int truncate(const char *path, off_t size)
{
    REAL(truncate);
    noteUnmodelledName(AT_FDCWD, path, "truncate by name");
    return real_truncate(path, size);
}

int fallocate(int fd, int mode, off_t offset, off_t len)
{
    REAL(fallocate);
    noteUnmodelled(fd, "fallocate");
    return real_fallocate(fd, mode, offset, len);
}

int posix_fallocate(int fd, off_t offset, off_t len)
{
    REAL(posix_fallocate);
    noteUnmodelled(fd, "posix_fallocate");
    return real_posix_fallocate(fd, offset, len);
}

// The copy goes through the caller's own reads and writes instead, which the layer sees.
ssize_t copy_file_range(
    int in, off64_t *inOffset, int out, off64_t *outOffset, size_t len, unsigned int flags)
{
    REAL(copy_file_range);
    if (trackedFd(out)) {
        errno = ENOSYS;
        return -1;
    }
    return real_copy_file_range(in, inOffset, out, outOffset, len, flags);
}

ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    REAL(sendfile);
    if (trackedFd(out)) {
        errno = EINVAL;
        return -1;
    }
    return real_sendfile(out, in, offset, count);
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    REAL(mmap);
    if ((prot & PROT_WRITE) && (flags & MAP_SHARED))
        noteUnmodelled(fd, "shared writable mapping");
    return real_mmap(addr, length, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    REAL(mmap64);
    if ((prot & PROT_WRITE) && (flags & MAP_SHARED))
        noteUnmodelled(fd, "shared writable mapping");
    return real_mmap64(addr, length, prot, flags, fd, offset);
}

// Flushes.

int fsync(int fd)
{
    REAL(fsync);
    return syncTracked(fd, [&] { return real_fsync(fd); });
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    return syncTracked(fd, [&] { return real_fdatasync(fd); });
}

int syncfs(int fd)
{
    REAL(syncfs);
    if (!layer().active)
        return real_syncfs(fd);
    Guard g;
    note('F');
    const int rc = real_syncfs(fd);
    noteFailure(rc != 0);
    return rc;
}

void sync()
{
    REAL(sync);
    if (layer().active) {
        Guard g;
        note('F');
    }
    real_sync();
}

// Names.

int rename(const char *from, const char *to)
{
    REAL(rename);
    return renameTracked(AT_FDCWD, from, AT_FDCWD, to, 0, [&] { return real_rename(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    REAL(renameat);
    return renameTracked(
        fromDir, from, toDir, to, 0, [&] { return real_renameat(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    REAL(renameat2);
    return renameTracked(fromDir, from, toDir, to, flags,
        [&] { return real_renameat2(fromDir, from, toDir, to, flags); });
}

int unlink(const char *path)
{
    REAL(unlink);
    return unlinkTracked(AT_FDCWD, path, false, [&] { return real_unlink(path); });
}

int unlinkat(int dirfd, const char *path, int flags)
{
    REAL(unlinkat);
    return unlinkTracked(dirfd, path, (flags & AT_REMOVEDIR) != 0,
        [&] { return real_unlinkat(dirfd, path, flags); });
}

int rmdir(const char *path)
{
    REAL(rmdir);
    return unlinkTracked(AT_FDCWD, path, true, [&] { return real_rmdir(path); });
}

int remove(const char *path)
{
    REAL(remove);
    char rel[PATH_MAX];
    if (!relativePath(AT_FDCWD, path, rel))
        return real_remove(path);
    struct stat st;
    const bool folder = lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
    return unlinkTracked(AT_FDCWD, path, folder, [&] { return real_remove(path); });
}

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    return mkdirTracked(AT_FDCWD, path, [&] { return real_mkdir(path, mode); });
}

int mkdirat(int dirfd, const char *path, mode_t mode)
{
    REAL(mkdirat);
    return mkdirTracked(dirfd, path, [&] { return real_mkdirat(dirfd, path, mode); });
}

int link(const char *from, const char *to)
{
    REAL(link);
    return linkTracked(AT_FDCWD, from, AT_FDCWD, to, 0, [&] { return real_link(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    REAL(linkat);
    return linkTracked(fromDir, from, toDir, to, flags,
        [&] { return real_linkat(fromDir, from, toDir, to, flags); });
}

int symlink(const char *target, const char *path)
{
    REAL(symlink);
    noteUnmodelledName(AT_FDCWD, path, "symbolic link");
    return real_symlink(target, path);
}

int symlinkat(const char *target, int dirfd, const char *path)
{
    REAL(symlinkat);
    noteUnmodelledName(dirfd, path, "symbolic link");
    return real_symlinkat(target, dirfd, path);
}

} // extern "C"
