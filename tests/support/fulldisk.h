#pragma once

// Disks that fill up, for tests of what the program does when a write fails: a small tmpfs
// mounted on a test folder (needs root), and a file-size limit for the test process.

#include <QString>
#include <sys/resource.h>

// Mounts a tmpfs of the given size on dir (which must exist) for as long as it lives, and
// fills it to leave only a little room. Mounting needs root: check canMount() first and
// skip with a message when it is false.
class TmpfsMount
{
public:
    TmpfsMount(const QString &dir, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    static bool canMount(); // the process runs as root
    bool isMounted() const { return m_mounted; }
    QString errorString() const { return m_error; }

    // Writes a filler file ("filler" in dir) until the disk is full, then gives back about
    // leaveFree bytes of it (whole pages). False when that did not work.
    bool fill(qint64 leaveFree);
    // Removes the filler: the disk has room again.
    bool releaseFill();
    qint64 freeBytes() const;

private:
    QString m_dir;
    bool m_mounted = false;
    QString m_error;
};

// Makes every write of this process beyond `bytes` into a file fail with EFBIG ("File too
// large") for as long as it lives; SIGXFSZ is ignored meanwhile. Needs no root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};
