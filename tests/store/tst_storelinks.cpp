// The mailbox and attachment stores in a program folder where links (or other things that
// are not regular files) stand in the place of their files: every operation that would
// have gone through one fails with a message naming it, and nothing outside the program
// folder changes. And the modes of what the stores create.

#include "core/base/atomicfile.h"
#include "core/settings/programfolder.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "outsidefiles.h"
#include "storetestutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace StoreTest;

namespace {

const QStringList kCatalogue { u"m0=Messages Received"_s, u"m1=Messages Sent"_s, u"m2=Trash Can"_s,
    u"m3=Pending Messages"_s };

const QString kRefusal = u"does not follow links inside its program folder"_s;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A program folder with the four mailboxes (m0: "one", "two", "three"; m2: "old") and
// the attachment store holding a1.
struct Folder
{
    QTemporaryDir tmp;
    QString home;
    std::unique_ptr<TNMailBox> store;
    QStringList messages; // texts of the damage boxes and of the errors, in order

    Folder()
    {
        home = tmp.path() + u"/home"_s;
        ProgramFolder::set(home);
        open();
        add(1, u"one"_s);
        add(1, u"two"_s);
        add(1, u"three"_s);
        add(3, u"old"_s);
        TAttachmentManager attachments(home);
        TMIMEAttachment a;
        attachments.AddAttachment(a);
        // As the receive pass writes it (its own mode is checked there).
        AtomicFile::replace(a.Location, "attachment data");
        store.reset();
    }
    QString path(const QString &name) const { return home + u'/' + name; }
    // A new store over the folder, as at a start (errors go to messages).
    void open()
    {
        store = std::make_unique<TNMailBox>();
        QObject::connect(store.get(), &TNMailBox::mailBoxDamaged, store.get(),
            [this](const MailBoxDamage &d) { messages.append(d.text()); });
        store->setMailBoxes(kCatalogue);
        store->setMailBoxDirectory(path(u"mailbox"_s));
    }
    void add(int box, const QString &text) { addMessage(*store, box, text); }
    // Runs what a row names; a StoreError is kept in messages.
    void run(const QString &operation)
    {
        try {
            if (operation == u"start-up recovery") {
                open();
                store->RecoverMailBoxes();
            } else if (operation == u"open the store") {
                open();
            } else if (operation == u"open the mailbox") {
                open();
                store->setCurrentMailBoxNumber(1);
            } else if (operation == u"add a message") {
                open();
                add(1, u"four"_s);
            } else if (operation == u"read a message") {
                open();
                store->setCurrentMailBoxNumber(1);
                store->setMsg_Number(2);
                store->ReadMessage();
            } else if (operation == u"compact") {
                open();
                store->setCurrentMailBoxNumber(1);
                store->setMsg_Number(1);
                store->DeleteMessage();
                store->CompactMailBox();
            } else if (operation == u"empty the trash") {
                open();
                store->EmptyMailBox(3);
            } else if (operation.contains(u"attachment")) {
                const QString error = attachmentRun(operation);
                if (!error.isEmpty())
                    messages.append(error);
            } else {
                QFAIL(qPrintable(u"no operation "_s + operation));
            }
        } catch (const StoreError &e) {
            messages.append(e.text());
        }
    }
    QString attachmentRun(const QString &operation)
    {
        TAttachmentManager attachments(home);
        if (!attachments.errorString().isEmpty() || operation == u"start the attachment store")
            return attachments.errorString();
        if (operation == u"add an attachment") {
            TMIMEAttachment a;
            if (attachments.AddAttachment(a) == 0)
                return attachments.errorString();
        } else if (operation == u"view an attachment") {
            if (attachments.GetViewFileName(1, u"bin"_s).isEmpty())
                return attachments.errorString();
        }
        return {};
    }
    // Every ".damaged" copy in the mailbox folder that is not a regular file.
    QStringList damagedCopiesThatAreNoFiles() const
    {
        QStringList out;
        for (const QString &name :
            QDir(path(u"mailbox"_s)).entryList(QDir::AllEntries | QDir::System)) {
            if (name.endsWith(u".damaged")
                && OutsideFiles::kindAt(path(u"mailbox/"_s + name)) != u"file")
                out.append(name);
        }
        return out;
    }
};

} // namespace

class TstStoreLinks : public QObject
{
    Q_OBJECT

private slots:
    void storeFiles_data();
    void storeFiles();
    void damagedCopyIsARealCopy();
    void linkedMailboxIsLeftAsItIs_data();
    void linkedMailboxIsLeftAsItIs();
    void viewFolder_data();
    void viewFolder();
    void modesOfANewFolder();
    void modesInAFolderTheUserMade();
};

void TstStoreLinks::storeFiles_data()
{
    QTest::addColumn<QString>("file"); // in the program folder
    QTest::addColumn<QString>("thing");
    QTest::addColumn<QString>("operation");
    const QList<std::array<const char *, 3>> rows {
        { "mailbox/m0.idx", "link to its content", "open the mailbox" },
        { "mailbox/m0.idx", "link to its content", "add a message" },
        { "mailbox/m0.idx", "link to its content", "start-up recovery" },
        { "mailbox/m0.idx", "fifo", "open the mailbox" },
        { "mailbox/m0.mbx", "link to its content", "add a message" },
        { "mailbox/m0.mbx", "link to its content", "read a message" },
        { "mailbox/m0.mbx", "link to its content", "compact" },
        { "mailbox/m0.mbx", "link to its content", "start-up recovery" },
        { "mailbox/m2.mbx", "link to its content", "empty the trash" },
        { "mailbox/m3.mbx", "dangling link", "start-up recovery" },
        { "mailbox/m1.idx", "dangling link", "start-up recovery" },
        { "mailbox/sjgafhge.mbx", "dangling link", "compact" },
        { "mailbox/sjgafhge.idx", "dangling link", "compact" },
        { "mailbox", "link to its content", "open the store" },
        { "mailbox", "dangling link", "open the store" },
        { "attach/attach.idx", "link to its content", "start the attachment store" },
        { "attach/attach.idx", "link to its content", "add an attachment" },
        { "attach/attach.idx", "dangling link", "start the attachment store" },
        { "attach/attach.idx", "fifo", "start the attachment store" },
        { "attach", "link to its content", "start the attachment store" },
        { "attach/a1", "link to its content", "view an attachment" },
    };
    for (const auto &[file, thing, operation] : rows)
        QTest::addRow("%s %s: %s", file, thing, operation) << QString::fromLatin1(
            file) << QString::fromLatin1(thing) << QString::fromLatin1(operation);
}

void TstStoreLinks::storeFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, thing);
    QFETCH(QString, operation);
    Folder folder;
    OutsideFiles outside;
    const QString path = folder.path(file);
    QVERIFY(outside.plant(thing, path));
    const QString before = OutsideFiles::kindAt(path);
    const QByteArray trashIndex = readAll(folder.path(u"mailbox/m2.idx"_s));

    folder.run(operation);
    // Told in words that name the file.
    bool named = false;
    for (const QString &text : std::as_const(folder.messages))
        named = named || (text.contains(path) && text.contains(kRefusal));
    QVERIFY2(named, qPrintable(folder.messages.join(u'\n')));
    // The link is left alone, nothing went through it, nothing was made where it points.
    QCOMPARE(OutsideFiles::kindAt(path), before);
    QCOMPARE(outside.state(), outside.initialState());
    QCOMPARE(folder.damagedCopiesThatAreNoFiles(), QStringList());
    if (operation == u"empty the trash") // not emptied by halves
        QCOMPARE(readAll(folder.path(u"mailbox/m2.idx"_s)), trashIndex);
}

void TstStoreLinks::damagedCopyIsARealCopy()
{
    // A link where the damaged index's copy goes is neither written through nor taken for an
    // earlier copy's content: it stays as it is, and the copy is a file of its own beside it.
    Folder folder;
    OutsideFiles outside;
    const QString idx = folder.path(u"mailbox/m0.idx"_s);
    QByteArray damaged = readAll(idx);
    damaged.truncate(damaged.size() - 100); // the last record cut short
    QVERIFY(writeAll(idx, damaged));
    QVERIFY(QFile::link(outside.decoy(), idx + u".damaged"_s));
    folder.run(u"start-up recovery"_s);
    QCOMPARE(folder.messages.size(), 1);
    QCOMPARE(OutsideFiles::kindAt(idx + u".damaged"_s), u"link to "_s + outside.decoy());
    QCOMPARE(OutsideFiles::kindAt(idx + u".damaged.2"_s), u"file"_s);
    QCOMPARE(readAll(idx + u".damaged.2"_s), damaged);
    QCOMPARE(outside.state(), outside.initialState());
}

void TstStoreLinks::linkedMailboxIsLeftAsItIs_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("message file") << u"mailbox/m0.mbx"_s;
    QTest::newRow("index") << u"mailbox/m0.idx"_s;
}

void TstStoreLinks::linkedMailboxIsLeftAsItIs()
{
    // A link in the place of a mailbox's file is not damage: the start-up repairs nothing in
    // that mailbox, keeps no copy, and says what stands there.
    QFETCH(QString, file);
    Folder folder;
    OutsideFiles outside;
    const QString idx = folder.path(u"mailbox/m0.idx"_s);
    const QString mbx = folder.path(u"mailbox/m0.mbx"_s);
    const QString linked = folder.path(file);
    const QString moved = outside.decoy() + u".moved"_s;
    QVERIFY(QFile::rename(linked, moved));
    QVERIFY(QFile::link(moved, linked));
    const QByteArray idxBefore = readAll(idx);
    const QByteArray mbxBefore = readAll(mbx);
    folder.run(u"start-up recovery"_s);
    QCOMPARE(folder.messages.size(), 1);
    QVERIFY2(folder.messages.at(0).contains(u"cannot be used"_s)
            && folder.messages.at(0).contains(linked),
        qPrintable(folder.messages.at(0)));
    QCOMPARE(OutsideFiles::kindAt(linked), u"link to "_s + moved);
    QCOMPARE(readAll(idx), idxBefore);
    QCOMPARE(readAll(mbx), mbxBefore);
    QVERIFY(!QFileInfo::exists(idx + u".damaged"_s));
}

void TstStoreLinks::viewFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("missing: made") << u"missing"_s << true;
    QTest::newRow("in the runtime folder") << u"runtime"_s << true;
    QTest::newRow("a relative runtime folder is no runtime folder")
        << u"relative runtime"_s << true;
    QTest::newRow("ours, readable by others: closed") << u"ours 0755"_s << true;
    QTest::newRow("writable by others: refused") << u"ours 0773"_s << false;
    QTest::newRow("another user's: refused") << u"foreign"_s << false;
    QTest::newRow("a link: refused") << u"link"_s << false;
    QTest::newRow("a link planted inside: not followed") << u"link inside"_s << true;
    QTest::newRow("a fifo planted inside: left alone") << u"fifo inside"_s << true;
}

void TstStoreLinks::viewFolder()
{
    QFETCH(QString, setup);
    QFETCH(bool, accepted);
    Folder folder;
    OutsideFiles outside;
    const QString temp = folder.tmp.path() + u"/tmp"_s;
    const QString runtime = folder.tmp.path() + u"/run"_s;
    QVERIFY(QDir().mkpath(temp));
    QVERIFY(QDir().mkpath(runtime));
    qputenv("TMPDIR", native(temp));
    if (setup == u"runtime")
        qputenv("XDG_RUNTIME_DIR", native(runtime));
    else if (setup == u"relative runtime")
        qputenv("XDG_RUNTIME_DIR", "run");
    else
        qunsetenv("XDG_RUNTIME_DIR");
    // Per user: no other user can take the name first.
    const QString expected = setup == u"runtime"
        ? QString(runtime + u"/mavrel"_s)
        : QString(temp + u"/mavrel-view-"_s + QString::number(::geteuid()));
    QCOMPARE(TAttachmentManager::viewFolder(), expected);

    const QString planted = expected + u"/a1.bin"_s;
    if (setup.startsWith(u"ours") || setup == u"foreign" || setup.endsWith(u"inside")) {
        QVERIFY(::mkdir(native(expected).constData(), 0700) == 0);
        if (setup.startsWith(u"ours"))
            QVERIFY(
                ::chmod(native(expected).constData(), setup.endsWith(u"0755") ? 0755 : 0773) == 0);
        if (setup == u"foreign") {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QVERIFY(::chown(native(expected).constData(), 65534, 65534) == 0);
        }
        if (setup == u"link inside")
            QVERIFY(QFile::link(outside.decoy(), planted));
        if (setup == u"fifo inside")
            QVERIFY(::mkfifo(native(planted).constData(), 0600) == 0);
    } else if (setup == u"link") {
        QVERIFY(QFile::link(outside.decoyFolder(), expected));
    }
    const QString before = OutsideFiles::kindAt(expected);

    TAttachmentManager attachments(folder.home);
    const QString view = attachments.GetViewFileName(1, u"bin"_s);
    if (accepted) {
        // A copy of its own beside whatever was planted at the plain name.
        QCOMPARE(QFileInfo(view).absolutePath(), expected);
        QVERIFY(QFileInfo(view).fileName().startsWith(u"a1-"_s));
        const QString copy = view;
        QCOMPARE(OutsideFiles::kindAt(expected), u"folder"_s);
        QCOMPARE(OutsideFiles::modeOf(expected), 0700);
        QCOMPARE(OutsideFiles::kindAt(copy), u"file"_s);
        QCOMPARE(OutsideFiles::modeOf(copy), 0600);
        QCOMPARE(readAll(copy), "attachment data"_ba);
    } else {
        QCOMPARE(view, QString());
        QVERIFY(attachments.errorString().contains(expected));
        QCOMPARE(OutsideFiles::kindAt(expected), before);
    }
    QCOMPARE(outside.state(), outside.initialState());
}

void TstStoreLinks::modesOfANewFolder()
{
    // With the common umask, nothing the stores make is open to other users.
    const mode_t saved = ::umask(022);
    QStringList wrong;
    {
        Folder folder; // made by the program: 0700
        folder.open();
        folder.store->setCurrentMailBoxNumber(1);
        folder.store->setMsg_Number(1);
        folder.store->DeleteMessage();
        folder.store->CompactMailBox();
        folder.store->EmptyMailBox(3);
        TAttachmentManager attachments(folder.home);
        QDirIterator it(folder.home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        QStringList seen;
        for (QString path = folder.home; !path.isEmpty();
             path = it.hasNext() ? it.next() : QString()) {
            const bool isFolder = QFileInfo(path).isDir();
            seen.append(QFileInfo(path).fileName());
            if (OutsideFiles::modeOf(path) != (isFolder ? 0700 : 0600))
                wrong.append(u"%1 %2"_s.arg(path).arg(OutsideFiles::modeOf(path), 0, 8));
        }
        // What the check covered: the folders, both files of every mailbox, the index of a
        // compaction, the attachment index.
        for (const QString &name : { u"mailbox"_s, u"attach"_s, u"m0.idx"_s, u"m0.mbx"_s,
                 u"m2.idx"_s, u"m2.mbx"_s, u"m3.mbx"_s, u"attach.idx"_s })
            QVERIFY2(seen.contains(name), qPrintable(name));
    }
    ::umask(saved);
    QCOMPARE(wrong, QStringList());
}

void TstStoreLinks::modesInAFolderTheUserMade()
{
    // The user made the program folder open to others, and an older version made its
    // subfolders so: the subfolders close, the user's folder stays as the user made it.
    const mode_t saved = ::umask(022);
    QTemporaryDir tmp;
    const QString home = tmp.path() + u"/home"_s;
    QVERIFY(QDir().mkpath(home + u"/mailbox"_s));
    QVERIFY(QDir().mkpath(home + u"/attach"_s));
    for (const QString &dir : QStringList { home, home + u"/mailbox"_s, home + u"/attach"_s })
        QVERIFY(::chmod(native(dir).constData(), 0755) == 0);
    QVERIFY(ProgramFolder::set(home));
    TNMailBox store;
    store.setMailBoxes(kCatalogue);
    store.setMailBoxDirectory(home + u"/mailbox"_s);
    TAttachmentManager attachments(home);
    ::umask(saved);
    QCOMPARE(OutsideFiles::modeOf(home), 0755);
    QCOMPARE(OutsideFiles::modeOf(home + u"/mailbox"_s), 0700);
    QCOMPARE(OutsideFiles::modeOf(home + u"/attach"_s), 0700);
    QCOMPARE(OutsideFiles::modeOf(home + u"/mailbox/m0.idx"_s), 0600);
    QCOMPARE(OutsideFiles::modeOf(home + u"/mailbox/m0.mbx"_s), 0600);
    QCOMPARE(OutsideFiles::modeOf(home + u"/attach/attach.idx"_s), 0600);
}

QTEST_GUILESS_MAIN(TstStoreLinks)
#include "tst_storelinks.moc"
