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

    // One line per file and folder in it: name, mode, size and a digest of the bytes.
    QStringList state() const;
    // state() as it was made.
    const QStringList &initialState() const { return m_initial; }

private:
    QTemporaryDir m_dir;
    QStringList m_initial;
};
