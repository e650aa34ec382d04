/*
 * Files address book entries under letter tabs and lists one tab's rows in the order of the user's
 * language. rows() fetches the entries by number, asks rowKey() for an entry's key under the tab,
 * tests the filter with matches() and hands the collected rows to RowOrder. rowKey() and
 * firstTabOf() both decide through tabOf(), so a change there moves entries in both answers alike.
 */
#include "core/addrbook/addressfiling.h"

#include "core/addrbook/addressbook.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>

namespace AddressFiling {

namespace {

    // Latin letters that Unicode gives no decomposition, with the letter a reader files them under.
    char32_t baseOfUndecomposable(char32_t upper)
    {
        // The argument must already be upper case. ß and ĸ are listed as they stand because
        // QChar::toUpper maps one code point to one and leaves them unchanged. 0 means the letter
        // is not in the table.
        switch (upper) {
        case U'Æ':
            return U'A';
        case U'Đ': // Croatian
        case U'Ð': // Icelandic eth
        case U'Ɖ':
            return U'D';
        case U'Ə': // Azerbaijani schwa
        case U'Ɛ':
            return U'E';
        case U'Ƒ':
            return U'F';
        case U'Ħ':
            return U'H';
        case U'Ɨ':
            return U'I';
        case U'ĸ':
            return U'K';
        case U'Ł':
            return U'L';
        case U'Ŋ':
            return U'N';
        case U'Ø':
        case U'Œ':
        case U'Ɔ':
            return U'O';
        case U'ß':
        case U'ẞ':
            return U'S';
        case U'Þ':
        case U'Ŧ':
            return U'T';
        default:
            return 0;
        }
    }

    char32_t firstCodePoint(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        const QChar c = text.at(0);
        if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
            return QChar::surrogateToUcs4(c, text.at(1));
        return c.unicode();
    }

    int letterTab(char32_t upper)
    {
        return upper >= U'A' && upper <= U'Z' ? int(upper - U'A') + 1 : 0;
    }

    bool isFiledUnder(const QString &text, int tab)
    {
        // tabOf() puts empty text under OtherTab, so without the first test an entry with just a
        // work address would also get a row with an empty key under "#".
        return !text.isEmpty() && tabOf(text) == tab;
    }

} // namespace

QString addresses(const TAddressEntry &e)
{
    if (!e.HomeEMail.isEmpty() && !e.WorkEMail.isEmpty())
        return e.HomeEMail + QStringLiteral(", ") + e.WorkEMail;
    return e.HomeEMail.isEmpty() ? e.WorkEMail : e.HomeEMail;
}

QString lastCommaFirst(const TAddressEntry &e)
{
    return e.LastName + QStringLiteral(", ") + e.FirstName;
}

QString firstSpaceLast(const TAddressEntry &e)
{
    return e.FirstName + QLatin1Char(' ') + e.LastName;
}

QString tabText(int tab)
{
    if (tab >= 1 && tab <= LetterTabs)
        return QString(QChar(u'A' + tab - 1));
    return tab == OtherTab ? QStringLiteral("#") : QString();
}

int tabOf(const QString &text)
{
    char32_t c = firstCodePoint(text);
    // A decomposed letter starts with its base letter (É is E and an accent; the
    // compatibility forms too: the ligature "ĳ" is "ij", a full-width "Ａ" is "A").
    for (int depth = 0; c != 0 && depth < 4; ++depth) {
        // Upper-cased anew in each round, since a decomposition can yield a small letter: "ª"
        // gives "a", then "A", tab 1. The table is asked in each round too: "Ǿ" decomposes to "Ø"
        // and an accent, and "Ø" then gives "O", tab 15.
        const char32_t upper = QChar::toUpper(c);
        if (const int tab = letterTab(upper))
            return tab;
        if (const char32_t base = baseOfUndecomposable(upper))
            return letterTab(base);
        const QString decomposed = QChar::decomposition(c);
        if (decomposed.isEmpty())
            break;
        c = firstCodePoint(decomposed);
    }
    return OtherTab;
}

std::optional<QString> rowKey(const TAddressEntry &e, TAddressBookViewerSort sort, int tab)
{
    const QChar blank = QLatin1Char(' ');
    switch (sort) {
    case TAddressBookViewerSort::absLastName:
        // An empty last name counts as OtherTab, so an entry with just the first name "Ann" stands
        // under "#" with the key " Ann".
        if (tabOf(e.LastName) == tab)
            return QString(e.LastName + blank + e.FirstName);
        break;
    case TAddressBookViewerSort::absFirstName:
        if (tabOf(e.FirstName) == tab)
            return QString(e.FirstName + blank + e.LastName);
        break;
    case TAddressBookViewerSort::absEMail:
        // The home address goes first, and the work address is tried when home is not filed here.
        // Addresses starting with "a" and "b" give the entry a row under tab 1 and another under
        // tab 2; two starting with "a" give one row, keyed by the home address.
        if (isFiledUnder(e.HomeEMail, tab))
            return e.HomeEMail;
        if (isFiledUnder(e.WorkEMail, tab))
            return e.WorkEMail;
        // An entry without any address still belongs somewhere.
        if (tab == OtherTab && e.HomeEMail.isEmpty() && e.WorkEMail.isEmpty())
            return QString();
        break;
    }
    return std::nullopt;
}

int firstTabOf(const TAddressEntry &e, TAddressBookViewerSort sort)
{
    // Must agree with rowKey(): for the tab returned here, rowKey() with the same sort gives a
    // key. With both addresses empty that is OtherTab, where rowKey() returns an empty key rather
    // than none.
    switch (sort) {
    case TAddressBookViewerSort::absLastName:
        return tabOf(e.LastName);
    case TAddressBookViewerSort::absFirstName:
        return tabOf(e.FirstName);
    case TAddressBookViewerSort::absEMail:
        return tabOf(e.HomeEMail.isEmpty() ? e.WorkEMail : e.HomeEMail);
    }
    return OtherTab;
}

bool matches(const TAddressEntry &e, const QString &text)
{
    if (text.isEmpty())
        return true;
    const QString fields[] = { firstSpaceLast(e), lastCommaFirst(e), addresses(e) };
    for (const QString &field : fields) {
        if (field.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

namespace {

    // The C locale names no language, and Qt then compares code points (its collation keys even
    // keep letter case apart). Unicode's root order, which English uses unchanged, keeps accented
    // letters with their base letters and ignores case as asked.
    QLocale collationLocale()
    {
        const QLocale locale;
        return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                               : locale;
    }

} // namespace

RowOrder::RowOrder() : m_collator(collationLocale())
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare one by one, so "item10" stands before "item9".
    m_collator.setNumericMode(false);
}

bool RowOrder::less(const Row &a, const Row &b) const
{
    const int byLanguage = m_collator.compare(a.key, b.key);
    // The entry number breaks ties here and in sort(); both must keep the same rule, or a row
    // placed by less() would not fit a list ordered by sort().
    return byLanguage != 0 ? byLanguage < 0 : a.number < b.number;
}

void RowOrder::sort(QList<Row> &rows) const
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        keys.push_back(m_collator.sortKey(row.key));
    // Sorts indices instead of rows, so that keys[i] keeps belonging to rows[i]: keys "b", "c",
    // "a" give the order 2, 0, 1. std::sort is not stable, hence the comparison by number for
    // equal keys.
    std::vector<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byLanguage = keys[a].compare(keys[b]);
        return byLanguage != 0 ? byLanguage < 0 : rows.at(a).number < rows.at(b).number;
    });
    QList<Row> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in order, so no row is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
}

QList<Row> rows(
    const TAddressBook &book, TAddressBookViewerSort sort, int tab, const QString &filter)
{
    QList<Row> result;
    const int count = book.NumEntries();
    for (int i = 1; i <= count; ++i) {
        const TAddressEntry e = book.GetEntry(i);
        // The filter looks at the names and addresses, not at the key, so an entry listed by last
        // name can be there because its address matches.
        if (std::optional<QString> key = rowKey(e, sort, tab); key && matches(e, filter))
            result.append({ std::move(*key), i });
    }
    RowOrder().sort(result);
    return result;
}

} // namespace AddressFiling
