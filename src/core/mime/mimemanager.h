#pragma once

// TMimeManager: the table of MIME types with their descriptions, extensions and viewer
// programs, kept in "mime.def" as 333-byte records.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// One type of the table.
struct TMimeEntry
{
    QString MimeType;
    bool Defined = false; // the user chose the viewer program
    QString Description;
    QString Application; // the viewer program's path; empty when none
    QString Extension; // without the dot; empty when the type has none

    friend bool operator==(const TMimeEntry &, const TMimeEntry &) = default;
};

namespace MimeEntryCodec {

inline constexpr int MimeTypeOffset = 0;
inline constexpr int MimeTypeCapacity = 40;
inline constexpr int DefinedOffset = 41;
inline constexpr int DescriptionOffset = 42;
inline constexpr int DescriptionCapacity = 30;
inline constexpr int ApplicationOffset = 73;
inline constexpr int ApplicationCapacity = 255;
inline constexpr int ExtensionOffset = 329;
inline constexpr int ExtensionCapacity = 3;
inline constexpr int RecordSize = 333;

// The record of an entry; every text is cut to its capacity at a whole UTF-8 character.
QByteArray encode(const TMimeEntry &entry);
// The entry of a record of RecordSize bytes (a shorter one gives an empty entry). Any
// Defined byte but 0 reads as set.
TMimeEntry decode(QByteArrayView record);
// The entry as it reads back from its record.
TMimeEntry fitted(const TMimeEntry &entry);

} // namespace MimeEntryCodec

// A "mime.def" that could not be read whole: kept beside the table, whose whole records
// are used.
struct MimeTableDamage
{
    QString file; // full path of "mime.def"
    QString problem; // what was wrong, in a few words
    int entriesKept = 0; // whole records taken over (0: the built-in table is used)
    QString keptCopy; // "mime.def.damaged"
    bool copied = false; // false: the file could not be kept

    // A sentence for a message box.
    QString text() const;
};

// Entries are numbered from 1 in table order. Every change is written to the file at once
// with a durable replace, so that neither a crash nor a failed close-down loses the table.
class TMimeManager
{
public:
    static constexpr int MaxEntries = 2000;
    // The entries 1 to ProtectedEntries cannot be deleted.
    static constexpr int ProtectedEntries = 22;
    static constexpr const char *FileName = "mime.def";

    // Reads the table from fileName. A missing file is written anew with the built-in
    // table. A file that cannot be read whole (a record cut short, more than MaxEntries
    // records, a read error) is kept as fileName + ".damaged", its whole records are used
    // (the built-in table when there are none) and damage() says so.
    explicit TMimeManager(const QString &fileName);
    // Writes the table once more when a change could not be written.
    ~TMimeManager();
    TMimeManager(const TMimeManager &) = delete;
    TMimeManager &operator=(const TMimeManager &) = delete;

    static QList<TMimeEntry> builtInTable();

    QString fileName() const { return m_fileName; }
    int Count() const { return int(m_entries.size()); }
    // Entry n, 1 to Count(); another n throws std::out_of_range "Index out of range".
    TMimeEntry GetEntry(int n) const;

    int IndexOfType(const QString &type) const;
    // The type of a file by its extension: the table's entry of that extension (its first
    // three characters), then the desktop's MIME database by the name and by the file's
    // content; "application/octet-stream" when none knows it.
    QString TypeOfFile(const QString &fileName) const;
    QString ExtensionOfType(const QString &type) const;
    QString DescriptionOfType(const QString &type) const;
    QString ApplicationOfType(const QString &type) const;
    // Never for entry 1: files of an unknown format are always asked about.
    bool IsDefined(const QString &type) const;
    void SetApplication(const QString &type, const QString &program);

    // The program the desktop opens the file with: the path of xdg-open when it is there
    // and the file's type has a default application; else empty.
    static QString FindAssociatedApp(const QString &fileName);
    // Starts the type's program (or the associated one) with the file as its one argument;
    // false when there is none or it cannot be started.
    bool Launch(const QString &fileName, const QString &type) const;
    // Starts program with the one argument, never through a shell; only an executable
    // file is started. error gets the reason of a failure.
    static bool startProgram(
        const QString &program, const QString &argument, QString *error = nullptr);

    // Entry n, 1 to Count() (else std::out_of_range); the entries 1 to ProtectedEntries
    // stay.
    void Delete(int n);
    // Overwrites the first entry of the same type and extension (letter case aside), else
    // appends; a full table takes no new entry and returns false.
    bool AddOrReplace(const TMimeEntry &entry);

    // Damage found when the table was read; told once, as the damaged file is replaced.
    QList<MimeTableDamage> damage() const { return m_damage; }
    // Why the last write of the file failed; empty when it succeeded.
    QString saveError() const { return m_saveError; }
    // Writes the table to the file; false with saveError() when that fails.
    bool save();

private:
    void load();
    // Moves the damaged file to damage.keptCopy and, once it is kept there, writes the table.
    void setAside(MimeTableDamage &damage);
    void changed();
    int indexOfEntry(const QString &type) const; // 0-based, -1 when none

    QString m_fileName;
    QList<TMimeEntry> m_entries;
    QList<MimeTableDamage> m_damage;
    QString m_saveError;
    bool m_unsaved = false;
};
