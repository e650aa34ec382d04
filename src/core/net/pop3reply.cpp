/*
 * Takes POP3 server lines apart into the pieces a client works with, holding no state and doing no
 * I/O. Pop3Reply::parse judges a status reply, and the functions in Pop3 handle multi-line data,
 * size reports, STAT and UIDL. The STAT and UIDL numbers pass through decimal(), which turns down
 * signs, blanks and overlong values.
 */
#include "core/net/pop3reply.h"

namespace {

// Digits only, and few enough of them for a qint64: a number that goes into a command.
std::optional<qint64> decimal(QByteArrayView digits)
{
    // Eighteen nines stay below the qint64 maximum of about 9.2e18, so toLongLong cannot overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return digits.toLongLong();
}

} // namespace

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
    // The data is a view into the caller's bytes and must not outlive them.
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
    // For "+OK 120 octets" at is 7 and begin steps back to 4, which gives "120".
    while (begin > 0 && at - begin < 99 && reply.at(begin - 1) >= '0' && reply.at(begin - 1) <= '9')
        --begin;
    return reply.sliced(begin, at - begin).toByteArray();
}

std::optional<qint64> statCount(QByteArrayView reply)
{
    const qsizetype afterStatus = reply.indexOf(' ');
    if (afterStatus < 0)
        return std::nullopt;
    const QByteArrayView fields = reply.sliced(afterStatus + 1);
    const qsizetype afterCount = fields.indexOf(' ');
    if (afterCount < 0)
        return std::nullopt;
    // Section 5 leaves open what follows the size.
    QByteArrayView size = fields.sliced(afterCount + 1);
    if (const qsizetype afterSize = size.indexOf(' '); afterSize >= 0)
        size.truncate(afterSize);
    // "+OK 2 320" gives 2, while "+OK 2" has already failed for want of a second space.
    const std::optional<qint64> count = decimal(fields.first(afterCount));
    if (!count || !decimal(size))
        return std::nullopt;
    return count;
}

UidlLine uidlLine(QByteArrayView line)
{
    UidlLine result;
    const qsizetype space = line.indexOf(' ');
    result.id = (space < 0 ? line : line.sliced(space + 1)).toByteArray();
    // A number that decimal() rejects becomes 0 and so counts as invalid, just like a literal 0.
    result.number = decimal(space < 0 ? line : line.first(space)).value_or(0);
    result.valid = result.number > 0;
    return result;
}

} // namespace Pop3
