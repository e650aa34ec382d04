/*
 * Checks how address book entries are filed under lettered tabs: which tab a text belongs to,
 * which rows a tab lists and in what order, how a filter narrows them, and which signal each
 * change to the book sends. The row tests write numbered entries to a file in a temporary folder,
 * let a TAddressBook load it, ask rows() for a tab and compare the entry numbers that come back.
 * Row order depends on the process-wide default QLocale, so tests that change it rely on the reset
 * between runs.
 */
#include "addressbookfiles.h"
#include "core/addrbook/addressbook.h"
#include "core/addrbook/addressfiling.h"

#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace AddressFiling;
using Sort = TAddressBookViewerSort;

namespace {

// A book in its own folder, written as the file the program keeps.
struct Book
{
    // Declared before the book, so it is destroyed after it: the folder outlives the book that
    // uses it.
    QTemporaryDir dir;
    TAddressBook book;

    explicit Book(const QList<TAddressEntry> &entries)
    {
        // The file must exist before setDirectory(), which loads it; the other way round the book
        // would start empty.
        writeBookFile(dir.path(), entries);
        book.setDirectory(dir.path());
    }
};

// Keeps the order of the rows, so one list comparison checks both which entries a tab holds and
// how they stand.
QList<int> numbers(const QList<Row> &rows)
{
    QList<int> n;
    for (const Row &r : rows)
        n << r.number;
    return n;
}

// Entries of every kind the tabs meet, numbered from 1 in this order.
const QList<TAddressEntry> &fixture()
{
    // The position in this list is the entry number the tables below expect. An entry put in the
    // middle shifts all later numbers, and even one added at the end can join a tab whose rows are
    // spelled out.
    static const QList<TAddressEntry> entries {
        person("Smithers", "Ann", "ann@s.example", "b1@work.example"), // 1
        person("Smith", "John", "john@s.example"), // 2
        person("smith", "alice", "", "b2@work.example"), // 3: work address only
        person("Émile", "Zola", "e@z.example"), // 4: accented capital
        person("éclair", "Bob", "b1x@x.example", "c1@x.example"), // 5
        person("Østergaard", "Ib", "ib@o.example"), // 6
        person("Łukasz", "Nowak", "l@n.example"), // 7
        person("3M", "Tape", "3m@x.example"), // 8: digit
        person("Иванов", "Иван", "ivan@x.example"), // 9: Cyrillic
        person("", "Nobody", ""), // 10: no last name, no address
        person("SMITH", "JOHN", "other@s.example"), // 11: same key as 2 but for case
        person("Smith", "john", "third@s.example"), // 12: and again
        person("Þórsson", "Ari", "ari@t.example"), // 13
        person("Straße", "Max", "max@s.example"), // 14
        person("ßmith", "Sam", "sam@s.example"), // 15: no capital form of its own
    };
    return entries;
}

} // namespace

class TstAddressFiling : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, so one row's collation does not leak into the
    // next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void tabOfText_data();
    void tabOfText();
    void tabTexts();

    void rowsOfTab_data();
    void rowsOfTab();
    void everyEntryHasATab_data();
    void everyEntryHasATab();

    void collationOfTheLanguage_data();
    void collationOfTheLanguage();
    void equalKeysKeepBookOrder();
    void orderOfOneAgreesWithOrderOfMany();

    void filter_data();
    void filter();

    void everyChangeIsTold();
};

void TstAddressFiling::tabOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tab");
    auto row = [](const char *name, const char *text, const char *tab) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(tab);
    };
    row("capital", "Smith", "S");
    row("small letter", "smith", "S");
    row("acute capital", "Émile", "E");
    row("acute small", "émile", "E");
    row("umlaut", "Ärger", "A");
    row("cedilla", "Çelik", "C");
    row("caron", "Čapek", "C");
    row("ring", "Åsa", "A");
    // Unlike "É", the stroke letters have no Unicode decomposition, so taking off combining marks
    // would not turn them into O, L or D.
    row("stroke O", "Østergaard", "O");
    row("stroke o", "øl", "O");
    row("stroke L", "Łukasz", "L");
    row("stroke l", "łódź", "L");
    row("Croatian D", "Đorđe", "D");
    row("eth", "Ðóra", "D");
    row("thorn", "Þór", "T");
    row("thorn small", "þór", "T");
    row("sharp s", "ßmith", "S");
    row("capital sharp s", "ẞ", "S");
    row("ash", "Ærø", "A");
    row("oe ligature", "Œuvre", "O");
    row("dotless i", "ılık", "I");
    row("ij ligature", "ĳssel", "I");
    row("full-width letter", "Ａbc", "A");
    row("Vietnamese two marks", "Ễ", "E");
    row("digit", "3M", "#");
    row("Cyrillic", "Иванов", "#");
    row("Greek", "Σοφία", "#");
    row("Han", "山田", "#");
    row("Arabic", "عمر", "#");
    row("apostrophe", "'t Hooft", "#");
    // The leading blank is not skipped: the first character decides, so this name is not filed
    // under S.
    row("blank", " Smith", "#");
    // This character takes two UTF-16 units in a QString, so code that looks at the first unit
    // alone sees half a pair.
    row("outside the BMP", "\xF0\x9F\x98\x80", "#");
    row("lone surrogate", "\xED\xA0\x80", "#");
    row("empty", "", "#");
}

void TstAddressFiling::tabOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, tab);
    QCOMPARE(tabText(tabOf(text)), tab);
}

void TstAddressFiling::tabTexts()
{
    QCOMPARE(tabText(1), QStringLiteral("A"));
    QCOMPARE(tabText(26), QStringLiteral("Z"));
    QCOMPARE(tabText(OtherTab), QStringLiteral("#"));
    // Tab numbers start at 1, so 0 and 28 lie just outside them and give an empty text.
    QCOMPARE(tabText(0), QString());
    QCOMPARE(tabText(28), QString());
}

void TstAddressFiling::rowsOfTab_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QStringList>("keys");
    using L = QList<int>;
    // Leaving out the keys gives an empty list, which makes rowsOfTab() skip the comparison of
    // keys.
    auto row = [](const char *name, Sort sort, const char *tab, L expected, QStringList keys = {}) {
        QTest::newRow(name) << int(sort) << QString::fromUtf8(tab) << expected << keys;
    };
    // Last name then first name; the shorter key first; equal keys (case aside) in book order.
    // "ß" orders as "ss".
    row("by last name under S", Sort::absLastName, "S", L { 3, 2, 11, 12, 1, 15, 14 },
        { u"smith alice"_qs, u"Smith John"_qs, u"SMITH JOHN"_qs, u"Smith john"_qs,
            u"Smithers Ann"_qs, u"ßmith Sam"_qs, u"Straße Max"_qs });
    // The accents do not affect the order here: "éclair" (5) comes before "Émile" (4) because c
    // comes before m.
    row("by last name under E: accented capitals and small letters", Sort::absLastName, "E",
        L { 5, 4 });
    row("by last name under O and L", Sort::absLastName, "O", L { 6 });
    row("by last name under T", Sort::absLastName, "T", L { 13 });
    // Entry 10 is filed by its empty last name and not by "Nobody". It stands before "3M" (8), and
    // the Cyrillic name (9) comes last.
    row("by last name under #: digit, other script, empty", Sort::absLastName, "#", L { 10, 8, 9 });
    row("by first name under J", Sort::absFirstName, "J", L { 2, 11, 12 });
    row("by first name under Z", Sort::absFirstName, "Z", L { 4 });
    row("by first name under #", Sort::absFirstName, "#", L { 9 });
    row("by first name under I", Sort::absFirstName, "I", L { 6 });
    // Home address when it is filed here, else the work address; both letters list it.
    row("by address under B", Sort::absEMail, "B", L { 1, 5, 3 },
        { u"b1@work.example"_qs, u"b1x@x.example"_qs, u"b2@work.example"_qs });
    // Entry 5 has b1x@ as home and c1@ as work address, so it has a row under B and one under C,
    // each keyed by the address that put it there.
    row("by address under C: the work address of an entry filed under B too", Sort::absEMail, "C",
        L { 5 }, { u"c1@x.example"_qs });
    row("by address under A: home and work on different letters", Sort::absEMail, "A", L { 1, 13 });
    // Entry 10 has neither address and gets an empty key, which sorts before "3m@". One missing
    // address is not enough: entry 3 has no home address, but its work address files it under B
    // and it is not listed here.
    row("by address under #: digit and no address", Sort::absEMail, "#", L { 10, 8 },
        { QString(), u"3m@x.example"_qs });
    row("by address under J", Sort::absEMail, "J", L { 2 });
}

void TstAddressFiling::rowsOfTab()
{
    QFETCH(int, sort);
    QFETCH(QString, tab);
    QFETCH(QList<int>, expected);
    QFETCH(QStringList, keys);
    Book b(fixture());
    QCOMPARE(b.book.NumEntries(), int(fixture().size()));
    const QList<Row> list = rows(b.book, Sort(sort), tabOf(tab));
    QCOMPARE(numbers(list), expected);
    // The row with an empty key passes it as a QString() inside the list, so that list is not
    // empty and is still compared.
    if (!keys.isEmpty()) {
        QStringList actual;
        for (const Row &r : list)
            actual << r.key;
        QCOMPARE(actual, keys);
    }
}

void TstAddressFiling::everyEntryHasATab_data()
{
    QTest::addColumn<int>("sort");
    QTest::newRow("by last name") << int(Sort::absLastName);
    QTest::newRow("by first name") << int(Sort::absFirstName);
    QTest::newRow("by address") << int(Sort::absEMail);
}

void TstAddressFiling::everyEntryHasATab()
{
    // No hidden entries: every entry stands under at least one tab, and by name under exactly one.
    QFETCH(int, sort);
    Book b(fixture());
    QMap<int, int> seen;
    for (int tab = 1; tab <= TabCount; ++tab) {
        for (const Row &r : rows(b.book, Sort(sort), tab)) {
            ++seen[r.number];
            // The key worked out for a single entry must equal the one rows() gave it. Comparing
            // optionals makes a missing key fail as well.
            QCOMPARE(rowKey(b.book.GetEntry(r.number), Sort(sort), tab), std::optional(r.key));
        }
    }
    for (int n = 1; n <= b.book.NumEntries(); ++n) {
        QVERIFY2(seen.value(n) >= 1, qPrintable(QString::number(n)));
        if (Sort(sort) != Sort::absEMail)
            QCOMPARE(seen.value(n), 1);
        // firstTabOf() has to name a tab that the entry is really filed under, so rowKey() must
        // have a value there.
        QVERIFY(rowKey(b.book.GetEntry(n), Sort(sort), firstTabOf(b.book.GetEntry(n), Sort(sort))));
    }
    // Entry 1 has ann@ and b1@ as addresses: two tabs by address, but one by last or first name.
    QCOMPARE(seen.value(1), Sort(sort) == Sort::absEMail ? 2 : 1);
}

void TstAddressFiling::collationOfTheLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    auto u8 = [](std::initializer_list<const char *> list) {
        QStringList l;
        for (const char *s : list)
            l << QString::fromUtf8(s);
        return l;
    };
    // German puts umlauts with their base letters; Swedish puts Å, Ä and Ö after Z.
    QTest::newRow("German: Ä with A")
        << QLocale(QLocale::German, QLocale::Germany) << u"A"_qs
        << u8({ "Azur", "Äpfel", "abel", "Ahrens" }) << u8({ "abel", "Ahrens", "Äpfel", "Azur" });
    QTest::newRow("German: Ö with O")
        << QLocale(QLocale::German, QLocale::Germany) << u"O"_qs
        << u8({ "Ozols", "Öberg", "Ohlsson" }) << u8({ "Öberg", "Ohlsson", "Ozols" });
    // The language moves a name within its tab, not to another one: "Öberg" is still listed under
    // O, only now at the end.
    QTest::newRow("Swedish: Ö after the O names")
        << QLocale(QLocale::Swedish, QLocale::Sweden) << u"O"_qs
        << u8({ "Ozols", "Öberg", "Ohlsson" }) << u8({ "Ohlsson", "Ozols", "Öberg" });
    // "MA" and "ma" tie and keep their book order, second before fourth; "mb" then comes before
    // "Mc" although capitals have the lower character codes.
    QTest::newRow("letter case does not order")
        << QLocale::c() << u"M"_qs << u8({ "mb", "MA", "Mc", "ma" })
        << u8({ "MA", "ma", "mb", "Mc" });
}

void TstAddressFiling::collationOfTheLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, tab);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    // rows() takes no locale, so the default must be set before it is called.
    QLocale::setDefault(locale);
    QList<TAddressEntry> entries;
    for (const QString &name : names)
        entries << person(name.toUtf8().constData(), "", "x@x");
    Book b(entries);
    QStringList actual;
    for (const Row &r : rows(b.book, Sort::absLastName, tabOf(tab)))
        actual << b.book.GetEntry(r.number).LastName;
    QCOMPARE(actual, expected);
}

void TstAddressFiling::equalKeysKeepBookOrder()
{
    // Entries 9 and 10 (and more) with one key, in mixed letter case: the book's order, by
    // number and not as text (10 after 9).
    QList<TAddressEntry> entries;
    const char *spellings[] = { "Doe", "DOE", "doe", "dOE" };
    // i = 0, 5, 10, 15 and 20 give Dale Zed, which are entries 1, 6, 11, 16 and 21. The other 19
    // are Jane Doe, with the spelling chosen by i % 4.
    for (int i = 0; i < 24; ++i)
        entries << person(i % 5 == 0 ? "Dale" : spellings[i % 4], i % 5 == 0 ? "Zed" : "Jane");
    Book b(entries);
    QList<int> expectedDoe;
    QList<int> expectedDale;
    for (int i = 1; i <= 24; ++i)
        ((i - 1) % 5 == 0 ? expectedDale : expectedDoe) << i;
    QCOMPARE(numbers(rows(b.book, Sort::absLastName, tabOf(u"D"_qs))), expectedDale + expectedDoe);
}

void TstAddressFiling::orderOfOneAgreesWithOrderOfMany()
{
    // The viewer sorts a whole tab by collation keys and puts single new rows in place by
    // comparison: both must give the same order.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Book b(fixture());
    const RowOrder order;
    for (int tab = 1; tab <= TabCount; ++tab) {
        const QList<Row> sorted = rows(b.book, Sort::absLastName, tab);
        // Comparing neighbours is enough, as the order is transitive. less() must be strictly
        // true, so rows whose keys differ only in case, such as 2, 11 and 12, may not tie.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            QVERIFY(order.less(sorted.at(i - 1), sorted.at(i)));
    }
}

void TstAddressFiling::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty: all") << QString() << QList<int> { 3, 2, 11, 12, 1, 15, 14 };
    QTest::newRow("part of the last name, other case") << u"MITHE"_qs << QList<int> { 1 };
    // A name can be typed either way round: "john smith" matches here, and "smith, al" below finds
    // "smith, alice" but not "Smithers, Ann".
    QTest::newRow("first and last name") << u"john smith"_qs << QList<int> { 2, 11, 12 };
    QTest::newRow("last, first") << u"smith, al"_qs << QList<int> { 3 };
    QTest::newRow("home address") << u"third@"_qs << QList<int> { 12 };
    QTest::newRow("work address") << u"b2@work"_qs << QList<int> { 3 };
    QTest::newRow("nothing") << u"zzz"_qs << QList<int> {};
}

void TstAddressFiling::filter()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    Book b(fixture());
    QCOMPARE(numbers(rows(b.book, Sort::absLastName, tabOf(u"S"_qs), text)), expected);
}

void TstAddressFiling::everyChangeIsTold()
{
    // Deleting and replacing are told too, not only adding and loading, so that no view keeps
    // numbers that now mean other people.
    Book b({ person("A", "a", "a@x"), person("B", "b", "b@x") });
    // Attached after Book has loaded its file, so that first load is not among the signals
    // counted.
    QSignalSpy spy(&b.book, &TAddressBook::bookChanged);
    b.book.AddEntry(person("C", "c", "c@x"));
    b.book.ReplaceEntry(1, person("D", "d", "d@x"));
    // The signal carries the number the entry had before it went; entry 3 then becomes entry 2.
    b.book.DeleteEntry(2);
    // Setting the same folder again still counts as a load. It is told with 0, which is no entry's
    // number, because the whole book may have changed.
    b.book.setDirectory(b.dir.path());
    QTemporaryDir empty;
    b.book.setDirectory(empty.path()); // no book there: emptied all the same
    using C = TAddressBook::Change;
    const QList<QPair<C, int>> expected { { C::Added, 3 }, { C::Replaced, 1 }, { C::Deleted, 2 },
        { C::Loaded, 0 }, { C::Loaded, 0 } };
    QCOMPARE(spy.size(), expected.size());
    for (qsizetype i = 0; i < spy.size(); ++i) {
        QCOMPARE(spy.at(i).at(0).value<C>(), expected.at(i).first);
        QCOMPARE(spy.at(i).at(1).toInt(), expected.at(i).second);
    }
    QCOMPARE(b.book.NumEntries(), 0);
}

QTEST_GUILESS_MAIN(TstAddressFiling)
#include "tst_addressfiling.moc"
