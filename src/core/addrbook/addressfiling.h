#pragma once

// Where the address book viewer files each entry (its letter tab) and in which order it lists
// the entries of one tab.

#include "core/addrbook/addressentry.h"

#include <QCollator>
#include <QList>
#include <QString>
#include <optional>

class TAddressBook;

// Compact (one line per entry) or verbose (four lines per entry).
enum class TAddressBookView
{
    abvCompact,
    abvExpanded,
};

// The key by which entries are filed and sorted.
enum class TAddressBookViewerSort
{
    absLastName,
    absFirstName,
    absEMail,
};

namespace AddressFiling {

// Tabs 1 to 26 are "A" to "Z"; tab 27, "#", holds every entry whose filing text starts with
// no letter of A to Z (a digit, another script, nothing), so that no entry is out of reach.
inline constexpr int LetterTabs = 26;
inline constexpr int OtherTab = 27;
inline constexpr int TabCount = 27;

// "A" to "Z" for tabs 1 to 26, "#" for OtherTab.
QString tabText(int tab);

// The tab of a filing text: its first letter's base letter (É and é under E, Ø under O,
// Ł under L, ß under S, ...), OtherTab when it starts with anything else or is empty.
int tabOf(const QString &text);

// One row of a tab: the entry's sort key and its entry number in the book.
struct Row
{
    QString key;
    int number = 0;
    friend bool operator==(const Row &, const Row &) = default;
};

// The key of the entry's row under `tab`, none when the entry is not filed there. By last
// name: "Last First"; by first name: "First Last"; by address: the home address when it is
// filed under the tab, otherwise the work address. An entry is filed under a tab at most once.
std::optional<QString> rowKey(const TAddressEntry &entry, TAddressBookViewerSort sort, int tab);

// The tab an entry is filed under first: by its name, or by its home address (its work address
// when the home address is empty).
int firstTabOf(const TAddressEntry &entry, TAddressBookViewerSort sort);

// The entry's addresses as the viewer shows them: home, ", " when both, work.
QString addresses(const TAddressEntry &entry);

// The entry's name as the viewer shows it: "Last, First" and "First Last".
QString lastCommaFirst(const TAddressEntry &entry);
QString firstSpaceLast(const TAddressEntry &entry);

// Whether the entry's name ("First Last", "Last, First") or one of its addresses holds text,
// ignoring letter case. Empty text matches every entry.
bool matches(const TAddressEntry &entry, const QString &text);

// The order of the rows: the user's language's collation ignoring letter case, so that "ä"
// stands with "a" in German and "Ö" after "Z" in Swedish; rows whose keys it holds equal stand
// in the order of their entry numbers. Takes the default locale when made.
class RowOrder
{
public:
    RowOrder();
    bool less(const Row &a, const Row &b) const;
    // Sorts rows (many at once: each key is turned into its collation key once).
    void sort(QList<Row> &rows) const;

private:
    QCollator m_collator;
};

// The rows of tab under sort, sorted, for the entries that match `filter`.
QList<Row> rows(const TAddressBook &book, TAddressBookViewerSort sort, int tab,
    const QString &filter = QString());

} // namespace AddressFiling
