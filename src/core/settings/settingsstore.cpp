#include "core/settings/settingsstore.h"

#include "core/base/atomicfile.h"
#include "core/base/hexdigits.h"
#include "core/base/utf8.h"
#include "core/settings/programfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace {

using Entry = SettingsStore::Entry;
using Value = SettingsStore::Value;
using SectionList = QList<std::pair<QString, QList<Entry>>>;

const QByteArray kIntegerPrefix = QByteArrayLiteral("dword:");
const QByteArray kFileHeader = QByteArrayLiteral(
    "; Mavrel settings: UTF-8 text, one [Section] line per section and one name=value\n"
    "; line per entry; integers are written dword:N. See docs/settings.md.\n");

QString fold(const QString &name)
{
    return name.toCaseFolded();
}

void appendHexEscape(QByteArray &out, unsigned char byte)
{
    out += '\\';
    HexDigits::appendEscape(out, 'x', char(byte));
}

enum class Field
{
    Name,
    Value
};

// Escapes so that the line parses back to exactly these bytes and the file
// stays valid UTF-8: "\" and control bytes always, bytes outside well-formed
// UTF-8 as \xHH, white space at either end (the reader trims raw white
// space), and in names the characters that end a name or start a section.
QByteArray escape(const QByteArray &bytes, Field field)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype first = 0;
    qsizetype last = n - 1;
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        const bool edge = i == first || i == last;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            appendHexEscape(out, c);
        } else if (c == ' ' && edge) {
            appendHexEscape(out, c);
        } else if (field == Field::Name && (c == '=' || c == '[' || c == ']')) {
            out += '\\';
            out += char(c);
        } else if (field == Field::Name && i == 0 && (c == ';' || c == '#')) {
            out += '\\';
            out += char(c);
        } else if (c < 0x80) {
            out += char(c);
        } else {
            const int length = Utf8::sequenceLength(QByteArrayView(bytes).sliced(i));
            if (length == 0) {
                appendHexEscape(out, c);
            } else {
                out.append(reinterpret_cast<const char *>(p + i), length);
                i += length;
                continue;
            }
        }
        ++i;
    }
    // A string that looks like an integer must not read back as one.
    if (field == Field::Value && out.startsWith(kIntegerPrefix))
        out.replace(0, 1, "\\x64");
    return out;
}

bool unescape(const QByteArray &in, QByteArray *out)
{
    out->clear();
    out->reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '\\') {
            out->append(c);
            continue;
        }
        if (++i >= in.size())
            return false;
        switch (in.at(i)) {
        case '\\':
        case '=':
        case '[':
        case ']':
        case ';':
        case '#':
            out->append(in.at(i));
            break;
        case 'n':
            out->append('\n');
            break;
        case 'r':
            out->append('\r');
            break;
        case 't':
            out->append('\t');
            break;
        case 'x': {
            const int byte = HexDigits::escapedByte(in, i);
            if (byte < 0)
                return false;
            out->append(char(byte));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

QByteArray trimBlanks(const QByteArray &in)
{
    qsizetype begin = 0;
    qsizetype end = in.size();
    while (begin < end && (in.at(begin) == ' ' || in.at(begin) == '\t'))
        ++begin;
    while (end > begin && (in.at(end - 1) == ' ' || in.at(end - 1) == '\t'))
        --end;
    return in.mid(begin, end - begin);
}

bool parseInteger(const QByteArray &text, qint32 *value)
{
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == '-' || text.at(0) == '+') {
        negative = text.at(0) == '-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
        if (result > qint64(1) << 31)
            return false;
    }
    if (negative)
        result = -result;
    if (result < std::numeric_limits<qint32>::min() || result > std::numeric_limits<qint32>::max())
        return false;
    *value = qint32(result);
    return true;
}

// A name (section or entry) in its escaped form: valid UTF-8 after unescaping, not empty.
bool parseName(const QByteArray &raw, QString *name)
{
    QByteArray bytes;
    if (!unescape(trimBlanks(raw), &bytes) || bytes.isEmpty() || !Utf8::isValid(bytes))
        return false;
    *name = Utf8::toString(bytes);
    return true;
}

struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtimeSeconds = 0;
    qint64 mtimeNanoseconds = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.mtimeSeconds = info.st_mtim.tv_sec;
        stamp.mtimeNanoseconds = info.st_mtim.tv_nsec;
    }
    return stamp;
}

// Creates the folders of the settings file private to the user.
bool makePrivateDirs(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).path();
    if (parent != dir && !makePrivateDirs(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

// Replaces the file whole (a crash leaves the old file or the new one). The
// temporary name is unique, so a second running copy of the program cannot
// have its half-written file renamed over this one's; and the file is made
// private first, as the replacement keeps the permissions of what it replaces.
bool replaceFileAtomically(const QString &path, const QByteArray &data)
{
    if (!makePrivateDirs(QFileInfo(path).path()))
        return false;
    // A settings file that is a symbolic link (as dotfile managers make) is written
    // through to the file it names, so the link stays a link; resolved here rather than
    // left to the writer, as the file is made private where it really is.
    const QString target = AtomicFile::finalTarget(path);
    ::chmod(QFile::encodeName(target).constData(), 0600); // a new one is made 0600
    return AtomicFile::replace(target, data, nullptr, 0600, AtomicFile::TempName::Unique);
}

// Taken by any directory entry, a dangling link too: a kept copy never goes
// through a link.
bool nameTaken(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

QString freeDamagedName(const QString &path)
{
    const QString base = path + u".damaged";
    if (!nameTaken(base))
        return base;
    for (int i = 2; i < 1000; ++i) {
        const QString candidate = base + u'.' + QString::number(i);
        if (!nameTaken(candidate))
            return candidate;
    }
    return base;
}

// Temporary files older than this are left-overs of a run that was killed.
constexpr qint64 kStaleTempSeconds = 600;

void removeStaleTempFiles(const QString &path)
{
    const QFileInfo info(path);
    QDir dir(info.path());
    const QStringList temps
        = dir.entryList({ info.fileName() + u".tmp??????" }, QDir::Files | QDir::Hidden);
    for (const QString &name : temps) {
        const QFileInfo temp(dir.filePath(name));
        if (temp.lastModified().secsTo(QDateTime::currentDateTime()) > kStaleTempSeconds)
            QFile::remove(temp.filePath());
    }
}

} // namespace

struct SettingsStore::Private
{
    struct Section
    {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index;
    };

    QString filePath;
    QList<Section> sections;
    QHash<QString, qsizetype> sectionIndex;
    bool loaded = false;
    FileStamp stamp;
    int batchDepth = 0;
    bool dirty = false;
    bool lastWriteOk = true;
    QList<DamageReport> reports;
    QSet<QString> reportedEntries;
    // The file as last read from disk is kept beside it already: more damage
    // found in that content needs no second copy and no second report.
    bool damageKept = false;

    void setContent(const SectionList &content)
    {
        sections.clear();
        sectionIndex.clear();
        for (const auto &[name, entries] : content) {
            Section &section = sectionFor(name);
            for (const Entry &entry : entries)
                put(section, entry.name, entry.value);
        }
    }

    SectionList content() const
    {
        SectionList result;
        for (const Section &section : sections)
            result.append({ section.name, section.entries });
        return result;
    }

    Section *findSection(const QString &name)
    {
        const auto it = sectionIndex.constFind(fold(name));
        return it == sectionIndex.constEnd() ? nullptr : &sections[*it];
    }

    Section &sectionFor(const QString &name)
    {
        if (Section *section = findSection(name))
            return *section;
        sectionIndex.insert(fold(name), sections.size());
        sections.append(Section { name, {}, {} });
        return sections.last();
    }

    Entry *find(const QString &sectionName, const QString &name)
    {
        Section *section = findSection(sectionName);
        if (!section)
            return nullptr;
        const auto it = section->index.constFind(fold(name));
        return it == section->index.constEnd() ? nullptr : &section->entries[*it];
    }

    // True when the value changed.
    static bool put(Section &section, const QString &name, const Value &value)
    {
        const QString key = fold(name);
        if (const auto it = section.index.constFind(key); it != section.index.constEnd()) {
            Value &stored = section.entries[*it].value;
            if (stored == value)
                return false;
            stored = value;
            return true;
        }
        section.index.insert(key, section.entries.size());
        section.entries.append(Entry { name, value });
        return true;
    }

    // Re-reads the file when it changed since it was last read or written
    // here: every operation sees the file as it is now.
    void refresh()
    {
        const FileStamp now = stampOf(filePath);
        if (loaded && now == stamp)
            return;
        load(now);
    }

    void load(const FileStamp &now)
    {
        loaded = true;
        stamp = now;
        damageKept = false;
        sections.clear();
        sectionIndex.clear();
        if (!now.exists)
            return;
        removeStaleTempFiles(AtomicFile::finalTarget(filePath));
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            // Unreadable: move it aside rather than overwrite it on the next write.
            const QString keptAs = freeDamagedName(filePath);
            if (QFile::rename(filePath, keptAs))
                reports.append({ filePath, keptAs });
            stamp = stampOf(filePath);
            return;
        }
        const QByteArray data = file.readAll();
        file.close();
        bool damaged = false;
        setContent(SettingsStore::parse(data, &damaged));
        // The writer never leaves a file without its header: an empty one was
        // cut off (a crash before its content reached the disk), not a first start.
        damaged = damaged || data.isEmpty();
        // The clean file replaces the damaged one so the damage is reported
        // once; without a kept copy the damaged file stays as it is.
        if (damaged && keepDamaged(data))
            save();
    }

    bool keepDamaged(const QByteArray &data)
    {
        const QString keptAs = freeDamagedName(filePath);
        if (!replaceFileAtomically(keptAs, data))
            return false;
        reports.append({ filePath, keptAs });
        damageKept = true;
        return true;
    }

    // An entry of the other type reads as its default. It leaves the file
    // (the kept copy holds it), so the next start finds a sound file instead
    // of reporting the same damage again.
    void wrongType(const QString &section, const QString &name)
    {
        const QString key = fold(section) + u'\n' + fold(name);
        if (reportedEntries.contains(key))
            return;
        reportedEntries.insert(key);
        if (!damageKept) {
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly) || !keepDamaged(file.readAll()))
                return;
        }
        if (removeEntry(section, name))
            changed();
    }

    bool removeEntry(const QString &sectionName, const QString &name)
    {
        Section *section = findSection(sectionName);
        if (!section)
            return false;
        const auto it = section->index.constFind(fold(name));
        if (it == section->index.constEnd())
            return false;
        section->entries.removeAt(*it);
        section->index.clear();
        for (qsizetype i = 0; i < section->entries.size(); ++i)
            section->index.insert(fold(section->entries.at(i).name), i);
        return true;
    }

    void changed()
    {
        dirty = true;
        if (batchDepth == 0)
            save();
    }

    void save()
    {
        dirty = false;
        lastWriteOk = replaceFileAtomically(filePath, SettingsStore::serialize(content()));
        stamp = stampOf(filePath);
    }

    const Value *lookup(const QString &section, const QString &name, Value::Type type)
    {
        refresh();
        const Entry *entry = find(section, name);
        if (!entry)
            return nullptr;
        if (entry->value.type != type) {
            wrongType(section, name);
            return nullptr;
        }
        return &entry->value;
    }

    void write(const QString &section, const QString &name, const Value &value)
    {
        if (section.isEmpty() || name.isEmpty())
            return; // would not read back
        refresh();
        if (put(sectionFor(section), name, value))
            changed();
    }
};

SettingsStore::SettingsStore(const QString &filePath) : d(std::make_unique<Private>())
{
    d->filePath = filePath;
}

SettingsStore::~SettingsStore()
{
    if (d->dirty)
        d->save();
}

SettingsStore &SettingsStore::instance()
{
    static std::unique_ptr<SettingsStore> store;
    const QString path = fileForProgramFolder(ProgramFolder::path());
    if (!store || store->filePath() != path)
        store = std::make_unique<SettingsStore>(path);
    return *store;
}

QString SettingsStore::fileForProgramFolder(const QString &programFolder)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.config";
    const QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    return QDir::cleanPath(base + u"/Ostrik/Mavrel/" + folder + u"/mavrel.ini");
}

QString SettingsStore::filePath() const
{
    return d->filePath;
}

QString SettingsStore::readString(
    const QString &section, const QString &name, const QString &defaultValue)
{
    const Value *value = d->lookup(section, name, Value::String);
    return value ? value->text() : defaultValue;
}

QByteArray SettingsStore::readBytes(
    const QString &section, const QString &name, const QByteArray &defaultValue)
{
    const Value *value = d->lookup(section, name, Value::String);
    return value ? value->string : defaultValue;
}

qint32 SettingsStore::readInteger(const QString &section, const QString &name, qint32 defaultValue)
{
    const Value *value = d->lookup(section, name, Value::Integer);
    return value ? value->integer : defaultValue;
}

bool SettingsStore::readBool(const QString &section, const QString &name, bool defaultValue)
{
    const Value *value = d->lookup(section, name, Value::Integer);
    return value ? value->integer != 0 : defaultValue;
}

bool SettingsStore::contains(const QString &section, const QString &name)
{
    d->refresh();
    return d->find(section, name) != nullptr;
}

void SettingsStore::writeString(const QString &section, const QString &name, const QString &value)
{
    writeBytes(section, name, value.toUtf8());
}

void SettingsStore::writeBytes(const QString &section, const QString &name, const QByteArray &value)
{
    Value stored;
    stored.type = Value::String;
    stored.string = value;
    d->write(section, name, stored);
}

void SettingsStore::writeInteger(const QString &section, const QString &name, qint32 value)
{
    Value stored;
    stored.type = Value::Integer;
    stored.integer = value;
    d->write(section, name, stored);
}

void SettingsStore::writeBool(const QString &section, const QString &name, bool value)
{
    writeInteger(section, name, value ? 1 : 0);
}

void SettingsStore::eraseSection(const QString &section)
{
    d->refresh();
    Private::Section *found = d->findSection(section);
    if (!found || found->entries.isEmpty())
        return;
    // The emptied section keeps its place, so erase-and-rewrite (the
    // catalogue) leaves the file's section order alone; empty sections are
    // not written.
    found->entries.clear();
    found->index.clear();
    d->changed();
}

void SettingsStore::eraseEntry(const QString &section, const QString &name)
{
    d->refresh();
    if (d->removeEntry(section, name))
        d->changed();
}

QList<SettingsStore::Entry> SettingsStore::readSection(const QString &section)
{
    d->refresh();
    const Private::Section *found = d->findSection(section);
    return found ? found->entries : QList<Entry>();
}

QStringList SettingsStore::sectionNames()
{
    d->refresh();
    QStringList names;
    for (const Private::Section &section : d->sections) {
        if (!section.entries.isEmpty())
            names.append(section.name);
    }
    return names;
}

SettingsStore::Batch::Batch(SettingsStore &store) : m_store(store)
{
    ++m_store.d->batchDepth;
}

SettingsStore::Batch::~Batch()
{
    if (--m_store.d->batchDepth == 0 && m_store.d->dirty)
        m_store.d->save();
}

bool SettingsStore::lastWriteOk() const
{
    return d->lastWriteOk;
}

SettingsStore::DamageReport SettingsStore::takeDamageReport()
{
    d->refresh();
    if (d->reports.isEmpty())
        return {};
    return d->reports.takeFirst();
}

bool SettingsStore::hasDamageReport() const
{
    return !d->reports.isEmpty();
}

SectionList SettingsStore::parse(const QByteArray &data, bool *damaged)
{
    *damaged = false;
    SectionList result;
    QHash<QString, qsizetype> sectionIndex;
    QList<QHash<QString, qsizetype>> entryIndex;
    qsizetype current = -1;

    // Editors may start a UTF-8 file with a byte-order mark.
    const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
    QList<QByteArray> lines
        = (data.startsWith(utf8Bom) ? data.mid(utf8Bom.size()) : data).split('\n');
    // The writer ends every line; a last line without its line end was cut off.
    if (!lines.isEmpty()) {
        if (!lines.last().isEmpty())
            *damaged = true;
        lines.removeLast();
    }
    for (QByteArray line : std::as_const(lines)) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!Utf8::isValid(line)) {
            *damaged = true;
            continue;
        }
        line = trimBlanks(line);
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            QString name;
            if (!line.endsWith(']') || !parseName(line.mid(1, line.size() - 2), &name)) {
                *damaged = true;
                current = -1;
                continue;
            }
            const QString key = fold(name);
            if (const auto it = sectionIndex.constFind(key); it != sectionIndex.constEnd()) {
                current = *it;
            } else {
                current = result.size();
                sectionIndex.insert(key, current);
                result.append(std::pair<QString, QList<Entry>>(name, {}));
                entryIndex.append(QHash<QString, qsizetype>());
            }
            continue;
        }
        qsizetype equals = -1;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line.at(i) == '\\') {
                ++i;
            } else if (line.at(i) == '=') {
                equals = i;
                break;
            }
        }
        QString name;
        if (current < 0 || equals < 0 || !parseName(line.left(equals), &name)) {
            *damaged = true;
            continue;
        }
        const QByteArray raw = trimBlanks(line.mid(equals + 1));
        Value value;
        if (raw.startsWith(kIntegerPrefix)) {
            value.type = Value::Integer;
            if (!parseInteger(trimBlanks(raw.mid(kIntegerPrefix.size())), &value.integer)) {
                *damaged = true;
                continue;
            }
        } else if (!unescape(raw, &value.string)) {
            *damaged = true;
            continue;
        }
        auto &entries = result[current].second;
        auto &index = entryIndex[current];
        const QString key = fold(name);
        if (const auto it = index.constFind(key); it != index.constEnd()) {
            entries[*it].value = value;
        } else {
            index.insert(key, entries.size());
            entries.append(Entry { name, value });
        }
    }
    return result;
}

QByteArray SettingsStore::serialize(const SectionList &sections)
{
    QByteArray out = kFileHeader;
    for (const auto &[name, entries] : sections) {
        if (entries.isEmpty())
            continue;
        out += "\n[";
        out += escape(name.toUtf8(), Field::Name);
        out += "]\n";
        for (const Entry &entry : entries) {
            out += escape(entry.name.toUtf8(), Field::Name);
            out += '=';
            if (entry.value.type == Value::Integer) {
                out += kIntegerPrefix;
                out += QByteArray::number(entry.value.integer);
            } else {
                out += escape(entry.value.string, Field::Value);
            }
            out += '\n';
        }
    }
    return out;
}
