#pragma once

// One POP3 server line seen as a status reply, and the pure rules for the lines of a multi-line
// response (RFC 1939 section 3) and of the UIDL, STAT, RETR and TOP replies.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

struct Pop3Reply
{
    enum Status
    {
        Positive,
        Negative,
        Other
    };

    Status status = Other;
    QByteArray line; // the whole line as received, without CR LF
    QByteArray text; // what follows the status word and its space

    // Judged by the first character: "+" positive, "-" negative, anything else (an empty line
    // too) neither.
    static Pop3Reply parse(QByteArrayView line);

    bool isPositive() const { return status == Positive; }
    bool isNegative() const { return status == Negative; }
};

namespace Pop3 {

// A line of a multi-line response (RETR, TOP, UIDL): either its end or one line of data with
// the byte-stuffing of RFC 1939 section 3 undone ("..x" is ".x", ".." is ".").
struct MultiLine
{
    bool end = false;
    QByteArrayView data;
};
MultiLine multiLine(QByteArrayView line);

// Size report of a RETR or TOP reply: the decimal digits right before " octets" (at most 99),
// empty when there is no " octets" or no digits.
QByteArray octets(QByteArrayView reply);

// The message count of a positive STAT reply ("+OK nn mm", RFC 1939 section 5): nullopt unless
// the status word is followed by a count and a size, each a decimal number of at most 18 digits
// and each ended by a space (the size also by the line's end).
std::optional<qint64> statCount(QByteArrayView reply);

// One line of a UIDL listing ("n id", RFC 1939 section 7). The identifier is the text after the
// first space, the whole line when there is none. valid is false when the message number is not
// a positive decimal number (it must never reach a command).
struct UidlLine
{
    bool valid = false;
    qint64 number = 0;
    QByteArray id;
};
UidlLine uidlLine(QByteArrayView line);

} // namespace Pop3
