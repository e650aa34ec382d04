#pragma once

// A full mailbox written straight into a folder, for the benchmarks.

#include "core/store/msgindexrec.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Mailbox "m0" of `count` messages with realistic field lengths, written directly (sound: it
// passes the full check of the start-up).
inline void writeMailbox(const QString &dir, int count)
{
    QByteArray idx;
    qint64 offset = 0;
    QByteArray mbx;
    idx.reserve(qsizetype(count + 1) * MsgIndexRec::RecordSize);
    idx.append(MsgIndexRec::encodeHeader(TMailBoxHeader()));
    const char flags[] = { 'U', 'V', 'R', 'V' };
    for (int i = 1; i <= count; ++i) {
        TMsgIndexRec rec;
        rec.From = QStringLiteral("\"Correspondent %1\" <person%1@mail%2.example.org>")
                       .arg(i % 1499)
                       .arg(i % 37);
        rec.To = QStringLiteral("me@example.org");
        rec.Subject
            = QStringLiteral("Re: report number %1 of the week").arg((qint64(i) * 7919) % 32768);
        rec.Date = QStringLiteral("Mon, %1 Jan 2024 10:%2:00 +0100").arg(1 + i % 28).arg(i % 60);
        rec.Size = 200 + qint32((qint64(i) * 104729) % 8000);
        rec.Lines = 10;
        rec.Offset = qint32(offset);
        rec.AttachStart = i % 9 == 0 ? i : 0;
        rec.AttachEnd = rec.AttachStart;
        rec.Flag = flags[i % 4];
        offset += rec.Size;
        idx.append(MsgIndexRec::encode(rec));
    }
    // Each message ends in its zero byte, as the store writes them.
    mbx = QByteArray(offset, 'x');
    for (qint64 pos = 0, k = 1; k <= count; ++k) {
        pos += 200 + qint32((k * 104729) % 8000);
        mbx[pos - 1] = '\0';
    }
    TMailBoxHeader h;
    h.BoxSize = qint32(offset);
    h.EndOffset = qint32(offset);
    h.Count = qint16(count);
    MsgIndexRec::writeHeaderInto(h, idx.data());
    writeFile(dir + QStringLiteral("/m0.idx"), idx);
    writeFile(dir + QStringLiteral("/m0.mbx"), mbx);
}
