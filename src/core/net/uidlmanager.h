#pragma once

// TUIDLManager and the identifier files ("uidl.lst", "uidl1.lst" ...): which messages of a POP3
// account were already fetched.

#include <QSet>
#include <QString>
#include <QStringList>

// File format: one identifier per line ended by CR LF; reading also takes a lone CR or LF as a
// line end. A missing or unreadable file is an empty list. The files are the program's own
// (AtomicFile): a link in their place is neither read nor written.
namespace UidlFile {

QStringList read(const QString &fileName);
// Replaces the file atomically (temporary file, fsync, rename, fsync of the folder). Empty
// identifiers are not written. False when the file could not be written; it is then unchanged.
bool write(const QString &fileName, const QStringList &identifiers);
// Appends one identifier and makes it durable before returning (fsync), so that a message
// stored a moment ago is known even after a crash. A last line left without its end by an
// earlier crash is ended first. False for an empty identifier or when writing failed.
bool append(const QString &fileName, const QString &identifier);

} // namespace UidlFile

// The identifier list of a server without UIDL: the previewed messages' X-UIDL values.
class TUIDLManager
{
public:
    // Reads the file into the old list; failures count as an empty file. alsoKnown: identifiers
    // the file does not hold yet but that count as old all the same.
    explicit TUIDLManager(const QString &fileName, const QStringList &alsoKnown = {});
    TUIDLManager(const TUIDLManager &) = delete;
    TUIDLManager &operator=(const TUIDLManager &) = delete;

    // Records a non-empty identifier as seen in this run; true when the file did not hold it
    // (compared without regard to letter case).
    bool IsNew(const QString &identifier);
    // Keeps the file as it is at Release.
    void Cancel() { m_cancelled = true; }
    // Unless cancelled, replaces the file with the identifiers seen in this run. Only the
    // first call writes; the destructor does not write.
    void Release();

    bool cancelled() const { return m_cancelled; }
    QString fileName() const { return m_fileName; }
    const QStringList &newList() const { return m_newList; }

private:
    QString m_fileName;
    QSet<QString> m_old; // case-folded
    QStringList m_newList;
    bool m_cancelled = false;
    bool m_released = false;
};
