#include "core/store/attachments.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/store/foldercheck.h"
#include "core/store/storeerror.h"
#include "core/store/storefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 recordPos(int n)
{
    return qint64(n) * AttachmentRecord::RecordSize;
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    return fa.canonicalFilePath() == fb.canonicalFilePath();
}

// N of a data file name "a" + N (no leading zero), else 0.
qint64 dataFileNumber(const QString &name)
{
    if (name.size() < 2 || name.size() > 11 || name.at(0) != u'a' || name.at(1) == u'0')
        return 0;
    qint64 n = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}

bool pathExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString AttachmentDamage::text() const
{
    QString t
        = QStringLiteral("The attachment index \"%1\" is damaged: %2.").arg(indexFile, problem);
    if (!copied)
        t += QStringLiteral(" No copy of it could be kept as \"%1\", so it was left as it is; the "
                            "store goes on with its %2 readable record(s).")
                 .arg(keptCopy)
                 .arg(recordsKept);
    else if (!repairError.isEmpty())
        t += QStringLiteral(" It was kept as \"%1\" but could not be set right (%2); the store "
                            "goes on with its %3 readable record(s).")
                 .arg(keptCopy, repairError)
                 .arg(recordsKept);
    else
        t += QStringLiteral(" It has been opened with its %1 readable record(s), and the damaged "
                            "index was kept as \"%2\".")
                 .arg(recordsKept)
                 .arg(keptCopy);
    return t;
}

TAttachmentManager::TAttachmentManager(const QString &programFolder)
    : m_programFolder(programFolder)
{
    start();
}

QString TAttachmentManager::AttachmentDirectory() const
{
    if (m_directory.isEmpty()) {
        QString base = m_programFolder;
        if (!base.isEmpty() && !base.endsWith(u'/'))
            base += u'/';
        return base + QStringLiteral("attach/");
    }
    return m_directory;
}

bool TAttachmentManager::setAttachmentDirectory(const QString &dir)
{
    QString d = dir;
    if (!d.endsWith(u'/'))
        d += u'/';
    m_directory = d;
    return start();
}

QString TAttachmentManager::indexPath() const
{
    return AttachmentDirectory() + QLatin1String(IndexFileName);
}

bool TAttachmentManager::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool TAttachmentManager::checkNumber(int n)
{
    if (n < 1 || n > m_count)
        return fail(QStringLiteral("There is no attachment number %1 (the store holds %2).")
                        .arg(n)
                        .arg(m_count));
    return true;
}

QString TAttachmentManager::dataFilePath(qint64 n) const
{
    return AttachmentDirectory() + u'a' + QString::number(n);
}

void TAttachmentManager::findHighestDataFile()
{
    m_highestDataFile = 0;
    QDirIterator it(m_directory, QDir::AllEntries | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        m_highestDataFile = qMax(m_highestDataFile, dataFileNumber(it.fileName()));
    }
}

int TAttachmentManager::NextNumber() const
{
    constexpr qint64 last = std::numeric_limits<qint32>::max();
    qint64 n = qMax<qint64>(m_count, m_highestDataFile) + 1;
    // A data file may have come after the folder was looked at.
    while (n <= last && pathExists(dataFilePath(n)))
        ++n;
    return n > last ? 0 : int(n);
}

bool TAttachmentManager::start()
{
    m_error.clear();
    if (m_directory.isEmpty())
        m_directory = AttachmentDirectory();
    AtomicFile::Error folderError;
    if (!AtomicFile::makeOwnFolder(m_directory, &folderError))
        return fail(folderError.refused
                ? folderError.text()
                : QStringLiteral("Cannot create the attachment folder %1.").arg(m_directory));
    findHighestDataFile();

    const QString path = indexPath();
    if (!StoreFile::exists(path)) {
        m_count = 0;
        AtomicFile::Error error;
        if (!AtomicFile::replace(path, AttachmentRecord::encodeHeader(0), &error))
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, error.reason()));
        return true;
    }
    QByteArray index;
    try {
        index = StoreFile::File(path, StoreFile::File::ReadOnly).readAll();
    } catch (const StoreError &e) {
        m_count = 0;
        return fail(e.text());
    }

    // The checking tool's own rules decide what is damage.
    QList<MailBoxCheck::Problem> problems;
    const qint32 count = FolderCheck::checkAttachmentIndex(index, problems);
    for (const MailBoxCheck::Problem &p : std::as_const(problems)) {
        if (!p.leftover)
            return salvage(index, count,
                p.record > 0 ? QStringLiteral("record %1: %2").arg(p.record).arg(p.text) : p.text);
    }
    m_count = count;
    return true;
}

bool TAttachmentManager::salvage(const QByteArray &index, qint32 count, const QString &problem)
{
    using namespace AttachmentRecord;
    const qint64 available = qMax<qint64>(0, index.size() / RecordSize - 1);
    // Messages name their attachments by number, so every whole record stays where it is.
    // A Count that the records bear out stays too: a record past it is one an append cut
    // short, which no message names.
    const qint64 kept = count >= 0 && count <= available && count + 1 >= available
        ? count
        : qMin<qint64>(available, std::numeric_limits<qint32>::max());
    QByteArray rebuilt = encodeHeader(qint32(kept));
    rebuilt.reserve((kept + 1) * RecordSize);
    for (qint64 n = 1; n <= kept; ++n) {
        const QByteArrayView raw = QByteArrayView(index).sliced(n * RecordSize, RecordSize);
        TMIMEAttachment att;
        QStringList fieldProblems;
        decode(raw, att, &fieldProblems);
        // A record with impossible bytes is written again in clean form.
        rebuilt += fieldProblems.isEmpty() ? raw.toByteArray() : encode(att);
    }

    AttachmentDamage d;
    d.indexFile = indexPath();
    d.problem = problem;
    d.recordsKept = int(kept);
    d.keptCopy = d.indexFile + QStringLiteral(".damaged");
    d.copied = StoreFile::linkOrCopy(d.indexFile, d.keptCopy);
    if (d.copied) {
        try {
            StoreFile::writeAtomically(d.indexFile, rebuilt);
        } catch (const StoreError &e) {
            d.repairError = e.text();
        }
    }
    // Left as it was, the index still serves: the next record added writes a Count that
    // holds.
    m_count = int(kept);
    m_damage.append(d);
    return true;
}

int TAttachmentManager::assignNumber(TMIMEAttachment &rec)
{
    m_error.clear();
    const int n = NextNumber();
    if (n == 0) {
        fail(QStringLiteral("The attachment store is full."));
        return 0;
    }
    if (rec.Location.isEmpty()) {
        rec.Location = dataFilePath(n);
        rec.Owned = true;
    } else {
        rec.Owned = false;
    }
    // A cut path would name some other file: refuse instead.
    if (!AttachmentRecord::fits(rec.Location, AttachmentRecord::LocationCapacity)) {
        fail(QStringLiteral("The path %1 is longer than %2 bytes.")
                 .arg(rec.Location)
                 .arg(AttachmentRecord::LocationCapacity));
        return 0;
    }
    m_count = n;
    return n;
}

int TAttachmentManager::ReserveNumber(TMIMEAttachment &att)
{
    TMIMEAttachment rec = att;
    const int n = assignNumber(rec);
    if (n > 0) {
        att.Location = rec.Location;
        att.Owned = rec.Owned;
    }
    return n;
}

bool TAttachmentManager::WriteReserved(int n, const TMIMEAttachment &att)
{
    return writeRecord(n, att, false);
}

bool TAttachmentManager::SyncIndex()
{
    m_error.clear();
    try {
        StoreFile::File f(indexPath(), StoreFile::File::ReadWrite);
        f.sync();
    } catch (const StoreError &e) {
        return fail(e.text());
    }
    return true;
}

int TAttachmentManager::RemoveUncountedDataFiles(int first)
{
    int removed = 0;
    QDirIterator it(AttachmentDirectory(), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const qint64 n = dataFileNumber(it.fileName());
        if (n <= 0 || n < first || n <= m_count)
            continue;
        if (::unlink(QFile::encodeName(it.filePath()).constData()) == 0)
            ++removed;
    }
    findHighestDataFile();
    return removed;
}

int TAttachmentManager::AddAttachment(TMIMEAttachment &att)
{
    TMIMEAttachment rec = att;
    const int n = assignNumber(rec);
    if (n == 0)
        return 0;

    try {
        StoreFile::File f(indexPath(), StoreFile::File::ReadWrite);
        const qint64 before = f.size();
        try {
            // The record reaches the disk before the header counts it, so a crash in
            // between leaves only an uncounted record that the next number overwrites.
            f.writeAt(recordPos(n), AttachmentRecord::encode(rec));
            f.sync();
            f.writeAt(0, AttachmentRecord::encodeHeader(n));
            f.sync();
        } catch (const StoreError &) {
            // Whatever part of the record got past the old end is no record of anyone's.
            try {
                if (f.size() > before)
                    f.truncate(before);
            } catch (const StoreError &) {
                // The write's error is the one to tell.
            }
            throw;
        }
    } catch (const StoreError &e) {
        fail(e.text());
        return 0;
    }
    att.Location = rec.Location;
    att.Owned = rec.Owned;
    return n;
}

bool TAttachmentManager::WriteAttachment(int n, const TMIMEAttachment &att)
{
    return writeRecord(n, att, true);
}

bool TAttachmentManager::writeRecord(int n, const TMIMEAttachment &att, bool flush)
{
    m_error.clear();
    if (!checkNumber(n))
        return false;
    if (!AttachmentRecord::fits(att.Location, AttachmentRecord::LocationCapacity))
        return fail(QStringLiteral("The path %1 is longer than %2 bytes.")
                        .arg(att.Location)
                        .arg(AttachmentRecord::LocationCapacity));
    try {
        StoreFile::File f(indexPath(), StoreFile::File::ReadWrite);
        if (flush) {
            f.writeAt(recordPos(n), AttachmentRecord::encode(att));
            f.sync();
            return true;
        }
        // A reserved number: the header that counts it comes after the record, so that a
        // kill in between leaves one uncounted record, which the next number overwrites.
        const qint64 before = f.size();
        try {
            f.writeAt(recordPos(n), AttachmentRecord::encode(att));
        } catch (const StoreError &) {
            // As for AddAttachment: what got past the old end is no record of anyone's.
            try {
                if (f.size() > before)
                    f.truncate(before);
            } catch (const StoreError &) { }
            throw;
        }
        // Count is the highest number given out (maybe another writer's, on the disk
        // already), but never one past the records the file holds: a reserved number whose
        // record is not written yet, or could not be, is not counted until it is.
        const qint64 held = f.size() / AttachmentRecord::RecordSize - 1;
        f.writeAt(0, AttachmentRecord::encodeHeader(qint32(qMin<qint64>(m_count, held))));
    } catch (const StoreError &e) {
        return fail(e.text());
    }
    return true;
}

bool TAttachmentManager::ReadAttachment(int n, TMIMEAttachment &att)
{
    m_error.clear();
    if (!checkNumber(n))
        return false;
    OwnFile f(indexPath());
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(indexPath(), f.errorString()));
    if (!f.seek(recordPos(n)))
        return fail(QStringLiteral("Cannot read attachment %1 from %2.").arg(n).arg(indexPath()));
    const QByteArray bytes = f.read(AttachmentRecord::RecordSize);
    if (!AttachmentRecord::decode(bytes, att))
        return fail(
            QStringLiteral("Attachment record %1 is missing from %2.").arg(n).arg(indexPath()));
    return true;
}

bool TAttachmentManager::CopyAttachment(int n, const QString &destFileName)
{
    return copyData(n, destFileName, false);
}

bool TAttachmentManager::copyData(int n, const QString &destFileName, bool viewCopy)
{
    TMIMEAttachment att;
    if (!ReadAttachment(n, att))
        return false;
    if (att.Location.isEmpty())
        return fail(QStringLiteral("Attachment %1 has no file.").arg(n));
    OwnFile ownIn(att.Location);
    QFile userIn(att.Location);
    QFile &in = att.Owned ? ownIn : userIn;
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(att.Location, in.errorString()));
    // Copying a file onto itself would truncate it first.
    if (sameFile(att.Location, destFileName))
        return true;
    // A viewing copy is a new file of the private view folder: whatever stands at its name
    // (an older copy, a link) goes first, and nothing there is written through. A saved
    // copy goes where the user chose, replaced as an editor would.
    QSaveFile saved(destFileName);
    OwnFile fresh(destFileName);
    if (viewCopy)
        ::unlink(QFile::encodeName(destFileName).constData());
    QFileDevice &out = viewCopy ? static_cast<QFileDevice &>(fresh) : saved;
    if (!out.open(viewCopy ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot create %1: %2").arg(destFileName, out.errorString()));
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buf.data(), buf.size());
        if (got < 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(att.Location, in.errorString()));
        if (got == 0)
            break;
        if (out.write(buf.constData(), got) != got)
            return fail(QStringLiteral("Cannot write %1: %2").arg(destFileName, out.errorString()));
    }
    if (viewCopy ? !fresh.flush() : !saved.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(destFileName, out.errorString()));
    return true;
}

namespace {

// Six letters and digits, drawn anew for every copy.
QString uniqueTag()
{
    static constexpr char16_t letters[]
        = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QChar(letters[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

} // namespace

QString TAttachmentManager::viewFolder()
{
    // The runtime folder is the user's own already; the shared temporary folder takes a
    // name of this user's.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/mavrel");
    QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/mavrel-view-") + QString::number(::geteuid());
}

QString TAttachmentManager::GetViewFileName(int n, const QString &extension)
{
    TMIMEAttachment att;
    if (!ReadAttachment(n, att))
        return {};
    if (!att.Owned)
        return att.Location;

    // The temporary folder is shared with other users: keep the copies in a
    // folder only we can enter, and refuse one that someone else prepared.
    const QString folder = viewFolder();
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0) {
        ::chmod(native.constData(), 0700); // whatever the umask
    } else if (errno != EEXIST) {
        fail(QStringLiteral("Cannot create %1: %2")
                 .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        fail(QStringLiteral("The folder %1 is not a private folder of this user.").arg(folder));
        return {};
    }
    // Ours and closed to others' writing, but open to their reading: close it.
    if ((st.st_mode & 077) && ::chmod(native.constData(), 0700) != 0) {
        fail(QStringLiteral("The folder %1 is not a private folder of this user.").arg(folder));
        return {};
    }

    QString ext = extension;
    ext.remove(u'/').remove(u'\\').remove(QChar(0));
    // Each view gets a copy of its own: a viewer still showing an earlier copy, or another
    // program folder's copy of its record n, is never overwritten or deleted by this one.
    const QString stem = QFileInfo(att.Location).fileName();
    QString path;
    for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
        QString name = stem + u'-' + uniqueTag();
        if (!ext.isEmpty())
            name += u'.' + ext;
        struct stat existing;
        if (::lstat(QFile::encodeName(folder + u'/' + name).constData(), &existing) != 0
            && errno == ENOENT)
            path = folder + u'/' + name;
    }
    if (path.isEmpty()) {
        fail(QStringLiteral("Cannot find a free name for a copy in %1.").arg(folder));
        return {};
    }
    m_tempFiles.append(path);
    if (!copyData(n, path, true))
        return {};
    return path;
}

bool TAttachmentManager::ReleaseAttachment(int n, const QString &newLocation)
{
    TMIMEAttachment att;
    if (!ReadAttachment(n, att))
        return false;
    if (!AttachmentRecord::fits(newLocation, AttachmentRecord::LocationCapacity))
        return fail(QStringLiteral("The path %1 is longer than %2 bytes.")
                        .arg(newLocation)
                        .arg(AttachmentRecord::LocationCapacity));
    // The file that goes is only ever the store's data file of this number: the owned one, or
    // one left by a release that a crash cut short. A record may name any path (a damaged or
    // planted index can), and a file the record names as the user's is the user's.
    const QString dataFile = dataFilePath(n);
    QString doomed;
    if (att.Owned || !sameFile(att.Location, dataFile))
        doomed = dataFile;
    // Saved onto the data file itself: the file stays, it is simply no longer ours.
    if (sameFile(doomed, newLocation))
        doomed.clear();

    // The record first: a crash before the deletion leaves a file that no record owns (the
    // next release of the number removes it), never an owned record without its file.
    if (att.Owned || att.Location != newLocation) {
        att.Owned = false;
        att.Location = newLocation;
        if (!WriteAttachment(n, att))
            return false;
    }
    // A data file already gone (a crash came after its record was added but before the file
    // was written) counts as deleted.
    if (!doomed.isEmpty() && ::unlink(QFile::encodeName(doomed).constData()) != 0) {
        const int code = errno;
        if (code != ENOENT)
            return fail(QStringLiteral("Cannot delete %1: %2")
                            .arg(doomed, QString::fromLocal8Bit(std::strerror(code))));
    }
    return true;
}

bool TAttachmentManager::ReleaseLeftover(int n)
{
    TMIMEAttachment att;
    if (!ReadAttachment(n, att))
        return false;
    if (!att.Owned && !att.Location.isEmpty())
        return false;
    return ReleaseAttachment(n, QString()) && att.Owned;
}
