#pragma once

#include "core/addrbook/addressentry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

// A person's whole name as the book files it: the first word is the first name, the rest
// (up to 999 characters) the last name, and a middle initial ("First M. Last", "First M
// Last") goes with the first name. Both empty when the name holds no blank.
struct TPersonName
{
    QString first;
    QString last;
};
TPersonName SplitPersonName(const QString &name);

// The address book: all entries in memory, in the order added, kept in "address.bk".
//
// Every change is written to the file at once, so a crash loses nothing and never leaves a
// half-written book: an entry added to a book that the file holds as it is goes to the end
// of the file as one record, flushed to the disk (a crash mid-way leaves a partial last
// record, which loading drops); any other change, or an add when the file differs, replaces
// the file (write a temporary file, flush it to disk, rename it over the old one). GetEntry,
// DeleteEntry and ReplaceEntry with an index outside 1..NumEntries, and AddEntry on a full book,
// throw std::out_of_range("Index out of range") and change nothing.
class TAddressBook : public QObject
{
    Q_OBJECT

public:
    static constexpr int Capacity = 16000;

    // What changed, as bookChanged tells it.
    enum class Change
    {
        Loaded, // the whole book (index 0)
        Added, // entry index, the new last one
        Deleted, // entry index is gone; the later entries moved down by one
        Replaced, // entry index holds other text
    };
    Q_ENUM(Change)
    static inline const QString FileName = QStringLiteral("address.bk");

    explicit TAddressBook(QObject *parent = nullptr);
    // Writes the book when it still differs from the file (a missing file is created).
    ~TAddressBook() override;

    // Folder of "address.bk", ending in "/" once set.
    QString Directory() const { return m_directory; }
    // Saves a modified book into the old folder, then loads the book of the new one.
    // An empty folder is ignored.
    void setDirectory(const QString &folder);

    int NumEntries() const { return static_cast<int>(m_entries.size()); }

    TAddressEntry GetEntry(int index) const;
    void AddEntry(const TAddressEntry &entry);
    void DeleteEntry(int index);
    void ReplaceEntry(int index, const TAddressEntry &entry);

    // Number of the first entry whose first and last name equal the given ones and whose
    // home or work address equals address, ignoring letter case; 0 when none.
    int FindEntry(const QString &firstName, const QString &lastName, const QString &address) const;

    // Adds the sender of a From text unless the book already knows them. A middle
    // initial ("First M. Last", "First M Last") goes with the first name. Names and the
    // address are looked up as cut to their fields, so a long name is added only once.
    // On a full book it throws as AddEntry does.
    void AddSender(const QString &fromText);

    // Replaces "address.bk" with the entries in memory. False (with lastSaveError())
    // when the file could not be written; the old file then stays as it was.
    bool SaveToFile();

    // While deferred, a new entry appended to "address.bk" is not flushed at once but by
    // flushAppends(), once for all of them (a receive pass adds a batch's senders so).
    void setDeferFlush(bool deferred) { m_deferFlush = deferred; }
    // Flushes what was appended since; when that fails the whole book is rewritten.
    bool flushAppends();

    // The entries differ from the file (FModified).
    bool modified() const { return m_modified; }
    QString lastSaveError() const { return m_lastSaveError; }

signals:
    // After a load that opened the file, and after AddEntry.
    void OnChange();
    // After every change of the entries, whoever made it: each view of the book hears of it
    // before the next change, so that no view keeps entry numbers that mean another person.
    void bookChanged(TAddressBook::Change change, int index);

private:
    void changed();
    // Appends record to "address.bk" and flushes it when the file is fileSize bytes long.
    bool appendRecord(const QByteArray &record, qint64 fileSize);
    void checkIndex(int index) const;
    // False when the file could not be opened (OnChange is not raised then).
    bool load();
    // The lookup index of FindEntry: folded address -> positions (0-based, ascending) of the
    // entries whose home or work address folds to it.
    static QString addressKey(const QString &address);
    void indexEntry(qsizetype pos);
    void unindexEntry(qsizetype pos);
    void rebuildIndex();

    struct Slot
    {
        TAddressEntry entry;
        QByteArray record; // as read from or written to the file, so unchanged bytes stay
    };

    QString m_directory;
    QList<Slot> m_entries;
    QHash<QString, QList<qsizetype>> m_byAddress;
    bool m_modified = false;
    bool m_deferFlush = false;
    bool m_unflushed = false; // appended while deferred, not yet flushed
    // The file on disk could not be read whole: keep a copy before it is first replaced.
    bool m_keepDamagedFile = false;
    QString m_lastSaveError;
};
