#pragma once

// The program's own files: opened without following links, durable writes that a crash
// cannot tear, flushed appends.
//
// A file or folder inside the program folder is the program's own: it is opened without
// following a symbolic link in its place, anything but a regular file (a folder) there is
// refused and left alone, and what the program creates there is made with O_EXCL, files
// 0600 and folders 0700 whatever the umask. The program folder itself may be a link.

#include <QByteArrayView>
#include <QString>

class QFileDevice;

namespace AtomicFile {

// A failed step: what was being done, to which file, and the system's error.
struct Error
{
    const char *step = ""; // "open", "write", "flush", "close", "rename", "create", "replace"
    QString path;
    int code = 0; // errno
    bool folder = false; // path names a folder
    // A symbolic link, or something other than a regular file (folder), stands in the
    // place of the program's own file (folder); it was left as it is.
    bool refused = false;

    // The system's words for code ("No space left on device"); for a refusal, the
    // program's.
    QString reason() const;
    // The whole sentence: Could not write the file "path": reason.
    QString text() const;
};

// Whose file a path names.
enum class Place
{
    // The program's own, inside the program folder (see above).
    ProgramFolder,
    // A file the user chose or keeps elsewhere: a link is followed, as an editor saving
    // through it would, and a replaced file keeps its permissions.
    UserFile,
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

// The file path names in the end: links are followed (to a file not made yet too), so
// that writing there keeps a link a link. A loop of links gives path itself.
QString finalTarget(const QString &path);

// Replaces path with data. The data goes to a temporary file beside it, is flushed to the
// disk and renamed over path; then the folder is flushed, so a crash at any point leaves
// the old content or the new. In the program folder the file gets createMode exactly, and
// a link or non-regular file at path is refused before anything is written. For a user's
// file a link is followed, so the file it names is replaced, and the new file keeps the
// permissions of the one it replaces (createMode, less the umask, for a new one). On
// failure the temporary file is removed and path is untouched.
bool replace(const QString &path, QByteArrayView data, Error *error = nullptr,
    int createMode = 0600, TempName tempName = TempName::Fixed, Place place = Place::ProgramFolder);

// Appends data to the program's own file path (created with createMode when missing) and
// flushes it to the disk; a file it creates has its folder flushed too.
bool append(
    const QString &path, QByteArrayView data, Error *error = nullptr, int createMode = 0600);

// Opens the program's own file path. flags: O_RDONLY, O_WRONLY or O_RDWR with any of
// O_APPEND, O_CREAT, O_EXCL and O_TRUNC. The last component is never followed as a link;
// a link or anything but a regular file there is refused (error->refused). A file that
// O_CREAT makes is created with O_EXCL and gets createMode exactly; *created says whether
// it did. O_TRUNC empties only a regular file. Returns a close-on-exec descriptor, or -1.
int openOwn(const QString &path, int flags, Error *error = nullptr, int createMode = 0600,
    bool *created = nullptr);

// True when nothing, or a regular file, stands at path; else the refusal in error.
bool checkOwn(const QString &path, Error *error = nullptr);

// Makes sure a folder of the program folder ("mailbox", "attach") is there: created 0700
// with any missing parents, or else a real folder, not a link; one of this user's that
// others may enter is narrowed to 0700.
bool makeOwnFolder(const QString &folder, Error *error = nullptr);

// Creates a folder with its missing parents, each new one 0700 whatever the umask; links
// among the folders that are already there are followed. True when it is a folder
// afterwards.
bool makeFolders(const QString &folder, Error *error = nullptr);

// Makes the creations and renames in folder durable. A file system that cannot flush a
// folder (EINVAL, EROFS) is no failure: the files themselves are flushed.
bool syncFolder(const QString &folder, Error *error = nullptr);

// Flushes an open Qt file's buffer, then its data, to the disk.
bool syncFile(QFileDevice &file);

// Flushes an open file descriptor's data to the disk, going on after interruptions; false
// (errno set) when the flush fails.
bool syncData(int fd);

// Writes all of data to an open file descriptor, going on after interrupted or short
// writes; false (errno set) when a write fails.
bool writeAll(int fd, QByteArrayView data);

} // namespace AtomicFile
