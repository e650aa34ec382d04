/*
 * Keeps message identifiers in a text file and tells new ones from old. TUIDLManager loads the
 * file into a case-folded set, collects the identifiers of the run in a separate list, and
 * replaces the file with that list on Release; append instead adds a single identifier at once.
 */
#include "core/net/uidlmanager.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/base/textlines.h"
#include "core/base/utf8.h"

namespace UidlFile {

QStringList read(const QString &fileName)
{
    OwnFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    QStringList lines;
    // Each line is a view without bytes of its own, so data must outlive the loop.
    for (QByteArrayView line : TextLines::split(data))
        lines.append(Utf8::textOrLatin1(line));
    return lines;
}

bool write(const QString &fileName, const QStringList &identifiers)
{
    QByteArray bytes;
    for (const QString &id : identifiers) {
        QByteArray line = id.toUtf8();
        // An inner line break would make one identifier read back as two: "a\r\nb" is written as
        // "ab".
        line.removeIf([](char c) { return c == '\r' || c == '\n'; });
        if (line.isEmpty())
            continue;
        bytes += line + "\r\n";
    }
    return AtomicFile::replace(fileName, bytes, nullptr, 0600);
}

bool append(const QString &fileName, const QString &identifier)
{
    if (identifier.isEmpty())
        return false;
    QByteArray bytes;
    // A line cut short by a crash is ended first, so the new identifier is a line of its own.
    OwnFile file(fileName);
    // A file that is missing or empty needs no line end first.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        char last = 0;
        if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n' && last != '\r')
            bytes += "\r\n";
    }
    file.close();
    QByteArray id = identifier.toUtf8();
    id.removeIf([](char c) { return c == '\r' || c == '\n'; });
    bytes += id + "\r\n";
    return AtomicFile::append(fileName, bytes, nullptr, 0600);
}

} // namespace UidlFile

TUIDLManager::TUIDLManager(const QString &fileName, const QStringList &alsoKnown)
    : m_fileName(fileName)
{
    for (const QString &id : UidlFile::read(fileName) + alsoKnown)
        m_old.insert(id.toCaseFolded());
}

bool TUIDLManager::IsNew(const QString &identifier)
{
    // Known identifiers are recorded too, since Release would otherwise drop them from the file.
    if (!identifier.isEmpty())
        m_newList.append(identifier);
    return !m_old.contains(identifier.toCaseFolded());
}

void TUIDLManager::Release()
{
    if (m_released)
        return;
    m_released = true;
    if (!m_cancelled)
        UidlFile::write(m_fileName, m_newList);
}
