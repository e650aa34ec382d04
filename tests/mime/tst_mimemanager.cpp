// The MIME type table: "mime.def" byte for byte, the lookups, the limits and damage.

#include "core/mime/mimemanager.h"
#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A record built by hand from the field table, not by the codec under test.
QByteArray handRecord(const QByteArray &type, bool defined, const QByteArray &description,
    const QByteArray &application, const QByteArray &extension)
{
    QByteArray r(333, '\0');
    auto put = [&r](int offset, const QByteArray &text) {
        r[offset] = char(text.size());
        for (int i = 0; i < text.size(); ++i)
            r[offset + 1 + i] = text[i];
    };
    put(0, type);
    r[41] = defined ? 1 : 0;
    put(42, description);
    put(73, application);
    put(329, extension);
    return r;
}

TMimeEntry entry(const QString &type, const QString &extension, const QString &description,
    bool defined = false, const QString &application = {})
{
    TMimeEntry e;
    e.MimeType = type;
    e.Extension = extension;
    e.Description = description;
    e.Defined = defined;
    e.Application = application;
    return e;
}

} // namespace

class TstMimeManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstStartWritesBuiltInTable();
    void builtInTableReadsBackFieldByField();
    void recordLayout();
    void fieldsCutToCapacity();
    void typeOfFile_data();
    void typeOfFile();
    void typeOfFileByContent();
    void lookups();
    void deleteKeepsTheFirstEntries();
    void addOrReplace();
    void everyChangeIsOnDisk();
    void twoThousandEntries();
    void cutRecordKeepsWholeEntries();
    void damagedFileWithoutWholeRecord();
    void moreThanTheLimit();
    void getEntryOutOfRange();
    void linkInThePlaceOfTheFile();

private:
    QString defPath() const { return m_dir->path() + u"/mime.def"_s; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstMimeManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstMimeManager::firstStartWritesBuiltInTable()
{
    {
        TMimeManager table(defPath());
        QCOMPARE(table.Count(), 23);
        QVERIFY(table.damage().isEmpty());
    }
    const QByteArray bytes = readAll(defPath());
    QCOMPARE(bytes.size(), 7659);
    // Entry 2 as the record layout says, built without the codec.
    QCOMPARE(bytes.mid(333, 333),
        handRecord("image/gif", false, "CIS Graphic Interchange Format", "", "gif"));
    QCOMPARE(bytes.mid(22 * 333, 333),
        handRecord("audio/x-wave", false, "Microsoft wave sound", "", "wav"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(defPath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TstMimeManager::builtInTableReadsBackFieldByField()
{
    const QList<TMimeEntry> builtIn = TMimeManager::builtInTable();
    {
        TMimeManager first(defPath());
    }
    TMimeManager table(defPath());
    QCOMPARE(table.Count(), builtIn.size());
    for (int n = 1; n <= table.Count(); ++n) {
        const TMimeEntry e = table.GetEntry(n);
        const TMimeEntry &b = builtIn.at(n - 1);
        QCOMPARE(e.MimeType, b.MimeType);
        QCOMPARE(e.Defined, false);
        QCOMPARE(e.Description, b.Description);
        QCOMPARE(e.Application, QString());
        QCOMPARE(e.Extension, b.Extension);
    }
    QCOMPARE(table.GetEntry(1).MimeType, u"application/octet-stream"_s);
    QCOMPARE(table.GetEntry(10).Extension, u"au"_s);
    QCOMPARE(table.GetEntry(20).Description, u"HTML document"_s);
    // Byte for byte what the hand-built records of the whole table give.
    QByteArray expected;
    for (const TMimeEntry &b : builtIn)
        expected += handRecord(
            b.MimeType.toUtf8(), false, b.Description.toUtf8(), "", b.Extension.toUtf8());
    QCOMPARE(readAll(defPath()), expected);
}

void TstMimeManager::recordLayout()
{
    const TMimeEntry e
        = entry(u"video/x-test"_s, u"tst"_s, u"Test video"_s, true, u"/opt/viewers/play it"_s);
    const QByteArray hand
        = handRecord("video/x-test", true, "Test video", "/opt/viewers/play it", "tst");
    QCOMPARE(MimeEntryCodec::encode(e), hand);
    QCOMPARE(MimeEntryCodec::decode(hand), e);
    // Bytes after a text carry no meaning, and any Defined byte but 0 is set.
    QByteArray dirty = hand;
    dirty[41] = 7;
    dirty[73 + 1 + 20] = 'X';
    QCOMPARE(MimeEntryCodec::decode(dirty), e);
    // A length byte above the capacity does not reach into the next field.
    QByteArray spill = hand;
    spill[329] = char(200);
    QCOMPARE(MimeEntryCodec::decode(spill).Extension, u"tst"_s);
}

void TstMimeManager::fieldsCutToCapacity()
{
    TMimeManager table(defPath());
    const QString longType = u"application/"_s + QString(60, u'x');
    const QString app = u"/"_s + QString(300, u'ä');
    QVERIFY(table.AddOrReplace(entry(longType, u"abcd"_s, QString(40, u'd'), true, app)));
    const TMimeEntry e = table.GetEntry(24);
    QCOMPARE(e.MimeType, longType.left(40));
    QCOMPARE(e.Extension, u"abc"_s);
    QCOMPARE(e.Description, QString(30, u'd'));
    // 255 bytes: the slash and 127 two-byte letters, never half a letter.
    QCOMPARE(e.Application, u"/"_s + QString(127, u'ä'));
    TMimeManager again(defPath());
    QCOMPARE(again.GetEntry(24), e);
}

void TstMimeManager::typeOfFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("extension in capitals") << u"/x/PHOTO.JPG"_s << u"image/jpeg"_s;
    QTest::newRow("four letters through three: html") << u"page.html"_s << u"text/html"_s;
    QTest::newRow("no extension") << u"/x/README"_s << u"application/octet-stream"_s;
    QTest::newRow("dot in a folder only") << u"/x.gif/README"_s << u"application/octet-stream"_s;
    QTest::newRow("present-day jpeg") << u"photo.jpeg"_s << u"image/jpeg"_s;
    QTest::newRow("docx is no Word 97 file")
        << u"letter.docx"_s
        << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
    QTest::newRow("xlsx") << u"sums.xlsx"_s
                          << u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
    QTest::newRow("tar.gz") << u"backup.tar.gz"_s << u"application/x-compressed-tar"_s;
    QTest::newRow("unknown everywhere") << u"x.zzqq"_s << u"application/octet-stream"_s;
    QTest::newRow("table wins for a short one") << u"a.wav"_s << u"audio/x-wave"_s;
}

void TstMimeManager::typeOfFile()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    TMimeManager table(defPath());
    QCOMPARE(table.TypeOfFile(name), type);
}

void TstMimeManager::typeOfFileByContent()
{
    TMimeManager table(defPath());
    const QString png = m_dir->path() + u"/picture"_s;
    QVERIFY(writeAll(png, QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")));
    QCOMPARE(table.TypeOfFile(png), u"image/png"_s);
    const QString empty = m_dir->path() + u"/empty"_s;
    QVERIFY(writeAll(empty, {}));
    QCOMPARE(table.TypeOfFile(empty), u"application/octet-stream"_s);
}

void TstMimeManager::lookups()
{
    TMimeManager table(defPath());
    QCOMPARE(table.IndexOfType(u"IMAGE/GIF"_s), 2);
    QCOMPARE(table.IndexOfType(u"image/png"_s), 0);
    QCOMPARE(table.ExtensionOfType(u"Text/Html"_s), u"htm"_s);
    QCOMPARE(table.ExtensionOfType(u"nothing/here"_s), QString());
    QCOMPARE(table.DescriptionOfType(u"application/pdf"_s), u"Adobe Portable Document Format"_s);
    QVERIFY(!table.IsDefined(u"image/gif"_s));
    table.SetApplication(u"image/gif"_s, u"/usr/bin/viewer"_s);
    QVERIFY(table.IsDefined(u"image/gif"_s));
    QCOMPARE(table.ApplicationOfType(u"image/gif"_s), u"/usr/bin/viewer"_s);
    // The first entry keeps asking, even with a program.
    table.SetApplication(u"application/octet-stream"_s, u"/usr/bin/hexview"_s);
    QVERIFY(!table.IsDefined(u"application/octet-stream"_s));
    QCOMPARE(table.GetEntry(1).Application, u"/usr/bin/hexview"_s);
    QVERIFY(!table.GetEntry(1).Defined);
    // Unknown types: nothing stored, nothing defined.
    table.SetApplication(u"image/png"_s, u"/usr/bin/viewer"_s);
    QCOMPARE(table.Count(), 23);
    QVERIFY(!table.IsDefined(u"image/png"_s));
}

void TstMimeManager::deleteKeepsTheFirstEntries()
{
    TMimeManager table(defPath());
    table.Delete(5);
    QCOMPARE(table.Count(), 23);
    QCOMPARE(table.GetEntry(5).MimeType, u"message/rfc822"_s);
    table.Delete(22);
    QCOMPARE(table.Count(), 23);
    table.Delete(23);
    QCOMPARE(table.Count(), 22);
    QCOMPARE(table.IndexOfType(u"audio/x-wave"_s), 0);
    QCOMPARE(readAll(defPath()).size(), 22 * 333);
}

void TstMimeManager::addOrReplace()
{
    TMimeManager table(defPath());
    // Entry 17's type and extension in capitals: that entry is replaced.
    QVERIFY(table.AddOrReplace(entry(u"TEXT/PLAIN"_s, u"TXT"_s, u"Words"_s)));
    QCOMPARE(table.Count(), 23);
    QCOMPARE(table.GetEntry(17).Description, u"Words"_s);
    QCOMPARE(table.GetEntry(17).MimeType, u"TEXT/PLAIN"_s);
    // Same type, another extension: a new entry beside the old one.
    QVERIFY(table.AddOrReplace(entry(u"text/plain"_s, u"asc"_s, u"Armoured"_s)));
    QCOMPARE(table.Count(), 24);
    QCOMPARE(table.GetEntry(24).Extension, u"asc"_s);
    QCOMPARE(table.GetEntry(17).Extension, u"TXT"_s);
}

void TstMimeManager::everyChangeIsOnDisk()
{
    // The table object is never released: what a crash would leave must be the change.
    auto table = std::make_unique<TMimeManager>(defPath());
    QVERIFY(table->AddOrReplace(entry(u"image/png"_s, u"png"_s, u"Portable Network Graphics"_s)));
    table->SetApplication(u"image/png"_s, u"/usr/bin/pngview"_s);
    QCOMPARE(readAll(defPath()).size(), 24 * 333);
    QCOMPARE(readAll(defPath()).mid(23 * 333, 333),
        handRecord("image/png", true, "Portable Network Graphics", "/usr/bin/pngview", "png"));
    table->Delete(24);
    QCOMPARE(readAll(defPath()).size(), 23 * 333);
    // No temporary file of the replace is left.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { u"mime.def"_s });
}

void TstMimeManager::twoThousandEntries()
{
    {
        TMimeManager table(defPath());
        for (int i = table.Count() + 1; i <= TMimeManager::MaxEntries; ++i)
            QVERIFY(table.AddOrReplace(
                entry(u"x-test/t"_s + QString::number(i), QString(), QString::number(i))));
        QCOMPARE(table.Count(), 2000);
        // A full table takes no new entry, but a replacement still goes in.
        QVERIFY(!table.AddOrReplace(entry(u"x-test/one-more"_s, {}, {})));
        QCOMPARE(table.Count(), 2000);
        QVERIFY(table.AddOrReplace(entry(u"x-test/t2000"_s, {}, u"changed"_s)));
    }
    QCOMPARE(readAll(defPath()).size(), 2000 * 333);
    TMimeManager table(defPath());
    QCOMPARE(table.Count(), 2000);
    QVERIFY(table.damage().isEmpty());
    QCOMPARE(table.GetEntry(2000).Description, u"changed"_s);
    QCOMPARE(table.GetEntry(1999).MimeType, u"x-test/t1999"_s);
}

void TstMimeManager::cutRecordKeepsWholeEntries()
{
    QByteArray file;
    file += handRecord("image/gif", true, "Gif", "/usr/bin/gifview", "gif");
    file += handRecord("text/x-mine", false, "Mine", "", "min");
    const QByteArray original = file + handRecord("video/x-cut", false, "Cut", "", "cut").left(100);
    QVERIFY(writeAll(defPath(), original));
    {
        TMimeManager table(defPath());
        QCOMPARE(table.Count(), 2);
        QCOMPARE(table.GetEntry(1).Application, u"/usr/bin/gifview"_s);
        QCOMPARE(table.GetEntry(2).MimeType, u"text/x-mine"_s);
        QCOMPARE(table.damage().size(), 1);
        const MimeTableDamage d = table.damage().constFirst();
        QVERIFY(d.copied);
        QCOMPARE(d.entriesKept, 2);
        QCOMPARE(d.text(),
            u"The MIME type table \"%1\" could not be read whole (its last entry is cut short "
            "after 100 of 333 bytes). The 2 whole entries it held are used. The file as it was "
            "is kept as \"%1.damaged\"."_s.arg(defPath()));
    }
    QCOMPARE(readAll(defPath() + u".damaged"_s), original);
    QCOMPARE(readAll(defPath()), file);
    // Told once: the next start finds a whole file.
    TMimeManager again(defPath());
    QVERIFY(again.damage().isEmpty());
    QCOMPARE(again.Count(), 2);
}

void TstMimeManager::damagedFileWithoutWholeRecord()
{
    QVERIFY(writeAll(defPath(), QByteArray(50, 'x')));
    TMimeManager table(defPath());
    QCOMPARE(table.Count(), 23);
    QCOMPARE(table.damage().size(), 1);
    QCOMPARE(table.damage().constFirst().entriesKept, 0);
    QVERIFY(table.damage().constFirst().text().contains(
        u"The built-in table of MIME types is used instead."_s));
    QCOMPARE(readAll(defPath() + u".damaged"_s), QByteArray(50, 'x'));
    QCOMPARE(readAll(defPath()).size(), 7659);
}

void TstMimeManager::moreThanTheLimit()
{
    QByteArray file;
    for (int i = 0; i < 2001; ++i)
        file += handRecord("x-test/many", false, QByteArray::number(i), "", "");
    QVERIFY(writeAll(defPath(), file));
    TMimeManager table(defPath());
    QCOMPARE(table.Count(), 2000);
    QCOMPARE(table.damage().size(), 1);
    QVERIFY(table.damage().constFirst().problem.contains(u"more than 2000"_s));
    QCOMPARE(readAll(defPath() + u".damaged"_s), file);
}

void TstMimeManager::getEntryOutOfRange()
{
    TMimeManager table(defPath());
    for (int n : { 0, -1, 24 }) {
        try {
            table.GetEntry(n);
            QFAIL("no range error");
        } catch (const std::out_of_range &e) {
            QCOMPARE(QByteArray(e.what()), "Index out of range"_ba);
        }
    }
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.Delete(24));
}

void TstMimeManager::linkInThePlaceOfTheFile()
{
    const QString target = m_dir->path() + u"/elsewhere"_s;
    QVERIFY(writeAll(target, "keep me"));
    QVERIFY(QFile::link(target, defPath()));
    TMimeManager table(defPath());
    QCOMPARE(table.Count(), 23);
    QCOMPARE(table.damage().size(), 1);
    QVERIFY(!table.damage().constFirst().copied);
    QVERIFY(table.AddOrReplace(entry(u"image/png"_s, u"png"_s, {})));
    QVERIFY(!table.saveError().isEmpty());
    QCOMPARE(readAll(target), "keep me"_ba);
    QVERIFY(QFileInfo(defPath()).isSymLink());
}

QTEST_GUILESS_MAIN(TstMimeManager)
#include "tst_mimemanager.moc"
