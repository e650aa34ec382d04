/*
 * Decides which text may enter an SMTP dialogue and takes apart what the server answers. The
 * functions hold no state: each result depends on the arguments alone. The character tests at the
 * bottom serve the grammar checks for local part, domain and address literal, and addressProblem
 * combines those into one verdict. greetingName reuses the domain check, so a host name is
 * announced only when it would also pass as a mail domain.
 */
#include "core/net/smtpreply.h"

#include <QStringList>

namespace {

// Plain range tests do not depend on the locale, and bytes above 127 fail them whether char is
// signed or not.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// atext of RFC 5322 section 3.2.3, which RFC 5321 uses for its Atom.
bool isAtext(char c)
{
    return isAlpha(c) || isDigit(c) || QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(c);
}

// Accepts "a.b" but refuses "", ".a", "a." and "a..b".
bool isDotString(QByteArrayView s)
{
    if (s.isEmpty() || s.front() == '.' || s.back() == '.')
        return false;
    char previous = 0;
    for (const char c : s) {
        // A dot is wrong only directly after another dot; any other character must be atext.
        if (c == '.' ? previous == '.' : !isAtext(c))
            return false;
        previous = c;
    }
    return true;
}

// Quoted-string of RFC 5321 section 4.1.2: qtextSMTP or a backslash and a printable character.
bool isQuotedString(QByteArrayView s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    for (qsizetype i = 1; i + 1 < s.size(); ++i) {
        const char c = s.at(i);
        if (c == '\\') {
            // The escaped character must lie before the closing quote. In "a\" with its quotes,
            // size 4, the backslash is at 2 and 2 + 2 >= 4, so the last quote is escaped and
            // nothing closes the string.
            if (i + 2 >= s.size())
                return false;
            const char next = s.at(++i);
            if (next < 32 || next > 126)
                return false;
        } else if (c < 32 || c > 126 || c == '"') {
            return false;
        }
    }
    return true;
}

// Domain of RFC 5321 section 4.1.2: sub-domains of letters, digits and inner hyphens.
bool isDomain(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    qsizetype start = 0;
    // With <= a trailing dot still yields one more, empty label: for "a." start becomes 2, equal
    // to the size, and the name is refused.
    while (start <= s.size()) {
        qsizetype end = s.indexOf('.', start);
        if (end < 0)
            end = s.size();
        const QByteArrayView label = s.sliced(start, end - start);
        if (label.isEmpty() || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            if (!isAlpha(c) && !isDigit(c) && c != '-')
                return false;
        }
        start = end + 1;
    }
    return true;
}

// address-literal: "[" followed by an IPv4 address, "IPv6:" and an IPv6 address, or a tag, ":"
// and printable text without brackets or backslash (section 4.1.3).
bool isAddressLiteral(QByteArrayView s)
{
    if (s.size() < 3 || s.front() != '[' || s.back() != ']')
        return false;
    const QByteArrayView inner = s.sliced(1, s.size() - 2);
    for (const char c : inner) {
        if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\')
            return false;
    }
    const QString text = QString::fromLatin1(inner);
    if (text.startsWith(QLatin1String("IPv6:"), Qt::CaseInsensitive))
        return QHostAddress(text.mid(5)).protocol() == QAbstractSocket::IPv6Protocol;
    // QHostAddress also reads short forms such as "127.1", so three dots are required.
    if (QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol)
        return text.count(u'.') == 3;
    // The tag form needs at least one character on each side of the first colon.
    const qsizetype colon = inner.indexOf(':');
    return colon > 0 && colon + 1 < inner.size();
}

} // namespace

SmtpReply SmtpReply::parse(QByteArrayView line)
{
    SmtpReply reply;
    reply.line = line.toByteArray();
    // On an early return the reply stays Malformed with code 0, but keeps the line for the caller
    // to report.
    if (line.size() < 3 || line.at(0) < '2' || line.at(0) > '5' || line.at(1) < '0'
        || line.at(1) > '5' || !isDigit(line.at(2)))
        return reply;
    if (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-')
        return reply;
    reply.code = (line.at(0) - '0') * 100 + (line.at(1) - '0') * 10 + (line.at(2) - '0');
    // "250-SIZE 1000" gives 250, Continued and "SIZE 1000"; a bare "250" is Last with empty text.
    reply.status = line.size() > 3 && line.at(3) == '-' ? Continued : Last;
    if (line.size() > 4)
        reply.text = line.sliced(4).toByteArray();
    return reply;
}

namespace Smtp {

std::optional<QString> addressProblem(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("The address is empty.");
    // What could end the command line is named first: it is the most likely attack.
    if (address.contains(u'\r') || address.contains(u'\n'))
        return QStringLiteral("The address holds a line break.");
    if (address.contains(QChar(u'\0')))
        return QStringLiteral("The address holds a NUL character.");
    for (const QChar c : address) {
        if (c == u'<' || c == u'>')
            return QStringLiteral("The address holds \"<\" or \">\"; give the address alone.");
        if (c.unicode() > 126 || c.unicode() < 32)
            return QStringLiteral("The address holds characters other than ASCII letters, "
                                  "digits and signs.");
    }
    // Lossless, because the loop above let only ASCII through.
    const QByteArray bytes = address.toLatin1();
    // The "@" that separates the domain is the last one outside a quoted local part.
    const qsizetype at = bytes.lastIndexOf('@');
    // Covers a missing "@" (-1), an empty local part (0) and an empty domain.
    if (at <= 0 || at + 1 >= bytes.size())
        return QStringLiteral("The address is not of the form name@domain.");
    const QByteArrayView local = QByteArrayView(bytes).first(at);
    const QByteArrayView domain = QByteArrayView(bytes).sliced(at + 1);
    if (!isDotString(local) && !isQuotedString(local))
        return QStringLiteral("The part before \"@\" is not a valid mailbox name (spaces, "
                              "commas or several addresses are not allowed).");
    if (!isDomain(domain) && !isAddressLiteral(domain))
        return QStringLiteral("The part after \"@\" is not a valid domain.");
    return std::nullopt;
}

QByteArray greetingName(
    const QString &hostName, const QString &domainName, const QHostAddress &localAddress)
{
    QString name = hostName;
    // "mail" with domain "example.org" becomes "mail.example.org"; a name that already has a dot
    // is left as it is.
    if (!name.contains(u'.') && !domainName.isEmpty() && !name.isEmpty())
        name += u'.' + domainName;
    if (name.endsWith(u'.'))
        name.chop(1);
    // "localhost.localdomain" and friends name no host anyone else can reach.
    const bool local = name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || name.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive);
    if (name.contains(u'.') && !local && name.size() <= 255
        && isDomain(QByteArrayView(name.toLatin1())) && name.toLatin1() == name.toUtf8())
        return name.toLatin1();
    QHostAddress address = localAddress;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        // A scope such as "%eth0" has meaning only on this machine and would otherwise appear in
        // the literal.
        address.setScopeId(QString());
        return "[IPv6:" + address.toString().toLatin1() + ']';
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return '[' + address.toString().toLatin1() + ']';
    // Reached when the local address is null, so the greeting always has an argument.
    return "[127.0.0.1]";
}

QByteArray plainResponse(const QString &user, const QString &password)
{
    // The NUL bytes are built by count, since a "\0" literal would be appended as an empty string.
    // User "tim" and password "x" give NUL, tim, NUL, x: six bytes, eight in base64.
    const QByteArray response
        = QByteArray(1, '\0') + user.toUtf8() + QByteArray(1, '\0') + password.toUtf8();
    return response.toBase64();
}

} // namespace Smtp
