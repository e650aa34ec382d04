#pragma once

// The program's append-only logs: one entry a line, each written whole and ended by LF, so
// that a last line without its end is one a kill or a power cut tore.

#include "core/base/ownfile.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace LogLines {

// The entries of the log at path, each line (without its LF) decoded by
// decode(line, entry), up to the first line that is torn or that decode refuses; none when
// there is no file.
template<class Entry, class Decode> QList<Entry> read(const QString &path, Decode decode)
{
    QList<Entry> entries;
    OwnFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray data = file.readAll();
    for (qsizetype start = 0; start < data.size();) {
        const qsizetype end = data.indexOf('\n', start);
        Entry e;
        if (end < 0 || !decode(QByteArrayView(data).sliced(start, end - start), e))
            break;
        entries.append(e);
        start = end + 1;
    }
    return entries;
}

} // namespace LogLines
