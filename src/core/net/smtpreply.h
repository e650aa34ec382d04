#pragma once

// One SMTP server line seen as a reply line (RFC 5321 section 4.2), and the pure rules the SMTP
// client applies to what it sends: addresses, command lengths, the EHLO name, AUTH responses.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <optional>

struct SmtpReply
{
    enum Status
    {
        Last, // the last (or only) line of a reply
        Continued, // a line of a multi-line reply that is not the last ("250-...")
        Malformed, // not a 3-digit code followed by a space, a "-" or the line's end
    };

    Status status = Malformed;
    int code = 0; // 200 to 599 when not Malformed
    QByteArray line; // the whole line as received, without CR LF
    QByteArray text; // what follows the code and its separator

    // Reply-line of RFC 5321 section 4.2: Reply-code [ ( SP / "-" ) textstring ]. The first digit
    // is 2 to 5, the second 0 to 5, the third 0 to 9 (section 4.2.1).
    static SmtpReply parse(QByteArrayView line);

    bool isMalformed() const { return status == Malformed; }
    bool isLast() const { return status == Last; }
    bool isPositive() const { return status != Malformed && code >= 200 && code < 300; }
    bool isIntermediate() const { return status != Malformed && code >= 300 && code < 400; }
    bool isNegative() const { return status != Malformed && code >= 400; }
    bool isPermanentFailure() const { return status != Malformed && code >= 500; }
};

namespace Smtp {

// RFC 5321 section 4.5.3.1.4: a command line, CR LF included.
inline constexpr qsizetype maxCommandLine = 512;
// RFC 4954 section 4: a line of a SASL exchange, CR LF included.
inline constexpr qsizetype maxAuthLine = 12288;

// Why `address` cannot go into MAIL FROM or RCPT TO, or nothing when it can: it must be one
// addr-spec of RFC 5321 section 4.1.2 (a dot-string or quoted local part, "@", a domain or an
// address literal) in ASCII, with no CR, LF, NUL, "<" or ">" that could end the path or the
// command early.
std::optional<QString> addressProblem(const QString &address);

// The name EHLO and HELO give (RFC 5321 section 4.1.4): the host's fully qualified domain name,
// or, when it has none, the address literal of the connection's local address.
QByteArray greetingName(
    const QString &hostName, const QString &domainName, const QHostAddress &localAddress);

// The SASL PLAIN response of RFC 4616 (authorization identity empty), base64.
QByteArray plainResponse(const QString &user, const QString &password);

} // namespace Smtp
