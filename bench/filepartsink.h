#pragma once

// A part sink that writes each part to a new file "a" + N of a folder, as the attachment store
// writes its data files, without the store's index.

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/mime/mimepartsink.h"

#include <QString>

class FilePartSink : public TMimePartSink
{
public:
    // flushEach: every file is flushed as its part ends; else the owner flushes them.
    FilePartSink(const QString &folder, bool flushEach) : m_folder(folder), m_flushEach(flushEach)
    { }
    bool beginPart(const TMIMEAttachment &) override
    {
        m_file.setFileName(m_folder + QStringLiteral("/a") + QString::number(++m_n));
        return m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    bool write(QByteArrayView data) override
    {
        if (AtomicFile::writeAll(m_file.handle(), data))
            return true;
        m_file.close();
        return false;
    }
    bool endPart() override
    {
        const bool ok = !m_flushEach || AtomicFile::syncFile(m_file);
        m_file.close();
        return ok;
    }
    QString errorText() const override { return {}; }

private:
    QString m_folder;
    bool m_flushEach;
    int m_n = 0;
    OwnFile m_file;
};
