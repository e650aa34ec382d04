#pragma once

// The per-user settings file of one program folder: ordered sections of string and integer entries.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class SettingsStore
{
public:
    // One stored value. Strings are byte strings (normally UTF-8 text, but any
    // byte 0 to 255 is kept); integers are signed 32-bit.
    struct Value
    {
        enum Type
        {
            String,
            Integer
        };
        Type type = String;
        QByteArray string;
        qint32 integer = 0;

        QString text() const { return QString::fromUtf8(string); }
        friend bool operator==(const Value &, const Value &) = default;
    };

    struct Entry
    {
        QString name;
        Value value;
    };

    // A store kept in `filePath` (created on the first write, with its folders).
    // A `filePath` that is a symbolic link stays one: writes go to the file it names.
    explicit SettingsStore(const QString &filePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The store of the program folder (ProgramFolder::path()); it follows
    // ProgramFolder::set() and $XDG_CONFIG_HOME when either changes.
    static SettingsStore &instance();

    // $XDG_CONFIG_HOME/Ostrik/Mavrel/<program folder as sub-folders>/mavrel.ini
    static QString fileForProgramFolder(const QString &programFolder);

    QString filePath() const;

    // Reads give `defaultValue` for an absent entry or one of the other type
    // (the latter counts as damage, see below). Booleans are integers; any
    // non-zero integer reads as true.
    QString readString(
        const QString &section, const QString &name, const QString &defaultValue = QString());
    QByteArray readBytes(
        const QString &section, const QString &name, const QByteArray &defaultValue = QByteArray());
    qint32 readInteger(const QString &section, const QString &name, qint32 defaultValue = 0);
    bool readBool(const QString &section, const QString &name, bool defaultValue = false);
    bool contains(const QString &section, const QString &name);

    // Each write creates the section when needed and replaces the file
    // atomically (unless a Batch is open, which writes once at its end).
    // Writing the value an entry already holds does not touch the file.
    void writeString(const QString &section, const QString &name, const QString &value);
    void writeBytes(const QString &section, const QString &name, const QByteArray &value);
    void writeInteger(const QString &section, const QString &name, qint32 value);
    void writeBool(const QString &section, const QString &name, bool value);

    void eraseSection(const QString &section);
    void eraseEntry(const QString &section, const QString &name);
    // The entries in the order they were first written.
    QList<Entry> readSection(const QString &section);
    QStringList sectionNames();

    // Groups many writes into one file replacement (e.g. SaveSettings).
    class Batch
    {
    public:
        explicit Batch(SettingsStore &store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        SettingsStore &m_store;
    };

    // False when the last file write failed (disk full, no permission).
    bool lastWriteOk() const;

    // Damage: a file that is empty (0 bytes), cut off, not UTF-8, has lines
    // that do not parse or values of the wrong type (a UTF-8 byte-order mark
    // at the start is no damage). What parses is used, the rest reads as its
    // default, the damaged file is kept as "mavrel.ini.damaged" (or
    // ".damaged.N" when that exists) and a clean file replaces it. An entry
    // read as the other type is damage too: it leaves the file, and one file
    // gives one kept copy and one report however many of its entries are bad.
    // takeDamageReport() returns the damaged file's path and the path of the
    // kept copy once per damage found, then empty strings until the next.
    struct DamageReport
    {
        QString file;
        QString keptAs;
        bool isEmpty() const { return file.isEmpty(); }
    };
    DamageReport takeDamageReport();
    bool hasDamageReport() const;

    // Parses the text form; for tests and tools. `damaged` is set when any
    // line was dropped.
    static QList<std::pair<QString, QList<Entry>>> parse(const QByteArray &data, bool *damaged);
    static QByteArray serialize(const QList<std::pair<QString, QList<Entry>>> &sections);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
