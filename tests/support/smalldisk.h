#pragma once

// A small file system of its own (a tmpfs) for tests of what a full disk does; needs root.

#include <QString>
#include <QTemporaryDir>

class SmallDisk
{
public:
    // Mounts a tmpfs of `bytes` on a fresh temporary folder; when that cannot be done (not
    // root, or the system refuses) isMounted() is false and why() says so.
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk(); // unmounts it, with whatever it holds
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    qint64 freeBytes() const;

    // Takes space with a file of its own until at most `bytes` are left free (as many
    // whole pages as fit in it); false when it could not.
    bool fill(qint64 bytes);
    // Gives that space back.
    void unfill();

private:
    QTemporaryDir m_dir;
    QString m_filler;
    bool m_mounted = false;
    QString m_why;
};
