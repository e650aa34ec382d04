#include "core/net/pop3reply.h"

Pop3Reply Pop3Reply::parse(QByteArrayView line)
{
    Pop3Reply reply;
    reply.line = line.toByteArray();
    if (line.isEmpty())
        return reply;
    if (line.front() == '+')
        reply.status = Positive;
    else if (line.front() == '-')
        reply.status = Negative;
    else
        return reply;
    const qsizetype space = line.indexOf(' ');
    if (space >= 0)
        reply.text = line.sliced(space + 1).toByteArray();
    return reply;
}

namespace Pop3 {

MultiLine multiLine(QByteArrayView line)
{
    if (line.size() == 1 && line.front() == '.')
        return { true, {} };
    if (!line.isEmpty() && line.front() == '.')
        return { false, line.sliced(1) };
    return { false, line };
}

QByteArray octets(QByteArrayView reply)
{
    const qsizetype at = reply.indexOf(QByteArrayView(" octets"));
    if (at < 0)
        return {};
    qsizetype begin = at;
    while (begin > 0 && at - begin < 99 && reply.at(begin - 1) >= '0' && reply.at(begin - 1) <= '9')
        --begin;
    return reply.sliced(begin, at - begin).toByteArray();
}

std::optional<qint64> statCount(QByteArrayView reply)
{
    // The count starts at the fifth character ("+OK " is four) and runs to the next space.
    if (reply.size() < 5)
        return std::nullopt;
    const qsizetype space = reply.indexOf(' ', 4);
    if (space < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 count = reply.sliced(4, space - 4).toLongLong(&ok);
    return ok && count >= 0 ? count : 0;
}

UidlLine uidlLine(QByteArrayView line)
{
    UidlLine result;
    const qsizetype space = line.indexOf(' ');
    result.id = (space < 0 ? line : line.sliced(space + 1)).toByteArray();
    const QByteArrayView number = space < 0 ? line : line.first(space);
    if (number.isEmpty() || number.size() > 18)
        return result;
    for (const char c : number) {
        if (c < '0' || c > '9')
            return result;
    }
    result.number = number.toLongLong();
    result.valid = result.number > 0;
    return result;
}

} // namespace Pop3
