#pragma once

// Small POSIX file layer of the mailbox store: whole reads and writes, fsync, atomic replacement,
// each failure raised as a StoreError.

#include "core/base/atomicfile.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace StoreFile {

// An open file descriptor, closed on destruction. Every failure throws
// StoreError (FileError) naming the file and the system's error. The file is
// opened as the program's own (AtomicFile::openOwn): a link or anything but a
// regular file in its place is refused, a new file is made 0600.
class File
{
public:
    enum Mode
    {
        ReadOnly,
        ReadWrite, // the file must exist
        CreateTruncate, // created or emptied, read-write
    };

    File(const QString &path, Mode mode);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    qint64 size() const;
    // Reads up to len bytes at pos; returns the number read (short at the end).
    qint64 readSome(qint64 pos, char *buf, qint64 len) const;
    // Reads exactly len bytes at pos, else throws ("short read").
    void readAt(qint64 pos, char *buf, qint64 len) const;
    QByteArray readAll() const;
    void writeAt(qint64 pos, const char *buf, qint64 len);
    void writeAt(qint64 pos, const QByteArray &data)
    {
        writeAt(pos, data.constData(), data.size());
    }
    void truncate(qint64 size);
    // Flushes the data (and the size) to the disk.
    void sync();
    // Copies len bytes at srcPos of src to dstPos of this file.
    void copyFrom(const File &src, qint64 srcPos, qint64 dstPos, qint64 len);
    void close();

    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }

private:
    [[noreturn]] void fail(const char *what, int err) const;
    int m_fd = -1;
    QString m_path;
};

// The first length bytes of an open file mapped read-only (empty for length 0).
class Mapping
{
public:
    Mapping(const File &file, qint64 length);
    ~Mapping();
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    const char *data() const { return m_data; }

private:
    char *m_data = nullptr;
    qint64 m_length = 0;
};

// -1 when the file does not exist (or cannot be looked at). A link counts as the
// file it names; opening it is what refuses it.
qint64 fileSize(const QString &path);
bool exists(const QString &path);
// Removes a file; a missing file is not an error. Returns false on other errors.
bool remove(const QString &path);
void rename(const QString &from, const QString &to);
// Makes renames and creations in the folder durable (AtomicFile::syncFolder).
void syncDirectory(const QString &dir);
// Gives the regular file oldPath a second name newPath (a hard link, or a copy
// where links are not possible), replacing newPath. False when neither worked,
// and for a symbolic link or anything but a regular file at oldPath.
bool linkOrCopy(const QString &oldPath, const QString &newPath);
// Makes sure the store's folder dir is there and is a real folder (AtomicFile::makeOwnFolder).
void makeFolder(const QString &dir);
// Throws the refusal when a link or anything but a regular file stands at path.
void checkOwn(const QString &path);
// Replaces path with data: path + ".tmp" is written and flushed, then renamed
// over path, then the folder is flushed (AtomicFile::replace).
void writeAtomically(const QString &path, const QByteArray &data);

[[noreturn]] void throwFileError(const char *what, const QString &path, int err);
[[noreturn]] void throwFileError(const AtomicFile::Error &error);

} // namespace StoreFile
