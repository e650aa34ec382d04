// The program's own files: nothing in the program folder is followed as a link or taken for
// a file when it is none, and what the program creates there is its user's alone.

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/base/textlines.h"
#include "outsidefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the path as the bytes the POSIX calls take. The result is a temporary, so its constData()
// is good only inside the call it is passed to.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Compared to the letter: the "text lines write" row knows a refusal by this text alone, so a new
// wording in the program has to be repeated here.
const QString kRefusedFile = u"it is a symbolic link or not a regular file, and Mavrel does not "
                             u"follow links inside its program folder"_s;

// One way the program opens or writes its own file; false when it did not.
struct Operation
{
    const char *name;
    std::function<bool(const QString &path, AtomicFile::Error *error)> run;
    // False for an operation that cannot say why it failed; foreignThingRefused() then checks the
    // result and the surroundings, but not the error.
    bool reportsError = true;
};

bool openAndClose(const QString &path, int flags, AtomicFile::Error *error)
{
    const int fd = AtomicFile::openOwn(path, flags, error);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Opens through the QIODevice side of OwnFile. A refusal told in the wrong words gives true, which
// looks like an accepted open and so makes the QVERIFY on op.run() in foreignThingRefused() fail.
bool ownFile(const QString &path, QIODevice::OpenMode mode, AtomicFile::Error *error)
{
    OwnFile file(path);
    const bool ok = file.open(mode);
    *error = file.openError();
    // The refusal is what errorString() tells.
    if (!ok && file.refused() && file.errorString() != kRefusedFile)
        return true;
    return ok;
}

const QList<Operation> &operations()
{
    // Built once, on the first call, and constant from then on: foreignThingRefused_data() puts an
    // index into this list in its rows and foreignThingRefused() looks it up again, so both must
    // see the same order.
    static const QList<Operation> list {
        { "read",
            [](const QString &p, AtomicFile::Error *e) { return openAndClose(p, O_RDONLY, e); } },
        { "read-write",
            [](const QString &p, AtomicFile::Error *e) { return openAndClose(p, O_RDWR, e); } },
        { "create or empty",
            [](const QString &p, AtomicFile::Error *e) {
                // Followed through a link, O_TRUNC would empty the decoy and O_CREAT would make
                // the dangling link's target; the comparison of outside.state() is there to notice
                // either.
                return openAndClose(p, O_RDWR | O_CREAT | O_TRUNC, e);
            } },
        { "create new",
            [](const QString &p, AtomicFile::Error *e) {
                // For a link, open() with O_CREAT | O_EXCL fails with EEXIST by itself. This row
                // still expects a refusal, while regularFiles() expects plain EEXIST for a regular
                // file.
                return openAndClose(p, O_WRONLY | O_CREAT | O_EXCL, e);
            } },
        { "append",
            [](const QString &p, AtomicFile::Error *e) {
                return AtomicFile::append(p, "appended\r\n", e);
            } },
        { "replace",
            [](const QString &p, AtomicFile::Error *e) {
                return AtomicFile::replace(p, "replaced", e);
            } },
        { "replace, unique temporary name",
            [](const QString &p, AtomicFile::Error *e) {
                return AtomicFile::replace(p, "replaced", e, 0600, AtomicFile::TempName::Unique);
            } },
        { "OwnFile read",
            [](const QString &p, AtomicFile::Error *e) {
                return ownFile(p, QIODevice::ReadOnly, e);
            } },
        { "OwnFile write",
            [](const QString &p, AtomicFile::Error *e) {
                return ownFile(p, QIODevice::WriteOnly, e);
            } },
        { "OwnFile new",
            [](const QString &p, AtomicFile::Error *e) {
                return ownFile(p, QIODevice::WriteOnly | QIODevice::NewOnly, e);
            } },
        { "text lines read",
            [](const QString &p, AtomicFile::Error *) { return !TextLines::read(p).isEmpty(); },
            false },
        { "text lines write",
            [](const QString &p, AtomicFile::Error *e) {
                // TextLines::write() tells its failure as a text, so the Error is built here:
                // refused is set when the text is kRefusedFile, and path and step are filled in so
                // that foreignThingRefused() can check this row like the others.
                QString reason;
                const bool ok = TextLines::write(p, { u"line"_s }, &reason);
                e->refused = !ok && reason == kRefusedFile;
                e->path = p;
                e->step = "replace";
                return ok;
            } },
    };
    return list;
}

} // namespace

// Qt Test calls a slot with the suffix _data first, to supply the rows of its namesake. Every test
// makes its own temporary folder, so none depends on the order of the slots. OutsideFiles stands
// for what lies beyond that folder, and its state is compared where nothing there may change.
class TstOwnFiles : public QObject
{
    Q_OBJECT

private slots:
    void foreignThingRefused_data();
    void foreignThingRefused();
    void refusalTexts();
    void regularFiles();
    void createdWithOwnMode_data();
    void createdWithOwnMode();
    void ownFolder_data();
    void ownFolder();
    void programFolderMayBeALink();
    void userFilesFollowLinks();
};

void TstOwnFiles::foreignThingRefused_data()
{
    QTest::addColumn<QString>("thing");
    QTest::addColumn<int>("operation");
    const QStringList things { u"link to a decoy"_s, u"dangling link"_s, u"link to a folder"_s,
        u"folder"_s, u"fifo"_s };
    // Every thing meets every operation: 5 things and 12 operations give 60 rows, named like
    // "fifo: append". A new entry in operations() is covered without a change here.
    for (const QString &thing : things) {
        for (int i = 0; i < operations().size(); ++i)
            QTest::addRow("%s: %s", qPrintable(thing), operations().at(i).name) << thing << i;
    }
}

void TstOwnFiles::foreignThingRefused()
{
    QFETCH(QString, thing);
    QFETCH(int, operation);
    const Operation &op = operations().at(operation);
    OutsideFiles outside;
    QTemporaryDir home;
    const QString path = home.filePath(u"m0.idx"_s);
    // plant() puts the thing under the very name the operation will use. With the fifo, a plain
    // blocking open for reading would wait for a writer, so a test that hangs here points to the
    // open flags.
    QVERIFY(outside.plant(thing, path));
    const QString before = OutsideFiles::kindAt(path);

    AtomicFile::Error error;
    QVERIFY(!op.run(path, &error));
    if (op.reportsError) {
        QVERIFY(error.refused);
        QCOMPARE(error.path, path);
        QCOMPARE(error.reason(), kRefusedFile);
        QCOMPARE(error.text(),
            u"Could not %1 the file \"%2\": %3."_s.arg(
                QLatin1String(error.step), path, kRefusedFile));
    }
    // Left as it was, nothing beside it, nothing changed or made outside.
    QCOMPARE(OutsideFiles::kindAt(path), before);
    // QDir::System is needed for the listing to show a fifo or a dangling link at all, and
    // QDir::Hidden brings up a temporary file with a leading dot, should one be left.
    QCOMPARE(QDir(home.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { u"m0.idx"_s });
    QCOMPARE(outside.state(), outside.initialState());
}

void TstOwnFiles::refusalTexts()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"mailbox"_s);
    // The link leads to a real folder, the one it lies in, so the refusals below cannot be
    // explained by a missing target.
    QVERIFY(QFile::link(home.path(), path));
    AtomicFile::Error error;
    QVERIFY(!AtomicFile::makeOwnFolder(path + u'/', &error));
    QCOMPARE(error.text(),
        u"Could not open the folder \"%1\": it is a symbolic link or not a folder, and Mavrel "
        u"does not follow links inside its program folder."_s.arg(path));
    QVERIFY(!AtomicFile::checkOwn(path, &error));
    QCOMPARE(error.text(), u"Could not open the file \"%1\": %2."_s.arg(path, kRefusedFile));
    // The system's words stay for the system's errors.
    QVERIFY(AtomicFile::openOwn(home.filePath(u"gone"_s), O_RDONLY, &error) < 0);
    // The object still held a refusal from the call before, so this also checks that openOwn()
    // resets the flag.
    QVERIFY(!error.refused);
    QCOMPARE(error.code, ENOENT);
    QCOMPARE(error.text(),
        u"Could not open the file \"%1\": %2."_s.arg(
            home.filePath(u"gone"_s), QString::fromLocal8Bit(std::strerror(ENOENT))));
}

void TstOwnFiles::regularFiles()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"file"_s);
    AtomicFile::Error error;
    bool created = false;
    int fd = AtomicFile::openOwn(path, O_WRONLY | O_CREAT, &error, 0600, &created);
    QVERIFY(fd >= 0);
    QVERIFY(created);
    QCOMPARE(::write(fd, "abc", 3), ssize_t(3));
    ::close(fd);
    // created is still true from the first call, so openOwn() has to write false into it. Without
    // O_TRUNC the three bytes stay.
    fd = AtomicFile::openOwn(path, O_WRONLY | O_CREAT, &error, 0600, &created);
    QVERIFY(fd >= 0);
    QVERIFY(!created);
    ::close(fd);
    QCOMPARE(QFileInfo(path).size(), 3);

    // A file that must be new is not opened when it is there: not a refusal, the system's error.
    QCOMPARE(AtomicFile::openOwn(path, O_WRONLY | O_CREAT | O_EXCL, &error), -1);
    QVERIFY(!error.refused);
    QCOMPARE(error.code, EEXIST);
    QCOMPARE(QFileInfo(path).size(), 3);
    // Without O_CREAT nothing is made.
    QCOMPARE(AtomicFile::openOwn(home.filePath(u"other"_s), O_RDWR, &error), -1);
    QCOMPARE(error.code, ENOENT);
    QVERIFY(!QFileInfo::exists(home.filePath(u"other"_s)));
    // O_TRUNC empties a regular file (on which O_NONBLOCK, set for the open, changes nothing).
    fd = AtomicFile::openOwn(path, O_RDWR | O_TRUNC, &error);
    QVERIFY(fd >= 0);
    QCOMPARE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
    QCOMPARE(QFileInfo(path).size(), 0);

    // OwnFile gives its name back once closed, so it can be removed by it.
    OwnFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.path(), path);
    QCOMPARE(file.write("xyz"), 3);
    file.close();
    QCOMPARE(file.fileName(), path);
    QVERIFY(file.remove());
    QVERIFY(!QFileInfo::exists(path));
}

void TstOwnFiles::createdWithOwnMode_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("creator");
    const QStringList creators { u"openOwn"_s, u"append"_s, u"replace"_s, u"OwnFile"_s,
        u"text lines"_s, u"own folder"_s, u"own folder with parents"_s, u"folders"_s };
    // Four masks and eight creators give 32 rows. 022 and 077 take nothing from 0600 or 0700; 0277
    // takes the owner's write bit too and would leave 0400 and 0500; 0 takes nothing from any
    // mode, so the mode asked for must itself be narrow.
    for (const int mask : { 022, 077, 0277, 0 }) {
        for (const QString &creator : creators)
            QTest::addRow("umask %03o: %s", mask, qPrintable(creator)) << mask << creator;
    }
}

void TstOwnFiles::createdWithOwnMode()
{
    // Files 0600, folders 0700, whatever the umask: mail is never readable by others, and
    // the user's own access never depends on the umask either.
    QFETCH(int, mask);
    QFETCH(QString, creator);
    // Made before the umask changes, so that mask 0277 cannot take the write bit from the
    // temporary folder itself.
    QTemporaryDir home;
    const QString file = home.filePath(u"f"_s);
    const QString folder = home.filePath(u"a"_s);
    // The umask belongs to the whole process. It is put back before the first QVERIFY, as a
    // failing check returns at once and would leave the mask to the following rows; until then the
    // results are collected in ok and made.
    const mode_t saved = ::umask(mode_t(mask));
    bool ok = false;
    QStringList made;
    if (creator == u"openOwn") {
        const int fd = AtomicFile::openOwn(file, O_WRONLY | O_CREAT);
        ok = fd >= 0 && ::close(fd) == 0;
        made = { file };
    } else if (creator == u"append") {
        ok = AtomicFile::append(file, "x");
        made = { file };
    } else if (creator == u"replace") {
        ok = AtomicFile::replace(file, "x");
        made = { file };
    } else if (creator == u"OwnFile") {
        OwnFile f(file);
        ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        made = { file };
    } else if (creator == u"text lines") {
        ok = TextLines::write(file, { u"x"_s });
        made = { file };
    } else if (creator == u"own folder") {
        ok = AtomicFile::makeOwnFolder(folder + u'/');
        made = { folder };
    } else if (creator == u"own folder with parents") {
        // Three levels are missing. Under umask 0277 a parent would come out as 0500, in which an
        // ordinary user cannot create the next level, so each mode has to be right before going
        // deeper.
        ok = AtomicFile::makeOwnFolder(folder + u"/b/mailbox");
        made = { folder, folder + u"/b", folder + u"/b/mailbox" };
    } else {
        ok = AtomicFile::makeFolders(folder + u"/b/c");
        made = { folder, folder + u"/b", folder + u"/b/c" };
    }
    ::umask(saved);
    QVERIFY(ok);
    for (const QString &path : std::as_const(made))
        QCOMPARE(OutsideFiles::modeOf(path), QFileInfo(path).isDir() ? 0700 : 0600);
}

void TstOwnFiles::ownFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");
    // -1 leaves the mode unchecked, for the rows where the path is a link.
    QTest::addColumn<int>("mode"); // of the folder afterwards
    QTest::newRow("missing: made") << u"missing"_s << true << 0700;
    QTest::newRow("the user's own at 0755: narrowed") << u"own 0755"_s << true << 0700;
    QTest::newRow("the user's own at 0700: kept") << u"own 0700"_s << true << 0700;
    // This row runs as root, which could narrow the folder, so 0755 afterwards shows that
    // makeOwnFolder() itself spares a folder of another owner.
    QTest::newRow("another user's at 0755: left") << u"foreign 0755"_s << true << 0755;
    QTest::newRow("link to a folder: refused") << u"link to a folder"_s << false << -1;
    QTest::newRow("dangling link: refused") << u"dangling link"_s << false << -1;
    QTest::newRow("file: refused") << u"file"_s << false << 0600;
}

void TstOwnFiles::ownFolder()
{
    QFETCH(QString, setup);
    QFETCH(bool, accepted);
    QFETCH(int, mode);
    OutsideFiles outside;
    QTemporaryDir home;
    // A program folder the user made, open to others: it stays as the user made it.
    QVERIFY(::chmod(native(home.path()).constData(), 0755) == 0);
    const QString path = home.filePath(u"mailbox"_s);
    if (setup.startsWith(u"own") || setup.startsWith(u"foreign")) {
        QVERIFY(::mkdir(native(path).constData(), 0700) == 0);
        // mkdir() lets the umask cut its mode and chmod() does not, so the exact start mode is set
        // in a second step.
        QVERIFY(::chmod(native(path).constData(), setup.endsWith(u"0755") ? 0755 : 0700) == 0);
        if (setup.startsWith(u"foreign")) {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QVERIFY(::chown(native(path).constData(), 65534, 65534) == 0);
        }
    } else if (setup == u"file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(::chmod(native(path).constData(), 0600) == 0);
    } else if (setup != u"missing") {
        QVERIFY(outside.plant(setup, path));
    }
    const QString before = OutsideFiles::kindAt(path);

    AtomicFile::Error error;
    // With a trailing slash too: that must not make a link count as its folder.
    QCOMPARE(AtomicFile::makeOwnFolder(path + u'/', &error), accepted);
    if (accepted) {
        QCOMPARE(OutsideFiles::kindAt(path), u"folder"_s);
    } else if (setup == u"file") {
        // A plain file is no folder, and is said so.
        QVERIFY(!error.refused);
        QCOMPARE(error.code, ENOTDIR);
        QCOMPARE(error.path, path);
        QCOMPARE(OutsideFiles::kindAt(path), before);
    } else {
        QVERIFY(error.refused);
        QCOMPARE(error.path, path);
        QCOMPARE(OutsideFiles::kindAt(path), before);
    }
    if (mode >= 0)
        QCOMPARE(OutsideFiles::modeOf(path), mode);
    // makeOwnFolder() may narrow the folder asked for, but not the one it lies in.
    QCOMPARE(OutsideFiles::modeOf(home.path()), 0755);
    QCOMPARE(outside.state(), outside.initialState());
}

void TstOwnFiles::programFolderMayBeALink()
{
    // Users keep the program folder elsewhere and link to it: the link is the way in.
    QTemporaryDir root;
    const QString real = root.filePath(u"real"_s);
    const QString link = root.filePath(u"mavrel"_s);
    QVERIFY(::mkdir(native(real).constData(), 0750) == 0);
    QVERIFY(::chmod(native(real).constData(), 0750) == 0);
    QVERIFY(QFile::link(real, link));
    QVERIFY(AtomicFile::makeFolders(link));
    QVERIFY(QFileInfo(link).isSymLink());
    // Here and in the next two calls the link is a parent in the path and not its last part, so it
    // is followed; ownFolder() covers a link as the last part.
    QVERIFY(AtomicFile::makeOwnFolder(link + u"/mailbox/"));
    QVERIFY(AtomicFile::replace(link + u"/mailbox/m0.idx", "index"));
    QVERIFY(AtomicFile::append(link + u"/uidl.lst", "id\r\n"));
    QCOMPARE(QFileInfo(real + u"/mailbox/m0.idx"_s).size(), 5);
    QCOMPARE(QFileInfo(real + u"/uidl.lst"_s).size(), 4);
    // The user's folder is as the user made it; what the program made in it is private.
    QCOMPARE(OutsideFiles::modeOf(real), 0750);
    QCOMPARE(OutsideFiles::modeOf(real + u"/mailbox"_s), 0700);
    QCOMPARE(OutsideFiles::modeOf(real + u"/uidl.lst"_s), 0600);
}

void TstOwnFiles::userFilesFollowLinks()
{
    // A file the user chose elsewhere is written as an editor would: through its link.
    OutsideFiles outside;
    QTemporaryDir dir;
    const QString link = dir.filePath(u"letter.txt"_s);
    QVERIFY(QFile::link(outside.decoy(), link));
    QCOMPARE(TextLines::read(link, AtomicFile::Place::UserFile),
        QStringList { u"outside the program folder"_s });
    QVERIFY(TextLines::write(link, { u"new"_s }, nullptr, 0666, AtomicFile::TempName::Unique,
        AtomicFile::Place::UserFile));
    // A rename onto the link's own name would put a plain file in its place. The link has to stay
    // one while the new line turns up in the decoy.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(
        TextLines::read(outside.decoy(), AtomicFile::Place::UserFile), QStringList { u"new"_s });
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included because the
// class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstOwnFiles)
#include "tst_ownfiles.moc"
