#pragma once

// FolderLock: one process at a time works on a program folder's mail store.

#include <QString>

// The lock is "mavrel.lock" in the program folder: an advisory lock (flock) on it, held while
// the descriptor is open, and the holder's process id and name written inside for the message
// another process gets. The system drops the lock when its process ends however it ends, so a
// file left by a process that died is taken over as it is.
class FolderLock
{
public:
    static constexpr const char *FileName = "mavrel.lock";

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock of programFolder for this process, naming it `holder` ("Mavrel",
    // "mavrel-store import"). False when another process holds it or the file cannot be used;
    // errorText() says which, in the program's words.
    bool take(const QString &programFolder, const QString &holder);
    void release();
    bool held() const { return m_fd >= 0; }
    QString errorText() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
