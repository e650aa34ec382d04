#pragma once

// OwnFile: QFile for a file of the program folder, opened as AtomicFile::openOwn opens it.

#include "core/base/atomicfile.h"

#include <QFile>

// A symbolic link or anything but a regular file in the file's place is refused (open()
// fails, refused() is true, errorString() says why in the program's words); a file that
// open() creates is made with O_EXCL and gets createMode whatever the umask. QIODevice::NewOnly
// asks for a file that is not there yet, ExistingOnly for one that is. While it is open,
// fileName() is empty (Qt keeps no name for a file it was handed); path() keeps it, and
// closing gives it back to fileName().
class OwnFile : public QFile
{
public:
    explicit OwnFile(const QString &path = QString(), int createMode = 0600);
    ~OwnFile() override;

    using QFile::open;
    bool open(OpenMode mode) override;
    void close() override;

    QString path() const { return isOpen() ? m_path : fileName(); }
    bool refused() const { return m_error.refused; }
    const AtomicFile::Error &openError() const { return m_error; }

private:
    QString m_path;
    int m_createMode;
    AtomicFile::Error m_error;
};
