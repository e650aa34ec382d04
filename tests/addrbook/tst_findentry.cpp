/*
 * Compares TAddressBook::FindEntry with a plain walk over the same book, after scripted edits,
 * random edits and a reload from disk. The walk reads the entries back through GetEntry, so both
 * sides answer for what the book really holds, not for what was passed in. Two pools of names and
 * addresses supply the queries, and every combination is asked each time. A mismatch ends only the
 * comparing helper, so the tests that loop must look for a failure themselves.
 */
#include "addressbooktestkit.h"
#include "core/addrbook/addressbook.h"
#include "testseed.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// FindEntry looks the address up in an index: whatever the book went through, it must answer
// as the walk over every entry from the first did.

namespace {

// Folds one code point at a time, so "ß" does not equal "ss". Null and empty strings compare
// equal.
bool equalNoCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The lookup as it was: the first entry, from 1 upwards, that matches.
int linearFind(
    const TAddressBook &book, const QString &first, const QString &last, const QString &address)
{
    for (int i = 1; i <= book.NumEntries(); ++i) {
        const TAddressEntry e = book.GetEntry(i);
        // Both names must match, but either address will do. An empty address therefore matches an
        // entry that lacks one of its two.
        if (equalNoCase(e.FirstName, first) && equalNoCase(e.LastName, last)
            && (equalNoCase(e.HomeEMail, address) || equalNoCase(e.WorkEMail, address)))
            return i;
    }
    return 0;
}

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Addresses that differ only in how case folding treats them: ASCII and Latin-1 letters,
// the Kelvin sign and "K", final and ordinary sigma, "ß" (which full folding makes "ss"),
// dotted capital I, a letter beyond the first plane.
const QStringList &addressPool()
{
    static const QStringList pool = {
        u("ann@home"),
        u("ANN@HOME"),
        u("Ann@Work"),
        u("åsa@x"),
        u("ÅSA@X"),
        u("\u212a@x"),
        u("k@x"),
        u("K@x"),
        u("\u03c3@x"),
        u("\u03c2@x"),
        u("\u03a3@x"),
        u("stra\u00dfe@x"),
        u("strasse@x"),
        u("\u0130@x"),
        u("i@x"),
        u("\U00010400@x"),
        u("\U00010428@x"),
        QString(),
        QString(61, QLatin1Char('a')),
        QString(60, QLatin1Char('a')),
    };
    return pool;
}

const QStringList &namePool()
{
    static const QStringList pool = { u("Ann"), u("ann"), u("ANN"), u("Lee"), u("lee"), u("Åsa"),
        u("åsa"), QString(), QString(41, QLatin1Char('f')), QString(40, QLatin1Char('F')) };
    return pool;
}

// Every query of the pools agrees with the walk.
void compareAllQueries(const TAddressBook &book, const char *when)
{
    // 10 first names, 10 last names and 20 addresses make 2000 queries for each call.
    for (const QString &first : namePool()) {
        for (const QString &last : namePool()) {
            for (const QString &address : addressPool()) {
                const int expected = linearFind(book, first, last, address);
                const int found = book.FindEntry(first, last, address);
                if (found != expected) {
                    // QFAIL returns from this function only; the caller goes on unless it asks
                    // QTest::currentTestFailed().
                    QFAIL(qPrintable(QStringLiteral("%1: FindEntry(\"%2\", \"%3\", \"%4\") gave "
                                                    "%5, the walk %6")
                                         .arg(QString::fromLatin1(when), first, last, address)
                                         .arg(found)
                                         .arg(expected)));
                }
            }
        }
    }
}

// Each row builds a book with a few steps; after every step all queries are compared.
// Steps: 'a' add the entry, 'd' delete index, 'r' replace index with the entry.
struct Step
{
    char kind = 'a';
    // Counts from 1, as the book does; not used when adding.
    int index = 0;
    TAddressEntry entry;
};

} // namespace

// Lets Step travel in test data. The macro has to stand outside any namespace, so it comes after
// the unnamed one has closed.
Q_DECLARE_METATYPE(Step)

class TstFindEntry : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sameAsWalk_data();
    void sameAsWalk();
    void randomEditsSameAsWalk();
    void reloadedBookSameAsWalk();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each data row, so each starts with an empty folder; replacing the pointer deletes
// the previous one. If the check fails, Qt Test skips the row.
void TstFindEntry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstFindEntry::sameAsWalk_data()
{
    QTest::addColumn<QList<Step>>("steps");

    // "Ann@Work" is the work address of entry 1 and the home address of entry 2. The answer is 1:
    // the lower number counts, not the kind of address.
    QTest::newRow("letter case of names and address")
        << QList<Step> { { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home"), u("ann@work")) },
               { 'a', 0, entry(u("ANN"), u("LEE"), u("Ann@Work")) } };
    QTest::newRow("duplicates: the first one wins")
        << QList<Step> { { 'a', 0, entry(u("Ann"), u("Lee"), u("ANN@HOME")) },
               { 'a', 0, entry(u("ann"), u("lee"), u("ann@home")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), QString(), u("ann@home")) } };
    // Entry 1 has the address but the names swapped, so a search for Ann Lee must go on to entry
    // 2.
    QTest::newRow("same address, other names")
        << QList<Step> { { 'a', 0, entry(u("Lee"), u("Ann"), u("ann@home")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home")) } };
    QTest::newRow("folding beyond ASCII")
        << QList<Step> { { 'a', 0, entry(u("Åsa"), u("Lee"), u("ÅSA@X"), u("\u212a@x")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), u("\u03c2@x"), u("stra\u00dfe@x")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), u("\u0130@x"), u("\U00010400@x")) } };
    // One entry holds the same address twice but for case. After the delete no query may find it
    // any more.
    QTest::newRow("home and work the same")
        << QList<Step> { { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home"), u("ANN@HOME")) },
               { 'd', 1, {} }, { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home")) } };
    QTest::newRow("empty fields") << QList<Step> { { 'a', 0,
                                                       entry(QString(), QString(), QString()) },
        { 'a', 0, entry(u("Ann"), QString(), u("ann@home")) } };
    // For Ann Lee at ann@home the answers after the three adds are 1, then 2, 1 and 0 as entry 1
    // is deleted each time.
    QTest::newRow("delete moves the later ones down")
        << QList<Step> { { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home")) },
               { 'a', 0, entry(u("Åsa"), u("Lee"), u("åsa@x")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), u("ANN@HOME")) }, { 'd', 1, {} }, { 'd', 1, {} },
               { 'd', 1, {} } };
    // For Ann Lee at ann@home the answer goes from 1 to 2 when entry 1 loses the address, stays 2
    // when entry 2 keeps it only as work address, and returns to 1 with the last step.
    QTest::newRow("replace changes the address found")
        << QList<Step> { { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home")) },
               { 'a', 0, entry(u("Ann"), u("Lee"), u("ann@home")) },
               { 'r', 1, entry(u("Ann"), u("Lee"), u("k@x"), u("Ann@Work")) },
               { 'r', 2, entry(u("Ann"), u("Lee"), QString(), u("ann@home")) },
               { 'r', 1, entry(u("Ann"), u("Lee"), u("ann@home")) } };
    QTest::newRow("fields cut to their capacity") << QList<Step> { { 'a', 0,
        entry(QString(41, QLatin1Char('f')), u("Lee"), QString(61, QLatin1Char('a'))) } };
}

void TstFindEntry::sameAsWalk()
{
    QFETCH(QList<Step>, steps);
    TAddressBook book;
    book.setDirectory(m_dir->path());
    compareAllQueries(book, "empty book");
    for (const Step &step : steps) {
        switch (step.kind) {
        case 'a':
            book.AddEntry(step.entry);
            break;
        case 'd':
            book.DeleteEntry(step.index);
            break;
        case 'r':
            book.ReplaceEntry(step.index, step.entry);
            break;
        }
        compareAllQueries(book, "after a step");
        if (QTest::currentTestFailed())
            return;
    }
}

void TstFindEntry::randomEditsSameAsWalk()
{
    QRandomGenerator random(testSeed(20261222));
    const auto pick
        = [&random](const QStringList &pool) { return pool.at(random.bounded(int(pool.size()))); };
    TAddressBook book;
    book.setDirectory(m_dir->path());
    const int rounds = longTestRun() ? 2000 : 200;
    for (int round = 0; round < rounds; ++round) {
        // Of the ten values, 0 to 5 add, 6 and 7 delete, 8 and 9 replace, so the book tends to
        // grow. An empty book always gets an add, since there is no entry number to draw.
        const int what = random.bounded(10);
        const TAddressEntry e
            = entry(pick(namePool()), pick(namePool()), pick(addressPool()), pick(addressPool()));
        if (what < 6 || book.NumEntries() == 0)
            book.AddEntry(e);
        else if (what < 8)
            book.DeleteEntry(1 + random.bounded(book.NumEntries()));
        else
            book.ReplaceEntry(1 + random.bounded(book.NumEntries()), e);
        // Each comparison walks the book for every query, so it is made in one round out of ten;
        // the call after the loop covers the edits since the last one.
        if (round % 10 == 0) {
            compareAllQueries(book, "random edits");
            if (QTest::currentTestFailed())
                return;
        }
    }
    compareAllQueries(book, "random edits, at the end");
}

void TstFindEntry::reloadedBookSameAsWalk()
{
    {
        // This book is gone before the next one opens the folder, so only the file carries the
        // entries over.
        TAddressBook book;
        book.setDirectory(m_dir->path());
        for (const QString &address : addressPool())
            book.AddEntry(entry(u("Ann"), u("Lee"), address, u("ann@home")));
        // This name and address are already in the book, so the count checked next must not grow.
        book.AddSender(u("Ann Lee <ann@home>"));
        QCOMPARE(book.NumEntries(), int(addressPool().size()));
    }
    // Loaded from the file, the index is built from the records as read.
    TAddressBook book;
    book.setDirectory(m_dir->path());
    QCOMPARE(book.NumEntries(), int(addressPool().size()));
    compareAllQueries(book, "reloaded");
    // Another folder's book replaces the first one's index with its own.
    QTemporaryDir other;
    book.setDirectory(other.path());
    // The new folder has no book, so an entry of the old one must no longer be found.
    QCOMPARE(book.FindEntry(u("Ann"), u("Lee"), u("ann@home")), 0);
    book.AddEntry(entry(u("Bob"), u("Ray"), u("bob@x")));
    QCOMPARE(book.FindEntry(u("bob"), u("ray"), u("BOB@X")), 1);
}

QTEST_GUILESS_MAIN(TstFindEntry)
#include "tst_findentry.moc"
