#pragma once

// What the protocol harnesses share: the check that ends a run on a broken rule, and the walk
// over the CR LF lines of what a server sends.

#include <QByteArrayView>
#include <cstdlib>

namespace FuzzLines {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Calls f with each line of stream, without its CR LF; the last may have none.
template<typename F> void forEach(QByteArrayView stream, F &&f)
{
    qsizetype start = 0;
    while (start < stream.size()) {
        qsizetype end = stream.indexOf(QByteArrayView("\r\n"), start);
        if (end < 0)
            end = stream.size();
        f(stream.sliced(start, end - start));
        start = end + 2;
    }
}

} // namespace FuzzLines
