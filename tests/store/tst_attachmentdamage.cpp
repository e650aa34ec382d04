// The attachment store on damaged and hostile folders: a damaged "attach.idx" is told, kept
// and set right without overwriting a data file; a release deletes nothing but the store's
// own data file; a write that fails leaves no partial record.

#include "core/store/attachmentrecord.h"
#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "filebytes.h"
#include "folderdigest.h"
#include "fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QByteArray dataOf(int n)
{
    return "the data of attachment " + QByteArray::number(n) + QByteArray(n * 100, char('A' + n));
}

// A program folder with "mailbox" (so that mavrel-store takes it as one) and an attachment
// folder made by hand: "attach.idx" with a header Count and records 1..records, each owned
// and naming its data file, then damage laid over it; data files a1..aN with known bytes.
struct CraftedFolder
{
    QString home;
    QString dir; // the attachment folder, with "/"

    explicit CraftedFolder(const QString &path) : home(path), dir(path + u"/attach/"_s)
    {
        QDir().mkpath(dir);
        QDir().mkpath(home + u"/mailbox"_s);
    }

    QByteArray record(int n) const
    {
        TMIMEAttachment a;
        a.FileName = u"file%1.bin"_s.arg(n);
        a.ContentType = u"application/octet-stream"_s;
        a.Disposition = u"attachment"_s;
        a.Size = qint32(dataOf(n).size());
        a.Location = dir + u'a' + QString::number(n);
        a.Owned = true;
        return AttachmentRecord::encode(a);
    }

    QByteArray index(qint32 count, int records) const
    {
        QByteArray bytes = AttachmentRecord::encodeHeader(count);
        for (int n = 1; n <= records; ++n)
            bytes += record(n);
        return bytes;
    }

    bool writeDataFiles(int count) const
    {
        for (int n = 1; n <= count; ++n) {
            if (!writeAll(dir + u'a' + QString::number(n), dataOf(n)))
                return false;
        }
        return true;
    }

    QString indexPath() const { return dir + u"attach.idx"_s; }
};

QStringList damageProblems(const QByteArray &index)
{
    QList<MailBoxCheck::Problem> problems;
    FolderCheck::checkAttachmentIndex(index, problems);
    QStringList out;
    for (const MailBoxCheck::Problem &p : std::as_const(problems)) {
        if (!p.leftover)
            out.append(QString::number(p.record) + u": "_s + p.text);
    }
    return out;
}

} // namespace

class TstAttachmentDamage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void damagedIndex_data();
    void damagedIndex();
    void newNumbersSkipExistingDataFiles();
    void releaseDeletesOnlyItsOwnDataFile_data();
    void releaseDeletesOnlyItsOwnDataFile();
    void failedAddLeavesNoPartialRecord();

private:
    QTemporaryDir m_tmp;
    QString m_root;
};

void TstAttachmentDamage::init()
{
    QVERIFY(m_tmp.isValid());
    m_root = m_tmp.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        m_root += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(QDir().mkpath(m_root));
    // No settings of the user's reach mavrel-store.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root + u"/config"_s));
}

void TstAttachmentDamage::damagedIndex_data()
{
    QTest::addColumn<qint32>("count"); // the header's Count
    QTest::addColumn<int>("records"); // whole records written after it
    QTest::addColumn<int>("dataFiles"); // a1..aN present
    QTest::addColumn<qint64>("cut"); // the index cut to this many bytes; -1: not cut
    QTest::addColumn<int>("patchAt"); // a byte of the index set to patchByte; -1: none
    QTest::addColumn<int>("patchByte");
    QTest::addColumn<QString>("problem"); // what the report says; empty: no damage
    QTest::addColumn<int>("kept"); // records in the index afterwards
    QTest::addColumn<int>("next"); // the number the next attachment gets

    constexpr int R = AttachmentRecord::RecordSize;
    QTest::newRow("100 bytes beside a1 that a message names")
        << 1 << 1 << 1 << qint64(100) << -1 << 0 << u"the file has 100 bytes"_s << 0 << 2;
    QTest::newRow("empty file") << 0 << 0 << 2 << qint64(0) << -1 << 0 << u"the file has 0 bytes"_s
                                << 0 << 3;
    QTest::newRow("last record cut short")
        << 2 << 2 << 2 << qint64(3 * R - 100) << -1 << 0
        << u"Count is 2 but the file holds 1 attachment records"_s << 1 << 3;
    QTest::newRow("Count 2^31-1") << std::numeric_limits<qint32>::max() << 2 << 2 << qint64(-1)
                                  << -1 << 0 << u"Count is 2147483647 but the file holds 2"_s << 2
                                  << 3;
    QTest::newRow("Count -3") << -3 << 2 << 2 << qint64(-1) << -1 << 0 << u"Count -3 is negative"_s
                              << 2 << 3;
    QTest::newRow("Count far below its records")
        << 1 << 4 << 4 << qint64(-1) << -1 << 0
        << u"Count is 1 but the file holds 4 attachment records"_s << 4 << 5;
    QTest::newRow("length byte 255")
        << 2 << 2 << 2 << qint64(-1) << 2 * R + AttachmentRecord::ContentTypeOffset << 255
        << u"record 2: ContentType: length byte 255 exceeds the capacity 80"_s << 2 << 3;
    QTest::newRow("Owned byte 7") << 2 << 2 << 2 << qint64(-1) << R + AttachmentRecord::OwnedOffset
                                  << 7 << u"record 1: Owned: byte 7"_s << 2 << 3;

    // Not damage: nothing is told or changed.
    QTest::newRow("intact") << 2 << 2 << 2 << qint64(-1) << -1 << 0 << QString() << 2 << 3;
    QTest::newRow("one record an append cut short")
        << 1 << 2 << 1 << qint64(-1) << -1 << 0 << QString() << 1 << 2;
    QTest::newRow("data files above Count")
        << 1 << 1 << 3 << qint64(-1) << -1 << 0 << QString() << 1 << 4;
}

void TstAttachmentDamage::damagedIndex()
{
    QFETCH(qint32, count);
    QFETCH(int, records);
    QFETCH(int, dataFiles);
    QFETCH(qint64, cut);
    QFETCH(int, patchAt);
    QFETCH(int, patchByte);
    QFETCH(QString, problem);
    QFETCH(int, kept);
    QFETCH(int, next);
    constexpr int R = AttachmentRecord::RecordSize;

    // The same folder twice: one for the program's start, one for mavrel-store --recover.
    const CraftedFolder program(m_root + u"/program"_s);
    const CraftedFolder tool(m_root + u"/tool"_s);
    QByteArray original = program.index(count, records);
    if (cut >= 0)
        original.truncate(cut);
    if (patchAt >= 0)
        original[patchAt] = char(patchByte);
    for (const CraftedFolder *f : { &program, &tool }) {
        QVERIFY(writeAll(f->indexPath(), original));
        QVERIFY(f->writeDataFiles(dataFiles));
    }

    TAttachmentManager store(program.home);
    const QString copy = program.indexPath() + u".damaged"_s;
    const QByteArray after = readAll(program.indexPath(), "<missing>");
    if (problem.isEmpty()) {
        QCOMPARE(store.damageReports().size(), 0);
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(after, original);
    } else {
        QCOMPARE(store.damageReports().size(), 1);
        const AttachmentDamage d = store.damageReports().first();
        QVERIFY2(d.problem.contains(problem), qPrintable(d.problem));
        QCOMPARE(d.recordsKept, kept);
        QVERIFY(d.copied);
        QCOMPARE(d.repairError, QString());
        // The box names the file, the damage and the copy that was kept.
        QVERIFY(d.text().contains(program.indexPath()));
        QVERIFY(d.text().contains(problem));
        QVERIFY2(d.text().contains(u"kept as \""_s + copy + u'"'), qPrintable(d.text()));
        QCOMPARE(readAll(copy, "<missing>"), original);

        // Every whole record stays at its number, untouched unless its bytes were impossible.
        QCOMPARE(after.size(), qint64(kept + 1) * R);
        QCOMPARE(qFromLittleEndian<qint32>(after.constData() + AttachmentRecord::SizeOffset), kept);
        QCOMPARE(damageProblems(after), QStringList());
        for (int n = 1; n <= kept; ++n) {
            const bool patched = patchAt >= n * R && patchAt < (n + 1) * R;
            if (!patched) {
                QCOMPARE(after.mid(qint64(n) * R, R), original.mid(qint64(n) * R, R));
                continue;
            }
            TMIMEAttachment was, now;
            QVERIFY(AttachmentRecord::decode(original.mid(qint64(n) * R, R), was));
            QVERIFY(AttachmentRecord::decode(after.mid(qint64(n) * R, R), now));
            QCOMPARE(now.Location, was.Location);
            QCOMPARE(now.FileName, was.FileName);
            QCOMPARE(now.Size, was.Size);
        }
    }
    QCOMPARE(store.Count(), problem.isEmpty() ? count : kept);

    // The next attachment takes no data file's name, and no data file changed.
    QCOMPARE(store.NextNumber(), next);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), next);
    QCOMPARE(a.Location, program.dir + u'a' + QString::number(next));
    QVERIFY(writeAll(a.Location, "new"));
    for (int n = 1; n <= dataFiles; ++n)
        QCOMPARE(readAll(program.dir + u'a' + QString::number(n), "<missing>"), dataOf(n));

    // Set right once: the next start finds nothing.
    TAttachmentManager again(program.home);
    QCOMPARE(again.damageReports().size(), 0);
    QCOMPARE(again.Count(), next);

    // mavrel-store --recover does what the start does, and reports it.
    QProcess p;
    p.start(QStringLiteral(MAVREL_STORE_TOOL), { u"--recover"_s, tool.home });
    QVERIFY(p.waitForFinished(30000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(output.contains(u"recovered: The attachment index"_s), !problem.isEmpty());
    QCOMPARE(readAll(tool.indexPath(), "<missing>"), problem.isEmpty() ? original : after);
    if (!problem.isEmpty())
        QCOMPARE(readAll(tool.indexPath() + u".damaged"_s, "<missing>"), original);
}

void TstAttachmentDamage::newNumbersSkipExistingDataFiles()
{
    const CraftedFolder f(m_root);
    QVERIFY(writeAll(f.indexPath(), f.index(1, 1)));
    QVERIFY(f.writeDataFiles(1));
    QVERIFY(writeAll(f.dir + u"a5"_s, "five"));
    QVERIFY(QFile::link(u"/nonexistent/target"_s, f.dir + u"a6"_s)); // a dangling link
    QVERIFY(writeAll(f.dir + u"a07"_s, "not a data file name"));
    QVERIFY(writeAll(f.dir + u"a9x"_s, "neither"));
    TAttachmentManager store(f.home);
    QCOMPARE(store.Count(), 1);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 7);
    // A file that appeared after the start is skipped too, also for a user's file.
    QVERIFY(writeAll(f.dir + u"a8"_s, "eight"));
    TMIMEAttachment user;
    user.Location = m_root + u"/report.pdf"_s;
    QCOMPARE(store.AddAttachment(user), 9);
    a = TMIMEAttachment();
    QCOMPARE(store.AddAttachment(a), 10);
    QCOMPARE(readAll(f.dir + u"a5"_s, "<missing>"), "five"_ba);
    QCOMPARE(readAll(f.dir + u"a8"_s, "<missing>"), "eight"_ba);
    // The numbers in between read as empty records; the index holds no damage.
    TMIMEAttachment gap;
    QVERIFY(store.ReadAttachment(3, gap));
    QCOMPARE(gap, TMIMEAttachment());
    QList<MailBoxCheck::Problem> problems;
    QCOMPARE(FolderCheck::checkAttachments(f.dir, problems), 10);
    QStringList texts;
    for (const MailBoxCheck::Problem &p : std::as_const(problems))
        texts.append(QString::number(p.record) + u": "_s + p.text);
    // Only the two owned records whose files this test never wrote.
    QCOMPARE(texts,
        QStringList(
            { u"7: its data file a7 is missing"_s, u"10: its data file a10 is missing"_s }));
}

void TstAttachmentDamage::releaseDeletesOnlyItsOwnDataFile_data()
{
    QTest::addColumn<bool>("owned");
    QTest::addColumn<QString>("location"); // "@decoy": the decoy outside; "@aN": attach/aN
    QTest::addColumn<QString>("newLocation");
    QTest::addColumn<bool>("ownFileGoes"); // attach/a2, the record's own data file

    QTest::newRow("owned, naming a file outside the program folder")
        << true << u"@decoy"_s << QString() << true;
    QTest::newRow("owned, naming another record's data file")
        << true << u"@a1"_s << QString() << true;
    QTest::newRow("owned, saved to the file outside") << true << u"@decoy"_s << u"@decoy"_s << true;
    QTest::newRow("the user's file outside") << false << u"@decoy"_s << QString() << true;
    QTest::newRow("the user's file is its old data file")
        << false << u"@a2"_s << QString() << false;
}

void TstAttachmentDamage::releaseDeletesOnlyItsOwnDataFile()
{
    QFETCH(bool, owned);
    QFETCH(QString, location);
    QFETCH(QString, newLocation);
    QFETCH(bool, ownFileGoes);
    const CraftedFolder f(m_root + u"/home"_s);
    const QString outside = m_root + u"/outside"_s;
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeAll(outside + u"/decoy"_s, "the user's own file"));
    auto resolve = [&](const QString &place) -> QString {
        if (place == u"@decoy")
            return outside + u"/decoy"_s;
        if (place.startsWith(u"@a"))
            return f.dir + place.mid(1);
        return place;
    };
    TAttachmentManager store(f.home);
    TMIMEAttachment first, second;
    QCOMPARE(store.AddAttachment(first), 1);
    QCOMPARE(store.AddAttachment(second), 2);
    QVERIFY(f.writeDataFiles(2));
    // A record as a damaged or planted index may hold it.
    second.Owned = owned;
    second.Location = resolve(location);
    QVERIFY(store.WriteAttachment(2, second));
    const QStringList outsideBefore = folderDigest(outside);

    QVERIFY2(store.ReleaseAttachment(2, resolve(newLocation)), qPrintable(store.errorString()));
    QCOMPARE(folderDigest(outside), outsideBefore);
    QCOMPARE(readAll(f.dir + u"a1"_s, "<missing>"), dataOf(1));
    QCOMPARE(QFileInfo::exists(f.dir + u"a2"_s), !ownFileGoes);
    TMIMEAttachment r;
    QVERIFY(store.ReadAttachment(2, r));
    QVERIFY(!r.Owned);
    QCOMPARE(r.Location, resolve(newLocation));
}

void TstAttachmentDamage::failedAddLeavesNoPartialRecord()
{
    const CraftedFolder f(m_root);
    TAttachmentManager store(f.home);
    TMIMEAttachment a;
    QCOMPARE(store.AddAttachment(a), 1);
    const QByteArray before = readAll(f.indexPath(), "<missing>");
    {
        // Record 2 would end at 3 * 928 bytes.
        const FileSizeLimit limit(2 * AttachmentRecord::RecordSize + 500);
        QVERIFY(limit.isActive());
        TMIMEAttachment b;
        QCOMPARE(store.AddAttachment(b), 0);
        QVERIFY2(store.errorString().contains(f.indexPath()), qPrintable(store.errorString()));
        QVERIFY2(
            store.errorString().contains(u"File too large"_s), qPrintable(store.errorString()));
        QCOMPARE(b.Location, QString());
    }
    QCOMPARE(readAll(f.indexPath(), "<missing>"), before);
    QCOMPARE(damageProblems(before), QStringList());
    // The number is not given again, and the store goes on.
    TMIMEAttachment c;
    QCOMPARE(store.AddAttachment(c), 3);
    TAttachmentManager again(f.home);
    QCOMPARE(again.damageReports().size(), 0);
    QCOMPARE(again.Count(), 3);
}

QTEST_GUILESS_MAIN(TstAttachmentDamage)
#include "tst_attachmentdamage.moc"
