#include "core/net/uidlmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QString &fileName)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString textOf(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

namespace UidlFile {

QStringList read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(textOf(QByteArrayView(data).sliced(start, i - start)));
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        lines.append(textOf(QByteArrayView(data).sliced(start)));
    return lines;
}

bool write(const QString &fileName, const QStringList &identifiers)
{
    QByteArray bytes;
    for (const QString &id : identifiers) {
        QByteArray line = id.toUtf8();
        line.removeIf([](char c) { return c == '\r' || c == '\n'; });
        if (line.isEmpty())
            continue;
        bytes += line + "\r\n";
    }
    const QByteArray target = QFile::encodeName(fileName);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    syncFolder(fileName);
    return true;
}

bool append(const QString &fileName, const QString &identifier)
{
    if (identifier.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(fileName);
    const bool existed = QFileInfo::exists(fileName);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QByteArray bytes;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n' && last != '\r')
            bytes += "\r\n";
    }
    QByteArray id = identifier.toUtf8();
    id.removeIf([](char c) { return c == '\r' || c == '\n'; });
    bytes += id + "\r\n";
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!existed)
        syncFolder(fileName);
    return ok && closed;
}

} // namespace UidlFile

TUIDLManager::TUIDLManager(const QString &fileName) : m_fileName(fileName)
{
    for (const QString &id : UidlFile::read(fileName))
        m_old.insert(id.toCaseFolded());
}

bool TUIDLManager::IsNew(const QString &identifier)
{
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
