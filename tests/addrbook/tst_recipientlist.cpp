// Recipient list files: what is written, what is read back, and which files are refused.

#include "core/addrbook/recipientlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened comes back as the text "(missing)", so a failed comparison tells it
// apart from an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// True only when the file opens and takes the whole length. The length comes from the array and
// not from a NUL, so rows with zero bytes reach the disk complete. QFile closes on return, which
// flushes the bytes before the caller reads them.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each private slot as one test. A slot whose name ends in _data fills the table for
// the slot named without it, which then runs once per row.
class TestRecipientList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveWritesCrLfLinesAndLoadsThemBack();
    void saveReplacesThroughALinkAndKeepsTheOldFileOnFailure();
    void lineEnds_data();
    void lineEnds();
    void refused_data();
    void refused();
    void longestLineIsAccepted();
    void duplicatesWithinAFile();
    void loadedListTakesEntriesFromTheOtherLists();
    void windows1252WhenNotUtf8();
    void missingFileGivesTheSystemsReason();
};

void TestRecipientList::saveWritesCrLfLinesAndLoadsThemBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("friends.rcp"));
    // The four lines cover a name, a bare address, letters outside ASCII on both sides of the bar,
    // and a quoted local part. The at sign inside the quotes must not count as a second one, or
    // the load below would refuse the file.
    const QStringList lines = { QStringLiteral("ann@example.org|Ann Example"),
        QStringLiteral("bare@example.org"), QStringLiteral("jürgen@bücher.example|Jürgen Groß"),
        QStringLiteral("\"odd@local\"@example.org|Quoted Local") };
    QString error;
    QVERIFY2(RecipientList::save(path, lines, &error), qPrintable(error));
    // The file is UTF-8 without a byte order mark: ü is C3 BC and ß is C3 9F. The literal is split
    // before "cher" because c is a hex digit and would be taken into the \xBC escape.
    QCOMPARE(fileBytes(path),
        QByteArray("ann@example.org|Ann Example\r\nbare@example.org\r\n"
                   "j\xC3\xBCrgen@b\xC3\xBC"
                   "cher.example|J\xC3\xBCrgen Gro\xC3\x9F\r\n"
                   "\"odd@local\"@example.org|Quoted Local\r\n"));
    const RecipientList::LoadResult loaded = RecipientList::load(path);
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(loaded.lines, lines);
    // No temporary file left beside it.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("friends.rcp") });
}

void TestRecipientList::saveReplacesThroughALinkAndKeepsTheOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.rcp"));
    const QString link = dir.filePath(QStringLiteral("link.rcp"));
    QVERIFY(writeBytes(target, "old@example.org\r\n"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(RecipientList::save(link, { QStringLiteral("new@example.org") }));
    // Renaming a new file over the link would pass a plain read back through the link, so the link
    // itself and the bytes of its target are checked apart.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(target), QByteArray("new@example.org\r\n"));

    // A folder that is not there: nothing is written, the reason is given.
    QString error;
    QVERIFY(!RecipientList::save(
        dir.filePath(QStringLiteral("no/such/folder/x.rcp")), { QStringLiteral("a@b.c") }, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(fileBytes(target), QByteArray("new@example.org\r\n"));
}

void TestRecipientList::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("a@x.org|A One\r\nb@x.org\r\n");
    QTest::newRow("LF") << QByteArray("a@x.org|A One\nb@x.org\n");
    QTest::newRow("CR") << QByteArray("a@x.org|A One\rb@x.org\r");
    // LF ends the first line and the CR after it ends an empty one, which is dropped. The last
    // line counts though nothing ends it.
    QTest::newRow("mixed, no end on the last line") << QByteArray("a@x.org|A One\n\rb@x.org");
    // The mark is a literal of its own because the a that follows is a hex digit and would
    // lengthen the \xBF escape.
    QTest::newRow("byte order mark and empty lines")
        << QByteArray("\xEF\xBB\xBF"
                      "a@x.org|A One\r\n\r\n\nb@x.org\r\n\r\n");
}

void TestRecipientList::lineEnds()
{
    QFETCH(QByteArray, bytes);
    const RecipientList::LoadResult loaded = RecipientList::parse(bytes, QStringLiteral("x.rcp"));
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(
        loaded.lines, (QStringList { QStringLiteral("a@x.org|A One"), QStringLiteral("b@x.org") }));
}

void TestRecipientList::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The line number expected in the error, counted from 1. Rows that begin with the good line
    // therefore expect 2 or more.
    QTest::addColumn<int>("line");
    const QByteArray good = "a@x.org|A One\r\n";
    // The explicit length of 15 is needed: without it the array would end at the NUL. It counts 8
    // bytes up to the bar, then B, the NUL, Two, CR and LF.
    QTest::newRow("NUL in a line") << good + QByteArray("b@x.org|B\0Two\r\n", 15) << 2;
    QTest::newRow("a tab") << good + good + "b@x.org|B\tTwo\r\n" << 3;
    QTest::newRow("an escape") << QByteArray("\x1b[31ma@x.org\r\n") << 1;
    QTest::newRow("DEL") << good + "b@x.org\x7f\r\n" << 2;
    // C2 85 is valid UTF-8 for U+0085, so the refusal has to come from the decoded character and
    // not from a decoding error.
    QTest::newRow("a C1 control in UTF-8") << good + "b@x.org|B \xC2\x85 Two\r\n" << 2;
    // 8 bytes up to and including the bar plus 993 make 1001, one more than the 1000 that
    // longestLineIsAccepted lets through.
    QTest::newRow("a line of 1001 bytes") << good + "b@x.org|" + QByteArray(993, 'n') + "\r\n" << 2;
    QTest::newRow("no at sign") << QByteArray("Ann Example\r\n") << 1;
    // There is no bar, so the whole line stands as the address; the form with a name and angle
    // brackets is not taken apart.
    QTest::newRow("written address with angle brackets") << good + "Ann <ann@x.org>\r\n" << 2;
    QTest::newRow("blank in the address") << good + "ann x@x.org|Ann\r\n" << 2;
    QTest::newRow("empty local part") << QByteArray("@x.org|A\r\n") << 1;
    QTest::newRow("empty domain") << QByteArray("a@|A\r\n") << 1;
    QTest::newRow("empty address before the bar") << QByteArray("|Ann Example\r\n") << 1;
    QTest::newRow("two at signs unquoted") << QByteArray("a@b@x.org\r\n") << 1;
    QTest::newRow("domain with two dots") << QByteArray("a@x..org\r\n") << 1;
    QTest::newRow("an image file")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << 1;
    QTest::newRow("a gzip file") << QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) << 1;
}

void TestRecipientList::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.rcp"));
    QVERIFY(writeBytes(path, bytes));
    const RecipientList::LoadResult loaded = RecipientList::load(path);
    QVERIFY(!loaded.ok);
    // A refusal is all or nothing: the good lines ahead of the bad one are not handed out either.
    QVERIFY(loaded.lines.isEmpty());
    QCOMPARE(loaded.badLine, line);
    // The whole message is compared, so its wording, the native form of the path and the line
    // number are all fixed here. Changing the text in the loader means changing it here.
    QCOMPARE(loaded.error,
        QStringLiteral("This is not a recipient list: ") + QDir::toNativeSeparators(path)
            + QStringLiteral(", line ") + QString::number(line));
}

void TestRecipientList::longestLineIsAccepted()
{
    const QByteArray line = "b@x.org|" + QByteArray(992, 'n');
    QCOMPARE(line.size(), RecipientList::MaxLineBytes);
    // The input is 1002 bytes with its CR LF, which shows that the line end does not count towards
    // the limit.
    const RecipientList::LoadResult loaded
        = RecipientList::parse(QByteArray(line + "\r\n"), QString());
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.lines, QStringList { QString::fromLatin1(line) });
}

void TestRecipientList::duplicatesWithinAFile()
{
    const RecipientList::LoadResult loaded = RecipientList::parse(
        "a@x.org|A One\r\nb@x.org\r\na@x.org|A One\r\nA@x.org|A One\r\nb@x.org\r\n", QString());
    QVERIFY(loaded.ok);
    // Exact duplicates only: another letter case is another text.
    QCOMPARE(loaded.lines,
        (QStringList { QStringLiteral("a@x.org|A One"), QStringLiteral("b@x.org"),
            QStringLiteral("A@x.org|A One") }));
}

void TestRecipientList::loadedListTakesEntriesFromTheOtherLists()
{
    TRecipientLists lists;
    lists.list(TRecipientLists::To) = { QStringLiteral("a@x.org"), QStringLiteral("b@x.org") };
    lists.list(TRecipientLists::Cc) = { QStringLiteral("old@x.org") };
    lists.list(TRecipientLists::Bcc) = { QStringLiteral("c@x.org"), QStringLiteral("B@x.org") };
    lists.replaceWithLoaded(TRecipientLists::Cc,
        { QStringLiteral("b@x.org"), QStringLiteral("c@x.org"), QStringLiteral("d@x.org"),
            QStringLiteral("d@x.org") });
    QCOMPARE(lists.list(TRecipientLists::To), QStringList { QStringLiteral("a@x.org") });
    QCOMPARE(lists.list(TRecipientLists::Cc),
        (QStringList {
            QStringLiteral("b@x.org"), QStringLiteral("c@x.org"), QStringLiteral("d@x.org") }));
    QCOMPARE(lists.list(TRecipientLists::Bcc), QStringList { QStringLiteral("B@x.org") });
}

void TestRecipientList::windows1252WhenNotUtf8()
{
    // "Müller" and "€" in Windows-1252: not valid UTF-8, so the whole file is read so.
    const RecipientList::LoadResult loaded = RecipientList::parse(
        "m\xfcller@x.de|J\xfcrgen M\xfcller\r\nshop@x.de|\x80uro Shop\r\n", QString());
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    // The byte 80 settles the code page: it is the euro sign in Windows-1252 but a control
    // character in Latin-1.
    QCOMPARE(loaded.lines,
        (QStringList {
            QStringLiteral("müller@x.de|Jürgen Müller"), QStringLiteral("shop@x.de|€uro Shop") }));
    // Valid UTF-8 stays UTF-8, though its bytes are Windows-1252 letters too.
    const RecipientList::LoadResult utf8
        = RecipientList::parse("m\xC3\xBCller@x.de|M\xC3\xBCller\r\n", QString());
    // Read as Windows-1252, C3 BC would give two characters instead of ü, so UTF-8 has to be tried
    // first.
    QCOMPARE(utf8.lines, QStringList { QStringLiteral("müller@x.de|Müller") });
}

void TestRecipientList::missingFileGivesTheSystemsReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.rcp"));
    const RecipientList::LoadResult loaded = RecipientList::load(path);
    QVERIFY(!loaded.ok);
    // Lines count from 1, so 0 says that no line is to blame and the file itself could not be
    // read.
    QCOMPARE(loaded.badLine, 0);
    QVERIFY2(loaded.error.contains(QDir::toNativeSeparators(path))
            && loaded.error.contains(QLatin1String("No such file")),
        qPrintable(loaded.error));
}

// The guiless main sets up a QCoreApplication, so the test needs no display. The moc file has to
// be included below it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRecipientList)
#include "tst_recipientlist.moc"
