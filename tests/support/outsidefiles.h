#pragma once

// Files outside the program folder, for the tests of links planted inside it: whatever the
// program does through such a link, these must keep their names, modes and bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class OutsideFiles
{
public:
    // A folder holding "decoy" (a few bytes of text), "decoy-folder/inner" and nothing
    // named by missing().
    OutsideFiles();

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &name) const;
    QString decoy() const { return path(QStringLiteral("decoy")); }
    QString decoyFolder() const { return path(QStringLiteral("decoy-folder")); }
    // Not there: the target of a dangling link, which must not be created.
    QString missing() const { return path(QStringLiteral("missing")); }

    // Puts a thing in the place of the program's file (or folder) at path, replacing what
    // is there:
    //   "link to its content"  the file moves here, a link to it takes its place
    //   "link to a decoy"      a link to decoy()
    //   "link to a folder"     a link to decoyFolder()
    //   "dangling link"        a link to missing()
    //   "folder", "fifo"
    // Then remember()s. False when it could not.
    bool plant(const QString &thing, const QString &path);

    // One line per file and folder in it: name, mode, size and a digest of the bytes.
    QStringList state() const;
    // state() as it was made, or as remember() last found it.
    const QStringList &initialState() const { return m_initial; }
    // Takes the present state as the one to keep (after a test put more files in).
    void remember() { m_initial = state(); }

    // What stands at path, not following a link: "nothing", "file", "folder", "fifo",
    // "other" or "link to " + its target.
    static QString kindAt(const QString &path);
    // The permission bits of path itself (-1 when nothing is there).
    static int modeOf(const QString &path);

private:
    QTemporaryDir m_dir;
    QStringList m_initial;
};
