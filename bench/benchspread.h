#pragma once

// How a benchmark's rounds spread: min - median - max.

#include <QList>
#include <QString>
#include <algorithm>

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// "min - median - max" with `decimals` after the point.
inline QString spread(QList<double> v, int decimals = 2)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 - %2 - %3")
        .arg(v.first(), 0, 'f', decimals)
        .arg(median(v), 0, 'f', decimals)
        .arg(v.last(), 0, 'f', decimals);
}
