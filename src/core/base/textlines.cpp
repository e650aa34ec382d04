/*
 * Converts between lists of lines and the bytes of a text file. Reading accepts three kinds of
 * line end through split(), while writing produces one kind through join() and leaves the
 * replacement of the file to AtomicFile.
 */
#include "core/base/textlines.h"

#include "core/base/ownfile.h"

namespace TextLines {

// The views point into the caller's bytes, which must outlive the list.
QList<QByteArrayView> split(QByteArrayView bytes)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(bytes.sliced(start, i - start));
        // CR LF counts as one end, so "a\r\n\nb" gives "a", "" and "b".
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Bytes that finish with a line end add no empty last line.
    if (start < n)
        lines.append(bytes.sliced(start));
    return lines;
}

// A line that itself holds CR or LF is read back as several.
QByteArray join(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

QStringList read(const QString &path, AtomicFile::Place place)
{
    OwnFile own(path);
    QFile user(path);
    // Only the chosen object is opened: own refuses a link, user follows it.
    QFile &file = place == AtomicFile::Place::ProgramFolder ? own : user;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayView bytes;
    const QByteArray data = file.readAll();
    bytes = data;
    // A byte order mark left by another editor is not part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringList lines;
    for (QByteArrayView line : split(bytes))
        lines.append(QString::fromUtf8(line));
    return lines;
}

bool write(const QString &path, const QStringList &lines, QString *error, int createMode,
    AtomicFile::TempName tempName, AtomicFile::Place place)
{
    AtomicFile::Error failure;
    if (AtomicFile::replace(path, join(lines), &failure, createMode, tempName, place))
        return true;
    if (error)
        *error = failure.reason();
    return false;
}

} // namespace TextLines
