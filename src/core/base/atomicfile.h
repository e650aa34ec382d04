#pragma once

// Durable file writes: whole-file replacement that a crash cannot tear, flushed appends.

#include <QByteArrayView>
#include <QString>

class QFileDevice;

namespace AtomicFile {

// A failed step: what was being done, to which file, and the system's error.
struct Error
{
    const char *step = ""; // "open", "write", "flush", "close", "rename"
    QString path;
    int code = 0; // errno

    // The system's words for code ("No space left on device").
    QString reason() const;
    // The whole sentence: Could not write the file "path": reason.
    QString text() const;
};

// How the temporary file of replace() is named.
enum class TempName
{
    // path + ".tmp": for the program's own folders, where recovery knows the name and a
    // left-over of a crash is simply replaced.
    Fixed,
    // path + ".tmp" + six random characters, never an existing file: for folders the user
    // chose, where a file of that name may be the user's own.
    Unique,
};

// Replaces path with data. The data goes to a temporary file beside it, is flushed to the
// disk and renamed over path; then the folder is flushed, so a crash at any point leaves
// the old content or the new. A symbolic link is followed, so the file it names is
// replaced; the new file keeps the permissions of the one it replaces (createMode, less the
// umask, for a new one). On failure the temporary file is removed and path is untouched.
bool replace(const QString &path, QByteArrayView data, Error *error = nullptr,
    int createMode = 0644, TempName tempName = TempName::Fixed);

// Appends data to path (created with createMode when missing) and flushes it to the disk;
// a file it creates has its folder flushed too.
bool append(
    const QString &path, QByteArrayView data, Error *error = nullptr, int createMode = 0644);

// Makes the creations and renames in folder durable. A file system that cannot flush a
// folder (EINVAL, EROFS) is no failure: the files themselves are flushed.
bool syncFolder(const QString &folder, Error *error = nullptr);

// Flushes an open Qt file's buffer, then its data, to the disk.
bool syncFile(QFileDevice &file);

// Writes all of data to an open file descriptor, going on after interrupted or short
// writes; false (errno set) when a write fails.
bool writeAll(int fd, QByteArrayView data);

} // namespace AtomicFile
