/*
 * Checks the low-level helpers for UTF-8 text, hex escapes, fixed-layout records, line files and
 * file replacement. The first groups are mostly tables of bytes with the result expected for each.
 * The file tests work in temporary folders and compare the content, and often the whole folder
 * listing, so that leftovers count as failures. Some of them change state of the whole process,
 * such as a resource limit and a signal handler, or fork a child and kill it; they rely on POSIX
 * calls, and what they change has to be put back before the next check can return.
 */
#include "core/base/atomicfile.h"
#include "core/base/hexdigits.h"
#include "core/base/recordcodec.h"
#include "core/base/textlines.h"
#include "core/base/utf8.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TstBase : public QObject
{
    Q_OBJECT

private slots:
    void cutText_data();
    void cutText();
    void cutBytes_data();
    void cutBytes();
    void validUtf8_data();
    void validUtf8();
    void hexEscape_data();
    void hexEscape();
    void integersAreLittleEndian();
    void stringField_data();
    void stringField();
    void damagedLengthByteStaysInItsField();
    void textLines_data();
    void textLines();
    void replaceWritesNewContentOnly();
    void replaceFailureKeepsOldFile();
    void replaceInUserFolderLeavesOtherFilesAlone();
    void replaceKeepsPermissionsAndLinks();
    void replaceKilledLeavesOldOrNew();
    void appendCreatesAndExtends();

private:
    // The marker text keeps a file that cannot be opened apart from an empty one, which several
    // tests expect.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

void TstBase::cutText_data()
{
    QTest::addColumn<QString>("text");
    // Counted in UTF-8 bytes, not in characters or QChars.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits whole") << u"abc"_s << 3 << QByteArray("abc");
    QTest::newRow("ascii cut") << u"abcdef"_s << 4 << QByteArray("abcd");
    QTest::newRow("capacity zero") << u"abc"_s << 0 << QByteArray();
    QTest::newRow("empty text") << QString() << 5 << QByteArray();
    // "é" is 2 bytes, "€" 3, "😀" 4: a character that does not fit goes whole.
    QTest::newRow("2-byte character cut out") << u"aé"_s << 2 << QByteArray("a");
    QTest::newRow("2-byte character fits") << u"aé"_s << 3 << QByteArray("a\xC3\xA9");
    QTest::newRow("3-byte character cut out") << u"a€"_s << 3 << QByteArray("a");
    // 2 bytes of ASCII and 3 for the euro sign fill the 5 exactly, so nothing is cut.
    QTest::newRow("3-byte character at the end") << u"ab€"_s << 5 << QByteArray("ab\xE2\x82\xAC");
    QTest::newRow("4-byte character cut out") << u"a😀"_s << 4 << QByteArray("a");
    // The text is 8 bytes and the limit of 7 falls inside the second character. All four of its
    // bytes go, which leaves 4.
    QTest::newRow("4-byte character cut out after its twin")
        << u"😀😀"_s << 7 << QByteArray("\xF0\x9F\x98\x80");
    // The byte at index 2 begins the euro sign, so the limit is already a boundary and the cut
    // must not step further back.
    QTest::newRow("cut lands on a lead byte") << u"ab€c"_s << 2 << QByteArray("ab");
}

void TstBase::cutText()
{
    QFETCH(QString, text);
    QFETCH(int, capacity);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utf8::cut(text, capacity), expected);
    // The check goes by encoded size: "a😀" has 3 QChars but 5 bytes, so it does not fit in 4.
    QCOMPARE(Utf8::fits(text, capacity), text.toUtf8().size() <= capacity);
}

void TstBase::cutBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("expected");
    // Two bytes within a limit of two: nothing has to be cut, so the unfinished sequence is not
    // touched. Cutting does not repair text.
    QTest::newRow("short input kept as it is, even when invalid")
        << QByteArray("a\xE2") << 2 << QByteArray("a\xE2");
    // The limit of 3 would fall on the continuation byte 82, so the cut moves back to the E2 that
    // leads it, at index 2.
    QTest::newRow("unfinished sequence at the cut goes")
        << QByteArray("ab\xE2\x82") << 3 << QByteArray("ab");
    // Moving back over continuation bytes has to stop at the start of the data even when no lead
    // byte is found.
    QTest::newRow("only continuation bytes leave nothing")
        << QByteArray("\x80\x80\x80") << 2 << QByteArray();
    // Only the byte at the limit decides. It is y, a character of its own, so the cut stays at 2
    // and the stray byte at the front is kept.
    QTest::newRow("stray continuation before the cut stays")
        << QByteArray("\x80xyz") << 2 << QByteArray("\x80x");
    // FF cannot occur in UTF-8, but it is no continuation byte either, so the cut may stand in
    // front of it.
    QTest::newRow("lone lead byte is a cut point")
        << QByteArray("a\xFF\xFF") << 2 << QByteArray("a\xFF");
}

void TstBase::cutBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, capacity);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utf8::cutBytes(bytes, capacity), expected);
    // The cut is always a prefix, so its length is the cut point.
    QCOMPARE(Utf8::cutPoint(bytes, capacity), expected.size());
}

void TstBase::validUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Length of the first character, or 0 when there is none or it is malformed. It says nothing
    // about the bytes after it, which is why it stands beside the verdict on the whole array.
    QTest::addColumn<int>("firstLength");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("a") << 1 << true;
    QTest::newRow("2-byte") << QByteArray("\xC3\xA9") << 2 << true;
    QTest::newRow("3-byte") << QByteArray("\xE2\x82\xAC") << 3 << true;
    QTest::newRow("4-byte") << QByteArray("\xF0\x9F\x98\x80") << 4 << true;
    // F4 8F BF BF is U+10FFFF, the last code point. The row "past U+10FFFF" is the next one up and
    // must fail.
    QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << 4 << true;
    // Nothing to decode gives length 0, yet the empty array counts as valid, so a length of 0
    // alone does not mean bad input.
    QTest::newRow("empty") << QByteArray() << 0 << true;
    QTest::newRow("stray continuation") << QByteArray("\x80") << 0 << false;
    // C0 80 would decode to zero, which fits in one byte. Longer forms than needed are invalid,
    // and the next two rows hold the same rule for 3 and 4 bytes.
    QTest::newRow("overlong 2-byte") << QByteArray("\xC0\x80") << 0 << false;
    QTest::newRow("overlong 3-byte") << QByteArray("\xE0\x80\x80") << 0 << false;
    QTest::newRow("overlong 4-byte") << QByteArray("\xF0\x80\x80\x80") << 0 << false;
    // ED A0 80 would be U+D800, a UTF-16 surrogate, which UTF-8 may not encode.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << 0 << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 0 << false;
    QTest::newRow("sequence cut short") << QByteArray("\xE2\x82") << 0 << false;
    // The literal is split because a is a hex digit and would be read as part of the \xC3 escape.
    QTest::newRow("lead byte then ascii") << QByteArray("\xC3"
                                                        "a")
                                          << 0 << false;
    // 16 ASCII bytes come first, so a check that steps over ASCII in blocks still has to look at
    // the byte behind them. The first character is fine, hence length 1 with an invalid whole.
    QTest::newRow("invalid byte after a long ascii run")
        << QByteArray("abcdefghijklmnop\xFF") << 1 << false;
    QTest::newRow("characters after a long ascii run")
        << QByteArray("abcdefghijklmnop\xC3\xA9q") << 1 << true;
}

void TstBase::validUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstLength);
    QFETCH(bool, valid);
    QCOMPARE(Utf8::sequenceLength(bytes), firstLength);
    QCOMPARE(Utf8::isValid(bytes), valid);
}

void TstBase::hexEscape_data()
{
    QTest::addColumn<QByteArray>("text");
    // Index of the escape character itself; the two digits follow it. The rows use both = and %.
    QTest::addColumn<int>("at");
    // The byte value from 0 to 255, or -1, which no pair of digits can give.
    QTest::addColumn<int>("expected");
    QTest::newRow("upper case") << QByteArray("=3D") << 0 << 0x3D;
    QTest::newRow("lower case") << QByteArray("%c3") << 0 << 0xC3;
    QTest::newRow("inside text") << QByteArray("ab=FFcd") << 2 << 0xFF;
    // The text ends after one digit, so the length has to be checked before the second digit is
    // read.
    QTest::newRow("one digit only at the end") << QByteArray("ab=F") << 2 << -1;
    QTest::newRow("nothing after the escape") << QByteArray("ab=") << 2 << -1;
    QTest::newRow("not a hex digit") << QByteArray("=G1") << 0 << -1;
    QTest::newRow("second not a hex digit") << QByteArray("=1 ") << 0 << -1;
}

void TstBase::hexEscape()
{
    QFETCH(QByteArray, text);
    QFETCH(int, at);
    QFETCH(int, expected);
    QCOMPARE(HexDigits::escapedByte(text, at), expected);
}

void TstBase::integersAreLittleEndian()
{
    QByteArray record(8, '\0');
    RecordCodec::putInt32(record.data(), 1, -2);
    RecordCodec::putInt16(record.data(), 5, 0x1234);
    // -2 is FE FF FF FF with the low byte first, at offsets 1 to 4, and 0x1234 becomes 34 12 at 5
    // and 6. Bytes 0 and 7 stay zero, so neither call writes outside its field. The odd offsets
    // show that fields need no alignment.
    QCOMPARE(record, QByteArray("\x00\xFE\xFF\xFF\xFF\x34\x12\x00", 8));
    QCOMPARE(RecordCodec::getInt32(record.constData(), 1), -2);
    QCOMPARE(RecordCodec::getInt16(record.constData(), 5), qint16(0x1234));
    const QByteArray max("\xFF\xFF\xFF\x7F", 4);
    QCOMPARE(RecordCodec::getInt32(max.constData(), 0), 0x7FFFFFFF);
}

void TstBase::stringField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field"); // capacity 5, at offset 2 of a 9-byte record
    QTest::addColumn<QString>("readBack");
    // A field is one length byte followed by the capacity, here 1 + 5 = 6 bytes. The explicit size
    // keeps the zeros, and the length byte is a separate literal because a would extend the hex
    // escape.
    QTest::newRow("short text, zeros after it") << u"ab"_s
                                                << QByteArray("\x02"
                                                              "ab\0\0\0",
                                                       6)
                                                << u"ab"_s;
    QTest::newRow("exactly the capacity") << u"abcde"_s
                                          << QByteArray("\x05"
                                                        "abcde",
                                                 6)
                                          << u"abcde"_s;
    QTest::newRow("cut to the capacity") << u"abcdefg"_s
                                         << QByteArray("\x05"
                                                       "abcde",
                                                6)
                                         << u"abcde"_s;
    // "abc€" is 6 bytes, one too many. The euro sign goes whole, so the length byte says 3 and the
    // two bytes left over are zeros.
    QTest::newRow("cut before a character that does not fit") << u"abc€"_s
                                                              << QByteArray("\x03"
                                                                            "abc\0\0",
                                                                     6)
                                                              << u"abc"_s;
    QTest::newRow("empty") << QString() << QByteArray(6, '\0') << QString();
}

void TstBase::stringField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QFETCH(QString, readBack);
    // A used buffer: every byte of the field is written, none beside it.
    QByteArray record(9, '\x7F');
    RecordCodec::putString(record.data(), 2, 5, text);
    // The record is 2 bytes in front, 6 of field and 1 behind. The 7F filling shows both a write
    // beyond the field and a field byte left unwritten.
    QCOMPARE(record, QByteArray("\x7F\x7F") + field + QByteArray("\x7F"));
    QCOMPARE(RecordCodec::getString(record.constData(), 2, 5), readBack);
}

void TstBase::damagedLengthByteStaysInItsField()
{
    // The length byte C8 claims 200 characters in a field with room for 3, as a damaged file
    // might.
    const QByteArray record("\xC8"
                            "abcXYZ",
        7);
    QCOMPARE(RecordCodec::lengthByte(record.constData(), 0), 200);
    // The length is limited to the capacity, so XYZ, which belongs to whatever follows the field,
    // does not leak into the text.
    QCOMPARE(RecordCodec::getString(record.constData(), 0, 3), u"abc"_s);
    QCOMPARE(RecordCodec::fieldBytes(record.constData(), 0, 3), QByteArrayView("abc"));
    // Zeros after the text are its padding, not text, when the length cannot be trusted.
    const QByteArray padded("\xFF"
                            "ab\0\0\0X",
        7);
    // 255 is limited to 5, which gives ab and three zeros; the zeros at the end are then taken
    // off. The X lies beyond the capacity.
    QCOMPARE(RecordCodec::getString(padded.constData(), 0, 5), u"ab"_s);
    // A length within the capacity is kept as stored.
    const QByteArray exact("\x04"
                           "ab\0c\0",
        6);
    // 4 is within the capacity of 5, so exactly 4 bytes are given back, including the zero between
    // b and c. Zeros are stripped only when the length was out of range.
    QCOMPARE(RecordCodec::fieldBytes(exact.constData(), 0, 5), QByteArrayView("ab\0c", 4));
}

void TstBase::textLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("LF and lone CR")
        << QByteArray("a\nb\rc\n") << QStringList { u"a"_s, u"b"_s, u"c"_s };
    QTest::newRow("last line without end")
        << QByteArray("a\r\nb") << QStringList { u"a"_s, u"b"_s };
    // Two line ends in a row at the start mean two empty lines; they are content here and must
    // survive reading and writing.
    QTest::newRow("empty lines kept")
        << QByteArray("\r\n\r\nx\r\n") << QStringList { QString(), QString(), u"x"_s };
    QTest::newRow("byte order mark dropped")
        << QByteArray("\xEF\xBB\xBFw\r\n") << QStringList { u"w"_s };
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void TstBase::textLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list"_s);
    QVERIFY(AtomicFile::replace(path, bytes));
    // The rows differ in line ends and in the byte order mark, but once read they are plain lines
    // with neither.
    QCOMPARE(TextLines::read(path), lines);
    // Written back, every line ends in CR LF.
    QVERIFY(TextLines::write(path, lines));
    // Compared as bytes, because reading alone accepts several line ends and would not notice a
    // wrong one.
    QCOMPARE(readAll(path), TextLines::join(lines));
    QCOMPARE(TextLines::read(path), lines);
}

void TstBase::replaceWritesNewContentOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.bin"_s);
    QVERIFY(AtomicFile::replace(path, "first"));
    QCOMPARE(readAll(path), QByteArray("first"));
    // A temporary file left by a crash is replaced, not reused.
    QFile stale(path + u".tmp"_s);
    // The default temporary name is the path with ".tmp" added. The leftover is longer than
    // "second", so reusing it without emptying it would leave a tail in the new file.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over from a crash, longer than the new content");
    stale.close();
    QVERIFY(AtomicFile::replace(path, "second"));
    QCOMPARE(readAll(path), QByteArray("second"));
    // Empty content still makes a file. The marker from readAll would show if it were gone.
    QVERIFY(AtomicFile::replace(path, QByteArrayView()));
    QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"data.bin"_s });
}

void TstBase::replaceInUserFolderLeavesOtherFilesAlone()
{
    // In a folder the user chose, "name.tmp" may be the user's own file.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"letter.txt"_s);
    QFile own(path + u".tmp"_s);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("the user's own notes");
    own.close();
    // With a unique temporary name the fixed ".tmp" name is left alone, so the notes written above
    // must come through unchanged.
    QVERIFY(AtomicFile::replace(path, "saved text", nullptr, 0666, AtomicFile::TempName::Unique));
    QCOMPARE(readAll(path), QByteArray("saved text"));
    QCOMPARE(readAll(path + u".tmp"_s), QByteArray("the user's own notes"));
    // The two files that belong here and nothing else: the unique temporary file has to be gone
    // after the replacement.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { u"letter.txt"_s, u"letter.txt.tmp"_s }));
}

void TstBase::replaceFailureKeepsOldFile()
{
    QTemporaryDir dir;
    AtomicFile::Error error;
    // The temporary file is opened in the folder of the target, so a missing folder fails at that
    // first step. The error names the temporary path and not the one asked for.
    QVERIFY(!AtomicFile::replace(dir.filePath(u"gone/data.bin"_s), "x", &error));
    QCOMPARE(QLatin1String(error.step), QLatin1String("open"));
    QCOMPARE(error.code, ENOENT);
    QCOMPARE(error.path, dir.filePath(u"gone/data.bin.tmp"_s));
    QVERIFY(error.text().startsWith(u"Could not open the file \""_s + error.path + u"\": "_s));
    QVERIFY(!error.reason().isEmpty());

    // A write that fails half-way (here: past the file size limit, which binds root too)
    // leaves the old file whole and no temporary file.
    const QString path = dir.filePath(u"data.bin"_s);
    QVERIFY(AtomicFile::replace(path, "old"));
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG instead, so
    // this has to happen before the limit is lowered.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, which lets the process raise the soft
    // one again afterwards.
    small.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    // 4096 bytes against a limit of 1024 fail part of the way through. The result is kept and
    // checked later, because a failed QVERIFY returns at once and would leave the limit and the
    // ignored signal in force for the tests that follow.
    const bool ok = AtomicFile::replace(path, QByteArray(4096, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    QVERIFY(!ok);
    QCOMPARE(QLatin1String(error.step), QLatin1String("write"));
    QCOMPARE(error.code, EFBIG);
    QCOMPARE(readAll(path), QByteArray("old"));
    // The half-written temporary file has to be removed as part of the failure.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"data.bin"_s });
}

void TstBase::replaceKeepsPermissionsAndLinks()
{
    // A user's file keeps what the user gave it.
    using AtomicFile::Place;
    using AtomicFile::TempName;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"private.bin"_s);
    // There is no file yet, so its mode comes from the 0600 in the call.
    QVERIFY(AtomicFile::replace(path, "one", nullptr, 0600, TempName::Unique, Place::UserFile));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    // The file exists now with mode 0640, and for a user's file that wins over the 0666 in the
    // call.
    QVERIFY(AtomicFile::replace(path, "two", nullptr, 0666, TempName::Unique, Place::UserFile));
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0640u);

    // Saving through a link replaces the file it names and keeps the link.
    const QString link = dir.filePath(u"link.bin"_s);
    QVERIFY(QFile::link(path, link));
    QVERIFY(AtomicFile::replace(link, "three", nullptr, 0666, TempName::Unique, Place::UserFile));
    // Renaming onto the link itself would turn it into a regular file, so the link has to be
    // resolved before the replacement.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(path), QByteArray("three"));

    // The program's own file gets its mode, whatever the one it replaces had.
    QVERIFY(AtomicFile::replace(path, "four"));
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // Without Place::UserFile the default mode of 0600 applies, although the chmod above had given
    // the file 0640.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void TstBase::replaceKilledLeavesOldOrNew()
{
    // A process killed at any step of a replacement leaves one whole version.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.bin"_s);
    // The two versions differ in both letter and size, so a file cut short or mixed from both
    // equals neither.
    const QByteArray a(256 * 1024, 'a');
    const QByteArray b(300 * 1024, 'b');
    QVERIFY(AtomicFile::replace(path, a));
    // Each round waits 1.5 ms longer than the one before, from 2 ms to 18.5 ms, so that the kills
    // fall at different steps of the replacement.
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child loops until it is killed and so never returns into the test framework, where
        // it would run the remaining tests a second time.
        if (child == 0) {
            for (int i = 0;; ++i)
                AtomicFile::replace(path, i % 2 ? a : b);
        }
        ::usleep(useconds_t(2000 + round * 1500));
        ::kill(child, SIGKILL);
        // Waiting for the child to end also collects it. Only after that is it certain that
        // nothing still writes to the file about to be read.
        int status = 0;
        ::waitpid(child, &status, 0);
        const QByteArray now = readAll(path);
        QVERIFY2(
            now == a || now == b, qPrintable(u"round %1: %2 bytes"_s.arg(round).arg(now.size())));
    }
    // A kill can leave a temporary file behind. The next replacement uses the same fixed name and
    // renames it away, so the listing ends with one file.
    QVERIFY(AtomicFile::replace(path, "after"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"data.bin"_s });
}

void TstBase::appendCreatesAndExtends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    // The mode matters for the call that creates the file. The second call only extends it, and
    // the permissions checked below are still 0600.
    QVERIFY(AtomicFile::append(path, "one\r\n", nullptr, 0600));
    QVERIFY(AtomicFile::append(path, "two\r\n"));
    QCOMPARE(readAll(path), QByteArray("one\r\ntwo\r\n"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    AtomicFile::Error error;
    QVERIFY(!AtomicFile::append(dir.filePath(u"gone/log.txt"_s), "x", &error));
    QCOMPARE(QLatin1String(error.step), QLatin1String("open"));
    // Syncing a folder reports success for one that exists and failure for one that does not, so a
    // caller can rely on the result.
    QVERIFY(AtomicFile::syncFolder(dir.path()));
    QVERIFY(!AtomicFile::syncFolder(dir.filePath(u"gone"_s), &error));
}

// Runs without a GUI application object. The moc output follows because the class with Q_OBJECT
// lives in this source and not in a header.
QTEST_GUILESS_MAIN(TstBase)
#include "tst_base.moc"
