#include "core/store/cleanclose.h"

#include "core/base/atomicfile.h"
#include "core/store/mailboxcheck.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// What the mark proves, and what it cannot.
//
// The close-down writes it (flushed, renamed into place, the folder flushed) only after every
// write of the run to the store was flushed, and the start removes it (the folder flushed)
// before anything writes again. So while it exists, no run of the program has changed the
// store since a close-down that ended cleanly: nothing the program was doing can have been
// cut short by a crash or a power cut, which is the damage the full check is there for.
//
// It cannot prove that nothing else touched the files since: another program, a restore from
// a backup, a copy of the folder taken with the mark in it, a start that could not remove it.
// Hence each mailbox's entry names its two files by inode, size, modification and status
// change time: a file written, replaced or restored since then no longer matches (the status
// change time cannot be set back by a program), and its mailbox gets the full check. What is
// left is what no check at start would see either: bytes that change on the disk without any
// write (a failing medium), or damage the program itself wrote and flushed. The trusted path
// still checks each header against the file sizes, reads bound every message by the header,
// and compaction, the one step that gives up message bytes, checks every message itself
// before it does; so trusting the records never costs a message.

namespace {

constexpr int Version = 1;
constexpr qint64 MaxMarkBytes = 1 << 20;

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The file's inode, size, modification and status change time; empty when it is missing or
// not a regular file. *changed: its status change time.
QByteArray fileStamp(const QString &path, qint64 *changed = nullptr)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (changed)
        *changed = qMax(*changed, nanoseconds(st.st_ctim));
    return QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size))
        + ' ' + QByteArray::number(nanoseconds(st.st_mtim)) + ' '
        + QByteArray::number(nanoseconds(st.st_ctim));
}

// "name idx-stamp mbx-stamp", or empty when a file is missing or not a regular file.
QByteArray entryOf(const QString &dir, const QString &name, qint64 *changed = nullptr)
{
    const QByteArray idx = fileStamp(dir + name + QStringLiteral(".idx"), changed);
    const QByteArray mbx = fileStamp(dir + name + QStringLiteral(".mbx"), changed);
    if (idx.isEmpty() || mbx.isEmpty())
        return {};
    return name.toUtf8() + ' ' + idx + ' ' + mbx;
}

// A write that follows within the same tick of the file system's clock would leave a file's
// times as they were: the mark waits until that clock has moved past the last change it
// describes (one tick, a few milliseconds), so that any later write shows.
void waitForClockPast(qint64 changed)
{
    for (int i = 0; i < 100; ++i) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (nanoseconds(now) > changed)
            return;
        const timespec pause { 0, 1000000 };
        ::nanosleep(&pause, nullptr);
    }
}

QByteArray header()
{
    return "Mavrel clean close-down " + QByteArray::number(Version);
}

} // namespace

namespace CleanClose {

bool write(const QString &dir, const QStringList &names)
{
    QByteArray data = header() + '\n';
    qint64 changed = 0;
    for (const QString &name : names) {
        if (!MailBoxCheck::isValidFileName(name))
            continue;
        const QByteArray entry = entryOf(dir, name, &changed);
        if (!entry.isEmpty())
            data += entry + '\n';
    }
    waitForClockPast(changed);
    const QString path = dir + FileName;
    if (!AtomicFile::replace(path, data))
        return false;
    // A file system whose times are coarser than its clock (whole seconds) could still give
    // a later write the same times: there the mark would prove nothing, and it goes.
    qint64 markChanged = 0;
    fileStamp(path, &markChanged);
    if (markChanged > changed)
        return true;
    ::unlink(QFile::encodeName(path).constData());
    AtomicFile::syncFolder(dir);
    return false;
}

QSet<QString> take(const QString &dir)
{
    const QString path = dir + FileName;
    QByteArray data;
    {
        const int fd = AtomicFile::openOwn(path, O_RDONLY);
        if (fd < 0) {
            // None (the usual start after a crash), or something the program does not own in
            // its place, which vouches for nothing and is left for the user.
            return {};
        }
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || data.size() + n > MaxMarkBytes) {
                if (n != 0)
                    data.clear();
                break;
            }
            data.append(buf, n);
        }
        ::close(fd);
    }
    // Gone for good before the mark is believed: a run that changes the store must never
    // leave it behind.
    if (::unlink(QFile::encodeName(path).constData()) != 0 || !AtomicFile::syncFolder(dir))
        return {};

    QSet<QString> trusted;
    const QList<QByteArray> lines = data.split('\n');
    if (lines.isEmpty() || lines.first() != header())
        return {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        const QString name = QString::fromUtf8(line.left(blank));
        if (entryOf(dir, name) == line)
            trusted.insert(name);
    }
    return trusted;
}

} // namespace CleanClose
