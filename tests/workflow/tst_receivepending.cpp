// A receive log that outlives its pass: when the identifier file cannot be replaced at the end
// of a pass, its log stays for the next recovery, and the mailbox goes on changing meanwhile
// (filters move messages, compaction moves their bytes, other accounts store more). Whatever
// recovery later makes of the log, it must never take a stored message's attachments away.

#include "core/net/uidlmanager.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receivejournal.h"
#include "fakepop3server.h"
#include "passrunner.h"
#include "receivetestkit.h"
#include "tempstore.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ReceiveTestKit;
using namespace Qt::StringLiterals;

namespace {

enum class Change
{
    None, // nothing happened to the mailbox before the recovery
    MovedAway, // a filter moved the new messages to another mailbox
    Compacted, // the inbox was compacted: the new messages now start elsewhere
};

// A folder in the place of the identifier file's scratch copy: every replacement of the file
// fails, as on a full disk, while the log beside it can still be written.
bool blockIdentifierFile(const QString &dir, const QString &uidlFileName)
{
    const QString blocker = dir + uidlFileName + u".tmp"_s;
    if (!QDir().mkpath(blocker))
        return false;
    QFile inside(blocker + u"/keep"_s);
    return inside.open(QIODevice::WriteOnly);
}

bool unblockIdentifierFile(const QString &dir, const QString &uidlFileName)
{
    return QDir(dir + uidlFileName + u".tmp"_s).removeRecursively();
}

QList<FakePop3Server::Message> messagesWithAttachments(
    int first, int count, bool withAttachments = true)
{
    QList<FakePop3Server::Message> out;
    for (int i = first; i < first + count; ++i)
        out.append({ message(i, 1500, withAttachments), "u" + QByteArray::number(i) });
    return out;
}

// An old message, deleted again: waste before what comes next, for compaction to give up, so
// that the messages after it start elsewhere once it has run.
void addWaste(TNMailBox &mb)
{
    MessageRecord old;
    old.Subject = u"Old"_s;
    old.Text = { u"Subject: Old"_s, QString(), QString(400, u'o') };
    QVERIFY(mb.append(PrimaryMailbox::Inbox, old) > 0);
    QCOMPARE(mb.remove(PrimaryMailbox::Inbox, { 1 }), 1);
}

// A batch of messages "Subject 1".. with identifiers "ID-1".. committed to the inbox as the
// pass commits one: their storing entries in the log of the main account, flushed, then the
// append.
void commitLoggedBatch(TNMailBox &mb, const QString &dir, int count)
{
    const QString box = mb.fileName(PrimaryMailbox::Inbox);
    QList<MessageRecord> records;
    QList<TReceiveJournal::Entry> storing;
    for (int i = 1; i <= count; ++i) {
        TReceiveJournal::Entry e;
        e.step = TReceiveJournal::Step::Storing;
        e.identifier = u"ID-%1"_s.arg(i);
        e.mailBoxName = box;
        e.from = u"A <a@example.org>"_s;
        e.subject = u"Subject %1"_s.arg(i);
        e.date = u"Mon, 1 Jan 2024 10:00:0%1 +0000"_s.arg(i);
        storing.append(e);
        MessageRecord record;
        record.Flag = 'U';
        record.From = e.from;
        record.Subject = e.subject;
        record.Date = e.date;
        record.Text = { u"Subject: "_s + e.subject, QString(), u"body"_s };
        records.append(record);
    }
    TReceiveJournal journal(dir, u"uidl.lst"_s);
    mb.appendAll(box, records, [&](const QList<qint64> &offsets) {
        for (qsizetype i = 0; i < storing.size(); ++i) {
            storing[i].offset = offsets.at(i);
            QVERIFY(journal.append(storing.at(i), i + 1 == storing.size()));
        }
    });
}

// Each message of every catalogue mailbox with the state of its attachments: "Subject: n
// files" when every record it names is the store's own with its data file there, else what
// is wrong. (A released record is no longer owned; a check of files alone misses it.)
QStringList attachmentsOfMessages(ReceiveStoreFixture &env)
{
    QStringList out;
    TNMailBox &mb = env.mailbox();
    const int boxes = int(mb.MailBoxes().size());
    for (int box = 1; box <= boxes; ++box) {
        mb.setCurrentMailBoxNumber(box);
        for (int k = 1; k <= mb.CurrentMailBoxMessages(); ++k) {
            mb.setMsg_Number(k);
            QString state;
            int files = 0;
            for (int a = mb.Msg_AttachStart(); a > 0 && a <= mb.Msg_AttachEnd(); ++a) {
                TMIMEAttachment att;
                if (!env.attachments().ReadAttachment(a, att))
                    state += u" record %1 unreadable"_s.arg(a);
                else if (!att.Owned)
                    state += u" record %1 released"_s.arg(a);
                else if (!QFile::exists(att.Location))
                    state += u" record %1 without its file"_s.arg(a);
                else
                    ++files;
            }
            out.append(mb.Msg_Subject() + u": "_s
                + (state.isEmpty() ? u"%1 files"_s.arg(files) : state.trimmed()));
        }
    }
    out.sort();
    return out;
}

} // namespace

class tst_ReceivePending : public QObject
{
    Q_OBJECT

private slots:
    void logLeftByAPass_data();
    void logLeftByAPass();
    void droppedBatchLeavesOtherMessagesAlone();
    void recoveryThatCannotRecord();
    void passAfterATornLogIsNoted();
    void closeDownWhileAPassHoldsItsLog();
    void nextPassKnowsWhatTheLogRecords_data();
    void nextPassKnowsWhatTheLogRecords();
};

void tst_ReceivePending::logLeftByAPass_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("withAttachments");
    // The log cannot be replaced either (the same full disk): it stays as the pass wrote it.
    QTest::addColumn<bool>("logStuck");
    QTest::newRow("nothing changed") << int(Change::None) << true << false;
    QTest::newRow("moved to another mailbox") << int(Change::MovedAway) << true << false;
    QTest::newRow("inbox compacted") << int(Change::Compacted) << true << false;
    QTest::newRow("no attachments, moved to another mailbox")
        << int(Change::MovedAway) << false << false;
    QTest::newRow("no attachments, inbox compacted") << int(Change::Compacted) << false << false;
    QTest::newRow("log stuck, moved to another mailbox") << int(Change::MovedAway) << true << true;
    QTest::newRow("log stuck, inbox compacted") << int(Change::Compacted) << true << true;
}

void tst_ReceivePending::logLeftByAPass()
{
    QFETCH(int, change);
    QFETCH(bool, withAttachments);
    QFETCH(bool, logStuck);
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messagesWithAttachments(1, 3, withAttachments));
    ReceiveStoreFixture env;
    TNMailBox &mb = env.mailbox();
    const QString dir = env.mailboxDirectory();
    if (Change(change) == Change::Compacted)
        addWaste(mb);

    QVERIFY(blockIdentifierFile(dir, u"uidl.lst"_s));
    if (logStuck)
        QVERIFY(blockIdentifierFile(dir, u"uidl.jnl"_s));
    const PassResult r = runPass(env, accountFor(u"127.0.0.1"_s, server.port(), false));
    QVERIFY(r.finished);
    QCOMPARE(r.stored, 3);
    // The state under test: the pass is over, its log is not.
    QVERIFY(!TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());

    switch (Change(change)) {
    case Change::None:
        break;
    case Change::MovedAway:
        QCOMPARE(mb.move(PrimaryMailbox::Inbox, { 1, 2, 3 }, PrimaryMailbox::Sent), 3);
        break;
    case Change::Compacted:
        QVERIFY(mb.compact(PrimaryMailbox::Inbox));
        break;
    }
    const QStringList before = attachmentsOfMessages(env);
    const QString files = withAttachments ? u": 1 files"_s : u": 0 files"_s;
    QCOMPARE(before,
        QStringList({ u"Message 1"_s + files, u"Message 2"_s + files, u"Message 3"_s + files }));

    // The next start, with the identifier file writable again.
    QVERIFY(unblockIdentifierFile(dir, u"uidl.lst"_s));
    env.reopen();
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    QCOMPARE(attachmentsOfMessages(env), before);
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
    QVERIFY(TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());
    // A log that could be settled: each stored message is known, and the next check does not
    // fetch it again. (One left as the pass wrote it no longer finds the moved messages: they
    // come again, the lesser harm.)
    if (logStuck)
        return;
    const QStringList known = UidlFile::read(dir + u"uidl.lst"_s);
    for (const QString &id : { u"u1"_s, u"u2"_s, u"u3"_s })
        QVERIFY2(known.contains(id), qPrintable(id + u" not recorded"_s));
}

// The log of an account whose batch was given up (its messages' files written, then released
// when the batch could not be stored) and whose identifier file could not be written: the
// fetching entries of the batch stand unclaimed, with one drop at the end. Another account
// then stores a message with an attachment. The first account's recovery may release only the
// records of its own messages.
void tst_ReceivePending::droppedBatchLeavesOtherMessagesAlone()
{
    ReceiveStoreFixture env;
    TAttachmentManager &att = env.attachments();
    const QString dir = env.mailboxDirectory();
    {
        TReceiveJournal journal(dir, u"uidl.lst"_s);
        QList<int> numbers;
        for (const QString &id : { u"A-1"_s, u"A-2"_s }) {
            TReceiveJournal::Entry fetching;
            fetching.step = TReceiveJournal::Step::Fetching;
            fetching.identifier = id;
            fetching.attachFirst = att.NextNumber();
            QVERIFY(journal.append(fetching, true));
            TMIMEAttachment a;
            a.FileName = u"a.bin"_s;
            const int n = att.AddAttachment(a);
            QVERIFY(n > 0);
            QFile f(a.Location);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("data");
            numbers.append(n);
        }
        // The batch given up: its files released, one drop noted.
        for (int n : std::as_const(numbers))
            QVERIFY(att.ReleaseAttachment(n, QString()));
        TReceiveJournal::Entry dropped;
        dropped.step = TReceiveJournal::Step::Dropped;
        QVERIFY(journal.append(dropped, true));
    }

    // The second account's check stores its message, attachment and all.
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messagesWithAttachments(7, 1));
    const PassResult r
        = runPass(env, accountFor(u"127.0.0.1"_s, server.port(), true, u"secret"_s, 1));
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 1);
    const QStringList before = attachmentsOfMessages(env);
    QCOMPARE(before, QStringList { u"Message 7: 1 files"_s });

    env.reopen();
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    QCOMPARE(attachmentsOfMessages(env), before);
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
    QVERIFY(TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());
}

// A crash after a batch's commit; the start's recovery finds the messages but cannot write the
// identifier file, so the log stays; the run then compacts the inbox. The recovery of a later
// start, with the file writable, still records every message.
void tst_ReceivePending::recoveryThatCannotRecord()
{
    ReceiveStoreFixture env;
    TNMailBox &mb = env.mailbox();
    const QString dir = env.mailboxDirectory();
    addWaste(mb);
    commitLoggedBatch(mb, dir, 2);
    QCOMPARE(mb.counters(PrimaryMailbox::Inbox).count, 2);

    QVERIFY(blockIdentifierFile(dir, u"uidl.lst"_s));
    RecoverInterruptedReceives(mb, env.attachments());
    QVERIFY(!TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());
    QVERIFY(mb.compact(PrimaryMailbox::Inbox));

    QVERIFY(unblockIdentifierFile(dir, u"uidl.lst"_s));
    env.reopen();
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    const QStringList known = UidlFile::read(dir + u"uidl.lst"_s);
    QCOMPARE(known, QStringList({ u"ID-1"_s, u"ID-2"_s }));
    QVERIFY(TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());
}

// A log that ends in a torn line (a full disk cut its last write) and cannot be emptied, since
// the identifier file cannot be written: the next pass's entries must not follow the torn
// line, where no recovery would read them.
void tst_ReceivePending::passAfterATornLogIsNoted()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(messagesWithAttachments(1, 2, false));
    ReceiveStoreFixture env;
    TNMailBox &mb = env.mailbox();
    const QString dir = env.mailboxDirectory();
    {
        // A message of an earlier pass, committed, its identifier still only in the log.
        TReceiveJournal journal(dir, u"uidl.lst"_s);
        TReceiveJournal::Entry e;
        e.step = TReceiveJournal::Step::Storing;
        e.identifier = u"ID-0"_s;
        e.mailBoxName = mb.fileName(PrimaryMailbox::Inbox);
        e.offset = 0;
        e.subject = u"Earlier"_s;
        QVERIFY(journal.append(e, true));
        MessageRecord record;
        record.Subject = e.subject;
        record.Text = { u"Subject: Earlier"_s, QString(), u"body"_s };
        QVERIFY(mb.append(PrimaryMailbox::Inbox, record) > 0);
        QFile log(journal.path());
        QVERIFY(log.open(QIODevice::Append));
        QVERIFY(log.write("stored ID-0 0 0 ") > 0);
    }
    QVERIFY(blockIdentifierFile(dir, u"uidl.lst"_s));
    const PassResult r = runPass(env, accountFor(u"127.0.0.1"_s, server.port(), false));
    QVERIFY(r.finished);
    QCOMPARE(r.stored, 2);

    QVERIFY(unblockIdentifierFile(dir, u"uidl.lst"_s));
    env.reopen();
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    QCOMPARE(UidlFile::read(dir + u"uidl.lst"_s), QStringList({ u"ID-0"_s, u"u1"_s, u"u2"_s }));
}

// A close-down that comes while a check is still running (a signal ends the program: the
// check's window does not close until its pass ends, and the close-down's store work runs
// meanwhile). The pass has committed a batch; its log still says where the messages are, and
// the pass never reaches its end to record them. The close-down's compaction must not move
// them from under the log: the next start records both.
void tst_ReceivePending::closeDownWhileAPassHoldsItsLog()
{
    TempProgramFolder folder;
    QVERIFY(folder.isValid());
    const auto start = [](MailSession &session) {
        session.loadSettings();
        session.setCatalogue();
        session.openMailboxes([](const QString &, bool) {});
    };
    const QString dir = ProgramFolder::filePath(u"mailbox"_s) + u'/';
    {
        MailSession session;
        start(session);
        TNMailBox &mb = session.mailbox();
        addWaste(mb);
        // The running pass's first batch.
        commitLoggedBatch(mb, dir, 2);

        // The close-down, with the pass still holding its log.
        session.settings().Waste = 0;
        session.emptyTrashCan([](const QString &, bool) {});
        session.compactMailboxes({}, [](const QString &, bool) {});
        session.markClosedCleanly();
    }

    MailSession next;
    start(next);
    QCOMPARE(UidlFile::read(dir + u"uidl.lst"_s), QStringList({ u"ID-1"_s, u"ID-2"_s }));
    QCOMPARE(subjectsOf(next.mailbox(), 1), QStringList({ u"Subject 1"_s, u"Subject 2"_s }));
    // With the log finished, the next close-down compacts as ever.
    QVERIFY(next.mailbox().counters(PrimaryMailbox::Inbox).waste > 0);
    next.settings().Waste = 0;
    next.compactMailboxes({}, [](const QString &, bool) {});
    QCOMPARE(next.mailbox().counters(PrimaryMailbox::Inbox).waste, 0);
}

void tst_ReceivePending::nextPassKnowsWhatTheLogRecords_data()
{
    QTest::addColumn<bool>("serverUidl");
    QTest::addColumn<bool>("loginFails"); // the second check ends before any list
    QTest::newRow("the server's UIDL") << true << false;
    QTest::newRow("X-UIDL headers, server without UIDL") << false << false;
    QTest::newRow("the server's UIDL, a check refused at login between") << true << true;
    QTest::newRow("X-UIDL headers, a check refused at login between") << false << true;
}

// While the identifier file cannot be written, the identifiers of the messages stored are only
// in the log: each later check of the account must still know them, fetch nothing twice, and
// keep the log until the file holds them.
void tst_ReceivePending::nextPassKnowsWhatTheLogRecords()
{
    QFETCH(bool, serverUidl);
    QFETCH(bool, loginFails);
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    for (int i = 1; i <= 2; ++i) {
        const QByteArray header
            = serverUidl ? QByteArray() : "X-UIDL: x" + QByteArray::number(i) + "\r\n";
        messages.append(
            { message(i, 1500, true, QByteArray(), header), "u" + QByteArray::number(i) });
    }
    server.setMailbox(messages, serverUidl);
    ReceiveStoreFixture env;
    const QString dir = env.mailboxDirectory();
    QVERIFY(blockIdentifierFile(dir, u"uidl.lst"_s));
    const TReceiveAccount account = accountFor(u"127.0.0.1"_s, server.port(), false);
    PassResult r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 2);
    r = runPass(
        env, loginFails ? accountFor(u"127.0.0.1"_s, server.port(), false, u"wrong"_s) : account);
    QCOMPARE(r.completed, !loginFails);
    QCOMPARE(r.stored, 0);
    QVERIFY(!TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());

    QVERIFY(unblockIdentifierFile(dir, u"uidl.lst"_s));
    r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 0);
    QCOMPARE(env.subjects(1), QStringList({ u"Message 1"_s, u"Message 2"_s }));
    const QStringList ids
        = serverUidl ? QStringList { u"u1"_s, u"u2"_s } : QStringList { u"x1"_s, u"x2"_s };
    QCOMPARE(UidlFile::read(dir + u"uidl.lst"_s), ids);
    QVERIFY(TReceiveJournal(dir, u"uidl.lst"_s).isEmpty());
}

QTEST_GUILESS_MAIN(tst_ReceivePending)
#include "tst_receivepending.moc"
