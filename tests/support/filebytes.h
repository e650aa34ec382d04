#pragma once

// A whole test file read or written in one call.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// The bytes of path, or ifMissing when it cannot be opened: a test that must tell a missing
// file from an empty one passes a marker such as "<missing>".
inline QByteArray readAll(const QString &path, const QByteArray &ifMissing = QByteArray())
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : ifMissing;
}

// True when data now stands in path in place of what was there.
inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// size bytes of every value, the same for the same seed.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}
