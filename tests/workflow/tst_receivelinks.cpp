// The receive pass where links (or fifos) stand in the place of the identifier file, the log
// or an attachment's data file: nothing outside the program folder changes, and a pass that
// could not record what it fetched does not fetch. And the modes of what a pass creates.

#include "core/addrbook/addressbook.h"
#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivejournal.h"
#include "core/workflow/receivepass.h"
#include "fakepop3server.h"
#include "outsidefiles.h"
#include "receivetestkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Converts a path to the bytes the file system uses for it, since lstat() takes a plain C string
// and not a QString.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Numbers run from 1, and message i has the identifier "id-i". A longer list therefore repeats the
// shorter one: messages(2) is messages(1) plus one message that an earlier pass has not seen.
QList<FakePop3Server::Message> messages(int count, bool withAttachment = false)
{
    QList<FakePop3Server::Message> list;
    for (int i = 1; i <= count; ++i)
        list.append(
            { ReceiveTestKit::message(i, 3000, withAttachment), "id-" + QByteArray::number(i) });
    return list;
}

struct Pass
{
    bool completed = false;
    QStringList boxes;
};

// Runs one whole pass against the fake server and returns when it has ended. Handing over an
// address book is what switches AutoAddAddress on; without one the option stays off. The box
// captions are dropped, only the texts are collected.
Pass receive(ReceiveStoreFixture &env, quint16 port, TAddressBook *book = nullptr)
{
    TReceiveAccount account;
    account.Server = u"127.0.0.1"_s;
    account.Port = port;
    account.UserID = u"joe"_s;
    account.Password = u"secret"_s;
    account.UIDLFileName = UIDLFileNameFor(0);
    TReceivePass::Options options;
    options.AutoAddAddress = book != nullptr;
    TReceivePass pass(account, env.mailbox(), env.attachments(), book, options);
    Pass result;
    QObject::connect(&pass, &TReceivePass::errorBox, &pass,
        [&](const QString &, const QString &text) { result.boxes.append(text); });
    // The spy has to exist before start(), because a pass can end inside start() itself. For the
    // same reason finished() is asked first: waiting for a signal that has already come would use
    // up the full 60 seconds.
    QSignalSpy finished(&pass, &TReceivePass::passFinished);
    pass.start();
    if (!pass.finished())
        finished.wait(60000);
    result.completed = pass.completed();
    return result;
}

} // namespace

// The link tests share one pattern: plant something in the place of a file the program uses, note
// what kindAt() says of it, run a pass or the recovery, then compare. kindAt() shows whether the
// planted thing itself was replaced, state() whether anything outside was touched. Each test
// builds its own store, so their order does not matter.
class TstReceiveLinks : public QObject
{
    Q_OBJECT

private slots:
    void identifierFiles_data();
    void identifierFiles();
    void attachmentDataFile_data();
    void attachmentDataFile();
    void startupRecovery_data();
    void startupRecovery();
    void modesOfAReceive();
};

void TstReceiveLinks::identifierFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("thing");
    // Two files times three kinds of obstacle give six rows.
    for (const QString &file : { u"uidl.lst"_s, u"uidl.jnl"_s }) {
        for (const QString &thing : { u"link to its content"_s, u"dangling link"_s, u"fifo"_s })
            QTest::addRow("%s: %s", qPrintable(file), qPrintable(thing)) << file << thing;
    }
}

// A normal pass comes first, so both files exist with real content before one of them gives way to
// the planted thing. That pass also stores message 1, which is why one subject is expected at the
// end.
void TstReceiveLinks::identifierFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, thing);
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messages(1));
    ReceiveStoreFixture env;
    QVERIFY(receive(env, server.port()).completed);
    QVERIFY(QFileInfo::exists(env.mailboxDirectory() + u"uidl.lst"_s));
    QVERIFY(QFileInfo::exists(env.mailboxDirectory() + u"uidl.jnl"_s));

    OutsideFiles outside;
    const QString path = env.mailboxDirectory() + file;
    QVERIFY(outside.plant(thing, path));
    const QString before = OutsideFiles::kindAt(path);
    // The mailbox now holds id-2 as well, so the second pass would have something to fetch if it
    // went ahead.
    server.setMailbox(messages(2));
    // An unchanged count afterwards shows that the pass gave up before it even connected, not
    // merely before the first fetch.
    const int connections = server.connectionCount();
    const Pass pass = receive(env, server.port());
    QVERIFY(!pass.completed);
    QCOMPARE(pass.boxes.size(), 1);
    QVERIFY2(pass.boxes.first().contains(u'"' + path + u'"')
            && pass.boxes.first().contains(u"does not follow links inside its program folder"_s),
        qPrintable(pass.boxes.first()));
    // Nothing fetched that could not be recorded, nothing changed where the link points.
    QCOMPARE(server.connectionCount(), connections);
    QCOMPARE(env.subjects(), QStringList { u"Message 1"_s });
    QCOMPARE(OutsideFiles::kindAt(path), before);
    QCOMPARE(outside.state(), outside.initialState());
}

void TstReceiveLinks::attachmentDataFile_data()
{
    QTest::addColumn<QString>("thing");
    QTest::newRow("link to a file outside") << u"link to a decoy"_s;
    QTest::newRow("dangling link") << u"dangling link"_s;
}

void TstReceiveLinks::attachmentDataFile()
{
    // The data file of the next attachment is already there, as a link: it is never written.
    QFETCH(QString, thing);
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messages(1, true));
    ReceiveStoreFixture env;
    OutsideFiles outside;
    // The store is new, so the first attachment gets the name "a1"; the link has to be there
    // before the pass wants to create it.
    const QString path = env.attachments().AttachmentDirectory() + u"a1"_s;
    QVERIFY(outside.plant(thing, path));
    // The outcome of the pass is not compared here. What counts is the state of the disk
    // afterwards.
    receive(env, server.port());
    // For a link, kindAt() gives "link to " and its target, so this fails if the link was replaced
    // by a file as well as if it now points elsewhere.
    QCOMPARE(OutsideFiles::kindAt(path),
        u"link to "_s + (thing == u"dangling link" ? outside.missing() : outside.decoy()));
    QCOMPARE(outside.state(), outside.initialState());
}

void TstReceiveLinks::startupRecovery_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("log linked out") << u"uidl.jnl"_s;
    QTest::newRow("identifier file linked out") << u"uidl.lst"_s;
}

void TstReceiveLinks::startupRecovery()
{
    // A log of a pass cut short after it stored a message: recovery records it, through
    // the program's own files only.
    QFETCH(QString, file);
    ReceiveStoreFixture env;
    // With id-0 in the identifier file and id-1 noted as stored in the log, recovery has a reason
    // to touch both files: one to add the identifier, the other to empty it.
    QVERIFY(UidlFile::write(env.mailboxDirectory() + u"uidl.lst"_s, { u"id-0"_s }));
    TReceiveJournal journal(env.mailboxDirectory(), u"uidl.lst"_s);
    TReceiveJournal::Entry entry;
    entry.step = TReceiveJournal::Step::Storing;
    entry.identifier = u"id-1"_s;
    QVERIFY(journal.append(entry, true));
    entry.step = TReceiveJournal::Step::Stored;
    QVERIFY(journal.append(entry, true));

    OutsideFiles outside;
    const QString path = env.mailboxDirectory() + file;
    QVERIFY(outside.plant(u"link to its content"_s, path));
    const QString before = OutsideFiles::kindAt(path);
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    QCOMPARE(OutsideFiles::kindAt(path), before);
    QCOMPARE(outside.state(), outside.initialState());
}

// A umask of 022 alone would leave new files at 0644 and new folders at 0755. The stricter modes
// expected below can therefore only come from the program asking for them.
void TstReceiveLinks::modesOfAReceive()
{
    // With the common umask, nothing a pass writes is open to other users: mail,
    // attachments, identifiers, the log, the address book.
    const mode_t saved = ::umask(022);
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messages(2, true));
    ReceiveStoreFixture env;
    TAddressBook book;
    book.setDirectory(env.home());
    const bool completed = receive(env, server.port(), &book).completed;
    // Saved while the common umask is still in force, so that the address book is judged under the
    // same conditions as the files of the pass.
    book.SaveToFile();
    ::umask(saved);
    QVERIFY(completed);
    QStringList wrong;
    QStringList seen;
    QDirIterator it(env.home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    // The iterator does not return the folder it starts from, so the loop begins with the home
    // folder itself and then takes the entries below it. An empty path ends it.
    for (QString path = env.home(); !path.isEmpty(); path = it.hasNext() ? it.next() : QString()) {
        struct stat st;
        QVERIFY(::lstat(native(path).constData(), &st) == 0);
        const unsigned want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        // The mask 07777 takes in the set-user, set-group and sticky bits, so one of those set by
        // mistake is reported too. The mode is printed in octal, for example 644.
        if ((st.st_mode & 07777) != want)
            wrong.append(u"%1 %2"_s.arg(path).arg(st.st_mode & 07777, 0, 8));
        seen.append(QFileInfo(path).fileName());
    }
    QCOMPARE(wrong, QStringList());
    // Guards against a walk that finds no wrong modes only because the files were never created.
    for (const QString &name : { u"home"_s, u"mailbox"_s, u"attach"_s, u"m0.idx"_s, u"m0.mbx"_s,
             u"attach.idx"_s, u"a1"_s, u"a2"_s, u"uidl.lst"_s, u"uidl.jnl"_s, u"address.bk"_s })
        QVERIFY2(seen.contains(name), qPrintable(name));
}

QTEST_GUILESS_MAIN(TstReceiveLinks)
#include "tst_receivelinks.moc"
