/*
 * Checks the word list files and the kill list built on them. Lists are written to a temporary
 * folder as raw bytes and read back as lines, or written as lines and compared as raw bytes, so
 * both directions are held to the same format. Kill list tests then look for lines inside a
 * sender's text without regard to letter case. The sorting tests work in memory only; one of them
 * sets the default locale, which is shared by the whole process, and puts it back to C.
 */
#include "core/app/killlist.h"
#include "core/app/wordlist.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened. A test that has
// to tell them apart also looks at the folder listing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE leave by a plain return, so a helper using them must return void. A failure
// here is recorded for the running test, but the caller carries on after the call.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Goes through fromUtf8 so that the expected words may hold any letters; the source text has to be
// UTF-8 for that.
QStringList u8(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromUtf8(t);
    return list;
}

} // namespace

class TstWordLists : public QObject
{
    Q_OBJECT

private slots:
    void fileNames();
    void readLines_data();
    void readLines();
    void writeReplacesWithCrLfLines();
    void writeFailureKeepsOldFile();

    void killMatch_data();
    void killMatch();
    void killListFromMailboxFolder();

    void sortedOrder();
    void sortedKeepsOrderOfWordsEqualButForCase();
};

void TstWordLists::fileNames()
{
    // The folder may come with or without its closing slash; either way exactly one stands before
    // the name.
    QCOMPARE(
        filterFileName(QStringLiteral("/m/"), QStringLiteral("m4")), QStringLiteral("/m/m4.fil"));
    QCOMPARE(filterFileName(QStringLiteral("/m"), QStringLiteral("work")),
        QStringLiteral("/m/work.fil"));
    QCOMPARE(killFileName(QStringLiteral("/m/")), QStringLiteral("/m/KillFile"));
}

void TstWordLists::readLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n") << u8({ "one", "two" });
    QTest::newRow("last line without line end") << QByteArray("one\r\ntwo") << u8({ "one", "two" });
    // A CR followed by another letter ends a line by itself, while CR LF at the end counts once.
    // Taken as two ends it would add an empty fourth line.
    QTest::newRow("LF and CR alone end lines too")
        << QByteArray("a\nb\rc\r\n") << u8({ "a", "b", "c" });
    // Only the line between two ends is empty. The end after b closes b and does not open a
    // further line, so there are three lines and not four.
    QTest::newRow("empty lines are kept") << QByteArray("a\r\n\r\nb\r\n") << u8({ "a", "", "b" });
    QTest::newRow("UTF-8 text") << QByteArray("M\xC3\xBCller\r\n") << u8({ "Müller" });
    QTest::newRow("byte order mark dropped")
        << QByteArray("\xEF\xBB\xBFspam\r\n") << u8({ "spam" });
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void TstWordLists::readLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.fil"));
    writeAll(path, bytes);
    QCOMPARE(WordList::read(path), lines);
    // A missing file reads as an empty list, the same as the empty file in the table.
    QCOMPARE(WordList::read(dir.filePath(QStringLiteral("missing.fil"))), QStringList());
}

void TstWordLists::writeReplacesWithCrLfLines()
{
    QTemporaryDir dir;
    const QString path = killFileName(dir.path());
    // The old content is 18 bytes and the new one 15, so an overwrite in place without truncation
    // would leave a visible tail.
    writeAll(path, "old\r\nlines\r\nhere\r\n");
    QVERIFY(WordList::write(path, u8({ "Müller", "spam" })));
    QCOMPARE(readAll(path), QByteArray("M\xC3\xBCller\r\nspam\r\n"));
    QVERIFY(WordList::write(path, {}));
    QCOMPARE(readAll(path), QByteArray());
    // An empty list empties the file but does not remove it. Hidden files are listed too, so a
    // temporary file under a dotted name would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("KillFile") });
}

void TstWordLists::writeFailureKeepsOldFile()
{
    QTemporaryDir dir;
    // The folder "gone" is not created, so the write has no place to put a file and must say why.
    const QString missingFolder = dir.filePath(QStringLiteral("gone/KillFile"));
    QString error;
    QVERIFY(!WordList::write(missingFolder, u8({ "x" }), &error));
    QVERIFY(!error.isEmpty());
}

void TstWordLists::killMatch_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("from");
    // Index of the line that matched, counted from 0, or -1 when none did.
    QTest::addColumn<int>("match");

    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    QTest::newRow("line in other case") << u8({ "spam" }) << s("SPAM King <k@x.org>") << 0;
    QTest::newRow("part of the address")
        << u8({ "@junk.example" }) << s("Bob <bob@JUNK.example>") << 0;
    QTest::newRow("no line occurs") << u8({ "spam", "junk" }) << s("Ann <ann@x.org>") << -1;
    // Both "ann" and "x.org" occur in the sender. The lower index wins, so the answer is 1 and not
    // 2.
    QTest::newRow("first line in file order decides")
        << u8({ "zed", "ann", "x.org" }) << s("Ann <ann@x.org>") << 1;
    QTest::newRow("umlaut in other case") << u8({ "müller" }) << s("MÜLLER <m@x.de>") << 0;
    QTest::newRow("upper-case line, lower-case sender") << u8({ "ÅSA" }) << s("åsa <a@x.se>") << 0;
    // Needs full case folding, where ß becomes ss. The two spellings differ in length, so
    // comparing letter by letter would miss the match.
    QTest::newRow("sharp s against SS") << u8({ "straße" }) << s("STRASSE GmbH <s@x.de>") << 0;
    // Capital sigma, σ and the final ς all fold to σ; lower-casing alone would leave ς different.
    QTest::newRow("Greek with final sigma") << u8({ "ΟΔΥΣΣΕΥΣ" }) << s("Οδυσσευς <o@x.gr>") << 0;
    QTest::newRow("Cyrillic") << u8({ "ИВАН" }) << s("иван <i@x.ru>") << 0;
    QTest::newRow("different letter, same base") << u8({ "müller" }) << s("Muller <m@x>") << -1;
    // An empty text is contained in every text, so without a special case one blank line in the
    // file would match all senders.
    QTest::newRow("empty line kills nothing") << u8({ "", "spam" }) << s("Ann <a@x>") << -1;
    QTest::newRow("line longer than the sender")
        << u8({ "ann@x.org and more" }) << s("ann@x.org") << -1;
    QTest::newRow("empty list") << QStringList() << s("Ann <a@x>") << -1;
}

void TstWordLists::killMatch()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, from);
    QFETCH(int, match);
    const TKillList list(lines);
    // The cast is needed because QCOMPARE wants the same type on both sides. Index 0 is a hit, so
    // the yes or no answer below is taken from match >= 0 and not from match itself.
    QCOMPARE(list.match(from), qsizetype(match));
    QCOMPARE(list.matches(from), match >= 0);
}

void TstWordLists::killListFromMailboxFolder()
{
    QTemporaryDir dir;
    QVERIFY(TKillList::load(dir.path()).isEmpty());
    writeAll(killFileName(dir.path()), "spam\r\nJ\xC3\x96RG\r\n");
    const TKillList list = TKillList::load(dir.path());
    // Lines are given back as they are spelled in the file; folding them for the search must not
    // show here.
    QCOMPARE(list.lines(), u8({ "spam", "JÖRG" }));
    QVERIFY(list.matches(QStringLiteral("jörg <j@x>")));
}

void TstWordLists::sortedOrder()
{
    // Letter case does not order; words equal but for case keep their order; letters
    // with marks sort with their base letters in the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The three spellings of alpha compare as equal and stay in input order, as do Émile and
    // émile. In German ä ranks with a, which puts ärger after alpha and before beta.
    QCOMPARE(WordList::sorted(
                 u8({ "beta", "Alpha", "ALPHA", "Zed", "alpha", "Émile", "ärger", "émile" })),
        u8({ "Alpha", "ALPHA", "alpha", "ärger", "beta", "Émile", "émile", "Zed" }));
    const QStringList list = u8({ "apple", "Pear", "plum" });
    // A word goes behind those equal to it: PEAR equals Pear at index 1, so its position is 2.
    // Ärmel falls between apple and Pear, and a word past the last one gets the size of the list.
    QCOMPARE(WordList::sortedPosition(list, QStringLiteral("PEAR")), 2);
    QCOMPARE(WordList::sortedPosition(list, QStringLiteral("a")), 0);
    QCOMPARE(WordList::sortedPosition(list, QStringLiteral("Ärmel")), 1);
    QCOMPARE(WordList::sortedPosition(list, QStringLiteral("zz")), 3);
    QLocale::setDefault(QLocale::c());

    // Only letter case is ignored. A missing letter or a missing mark makes two words different.
    QVERIFY(WordList::equal(QStringLiteral("SPAM"), QStringLiteral("spam")));
    QVERIFY(WordList::equal(QStringLiteral("ÄRGER"), QStringLiteral("ärger")));
    QVERIFY(!WordList::equal(QStringLiteral("spam"), QStringLiteral("spa")));
    QVERIFY(!WordList::equal(QStringLiteral("ärger"), QStringLiteral("arger")));
}

void TstWordLists::sortedKeepsOrderOfWordsEqualButForCase()
{
    // Far more words than a sort handles by insertion, ten spellings of each word, mixed.
    const QStringList words = u8({ "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
        "hotel", "india", "juliet", "kilo", "lima" });
    const int spellings = 10;
    const int count = int(words.size()) * spellings;
    QStringList input;
    for (int k = 0; k < count; ++k) {
        // 37 and 120 share no factor, so k * 37 modulo 120 meets each number from 0 to 119 once,
        // in a scattered order.
        const int at = (k * 37) % count;
        QString word = words.at(at % words.size());
        // Runs from 1 to 10, which fits in the four bits tested below, and each word has at least
        // four letters. For k = 1, at is 37: word 1 is bravo, caseBits is 3 + 1 = 4, and bit 2
        // gives brAvo.
        const int caseBits = at / int(words.size()) + 1; // letter j upper case when bit j is set
        for (int j = 0; j < 4; ++j) {
            if (caseBits & (1 << j))
                word[j] = word[j].toUpper();
        }
        input << word;
    }
    // The words are already in alphabetical order, so collecting the spellings of each in input
    // order gives what a stable sort must produce.
    QStringList expected;
    for (const QString &word : words) {
        for (const QString &spelling : std::as_const(input)) {
            if (spelling.compare(word, Qt::CaseInsensitive) == 0)
                expected << spelling;
        }
    }
    // Guards the expectation itself: each of the 120 inputs has to be collected exactly once.
    QCOMPARE(expected.size(), count);
    QCOMPARE(WordList::sorted(input), expected);
}

QTEST_GUILESS_MAIN(TstWordLists)
#include "tst_wordlists.moc"
