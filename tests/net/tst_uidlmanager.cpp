// Identifier files and TUIDLManager: reading every line-end form, case-blind matching, the
// rewrite rules, atomic replacement and the durable append.

#include "core/net/uidlmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Opens without the Text flag, so the CR and LF bytes reach the disk exactly as given, and
// replaces any earlier content. A failed QVERIFY returns only from this helper, so the calling
// test runs on with its failure recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives an empty array for a file that cannot be opened as well as for an empty one, so a
// comparison with non-empty bytes also proves that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUidlManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readLineEnds_data();
    void readLineEnds();
    void missingFileIsEmpty();
    void isNew_data();
    void isNew();
    void releaseWritesWhatWasSeen();
    void cancelKeepsTheFile();
    void firstRunWithoutAFile();
    void writeIsAtomic();
    void appendIsDurableAndEndsALeftoverLine();

private:
    QString path(const QString &name = QStringLiteral("uidl.lst")) const
    {
        return m_dir->filePath(name);
    }
    // Assigning a new directory destroys the previous one, which deletes its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so no identifier file carries
// over from one row to the next.
void TestUidlManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestUidlManager::readLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("last line without end")
        << QByteArray("a\r\nb") << QStringList { u"a"_s, u"b"_s };
    // The second CR LF makes an empty entry between a and b, while the one after b only ends its
    // line and adds no fourth entry.
    QTest::newRow("empty line is kept")
        << QByteArray("a\r\n\r\nb\r\n") << QStringList { u"a"_s, u""_s, u"b"_s };
    QTest::newRow("UTF-8 identifier")
        << QByteArray("m\xc3\xbc\r\n") << QStringList { u"m\u00fc"_s };
}

void TestUidlManager::readLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ids);
    writeBytes(path(), bytes);
    QCOMPARE(UidlFile::read(path()), ids);
}

void TestUidlManager::missingFileIsEmpty()
{
    QVERIFY(UidlFile::read(path(QStringLiteral("none.lst"))).isEmpty());
    TUIDLManager manager(path(QStringLiteral("none.lst")));
    QVERIFY(manager.IsNew(QStringLiteral("x")));
}

void TestUidlManager::isNew_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("isNew");
    // Separate from isNew: a known identifier is recorded too, since Release writes only the
    // recorded ones, whereas an empty one is not recorded whichever answer it gets.
    QTest::addColumn<bool>("recorded");
    QTest::newRow("unknown identifier")
        << QByteArray("A1\r\n") << QStringLiteral("B2") << true << true;
    QTest::newRow("known identifier")
        << QByteArray("A1\r\n") << QStringLiteral("A1") << false << true;
    QTest::newRow("other letter case is known")
        << QByteArray("ABC\r\n") << QStringLiteral("abc") << false << true;
    // The bytes C3 84 are U+00C4, the capital of U+00E4; folding only ASCII letters would call
    // this identifier new.
    QTest::newRow("non-ASCII case is known")
        << QByteArray("\xc3\x84X\r\n") << QStringLiteral("\u00e4x") << false << true;
    QTest::newRow("empty identifier is new without an empty line")
        << QByteArray("A1\r\n") << QString() << true << false;
    QTest::newRow("empty identifier is known with an empty line")
        << QByteArray("A1\r\n\r\n") << QString() << false << false;
}

void TestUidlManager::isNew()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, id);
    QFETCH(bool, isNew);
    QFETCH(bool, recorded);
    writeBytes(path(), file);
    TUIDLManager manager(path());
    // This call must precede the size check, because asking is what puts the identifier on the new
    // list.
    QCOMPARE(manager.IsNew(id), isNew);
    QCOMPARE(manager.newList().size(), recorded ? 1 : 0);
}

void TestUidlManager::releaseWritesWhatWasSeen()
{
    // Only what this run saw is written: identifiers of messages gone from the server drop out.
    writeBytes(path(), "gone\r\nkept\r\n");
    TUIDLManager manager(path());
    QVERIFY(!manager.IsNew(QStringLiteral("kept")));
    QVERIFY(manager.IsNew(QStringLiteral("fresh")));
    QVERIFY(manager.IsNew(QString()));
    manager.Release();
    // The lines follow the order of the IsNew calls; the empty identifier was answered as new but
    // leaves no line.
    QCOMPARE(readBytes(path()), QByteArray("kept\r\nfresh\r\n"));
    // Different content makes a second write visible: it would bring kept and fresh back.
    writeBytes(path(), "other\r\n");
    manager.Release(); // once only
    QCOMPARE(readBytes(path()), QByteArray("other\r\n"));
}

void TestUidlManager::cancelKeepsTheFile()
{
    writeBytes(path(), "old\r\n");
    {
        TUIDLManager manager(path());
        manager.IsNew(QStringLiteral("new"));
        manager.Cancel();
        manager.Release();
    }
    QCOMPARE(readBytes(path()), QByteArray("old\r\n"));
    {
        TUIDLManager manager(path());
        manager.IsNew(QStringLiteral("new"));
    } // destroyed without Release: nothing written
    QCOMPARE(readBytes(path()), QByteArray("old\r\n"));
}

void TestUidlManager::firstRunWithoutAFile()
{
    TUIDLManager manager(path());
    QVERIFY(manager.IsNew(QStringLiteral("m1")));
    QVERIFY(manager.IsNew(QStringLiteral("m2")));
    manager.Release();
    QCOMPARE(UidlFile::read(path()), QStringList({ u"m1"_s, u"m2"_s }));
}

void TestUidlManager::writeIsAtomic()
{
    writeBytes(path(), "old\r\n");
    // The empty entry is skipped and the CR inside the last one dropped; left in, it would read
    // back as two identifiers, b and c.
    QVERIFY(UidlFile::write(path(), { QStringLiteral("a"), QString(), QStringLiteral("b\rc") }));
    QCOMPARE(readBytes(path()), QByteArray("a\r\nbc\r\n"));
    // The identifier file must be alone in the folder, with no temporary file left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({ u"uidl.lst"_s }));
    // A folder that cannot be written: false, and the old file stays whole.
    if (::geteuid() != 0) {
        // Takes write permission from the folder, not the file: overwriting in place would still
        // succeed, but creating a replacement beside it cannot. Root ignores such permissions,
        // hence the condition.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!UidlFile::write(path(), { QStringLiteral("z") }));
        // Restored so that the temporary directory can be deleted afterwards.
        QFile::setPermissions(
            m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readBytes(path()), QByteArray("a\r\nbc\r\n"));
    }
    // A missing parent folder is reported as false, not created.
    QVERIFY(!UidlFile::write(m_dir->filePath(QStringLiteral("missing/uidl.lst")), { u"a"_s }));
}

void TestUidlManager::appendIsDurableAndEndsALeftoverLine()
{
    QVERIFY(UidlFile::append(path(), QStringLiteral("one")));
    QVERIFY(UidlFile::append(path(), QStringLiteral("two")));
    QCOMPARE(readBytes(path()), QByteArray("one\r\ntwo\r\n"));
    // An empty identifier is refused, as it would add a blank line, which reads back as an entry.
    QVERIFY(!UidlFile::append(path(), QString()));
    // A crash left half a line: the next identifier starts on a line of its own.
    writeBytes(path(), "one\r\ntw");
    QVERIFY(UidlFile::append(path(), QStringLiteral("three")));
    // The half line stays as an identifier of its own; without the added line end the last entry
    // would read twthree.
    QCOMPARE(UidlFile::read(path()), QStringList({ u"one"_s, u"tw"_s, u"three"_s }));
}

QTEST_GUILESS_MAIN(TestUidlManager)
#include "tst_uidlmanager.moc"
