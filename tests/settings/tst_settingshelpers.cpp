// The small helpers that go with stored values: font and window place
// strings, address splitting, folder creation and the program folder.

#include "core/settings/address.h"
#include "core/settings/fontstring.h"
#include "core/settings/formposition.h"
#include "core/settings/programfolder.h"
#include "tempprogramfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace Qt::StringLiterals;

// The tests are data-driven: a method ending in _data fills a table, and the method of the same
// name without that ending runs once per row, fetching the columns by name. Between them they pin
// down the exact text of stored fonts and window places, what is accepted when that text is read
// back, how an address line is divided, and which folders are made with which permissions. Parts
// that reach the settings file or the program folder first create a TempProgramFolder, which has
// to live until the last check. Rejected input must leave the caller's values as they were.
class TestSettingsHelpers : public QObject
{
    Q_OBJECT

private slots:
    void fontToString_data();
    void fontToString();
    void stringToFont_data();
    void stringToFont();
    void fontRoundTrip();
    void formPositionParse_data();
    void formPositionParse();
    void formPositionFormat();
    void splitAddress_data();
    void splitAddress();
    void forceDirs();
    void programFolderFromArguments();
};

void TestSettingsHelpers::fontToString_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("text");
    // The second field is the negated pixel height that follows from the point size: 8 * 96 / 72 =
    // 10.67, rounded to 11 and written as -11. In the same way the 10-point row below gives 13.33
    // and so -13.
    QFont bold(u"MS Sans Serif"_s, 8);
    bold.setBold(true);
    QTest::newRow("8-point bold black") << bold << 0 << u"0|-11|MS Sans Serif|0|96|8|ynnn"_s;
    QFont fixed(u"Courier New"_s, 10);
    fixed.setFixedPitch(true);
    fixed.setItalic(true);
    fixed.setUnderline(true);
    fixed.setStrikeOut(true);
    // Fixed pitch turns the fourth field from 0 into 2. The colour is written as a signed number,
    // so a negative one keeps its minus sign.
    QTest::newRow("fixed pitch, all styles, system colour")
        << fixed << -2147483640 << u"-2147483640|-13|Courier New|2|96|10|nyyy"_s;
    QFont pixels(u"DejaVu Sans"_s);
    pixels.setPixelSize(16);
    // Qt reports a point size of -1 for a font sized in pixels, so the size field has to be worked
    // out: 16 * 72 / 96 = 12. The height is the pixel size itself, negated.
    QTest::newRow("font sized in pixels") << pixels << 255 << u"255|-16|DejaVu Sans|0|96|12|nnnn"_s;
}

void TestSettingsHelpers::fontToString()
{
    QFETCH(QFont, font);
    QFETCH(int, colour);
    QFETCH(QString, text);
    QCOMPARE(FontToString(font, colour), text);
}

void TestSettingsHelpers::stringToFont_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QString>("styles"); // bold italic underline strike-out
    QTest::addColumn<bool>("fixedPitch");
    QTest::addColumn<int>("colour");
    QTest::newRow("the stored example") << u"0|-11|MS Sans Serif|0|96|8|ynnn"_s << true
                                        << u"MS Sans Serif"_s << 8 << u"ynnn"_s << false << 0;
    // A height of -40 alone would mean 30 points (40 * 72 / 96), but the size field says 11 and is
    // the one used.
    QTest::newRow("size wins over height")
        << u"16711680|-40|Courier New|2|96|11|nyny"_s << true << u"Courier New"_s << 11 << u"nyny"_s
        << true << 16711680;
    // A run of bars counts as one separator, so this text still has seven fields. The 1 in the
    // fourth field also shows that not every non-zero value there means fixed pitch.
    QTest::newRow("repeated bars are skipped")
        << u"5||-11|||Arial|1|96|9|nnny"_s << true << u"Arial"_s << 9 << u"nnny"_s << false << 5;
    // The font passed in is bold, so the expected nnnn means that missing styles are switched off,
    // not left as they were.
    QTest::newRow("styles missing")
        << u"0|-11|Arial|0|96|9"_s << true << u"Arial"_s << 9 << u"nnnn"_s << false << 0;
    QTest::newRow("empty text leaves the font")
        << QString() << false << u"Keep"_s << 20 << u"ynnn"_s << false << 7;
    QTest::newRow("bad colour leaves the font")
        << u"red|-11|Arial|0|96|9|nnnn"_s << false << u"Keep"_s << 20 << u"ynnn"_s << false << 7;
    // The size comes after a valid colour, height and family. Expecting the old family and colour
    // here proves that nothing is applied until all the needed fields have been read.
    QTest::newRow("bad size leaves the font")
        << u"0|-11|Arial|0|96|big|nnnn"_s << false << u"Keep"_s << 20 << u"ynnn"_s << false << 7;
    QTest::newRow("too few fields leaves the font")
        << u"0|-11|Arial"_s << false << u"Keep"_s << 20 << u"ynnn"_s << false << 7;
}

void TestSettingsHelpers::stringToFont()
{
    QFETCH(QString, text);
    QFETCH(bool, changed);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(QString, styles);
    QFETCH(bool, fixedPitch);
    QFETCH(int, colour);
    // These start values differ from what the accepted rows expect, and the rejected rows expect
    // exactly them: Keep, 20 points, bold, colour 7. A partly applied string therefore shows up in
    // one of the comparisons.
    QFont font(u"Keep"_s, 20);
    font.setBold(true);
    int fontColour = 7;
    QCOMPARE(StringToFont(text, font, &fontColour), changed);
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), pointSize);
    const auto flag = [](bool on) { return on ? u'y' : u'n'; };
    // The empty QString has to come first: without it the char16_t values would be added up as
    // integers instead of being joined as text.
    QCOMPARE(QString() + flag(font.bold()) + flag(font.italic()) + flag(font.underline())
            + flag(font.strikeOut()),
        styles);
    QCOMPARE(font.fixedPitch(), fixedPitch);
    QCOMPARE(fontColour, colour);
}

void TestSettingsHelpers::fontRoundTrip()
{
    QFont font(u"DejaVu Sans Mono"_s, 13);
    font.setFixedPitch(true);
    font.setItalic(true);
    const QString text = FontToString(font, 12345);
    QFont back;
    int colour = 0;
    QVERIFY(StringToFont(text, back, &colour));
    // Comparing the texts checks all the stored fields at once. 13 points give a height of -17,
    // which alone would come back as 12.75 points, so the round trip relies on the size field.
    QCOMPARE(FontToString(back, colour), text);
}

void TestSettingsHelpers::formPositionParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("parsed"); // state top left height width
    QTest::newRow("normal window") << u"0 120 123 416 662"_s << true << u"0 120 123 416 662"_s;
    QTest::newRow("minimised window") << u"1 10 20 30 40"_s << true << u"1 10 20 30 40"_s;
    QTest::newRow("maximised stores only 2") << u"2"_s << true << u"2 0 0 0 0"_s;
    QTest::newRow("maximised ignores the rest") << u"2 1 2 3 4"_s << true << u"2 0 0 0 0"_s;
    // A leading digit of 7 is neither minimised nor maximised and reads as state 0, with the place
    // kept.
    QTest::newRow("other digit is normal") << u"7 1 2 3 4"_s << true << u"0 1 2 3 4"_s;
    QTest::newRow("negative place") << u"0 -1200 -5 300 400"_s << true << u"0 -1200 -5 300 400"_s;
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("too few numbers") << u"0 1 2 3"_s << false << QString();
    QTest::newRow("not numbers") << u"0 a b c d"_s << false << QString();
    // Exactly one space separates the numbers. Unlike the bars of a font string, a repeated
    // separator makes the text invalid.
    QTest::newRow("two spaces") << u"0  1 2 3 4"_s << false << QString();
    QTest::newRow("starts with a letter") << u"x 1 2 3 4"_s << false << QString();
}

void TestSettingsHelpers::formPositionParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, parsed);
    const std::optional<FormPosition> position = ParseFormPosition(text);
    QCOMPARE(position.has_value(), valid);
    // The optional is empty for invalid text and must not be dereferenced below.
    if (!valid)
        return;
    // The order is that of the stored text: top before left and height before width.
    QCOMPARE(u"%1 %2 %3 %4 %5"_s.arg(position->state)
                 .arg(position->top)
                 .arg(position->left)
                 .arg(position->height)
                 .arg(position->width),
        parsed);
}

void TestSettingsHelpers::formPositionFormat()
{
    QCOMPARE(
        FormatFormPosition({ FormPosition::Normal, 120, 123, 416, 662 }), u"0 120 123 416 662"_s);
    QCOMPARE(FormatFormPosition({ FormPosition::Minimized, 1, 2, 3, 4 }), u"1 1 2 3 4"_s);
    // The place of a maximised window is dropped on writing, so it cannot be restored from the
    // text; parsing "2" gives zeros.
    QCOMPARE(FormatFormPosition({ FormPosition::Maximized, 1, 2, 3, 4 }), u"2"_s);
    // Has to exist before the first write, so that the position lands in the temporary settings
    // file. The read below uses another letter case on purpose: window names are matched without
    // it.
    const TempProgramFolder folder;
    WriteFormPosition(u"Messages Received"_s, { FormPosition::Normal, 5, 6, 7, 8 });
    QCOMPARE(ReadFormPosition(u"messages received"_s)->width, 8);
    QVERIFY(!ReadFormPosition(u"Never stored"_s));
}

void TestSettingsHelpers::splitAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("name then angle address")
        << u"Ann Smith <ann@example.org>"_s << u"ann@example.org"_s << u"Ann Smith"_s;
    QTest::newRow("quoted name loses its quotes")
        << u"  \"Smith, Ann\" <ann@example.org>"_s << u"ann@example.org"_s << u"Smith, Ann"_s;
    // The outer pair goes and the inner pair stays, so the expected name still has one quote at
    // each end.
    QTest::newRow("only one quote pair removed")
        << u"\"\"Ann\"\" <a@b>"_s << u"a@b"_s << u"\"Ann\""_s;
    QTest::newRow("address then name in parentheses")
        << u"ann@example.org (Ann Smith)"_s << u"ann@example.org"_s << u"Ann Smith"_s;
    QTest::newRow("quoted name in parentheses")
        << u"ann@example.org (\"Ann\")"_s << u"ann@example.org"_s << u"Ann"_s;
    QTest::newRow("bare address") << u"ann@example.org"_s << u"ann@example.org"_s << QString();
    QTest::newRow("angle address alone")
        << u"<ann@example.org>"_s << u"ann@example.org"_s << QString();
    // Parentheses count as the name only when there is no angle address; here they stay part of
    // it.
    QTest::newRow("angle wins over parentheses")
        << u"Ann (home) <ann@example.org>"_s << u"ann@example.org"_s << u"Ann (home)"_s;
    QTest::newRow("blanks inside the angles")
        << u"Ann < ann@example.org >"_s << u"ann@example.org"_s << u"Ann"_s;
    QTest::newRow("closing angle missing")
        << u"Ann <ann@example.org"_s << u"ann@example.org"_s << u"Ann"_s;
    // The '>' at index 1 stands before the '<' at index 8, so it belongs to the name. Only a '>'
    // after the '<' may end the address.
    QTest::newRow("closing angle before opening")
        << u"a>b Ann <ann@x.org>"_s << u"ann@x.org"_s << u"a>b Ann"_s;
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestSettingsHelpers::splitAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QString, name);
    const SplitAddressResult result = SplitAddress(text);
    QCOMPARE(result.address, address);
    QCOMPARE(result.name, name);
    // The overload with output parameters must give the same two parts as the one that returns a
    // struct.
    QString outAddress, outName;
    SplitAddress(text, outAddress, outName);
    QCOMPARE(outAddress, address);
    QCOMPARE(outName, name);
}

void TestSettingsHelpers::forceDirs()
{
    QTemporaryDir dir;
    const QString deep = dir.path() + u"/a/b/c/";
    QVERIFY(ForceDirs(deep));
    QVERIFY(QFileInfo(dir.path() + u"/a/b/c").isDir());
    // The folders it makes hold mail: nobody else may look in.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // Every level is checked, because a private innermost folder would still leave the names
    // inside its parents open to others.
    for (const QString &made : { u"/a"_s, u"/a/b"_s, u"/a/b/c"_s })
        QCOMPARE(QFileInfo(dir.path() + made).permissions() & others, QFile::Permissions());
    QVERIFY(ForceDirs(deep)); // already there
    QVERIFY(ForceDirs(u"/"_s));
    QFile blocker(dir.path() + u"/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file stands where a folder is needed, so the call has to report failure through its
    // result.
    QVERIFY(!ForceDirs(dir.path() + u"/file/sub"));
    QVERIFY(!ForceDirs(QString()));
}

void TestSettingsHelpers::programFolderFromArguments()
{
    const TempProgramFolder folder;
    const QString home = folder.root() + u"/given";
    // The program name, the option and the option's value are used up; only the remaining
    // arguments are returned.
    QCOMPARE(
        ProgramFolder::setFromArguments({ u"mavrel"_s, u"--home"_s, home, u"ann@example.org"_s }),
        QStringList({ u"ann@example.org"_s }));
    QCOMPARE(ProgramFolder::path(), home);
    QVERIFY(QFileInfo(home).isDir());
    QCOMPARE(ProgramFolder::filePath(u"signatur.def"_s), home + u"/signatur.def");

    // The joined form with '=' works like the two separate arguments, and the trailing slash is
    // dropped from the folder.
    QCOMPARE(ProgramFolder::setFromArguments({ u"mavrel"_s, u"--home="_s + home + u"/two/"_s }),
        QStringList());
    QCOMPARE(ProgramFolder::path(), home + u"/two");

    // Without --home the folder goes back to the default below the temporary root; the choice of
    // the earlier call does not carry over.
    ProgramFolder::setFromArguments({ u"mavrel"_s, u"mailto:x@y"_s });
    QCOMPARE(ProgramFolder::path(), folder.root() + u"/data/mavrel");
    QVERIFY(QFileInfo(ProgramFolder::path()).isDir());
}

// QFont needs a GUI application object, which this macro creates; the guiless variant would not
// do.
QTEST_MAIN(TestSettingsHelpers)
#include "tst_settingshelpers.moc"
