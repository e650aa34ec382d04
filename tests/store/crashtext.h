#pragma once

// The text of crash-test message N, the same in the child that writes it and the test that checks
// it.

#include <QString>
#include <QStringList>

namespace CrashText {

inline QStringList lines(qint64 id)
{
    QStringList out;
    const int count = 1 + int(id % 7);
    for (int j = 0; j < count; ++j)
        out.append(QStringLiteral("id %1 line %2 ").arg(id).arg(j)
            + QString(int((id * 13 + j * 31) % 300), QLatin1Char('a' + char((id + j) % 26))));
    return out;
}

inline QString subject(qint64 id)
{
    return QStringLiteral("id") + QString::number(id);
}

} // namespace CrashText
