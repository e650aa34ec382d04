/*
 * Reads, checks and writes lists of recipients, one per line, and puts a loaded list in place of
 * one of the message's recipient lists. load() passes the file's bytes to parse(), which accepts
 * the file as a whole or refuses it at the first bad line, with isRecipientEntry() as the test for
 * a decoded line. replaceWithLoaded() then keeps a loaded line from standing in two lists at once.
 */
#include "core/addrbook/recipientlist.h"

#include "core/addrbook/userfile.h"
#include "core/base/textlines.h"
#include "core/base/utf8.h"
#include "core/mime/charset.h"

#include <QDir>
#include <QSet>

namespace RecipientList {

namespace {

    bool isControl(QChar c)
    {
        return c.category() == QChar::Other_Control;
    }

    bool isAddress(QStringView address)
    {
        // The last @ divides the address, because a quoted local part may hold one itself. The
        // test below covers a missing @ (-1), an empty local part (0) and an empty domain.
        const qsizetype at = address.lastIndexOf(u'@');
        if (at <= 0 || at + 1 >= address.size())
            return false;
        // These are refused even inside quotes, so a name with its address in angle brackets does
        // not pass as an address.
        for (const QChar c : address) {
            if (c.isSpace() || isControl(c) || c == u'<' || c == u'>')
                return false;
        }
        const QStringView local = address.first(at);
        const QStringView domain = address.sliced(at + 1);
        // A local part may hold specials only when quoted (RFC 5322 section 3.4.1).
        const bool quoted = local.size() >= 2 && local.startsWith(u'"') && local.endsWith(u'"');
        if (!quoted) {
            for (const QChar c : local) {
                if (c == u'@' || c == u',' || c == u';' || c == u'(' || c == u')' || c == u'"'
                    || c == u'\\' || c == u'[' || c == u']' || c == u':')
                    return false;
            }
        }
        // An address literal just needs something between its brackets; "[]" has size 2 and fails.
        if (domain.startsWith(u'[') && domain.endsWith(u']'))
            return domain.size() > 2;
        // Refuses empty labels, but a domain without a dot passes.
        if (domain.startsWith(u'.') || domain.endsWith(u'.') || domain.contains(u".."))
            return false;
        for (const QChar c : domain) {
            if (c == u',' || c == u';' || c == u'(' || c == u')' || c == u'"' || c == u'\\'
                || c == u'[' || c == u']' || c == u':')
                return false;
        }
        return true;
    }

    LoadResult refused(const QString &fileName, int line)
    {
        // Starts from a new result, so the lines accepted before the bad one are not handed out.
        LoadResult result;
        result.badLine = line;
        result.error = NotAListText + fileName + QStringLiteral(", line ") + QString::number(line);
        return result;
    }

} // namespace

bool isRecipientEntry(const QString &text)
{
    // What stands before the first bar must be an address; the text after it may be anything
    // without control characters, even empty.
    const qsizetype bar = text.indexOf(u'|');
    const QStringView address = bar < 0 ? QStringView(text) : QStringView(text).first(bar);
    if (!isAddress(address))
        return false;
    for (const QChar c : text) {
        if (isControl(c))
            return false;
    }
    return true;
}

LoadResult parse(QByteArrayView bytes, const QString &fileName)
{
    // Cut off first, so that the mark does not count toward the first line's length and is not
    // decoded as Windows-1252 characters.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // One decision for the whole file: a list written by another program is in one code.
    const bool utf8 = Utf8::isValid(bytes);

    // Split the bytes, not the text: a line's length is counted in the file's bytes, and
    // Windows-1252 cannot hold CR or LF inside a character.
    LoadResult result;
    QSet<QString> seen;
    int number = 0;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;
        // CR LF is one line end: for "a", CR, LF, "b" the first line ends at 1 and start moves
        // from 2 to 3. Otherwise the LF would count as an empty line and the numbers in messages
        // would run ahead.
        if (end + 1 < n && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++start;
        ++number;
        // Skipped after counting, so a reported number is the line's place in the file.
        if (raw.isEmpty())
            continue;
        if (raw.size() > MaxLineBytes || raw.contains('\0'))
            return refused(fileName, number);
        const QString line = utf8 ? QString::fromUtf8(raw)
                                  : QString::fromUtf8(Charset::toUtf8("windows-1252", raw));
        if (!isRecipientEntry(line))
            return refused(fileName, number);
        // Compares the whole line exactly, including letter case and the text after the bar; the
        // first occurrence keeps its place.
        if (!seen.contains(line)) {
            seen.insert(line);
            result.lines.append(line);
        }
    }
    result.ok = true;
    return result;
}

LoadResult load(const QString &path)
{
    QByteArray bytes;
    LoadResult result;
    if (!AddressBookFile::read(path, bytes, &result.error))
        return result;
    return parse(bytes, QDir::toNativeSeparators(path));
}

QByteArray format(const QStringList &lines)
{
    return TextLines::join(lines);
}

bool save(const QString &path, const QStringList &lines, QString *error)
{
    return AddressBookFile::write(path, format(lines), error);
}

} // namespace RecipientList

void TRecipientLists::replaceWithLoaded(int tag, const QStringList &loaded)
{
    const QSet<QString> taken(loaded.cbegin(), loaded.cend());
    // Relies on the tags from To to Bcc being consecutive. Loading "b" into To while Bcc holds "b"
    // leaves it in To alone.
    for (int other = To; other <= Bcc; ++other) {
        if (other != tag)
            list(other).removeIf([&taken](const QString &line) { return taken.contains(line); });
    }
    QStringList &target = list(tag);
    // loaded must not be this same list, as it is read after the clearing.
    target.clear();
    QSet<QString> seen;
    for (const QString &line : loaded) {
        if (!seen.contains(line)) {
            seen.insert(line);
            target.append(line);
        }
    }
}
