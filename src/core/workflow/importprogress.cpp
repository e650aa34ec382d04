/*
 * Keeps an import's progress as a log that is only added to, one checksummed JSON line per entry.
 * The constructor derives the file name from source and mailbox without opening anything; append()
 * opens the file on first use and keeps the descriptor until destruction. read() goes by path, and
 * decodeEntry must mirror encodeEntry, as a line it rejects ends the reading.
 */
#include "core/workflow/importprogress.h"

#include "core/base/atomicfile.h"
#include "core/base/loglines.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Of a line's text, so that a line torn by a power cut, or one written over, is not taken.
QByteArray lineSum(QByteArrayView text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().first(16);
}

QByteArray encodeEntry(const ImportProgress::Entry &e)
{
    QJsonObject o;
    o.insert(u"messages", e.point.messages);
    o.insert(u"stored", e.point.stored);
    // Decimal text keeps all 64 bits, where a JSON number held as a double is exact only up to
    // 2^53.
    o.insert(u"offset", QString::number(e.point.offset));
    o.insert(u"lastFile", e.point.lastFile);
    o.insert(u"before", QString::fromLatin1(e.before));
    o.insert(u"attachFrom", e.attachFrom);
    o.insert(u"attachNext", e.attachNext);
    o.insert(u"checkOffset", QString::number(e.checkOffset));
    o.insert(u"from", e.from);
    o.insert(u"subject", e.subject);
    o.insert(u"date", e.date);
    if (e.finished)
        o.insert(u"finished", true);
    // JSON escapes line breaks inside strings, so a subject holding one still gives a single line.
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return lineSum(text) + ' ' + text + '\n';
}

bool decodeEntry(QByteArrayView line, ImportProgress::Entry &e)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0 || lineSum(line.sliced(space + 1)) != line.first(space))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(line.sliced(space + 1).toByteArray()).object();
    bool ok[2] = {};
    // A missing or non-integer value becomes -1, which the test at the end refuses.
    e.point.messages = o.value(u"messages").toInt(-1);
    e.point.stored = o.value(u"stored").toInt(-1);
    e.point.offset = o.value(u"offset").toString().toLongLong(&ok[0]);
    e.point.lastFile = o.value(u"lastFile").toString();
    e.before = o.value(u"before").toString().toLatin1();
    e.attachFrom = o.value(u"attachFrom").toInt(-1);
    e.attachNext = o.value(u"attachNext").toInt(-1);
    // -1 is a valid checkOffset, so only the ok flag can tell a missing value.
    e.checkOffset = o.value(u"checkOffset").toString().toLongLong(&ok[1]);
    e.from = o.value(u"from").toString();
    e.subject = o.value(u"subject").toString();
    e.date = o.value(u"date").toString();
    e.finished = o.value(u"finished").toBool();
    return ok[0] && ok[1] && e.point.messages >= 0 && e.point.stored >= 0 && e.attachFrom >= 0
        && e.attachNext >= 0;
}

} // namespace

ImportProgress::ImportProgress(
    const QString &mailboxDirectory, const QString &source, const QString &box)
{
    // The NUL, which no path contains, keeps the pairs apart: "/a" with "bc" and "/ab" with "c"
    // would otherwise share a key.
    const QByteArray key = QFileInfo(source).absoluteFilePath().toUtf8() + '\0' + box.toUtf8();
    m_path = mailboxDirectory + QStringLiteral("import-")
        + QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().first(16))
        + QStringLiteral(".jnl");
}

ImportProgress::~ImportProgress()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<ImportProgress::Entry> ImportProgress::read() const
{
    return LogLines::read<Entry>(m_path, decodeEntry);
}

bool ImportProgress::append(const Entry &entry)
{
    AtomicFile::Error error;
    if (m_fd < 0) {
        bool created = false;
        m_fd = AtomicFile::openOwn(m_path, O_WRONLY | O_CREAT | O_APPEND, &error, 0600, &created);
        if (m_fd < 0) {
            m_error = error.text();
            return false;
        }
        // A new file's name must be on the disk too, or a power cut could lose the file with its
        // flushed lines.
        if (created && !AtomicFile::syncFolder(QFileInfo(m_path).absolutePath(), &error)) {
            m_error = error.text();
            return false;
        }
    }
    // The flush is tried only after a complete write. errno is read further down, so no call that
    // could change it may come in between.
    const char *step = !AtomicFile::writeAll(m_fd, encodeEntry(entry)) ? "write"
        : !AtomicFile::syncData(m_fd)                                  ? "flush"
                                                                       : nullptr;
    if (!step)
        return true;
    m_error = AtomicFile::Error { step, m_path, errno }.text();
    return false;
}
