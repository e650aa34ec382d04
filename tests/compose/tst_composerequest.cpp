// Compose requests from other programs: mailto: links (RFC 6068) and the --compose command
// line, and the form a request travels in to the running program.

#include "core/compose/composecommandline.h"
#include "core/compose/composerequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks three ways into a ComposeRequest: ParseMailtoUrl for a link, ParseCommandLine for an
// argument list, and deserialize for the bytes that serialize writes. Each _data slot fills a
// table whose rows Qt Test hands one by one to the slot of the same name, where QTEST compares a
// value with the column it names. initTestCase runs first and writes the files that the command
// line rows name by relative path, so those rows depend on it. A refused link or byte form shows
// as an empty optional, a refused command line as an error text beside an empty request.
class TestComposeRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mailto_data();
    void mailto();
    void notMailto_data();
    void notMailto();
    void commandLine_data();
    void commandLine();
    void badCommandLine_data();
    void badCommandLine();
    void bodyFileLines_data();
    void bodyFileLines();
    void withoutComposeNothingIsTaken_data();
    void withoutComposeNothingIsTaken();
    void serializedFormComesBack();
    void damagedFormIsRefused_data();
    void damagedFormIsRefused();

private:
    // Base folder for the relative paths in the command line rows. QTemporaryDir deletes it with
    // its content when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestComposeRequest::initTestCase()
{
    // A failure here makes Qt Test skip the test slots, which would otherwise report missing files
    // instead of the real cause.
    QVERIFY(m_dir.isValid());
    // Needed twice: as an attachment that exists but is no regular file, and as a step in the path
    // folder/../a.pdf.
    QDir(m_dir.path()).mkdir(u"folder"_s);
    // body.txt has CRLF line ends, an empty line and a non-ASCII letter, so its expected text
    // "Hello,", "second line", "", "Änd" covers all three. The last CRLF ends the fourth line and
    // starts no fifth. The blank in "b c.txt" checks that a file name stays one argument.
    for (const auto &[name, data] :
        { std::pair { "body.txt", QByteArray("Hello,\r\nsecond line\r\n\r\nÄnd\r\n") },
            std::pair { "a.pdf", QByteArray("%PDF") }, std::pair { "b c.txt", QByteArray("x") } }) {
        // Declared inside the loop, so its destructor closes and flushes each file before a later
        // slot reads it.
        QFile f(m_dir.filePath(QString::fromUtf8(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
}

void TestComposeRequest::mailto_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QString>("inReplyTo");

    // The path is not split at its comma: "a@b,c@d" is one entry, so the size of the to list is
    // not the number of recipients.
    QTest::newRow("addresses only")
        << u"mailto:a@b,c@d"_s << QStringList { u"a@b,c@d"_s } << QStringList {} << QStringList {}
        << QString() << QStringList {} << QString();
    // %0D%0A decodes to one line end, so the body gives two lines with no empty one between. %3C
    // and %3E come back as the angle brackets that stay part of inReplyTo.
    QTest::newRow("every field")
        << u"mailto:a@b?subject=Hi%20there&cc=c@d&bcc=e@f&body=line%201%0D%0Aline%202&in-reply-to=%3C1@x%3E"_s
        << QStringList { u"a@b"_s } << QStringList { u"c@d"_s } << QStringList { u"e@f"_s }
        << u"Hi there"_s << QStringList { u"line 1"_s, u"line 2"_s } << u"<1@x>"_s;
    QTest::newRow("scheme and field names in any case")
        << u"MailTo:a@b?SUBJECT=x&Cc=c@d"_s << QStringList { u"a@b"_s } << QStringList { u"c@d"_s }
        << QStringList {} << u"x"_s << QStringList {} << QString();
    // Every to field appends an entry of its own behind the path's, in URL order, so the list has
    // three entries.
    QTest::newRow("to field adds to the path's addresses")
        << u"mailto:a@b?to=c@d&to=e@f"_s << QStringList { u"a@b"_s, u"c@d"_s, u"e@f"_s }
        << QStringList {} << QStringList {} << QString() << QStringList {} << QString();
    // The empty path must not leave an empty first entry: the list has one element, not two.
    QTest::newRow("no path address, to field only")
        << u"mailto:?to=a@b&subject=s"_s << QStringList { u"a@b"_s } << QStringList {}
        << QStringList {} << u"s"_s << QStringList {} << QString();
    // %C3%BC and %C3%9F are two bytes each and become the single letters ü and ß. A plus means a
    // blank only in web form encoding, so "+1" has to survive.
    QTest::newRow("percent-decoded UTF-8, plus stays a plus")
        << u"mailto:%22Smith,%20J%22%20%3Cj@x%3E?subject=Gr%C3%BC%C3%9Fe+1"_s
        << QStringList { u"\"Smith, J\" <j@x>"_s } << QStringList {} << QStringList {}
        << u"Grüße+1"_s << QStringList {} << QString();
    // A link can come from any web page, so it must not be able to choose a local file to send or
    // set the sender. Only the subject is taken here, and mailto() checks that the attachment list
    // is empty.
    QTest::newRow("attach and other headers ignored")
        << u"mailto:a@b?attach=/home/u/.ssh/id_rsa&attachment=file:///etc/passwd&from=evil@x&x-y=1&subject=s"_s
        << QStringList { u"a@b"_s } << QStringList {} << QStringList {} << u"s"_s << QStringList {}
        << QString();
    // Fields have to be cut apart before they are decoded. Decoded first, "a%26b%3Dc" would end
    // the subject at "a" and start a field named b.
    QTest::newRow("ampersand and equals inside a value")
        << u"mailto:a@b?subject=a%26b%3Dc&body=x"_s << QStringList { u"a@b"_s } << QStringList {}
        << QStringList {} << u"a&b=c"_s << QStringList { u"x"_s } << QString();
    // A lone LF or CR ends a line, yet the CRLF pair in the row with every field counts once, so
    // the pair has to be recognised before its single characters.
    QTest::newRow("bare LF and CR in the body are line ends")
        << u"mailto:a@b?body=one%0Atwo%0Dthree"_s << QStringList { u"a@b"_s } << QStringList {}
        << QStringList {} << QString() << QStringList { u"one"_s, u"two"_s, u"three"_s }
        << QString();
    // "subject" has no equals sign and "=x" has no name. Both are passed over without ending the
    // parse, since the cc field behind them still arrives.
    QTest::newRow("field without value or name skipped")
        << u"mailto:a@b?subject&=x&cc=c@d"_s << QStringList { u"a@b"_s } << QStringList { u"c@d"_s }
        << QStringList {} << QString() << QStringList {} << QString();
}

void TestComposeRequest::mailto()
{
    QFETCH(QString, url);
    const std::optional<ComposeRequest> r = ParseMailtoUrl(url);
    // QVERIFY leaves the slot on failure, so the lines below do not read from an empty optional.
    QVERIFY(r);
    QTEST(r->to, "to");
    QTEST(r->cc, "cc");
    QTEST(r->bcc, "bcc");
    QTEST(r->subject, "subject");
    QTEST(r->text, "text");
    QTEST(r->inReplyTo, "inReplyTo");
    // Holds for every row, so it needs no column.
    QVERIFY(r->attachments.isEmpty());
}

// Each row contains a usable address, so what is tested is the scheme alone. "xmailto:" would pass
// a search for "mailto:" that is not tied to the start of the string.
void TestComposeRequest::notMailto_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("plain address") << u"a@b"_s;
    QTest::newRow("http link") << u"http://x/?to=a@b"_s;
    QTest::newRow("scheme in the middle") << u"xmailto:a@b"_s;
}

void TestComposeRequest::notMailto()
{
    QFETCH(QString, url);
    QVERIFY(!ParseMailtoUrl(url));
}

void TestComposeRequest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QStringList>("bcc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QStringList>("attachments"); // relative to the test folder

    // Repeated --to and --attach options add up in the order given, and "Ann <c@d>" keeps its name
    // inside one string.
    QTest::newRow("every option") << QStringList { u"--compose"_s, u"--to"_s, u"a@b"_s, u"--to"_s,
        u"Ann <c@d>"_s, u"--cc"_s, u"e@f"_s, u"--bcc"_s, u"g@h"_s, u"--subject"_s, u"Report"_s,
        u"--body-file"_s, u"body.txt"_s, u"--attach"_s, u"a.pdf"_s, u"--attach"_s, u"b c.txt"_s }
                                  << QStringList { u"a@b"_s, u"Ann <c@d>"_s }
                                  << QStringList { u"e@f"_s } << QStringList { u"g@h"_s }
                                  << u"Report"_s
                                  << QStringList { u"Hello,"_s, u"second line"_s, QString(),
                                         u"Änd"_s }
                                  << QStringList { u"a.pdf"_s, u"b c.txt"_s };
    // Only the first equals sign separates name from value, so --subject=x=y gives "x=y". The path
    // folder/../a.pdf is expected as plain a.pdf, so the parser has to clean it.
    QTest::newRow("name=value forms")
        << QStringList { u"--compose"_s, u"--to=a@b"_s, u"--subject=x=y"_s,
               u"--attach=folder/../a.pdf"_s }
        << QStringList { u"a@b"_s } << QStringList {} << QStringList {} << u"x=y"_s
        << QStringList {} << QStringList { u"a.pdf"_s };
    // The URL's addresses come before those of the options even though --cc stands first in the
    // arguments. Its attach field is ignored although a.pdf exists in the folder.
    QTest::newRow("mailto URL with options added")
        << QStringList { u"--compose"_s, u"--cc"_s, u"x@y"_s,
               u"mailto:a@b?cc=c@d&subject=From%20URL&attach=a.pdf"_s }
        << QStringList { u"a@b"_s } << QStringList { u"c@d"_s, u"x@y"_s } << QStringList {}
        << u"From URL"_s << QStringList {} << QStringList {};
    // Subject and body hold one value each, so an option replaces the URL's value, where address
    // lists are joined instead.
    QTest::newRow("options win over the URL's subject and body")
        << QStringList { u"--compose"_s, u"mailto:a@b?subject=url&body=url"_s, u"--subject"_s,
               u"option"_s, u"--body-file"_s, u"body.txt"_s }
        << QStringList { u"a@b"_s } << QStringList {} << QStringList {} << u"option"_s
        << QStringList { u"Hello,"_s, u"second line"_s, QString(), u"Änd"_s } << QStringList {};
    QTest::newRow("compose alone")
        << QStringList { u"--compose"_s } << QStringList {} << QStringList {} << QStringList {}
        << QString() << QStringList {} << QStringList {};
    // The argument after an option that needs a value is taken as it stands: the subject becomes
    // "--to", the to list stays empty and no error arises.
    QTest::newRow("value that looks like an option")
        << QStringList { u"--compose"_s, u"--subject"_s, u"--to"_s } << QStringList {}
        << QStringList {} << QStringList {} << u"--to"_s << QStringList {} << QStringList {};
    QTest::newRow("URL after --") << QStringList { u"--compose"_s, u"--"_s, u"mailto:a@b"_s }
                                  << QStringList { u"a@b"_s } << QStringList {} << QStringList {}
                                  << QString() << QStringList {} << QStringList {};
}

void TestComposeRequest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, attachments);
    const CommandLineRequest r = ParseCommandLine(arguments, m_dir.path());
    // Compared first, so that a failing row prints the parser's message and not just a differing
    // list.
    QCOMPARE(r.error, QString());
    QVERIFY(r.compose);
    QTEST(r.request.to, "to");
    QTEST(r.request.cc, "cc");
    QTEST(r.request.bcc, "bcc");
    QTEST(r.request.subject, "subject");
    QTEST(r.request.text, "text");
    // The request holds full paths, but the temporary folder's name changes with each run, so the
    // expected ones are put together here.
    QStringList absolute;
    for (const QString &a : attachments)
        absolute += QDir(m_dir.path()).filePath(a);
    QCOMPARE(r.request.attachments, absolute);
}

// Messages are compared whole, so a change of wording in the parser needs the same change here.
void TestComposeRequest::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option")
        << QStringList { u"--compose"_s, u"--from"_s, u"x"_s } << u"Unknown option: --from"_s;
    QTest::newRow("missing value")
        << QStringList { u"--compose"_s, u"--to"_s } << u"The option --to needs a value."_s;
    // The separate form and the name=value form count as the same option.
    QTest::newRow("subject twice") << QStringList { u"--compose"_s, u"--subject"_s, u"a"_s,
        u"--subject=b"_s } << u"The option --subject can be given only once."_s;
    // Even the same file given again is refused: repetition counts, not a difference in value.
    QTest::newRow("body file twice") << QStringList { u"--compose"_s, u"--body-file"_s,
        u"body.txt"_s, u"--body-file"_s, u"body.txt"_s }
                                     << u"The option --body-file can be given only once."_s;
    // The part after the colon is the system's own message for a missing file. The path is shown
    // as typed, not joined with the folder.
    QTest::newRow("missing body file")
        << QStringList { u"--compose"_s, u"--body-file"_s, u"none.txt"_s }
        << u"The message text cannot be read from none.txt: No such file or directory"_s;
    QTest::newRow("missing attachment") << QStringList { u"--compose"_s, u"--attach"_s,
        u"none.bin"_s } << u"The file to attach does not exist: none.bin"_s;
    QTest::newRow("folder as attachment") << QStringList { u"--compose"_s, u"--attach"_s,
        u"folder"_s } << u"The file to attach is not a regular file: folder"_s;
    // A bare address is not taken as a recipient; it needs --to or a mailto: URL.
    QTest::newRow("not a mailto URL")
        << QStringList { u"--compose"_s, u"a@b"_s } << u"This is not a mailto: URL: a@b"_s;
    QTest::newRow("two URLs") << QStringList { u"--compose"_s, u"mailto:a@b"_s,
        u"mailto:c@d"_s } << u"Only one mailto: URL can be given; mailto:c@d is one too many."_s;
}

void TestComposeRequest::badCommandLine()
{
    QFETCH(QStringList, arguments);
    const CommandLineRequest r = ParseCommandLine(arguments, m_dir.path());
    QTEST(r.error, "error");
    // An error leaves nothing half filled. With two URLs the first one is good, yet its a@b must
    // not be in the request.
    QCOMPARE(r.request, ComposeRequest());
}

void TestComposeRequest::bodyFileLines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");
    // A line end closes a line and does not separate two, so "a\nb\n" gives two lines and no empty
    // third.
    QTest::newRow("LF lines") << QByteArray("a\nb\n") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("no line end at the end")
        << QByteArray("a\r\nb") << QStringList { u"a"_s, u"b"_s };
    // Four line ends give four lines: two empty ones, "a", and one more empty one.
    QTest::newRow("empty lines kept")
        << QByteArray("\n\na\n\n") << QStringList { QString(), QString(), u"a"_s, QString() };
    // An empty file gives an empty list, not a list holding one empty string.
    QTest::newRow("empty file") << QByteArray() << QStringList {};
}

void TestComposeRequest::bodyFileLines()
{
    QFETCH(QByteArray, data);
    QFile f(m_dir.filePath(u"lines.txt"_s));
    // Every row writes to the same file, so the content of the row before has to go first.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    // Writes the buffer to disk before ParseCommandLine opens the same file by name; f itself
    // stays in scope until the slot ends.
    f.close();
    // fileName() already includes the path of m_dir, so the folder argument is left out.
    const CommandLineRequest r
        = ParseCommandLine({ u"--compose"_s, u"--body-file"_s, f.fileName() });
    QCOMPARE(r.error, QString());
    QTEST(r.request.text, "lines");
}

void TestComposeRequest::withoutComposeNothingIsTaken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("address argument") << QStringList { u"mailto:a@b"_s };
    // With --compose an unknown option is an error, as the "--from" row of badCommandLine shows;
    // without it the parser reports none.
    QTest::newRow("unknown option as before") << QStringList { u"--whatever"_s, u"a@b"_s };
    // Behind "--" the word is a plain argument, so it does not switch composing on.
    QTest::newRow("--compose after --") << QStringList { u"--"_s, u"--compose"_s };
}

void TestComposeRequest::withoutComposeNothingIsTaken()
{
    QFETCH(QStringList, arguments);
    const CommandLineRequest r = ParseCommandLine(arguments, m_dir.path());
    QVERIFY(!r.compose);
    QCOMPARE(r.error, QString());
}

void TestComposeRequest::serializedFormComesBack()
{
    ComposeRequest r;
    r.to = { u"\"Smith, J\" <j@x>"_s, u"a@b"_s };
    r.cc = { u"Jürgen <j@y>"_s };
    r.bcc = { u"b@c"_s };
    // Bar, tab, quotes, backslash and an empty line are what a format built on separators or
    // escapes could lose, so they are spread over the subject and text.
    r.subject = u"Süb|ject\t\"x\""_s;
    r.text = { u"one"_s, QString(), u"three \\ \u00e9"_s };
    r.inReplyTo = u"<1@x>"_s;
    r.attachments = { u"/tmp/a b/ü.pdf"_s };
    const std::optional<ComposeRequest> back = ComposeRequest::deserialize(r.serialize());
    QVERIFY(back);
    QCOMPARE(*back, r);
    // A request with nothing in it must come back as a filled optional holding an empty request,
    // not as an empty optional.
    QCOMPARE(ComposeRequest::deserialize(ComposeRequest().serialize()), ComposeRequest());
}

void TestComposeRequest::damagedFormIsRefused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("not JSON") << QByteArray("to=a@b");
    // Valid JSON, but not an object.
    QTest::newRow("array") << QByteArray("[1]");
    // The address list is well formed; the version number alone gets the form refused.
    QTest::newRow("other version") << QByteArray(R"({"version":2,"to":["a@b"]})");
    // One entry of the wrong type refuses the whole form; it is not dropped to keep the rest.
    QTest::newRow("list of numbers") << QByteArray(R"({"version":1,"to":[1]})");
    QTest::newRow("subject not text") << QByteArray(R"({"version":1,"subject":[]})");
}

void TestComposeRequest::damagedFormIsRefused()
{
    QFETCH(QByteArray, data);
    QVERIFY(!ComposeRequest::deserialize(data));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestComposeRequest)
#include "tst_composerequest.moc"
