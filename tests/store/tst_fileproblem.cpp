// The store's sentences for a failed file step: the common causes in plain words naming the
// file or folder, the system's words for the rest; and the errors the store raises with them.

#include "core/store/fileproblem.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

// Checks how a failed file step is put into words, and that the store raises errors carrying the
// same words. The error numbers in the table are handed in by the test and not produced by real
// failures, but the choice of sentence also depends on what is on the disk, so init() lays out a
// known folder before each run. The last test goes through a real store and compares the code and
// text of the StoreError it throws.
class TestFileProblem : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run, so its path stays the same while init() replaces the contents.
    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }

    void writeFile(const QString &relative)
    {
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

private slots:
    // Qt Test calls this before each test function and each data row. The removal takes the
    // temporary folder itself too, and mkpath then makes it again together with "mailbox". The
    // tests rely on m0.mbx being there without an m0.idx, and on "plainfile" being a file.
    void init()
    {
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(path(QStringLiteral("mailbox"))));
        writeFile(QStringLiteral("mailbox/m0.mbx"));
        writeFile(QStringLiteral("plainfile"));
    }

    void sentences_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("file"); // under the temporary folder
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("expected"); // <dir> is the temporary folder
        QTest::newRow("missing file")
            << "open"
            << "mailbox/m0.idx" << ENOENT << "The file \"<dir>/mailbox/m0.idx\" is missing.";
        // The same ENOENT as in the row above, but here the parent folder is absent as well, so
        // the sentence names the folder and not the file.
        QTest::newRow("missing folder: the folder is named")
            << "open"
            << "gone/m0.idx" << ENOENT << "The folder \"<dir>/gone\" is missing.";
        QTest::newRow("read-only: the folder is named, once for every file in it")
            << "open"
            << "mailbox/m2.idx.tmp" << EROFS
            << "The folder \"<dir>/mailbox\" is read-only; Mavrel cannot save mail there.";
        // A path ending in a slash stands for a folder. Neither "new" nor "new/mailbox" exists, so
        // the search for a folder to name climbs to the temporary folder.
        QTest::newRow("read-only while making a folder: the nearest folder above")
            << "create the folder for"
            << "new/mailbox/" << EROFS
            << "The folder \"<dir>\" is read-only; Mavrel cannot save mail there.";
        QTest::newRow("a file where the folder must be")
            << "create the folder for"
            << "plainfile/" << ENOTDIR
            << "\"<dir>/plainfile\" is a file, not a folder; Mavrel needs a folder of that name "
               "to keep its mail.";
        // The path named in the sentence is the part that blocks the way, not the file that was
        // asked for.
        QTest::newRow("a file above the file")
            << "open"
            << "plainfile/m0.idx" << ENOTDIR
            << "\"<dir>/plainfile\" is a file, not a folder; Mavrel needs a folder of that name "
               "to keep its mail.";
        QTest::newRow("no permission")
            << "write"
            << "mailbox/m0.mbx" << EACCES
            << "Mavrel may not write the file \"<dir>/mailbox/m0.mbx\": the permissions of the "
               "file or of its folder do not allow it.";
        QTest::newRow("no permission to make a folder")
            << "create the folder for"
            << "mailbox/sub/" << EPERM
            << "Mavrel may not create the folder \"<dir>/mailbox/sub\": the permissions of the "
               "folder above it do not allow it.";
        // The step word goes into the sentence here, as "Could not write". The expected text takes
        // its ending from strerror because those words differ between systems.
        QTest::newRow("other causes: the system's words")
            << "write"
            << "mailbox/m0.mbx" << ENOSPC
            << QStringLiteral("Could not write the file \"<dir>/mailbox/m0.mbx\": ")
                + QString::fromLocal8Bit(std::strerror(ENOSPC)) + u'.';
        // Every folder above m0.mbx is a real folder, so no culprit can be named and the general
        // sentence is used.
        QTest::newRow("ENOTDIR that the disk does not explain: the system's words")
            << "open"
            << "mailbox/m0.mbx" << ENOTDIR
            << QStringLiteral("Could not open the file \"<dir>/mailbox/m0.mbx\": ")
                + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + u'.';
    }

    void sentences()
    {
        QFETCH(QString, step);
        QFETCH(QString, file);
        QFETCH(int, error);
        QFETCH(QString, expected);
        // The rows cannot hold the real path, which is random for each run.
        expected.replace(QStringLiteral("<dir>"), m_dir.path());
        QCOMPARE(FileProblem::text(step.toLatin1().constData(), path(file), error), expected);
    }

    void folderWriteProblem()
    {
        // An empty string means that the folder can be written to.
        QCOMPARE(FileProblem::folderWriteProblem(path(QStringLiteral("mailbox/"))), QString());
        QCOMPARE(FileProblem::folderWriteProblem(path(QStringLiteral("gone"))),
            QStringLiteral("The folder \"%1\" is missing.").arg(path(QStringLiteral("gone"))));
        QCOMPARE(FileProblem::folderWriteProblem(path(QStringLiteral("plainfile/"))),
            QStringLiteral("\"%1\" is a file, not a folder; Mavrel needs a folder of that name "
                           "to keep its mail.")
                .arg(path(QStringLiteral("plainfile"))));
        // The obstacle may sit higher up: "mailbox" is asked for, but its parent is the plain
        // file. A result of 0 means no error.
        QCOMPARE(FileProblem::folderError(path(QStringLiteral("plainfile/mailbox"))), ENOTDIR);
        QCOMPARE(FileProblem::folderError(path(QStringLiteral("mailbox"))), 0);
    }

    void storeRaisesThem()
    {
        // What the store raises for a file in place of its folder and for a missing index.
        TNMailBox store;
        // The catalogue comes first because setting the directory already works on the mailboxes
        // listed in it.
        store.setMailBoxes({ QStringLiteral("m0=Messages Received") });
        try {
            store.setMailBoxDirectory(path(QStringLiteral("plainfile")));
            QFAIL("no error");
        } catch (const StoreError &e) {
            QCOMPARE(e.errorCode(), ENOTDIR);
            QCOMPARE(e.text(),
                QStringLiteral("\"%1\" is a file, not a folder; Mavrel needs a folder of that "
                               "name to keep its mail.")
                    .arg(path(QStringLiteral("plainfile"))));
        }
        // m0.mbx is there, so the store makes no new mailbox in its place.
        store.setMailBoxDirectory(path(QStringLiteral("mailbox")));
        // Confirms the state the next step needs: had the index been created, selecting the
        // mailbox would succeed.
        QVERIFY(!QFile::exists(path(QStringLiteral("mailbox/m0.idx"))));
        try {
            store.setCurrentMailBoxNumber(1);
            QFAIL("no error");
        } catch (const StoreError &e) {
            QCOMPARE(e.errorCode(), ENOENT);
            QCOMPARE(e.text(),
                QStringLiteral("The file \"%1\" is missing.")
                    .arg(path(QStringLiteral("mailbox/m0.idx"))));
        }
    }
};

QTEST_GUILESS_MAIN(TestFileProblem)
#include "tst_fileproblem.moc"
