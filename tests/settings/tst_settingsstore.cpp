// The settings file: typed values, every byte kept, names without letter case,
// written order, atomic 0600 files, and damaged files that never lose data.

#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the number that identifies the file behind a path, or 0 if stat fails. Renaming another
// file over the path changes it, while rewriting in place does not, which is how the tests tell
// the two apart.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The counter is an int because a char could not reach 256 and the loop would not end.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Keeps the order and the letter case of the entries, so comparing the result checks both.
QStringList names(const QList<SettingsStore::Entry> &entries)
{
    QStringList result;
    for (const auto &entry : entries)
        result.append(entry.name);
    return result;
}

} // namespace

// The usual pattern is to write through one SettingsStore and then open another on the same path,
// so that the checks see what reached the disk and not what the first object remembers. The damage
// tests go the other way: they put raw bytes in place, read through a store, and then check the
// values, the report and the copy kept beside the file. Defaults passed to the reads are chosen to
// differ from the stored values wherever a fallback must be noticed.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stringsKeepEveryByte_data();
    void stringsKeepEveryByte();
    void integersKeepTheirType_data();
    void integersKeepTheirType();
    void namesCompareWithoutLetterCase();
    void entriesKeepWrittenOrder();
    void fileFormatIsReadableText();
    void handEditedFileIsAccepted();
    void fileIsPrivateAndReplacedWhole();
    void readsSeeOutsideChanges();
    void programFoldersKeepSeparateFiles();
    void damagedFile_data();
    void damagedFile();
    void wrongTypeIsReportedOnce_data();
    void wrongTypeIsReportedOnce();
    void unreadableFileIsMovedAside();

private:
    // Owned through a pointer so that init() can replace it with a new folder for the next run.
    std::unique_ptr<TempProgramFolder> m_folder;
    QString m_file;
};

// Qt Test calls this before each test function and again before each data row. Every row thus gets
// its own folder, which the damage tests depend on: a ".damaged" copy left by an earlier row would
// change the name of the next copy.
void TestSettingsStore::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    m_file = m_folder->root() + u"/store/mavrel.ini";
}

void TestSettingsStore::stringsKeepEveryByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("every byte 0 to 255") << u"Bytes"_s << everyByte();
    // The length is given explicitly because a plain literal would end at the first nul.
    QTest::newRow("nul bytes only") << u"Nul"_s << QByteArray(3, '\0');
    // Holds sequences of two, three and four bytes, one of each length.
    QTest::newRow("utf-8 text") << u"Name"_s
                                << QByteArrayLiteral("J\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x93\xa7");
    QTest::newRow("bytes above 127 that are not utf-8")
        << u"Latin1"_s << QByteArrayLiteral("\xe9t\xe9\xff\x80");
    // The byte e2 opens a sequence of three bytes, of which only two are there.
    QTest::newRow("cut utf-8 sequence at end") << u"Cut"_s << QByteArrayLiteral("ab\xe2\x82");
    QTest::newRow("line ends and equals signs") << u"Lines"_s << QByteArrayLiteral("a=b\r\nc\n=\\");
    QTest::newRow("blanks at both ends") << u"Blanks"_s << QByteArrayLiteral("  a b \t");
    // This is the very text the file uses to mark an integer, so it must be stored in a way that
    // still reads back as a string.
    QTest::newRow("looks like an integer") << u"Fake"_s << QByteArrayLiteral("dword:25");
    QTest::newRow("looks like an escape") << u"Escape"_s << QByteArrayLiteral("\\x41\\n");
    QTest::newRow("empty") << u"Empty"_s << QByteArray();
    // Each of these characters has a meaning in the file: '=' ends a name, brackets make a
    // section, ';' starts a comment and outer blanks are trimmed. The name has to come back
    // unchanged all the same.
    QTest::newRow("name with = [ ] ; and blanks") << u" ;a=b [c] "_s << QByteArrayLiteral("v");
    QTest::newRow("name like a section") << u"[Fake]"_s << QByteArrayLiteral("v");
}

void TestSettingsStore::stringsKeepEveryByte()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, value);
    {
        SettingsStore store(m_file);
        store.writeBytes(u"Section"_s, name, value);
        // Written after the tested value: if that value spilled over its own line, this entry or
        // the list of names below would be wrong.
        store.writeInteger(u"Section"_s, u"After"_s, 7);
    }
    SettingsStore reread(m_file);
    // The default is not empty, so the row with an empty value passes only if the entry exists and
    // is empty, not if it is missing.
    QCOMPARE(reread.readBytes(u"Section"_s, name, "default"), value);
    QCOMPARE(reread.readInteger(u"Section"_s, u"After"_s), 7);
    QCOMPARE(names(reread.readSection(u"Section"_s)), QStringList({ name, u"After"_s }));
    // Starts as true so that the check below passes only if parse() sets it to false.
    bool damaged = true;
    SettingsStore::parse(readFile(m_file), &damaged);
    QVERIFY(!damaged);
    // The file itself stays UTF-8 text whatever the value holds.
    QVERIFY(QString::fromUtf8(readFile(m_file)).toUtf8() == readFile(m_file));
}

void TestSettingsStore::integersKeepTheirType_data()
{
    QTest::addColumn<qint32>("value");
    QTest::newRow("zero") << qint32(0);
    QTest::newRow("port") << qint32(110);
    QTest::newRow("minus one") << qint32(-1);
    QTest::newRow("largest") << std::numeric_limits<qint32>::max();
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min();
}

void TestSettingsStore::integersKeepTheirType()
{
    QFETCH(qint32, value);
    {
        SettingsStore store(m_file);
        store.writeInteger(u"SMTP"_s, u"Port"_s, value);
        // The same digits stored as text must stay a string; the types of both entries are
        // compared below.
        store.writeString(u"SMTP"_s, u"Text"_s, QString::number(value));
    }
    SettingsStore reread(m_file);
    // No row uses 42, so a read that fell back to its default would be noticed.
    QCOMPARE(reread.readInteger(u"SMTP"_s, u"Port"_s, 42), value);
    const auto entries = reread.readSection(u"SMTP"_s);
    QCOMPARE(entries.at(0).value.type, SettingsStore::Value::Integer);
    QCOMPARE(entries.at(1).value.type, SettingsStore::Value::String);
    QVERIFY(!reread.hasDamageReport());
}

void TestSettingsStore::namesCompareWithoutLetterCase()
{
    {
        // Three spellings of the section and two of the entry lead to one section with two
        // entries. The first spelling written is the one kept, while the last value, 4, wins.
        SettingsStore store(m_file);
        store.writeInteger(u"Mailbox"_s, u"LastMailbox"_s, 3);
        store.writeBool(u"MailBox"_s, u"MailBoxManagerOpen"_s, true);
        store.writeInteger(u"MAILBOX"_s, u"lastmailbox"_s, 4);
    }
    SettingsStore reread(m_file);
    QCOMPARE(reread.readInteger(u"mailbox"_s, u"LASTMAILBOX"_s), 4);
    QCOMPARE(reread.readBool(u"mailBOX"_s, u"mailboxmanageropen"_s), true);
    QCOMPARE(reread.sectionNames(), QStringList({ u"Mailbox"_s }));
    QCOMPARE(names(reread.readSection(u"Mailbox"_s)),
        QStringList({ u"LastMailbox"_s, u"MailBoxManagerOpen"_s }));
}

void TestSettingsStore::entriesKeepWrittenOrder()
{
    SettingsStore store(m_file);
    store.writeString(u"Positions"_s, u"Zeta"_s, u"1"_s);
    store.writeString(u"Positions"_s, u"Alpha"_s, u"2"_s);
    store.writeString(u"Positions"_s, u"Mid"_s, u"3"_s);
    store.writeString(u"Positions"_s, u"alpha"_s, u"4"_s); // a rewrite keeps its place
    store.writeString(u"Other"_s, u"X"_s, u"x"_s);
    QCOMPARE(names(SettingsStore(m_file).readSection(u"Positions"_s)),
        QStringList({ u"Zeta"_s, u"Alpha"_s, u"Mid"_s }));

    // Erase and rewrite gives the new order, and the section keeps its place in the file.
    {
        // The batch ends with this block, before the file is opened again for checking.
        SettingsStore::Batch batch(store);
        store.eraseSection(u"Positions"_s);
        store.writeString(u"Positions"_s, u"Mid"_s, u"5"_s);
        store.writeString(u"Positions"_s, u"Zeta"_s, u"6"_s);
    }
    SettingsStore reread(m_file);
    QCOMPARE(names(reread.readSection(u"Positions"_s)), QStringList({ u"Mid"_s, u"Zeta"_s }));
    // Alpha was erased and not written again, so the read must give the default.
    QCOMPARE(reread.readString(u"Positions"_s, u"Alpha"_s, u"gone"_s), u"gone"_s);
    QCOMPARE(reread.sectionNames(), QStringList({ u"Positions"_s, u"Other"_s }));

    store.eraseEntry(u"Positions"_s, u"MID"_s);
    QCOMPARE(names(SettingsStore(m_file).readSection(u"Positions"_s)), QStringList({ u"Zeta"_s }));
}

void TestSettingsStore::fileFormatIsReadableText()
{
    SettingsStore store(m_file);
    store.writeString(u"SMTP"_s, u"Server"_s, u"mail.example.org"_s);
    store.writeInteger(u"SMTP"_s, u"Port"_s, 25);
    store.writeBytes(u"POP3"_s, u"Password"_s, QByteArrayLiteral("a\x01\xff\\"));
    const QByteArray text = readFile(m_file);
    // Only the end of the file is compared, so lines before the first section do not matter here.
    // A control byte and a byte that is not UTF-8 become \x with two upper-case digits, and a
    // backslash is doubled.
    QVERIFY(text.endsWith(
        "\n[SMTP]\nServer=mail.example.org\nPort=dword:25\n\n[POP3]\nPassword=a\\x01\\xFF\\\\\n"));
}

void TestSettingsStore::handEditedFileIsAccepted()
{
    // Mixes both kinds of line end and puts blanks around the section name, the '=' and the
    // number. The second section, spelled in lower case, continues the first, and a plus sign
    // before the number is allowed.
    writeFile(m_file,
        "; my notes\r\n"
        "# more notes\n"
        "\n"
        "  [ SMTP ]  \r\n"
        "Server = mail.example.org \r\n"
        "Port = dword: 587\n"
        "[User]\n"
        "Name=Ann \\x20\n"
        "[smtp]\n"
        "Port=dword:+465\n");
    SettingsStore store(m_file);
    QCOMPARE(store.readString(u"SMTP"_s, u"Server"_s), u"mail.example.org"_s);
    QCOMPARE(store.readInteger(u"SMTP"_s, u"Port"_s), 465); // the later line wins
    // Two blanks are expected: the plain one is not at the end of the line, because the escaped
    // one follows it, so trimming removes neither. The plain blank after the server name above is
    // trimmed.
    QCOMPARE(store.readString(u"User"_s, u"Name"_s), u"Ann  "_s);
    QVERIFY(!store.hasDamageReport());
    QVERIFY(!QFileInfo::exists(m_file + u".damaged"));
}

void TestSettingsStore::fileIsPrivateAndReplacedWhole()
{
    writeFile(m_file, "[User]\nName=old\n");
    // Lets others read the file first, so the mode 0600 found later must come from the store's own
    // write.
    QFile::setPermissions(
        m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const ino_t before = inodeOf(m_file);
    SettingsStore store(m_file);
    store.writeString(u"User"_s, u"Name"_s, u"new"_s);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QVERIFY(inodeOf(m_file) != before); // renamed over, never rewritten in place
    // The listing shows that no temporary file stays behind after the rename.
    const QStringList left = QDir(QFileInfo(m_file).path()).entryList(QDir::Files);
    QCOMPARE(left, QStringList({ u"mavrel.ini"_s }));

    // Writing a value the entry already holds leaves the file alone.
    const ino_t now = inodeOf(m_file);
    store.writeString(u"User"_s, u"Name"_s, u"new"_s);
    QCOMPARE(inodeOf(m_file), now);

    // The folders created for a new file are private too.
    const QString deep = m_folder->root() + u"/fresh/a/b/mavrel.ini";
    SettingsStore(deep).writeInteger(u"S"_s, u"N"_s, 1);
    // Looks at a folder in the middle of the new path, not the innermost one, because each level
    // made on the way has to be private.
    QCOMPARE(::stat(QFile::encodeName(m_folder->root() + u"/fresh/a").constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
}

void TestSettingsStore::readsSeeOutsideChanges()
{
    SettingsStore first(m_file);
    first.writeString(u"User"_s, u"Name"_s, u"one"_s);
    SettingsStore second(m_file);
    // Changes the file behind the back of the first store, which has already used it and must
    // still return the new value.
    second.writeString(u"User"_s, u"Name"_s, u"two"_s);
    QCOMPARE(first.readString(u"User"_s, u"Name"_s), u"two"_s);
    // A write through the first store keeps what the second one wrote.
    second.writeString(u"User"_s, u"ID"_s, u"id"_s);
    first.writeString(u"User"_s, u"Organization"_s, u"org"_s);
    QCOMPARE(SettingsStore(m_file).readString(u"User"_s, u"ID"_s), u"id"_s);
}

void TestSettingsStore::programFoldersKeepSeparateFiles()
{
    const QString config = m_folder->configHome();
    // The path of the program folder is repeated below the configuration folder, without its
    // trailing slash, so two program folders cannot share a file.
    QCOMPARE(SettingsStore::fileForProgramFolder(u"/opt/mail/one/"_s),
        config + u"/Ostrik/Mavrel/opt/mail/one/mavrel.ini");
    QVERIFY(SettingsStore::fileForProgramFolder(u"/opt/mail/one"_s)
        != SettingsStore::fileForProgramFolder(u"/opt/mail/two"_s));
    QCOMPARE(SettingsStore::instance().filePath(), m_folder->settingsFile());
    SettingsStore::instance().writeInteger(u"S"_s, u"N"_s, 5);
    QVERIFY(QFileInfo::exists(m_folder->settingsFile()));
}

// In the expected columns "-" and 25 are the defaults that damagedFile() passes, so they stand for
// an entry that could not be read. The port is kept as text and compared with the number turned
// into text.
void TestSettingsStore::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("damaged");
    const QByteArray good = "[User]\nName=Ann\n[SMTP]\nPort=dword:587\n";
    QTest::newRow("sound file") << good << u"Ann"_s << u"587"_s << false;
    QTest::newRow("empty file is cut off, not a first start")
        << QByteArray() << u"-"_s << u"25"_s << true;
    // 58 would be a valid number, but the line lacks its line end and may be only the start of a
    // longer one such as 587. It is dropped, and the default 25 is expected.
    QTest::newRow("cut off inside a value")
        << QByteArray("[User]\nName=Ann\n[SMTP]\nPort=dword:58") << u"Ann"_s << u"25"_s << true;
    QTest::newRow("cut off inside a name")
        << QByteArray("[User]\nName=Ann\n[SM") << u"Ann"_s << u"25"_s << true;
    // Only the entry with the bad bytes is lost; the port in the section after it is still read.
    QTest::newRow("not utf-8") << QByteArray("[User]\nName=\xc4nn\xff\n[SMTP]\nPort=dword:587\n")
                               << u"-"_s << u"587"_s << true;
    QTest::newRow("latin-1 file") << QByteArray("[User]\nName=J\xf6rg\n") << u"-"_s << u"25"_s
                                  << true;
    QTest::newRow("line without =")
        << QByteArray("[User]\ngarbage here\nName=Ann\n") << u"Ann"_s << u"25"_s << true;
    // An entry with no section above it belongs nowhere and is dropped, so Bob must not show up as
    // the user's name.
    QTest::newRow("entry before any section")
        << QByteArray("Name=Bob\n[User]\nName=Ann\n") << u"Ann"_s << u"25"_s << true;
    QTest::newRow("integer not a number")
        << QByteArray("[SMTP]\nPort=dword:25x\n[User]\nName=Ann\n") << u"Ann"_s << u"25"_s << true;
    // This is 2 to the power of 32, which would become 0 if cut to 32 bits. It must count as
    // damage instead.
    QTest::newRow("integer beyond 32 bits")
        << QByteArray("[SMTP]\nPort=dword:4294967296\n") << u"-"_s << u"25"_s << true;
    // The whole value is given up; it is not read as "AqB" or cut at the backslash.
    QTest::newRow("unknown escape")
        << QByteArray("[User]\nName=A\\qB\n[SMTP]\nPort=dword:1\n") << u"-"_s << u"1"_s << true;
    QTest::newRow("short hex escape")
        << QByteArray("[User]\nName=A\\x4\n") << u"-"_s << u"25"_s << true;
    // With the section line broken, the name below it has no section and is lost too. The next
    // sound section line starts afresh, so the port is read.
    QTest::newRow("section line not closed")
        << QByteArray("[User\nName=Ann\n[SMTP]\nPort=dword:2\n") << u"-"_s << u"2"_s << true;
    // The length has to be given because the bytes start with a nul and would otherwise make an
    // empty array.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\x01\x02[\x00]=\xfe\n\n\x7f", 10) << u"-"_s << u"25"_s << true;
}

void TestSettingsStore::damagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(bool, damaged);
    writeFile(m_file, content);
    SettingsStore store(m_file);
    QCOMPARE(store.readString(u"User"_s, u"Name"_s, u"-"_s), name);
    QCOMPARE(QString::number(store.readInteger(u"SMTP"_s, u"Port"_s, 25)), port);

    // Taking the report also clears it, which is why it is held in a variable for the checks
    // below.
    const SettingsStore::DamageReport report = store.takeDamageReport();
    QCOMPARE(!report.isEmpty(), damaged);
    QVERIFY(store.takeDamageReport().isEmpty()); // told once
    if (!damaged)
        return;
    QCOMPARE(report.file, m_file);
    QCOMPARE(report.keptAs, m_file + u".damaged");
    QCOMPARE(readFile(report.keptAs), content); // never thrown away
    // The file now in place is sound and holds what could be read.
    bool stillDamaged = true;
    SettingsStore::parse(readFile(m_file), &stillDamaged);
    QVERIFY(!stillDamaged);
    SettingsStore again(m_file);
    QCOMPARE(again.readString(u"User"_s, u"Name"_s, u"-"_s), name);
    QVERIFY(!again.hasDamageReport());

    // A second damage keeps the first copy and adds another.
    writeFile(m_file, content);
    SettingsStore third(m_file);
    // The value is not needed; the read makes the store look at the file so that there is a report
    // to take.
    third.readString(u"User"_s, u"Name"_s);
    QCOMPARE(third.takeDamageReport().keptAs, m_file + u".damaged.2");
    QCOMPARE(readFile(m_file + u".damaged"), content);
}

// Port lacks the "dword:" mark and so is a string, while Server carries it and so is an integer.
// Both lines are well formed; the mismatch shows only when they are read as the other type.
void TestSettingsStore::wrongTypeIsReportedOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("two entries of the wrong type")
        << QByteArray("[SMTP]\nPort=587\nServer=dword:5\nKeep=yes\n");
    QTest::newRow("wrong types in a file with a broken line")
        << QByteArray("[SMTP]\nPort=587\nbroken line\nServer=dword:5\nKeep=yes\n");
}

void TestSettingsStore::wrongTypeIsReportedOnce()
{
    QFETCH(QByteArray, content);
    writeFile(m_file, content);
    SettingsStore store(m_file);
    // The text 587 is not converted to a number: a value of the wrong type counts as unreadable
    // and gives the default.
    QCOMPARE(store.readInteger(u"SMTP"_s, u"Port"_s, 25), 25);
    QCOMPARE(store.readString(u"SMTP"_s, u"Server"_s, u"none"_s), u"none"_s);
    // The same wrong read again must not lead to a second copy or a second report.
    QCOMPARE(store.readInteger(u"SMTP"_s, u"Port"_s, 25), 25);
    // One damaged file: one kept copy, one report.
    QCOMPARE(store.takeDamageReport().keptAs, m_file + u".damaged");
    QVERIFY(store.takeDamageReport().isEmpty());
    QCOMPARE(readFile(m_file + u".damaged"), content);
    QVERIFY(!QFileInfo::exists(m_file + u".damaged.2"));
    // The next start finds a sound file that reads the same, and says nothing.
    {
        // Since this store reads the same defaults without a report, the entries of the wrong type
        // can no longer be in the file as they were. Keep has the right type and must survive.
        SettingsStore next(m_file);
        QCOMPARE(next.readInteger(u"SMTP"_s, u"Port"_s, 25), 25);
        QCOMPARE(next.readString(u"SMTP"_s, u"Server"_s, u"none"_s), u"none"_s);
        QCOMPARE(next.readString(u"SMTP"_s, u"Keep"_s), u"yes"_s);
        QVERIFY(!next.hasDamageReport());
    }
    QVERIFY(!QFileInfo::exists(m_file + u".damaged.2"));
    // Writing the right type mends the entry.
    store.writeInteger(u"SMTP"_s, u"Port"_s, 587);
    QCOMPARE(SettingsStore(m_file).readInteger(u"SMTP"_s, u"Port"_s), 587);
}

void TestSettingsStore::unreadableFileIsMovedAside()
{
    // Permission bits do not stop root from reading, so the case cannot be set up for that user.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    writeFile(m_file, "[User]\nName=Ann\n");
    // Leaves only the right to write, so the content cannot be read although the file exists.
    QFile::setPermissions(m_file, QFileDevice::WriteOwner);
    SettingsStore store(m_file);
    QCOMPARE(store.readString(u"User"_s, u"Name"_s, u"-"_s), u"-"_s);
    QCOMPARE(store.takeDamageReport().keptAs, m_file + u".damaged");
    // Only its existence is checked, as the content may still be unreadable. Renaming needs rights
    // on the folder, not on the file, so it can be kept even so.
    QVERIFY(QFileInfo::exists(m_file + u".damaged"));
}

// No fonts or windows are involved, so an application object without a GUI is enough and no
// display is needed.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
