/*
 * Turns the text of a recipient field into the recipients to send to, or into an error naming the
 * first part that fails. split cuts the field into parts; resolve compares each with the shown
 * names of the picked entries and hands the rest to parseAddress, and either way the address has
 * to pass isSendableAddress. fieldText goes the other way, from entries to text, so the quoting in
 * shownName must stay in step with split. Nothing is kept between calls.
 */
#include "core/compose/recipientfields.h"

using namespace Qt::StringLiterals;

namespace RecipientFields {

namespace {

    // RFC 5322 section 3.2.3 atext; characters beyond ASCII are left to the server (RFC 6531).
    bool isAtext(QChar c)
    {
        if (c.unicode() >= 0x80)
            return true;
        // Only ASCII gets this far, so this means A to Z, a to z and 0 to 9.
        if (c.isLetterOrNumber())
            return true;
        return u"!#$%&'*+-/=?^_`{|}~"_s.contains(c);
    }

    // Atoms joined by single dots: "a.b" passes, while an empty text, ".a", "a." and "a..b" do
    // not.
    bool isDotAtom(QStringView text)
    {
        if (text.isEmpty() || text.front() == u'.' || text.back() == u'.')
            return false;
        QChar previous;
        for (QChar c : text) {
            if (c == u'.') {
                if (previous == u'.')
                    return false;
            } else if (!isAtext(c)) {
                return false;
            }
            previous = c;
        }
        return true;
    }

    // RFC 5322 section 3.2.4: printable characters and blanks, "\" quoting one of them.
    bool isQuotedString(QStringView text)
    {
        if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
            return false;
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\\') {
                // The quoted character must lie before the closing quote. In "a\" the backslash
                // takes the last quote for itself, which leaves the string without an end.
                if (++i + 1 >= text.size())
                    return false;
                continue;
            }
            if (c == u'"' || (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
                return false;
        }
        return true;
    }

    // RFC 5321 section 4.1.3 address literal, "[192.0.2.1]" or "[IPv6:...]": no brackets, blanks
    // or controls inside.
    bool isAddressLiteral(QStringView text)
    {
        if (text.size() < 3 || text.front() != u'[' || text.back() != u']')
            return false;
        for (QChar c : text.mid(1, text.size() - 2)) {
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == u'[' || c == u']' || c == u'\\')
                return false;
        }
        return true;
    }

    // The phrase before "<": atoms and quoted strings. The quotes go; "\" escapes keep the
    // character they quote.
    std::optional<QString> displayName(QStringView text)
    {
        text = text.trimmed();
        QString name;
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text.at(i);
            if (c == u'"') {
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    const QChar q = text.at(i++);
                    if (q == u'\\' && i < text.size()) {
                        name += text.at(i++);
                    } else if (q == u'"') {
                        closed = true;
                        break;
                    } else {
                        name += q;
                    }
                }
                if (!closed)
                    return std::nullopt;
            } else if (c == u' ' || c == u'\t') {
                // A run of blanks outside quotes becomes one space and leading ones vanish. An
                // empty phrase gives an empty name, not a failure, so "<a@x>" is accepted.
                if (!name.endsWith(u' ') && !name.isEmpty())
                    name += u' ';
                ++i;
            } else if (isAtext(c) || c == u'.') {
                // A dot in a name ("J. Smith") is obsolete syntax (RFC 5322 section 4.1) that
                // every mailer still writes.
                name += c;
                ++i;
            } else {
                return std::nullopt;
            }
        }
        return name.trimmed();
    }

    bool needsQuotes(const QString &name)
    {
        // These are the characters that split and parseAddress treat as syntax when they stand
        // outside quotes.
        return name.contains(u',') || name.contains(u'"') || name.contains(u'<')
            || name.contains(u'>');
    }

} // namespace

QStringList split(const QString &field)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // Both characters are copied, so an escaped quote doesn't end the quoted stretch and the
        // part keeps its written form for the comparison in resolve.
        if (quoted && c == u'\\' && i + 1 < field.size()) {
            current += c;
            current += field.at(++i);
            continue;
        }
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'<') {
            // While a bracket is open a comma doesn't separate. A ">" without a "<" before it is
            // plain text, so the count never drops below zero.
            ++angle;
        } else if (!quoted && c == u'>' && angle > 0) {
            --angle;
        } else if (!quoted && angle == 0 && c == u',') {
            if (const QString part = current.trimmed(); !part.isEmpty())
                parts += part;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no comma after it to store it.
    if (const QString part = current.trimmed(); !part.isEmpty())
        parts += part;
    return parts;
}

QString shownName(const QString &entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    const QString name = bar < 0 ? entry : entry.mid(bar + 1);
    if (!needsQuotes(name))
        return name;
    QString quoted = name;
    // Backslashes are doubled first; the other way round, those put before the quotes would be
    // doubled as well.
    quoted.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    return u'"' + quoted + u'"';
}

QString fieldText(const QStringList &entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const QString &entry : entries)
        names += shownName(entry);
    return names.join(u", "_s);
}

bool isSendableAddress(const QString &address)
{
    // This holds for a quoted local part too, where isQuotedString steps over whatever follows a
    // backslash without looking at it.
    for (QChar c : address) {
        if (c == u'\r' || c == u'\n' || c == QChar(0) || c == u'<' || c == u'>')
            return false;
    }
    // The last "@" is the separator because a quoted local part may hold one itself, as in
    // "a@b"@example.org. The test below refuses a missing "@" (-1), an empty local part (0) and an
    // empty domain.
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (!isDotAtom(local) && !isQuotedString(local))
        return false;
    return isDotAtom(domain) || isAddressLiteral(domain);
}

std::optional<TRecipient> parseAddress(const QString &part)
{
    const QString text = part.trimmed();
    // The "<" that opens the address is the first one outside quotes.
    qsizetype open = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted && c == u'\\') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'<') {
            open = i;
            break;
        }
    }
    // Without an opening bracket the whole part has to be the address, and the name stays empty.
    if (open < 0) {
        if (!isSendableAddress(text))
            return std::nullopt;
        return TRecipient { text, {} };
    }
    if (!text.endsWith(u'>'))
        return std::nullopt;
    // The 2 stands for the two brackets: "Ann <a@x>" has 9 characters and "<" at 4, so 3 are
    // taken, "a@x".
    const QString address = text.mid(open + 1, text.size() - open - 2).trimmed();
    const std::optional<QString> name = displayName(QStringView(text).left(open));
    if (!name || !isSendableAddress(address))
        return std::nullopt;
    return TRecipient { address, *name };
}

QString invalidAddressText(const QString &part)
{
    return u"This is not a valid address: "_s + part;
}

Resolved resolve(const Field &field)
{
    Resolved result;
    QList<bool> used(field.picked.size(), false);
    for (const QString &part : split(field.text)) {
        qsizetype match = -1;
        for (qsizetype i = 0; i < field.picked.size(); ++i) {
            if (!used.at(i) && shownName(field.picked.at(i)) == part) {
                match = i;
                break;
            }
        }
        if (match >= 0) {
            used[match] = true;
            const TRecipient picked = TRecipient::fromEntry(field.picked.at(match));
            // A loaded recipient list is taken as it is; its lines are checked here.
            if (!isSendableAddress(picked.address)) {
                // Recipients found before this part stay in the result, so a caller has to look at
                // the error first.
                result.error = invalidAddressText(part);
                return result;
            }
            result.recipients += picked;
            result.entries += field.picked.at(match);
            continue;
        }
        const std::optional<TRecipient> typed = parseAddress(part);
        if (!typed) {
            result.error = invalidAddressText(part);
            return result;
        }
        result.recipients += *typed;
        // Typed recipients join the list in the same entry form as picked ones.
        result.entries += typed->toEntry();
    }
    return result;
}

Recipients resolve(const Field &to, const Field &cc, const Field &bcc)
{
    Recipients result;
    // Once one field has failed the later ones are not resolved, which keeps the first error in
    // place.
    const auto take = [&result](const Field &field, QList<TRecipient> &into) {
        if (!result.error.isEmpty())
            return;
        Resolved resolved = resolve(field);
        if (!resolved.error.isEmpty())
            result.error = resolved.error;
        else
            into = std::move(resolved.recipients);
    };
    take(to, result.to);
    take(cc, result.cc);
    take(bcc, result.bcc);
    // To may already be filled when cc fails. Emptying all three lists makes isEmpty() true, so no
    // partial set of recipients is left beside an error.
    if (!result.error.isEmpty()) {
        result.to.clear();
        result.cc.clear();
        result.bcc.clear();
    }
    return result;
}

} // namespace RecipientFields
