// The receive pass's group commit: DELE only once the batch is durable, and the recovery of a
// batch cut short at each of its steps.

#include "core/addrbook/addressbook.h"
#include "core/net/getmail.h"
#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/receivejournal.h"
#include "fakepop3server.h"
#include "passrunner.h"
#include "receivetestkit.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace ReceiveTestKit;
using namespace Qt::StringLiterals;

// The first two tests run whole passes against a fake POP3 server and look at the commands sent
// and the files left; batchRecovery uses no server but builds the state of an interrupted batch by
// hand and runs the recovery on it.
class tst_ReceiveBatch : public QObject
{
    Q_OBJECT

private slots:
    void deleteWaitsForItsBatch_data();
    void deleteWaitsForItsBatch();
    void sendersOfABatchReachTheFile();
    void batchRecovery_data();
    void batchRecovery();
};

// With batches of two the five messages make batches of 2, 2 and 1, and the end of the mail closes
// the short one. A limit of 64 is never reached, so all five RETR come before the first DELE.
void tst_ReceiveBatch::deleteWaitsForItsBatch_data()
{
    QTest::addColumn<int>("batch");
    QTest::addColumn<QStringList>("commands"); // RETR and DELE as sent, in order
    QTest::newRow("batches of two, the last one short")
        << 2
        << QStringList { u"RETR 1"_s, u"RETR 2"_s, u"DELE 1"_s, u"DELE 2"_s, u"RETR 3"_s,
               u"RETR 4"_s, u"DELE 3"_s, u"DELE 4"_s, u"RETR 5"_s, u"DELE 5"_s };
    QTest::newRow("one batch") << 64
                               << QStringList { u"RETR 1"_s, u"RETR 2"_s, u"RETR 3"_s, u"RETR 4"_s,
                                      u"RETR 5"_s, u"DELE 1"_s, u"DELE 2"_s, u"DELE 3"_s,
                                      u"DELE 4"_s, u"DELE 5"_s };
}

void tst_ReceiveBatch::deleteWaitsForItsBatch()
{
    QFETCH(int, batch);
    QFETCH(QStringList, commands);
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    // Only message 2 has an attachment; the identifiers run from "u1" to "u5".
    for (int i = 1; i <= 5; ++i)
        messages.append({ message(i, 1200, i == 2), "u" + QByteArray::number(i) });
    server.setMailbox(messages);
    ReceiveStoreFixture env;
    const PassResult r = runPass(
        env, accountFor(u"127.0.0.1"_s, server.port(), true), {}, [batch](TReceivePass &pass) {
            pass.configureClient = [batch](GetMail *c) { c->setBatchMessages(batch); };
        });
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 5);
    // Other commands of the session are dropped, so the comparison covers just the order of
    // fetching and deleting.
    QStringList seen;
    for (const QString &line : server.received()) {
        if (line.startsWith(u"RETR") || line.startsWith(u"DELE"))
            seen.append(line);
    }
    QCOMPARE(seen, commands);
    // The deletions must have taken effect on the server, not merely have been sent.
    QCOMPARE(server.messages().size(), 0);
    QCOMPARE(env.subjects().size(), 5);
    QVERIFY(env.attachmentProblems().isEmpty());
}

void tst_ReceiveBatch::sendersOfABatchReachTheFile()
{
    // Each new sender of the batch is appended unflushed and the book flushed once after the
    // mail: the file holds every one of them, and a sender that repeats only once.
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    // Message 6 repeats the sender of message 1. With batches of four it falls into the second
    // batch, so the repeat has to be recognised across batches: six messages, five entries.
    for (int i = 1; i <= 6; ++i)
        messages.append({ message(i, 800, false,
                              i == 6 ? QByteArray("Sender 1 <sender1@example.org>") : QByteArray()),
            "u" + QByteArray::number(i) });
    server.setMailbox(messages);
    ReceiveStoreFixture env;
    TAddressBook book;
    book.setDirectory(env.home());
    // The pass holds a pointer to the book, which is declared earlier and so outlives it.
    TReceivePass pass(accountFor(u"127.0.0.1"_s, server.port(), true), env.mailbox(),
        env.attachments(), &book, {});
    QSignalSpy done(&pass, &TReceivePass::passFinished);
    pass.configureClient = [](GetMail *c) { c->setBatchMessages(4); };
    pass.start();
    // The spy is attached before start(), and the wait is skipped for a pass that has already
    // finished: wait() looks for a further signal and would time out.
    if (!pass.finished())
        QVERIFY(done.wait(30000));
    QVERIFY(pass.completed());
    QCOMPARE(pass.storedCount(), 6);
    QCOMPARE(book.NumEntries(), 5);
    QVERIFY(!book.modified());
    // A second book on the same folder has just the file to go by, so its count shows what was
    // written, not what the first one holds in memory.
    TAddressBook again;
    again.setDirectory(env.home());
    QCOMPARE(again.NumEntries(), 5);
}

namespace {

// How far the batch of two messages with an attachment each got before the crash.
enum class Reached
{
    Fetched, // both fetched, their files written, nothing of the commit done
    FirstStoringNoted, // the log holds the first storing entry only
    StoringNoted, // the log's entries of the batch are on the disk, not the mailbox's
    Committed, // the mailbox counts both
};

} // namespace

// The steps travel as int and are cast back in the test. Only a batch the mailbox counts may be
// recorded; every earlier step must end with the files gone and the identifiers unknown, so that
// the messages can be fetched again.
void tst_ReceiveBatch::batchRecovery_data()
{
    QTest::addColumn<int>("reached");
    QTest::addColumn<bool>("expectRecorded");
    QTest::newRow("fetched: both messages' files released") << int(Reached::Fetched) << false;
    QTest::newRow("the log cut after one storing entry: both released")
        << int(Reached::FirstStoringNoted) << false;
    QTest::newRow("storing noted, index not written: both released, none recorded")
        << int(Reached::StoringNoted) << false;
    QTest::newRow("committed: both recorded, files kept") << int(Reached::Committed) << true;
}

// Builds the log, the attachment files and, as far as the row says, the mailbox records, then runs
// the recovery and checks identifiers, files and log together.
void tst_ReceiveBatch::batchRecovery()
{
    QFETCH(int, reached);
    QFETCH(bool, expectRecorded);
    ReceiveStoreFixture env;
    TNMailBox &mb = env.mailbox();
    // The log belongs to the identifier file of this name; the recovery below must get the same
    // name to find it.
    TReceiveJournal journal(env.mailboxDirectory(), u"uidl.lst"_s);
    const QString box = mb.GetMailBoxName(1);

    // Two messages, each with an attachment: a fetching entry, the record, the file.
    QList<TReceiveJournal::Entry> storing;
    QList<MessageRecord> records;
    QStringList files;
    for (const QString &id : { u"ID-1"_s, u"ID-2"_s }) {
        TReceiveJournal::Entry fetching;
        fetching.step = TReceiveJournal::Step::Fetching;
        fetching.identifier = id;
        // The next free number is noted before the attachment is made, so the log already covers
        // the file from the moment it exists, even when no storing entry follows.
        fetching.attachFirst = env.attachments().NextNumber();
        QVERIFY(journal.append(fetching, true));
        TMIMEAttachment att;
        att.FileName = u"a.bin"_s;
        const int n = env.attachments().AddAttachment(att);
        QVERIFY(n > 0);
        QFile f(att.Location);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
        f.close();
        att.Size = 4;
        // The record is written a second time because the size, the four bytes of "data", is set
        // after AddAttachment gave the location.
        QVERIFY(env.attachments().WriteAttachment(n, att));
        files.append(att.Location);
        TReceiveJournal::Entry e;
        e.step = TReceiveJournal::Step::Storing;
        e.identifier = id;
        e.attachFirst = e.attachLast = n;
        e.mailBoxName = box;
        e.from = u"A <a@example.org>"_s;
        e.subject = u"Subject "_s + id;
        e.date = u"Mon, 1 Jan 2024 10:00:00 +0000"_s;
        storing.append(e);
        MessageRecord record;
        record.Flag = 'U';
        record.From = e.from;
        record.Subject = e.subject;
        record.Date = e.date;
        record.Text = { u"Subject: x"_s, QString(), u"body "_s + id };
        record.AttachStart = record.AttachEnd = n;
        records.append(record);
    }
    const Reached r = Reached(reached);
    if (r != Reached::Fetched) {
        try {
            // The callback runs with the offsets of the records before the mailbox counts them,
            // which lets the log name each place ahead of the commit.
            mb.appendAll(box, records, [&](const QList<qint64> &offsets) {
                for (qsizetype i = 0; i < storing.size(); ++i) {
                    storing[i].offset = offsets.at(i);
                    // For FirstStoringNoted only entry 0 is written. Otherwise the flag is false
                    // for the first entry and true for the last, so one flush covers both.
                    if (i == 0 || r != Reached::FirstStoringNoted)
                        QVERIFY(journal.append(storing.at(i), i + 1 == storing.size()));
                }
                // An exception out of the callback keeps appendAll from committing, which stands
                // for the crash at this point.
                if (r != Reached::Committed)
                    throw StoreError(StoreError::FileError, u"cut here"_s);
            });
        } catch (const StoreError &) {
            // A row that should commit must not end up here.
            QVERIFY(r != Reached::Committed);
        }
    }
    // Confirms the state built above before the recovery changes it: a cut batch counts no message
    // at all, not one of two.
    QCOMPARE(mb.counters(box).count, r == Reached::Committed ? 2 : 0);

    RecoverReceivePass(mb, env.attachments(), u"uidl.lst"_s);
    // Both identifiers must fare alike, since a batch is kept or given up as a whole.
    const QStringList ids = UidlFile::read(env.mailboxDirectory() + u"uidl.lst"_s);
    QCOMPARE(ids.contains(u"ID-1"_s), expectRecorded);
    QCOMPARE(ids.contains(u"ID-2"_s), expectRecorded);
    for (const QString &file : std::as_const(files))
        QCOMPARE(QFile::exists(file), expectRecorded);
    // Whether the batch was kept or released, the log must end up empty, so the next recovery
    // finds nothing to do.
    QVERIFY(journal.isEmpty());
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_ReceiveBatch)
#include "tst_receivebatch.moc"
