/*
 * Keeps a temporary folder of decoys, puts links and other unexpected things in the place of files
 * elsewhere, and describes the folder as text so that changes show. The constructor records the
 * first state and plant() records it anew after its own changes, so a later difference between
 * state() and initialState() comes from what ran since. Paths are examined with lstat, which sees
 * a link itself and not its target.
 */
#include "outsidefiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool removeAt(const QString &path)
{
    struct stat st;
    // A dangling link still counts as present here, and a link to a folder is removed as a link,
    // leaving the folder's content alone.
    if (::lstat(native(path).constData(), &st) != 0)
        return true;
    return S_ISDIR(st.st_mode) ? QDir(path).removeRecursively() : QFile::remove(path);
}

} // namespace

OutsideFiles::OutsideFiles()
{
    QFile decoyFile(decoy());
    if (decoyFile.open(QIODevice::WriteOnly))
        decoyFile.write("outside the program folder\n");
    decoyFile.close();
    QDir().mkdir(decoyFolder());
    QFile inner(decoyFolder() + QStringLiteral("/inner"));
    if (inner.open(QIODevice::WriteOnly))
        inner.write("inner\n");
    inner.close();
    // Taken after both files are closed, so that their buffered bytes are included.
    m_initial = state();
}

QString OutsideFiles::path(const QString &name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}

bool OutsideFiles::plant(const QString &thing, const QString &at)
{
    bool ok = false;
    if (thing == u"link to its content") {
        const QString moved = path(QFileInfo(at).fileName());
        // QFile::rename() does not overwrite, so this fails when the folder already holds a file
        // of that name.
        ok = QFile::rename(at, moved) && QFile::link(moved, at);
    } else if (removeAt(at)) {
        if (thing == u"link to a decoy")
            ok = QFile::link(decoy(), at);
        else if (thing == u"link to a folder")
            ok = QFile::link(decoyFolder(), at);
        else if (thing == u"dangling link")
            ok = QFile::link(missing(), at);
        else if (thing == u"folder")
            ok = QDir().mkdir(at);
        else if (thing == u"fifo")
            ok = ::mkfifo(native(at).constData(), 0600) == 0;
    }
    // Runs after a failure too, as part of the change may have been made.
    remember();
    return ok;
}

QStringList OutsideFiles::state() const
{
    QStringList lines;
    // System brings in dangling links and fifos. Links to folders are listed but not entered.
    QDirIterator it(m_dir.path(),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        struct stat st;
        if (::lstat(native(file).constData(), &st) != 0)
            continue;
        QByteArray digest;
        QFile f(file);
        // The type is tested first: opening a fifo could block for want of a writer, and opening a
        // link would read its target. Both get an empty digest.
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        // The octal mode includes the file type: a decoy with permissions 0644 gives "decoy 100644
        // 27 " and its digest.
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(file.mid(m_dir.path().size() + 1))
                         .arg(st.st_mode, 0, 8)
                         .arg(qint64(st.st_size))
                         .arg(QString::fromLatin1(digest)));
    }
    lines.sort();
    return lines;
}

QString OutsideFiles::kindAt(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    // symLinkTarget() gives an absolute path, even when the link itself holds a relative one.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFileInfo(path).symLinkTarget();
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    return S_ISFIFO(st.st_mode) ? QStringLiteral("fifo") : QStringLiteral("other");
}

int OutsideFiles::modeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps setuid, setgid and sticky along with the nine
    // permission bits.
    return ::lstat(native(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
