#pragma once

// Shared by the files of the mailbox store only: the checked header and small rules on names
// and records.

#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"

#include <QString>

// A header as loaded, with the file sizes it was checked against.
struct TNMailBox::Header
{
    TMailBoxHeader h;
    QByteArray raw; // record 0 as stored
    qint64 idxSize = 0;
    qint64 mbxSize = -1;
};

namespace MailBoxFiles {

inline const QString kIdx = QStringLiteral(".idx");
inline const QString kMbx = QStringLiteral(".mbx");
inline const QString kJob = QStringLiteral("sjgafhge.job");

// Names come from the settings file; one that could leave the folder is never used.
inline bool isSafeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

inline bool inBounds(qint32 size, qint32 offset, qint64 endOffset)
{
    return size >= 1 && offset >= 0 && qint64(offset) + size <= endOffset;
}

inline bool inBounds(const TMsgIndexRec &rec, qint64 endOffset)
{
    return inBounds(rec.Size, rec.Offset, endOffset);
}

} // namespace MailBoxFiles
