// The UU-decoder: texts encoded by Python's binascii come back byte for byte; names from the
// mail stay inside the folder and never replace a file; malformed lines stop the run.

#include "core/mime/uudecoder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using UUDecode::Status;

namespace {

// Python's own encoder, line by line as uuencode writes a file: begin, 45-byte lines, the
// zero-length line, end.
QByteArray pythonEncode(const QByteArray &data, const QByteArray &name, bool backtick)
{
    static const char *Script = R"(
import sys, binascii
data = sys.stdin.buffer.read()
backtick = sys.argv[2] == '1'
out = [b'begin 644 ' + sys.argv[1].encode('utf-8', 'surrogateescape')]
for i in range(0, len(data), 45):
    out.append(binascii.b2a_uu(data[i:i + 45], backtick=backtick).rstrip(b'\n'))
out.append(b'`' if backtick else b' ')
out.append(b'end')
sys.stdout.buffer.write(b'\n'.join(out) + b'\n')
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(Script), QString::fromUtf8(name),
            backtick ? QStringLiteral("1") : QStringLiteral("0") });
    if (!python.waitForStarted())
        qFatal("/usr/bin/python3 did not start");
    python.write(data);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("python3 failed: %s", python.readAllStandardError().constData());
    return python.readAllStandardOutput();
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

QByteArray stripTrailingBlanks(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        while (line.endsWith(' '))
            line.chop(1);
    }
    return lines.join('\n');
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Every name in the folder but the input.
QStringList outputs(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QString(UUDecode::InputName));
    names.sort();
    return names;
}

} // namespace

class TestUUDecoder : public QObject
{
    Q_OBJECT

private:
    // A program folder with its "uucode" folder; the input goes into the latter.
    struct Folders
    {
        QTemporaryDir root;
        QString uucode;
        Folders()
        {
            uucode = root.path() + QStringLiteral("/uucode");
            QDir().mkpath(uucode);
        }
        UUDecode::Result run(const QByteArray &input)
        {
            QFile f(uucode + u'/' + QString(UUDecode::InputName));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(input);
            f.close();
            return UUDecode::decodeFile(uucode);
        }
    };

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("backtick");
        QTest::addColumn<QByteArray>("transform");

        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        // Lines whose last bytes are zero end in blanks, which a stripping server removes.
        QByteArray zeroTails;
        for (int i = 0; i < 20; ++i)
            zeroTails += randomBytes(42, quint32(i)) + QByteArray(3, '\0');
        const struct
        {
            const char *name;
            QByteArray data;
        } payloads[] = {
            { "empty", QByteArray() },
            { "one byte", QByteArray("\x7f") },
            { "two bytes", QByteArray("\xff\x00", 2) },
            { "three bytes", QByteArray("abc") },
            { "44 bytes", randomBytes(44, 1) },
            { "45 bytes (one full line)", randomBytes(45, 2) },
            { "46 bytes", randomBytes(46, 3) },
            { "every byte value", all },
            { "zero bytes at line ends", zeroTails },
            { "all zero", QByteArray(200, '\0') },
            { "100 KB random", randomBytes(100 * 1024, 4) },
        };
        for (const auto &p : payloads) {
            for (const bool backtick : { false, true }) {
                for (const char *transform : { "", "crlf", "strip" }) {
                    // A grave accent encoder leaves no blanks to strip.
                    if (backtick && QByteArrayView(transform) == "strip")
                        continue;
                    // Lines of nothing but zero bytes lose every character but their length
                    // to stripping, which no decoder can tell from a cut line.
                    if (QByteArrayView(p.name) == "all zero"
                        && QByteArrayView(transform) == "strip")
                        continue;
                    QTest::addRow("%s, %s%s%s", p.name, backtick ? "grave accents" : "blanks",
                        *transform ? ", " : "", transform)
                        << p.data << backtick << QByteArray(transform);
                }
            }
        }
    }

    void roundTrip()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, backtick);
        QFETCH(QByteArray, transform);
        QByteArray text = "Hello,\nhere is the file.\n\n" + pythonEncode(data, "pic.gif", backtick)
            + "\n-- \nsignature\n";
        if (transform == "crlf")
            text.replace("\n", "\r\n");
        if (transform == "strip")
            text = stripTrailingBlanks(text);

        Folders f;
        const QString before = QDir::currentPath();
        int started = 0;
        int lines = 0;
        int lastRemaining = -1;
        UUDecode::Progress progress;
        progress.started = [&](int count, const QString &name) {
            ++started;
            QCOMPARE(count, int(text.count('\n')));
            QCOMPARE(name, QStringLiteral("pic.gif"));
        };
        progress.line = [&](int remaining) {
            ++lines;
            lastRemaining = remaining;
        };
        writeFile(f.uucode + QStringLiteral("/mavreltemp.uue"), text);
        const UUDecode::Result result
            = UUDecode::decodeFile(f.uucode, QString(UUDecode::InputName), progress);
        QCOMPARE(result.status, Status::Finished);
        QCOMPARE(UUDecode::statusText(result), QStringLiteral("Finished"));
        QCOMPARE(result.outputName, QStringLiteral("pic.gif"));
        QCOMPARE(result.outputPath, f.uucode + QStringLiteral("/pic.gif"));
        QCOMPARE(readFile(result.outputPath), data);
        QCOMPARE(outputs(f.uucode), QStringList { QStringLiteral("pic.gif") });
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(started, 1);
        // One step per line after the begin line, up to and with the end line.
        QCOMPARE(lines, int((data.size() + 44) / 45) + 2);
        // The count covers the whole text: what stands before the begin line and after the
        // end line is never counted down.
        QCOMPARE(lastRemaining, 7);
        QCOMPARE(result.remaining, 7);
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");

        // Groups of known bytes: "abc" is "86)C", three zero bytes "````" or four blanks.
        QTest::newRow("three groups of 45 bytes, then 3, blank line, empty line") << QByteArray("M"
            + QByteArray("86)C").repeated(15) + "\n" + "M" + QByteArray("86)C").repeated(15) + "\n"
            + "M" + QByteArray("86)C").repeated(15)
            + "\n#86)C\n \n\nend\n") << int(Status::Finished) << QByteArray("abc").repeated(46);
        QTest::newRow("length 6 with eight characters")
            << QByteArray("&86)C86)C\nend\n") << int(Status::Finished) << QByteArray("abcabc");
        QTest::newRow("length 5 drops the third byte of the second group")
            << QByteArray("%86)C86)C\nend\n") << int(Status::Finished) << QByteArray("abcab");
        QTest::newRow("grave accent is a line of nothing")
            << QByteArray("#86)C\n`\nend\n") << int(Status::Finished) << QByteArray("abc");
        QTest::newRow("grave accents inside data are zero bits")
            << QByteArray("#````\nend\n") << int(Status::Finished) << QByteArray(3, '\0');
        QTest::newRow("grave accent line with text after it writes nothing")
            << QByteArray("#86)C\n`garbage\nend\n") << int(Status::Finished) << QByteArray("abc");
        QTest::newRow("stripped padding blanks of the last group are padded back")
            << QByteArray("!80\nend\n") << int(Status::Finished) << QByteArray("a");
        QTest::newRow("a whole group of stripped zero blanks is padded back")
            << QByteArray("&86)C\nend\n") << int(Status::Finished) << QByteArray("abc\0\0\0", 6);
        QTest::newRow("one check character after the groups is allowed")
            << QByteArray("#86)CM\nend\n") << int(Status::Finished) << QByteArray("abc");
        QTest::newRow("end with trailing blanks ends the file")
            << QByteArray("#86)C\nend   \n#86)C\n") << int(Status::Finished) << QByteArray("abc");
        QTest::newRow("end with CR LF and blanks ends the file")
            << QByteArray("#86)C\r\nend \r\nnot uuencoded at all\r\n") << int(Status::Finished)
            << QByteArray("abc");
        QTest::newRow("text after the end line is ignored")
            << QByteArray("#86)C\nend\nbegin 644 second\n#86)C\nend\n") << int(Status::Finished)
            << QByteArray("abc");
        QTest::newRow("a missing end line ends at the end of the text")
            << QByteArray("#86)C\n#86)C") << int(Status::Finished) << QByteArray("abcabc");

        QTest::newRow("long length character: M with one group")
            << QByteArray("M86)C\nend\n") << int(Status::DecodeError) << QByteArray();
        // Eight stripped blanks cannot be told from a line cut short.
        QTest::newRow("long length character: no groups at all")
            << QByteArray("&\nend\n") << int(Status::DecodeError) << QByteArray();
        QTest::newRow("long length character: a 45-byte line cut in half")
            << QByteArray("M" + QByteArray("86)C").repeated(7) + "\nend\n")
            << int(Status::DecodeError) << QByteArray();
        QTest::newRow("short length character: one byte with two groups")
            << QByteArray("!86)C86)C\nend\n") << int(Status::DecodeError) << QByteArray();
        QTest::newRow("length character out of range")
            << QByteArray("a86)C\nend\n") << int(Status::DecodeError) << QByteArray();
        QTest::newRow("character out of range in a group")
            << QByteArray("#86)c\nend\n") << int(Status::DecodeError) << QByteArray();
        QTest::newRow("a signature without an end line is no encoded text")
            << QByteArray("#86)C\n-- \nJohn Smith\n") << int(Status::DecodeError) << QByteArray();
    }

    void lines()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        Folders f;
        const UUDecode::Result result = f.run("begin 644 pic.gif\n" + body);
        QCOMPARE(int(result.status), status);
        if (result.status == Status::Finished) {
            QCOMPARE(readFile(f.uucode + QStringLiteral("/pic.gif")), expected);
        } else {
            QCOMPARE(UUDecode::statusText(result), QStringLiteral("Error: decoding file"));
            QVERIFY(result.errorLine > 1);
            // A run that fails leaves neither the output nor its temporary file.
            QCOMPARE(outputs(f.uucode), QStringList());
        }
    }

    void beginLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");

        const QByteArray data = "#86)C\nend\n";
        QTest::newRow("begin the day is text") << QByteArray("begin the day\nwith coffee\nend\n")
                                               << int(Status::NothingToDecode) << QString();
        QTest::newRow("begin the day, then a file")
            << QByteArray("begin the day\n#86)C\nbegin 644 a.bin\n" + data) << int(Status::Finished)
            << QStringLiteral("a.bin");
        QTest::newRow("four-digit mode")
            << QByteArray("begin 0644 longfilename.txt\n" + data) << int(Status::Finished)
            << QStringLiteral("longfilename.txt");
        QTest::newRow("two-digit mode is text")
            << QByteArray("begin 64 x\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("five-digit mode is text")
            << QByteArray("begin 06444 x\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("8 is no octal digit")
            << QByteArray("begin 648 x\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("mode without a name is text")
            << QByteArray("begin 644\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("mode and blanks without a name is text")
            << QByteArray("begin 644   \n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("capital Begin is text")
            << QByteArray("Begin 644 x\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("begin indented is text")
            << QByteArray(" begin 644 x\n" + data) << int(Status::NothingToDecode) << QString();
        QTest::newRow("begin line last")
            << QByteArray("text\nbegin 644 x") << int(Status::NothingToDecode) << QString();
        QTest::newRow("no begin line")
            << QByteArray("just text\n") << int(Status::NothingToDecode) << QString();
        QTest::newRow("name with blanks inside, trailing ones dropped")
            << QByteArray("begin 644 my file.txt  \n" + data) << int(Status::Finished)
            << QStringLiteral("my file.txt");
        QTest::newRow("UTF-8 name") << QByteArray("begin 644 gr\xc3\xbc\xc3\x9f.txt\n" + data)
                                    << int(Status::Finished) << QStringLiteral("grüß.txt");
        QTest::newRow("same name as the input, any case")
            << QByteArray("begin 644 MavrelTemp.UUE\n" + data) << int(Status::SameNameAsInput)
            << QStringLiteral("MavrelTemp.UUE");
    }

    void beginLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(QString, name);
        Folders f;
        const UUDecode::Result result = f.run(text);
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.outputName, name);
        if (result.status == Status::Finished) {
            QCOMPARE(readFile(f.uucode + u'/' + name), QByteArray("abc"));
            QCOMPARE(outputs(f.uucode), QStringList { name });
        } else {
            QCOMPARE(outputs(f.uucode), QStringList());
        }
        if (result.status == Status::NothingToDecode)
            QCOMPARE(UUDecode::statusText(result), QStringLiteral("Error: nothing to decode!"));
        if (result.status == Status::SameNameAsInput)
            QCOMPARE(UUDecode::statusText(result),
                QStringLiteral("Error: output file has the same name as the input file"));
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("written"); // empty: refused

        QTest::newRow("plain") << QByteArray("pic.gif") << QStringLiteral("pic.gif");
        QTest::newRow("parent folder") << QByteArray("../mime.def") << QStringLiteral("mime.def");
        QTest::newRow("absolute path") << QByteArray("/etc/x") << QStringLiteral("x");
        QTest::newRow("backslash parent") << QByteArray("..\\x") << QStringLiteral("x");
        QTest::newRow("dots inside a path") << QByteArray("a/../../b") << QStringLiteral("b");
        QTest::newRow("Windows path") << QByteArray("C:\\Temp\\y.exe") << QStringLiteral("y.exe");
        QTest::newRow("dot") << QByteArray(".") << QString();
        QTest::newRow("dot dot") << QByteArray("..") << QString();
        QTest::newRow("dot dot after a path") << QByteArray("a/..") << QString();
        QTest::newRow("ends in a slash") << QByteArray("dir/") << QString();
        QTest::newRow("ends in a backslash") << QByteArray("dir\\") << QString();
        QTest::newRow("control character") << QByteArray("a\x01z") << QString();
        QTest::newRow("escape sequence") << QByteArray("a\x1b[2Jz") << QString();
        QTest::newRow("delete character") << QByteArray("a\x7fz") << QString();
        QTest::newRow("C1 control in UTF-8") << QByteArray("a\xc2\x9bz") << QString();
        QTest::newRow("hidden name stays") << QByteArray(".profile") << QStringLiteral(".profile");
        QTest::newRow("longest name kept") << QByteArray(248, 'n') << QString(248, u'n');
        QTest::newRow("longer than a file name may be") << QByteArray(249, 'n') << QString();
    }

    void names()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, written);
        if (raw.size() < 200)
            QCOMPARE(UUDecode::outputName(raw), written);

        Folders f;
        // What lies outside "uucode" must stay as it is.
        writeFile(f.root.path() + QStringLiteral("/mime.def"), "the MIME table");
        const UUDecode::Result result = f.run("begin 644 " + raw + "\n#86)C\nend\n");
        QCOMPARE(
            readFile(f.root.path() + QStringLiteral("/mime.def")), QByteArray("the MIME table"));
        QCOMPARE(
            QDir(f.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList { QStringLiteral("mime.def"), QStringLiteral("uucode") }));
        if (written.isEmpty()) {
            QCOMPARE(result.status, Status::CannotCreateOutput);
            QVERIFY(UUDecode::statusText(result).startsWith(
                QStringLiteral("Error: could not open file : ")));
            QVERIFY(!UUDecode::statusText(result).contains(QChar(0x1b)));
            QCOMPARE(outputs(f.uucode), QStringList());
        } else {
            QCOMPARE(result.status, Status::Finished);
            QCOMPARE(result.outputPath, f.uucode + u'/' + written);
            QCOMPARE(outputs(f.uucode), QStringList { written });
            QCOMPARE(readFile(result.outputPath), QByteArray("abc"));
        }
    }

    void existingNames_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");

        QTest::newRow("taken") << QStringList { QStringLiteral("pic.gif") }
                               << QStringLiteral("pic.gif") << QStringLiteral("pic (2).gif");
        QTest::newRow("taken twice")
            << QStringList { QStringLiteral("pic.gif"), QStringLiteral("pic (2).gif") }
            << QStringLiteral("pic.gif") << QStringLiteral("pic (3).gif");
        QTest::newRow("no extension") << QStringList { QStringLiteral("README") }
                                      << QStringLiteral("README") << QStringLiteral("README (2)");
        QTest::newRow("hidden name")
            << QStringList { QStringLiteral(".profile") } << QStringLiteral(".profile")
            << QStringLiteral(".profile (2)");
        QTest::newRow("two dots") << QStringList { QStringLiteral("a.tar.gz") }
                                  << QStringLiteral("a.tar.gz") << QStringLiteral("a.tar (2).gz");
        QTest::newRow("a link in the name's place")
            << QStringList { QStringLiteral("link:pic.gif") } << QStringLiteral("pic.gif")
            << QStringLiteral("pic (2).gif");
        QTest::newRow("a folder in the name's place")
            << QStringList { QStringLiteral("folder:pic.gif") } << QStringLiteral("pic.gif")
            << QStringLiteral("pic (2).gif");
    }

    void existingNames()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, written);
        Folders f;
        const QString outside = f.root.path() + QStringLiteral("/outside");
        writeFile(outside, "outside");
        QStringList before;
        for (const QString &entry : present) {
            if (entry.startsWith(QStringLiteral("link:"))) {
                QVERIFY(QFile::link(outside, f.uucode + u'/' + entry.sliced(5)));
                before << entry.sliced(5);
            } else if (entry.startsWith(QStringLiteral("folder:"))) {
                QVERIFY(QDir(f.uucode).mkdir(entry.sliced(7)));
            } else {
                writeFile(f.uucode + u'/' + entry, "old " + entry.toUtf8());
                before << entry;
            }
        }
        const UUDecode::Result result = f.run("begin 600 " + name.toUtf8() + "\n#86)C\nend\n");
        QCOMPARE(result.status, Status::Finished);
        QCOMPARE(result.outputName, written);
        QCOMPARE(readFile(f.uucode + u'/' + written), QByteArray("abc"));
        QCOMPARE(readFile(outside), QByteArray("outside"));
        for (const QString &entry : present) {
            if (!entry.contains(u':'))
                QCOMPARE(readFile(f.uucode + u'/' + entry), "old " + entry.toUtf8());
        }
        QStringList after = before;
        after << written;
        after.sort();
        QCOMPARE(outputs(f.uucode), after);
    }

    void inputProblems()
    {
        Folders f;
        UUDecode::Result result = UUDecode::decodeFile(f.uucode);
        QCOMPARE(result.status, Status::CannotOpenInput);
        QCOMPARE(UUDecode::statusText(result),
            QStringLiteral("Error: could not open file mavreltemp.uue"));

        // A link in the input's place is not followed.
        const QString elsewhere = f.root.path() + QStringLiteral("/elsewhere.uue");
        writeFile(elsewhere, "begin 644 x\n#86)C\nend\n");
        QVERIFY(QFile::link(elsewhere, f.uucode + QStringLiteral("/mavreltemp.uue")));
        result = UUDecode::decodeFile(f.uucode);
        QCOMPARE(result.status, Status::CannotOpenInput);
        QCOMPARE(outputs(f.uucode), QStringList());
    }

    void singleLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("blank") << QByteArray(" ") << true << QByteArray();
        QTest::newRow("grave") << QByteArray("`") << true << QByteArray();
        QTest::newRow("CR only") << QByteArray("\r") << true << QByteArray();
        QTest::newRow("length only, long") << QByteArray("M") << false << QByteArray();
        QTest::newRow("tab as length") << QByteArray("\t86)C") << false << QByteArray();
        QTest::newRow("NUL inside") << QByteArray("#86\0C", 5) << false << QByteArray();
        QTest::newRow("high byte inside") << QByteArray("#86\xff"
                                                        "C")
                                          << false << QByteArray();
        QTest::newRow("trailing blanks after the groups")
            << QByteArray("#86)C    ") << true << QByteArray("abc");
        QTest::newRow("two extra characters") << QByteArray("#86)CMM") << false << QByteArray();
    }

    void singleLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> decoded = UUDecode::decodeLine(line);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }

    void numberedNames()
    {
        QCOMPARE(UUDecode::numberedName(QStringLiteral("pic.gif"), 1), QStringLiteral("pic.gif"));
        QCOMPARE(
            UUDecode::numberedName(QStringLiteral("pic.gif"), 12), QStringLiteral("pic (12).gif"));
    }
};

QTEST_GUILESS_MAIN(TestUUDecoder)
#include "tst_uudecoder.moc"
