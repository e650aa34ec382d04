/*
 * Keeps a table that ties MIME types to extensions, descriptions and viewer programs, stored on
 * disk as a run of fixed-size records. The constructor loads the file, or falls back to a built-in
 * table and notes the damage when the file is there but cannot be read whole. Lookups work on the
 * list in memory, while a change to the list is followed at once by a rewrite of the whole file; a
 * failed write leaves the change in memory and a flag that makes the destructor try again. Opening
 * an attachment goes from its type to the entry's program, or to the desktop's opener if the entry
 * names none.
 */
#include "core/mime/mimemanager.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/base/recordcodec.h"
#include "core/base/utf8.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <stdexcept>

namespace MimeEntryCodec {

namespace {

    // Ties a string member to its place in the record, so that encoding, decoding and fitting all
    // walk one table and cannot disagree about the layout.
    struct Field
    {
        QString TMimeEntry::*member;
        int offset;
        int capacity;
    };

    constexpr Field fields[] = {
        { &TMimeEntry::MimeType, MimeTypeOffset, MimeTypeCapacity },
        { &TMimeEntry::Description, DescriptionOffset, DescriptionCapacity },
        { &TMimeEntry::Application, ApplicationOffset, ApplicationCapacity },
        { &TMimeEntry::Extension, ExtensionOffset, ExtensionCapacity },
    };

    // The extension is the last field and takes one byte more than its capacity; a change to the
    // layout constants that leaves a gap or an overrun at the end of the record stops the build
    // here.
    static_assert(ExtensionOffset + 1 + ExtensionCapacity == RecordSize);

} // namespace

QByteArray encode(const TMimeEntry &entry)
{
    // Starting from zeros gives the bytes that no field writes a fixed value.
    QByteArray record(RecordSize, '\0');
    for (const Field &f : fields)
        RecordCodec::putString(record.data(), f.offset, f.capacity, entry.*f.member);
    record[DefinedOffset] = entry.Defined ? '\1' : '\0';
    return record;
}

// A record shorter than RecordSize gives a default entry instead of reading past its end; load()
// tests the size itself, because it has to report a short record.
TMimeEntry decode(QByteArrayView record)
{
    TMimeEntry entry;
    if (record.size() < RecordSize)
        return entry;
    for (const Field &f : fields)
        entry.*f.member = RecordCodec::getString(record.data(), f.offset, f.capacity);
    // Any byte but zero counts as set, although encode() writes only 0 or 1.
    entry.Defined = record[DefinedOffset] != '\0';
    return entry;
}

// Cuts the strings to what their record fields can hold, measured on the UTF-8 form, so that the
// table in memory does not promise more than the file can keep.
TMimeEntry fitted(const TMimeEntry &entry)
{
    TMimeEntry result = entry;
    for (const Field &f : fields)
        result.*f.member = QString::fromUtf8(Utf8::cut(entry.*f.member, f.capacity));
    return result;
}

} // namespace MimeEntryCodec

namespace {

[[noreturn]] void rangeError()
{
    throw std::out_of_range("Index out of range");
}

// The last resort of TypeOfFile(); the built-in table has the same type as its first row.
const QString unknownType = QStringLiteral("application/octet-stream");

} // namespace

QString MimeTableDamage::text() const
{
    QString kept;
    if (entriesKept == 0)
        kept = QStringLiteral("The built-in table of MIME types is used instead.");
    else
        kept = QStringLiteral("The %1 whole entries it held are used.").arg(entriesKept);
    QString copy;
    if (copied)
        copy = QStringLiteral(" The file as it was is kept as \"%1\".").arg(keptCopy);
    else
        copy = QStringLiteral(" The file was left as it is.");
    // One arg() call fills all four places in a single pass, so a file name that itself contains
    // "%2" is not taken for a placeholder.
    return QStringLiteral("The MIME type table \"%1\" could not be read whole (%2). %3%4")
        .arg(file, problem, kept, copy);
}

TMimeManager::TMimeManager(const QString &fileName) : m_fileName(fileName)
{
    load();
}

TMimeManager::~TMimeManager()
{
    // Every change was written when it was made; only one whose write failed is tried again,
    // and a failure now is no one's to hear of.
    if (m_unsaved)
        save();
}

// The order matters: the row for unknown files must stay first, as IsDefined() and
// SetApplication() treat index 0 differently, and Delete() protects entries by their position at
// the front.
QList<TMimeEntry> TMimeManager::builtInTable()
{
    struct Row
    {
        const char16_t *type;
        const char16_t *extension;
        const char16_t *description;
    };
    static constexpr Row rows[] = {
        { u"application/octet-stream", u"", u"Unknown file format" },
        { u"image/gif", u"gif", u"CIS Graphic Interchange Format" },
        { u"image/jpeg", u"jpg", u"JPEG graphic format" },
        { u"image/tiff", u"tif", u"Tagged Image File Format" },
        { u"message/rfc822", u"", u"RFC 822 Format message" },
        { u"message/partial", u"", u"Partial RFC 822 message" },
        { u"message/news", u"", u"Usenet News message format" },
        { u"video/mpeg", u"mpg", u"MPEG video format" },
        { u"video/quicktime", u"mov", u"Apple QuickTime video" },
        { u"audio/basic", u"au", u"Sun music format" },
        { u"application/postscript", u"ps", u"Postscript document" },
        { u"application/rtf", u"rtf", u"Rich Text Format" },
        { u"application/wordperfect5.1", u"wpd", u"WordPerfect 5.1 Document" },
        { u"application/pdf", u"pdf", u"Adobe Portable Document Format" },
        { u"application/msword", u"doc", u"Microsoft Word Document" },
        { u"application/zip", u"zip", u"ZIP compressed archive" },
        { u"text/plain", u"txt", u"Plain text document" },
        { u"text/enriched", u"", u"Enriched text format" },
        { u"text/richtext", u"", u"Rich Text document" },
        { u"text/html", u"htm", u"HTML document" },
        { u"image/x-bitmap", u"bmp", u"Microsoft Bitmap Image" },
        { u"video/x-msvideo", u"avi", u"Microsoft video format" },
        { u"audio/x-wave", u"wav", u"Microsoft wave sound" },
    };
    QList<TMimeEntry> table;
    for (const Row &row : rows) {
        TMimeEntry entry;
        entry.MimeType = QString::fromUtf16(row.type);
        entry.Extension = QString::fromUtf16(row.extension);
        entry.Description = QString::fromUtf16(row.description);
        table.append(entry);
    }
    return table;
}

void TMimeManager::load()
{
    m_entries.clear();
    OwnFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_entries = builtInTable();
        // Only a file that does not exist counts as a first run, where the built-in table is
        // written without a damage report.
        const bool missing = file.openError().code == ENOENT && !file.refused();
        if (missing) {
            save();
            return;
        }
        // A link or a file we may not read stands there: the built-in table serves this run,
        // and the thing in the file's place is left alone (the writes are refused too).
        MimeTableDamage damage;
        damage.file = m_fileName;
        damage.problem = file.openError().reason();
        damage.keptCopy = m_fileName + QStringLiteral(".damaged");
        // A file that could not be opened but was not refused is renamed out of the way, and the
        // built-in table is then written under its name.
        if (!file.refused())
            setAside(damage);
        m_damage.append(damage);
        return;
    }

    QString problem;
    for (;;) {
        const QByteArray record = file.read(MimeEntryCodec::RecordSize);
        // This test for a regular end has to come before the size check, or every whole file would
        // be reported as cut short after 0 bytes. A file of two and a half records yields two
        // entries and then fails the size check.
        if (record.isEmpty() && file.error() == QFileDevice::NoError && file.atEnd())
            break;
        if (file.error() != QFileDevice::NoError) {
            problem = QStringLiteral("a read error: %1").arg(file.errorString());
            break;
        }
        if (record.size() != MimeEntryCodec::RecordSize) {
            problem = QStringLiteral("its last entry is cut short after %1 of %2 bytes")
                          .arg(record.size())
                          .arg(MimeEntryCodec::RecordSize);
            break;
        }
        // Checked only once a further whole record has been read, so a file with exactly
        // MaxEntries records loads without complaint.
        if (m_entries.size() == MaxEntries) {
            problem = QStringLiteral("it holds more than %1 entries").arg(MaxEntries);
            break;
        }
        m_entries.append(MimeEntryCodec::decode(record));
    }
    file.close();
    if (problem.isEmpty())
        return;

    // What could not be read may still be worth something to the user: the file is kept,
    // and the table goes on with what was whole.
    MimeTableDamage damage;
    damage.file = m_fileName;
    damage.problem = problem;
    // Counted before the built-in table can fill an empty list: text() takes 0 to mean that the
    // built-in table is in use.
    damage.entriesKept = int(m_entries.size());
    damage.keptCopy = m_fileName + QStringLiteral(".damaged");
    if (m_entries.isEmpty())
        m_entries = builtInTable();
    // Must follow the choice of entries, since it saves the list as it stands, and precede the
    // append, since it sets the copied flag in the report.
    setAside(damage);
    m_damage.append(damage);
}

// Moves the damaged file to its kept name and writes the current table in its place.
// QFile::rename() does not overwrite, so an earlier kept file is removed first and only the latest
// one remains.
void TMimeManager::setAside(MimeTableDamage &damage)
{
    QFile::remove(damage.keptCopy);
    damage.copied = QFile::rename(m_fileName, damage.keptCopy);
    // Without the copy, the file stays as it was until the user changes the table.
    if (damage.copied)
        save();
}

// Writes the whole table anew through AtomicFile::replace(). On failure the entries in memory stay
// as they are, and the next change or the destructor writes them all again.
bool TMimeManager::save()
{
    QByteArray data;
    data.reserve(m_entries.size() * MimeEntryCodec::RecordSize);
    for (const TMimeEntry &entry : std::as_const(m_entries))
        data += MimeEntryCodec::encode(entry);
    AtomicFile::Error error;
    if (!AtomicFile::replace(m_fileName, data, &error)) {
        m_saveError = error.text();
        m_unsaved = true;
        return false;
    }
    m_saveError.clear();
    m_unsaved = false;
    return true;
}

// The result of the write is dropped here; a failure shows only in m_saveError and m_unsaved, so
// callers such as AddOrReplace() report success once the list in memory has changed.
void TMimeManager::changed()
{
    save();
}

// Entries are numbered from 1 for callers: n = 1 is list index 0, and n = 0 throws.
TMimeEntry TMimeManager::GetEntry(int n) const
{
    if (n < 1 || n > m_entries.size())
        rangeError();
    return m_entries.at(n - 1);
}

// Gives the zero-based index, or -1. A type may occur several times with different extensions; the
// first one wins, and so decides the extension, description and program reported for that type.
int TMimeManager::indexOfEntry(const QString &type) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).MimeType.compare(type, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Adding 1 turns the index into the number GetEntry() expects, and turns -1 into 0 for "not
// found".
int TMimeManager::IndexOfType(const QString &type) const
{
    return indexOfEntry(type) + 1;
}

// Asks in order: the desktop's database for long extensions, this table, the database by name
// again, then the file's content. The file need not exist for the steps that go by name.
QString TMimeManager::TypeOfFile(const QString &fileName) const
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "backup.tar.gz" gives "gz"; a name without a dot or with a dot at its end gives an empty
    // extension.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);

    QMimeDatabase db;
    // A longer extension matched by its first three characters is a guess of the old
    // days (".docx" is no Word 97 document): the desktop's database knows present-day
    // names ("letter.docx", "photo.jpeg", "backup.tar.gz") better.
    if (extension.size() > MimeEntryCodec::ExtensionCapacity) {
        const QMimeType byName = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        if (byName.isValid() && !byName.isDefault())
            return byName.name();
    }
    // Without this test a file with no extension would match the first entry whose extension is
    // empty, and its content would never be looked at.
    if (!extension.isEmpty()) {
        // If the database did not know "page.html", its cut key "htm" still finds the text/html
        // row.
        const QString key = extension.left(MimeEntryCodec::ExtensionCapacity);
        for (const TMimeEntry &entry : m_entries) {
            if (entry.Extension.compare(key, Qt::CaseInsensitive) == 0)
                return entry.MimeType;
        }
        const QMimeType byName = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        if (byName.isValid() && !byName.isDefault())
            return byName.name();
    }
    if (QFileInfo(fileName).isFile()) {
        const QMimeType byContent = db.mimeTypeForFile(fileName, QMimeDatabase::MatchContent);
        // An empty file says nothing of what it is meant to be.
        if (byContent.isValid() && !byContent.isDefault()
            && byContent.name() != QStringLiteral("application/x-zerosize"))
            return byContent.name();
    }
    return unknownType;
}

QString TMimeManager::ExtensionOfType(const QString &type) const
{
    const int i = indexOfEntry(type);
    return i < 0 ? QString() : m_entries.at(i).Extension;
}

QString TMimeManager::DescriptionOfType(const QString &type) const
{
    const int i = indexOfEntry(type);
    return i < 0 ? QString() : m_entries.at(i).Description;
}

QString TMimeManager::ApplicationOfType(const QString &type) const
{
    const int i = indexOfEntry(type);
    return i < 0 ? QString() : m_entries.at(i).Application;
}

bool TMimeManager::IsDefined(const QString &type) const
{
    const int i = indexOfEntry(type);
    // Index 0, the entry for unknown files, never counts as defined, and neither does a missing
    // type (-1).
    return i > 0 && m_entries.at(i).Defined;
}

// A type that is not in the table is ignored. The first entry can be given a program too, but is
// not marked as defined by it.
void TMimeManager::SetApplication(const QString &type, const QString &program)
{
    const int i = indexOfEntry(type);
    if (i < 0)
        return;
    TMimeEntry &entry = m_entries[i];
    entry.Application = QString::fromUtf8(Utf8::cut(program, MimeEntryCodec::ApplicationCapacity));
    if (i > 0)
        entry.Defined = true;
    changed();
}

// Returns the path of xdg-open, not of the associated program: xdg-mime is asked only whether the
// desktop has a default for the type, and an empty answer means there is none. The call blocks,
// for up to about eleven seconds if xdg-mime hangs.
QString TMimeManager::FindAssociatedApp(const QString &fileName)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (opener.isEmpty() || query.isEmpty())
        return {};
    const QString type = QMimeDatabase().mimeTypeForFile(fileName).name();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(query, { QStringLiteral("query"), QStringLiteral("default"), type });
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QString desktopEntry = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return desktopEntry.isEmpty() ? QString() : opener;
}

bool TMimeManager::startProgram(const QString &program, const QString &argument, QString *error)
{
    const QFileInfo info(program);
    // The isFile() test is needed because a directory can carry the executable bit as well. The
    // name is taken as a path and not searched for in PATH.
    if (program.isEmpty() || !info.isFile() || !info.isExecutable()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a program that can be started.").arg(program);
        return false;
    }
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    // The file name goes over as one argument with no shell between, so spaces and quotes in it
    // need no escaping.
    process.setArguments({ argument });
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        if (error)
            *error = QStringLiteral("\"%1\" could not be started: %2")
                         .arg(program, process.errorString());
        return false;
    }
    return true;
}

// An unknown type returns false without asking the desktop; only a known type with no program of
// its own falls back to it. The stored program is taken whole as a path, so it cannot carry
// options.
bool TMimeManager::Launch(const QString &fileName, const QString &type) const
{
    const int i = indexOfEntry(type);
    if (i < 0)
        return false;
    QString program = m_entries.at(i).Application;
    if (program.isEmpty())
        program = FindAssociatedApp(fileName);
    if (program.isEmpty())
        return false;
    // An absolute path: a file named "-x" is never read as an option by the viewer.
    return startProgram(program, QFileInfo(fileName).absoluteFilePath());
}

void TMimeManager::Delete(int n)
{
    if (n < 1 || n > m_entries.size())
        rangeError();
    // The entries at the front are kept without an error, whereas a number outside the table
    // throws. Removing an entry lowers the numbers of all those after it by one.
    if (n <= ProtectedEntries)
        return;
    m_entries.removeAt(n - 1);
    changed();
}

// An entry is replaced when both type and extension match, regardless of case; otherwise it is
// added. False means only that the table is full, and replacing still works then.
bool TMimeManager::AddOrReplace(const TMimeEntry &entry)
{
    // Fitting comes before the comparison because stored extensions are already cut: a new
    // text/html entry with "html" becomes "htm" and replaces the built-in row instead of standing
    // beside it.
    const TMimeEntry value = MimeEntryCodec::fitted(entry);
    for (TMimeEntry &old : m_entries) {
        if (old.MimeType.compare(value.MimeType, Qt::CaseInsensitive) == 0
            && old.Extension.compare(value.Extension, Qt::CaseInsensitive) == 0) {
            old = value;
            changed();
            return true;
        }
    }
    // The same limit as in load(), so that a table written here is not reported as too long when
    // it is next read.
    if (m_entries.size() >= MaxEntries)
        return false;
    m_entries.append(value);
    changed();
    return true;
}
