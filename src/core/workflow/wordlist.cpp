/*
 * Builds the paths of the word list files, reads and writes them, and compares their words.
 * Matching rests on matchKey() alone, while ordering asks the collator first and uses matchKey()
 * to settle ties. TKillList applies the same matching to a loaded list, with its keys worked out
 * once.
 */
#include "core/workflow/wordlist.h"

#include "core/base/textlines.h"
#include "core/workflow/killlist.h"

#include <QCollator>
#include <QFile>
#include <algorithm>

namespace {

// An empty folder stays empty, so the file name becomes a relative path rather than one at the
// root.
QString withSlash(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder
                                                                 : folder + QLatin1Char('/');
}

// The user's language orders the lists, as a list control of the desktop would; words
// that it holds equal are ordered by their folded code points.
QCollator wordCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Zero means that the collator and the keys both agree, so words the collator alone holds equal
// still get a fixed order.
int compareWith(const QCollator &collator, const QString &a, const QString &b)
{
    const int byLanguage = collator.compare(a, b);
    return byLanguage != 0 ? byLanguage
                           : QString::compare(WordList::matchKey(a), WordList::matchKey(b));
}

} // namespace

QString filterFileName(const QString &mailboxDirectory, const QString &fileKey)
{
    return withSlash(mailboxDirectory) + fileKey + QStringLiteral(".fil");
}

QString killFileName(const QString &mailboxDirectory)
{
    return withSlash(mailboxDirectory) + QStringLiteral("KillFile");
}

namespace WordList {

QStringList read(const QString &path)
{
    return TextLines::read(path);
}

bool write(const QString &path, const QStringList &lines, QString *error)
{
    return TextLines::write(path, lines, error);
}

QString matchKey(const QString &text)
{
    // Upper case first takes the special mappings (ß to SS); folding then joins the
    // letters that upper case keeps apart (final and medial sigma).
    return text.toUpper().toCaseFolded();
}

bool contains(const QString &text, const QString &word)
{
    // QString::contains() finds an empty string in any text, hence the test for an empty word.
    return !word.isEmpty() && matchKey(text).contains(matchKey(word));
}

bool equal(const QString &a, const QString &b)
{
    return matchKey(a) == matchKey(b);
}

int compare(const QString &a, const QString &b)
{
    return compareWith(wordCollator(), a, b);
}

qsizetype sortedPosition(const QStringList &sorted, const QString &word)
{
    const QCollator collator = wordCollator();
    // The list must already be in this order, since the search is binary. Placing "BOB" in apple,
    // Bob, bob, cat gives 3, behind both equal words.
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), word,
        [&](const QString &w, const QString &item) { return compareWith(collator, w, item) < 0; });
    return it - sorted.begin();
}

QStringList sorted(QStringList words)
{
    const QCollator collator = wordCollator();
    std::stable_sort(words.begin(), words.end(),
        [&](const QString &a, const QString &b) { return compareWith(collator, a, b) < 0; });
    return words;
}

} // namespace WordList

TKillList::TKillList(const QStringList &lines) : m_lines(lines)
{
    // One key per line, blank lines included, so an index into m_keys is also the index of the
    // line in m_lines.
    m_keys.reserve(lines.size());
    for (const QString &line : lines)
        m_keys.append(WordList::matchKey(line));
}

TKillList TKillList::load(const QString &mailboxDirectory)
{
    return TKillList(WordList::read(killFileName(mailboxDirectory)));
}

qsizetype TKillList::match(const QString &fromText) const
{
    const QString key = WordList::matchKey(fromText);
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        // The first matching line wins, and -1 means none. A blank line would match every sender,
        // so it is skipped but still counted: with the lines "" and "spam", the text "SPAM King"
        // gives 1.
        if (!m_keys.at(i).isEmpty() && key.contains(m_keys.at(i)))
            return i;
    }
    return -1;
}
