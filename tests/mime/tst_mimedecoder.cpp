// The MIME decoder against checked-in messages, and against hostile input.

#include "core/mime/charset.h"
#include "core/mime/encodedwords.h"
#include "core/mime/htmltotext.h"
#include "core/mime/mimedecoder.h"
#include "core/mime/mimeparams.h"
#include "core/mime/transfercodecs.h"
#include "memorypartsink.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A filename in 60 continuation sections, out of order, each section given twice: first with
// its own text, later with a wrong one. Far more sections than a sort handles by insertion.
QByteArray manyRepeatedSections()
{
    // Steps 7 and 11 share no factor with 60, so each loop visits the numbers 0 to 59 exactly once
    // in scrambled order: 0, 7, 14 and so on, with k = 9 giving 63 % 60 = 3. A section count
    // divisible by 7 or 11 would leave gaps and repeat other numbers.
    const int sections = 60;
    QByteArray field = "attachment";
    for (int k = 0; k < sections; ++k) {
        const QByteArray n = QByteArray::number((k * 7) % sections);
        field += "; filename*" + n + "=\"s" + n + ".\"";
    }
    // This loop starts after the first has finished, so the right text of each section stands
    // earlier in the field than its "X". With 120 entries, a sort that does not keep equal numbers
    // in order can bring an "X" to the front and show up in the result.
    for (int k = 0; k < sections; ++k)
        field += "; filename*" + QByteArray::number((k * 11) % sections) + "=\"X\"";
    return field;
}

// Builds "s0.s1.s2." up to "s59.", the sections of manyRepeatedSections() in numeric order with
// the repeats ignored. The 60 here must stay equal to the section count there.
QString manyRepeatedSectionsText()
{
    QString text;
    for (int n = 0; n < 60; ++n)
        text += u's' + QString::number(n) + u'.';
    return text;
}

// Runs messages through a decoder whose parts go to memory.
struct Run
{
    // The decoder gets a pointer to the sink in this same object, so the two have to live and die
    // together.
    Run() { dec.setPartSink(&sink); }
    // A copy would have a decoder that still points to the first object's sink, and a reference
    // bound to that sink's list as well.
    Run(const Run &) = delete;

    // One call is one message, and a test may call it again on the same Run to see what carries
    // over. The result is false when the decoder refuses a line, as the tests for failures rely
    // on.
    bool feed(const QList<QByteArray> &lines) { return MimeFixtures::feed(dec, lines); }

    // Declared before the decoder and before the reference: members are destroyed in reverse
    // order, so the sink outlives the decoder that points to it, and the list exists when the
    // reference is bound.
    MemoryPartSink sink;
    TMimeDecoder dec;
    QList<MemoryPartSink::Part> &stored = sink.parts;
};

QString show(const QStringList &l)
{
    return l.join(u"\n"_s);
}

} // namespace

// Qt Test calls the private slots as tests, and a slot named like a test with "_data" appended
// supplies its rows. The class has no fields, so a test shares nothing with the others and builds
// the decoder, converter or renderer it needs itself. A failing QVERIFY or QCOMPARE returns from
// the current function, which lets later lines rely on earlier checks.
class TstMimeDecoder : public QObject
{
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void delimiters_data();
    void delimiters();
    void encodedWords_data();
    void encodedWords();
    void parameters_data();
    void parameters();
    void quotedPrintableLines_data();
    void quotedPrintableLines();
    void base64AcrossLinesAndJunk();
    void charsetLabels_data();
    void charsetLabels();
    void charsetStreamingSplitsSequences();
    void htmlRendering_data();
    void htmlRendering();
    void htmlLongLineCutBetweenCharacters();
    void headerCaptureForTop();
    void stateIsResetForEachMessage();
    void textFilePartSizeIsFileSize();
    void partsTheSinkDoesNotTake();
    void partSinkFailures_data();
    void partSinkFailures();
    void overlongLineFails();
    void messageOver2GiBFails();
    void deepNestingKeptAsFile();
    void mailTextLimit();
    void longTextWithoutLineEnds();
    void headersOnlyMessage();
    void nulAndControlCharacters();
};

// Makes one row for each .eml file in the fixtures folder, so a new message is picked up once its
// .eml and .json files are there.
void TstMimeDecoder::fixtures_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names
        = QDir(MimeFixtures::folder()).entryList({ u"*.eml"_s }, QDir::Files, QDir::Name);
    // A wrong or empty folder would give no rows and so compare nothing. The lower bound turns
    // that into a failure that prints the folder.
    QVERIFY2(names.size() >= 20, qPrintable(MimeFixtures::folder()));
    for (const QString &n : names) {
        // Cuts the four characters of ".eml", because the test appends both ".eml" and ".json" to
        // the same base name.
        const QString base = n.chopped(4);
        QTest::newRow(qPrintable(base)) << base;
    }
}

// Decodes one message and compares its display text and its stored parts, in order, with the JSON
// description beside it. The contents of each part are compared with a further file that the JSON
// names under "data".
void TstMimeDecoder::fixtures()
{
    QFETCH(QString, name);
    const QByteArray raw = MimeFixtures::read(name + u".eml"_s);
    QVERIFY(!raw.isEmpty());
    const QJsonObject expect
        = QJsonDocument::fromJson(MimeFixtures::read(name + u".json"_s)).object();
    // JSON that does not parse gives an empty object. Without this check, such a file would stand
    // for a message with no text and no attachments.
    QVERIFY(!expect.isEmpty());

    Run run;
    QVERIFY2(run.feed(MimeFixtures::lines(raw)), qPrintable(run.dec.errorText()));
    QVERIFY(!run.dec.failed());

    QStringList text;
    for (const QJsonValue &v : expect.value(u"text"_s).toArray())
        text.append(v.toString());
    // On a difference both texts are printed, then compared line by line so that the first wrong
    // line is reported. If one text is just the beginning of the other, the loop finds nothing and
    // the comparison after it fails on the length.
    if (run.dec.Mail_Text() != text) {
        qWarning().noquote() << "got:\n"
                             << show(run.dec.Mail_Text()) << "\nexpected:\n"
                             << show(text);
        for (qsizetype i = 0; i < qMin(text.size(), run.dec.Mail_Text().size()); ++i)
            QCOMPARE(run.dec.Mail_Text().at(i), text.at(i));
    }
    QCOMPARE(run.dec.Mail_Text(), text);

    const QJsonArray atts = expect.value(u"attachments"_s).toArray();
    // The counts must agree before the loop, which uses the index of the expected attachment to
    // reach into the stored parts.
    QCOMPARE(run.stored.size(), atts.size());
    QCOMPARE(run.sink.violations, QStringList());
    for (qsizetype i = 0; i < atts.size(); ++i) {
        const QJsonObject e = atts.at(i).toObject();
        const MemoryPartSink::Part &a = run.stored.at(i);
        // A key that the JSON leaves out reads as a null string, which compares equal to an empty
        // one. A description therefore needs to list only the fields that a part has.
        QCOMPARE(a.FileName, e.value(u"FileName"_s).toString());
        QCOMPARE(a.ContentType, e.value(u"ContentType"_s).toString());
        QCOMPARE(a.Disposition, e.value(u"Disposition"_s).toString());
        QCOMPARE(a.Description, e.value(u"Description"_s).toString());
        QCOMPARE(a.ContentID, e.value(u"ContentID"_s).toString());
        QVERIFY(a.ended);
        const QByteArray want = MimeFixtures::read(e.value(u"data"_s).toString());
        const QByteArray &got = a.data;
        QCOMPARE(a.Size, qint32(want.size()));
        QCOMPARE(got.size(), want.size());
        // The bytes are checked with a plain condition so that a difference names the attachment
        // instead of printing binary data. The number counts from 1.
        QVERIFY2(got == want, qPrintable(u"attachment %1 differs"_s.arg(i + 1)));
    }
}

void TstMimeDecoder::delimiters_data()
{
    // Message lines joined by "|"; the display text expected after the header block.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("display");
    QTest::addColumn<int>("files");
    // Two bars in a row make an empty line, since split() keeps empty pieces. This row becomes the
    // header, "", "--b1", "", "text" and "--b1--", where the second empty line ends the part's
    // empty header block.
    QTest::newRow("bare boundary followed by a comment")
        << "Content-Type: multipart/mixed; boundary=b1 (a comment)||--b1||text|--b1--"_ba
        << QStringList { u"text"_s } << 0;
    QTest::newRow("transport padding after delimiters")
        << "Content-Type: multipart/mixed; boundary=b||--b \t||one|--b\t|Content-Type: x/y||data|--b--  "_ba
        << QStringList { u"one"_s } << 1;
    // After "--b", only "--" and white space may follow for the line to close the multipart.
    // "--b--x" and "--bb" go on with other characters and "-b" has one dash too few, so these
    // three lines are text.
    QTest::newRow("text after the closing dashes is no delimiter")
        << "Content-Type: multipart/mixed; boundary=b||--b||--b--x|--bb|-b|--b--"_ba
        << QStringList { u"--b--x"_s, u"--bb"_s, u"-b"_s } << 0;
    // The line "--b2" also begins with "--b", so matching by prefix alone would end the inner
    // multipart at once. The later "--b" must still return to the outer level and start the x/y
    // part.
    QTest::newRow("outer boundary a prefix of the inner one")
        << "Content-Type: multipart/mixed; boundary=b||--b|Content-Type: multipart/alternative; boundary=b2||--b2||inner|--b2--|--b|Content-Type: x/y||z|--b--"_ba
        << QStringList { u"inner"_s } << 1;
    // The value is quoted because parentheses, "?" and brackets are special in an unquoted
    // parameter. The same characters have a meaning in patterns, so the row fails if the boundary
    // is not compared literally.
    QTest::newRow("boundary with special characters")
        << "Content-Type: multipart/mixed; boundary=\"(a+b)?*.[x]\"||--(a+b)?*.[x]||t|--(a+b)?*.[x]--"_ba
        << QStringList { u"t"_s } << 0;
    QTest::newRow("multipart without boundary is plain text")
        << "Content-Type: multipart/mixed||--x|text"_ba << QStringList { u"--x"_s, u"text"_s } << 0;
    QTest::newRow("epilogue kept, preamble dropped")
        << "Content-Type: multipart/mixed; boundary=q||pre|--q||t|--q--|post"_ba
        << QStringList { u"t"_s, u"post"_s } << 0;
    // Neither part has a Content-Type, so both count as plain text. The first one is displayed and
    // the second becomes the one stored file.
    QTest::newRow("text/plain after text/plain goes to a file")
        << "Content-Type: multipart/mixed; boundary=q||--q||a|--q||b|--q--"_ba
        << QStringList { u"a"_s } << 1;
    // The first part decides: as it is an image, the text part after it is not displayed either,
    // and both are stored.
    QTest::newRow("first part not text: nothing displayed")
        << "Content-Type: multipart/mixed; boundary=q||--q|Content-Type: image/gif||x|--q||b|--q--"_ba
        << QStringList {} << 2;
}

// Splits the row into lines, runs them as one message and looks at what follows the header block
// in the display text.
void TstMimeDecoder::delimiters()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, display);
    QFETCH(int, files);
    Run run;
    QVERIFY(run.feed(message.split('|')));
    const QStringList text = run.dec.Mail_Text();
    // Mail_Text() begins with the header lines and one empty line. A null string equals an empty
    // one, so this finds that line, and an index above 0 proves that at least one header line came
    // before it. In the row that displays nothing, mid() starts at the end and gives an empty
    // list.
    const qsizetype blank = text.indexOf(QString());
    QVERIFY(blank > 0);
    QCOMPARE(text.mid(blank + 1), display);
    QCOMPARE(run.stored.size(), files);
}

void TstMimeDecoder::encodedWords_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text untouched") << "Hello World"_ba << u"Hello World"_s;
    QTest::newRow("Q word Latin-1") << "=?ISO-8859-1?Q?Andr=E9?= Pirard"_ba << u"André Pirard"_s;
    QTest::newRow("q lower case letter and hex") << "=?utf-8?q?caf=c3=a9?="_ba << u"café"_s;
    QTest::newRow("B word") << "=?UTF-8?B?w6TDtsO8?="_ba << u"äöü"_s;
    QTest::newRow("b lower case letter") << "=?utf-8?b?w6TDtsO8?="_ba << u"äöü"_s;
    // White space between two encoded words only separates them and is dropped, also when it
    // includes a line fold as in the next row. Next to plain text it belongs to the text and
    // stays.
    QTest::newRow("adjacent words lose the space between")
        << "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?="_ba << u"ab"_s;
    QTest::newRow("adjacent words across a fold")
        << "=?utf-8?q?a?=\r\n =?utf-8?q?b?="_ba << u"ab"_s;
    QTest::newRow("space kept next to plain text")
        << "x =?ISO-8859-1?Q?a?= y =?ISO-8859-1?Q?b?= z"_ba << u"x a y b z"_s;
    QTest::newRow("underscore is a space in Q") << "=?utf-8?Q?a_b?="_ba << u"a b"_s;
    // The first word holds the bytes E2 98 and the second 83, which only together are one
    // character. Converting each word by itself would give replacement characters, so words of one
    // charset have to be joined as bytes first.
    QTest::newRow("split UTF-8 character joined before conversion")
        << "=?utf-8?B?4pg=?= =?utf-8?B?gw==?="_ba << u"☃"_s;
    QTest::newRow("words of two charsets")
        << "=?koi8-r?B?8NLJ18XU?= =?iso-8859-1?q?Gr=FC=DFe?="_ba << u"ПриветGrüße"_s;
    QTest::newRow("language suffix of RFC 2231") << "=?utf-8*de?q?Stra=C3=9Fe?="_ba << u"Straße"_s;
    QTest::newRow("unknown encoding letter stays") << "=?utf-8?X?abc?="_ba << u"=?utf-8?X?abc?="_s;
    QTest::newRow("unterminated word stays") << "=?utf-8?q?abc"_ba << u"=?utf-8?q?abc"_s;
    // An invalid character makes the whole word stay as it was written. TBase64Decoder, used on
    // bodies, behaves differently and skips such characters.
    QTest::newRow("bad base64 stays") << "=?utf-8?B?w6*T?="_ba << u"=?utf-8?B?w6*T?="_s;
    QTest::newRow("missing charset stays") << "=??q?abc?="_ba << u"=??q?abc?="_s;
    // The first opening has no proper end before the second one starts. It is kept as text, and
    // the search has to go on inside it or the good word would not be found.
    QTest::newRow("malformed then good word")
        << "=?utf-8?q?open =?utf-8?q?good?="_ba << u"=?utf-8?q?open good"_s;
    // The joined bytes are E4 C3 A4, which are not valid UTF-8 as a whole, so each one is read as
    // Windows-1252. In the next row C3 A4 stands alone, is valid UTF-8 and gives one character.
    QTest::newRow("unknown charset: joined bytes not UTF-8 read as Windows-1252")
        << "=?x-nonsense?q?=E4?= =?x-nonsense?q?=C3=A4?="_ba << u"äÃ¤"_s;
    QTest::newRow("unknown charset: UTF-8 bytes") << "=?x-nonsense?q?=C3=A4?="_ba << u"ä"_s;
    QTest::newRow("unknown charset Latin-1 bytes") << "=?x-nonsense?q?=E4?="_ba << u"ä"_s;
    QTest::newRow("raw 8-bit UTF-8") << "Gr\xc3\xbc\xc3\x9f"_ba << u"Grüß"_s;
    QTest::newRow("raw 8-bit Latin-1") << "Gr\xfc\xdf"_ba << u"Grüß"_s;
    // CR and LF turn into one space each, hence the two spaces after "a". A header value therefore
    // stays on one line and its text cannot pass for a further header field.
    QTest::newRow("decoded line breaks become spaces")
        << "=?utf-8?q?a=0D=0ABcc:_x@evil?="_ba << u"a  Bcc: x@evil"_s;
    QTest::newRow("word inside quotes")
        << "\"=?utf-8?q?Ren=C3=A9?=\" <r@x>"_ba << u"\"René\" <r@x>"_s;
    // The literal is in two pieces because two question marks followed by an equals sign form a
    // trigraph, which compilers that honour trigraphs would replace with "#". The word itself
    // decodes to nothing and the spaces on both sides stay, so two remain.
    QTest::newRow("empty word") << "a =?utf-8?q?"
                                   "?= b"_ba
                                << u"a  b"_s;
}

void TstMimeDecoder::encodedWords()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    QCOMPARE(EncodedWords::decode(raw), expected);
}

void TstMimeDecoder::parameters_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("param");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    // The semicolon inside the quotes belongs to the value and must not begin a new parameter.
    QTest::newRow("quoted") << "multipart/mixed; boundary=\"a b;c\""_ba
                            << "boundary"_ba
                            << "multipart/mixed"_ba << u"a b;c"_s;
    QTest::newRow("unquoted token") << "multipart/mixed; boundary=abc"_ba
                                    << "boundary"_ba
                                    << "multipart/mixed"_ba << u"abc"_s;
    QTest::newRow("name in any letter case") << "text/plain; CharSet=UTF-8"_ba
                                             << "charset"_ba
                                             << "text/plain"_ba << u"UTF-8"_s;
    QTest::newRow("white space around equals") << "attachment; filename = \"a.pdf\" "_ba
                                               << "filename"_ba
                                               << "attachment"_ba << u"a.pdf"_s;
    QTest::newRow("escaped quote") << "attachment; filename=\"say \\\"hi\\\".txt\""_ba
                                   << "filename"_ba
                                   << "attachment"_ba << u"say \"hi\".txt"_s;
    QTest::newRow("unquoted with spaces runs to semicolon")
        << "attachment; filename=my file.pdf; size=3"_ba
        << "filename"_ba
        << "attachment"_ba << u"my file.pdf"_s;
    // The value is a charset, a language that may be empty and then percent-encoded bytes,
    // separated by single quotes. %E2%82%AC is the euro sign in UTF-8 and %20 a space.
    QTest::newRow("RFC 2231 single") << "attachment; filename*=UTF-8''%E2%82%AC%20rates.txt"_ba
                                     << "filename"_ba
                                     << "attachment"_ba << u"€ rates.txt"_s;
    QTest::newRow("RFC 2231 with language") << "attachment; filename*=iso-8859-1'de'M%E4rz.txt"_ba
                                            << "filename"_ba
                                            << "attachment"_ba << u"März.txt"_s;
    // Sections are joined by number and not by position: 0 is "one", 1 is "-two" and 2 is "!". The
    // asterisk at the end of "filename*2*" marks that section alone as percent-encoded, so %21 is
    // decoded.
    QTest::newRow("RFC 2231 continuations out of order")
        << "attachment; filename*1=\"-two\"; filename*0=\"one\"; filename*2*=%21"_ba
        << "filename"_ba
        << "attachment"_ba << u"one-two!"_s;
    QTest::newRow("RFC 2231 many sections, of a repeated one the first counts")
        << manyRepeatedSections() << "filename"_ba
        << "attachment"_ba << manyRepeatedSectionsText();
    QTest::newRow("RFC 2231 wins over plain")
        << "attachment; filename=\"fallback.txt\"; filename*=utf-8''real.txt"_ba
        << "filename"_ba
        << "attachment"_ba << u"real.txt"_s;
    QTest::newRow("encoded word in quoted value")
        << "attachment; filename=\"=?iso-8859-1?Q?=DCbung.pdf?=\""_ba
        << "filename"_ba
        << "attachment"_ba << u"Übung.pdf"_s;
    QTest::newRow("absent") << "text/plain"_ba
                            << "charset"_ba
                            << "text/plain"_ba << QString();
    // Without a closing quote the value runs to the end of the field.
    QTest::newRow("unterminated quote") << "a; name=\"abc"_ba
                                        << "name"_ba
                                        << "a"_ba << u"abc"_s;
    QTest::newRow("value without parameters") << "inline"_ba
                                              << "filename"_ba
                                              << "inline"_ba << QString();
}

void TstMimeDecoder::parameters()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, param);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const TMimeFieldValue f = TMimeFieldValue::parse(field);
    QCOMPARE(f.value(), value);
    QCOMPARE(f.param(param), expected);
    // QCOMPARE takes a null and an empty string as equal, so the line above cannot tell an absent
    // parameter from an empty one. In the rows, a null expected value stands for absent, and
    // hasParam() has to agree with that.
    QCOMPARE(f.hasParam(param), !expected.isNull());
}

void TstMimeDecoder::quotedPrintableLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("decoded");
    // True when the line ends in a soft break, meaning that the next line continues this one
    // without a line end between them.
    QTest::addColumn<bool>("soft");
    QTest::newRow("plain") << "abc"_ba
                           << "abc"_ba << false;
    QTest::newRow("upper hex") << "a=3Db=C3=A4"_ba
                               << "a=b\xc3\xa4"_ba << false;
    QTest::newRow("lower hex") << "=c3=a4"_ba
                               << "\xc3\xa4"_ba << false;
    QTest::newRow("soft break") << "abc="_ba
                                << "abc"_ba << true;
    // Blanks after the final "=" can be added on the way and do not hide the soft break. In the
    // next row there is no "=", and the blanks are kept as content.
    QTest::newRow("soft break with transport padding") << "abc=  \t"_ba
                                                       << "abc"_ba << true;
    QTest::newRow("trailing blanks kept") << "abc  "_ba
                                          << "abc  "_ba << false;
    QTest::newRow("bad escape stays") << "a=XYb"_ba
                                      << "a=XYb"_ba << false;
    QTest::newRow("escape cut by line end stays") << "a=4"_ba
                                                  << "a=4"_ba << false;
    QTest::newRow("escape then soft break") << "=3D="_ba
                                            << "="_ba << true;
    QTest::newRow("only a soft break") << "="_ba
                                       << ""_ba << true;
    QTest::newRow("run of escapes") << "=D0=9F=D1=80x=E4"_ba
                                    << "\xd0\x9f\xd1\x80x\xe4"_ba << false;
    // Only the broken escape stays as text. The good ones on both sides are still decoded, D0
    // before "=ZZ" and 9F after it.
    QTest::newRow("bad escape inside a run") << "=D0=ZZ=9F"_ba
                                             << "\xd0=ZZ\x9f"_ba << false;
    // The first "=" is not followed by two hex digits and stays. Decoding has to resume right
    // behind it, so that "=41" is still seen and gives "A".
    QTest::newRow("equals sign before an escape") << "==41"_ba
                                                  << "=A"_ba << false;
    QTest::newRow("run ending in a cut escape") << "=D0=9"_ba
                                                << "\xd0=9"_ba << false;
    QTest::newRow("run ending in a soft break") << "=D0=9F="_ba
                                                << "\xd0\x9f"_ba << true;
    // "=9=" is no escape because its second digit is not hex, so "=9" stays as text while the last
    // "=" still counts as the soft break.
    QTest::newRow("run ending in a cut escape and a soft break") << "=D0=9="_ba
                                                                 << "\xd0=9"_ba << true;
}

void TstMimeDecoder::quotedPrintableLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, soft);
    // The output starts with a byte in it, which shows that decodeLine() appends to the buffer and
    // does not clear it.
    QByteArray out = "x";
    QCOMPARE(QuotedPrintable::decodeLine(line, out), soft);
    QCOMPARE(out, "x" + decoded);
}

// The 17 bytes encode to 24 characters, the last one padding. Most widths cut inside a group of
// four, for example after 3 characters at width 3, so the decoder has to keep an unfinished group
// from one call to the next and skip the five junk bytes after each piece.
void TstMimeDecoder::base64AcrossLinesAndJunk()
{
    const QByteArray data = QByteArray::fromHex("00112233445566778899aabbccddeeff10");
    const QByteArray enc = data.toBase64();
    // Cut into pieces of every length, with junk spread in between.
    for (int width = 1; width <= 9; ++width) {
        TBase64Decoder dec;
        QByteArray out;
        for (qsizetype i = 0; i < enc.size(); i += width) {
            const QByteArray piece = enc.mid(i, width) + " \t*\x01\xff";
            // decode() writes into memory that the caller provides and returns how many bytes it
            // wrote. The buffer is sized with maxOutput() of the input length, junk included.
            QByteArray buf(TBase64Decoder::maxOutput(piece.size()), '\0');
            out += buf.left(dec.decode(piece, buf.data()));
        }
        QCOMPARE(out, data);
    }
    // Base64 that goes on after padding starts a new group.
    TBase64Decoder dec;
    // "YQ==" is "a" and "YmM=" is "bc". Stopping for good at the first padding would lose the
    // second group.
    const QByteArray two = "YQ==YmM="_ba;
    QByteArray buf(TBase64Decoder::maxOutput(two.size()), '\0');
    QCOMPARE(buf.left(dec.decode(two, buf.data())), "abc"_ba);
}

void TstMimeDecoder::charsetLabels_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The bytes 93 and 94 are control characters in ISO-8859-1 but curly quotes in Windows-1252,
    // so the row shows which table is really used.
    QTest::newRow("iso-8859-1 is read as windows-1252") << "ISO-8859-1"_ba
                                                        << "\x93x\x94\xe9"_ba << u"“x”é"_s;
    QTest::newRow("koi8-r") << "koi8-r"_ba
                            << "\xf0\xd2\xc9"_ba << u"При"_s;
    QTest::newRow("quoted label") << "\"utf-8\""_ba
                                  << "\xc3\xa4"_ba << u"ä"_s;
    // A us-ascii label says nothing about bytes above 7F, so the content decides: valid UTF-8 is
    // read as such here, and the lone E4 of the next row as a single-byte character.
    QTest::newRow("us-ascii with UTF-8 bytes") << "us-ascii"_ba
                                               << "\xc3\xa4"_ba << u"ä"_s;
    QTest::newRow("us-ascii with Latin-1 bytes") << "us-ascii"_ba
                                                 << "\xe4"_ba << u"ä"_s;
    QTest::newRow("unknown label") << "x-klingon"_ba
                                   << "\xe4"_ba << u"ä"_s;
    // A label that names no known charset is treated like an unknown one, and the bytes decide.
    QTest::newRow("hostile label") << "utf-8//TRANSLIT/../x"_ba
                                   << "\xe4"_ba << u"ä"_s;
    QTest::newRow("invalid bytes in declared UTF-8") << "utf-8"_ba
                                                     << "a\xffz"_ba << u"a\ufffdz"_s;
    QTest::newRow("gb2312 read as GB18030") << "gb2312"_ba
                                            << "\xc4\xe3\xba\xc3"_ba << u"你好"_s;
    QTest::newRow("shift_jis") << "Shift_JIS"_ba
                               << "\x82\xa0"_ba << u"あ"_s;
    // A0 is no valid byte in Shift_JIS, and 82 is the first half of a pair whose second half never
    // comes. Each gives one replacement character, the last one only when the input ends.
    QTest::newRow("invalid byte in shift_jis") << "shift_jis"_ba
                                               << "a\xa0\x82"_ba << u"a\ufffd\ufffd"_s;
    // Windows-1252 assigns no character to 81 and 9D. They become replacement characters while E4
    // between them converts normally, and the next row expects the same when the charset is
    // guessed.
    QTest::newRow("bytes windows-1252 leaves undefined, declared")
        << "iso-8859-1"_ba
        << "a\x81\xe4\x9d"_ba << u"a\ufffd\u00e4\ufffd"_s;
    QTest::newRow("bytes windows-1252 leaves undefined, guessed")
        << "x-klingon"_ba
        << "a\x81\xe4\x9d"_ba << u"a\ufffd\u00e4\ufffd"_s;
    // More output than one round of the conversion loop holds.
    QTest::newRow("long text, declared")
        << "koi8-r"_ba << QByteArray(9000, '\xf0') << QString(9000, QChar(0x041F));
    // The 9000 bytes E4 are not valid UTF-8, so they are read as Windows-1252 and take two bytes
    // each in the output, 18000 in all. The 81 at the end checks that the last round still handles
    // undefined bytes.
    QTest::newRow("long text, guessed")
        << ""_ba << QByteArray(9000, '\xe4') + "\x81" << QString(9000, QChar(0xE4)) + u"\ufffd"_s;
    // The bytes FF FE are the little-endian byte order mark and are not part of the text. The
    // literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape before it. The suffix keeps the final zero byte, which a plain C string would lose.
    QTest::newRow("utf-16 with BOM") << "utf-16"_ba
                                     << "\xff\xfe"
                                        "a\0"_ba
                                     << u"a"_s;
}

void TstMimeDecoder::charsetLabels()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // toUtf8() returns UTF-8 bytes, so the result is turned back into a QString for the
    // comparison.
    QCOMPARE(QString::fromUtf8(Charset::toUtf8(label, bytes)), expected);
}

void TstMimeDecoder::charsetStreamingSplitsSequences()
{
    // A character cut between two pieces comes out whole, wherever the cut is.
    const struct
    {
        const char *label;
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "utf-8", u"Кириллица 日本語"_s.toUtf8(), u"Кириллица 日本語"_s },
        { "koi8-r", "\xeb\xc9\xd2\xc9\xcc\xcc\xc9\xc3\xc1"_ba, u"Кириллица"_s },
        { "shift_jis", "\x93\xfa\x96\x7b\x8c\xea"_ba, u"日本語"_s },
        { "iso-2022-jp", "\x1b$BF|K\\8l\x1b(B"_ba, u"日本語"_s },
    };
    for (const auto &c : cases) {
        // The range includes 0 and the full size, so an empty first or second piece is tried as
        // well. For iso-2022-jp some cuts fall inside the escape sequences that switch character
        // sets, and the converter has to carry that state over too.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            TCharsetConverter conv(c.label);
            QByteArray out;
            conv.feed(c.bytes.left(cut), out);
            conv.feed(c.bytes.mid(cut), out);
            // Called before the comparison because the converter may still hold bytes that wait
            // for their continuation.
            conv.finish(out);
            QCOMPARE(QString::fromUtf8(out), c.text);
        }
    }
    // Unknown charset: the choice is made per line.
    TCharsetConverter conv("");
    QByteArray out;
    // C3 alone could be the start of a UTF-8 character or a whole Windows-1252 one, so nothing can
    // be decided before the line is complete. The first line then is C3 A4, valid UTF-8, and the
    // second is E4, which is not. Both give the same letter.
    conv.feed("\xc3", out);
    conv.feed("\xa4\n\xe4\n", out);
    conv.finish(out);
    QCOMPARE(QString::fromUtf8(out), u"ä\nä\n"_s);
}

void TstMimeDecoder::htmlRendering_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("white space collapses") << "  a \n\t b  "_ba << QStringList { u"a b"_s };
    // The line break between the tags and the empty paragraph add nothing: neither may widen the
    // single blank line between two paragraphs.
    QTest::newRow("paragraphs get one blank line")
        << "<p>a</p><p>b</p>\n<p></p><p>c</p>"_ba
        << QStringList { u"a"_s, u""_s, u"b"_s, u""_s, u"c"_s };
    // A "<" opens a tag only if something that can start one follows. Here it is followed by a
    // space and by ">", whereas in the last row a letter follows and the unfinished tag is
    // dropped.
    QTest::newRow("bare less-than is text") << "1 < 2 <> 3"_ba << QStringList { u"1 < 2 <> 3"_s };
    // "&amp" is decoded even without its semicolon. 1114112 is hexadecimal 110000, one more than
    // the last Unicode code point, and the two numeric references together leave one replacement
    // character.
    QTest::newRow("unknown entity stays")
        << "&bogus; &amp &#0; &#1114112;"_ba << QStringList { u"&bogus; & \ufffd"_s };
    // Inside a script only its own end tag counts. Neither "a<b" nor the quoted "</p>" may be
    // taken as markup, or parts of the script would show up in the text.
    QTest::newRow("script with markup inside")
        << "x<script>if (a<b) { '</p>' }</script>y"_ba << QStringList { u"xy"_s };
    QTest::newRow("style upper case") << "<STYLE>p{}</STYLE>z"_ba << QStringList { u"z"_s };
    QTest::newRow("pre keeps lines")
        << "<pre>a  b\n  c</pre>"_ba << QStringList { u"a  b"_s, u"  c"_s };
    // The ">" inside the quotes does not end the tag. The address of a link is written after its
    // text in angle brackets.
    QTest::newRow("quoted attribute with bracket")
        << "<a href=\"http://x/?a>b\">l</a>"_ba << QStringList { u"l <http://x/?a>b>"_s };
    QTest::newRow("javascript link not shown")
        << "<a href=\"javascript:evil()\">go</a>"_ba << QStringList { u"go"_s };
    QTest::newRow("image alt") << "<img src=x alt='A &amp; B'>"_ba << QStringList { u"[A & B]"_s };
    QTest::newRow("unclosed comment hides the rest") << "a<!-- b"_ba << QStringList { u"a"_s };
    QTest::newRow("cut tag at the end") << "a<b"_ba << QStringList { u"a"_s };
}

void TstMimeDecoder::htmlRendering()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, lines);
    // Byte by byte and all at once must agree.
    for (bool bytewise : { false, true }) {
        // A new renderer for each pass, so the second one starts without state from the first.
        // Feeding single bytes cuts tags, entities and comments at each possible place.
        THtmlToText r;
        QStringList got;
        if (bytewise) {
            for (char c : html)
                r.feed(QByteArrayView(&c, 1));
        } else {
            r.feed(html);
        }
        r.finish();
        for (const QByteArray &l : r.takeLines())
            got.append(QString::fromUtf8(l));
        QCOMPARE(got, lines);
    }
}

// Feeds 2,400,000 bytes without a space or line end, so the renderer has to break the line by
// itself. Each character takes three bytes, and a line length divisible by 3 shows that no cut
// fell inside one.
void TstMimeDecoder::htmlLongLineCutBetweenCharacters()
{
    const QByteArray euro = "\xe2\x82\xac";
    QByteArray html;
    for (int i = 0; i < 800000; ++i)
        html += euro;
    THtmlToText r;
    r.feed(html);
    r.finish();
    const QList<QByteArray> lines = r.takeLines();
    QVERIFY(lines.size() >= 3);
    QByteArray joined;
    for (const QByteArray &l : lines) {
        // A line may pass the limit by at most one three-byte character.
        QVERIFY(l.size() <= THtmlToText::MaxLine + 3);
        QCOMPARE(l.size() % 3, 0);
        joined += l;
    }
    // Joining the pieces must give the input again, so a cut neither drops nor adds a byte.
    QCOMPARE(joined, html);
}

void TstMimeDecoder::headerCaptureForTop()
{
    THeaderCapture cap;
    // The lines vary letter case, blanks around the colon and folding. Of the two subjects the
    // later one counts, and its second line continues the first: the blanks between the encoded
    // words vanish, and the space in the result comes from the underscore.
    for (const char *l : { "Received: from x", "subject: first", "Subject: =?utf-8?q?Zweite?=",
             "  =?utf-8?q?_Zeile?=", "FROM:a@b", "To : c@d", "X-UIDL: 77", "Date: today" })
        cap.feedLine(l);
    // A field is complete only when the next line turns out not to continue it. The last one, here
    // Date, needs this call.
    cap.finish();
    QCOMPARE(cap.fields().Subject, u"Zweite Zeile"_s);
    QCOMPARE(cap.fields().From, u"a@b"_s);
    QCOMPARE(cap.fields().To, u"c@d"_s);
    QCOMPARE(cap.fields().UIDL, u"77"_s);
    QCOMPARE(cap.fields().Date, u"today"_s);

    // The decoder captures the same fields from RETR.
    TMimeDecoder dec;
    dec.beginMessage();
    // The line "\tb" continues the subject, and its tab stays in the value. The empty line ends
    // the header block.
    for (const char *l : { "From: =?utf-8?B?SsO8cmdlbg==?= <j@x>", "To: t@x", "Subject: a", "\tb",
             "Date: d", "X-UIDL: u1", "" })
        dec.feedLine(l);
    dec.endMessage();
    QCOMPARE(dec.Mail_From(), u"Jürgen <j@x>"_s);
    QCOMPARE(dec.Mail_To(), u"t@x"_s);
    QCOMPARE(dec.Mail_Subject(), u"a\tb"_s);
    QCOMPARE(dec.Mail_Date(), u"d"_s);
    QCOMPARE(dec.Mail_UIDL(), u"u1"_s);
}

// Runs three messages through one decoder, each chosen so that something left over from before
// would change its result.
void TstMimeDecoder::stateIsResetForEachMessage()
{
    Run run;
    // Message 1 ends in the middle of a soft line break, inside a part, with an X-UIDL.
    QVERIFY(run.feed({ "X-UIDL: first", "Content-Type: multipart/mixed; boundary=x", "", "--x",
        "Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable", "",
        "carried=" }));
    QCOMPARE(run.dec.Mail_Text().last(), u"carried"_s);
    QCOMPARE(run.dec.Mail_UIDL(), u"first"_s);
    // Message 2: plain, no X-UIDL, no MIME headers.
    QVERIFY(run.feed({ "Subject: two", "", "body=3D" }));
    // A soft break left open would join "carried" to a line of this message, and a leftover
    // quoted-printable encoding would turn "=3D" into "=". The text has to stay exactly as it was
    // sent.
    QCOMPARE(run.dec.Mail_Text(), (QStringList { u"Subject: two"_s, u""_s, u"body=3D"_s }));
    QCOMPARE(run.dec.Mail_UIDL(), QString());
    QCOMPARE(run.dec.Mail_From(), QString());

    // A part's encoding and names do not leak into the next part.
    QVERIFY(run.feed({ "Content-Type: multipart/mixed; boundary=y", "", "--y", "", "text", "--y",
        "Content-Type: application/x-a; name=a.bin", "Content-Transfer-Encoding: base64",
        "Content-Description: first", "", "YWJj", "--y", "Content-Type: application/x-b", "",
        "YWJj", "--y--" }));
    // The first two messages store nothing, so both parts are from the third. Both bodies are the
    // same "YWJj": the base64 part gives "abc", and the part without an encoding keeps the four
    // letters.
    QCOMPARE(run.stored.size(), 2);
    QCOMPARE(run.stored[0].FileName, u"a.bin"_s);
    QCOMPARE(run.stored[1].FileName, QString());
    QCOMPARE(run.stored[1].Description, QString());
    QCOMPARE(run.stored[0].data, "abc"_ba);
    QCOMPARE(run.stored[1].data, "YWJj"_ba);
}

void TstMimeDecoder::textFilePartSizeIsFileSize()
{
    Run run;
    QVERIFY(run.feed({ "Content-Type: multipart/mixed; boundary=z", "", "--z", "", "t", "--z",
        "Content-Type: text/x-log", "", "line 1", "", "line 3", "--z--" }));
    QCOMPARE(run.stored.size(), 1);
    // Lines are joined with CR LF; the one before the delimiter is the delimiter's.
    QCOMPARE(run.stored[0].data, "line 1\r\n\r\nline 3"_ba);
    QCOMPARE(run.stored[0].Size, 16);

    // A single-part text file keeps its last line break.
    Run single;
    QVERIFY(single.feed({ "Content-Type: application/x-calendar", "", "BEGIN", "END" }));
    QCOMPARE(single.stored.size(), 1);
    QCOMPARE(single.stored[0].data, "BEGIN\r\nEND\r\n"_ba);
    // No delimiter follows here, so "END" keeps its line end: 7 bytes for "BEGIN" and 5 for "END".
    QCOMPARE(single.stored[0].Size, 12);
}

// Whether the sink declines the parts or there is no sink at all, the message has to be read to
// its end without failure and its text displayed.
void TstMimeDecoder::partsTheSinkDoesNotTake()
{
    const QList<QByteArray> msg { "Content-Type: multipart/mixed; boundary=q", "", "--q", "", "t",
        "--q", "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "", "R0lGODlh",
        "--q", "Content-Type: text/html", "", "<p>x</p>", "--q--" };
    {
        Run run;
        run.sink.declineAll = true;
        QVERIFY(run.feed(msg));
        QCOMPARE(run.sink.violations, QStringList());
        // Declined parts are still announced to the sink and recorded there, but they get neither
        // data nor an end.
        QCOMPARE(run.stored.size(), 2);
        for (const MemoryPartSink::Part &p : std::as_const(run.stored)) {
            QVERIFY(!p.taken);
            QCOMPARE(p.writes, 0);
            QVERIFY(!p.ended);
        }
        QCOMPARE(run.dec.Mail_Text().last(), u"t"_s);
    }
    {
        // Without a sink the parts are dropped and the text is as it is with one.
        TMimeDecoder dec;
        dec.beginMessage();
        for (const QByteArray &l : msg)
            QVERIFY(dec.feedLine(l));
        dec.endMessage();
        QVERIFY(!dec.failed());
        QCOMPARE(dec.Mail_Text().last(), u"t"_s);
    }
}

// Each row sets at most one point of failure for the first, large part, and says how many writes
// reach the sink before it gives up. A refused write is counted too: with a limit of 20000 bytes
// the first piece already fails and "writes" is 1.
void TstMimeDecoder::partSinkFailures_data()
{
    QTest::addColumn<QByteArray>("encoding"); // of the large part
    QTest::addColumn<qint64>("writeBeyond"); // the sink fails a write beyond this; -1: never
    QTest::addColumn<int>("failBegin"); // the part whose beginPart fails; 0: none
    QTest::addColumn<int>("failEnd"); // the part whose endPart fails; 0: none
    QTest::addColumn<int>("writes"); // the large part's writes
    QTest::addColumn<bool>("whole"); // the large part is kept whole
    QTest::newRow("written whole in two pieces")
        << "base64"_ba << qint64(-1) << 0 << 0 << 2 << true;
    QTest::newRow("base64 part beyond what the sink takes")
        << "base64"_ba << qint64(20000) << 0 << 0 << 1 << false;
    QTest::newRow("text part beyond what the sink takes")
        << "7bit"_ba << qint64(20000) << 0 << 0 << 1 << false;
    // The limit is 262144 bytes. The first piece is accepted and the second goes beyond it, so
    // both writes are made and the part still is not whole.
    QTest::newRow("second piece refused")
        << "base64"_ba << qint64(256 * 1024) << 0 << 0 << 2 << false;
    QTest::newRow("part the sink cannot begin")
        << "base64"_ba << qint64(-1) << 1 << 0 << 0 << false;
    QTest::newRow("part the sink cannot end") << "base64"_ba << qint64(-1) << 0 << 1 << 2 << false;
}

void TstMimeDecoder::partSinkFailures()
{
    QFETCH(QByteArray, encoding);
    QFETCH(qint64, writeBeyond);
    QFETCH(int, failBegin);
    QFETCH(int, failEnd);
    QFETCH(int, writes);
    QFETCH(bool, whole);
    QByteArray big;
    // Fills "big" with the contents expected of the large part. The small part that follows is
    // there to show that decoding goes on.
    const QList<QByteArray> msg = MimeFixtures::largeThenSmall(encoding, big);

    Run run;
    run.sink.failWriteBeyond = writeBeyond;
    run.sink.failBeginOf = failBegin;
    run.sink.failEndOf = failEnd;
    QVERIFY(run.feed(msg));
    // No step after a failed one: no write, no end.
    QCOMPARE(run.sink.violations, QStringList());
    QCOMPARE(run.stored.size(), 2);
    const MemoryPartSink::Part &large = run.stored[0];
    QCOMPARE(large.writes, writes);
    QCOMPARE(large.failed, !whole);
    // "ended" records that endPart was called, not that it succeeded. In the row where the end
    // fails, both "ended" and "failed" are therefore true.
    QCOMPARE(large.ended, whole || failEnd == 1);
    if (whole) {
        QCOMPARE(large.Size, qint32(big.size()));
        // Compared as a plain condition, so a difference does not print the whole part.
        QVERIFY(large.data == big);
    }
    // The message goes on: text and the next part are whole.
    QCOMPARE(run.dec.Mail_Text().last(), u"t"_s);
    QVERIFY(!run.dec.failed());
    QVERIFY(run.stored[1].ended);
    QCOMPARE(run.stored[1].data, "abc"_ba);
    QCOMPARE(run.stored[1].Size, 3);
}

// A line of exactly MaxLineLength bytes is accepted and one byte more fails the message. The
// failure is reported by the return value, failed(), failure() and errorText() together.
void TstMimeDecoder::overlongLineFails()
{
    Run run;
    run.dec.beginMessage();
    QVERIFY(run.dec.feedLine("Content-Type: application/octet-stream"));
    QVERIFY(run.dec.feedLine(""));
    QVERIFY(run.dec.feedLine(QByteArray(TMimeDecoder::MaxLineLength, 'a')));
    QVERIFY(!run.dec.feedLine(QByteArray(TMimeDecoder::MaxLineLength + 1, 'a')));
    QVERIFY(run.dec.failed());
    QCOMPARE(run.dec.failure(), TMimeDecoder::Failure::MessageTooLarge);
    QCOMPARE(run.dec.errorText(), u"a line of the message is longer than 1048576 bytes"_s);
    // The open part was ended with what it had.
    QCOMPARE(run.stored.size(), 1);
    QVERIFY(run.stored[0].ended);
    // Only the accepted line counts. The line end that would follow it is not in the part when the
    // failure closes it.
    QCOMPARE(run.stored[0].Size, TMimeDecoder::MaxLineLength);
    // After a failure further lines are refused, and endMessage() must not store a part again.
    // Only the start of a new message clears the state.
    QVERIFY(!run.dec.feedLine("more"));
    run.dec.endMessage();
    QCOMPARE(run.stored.size(), 1);
    // The next message starts clean.
    QVERIFY(run.feed({ "Subject: ok", "", "fine" }));
    QVERIFY(!run.dec.failed());
    QCOMPARE(run.dec.failure(), TMimeDecoder::Failure::None);
}

void TstMimeDecoder::messageOver2GiBFails()
{
    // Preamble lines are skipped without being looked at, so this is quick.
    TMimeDecoder dec;
    dec.beginMessage();
    QVERIFY(dec.feedLine("Content-Type: multipart/mixed; boundary=b"));
    QVERIFY(dec.feedLine(""));
    // Two bytes less than the longest line, because its line end counts as two more: each line
    // adds exactly 1 MiB to the size of the message.
    const QByteArray mib(TMimeDecoder::MaxLineLength - 2, 'x');
    bool ok = true;
    qint64 lines = 0;
    // The second condition bounds the loop in case the limit is never reported.
    while (ok && lines < 4096) {
        ok = dec.feedLine(mib);
        ++lines;
    }
    QVERIFY(!ok);
    // 2 GiB are 2048 times 1 MiB. The header lines have already used some bytes, so 2047 lines fit
    // and the 2048th fails. It is counted as well, since the counter goes up after each call.
    QCOMPARE(lines, 2048);
    QCOMPARE(dec.failure(), TMimeDecoder::Failure::MessageTooLarge);
    QCOMPARE(dec.errorText(), u"the message is larger than 2 GiB"_s);
}

void TstMimeDecoder::deepNestingKeptAsFile()
{
    Run run;
    QList<QByteArray> msg { "Subject: deep" };
    const int depth = 40;
    // Each round opens one multipart and its first part, whose headers are those of the next
    // round. Level 1 has boundary b0 and level 40 has b39.
    for (int i = 0; i < depth; ++i) {
        msg << "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) << ""
            << "--b" + QByteArray::number(i);
    }
    msg << ""
        << "innermost"
        << "--b" + QByteArray::number(depth - 1) + "--";
    // The innermost boundary is closed above, and the others follow from the inside out, b38 down
    // to b0.
    for (int i = depth - 2; i >= 0; --i)
        msg << "--b" + QByteArray::number(i) + "--";
    QVERIFY(run.feed(msg));
    // Levels 1 to 32 are followed; the 33rd multipart is one file with the rest inside.
    QCOMPARE(run.stored.size(), 1);
    QCOMPARE(run.stored[0].ContentType, u"multipart/mixed"_s);
    const QByteArray &data = run.stored[0].data;
    // The 33rd multipart has boundary b32, as counting starts at 0. Its delimiters are no longer
    // interpreted and end up in the file as they are, with the deeper levels between them.
    QVERIFY(data.startsWith("--b32\r\n"));
    QVERIFY(data.contains("innermost\r\n--b39--\r\n"));
    QVERIFY(data.endsWith("\r\n--b32--"));
    // The nested text is inside the file, so the display text has only the outer header lines and
    // the empty line after them.
    QCOMPARE(run.dec.Mail_Text(),
        (QStringList {
            u"Subject: deep"_s, u"Content-Type: multipart/mixed; boundary=b0"_s, u""_s }));
}

void TstMimeDecoder::mailTextLimit()
{
    const QList<QByteArray> msg { "Subject: big", "", "0123456789", "0123456789", "0123456789" };
    {
        // Without a handler the message cannot be taken.
        TMimeDecoder dec;
        // The first four lines have 12, 0, 10 and 10 characters, 32 together. The fifth would
        // bring the text to 42, so it is the one that does not fit.
        dec.setMailTextLimit(40);
        dec.beginMessage();
        for (const QByteArray &l : msg)
            dec.feedLine(l);
        dec.endMessage();
        QVERIFY(dec.failed());
        QCOMPARE(dec.failure(), TMimeDecoder::Failure::TextTooLong);
        QCOMPARE(dec.errorText(), u"the text of the message is longer than 40 characters"_s);
        QVERIFY(dec.Mail_Text().size() <= 4);
    }
    {
        // With one, each full text is handed over and the rest goes on.
        TMimeDecoder dec;
        dec.setMailTextLimit(40);
        QList<QStringList> delivered;
        // Called before the line that does not fit is added, with the text still complete.
        // Returning true makes the decoder start an empty text with that line, so the handler has
        // to copy what it wants to keep.
        dec.OnMailTextFull = [&]() {
            delivered.append(dec.Mail_Text());
            return true;
        };
        QStringList seen;
        dec.OnMessageData = [&](const QString &l) { seen.append(l); };
        dec.beginMessage();
        for (const QByteArray &l : msg)
            QVERIFY(dec.feedLine(l));
        dec.endMessage();
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered[0],
            (QStringList { u"Subject: big"_s, u""_s, u"0123456789"_s, u"0123456789"_s }));
        QCOMPARE(dec.Mail_Text(), QStringList { u"0123456789"_s });
        // OnMessageData reports each line once, no matter how the lines are spread over the texts
        // handed over.
        QCOMPARE(seen.size(), 5);
    }
    {
        // The HTML rendering does not fit when it is given out: the failure
        // still ends every part that got a file, and no new part begins.
        Run run;
        // The header line has 41 characters and the three paragraphs 15, 16 and 15. That makes 87,
        // so a limit of 60 is passed while the rendering is added. The result of feed() is not
        // checked here because the failure is expected.
        run.dec.setMailTextLimit(60);
        run.feed({ "Content-Type: multipart/mixed; boundary=m", "", "--m",
            "Content-Type: text/html", "", "<p>first paragraph</p><p>second paragraph</p>",
            "<p>third paragraph</p>", "--m", "Content-Type: application/pdf", "", "x", "--m--" });
        QVERIFY(run.dec.failed());
        // Only the HTML part was begun; the PDF part after it must not reach the sink.
        QCOMPARE(run.stored.size(), 1);
        QCOMPARE(run.stored[0].ContentType, u"text/html"_s);
        QVERIFY(run.stored[0].ended);
        QCOMPARE(run.sink.violations, QStringList());
    }
}

void TstMimeDecoder::longTextWithoutLineEnds()
{
    // 3 MiB of three-byte characters in base64, no line end, no charset.
    const QString text(1024 * 1024, QChar(0x20AC));
    const QByteArray b64 = text.toUtf8().toBase64();
    TMimeDecoder dec;
    dec.beginMessage();
    dec.feedLine("Content-Transfer-Encoding: base64");
    dec.feedLine("");
    // The encoded text has 4,194,304 characters, and the last line gets the 16 that remain after
    // full lines of 76. The minimum keeps the slice inside the array.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        QVERIFY(dec.feedLine(QByteArrayView(b64).sliced(i, qMin<qsizetype>(76, b64.size() - i))));
    dec.endMessage();
    QVERIFY(!dec.failed());
    // Skips the one header line and the empty line after it.
    const QStringList body = dec.Mail_Text().mid(2);
    QVERIFY(body.size() >= 3);
    for (const QString &l : body)
        QVERIFY(l.toUtf8().size() <= TMimeDecoder::MaxLineLength);
    QCOMPARE(body.join(QString()), text);
}

void TstMimeDecoder::headersOnlyMessage()
{
    Run run;
    // The input ends inside the header block, without an empty line. Ending the message has to
    // complete the block, add that line to the text and store the image as a part without data.
    QVERIFY(run.feed({ "Subject: only", "Content-Type: image/png" }));
    QCOMPARE(run.dec.Mail_Text(),
        (QStringList { u"Subject: only"_s, u"Content-Type: image/png"_s, u""_s }));
    QCOMPARE(run.stored.size(), 1);
    QCOMPARE(run.stored[0].Size, 0);
    QCOMPARE(run.stored[0].ContentType, u"image/png"_s);

    // A message without any line.
    QVERIFY(run.feed({}));
    // The empty line that ends the header block is there even if no header came.
    QCOMPARE(run.dec.Mail_Text(), QStringList { QString() });
}

void TstMimeDecoder::nulAndControlCharacters()
{
    TMimeDecoder dec;
    dec.beginMessage();
    // The length is given because the string contains a zero byte, where the constructor would
    // otherwise stop. In a header field that byte becomes a space, while in the body below it
    // becomes a replacement character.
    dec.feedLine(QByteArray("Subject: a\0b", 12));
    dec.feedLine("Content-Type: text/plain; charset=utf-8");
    dec.feedLine("Content-Transfer-Encoding: base64");
    dec.feedLine("");
    // "x\0y\rz\r\nw" and a lone CR: the mailbox splits lines at CR and LF alike.
    dec.feedLine(QByteArray("x\0y\rz\r\nw", 8).toBase64());
    dec.endMessage();
    QCOMPARE(dec.Mail_Text(),
        (QStringList { u"Subject: a b"_s, u"Content-Type: text/plain; charset=utf-8"_s,
            u"Content-Transfer-Encoding: base64"_s, u""_s, u"x\ufffdy"_s, u"z"_s, u"w"_s }));
}

// Provides main() with a QCoreApplication, so the tests run without a display. The include below
// it is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstMimeDecoder)
#include "tst_mimedecoder.moc"
