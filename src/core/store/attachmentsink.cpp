#include "core/store/attachmentsink.h"

#include "core/base/atomicfile.h"
#include "core/store/attachments.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

TAttachmentSink::TAttachmentSink(TAttachmentManager &store) : m_store(store) { }

TAttachmentSink::~TAttachmentSink()
{
    abandonPart();
}

void TAttachmentSink::abandonPart()
{
    closeFile(false);
    giveUpRecord();
}

bool TAttachmentSink::beginPart(const TMIMEAttachment &part)
{
    abandonPart();
    m_error.clear();
    m_written = 0;
    m_part = part;
    m_part.Size = 0;
    m_part.Location.clear();
    m_number = m_deferSync ? m_store.ReserveNumber(m_part) : m_store.AddAttachment(m_part);
    if (m_number <= 0) {
        m_number = 0;
        m_error = m_store.errorString();
        return false;
    }
    m_recordPending = m_deferSync;
    m_file.setFileName(m_part.Location);
    // A new file of the store: never one that is there already, nor through a link.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        fileFailure("create");
        giveUpRecord();
        return false;
    }
    m_open = true;
    return true;
}

bool TAttachmentSink::write(QByteArrayView data)
{
    if (!m_open)
        return false;
    // Straight to the descriptor (the file is unbuffered) for the system's error.
    if (!AtomicFile::writeAll(m_file.handle(), data)) {
        fileFailure("write", errno);
        abandonPart();
        return false;
    }
    m_written += data.size();
    return true;
}

bool TAttachmentSink::endPart()
{
    if (!m_open)
        return false;
    if (!closeFile(true)) {
        giveUpRecord();
        return false;
    }
    m_part.Size = qint32(qMin<qint64>(m_written, std::numeric_limits<qint32>::max()));
    if (m_recordPending) {
        // The one write of the record, with its Size; flushed with the batch (syncKept).
        m_indexWritten = true;
        if (m_store.WriteReserved(m_number, m_part)) {
            m_recordPending = false;
            return true;
        }
        m_error = m_store.errorString();
        m_kept.removeAll(m_file.fileName());
        m_file.remove();
        giveUpRecord();
        return false;
    }
    if (!m_store.WriteAttachment(m_number, m_part)) {
        m_error = m_store.errorString();
        return false;
    }
    return true;
}

void TAttachmentSink::giveUpRecord()
{
    if (!m_recordPending)
        return;
    m_recordPending = false;
    // As a release leaves a record: its file gone, owning nothing. Written even when the
    // part's file never came to be, so that the header never counts a record not there.
    TMIMEAttachment none = m_part;
    none.Size = 0;
    none.Owned = false;
    none.Location.clear();
    m_indexWritten = true;
    if (!m_store.WriteReserved(m_number, none) && m_error.isEmpty())
        m_error = m_store.errorString();
}

// code: errno of the failed step; 0 takes the file's own error text.
void TAttachmentSink::fileFailure(const char *step, int code)
{
    if (!m_error.isEmpty())
        return;
    m_error = code != 0 ? AtomicFile::Error { step, m_file.path(), code }.text()
                        : QStringLiteral("Could not %1 the file \"%2\": %3.")
                              .arg(QLatin1String(step), m_file.path(), m_file.errorString());
}

bool TAttachmentSink::closeFile(bool keep)
{
    if (!m_open)
        return true;
    m_open = false;
    if (keep) {
        // The owner may tell the server to delete the message once it is stored: the
        // attachment has to be on disk by then (now, or in the owner's syncKept).
        const bool synced = m_deferSync ? m_file.flush() : AtomicFile::syncFile(m_file);
        if (!synced)
            fileFailure("flush", errno);
        m_file.close();
        if (synced && m_file.error() != QFileDevice::NoError)
            fileFailure("close");
        if (m_error.isEmpty()) {
            if (m_deferSync)
                m_kept.append(m_file.fileName());
            return true;
        }
    } else {
        m_file.close();
    }
    // A part that cannot be written whole is not kept in part.
    m_file.remove();
    m_written = 0;
    return false;
}

bool TAttachmentSink::syncKept()
{
    const QStringList kept = std::exchange(m_kept, {});
    QStringList folders;
    for (const QString &path : kept) {
        AtomicFile::Error error;
        const int fd = AtomicFile::openOwn(path, O_RDONLY, &error);
        // Gone: the part of a message that was dropped, its file released.
        if (fd < 0 && error.code == ENOENT)
            continue;
        bool ok = fd >= 0;
        if (ok && !AtomicFile::syncData(fd)) {
            error = AtomicFile::Error { "flush", path, errno };
            ok = false;
        }
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            m_error = error.text();
            return false;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // The names of the new files, too.
    for (const QString &folder : std::as_const(folders)) {
        AtomicFile::Error error;
        if (!AtomicFile::syncFolder(folder, &error)) {
            m_error = error.text();
            return false;
        }
    }
    // Then the records that name them, and the header that counts the records.
    if (m_indexWritten) {
        if (!m_store.SyncIndex()) {
            m_error = m_store.errorString();
            return false;
        }
        m_indexWritten = false;
    }
    return true;
}
