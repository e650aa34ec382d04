// The attachment record codec and the attachment store, checked at byte level.

#include "core/store/attachmentrecord.h"
#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the checking tool finds in the store's index: "N: text" per problem.
QStringList attachmentProblems(const TAttachmentManager &store)
{
    QList<MailBoxCheck::Problem> problems;
    // checkAttachments appends to the list it is given and works from the folder on disk, so what
    // the store has written to the index is what gets judged, not its state in memory.
    FolderCheck::checkAttachments(store.AttachmentDirectory(), problems);
    QStringList out;
    for (const MailBoxCheck::Problem &p : std::as_const(problems))
        out.append(QString::number(p.record) + u": "_s + p.text);
    return out;
}

// Reads four bytes, lowest first, whatever the byte order of the machine. There is no bounds
// check, so pos + 4 must not exceed b.size(). The tests use it at 624, where a record has its Size
// and the header its Count.
qint32 int32At(const QByteArray &b, qsizetype pos)
{
    return qFromLittleEndian<qint32>(b.constData() + pos);
}

// A string field as the record holds it: length byte, text, zeros to the capacity.
QByteArray field(const QByteArray &text, int capacity)
{
    // The text must not be longer than the capacity, or replace() would grow the array and shift
    // every field behind it. field("image/png", 80) gives 81 bytes: the length 9, nine characters
    // and 71 zeros.
    QByteArray f(capacity + 1, '\0');
    f[0] = char(text.size());
    f.replace(1, text.size(), text);
    return f;
}

// The text fields all differ and so do the four bytes of Size, so a swapped field or a wrong byte
// order shows up in a comparison.
TMIMEAttachment sample()
{
    TMIMEAttachment a;
    a.FileName = u"Bild.png"_s;
    a.ContentType = u"image/png"_s;
    a.Disposition = u"attachment"_s;
    a.Description = u"Ein Bild"_s;
    a.Size = 0x01020304;
    a.ContentID = u"<i@x>"_s;
    a.Location = u"/p/attach/a7"_s;
    a.Owned = true;
    return a;
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared here, with init() before each
// test and again before each data row. A slot ending in _data only supplies the rows for the slot
// of the same name.
class TstAttachments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void recordBytes();
    void recordCutsAtCharacter();
    void recordDecodeOddities();
    void startCreatesHeader();
    void startRepairsShortOrNegativeHeader();
    void addAttachment();
    void addRefusesLongLocation();
    void addOverwritesUncountedRecord();
    void numbersOutOfRange();
    void copyAttachment();
    void viewFileName();
    void viewFolderMustBePrivate();
    void saveThenView();
    void deleteAttachment();
    void releaseWithMissingFile_data();
    void releaseWithMissingFile();
    void releaseCutShort();
    void releaseOntoItself();
    void directoryProperty();

private:
    // One folder for the whole run, removed with the object. Tests stay apart because init() gives
    // each its own subfolder.
    QTemporaryDir m_tmp;
    QString m_home;
    // The path where the store is expected to put viewing copies. The tests compare against it and
    // never hand it to the store.
    QString m_viewFolder;
};

// Has to finish before a test creates its store, since it sets both the home folder and the
// environment that decides where viewing copies go.
void TstAttachments::init()
{
    QVERIFY(m_tmp.isValid());
    m_home = m_tmp.path() + u"/home-"_s + QString::fromLatin1(QTest::currentTestFunction());
    // The tag is null for a test without data rows. With rows it keeps them from sharing a store:
    // "saved elsewhere" gives home-releaseWithMissingFile-saved-elsewhere.
    if (QTest::currentDataTag())
        m_home += u'-' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    QVERIFY(QDir().mkpath(m_home));
    // The viewing copies go to $TMPDIR/mavrel-view-<uid> (no runtime folder here).
    const QString tmpdir = m_home + u"/tmp"_s;
    QVERIFY(QDir().mkpath(tmpdir));
    qputenv("TMPDIR", QFile::encodeName(tmpdir));
    // If this variable stayed set from the session running the tests, the viewing copies could
    // land outside the test's own folder.
    qunsetenv("XDG_RUNTIME_DIR");
    m_viewFolder = tmpdir + u"/mavrel-view-"_s + QString::number(::geteuid());
}

void TstAttachments::recordBytes()
{
    // The expected record is put together by hand, so that encode() is not checked against itself.
    // Fields start at 0, 256, 337, 368, 624 (Size), 628, 669 and 925 (Owned), and two zero bytes
    // bring the length to 928.
    QByteArray want;
    want += field("Bild.png", 255);
    want += field("image/png", 80);
    want += field("attachment", 30);
    want += field("Ein Bild", 255);
    want += QByteArray("\x04\x03\x02\x01", 4);
    want += field("<i@x>", 40);
    want += field("/p/attach/a7", 255);
    want += '\x01';
    want += QByteArray(2, '\0');
    QCOMPARE(want.size(), 928);
    QCOMPARE(AttachmentRecord::encode(sample()), want);

    TMIMEAttachment back;
    QVERIFY(AttachmentRecord::decode(want, back));
    QCOMPARE(back, sample());
    // One byte short is refused outright; a record is never decoded in part.
    QVERIFY(!AttachmentRecord::decode(want.left(927), back));

    // The header is as long as a record, so record n starts at n * 928 and number 0 is the header
    // itself.
    const QByteArray header = AttachmentRecord::encodeHeader(42);
    QCOMPARE(header.size(), 928);
    QCOMPARE(int32At(header, 624), 42);
    // 42 fills one byte, so 927 zeros prove that nothing but the count is set.
    QCOMPARE(header.count('\0'), 927);
    qint32 count = 0;
    QVERIFY(AttachmentRecord::decodeHeader(header, count));
    QCOMPARE(count, 42);
}

void TstAttachments::recordCutsAtCharacter()
{
    TMIMEAttachment a;
    // 127 two-byte characters plus one: 256 bytes, cut to 254 (not 255, mid-character).
    a.FileName = QString(128, QChar(0xE4));
    a.ContentID = QString(13, QChar(0x20AC)) + u"x"_s; // 39 + 1 bytes: fits 40
    // 1 + 10 * 3 bytes is one over the capacity of 30. Cutting at 30 would split the last
    // character, so only nine of the ten stay: 1 + 27 = 28.
    a.Disposition = u"a"_s + QString(10, QChar(0x20AC)); // 31 bytes: cut to 28
    const QByteArray rec = AttachmentRecord::encode(a);
    // The length byte has to be read unsigned, as 254 would be negative in a signed char. The
    // offsets 337 and 628 below are the length bytes of Disposition and ContentID.
    QCOMPARE(quint8(rec[0]), 254);
    QCOMPARE(quint8(rec[337]), 28);
    QCOMPARE(quint8(rec[628]), 40);
    TMIMEAttachment back;
    QVERIFY(AttachmentRecord::decode(rec, back));
    QCOMPARE(back.FileName, QString(127, QChar(0xE4)));
    QCOMPARE(back.Disposition, u"a"_s + QString(9, QChar(0x20AC)));
    QCOMPARE(back.ContentID, a.ContentID);
    // fits() counts UTF-8 bytes, not characters: 128 characters here need 256 bytes and fail
    // against 255, while the 14 of ContentID need exactly 40 and pass.
    QVERIFY(!AttachmentRecord::fits(a.FileName, 255));
    QVERIFY(AttachmentRecord::fits(a.ContentID, 40));
}

void TstAttachments::recordDecodeOddities()
{
    QByteArray rec = AttachmentRecord::encode(sample());
    rec[256] = char(200); // ContentType length above its capacity 80
    // The Owned byte is neither 0 nor 1. It is reported as a problem and still read as true.
    rec[925] = 2;
    QStringList problems;
    TMIMEAttachment back;
    // Odd values are no reason to fail: decode() returns true, gives a usable record and lists
    // what it found in the optional third argument.
    QVERIFY(AttachmentRecord::decode(rec, back, &problems));
    QCOMPARE(problems.size(), 2);
    // Worded as the index records' problems are, for the checking tool.
    QCOMPARE(problems[0], u"ContentType: length byte 200 exceeds the capacity 80"_s);
    QVERIFY(problems[1].startsWith(u"Owned"_s));
    // The bad length of 200 must not make the decoder read on into the next field.
    QCOMPARE(back.ContentType.toUtf8().size() <= 80, true);
    QVERIFY(back.Owned);
}

void TstAttachments::startCreatesHeader()
{
    // Constructing the store is enough to create the folder and an index holding just a header
    // with Count 0.
    TAttachmentManager store(m_home);
    QCOMPARE(store.AttachmentDirectory(), m_home + u"/attach/"_s);
    const QByteArray idx = readAll(m_home + u"/attach/attach.idx"_s);
    QCOMPARE(idx.size(), 928);
    QCOMPARE(int32At(idx, 624), 0);
    QCOMPARE(store.Count(), 0);
}

void TstAttachments::startRepairsShortOrNegativeHeader()
{
    const QString dir = m_home + u"/attach/"_s;
    QVERIFY(QDir().mkpath(dir));
    // 100 bytes cannot hold a header, so the store is expected to replace the file with a fresh,
    // empty index.
    QVERIFY(writeAll(dir + u"attach.idx"_s, QByteArray(100, 'x')));
    {
        TAttachmentManager store(m_home);
        QCOMPARE(store.Count(), 0);
        QCOMPARE(readAll(dir + u"attach.idx"_s), AttachmentRecord::encodeHeader(0));
    }
    // A negative Count would give out the header's slot: the records are counted instead.
    QVERIFY(writeAll(dir + u"attach.idx"_s,
        AttachmentRecord::encodeHeader(-5) + AttachmentRecord::encode(sample())
            + AttachmentRecord::encode(sample())));
    TAttachmentManager store(m_home);
    // The file is 3 * 928 bytes long: the header and two records. The count is therefore 2, and
    // the next attachment gets number 3.
    QCOMPARE(store.Count(), 2);
    TMIMEAttachment a;
    a.Location = u"/x"_s;
    QCOMPARE(store.AddAttachment(a), 3);
}

void TstAttachments::addAttachment()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    a.FileName = u"x.gif"_s;
    a.ContentType = u"image/gif"_s;
    // Numbers start at 1. With an empty Location the store picks the path, "a" plus the number,
    // and writes Location and Owned back into the caller's object.
    QCOMPARE(store.AddAttachment(a), 1);
    QCOMPARE(a.Location, m_home + u"/attach/a1"_s);
    QVERIFY(a.Owned);
    const QByteArray idx = readAll(m_home + u"/attach/attach.idx"_s);
    QCOMPARE(idx.size(), 1856);
    QCOMPARE(int32At(idx, 624), 1);
    // The record on disk must equal the object as changed by the call, including the Location and
    // Owned just filled in.
    QCOMPARE(idx.mid(928), AttachmentRecord::encode(a));

    // An outgoing attachment keeps the user's file and is not owned.
    TMIMEAttachment b;
    b.Location = u"/home/u/report.pdf"_s;
    b.Owned = true;
    QCOMPARE(store.AddAttachment(b), 2);
    QCOMPARE(b.Location, u"/home/u/report.pdf"_s);
    // A Location given by the caller marks the file as the user's, so Owned is cleared even though
    // the caller had set it. Otherwise a later release could delete the user's file.
    QVERIFY(!b.Owned);

    // A message's attachments get consecutive numbers.
    TMIMEAttachment c;
    QCOMPARE(store.AddAttachment(c), 3);
    // The reset matters: the first call filled in c.Location, and a second call with it still set
    // would take that path for a user's file.
    c = TMIMEAttachment();
    QCOMPARE(store.AddAttachment(c), 4);
    QCOMPARE(store.Count(), 4);
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(2, r));
    QCOMPARE(r, b);

    // Count comes back from the header on the next start.
    TAttachmentManager again(m_home);
    QCOMPARE(again.Count(), 4);
}

void TstAttachments::addRefusesLongLocation()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    a.Location = u"/"_s + QString(300, u'x');
    // The path has 301 bytes and the field holds 255. A cut path would name another file, so the
    // add is refused with 0, and neither Count nor the index grows.
    QCOMPARE(store.AddAttachment(a), 0);
    QVERIFY(!store.errorString().isEmpty());
    QCOMPARE(store.Count(), 0);
    QCOMPARE(QFileInfo(m_home + u"/attach/attach.idx"_s).size(), 928);
}

void TstAttachments::addOverwritesUncountedRecord()
{
    // A crash after a record was written but before the header counted it.
    const QString dir = m_home + u"/attach/"_s;
    QVERIFY(QDir().mkpath(dir));
    TMIMEAttachment old = sample();
    QVERIFY(writeAll(dir + u"attach.idx"_s,
        AttachmentRecord::encodeHeader(1) + AttachmentRecord::encode(old)
            + AttachmentRecord::encode(old)));
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    a.FileName = u"new"_s;
    // The header counts one record, so the next number is 2 although the file already holds bytes
    // there. Numbers follow the header, not the file size.
    QCOMPARE(store.AddAttachment(a), 2);
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(2, r));
    QCOMPARE(r.FileName, u"new"_s);
    // Slot 2 was overwritten in place. Had the record been appended, the file would now hold four
    // blocks.
    QCOMPARE(QFileInfo(dir + u"attach.idx"_s).size(), 3 * 928);
}

void TstAttachments::numbersOutOfRange()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    const QByteArray before = readAll(m_home + u"/attach/attach.idx"_s);
    // With one record, 0 would address the header, -1 lies before the file and 2 is just past
    // Count. Writing cannot be used to append; that is left to AddAttachment.
    for (int n : { 0, -1, 2 }) {
        QVERIFY(!store.WriteAttachment(n, sample()));
        QVERIFY(!store.ReadAttachment(n, a));
        QVERIFY(!store.errorString().isEmpty());
    }
    QCOMPARE(readAll(m_home + u"/attach/attach.idx"_s), before);

    // Count says 3, the file holds 1 record.
    QVERIFY(writeAll(
        m_home + u"/attach/attach.idx"_s, AttachmentRecord::encodeHeader(3) + before.mid(928)));
    TAttachmentManager damaged(m_home);
    QVERIFY(damaged.ReadAttachment(1, a));
    // Record 3 passes the check against Count, but would start at byte 2784 of a file with 1856.
    // The read must fail and not hand back an empty record.
    QVERIFY(!damaged.ReadAttachment(3, a));
    QVERIFY(!damaged.errorString().isEmpty());
}

void TstAttachments::copyAttachment()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    // 70000 bytes are more than 64 KiB, which makes it likely that a copy in blocks needs several
    // rounds. As 7 and 256 share no factor, i * 7 runs through all 256 byte values, zero included.
    QByteArray data(70000, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QVERIFY(writeAll(a.Location, data));
    const QString dest = m_home + u"/copy.bin"_s;
    QVERIFY(writeAll(dest, "old longer content that must go"));
    QVERIFY(store.CopyAttachment(1, dest));
    QCOMPARE(readAll(dest), data);

    // Onto itself: nothing is truncated.
    QVERIFY(store.CopyAttachment(1, a.Location));
    QCOMPARE(readAll(a.Location), data);

    // A missing data file is an error and creates nothing.
    QVERIFY(QFile::remove(a.Location));
    const QString dest2 = m_home + u"/copy2.bin"_s;
    QVERIFY(!store.CopyAttachment(1, dest2));
    QVERIFY(!store.errorString().isEmpty());
    QVERIFY(!QFile::exists(dest2));
}

void TstAttachments::viewFileName()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    for (int i = 1; i <= 17; ++i) {
        // A fresh object each time, so that every record gets a path of its own. After the loop
        // a.Location is the data file of record 17.
        a = TMIMEAttachment();
        a.ContentType = u"image/gif"_s;
        QCOMPARE(store.AddAttachment(a), i);
    }
    QVERIFY(writeAll(a.Location, "GIF89a-data"));
    const QString view = store.GetViewFileName(17, u"gif"_s);
    const QString folder = m_viewFolder;
    QCOMPARE(QFileInfo(view).absolutePath(), folder);
    // The six characters vary from call to call, while the number and the extension stay
    // recognisable.
    QVERIFY2(QRegularExpression(u"^a17-[A-Za-z0-9]{6}\\.gif$"_s)
                 .match(QFileInfo(view).fileName())
                 .hasMatch(),
        qPrintable(view));
    QCOMPARE(readAll(view), "GIF89a-data"_ba);
    QCOMPARE(store.TempFiles(), QStringList { view });
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. Folder and copy must be open
    // to their owner only, since attachments can be private and the temporary folder may be
    // shared.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(::stat(QFile::encodeName(view).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // Viewing again makes a copy of its own: the viewer of the first keeps its file.
    QVERIFY(writeAll(a.Location, "GIF89a-new"));
    const QString second = store.GetViewFileName(17, u"gif"_s);
    QVERIFY(second != view);
    QCOMPARE(readAll(second), "GIF89a-new"_ba);
    QCOMPARE(readAll(view), "GIF89a-data"_ba);
    QCOMPARE(store.TempFiles(), (QStringList { view, second }));

    // Another program folder's record 17 gets its own copy too.
    {
        QTemporaryDir otherHome;
        // The second store has a record 17 too and uses the same viewing folder, so without the
        // varying part both copies would have the same name.
        TAttachmentManager other(otherHome.path());
        for (int i = 1; i <= 17; ++i) {
            TMIMEAttachment b;
            QCOMPARE(other.AddAttachment(b), i);
            if (i == 17)
                QVERIFY(writeAll(b.Location, "other"));
        }
        const QString otherView = other.GetViewFileName(17, u"gif"_s);
        QVERIFY(otherView != view && otherView != second);
        QCOMPARE(readAll(view), "GIF89a-data"_ba);
    }

    // An extension cannot lead out of the folder.
    const QString odd = store.GetViewFileName(17, u"../../evil"_s);
    QCOMPARE(QFileInfo(odd).absolutePath(), folder);

    // Not owned: the record's own file, no copy.
    TMIMEAttachment user;
    user.Location = m_home + u"/mine.txt"_s;
    const int n = store.AddAttachment(user);
    QCOMPARE(store.GetViewFileName(n, u"txt"_s), user.Location);
    // Three copies are listed: view, second and odd. The user's own file is left out, as it is no
    // temporary copy.
    QCOMPARE(store.TempFiles().size(), 3);

    // A data file that is gone.
    QVERIFY(QFile::remove(a.Location));
    QCOMPARE(store.GetViewFileName(17, u"gif"_s), QString());
    QVERIFY(!store.errorString().isEmpty());
}

void TstAttachments::viewFolderMustBePrivate()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "x"));
    const QString folder = m_viewFolder;
    QVERIFY(QDir().mkpath(folder));
    // Set with chmod because the mode mkpath gives depends on the umask. A folder others can write
    // to is refused, not silently tightened.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QCOMPARE(store.GetViewFileName(1, u"bin"_s), QString());
    QVERIFY(!store.errorString().isEmpty());

    // A symbolic link put in its place is refused too.
    QVERIFY(QDir(folder).removeRecursively());
    // The real folder had to go first, because QFile::link does not replace an existing entry.
    QVERIFY(QFile::link(m_home, folder));
    QCOMPARE(store.GetViewFileName(1, u"bin"_s), QString());
}

// Follows an attachment that the user saves: first the copy, then the release that points the
// record at the copy. In the other order the data would be deleted before it was copied.
void TstAttachments::saveThenView()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "payload"));
    const QString saved = m_home + u"/Saved File.pdf"_s;
    QVERIFY(store.CopyAttachment(1, saved));
    QVERIFY(store.ReleaseAttachment(1, saved));
    QVERIFY(!QFile::exists(a.Location));
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(1, r));
    QCOMPARE(r.Location, saved);
    QVERIFY(!r.Owned);
    // The record is no longer owned, so the viewer gets the saved file itself and no temporary
    // copy.
    QCOMPARE(store.GetViewFileName(1, u"pdf"_s), saved);
    const QString again = m_home + u"/again.pdf"_s;
    // Copying reads from whatever Location says, so it still works once the data file in the store
    // is gone.
    QVERIFY(store.CopyAttachment(1, again));
    QCOMPARE(readAll(again), "payload"_ba);
    // Releasing a record that is not owned deletes nothing.
    QVERIFY(store.ReleaseAttachment(1, again));
    QVERIFY(QFile::exists(saved));
}

void TstAttachments::deleteAttachment()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    a.FileName = u"keep-name.txt"_s;
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "data"));
    // An empty new location means the attachment was deleted, not saved.
    QVERIFY(store.ReleaseAttachment(1, QString()));
    QVERIFY(!QFile::exists(a.Location));
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(1, r));
    QCOMPARE(r.Location, QString());
    QVERIFY(!r.Owned);
    QCOMPARE(r.FileName, u"keep-name.txt"_s);
    // The record keeps its slot and its file name. Removing it would shift the numbers of the
    // records after it.
    QCOMPARE(store.Count(), 1);
}

void TstAttachments::releaseWithMissingFile_data()
{
    QTest::addColumn<QString>("newLocation");
    QTest::newRow("deleted") << QString();
    // Only the part below the home folder, since Qt Test collects the rows before init() has set
    // m_home for this test.
    QTest::newRow("saved elsewhere") << u"/saved.bin"_s;
}

void TstAttachments::releaseWithMissingFile()
{
    // A crash after the record was added but before its data file was written: the
    // checking tool reports the owned record without its file until it is released.
    QFETCH(QString, newLocation);
    // The empty value must stay empty, or the "deleted" row would turn into a save to the home
    // folder.
    if (!newLocation.isEmpty())
        newLocation.prepend(m_home);
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    // AddAttachment writes the record but no data file, so one problem is expected right after it.
    QCOMPARE(attachmentProblems(store).size(), 1);
    QVERIFY2(store.ReleaseAttachment(1, newLocation), qPrintable(store.errorString()));
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(1, r));
    QVERIFY(!r.Owned);
    QCOMPARE(r.Location, newLocation);
    QCOMPARE(attachmentProblems(store), QStringList());
}

void TstAttachments::releaseCutShort()
{
    TAttachmentManager store(m_home);
    // Neither record has a data file. The first stays owned until the end, which is why it is the
    // one problem reported in between.
    TMIMEAttachment first, a;
    QCOMPARE(store.AddAttachment(first), 1);
    QCOMPARE(store.AddAttachment(a), 2);
    // A data file that cannot be deleted (a folder in its place) stops the release where
    // a crash would: the record was rewritten first, so no owned record lacks its file.
    QVERIFY(QDir().mkpath(a.Location + u"/x"_s));
    QVERIFY(!store.ReleaseAttachment(2, QString()));
    QVERIFY(store.errorString().contains(a.Location));
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(2, r));
    QVERIFY(!r.Owned);
    QCOMPARE(r.Location, QString());
    // The text holds no '|', so split() simply turns it into a list of one entry.
    QCOMPARE(attachmentProblems(store), u"1: its data file a1 is missing"_s.split(u'|'));

    // The data file a crash left behind goes with the next release of its number; the
    // record, already released, is not written again.
    QVERIFY(QDir(a.Location).removeRecursively());
    QVERIFY(writeAll(a.Location, "left over"));
    const QByteArray index = readAll(m_home + u"/attach/attach.idx"_s);
    // Location is empty by now, so the file to delete has to be found from the number: record 2
    // means a2.
    QVERIFY(store.ReleaseAttachment(2, QString()));
    QVERIFY(!QFile::exists(a.Location));
    QCOMPARE(readAll(m_home + u"/attach/attach.idx"_s), index);
    QVERIFY(store.ReleaseAttachment(1, QString()));
    QCOMPARE(attachmentProblems(store), QStringList());
    QCOMPARE(QDir(store.AttachmentDirectory()).entryList(QDir::Files),
        QStringList { QLatin1String(TAttachmentManager::IndexFileName) });
}

void TstAttachments::releaseOntoItself()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "data"));
    // The user saved the attachment over its own data file: the file stays.
    QVERIFY(store.CopyAttachment(1, a.Location));
    QVERIFY(store.ReleaseAttachment(1, a.Location));
    QCOMPARE(readAll(a.Location), "data"_ba);
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(1, r));
    // The file is now the user's. The record must give up ownership, although its path has not
    // changed.
    QVERIFY(!r.Owned);
}

void TstAttachments::directoryProperty()
{
    TAttachmentManager store(m_home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    const QString other = m_home + u"/deep/er/store"_s;
    // Creates the missing folders on the way and an index in the last one. Count and numbering
    // start again from that index, so the next attachment is a1 there.
    QVERIFY(store.setAttachmentDirectory(other));
    QCOMPARE(store.AttachmentDirectory(), other + u"/"_s);
    QVERIFY(QFileInfo(other + u"/attach.idx"_s).isFile());
    QCOMPARE(store.Count(), 0);
    // Without the reset, a would keep its path in the old folder and be added as a user's file.
    a = TMIMEAttachment();
    QCOMPARE(store.AddAttachment(a), 1);
    QCOMPARE(a.Location, other + u"/a1"_s);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TstAttachments)
#include "tst_attachments.moc"
