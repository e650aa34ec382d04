// The settings file as editors and dotfile managers leave it: a byte-order
// mark, an empty file, a file that is a symbolic link.

#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"
#include "wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a symbolic link holds, as written; empty for anything else.
QString linkContent(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every entry of a folder, links and hidden files included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void byteOrderMark_data();
    void byteOrderMark();
    void emptyFile_data();
    void emptyFile();
    void linkStaysALink_data();
    void linkStaysALink();
    void damagedLinkKeepsARealCopy_data();
    void damagedLinkKeepsARealCopy();
    void staleTempFilesGoBesideTheTarget_data();
    void staleTempFilesGoBesideTheTarget();

private:
    std::unique_ptr<TempProgramFolder> m_folder;
    // The record the tests load and save with the program folder's store.
    TSettings m_settings;
    QString m_file;
};

void TestSettingsFile::init()
{
    m_settings = TSettings();
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    m_file = m_folder->settingsFile();
}

void TestSettingsFile::byteOrderMark_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("mark before a section line")
        << kBom + "[User]\nName=Ann\n[SMTP]\nPort=dword:587\n"
        << u"Ann"_s << false;
    QTest::newRow("mark before a comment, CR LF lines")
        << kBom + "; notes\r\n[User]\r\nName=Ann\r\n[SMTP]\r\nPort=dword:587\r\n"
        << u"Ann"_s << false;
    // Only the file's first bytes can be a byte-order mark; elsewhere it is a
    // character of a line, and this line then has no "=".
    // A name may start with the mark's character; it is part of the name.
    QTest::newRow("mark as a whole section name")
        << "[User]\nName=Ann\n[" + kBom + "]\nA=b\n[SMTP]\nPort=dword:587\n"
        << u"Ann"_s << false;
    QTest::newRow("mark starting an entry name")
        << "[User]\nName=Ann\n" + kBom + "=x\n" + kBom + "Name=y\n[SMTP]\nPort=dword:587\n"
        << u"Ann"_s << false;
    QTest::newRow("mark inside the file is a broken line") << "[User]\nName=Ann\n" + kBom
            + "\n[SMTP]\nPort=dword:587\n" << u"Ann"_s << true;
}

void TestSettingsFile::byteOrderMark()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(bool, damaged);
    writeFile(m_file, content);
    SettingsStore store(m_file);
    QCOMPARE(store.readString(u"User"_s, u"Name"_s, u"-"_s), name);
    QCOMPARE(store.readInteger(u"SMTP"_s, u"Port"_s, 25), 587);
    QCOMPARE(store.hasDamageReport(), damaged);
    QCOMPARE(QFileInfo::exists(m_file + u".damaged"), damaged);
    if (!damaged)
        QCOMPARE(readFile(m_file), content); // a sound file is not rewritten on reading
    // What the reader made of it comes back the same from the writer's text.
    bool again = true;
    const auto sections = SettingsStore::parse(content, &again);
    QCOMPARE(again, damaged);
    const auto reread = SettingsStore::parse(SettingsStore::serialize(sections), &again);
    QVERIFY(!again);
    QCOMPARE(reread.size(), sections.size());
    for (qsizetype i = 0; i < sections.size(); ++i) {
        QCOMPARE(reread.at(i).first, sections.at(i).first);
        QCOMPARE(reread.at(i).second.size(), sections.at(i).second.size());
        for (qsizetype j = 0; j < sections.at(i).second.size(); ++j)
            QCOMPARE(reread.at(i).second.at(j).name, sections.at(i).second.at(j).name);
    }
}

void TestSettingsFile::emptyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damaged");
    // The program never writes a file without its header: 0 bytes is what a
    // crash leaves of a file whose content never reached the disk.
    QTest::newRow("0 bytes: damaged, kept") << QByteArray() << true;
    QTest::newRow("a header of comments only: a first start")
        << QByteArray("; Mavrel settings\n") << false;
    QTest::newRow("only a byte-order mark: a first start") << kBom << false;
}

void TestSettingsFile::emptyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, damaged);
    writeFile(m_file, content);
    LoadSettings(m_settings, SettingsStore::instance());
    // Either way nothing could be read: the program starts as on a first start.
    QCOMPARE(m_settings.Mailboxes.size(), 4);
    SettingsStore &store = SettingsStore::instance();
    QCOMPARE(store.readInteger(u"Mailbox"_s, u"LastMailbox"_s), 3);
    const SettingsStore::DamageReport report = store.takeDamageReport();
    QCOMPARE(!report.isEmpty(), damaged);
    if (damaged) {
        QCOMPARE(report.file, m_file);
        QCOMPARE(report.keptAs, m_file + u".damaged");
        QVERIFY(isRegularFile(report.keptAs));
        QCOMPARE(readFile(report.keptAs), content);
    } else {
        QVERIFY(!QFileInfo::exists(m_file + u".damaged"));
    }
    // Told once: the next start finds the file the first start wrote.
    m_settings = TSettings();
    SettingsStore next(m_file);
    LoadSettings(m_settings, next);
    QVERIFY(!next.hasDamageReport());
    QVERIFY(!QFileInfo::exists(m_file + u".damaged.2"));
}

void TestSettingsFile::linkStaysALink_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("viaSecondLink"); // a link in the dotfile folder between the two
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute link") << false << false << true;
    QTest::newRow("relative link") << true << false << true;
    QTest::newRow("link to a link") << false << true << true;
    QTest::newRow("link to a file not made yet") << false << false << false;
    QTest::newRow("link to a link to a file not made yet") << true << true << false;
}

void TestSettingsFile::linkStaysALink()
{
    QFETCH(bool, relative);
    QFETCH(bool, viaSecondLink);
    QFETCH(bool, targetExists);
    const QString dotfiles = m_folder->root() + u"/dotfiles";
    QVERIFY(QDir().mkpath(dotfiles));
    const QString target = dotfiles + u"/mavrel.ini";
    if (targetExists)
        writeFile(target, "[User]\nName=Ann\n");
    QString first = target;
    if (viaSecondLink) {
        first = dotfiles + u"/middle.ini";
        QVERIFY(QFile::link(u"mavrel.ini"_s, first));
    }
    const QString settingsFolder = QFileInfo(m_file).path();
    QVERIFY(QDir().mkpath(settingsFolder));
    const QString linkText = relative ? QDir(settingsFolder).relativeFilePath(first) : first;
    QVERIFY(QFile::link(linkText, m_file));
    const QString expectedName = targetExists ? u"Ann"_s : u"-"_s;
    {
        SettingsStore store(m_file);
        QCOMPARE(store.readString(u"User"_s, u"Name"_s, u"-"_s), expectedName);
        store.writeString(u"User"_s, u"ID"_s, u"ann"_s);
        store.writeInteger(u"SMTP"_s, u"Port"_s, 587);
        QVERIFY(store.lastWriteOk());
    }
    // The links are as they were; the target holds the settings, private.
    QCOMPARE(linkContent(m_file), linkText);
    if (viaSecondLink)
        QCOMPARE(linkContent(first), u"mavrel.ini"_s);
    QVERIFY(isRegularFile(target));
    QCOMPARE(modeOf(target), mode_t(0600));
    SettingsStore reread(target);
    QCOMPARE(reread.readString(u"User"_s, u"ID"_s), u"ann"_s);
    QCOMPARE(reread.readInteger(u"SMTP"_s, u"Port"_s), 587);
    QCOMPARE(reread.readString(u"User"_s, u"Name"_s, u"-"_s), expectedName);
    // No temporary file is left in either folder.
    QCOMPARE(entriesOf(settingsFolder), QStringList { u"mavrel.ini"_s });
    QStringList expected { u"mavrel.ini"_s };
    if (viaSecondLink)
        expected.append(u"middle.ini"_s);
    QCOMPARE(entriesOf(dotfiles), expected);
}

void TestSettingsFile::damagedLinkKeepsARealCopy_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a broken line") << QByteArray("[User]\nName=Ann\nno equals sign\n");
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("an entry of the wrong type")
        << QByteArray("[User]\nName=Ann\n[SMTP]\nPort=587\n");
}

void TestSettingsFile::damagedLinkKeepsARealCopy()
{
    QFETCH(QByteArray, content);
    const QString target = m_folder->root() + u"/dotfiles/mavrel.ini";
    writeFile(target, content);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
    QVERIFY(QFile::link(target, m_file));
    // A dangling link where the kept copy would go is a taken name, not a way out.
    const QString decoy = m_folder->root() + u"/decoy";
    QVERIFY(QFile::link(decoy, m_file + u".damaged"));

    SettingsStore store(m_file);
    QCOMPARE(store.readInteger(u"SMTP"_s, u"Port"_s, 25), 25);
    const SettingsStore::DamageReport report = store.takeDamageReport();
    QCOMPARE(report.file, m_file);
    QCOMPARE(report.keptAs, m_file + u".damaged.2");
    QVERIFY(isRegularFile(report.keptAs));
    QCOMPARE(readFile(report.keptAs), content);
    QCOMPARE(modeOf(report.keptAs), mode_t(0600));
    QVERIFY(!QFileInfo::exists(decoy));
    // The clean file went through the link.
    QCOMPARE(linkContent(m_file), target);
    bool damaged = true;
    SettingsStore::parse(readFile(target), &damaged);
    QVERIFY(!damaged);
    QCOMPARE(SettingsStore(target).readString(u"User"_s, u"Name"_s, u"-"_s),
        content.isEmpty() ? u"-"_s : u"Ann"_s);
}

void TestSettingsFile::staleTempFilesGoBesideTheTarget_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("a plain file") << false;
    QTest::newRow("a link: the writer's folder is the target's") << true;
}

void TestSettingsFile::staleTempFilesGoBesideTheTarget()
{
    // A run killed while writing leaves its temporary file where the content
    // lives; the next start removes it once it is old, never a fresh one (a
    // second running copy may be writing it).
    QFETCH(bool, linked);
    const QString target = linked ? m_folder->root() + u"/dotfiles/mavrel.ini" : m_file;
    writeFile(target, "[User]\nName=Ann\n");
    if (linked) {
        QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
        QVERIFY(QFile::link(target, m_file));
    }
    const QString old = target + u".tmpa1b2c3";
    const QString fresh = target + u".tmpd4e5f6";
    writeFile(old, "[User]\nName=half");
    writeFile(fresh, "[User]\nName=half");
    QFile file(old);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();

    SettingsStore store(m_file);
    QCOMPARE(store.readString(u"User"_s, u"Name"_s), u"Ann"_s);
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(fresh));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
