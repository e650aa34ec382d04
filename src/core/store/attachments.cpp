#include "core/store/attachments.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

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

    const QString path = indexPath();
    OwnFile f(path);
    QByteArray header;
    if (f.open(QIODevice::ReadOnly)) {
        header = f.read(AttachmentRecord::RecordSize);
        const qint64 size = f.size();
        f.close();
        qint32 count = 0;
        if (AttachmentRecord::decodeHeader(header, count)) {
            if (count < 0) {
                // A negative Count would hand out the header's own slot: count
                // the whole records instead.
                count = qint32(qMax<qint64>(0, size / AttachmentRecord::RecordSize - 1));
            }
            m_count = count;
            return true;
        }
    } else if (f.exists()) {
        m_count = 0;
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
    }

    // Missing, or too short to hold a header: nothing in it can be a record.
    m_count = 0;
    AtomicFile::Error error;
    if (!AtomicFile::replace(path, AttachmentRecord::encodeHeader(0), &error))
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, error.reason()));
    return true;
}

int TAttachmentManager::AddAttachment(TMIMEAttachment &att)
{
    m_error.clear();
    if (m_count == std::numeric_limits<qint32>::max()) {
        fail(QStringLiteral("The attachment store is full."));
        return 0;
    }
    TMIMEAttachment rec = att;
    const int n = m_count + 1;
    if (rec.Location.isEmpty()) {
        rec.Location = AttachmentDirectory() + u'a' + QString::number(n);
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

    OwnFile f(indexPath());
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        fail(QStringLiteral("Cannot open %1: %2").arg(indexPath(), f.errorString()));
        return 0;
    }
    // The record reaches the disk before the header counts it, so a crash in
    // between leaves only an uncounted record that the next number overwrites.
    if (!f.seek(recordPos(n))
        || f.write(AttachmentRecord::encode(rec)) != AttachmentRecord::RecordSize
        || !AtomicFile::syncFile(f) || !f.seek(0)
        || f.write(AttachmentRecord::encodeHeader(n)) != AttachmentRecord::RecordSize
        || !AtomicFile::syncFile(f)) {
        fail(QStringLiteral("Cannot write %1: %2").arg(indexPath(), f.errorString()));
        return 0;
    }
    att.Location = rec.Location;
    att.Owned = rec.Owned;
    return n;
}

bool TAttachmentManager::WriteAttachment(int n, const TMIMEAttachment &att)
{
    m_error.clear();
    if (!checkNumber(n))
        return false;
    if (!AttachmentRecord::fits(att.Location, AttachmentRecord::LocationCapacity))
        return fail(QStringLiteral("The path %1 is longer than %2 bytes.")
                        .arg(att.Location)
                        .arg(AttachmentRecord::LocationCapacity));
    OwnFile f(indexPath());
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(indexPath(), f.errorString()));
    if (!f.seek(recordPos(n))
        || f.write(AttachmentRecord::encode(att)) != AttachmentRecord::RecordSize
        || !AtomicFile::syncFile(f))
        return fail(QStringLiteral("Cannot write %1: %2").arg(indexPath(), f.errorString()));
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
    QString name = QFileInfo(att.Location).fileName();
    if (!ext.isEmpty())
        name += u'.' + ext;
    const QString path = folder + u'/' + name;
    if (!m_tempFiles.contains(path))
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
    // The file that goes: the owned data file, or else the store's data file of this number
    // when the record no longer names it (left by a release that a crash cut short).
    const QString dataFile = AttachmentDirectory() + u'a' + QString::number(n);
    QString doomed;
    if (att.Owned)
        doomed = att.Location;
    else if (!sameFile(att.Location, dataFile))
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
