// The receive pass when the attachment store or its own log cannot write (a full disk, a
// file-size limit), and the start-up recovery of an interrupted pass against attachment
// records that name files outside the program folder.

#include "core/net/getmail.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "core/store/mailbox.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivejournal.h"
#include "core/workflow/receivepass.h"
#include "core/workflow/wordlist.h"
#include "fakepop3server.h"
#include "filebytes.h"
#include "folderdigest.h"
#include "fulldisk.h"
#include "receivetestkit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ReceiveTestKit;

namespace {

// A short text with a 50 KB attachment: the text fits where the attachment does not.
QByteArray attachmentData()
{
    return ReceiveTestKit::attachmentData(2, 150000);
}

QByteArray messageWithAttachment()
{
    QByteArray raw = "From: Sender 2 <sender2@example.org>\r\nTo: joe@example.org\r\n"
                     "Subject: Message 2\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain\r\n\r\nSee the picture.\r\n"
                     "--b\r\nContent-Type: image/png; name=\"picture.png\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = attachmentData().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        raw += encoded.mid(i, 76) + "\r\n";
    return raw + "--b--\r\n";
}

// The lines the client sent that begin with command.
QStringList sent(const FakePop3Server &server, const QString &command)
{
    QStringList out;
    for (const QString &line : server.received()) {
        if (line.startsWith(command))
            out.append(line);
    }
    return out;
}

struct PassOutcome
{
    bool finished = false;
    int stored = 0;
    QStringList boxes; // the text of each error box
    QByteArray journal; // the most the pass's log held during the pass
};

PassOutcome check(ReceiveStoreFixture &env, quint16 port, bool useKillFile = false,
    std::function<void(GetMail *)> configure = {})
{
    TReceiveAccount account;
    account.Server = u"127.0.0.1"_s;
    account.Port = port;
    account.UserID = u"joe"_s;
    account.Password = u"secret"_s;
    account.DeleteFromHost = true;
    account.UIDLFileName = UIDLFileNameFor(0);
    TReceivePass::Options options;
    options.UseKillFile = useKillFile;
    TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, options);
    pass.configureClient = configure;
    PassOutcome outcome;
    QObject::connect(&pass, &TReceivePass::errorBox, &pass,
        [&](const QString &, const QString &text) { outcome.boxes.append(text); });
    const QString journalPath
        = env.mailboxDirectory() + TReceiveJournal::fileNameFor(account.UIDLFileName);
    QObject::connect(&pass, &TReceivePass::viewChanged, &pass, [&] {
        const QByteArray now = readAll(journalPath, "<missing>");
        if (now.size() > outcome.journal.size())
            outcome.journal = now;
    });
    QSignalSpy done(&pass, &TReceivePass::passFinished);
    pass.start();
    if (!pass.finished())
        done.wait(60000);
    outcome.finished = pass.finished();
    outcome.stored = pass.storedCount();
    return outcome;
}

// A message whose subject swells in the log (each "!" is written there as "%21") while the
// mailbox keeps it as it is: a limit between the two is reached by the log alone.
QByteArray swollenMessage(int number)
{
    const QByteArray n = QByteArray::number(number);
    QByteArray raw = "From: Sender " + n + " <sender" + n
        + "@example.org>\r\nTo: joe@example.org\r\nSubject: Message " + n + " "
        + QByteArray(3000, '!') + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n";
    return raw + "A short text.\r\n";
}

QList<FakePop3Server::Message> swollenFirst(bool withKilled)
{
    QList<FakePop3Server::Message> messages { { swollenMessage(1), "uid-1" } };
    if (withKilled)
        messages.append({ message(2, 900, true, "Bad Guy <spammer@example.org>"), "uid-2" });
    messages.append({ message(3, 9000), "uid-3" });
    return messages;
}

// A first run in a folder of its own tells where the log's entries lie: a file-size limit in
// the middle of the occurrence-th entry of the step failing.
qint64 limitInside(const QList<FakePop3Server::Message> &messages, bool useKillFile,
    const std::function<void(GetMail *)> &configure, const QByteArray &failing, int occurrence)
{
    ReceiveStoreFixture probe;
    if (!WordList::write(killFileName(probe.mailboxDirectory()), { u"spammer@"_s }))
        return -1;
    FakePop3Server server;
    if (!server.start())
        return -1;
    server.setMailbox(messages);
    const PassOutcome r = check(probe, server.port(), useKillFile, configure);
    if (!r.finished || !r.boxes.isEmpty())
        return -1;
    qint64 at = 0;
    qint64 limit = -1;
    for (const QByteArray &line : r.journal.split('\n')) {
        if (line.startsWith(QByteArray(failing + ' ')) && --occurrence == 0) {
            limit = at + line.size() / 2;
            break;
        }
        at += line.size() + 1;
    }
    return limit;
}

// A check during which no file of this process may grow beyond limit bytes (not finished when
// the limit could not be set).
PassOutcome checkWithLimit(ReceiveStoreFixture &env, quint16 port, qint64 limit, bool useKillFile,
    const std::function<void(GetMail *)> &configure = {})
{
    FileSizeLimit fileLimit(limit);
    if (!fileLimit.isActive())
        return {};
    return check(env, port, useKillFile, configure);
}

// Files in the attachment folder besides the index.
QStringList dataFiles(TAttachmentManager &attachments)
{
    QStringList names = QDir(attachments.AttachmentDirectory()).entryList(QDir::Files);
    names.removeAll(QLatin1String(TAttachmentManager::IndexFileName));
    return names;
}

} // namespace

class tst_ReceiveFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void attachmentThatCannotBeWritten_data();
    void attachmentThatCannotBeWritten();
    void journalEntryThatCannotBeWritten_data();
    void journalEntryThatCannotBeWritten();
    void journalEntryOfAPieceThatCannotBeWritten();
    void recoveryDeletesNothingOutside_data();
    void recoveryDeletesNothingOutside();
};

void tst_ReceiveFullDisk::attachmentThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("tmpfs"); // a real full disk, else a file-size limit
    QTest::addColumn<qint64>("room"); // bytes left free / the file-size limit
    QTest::addColumn<bool>("smallFirst"); // a message without attachment comes first
    QTest::addColumn<QString>("reason");
    QTest::newRow("2 MB disk with 16 KB free")
        << true << qint64(16 * 1024) << true << u"No space left on device"_s;
    QTest::newRow("2 MB disk with nothing free")
        << true << qint64(0) << false << u"No space left on device"_s;
    QTest::newRow("file-size limit") << false << qint64(20000) << true << u"File too large"_s;
}

void tst_ReceiveFullDisk::attachmentThatCannotBeWritten()
{
    QFETCH(bool, tmpfs);
    QFETCH(qint64, room);
    QFETCH(bool, smallFirst);
    QFETCH(QString, reason);
    if (tmpfs && !TmpfsMount::canMount())
        QSKIP("a full disk needs root, to mount a small tmpfs");

    ReceiveStoreFixture env;
    std::unique_ptr<TmpfsMount> disk;
    if (tmpfs) {
        disk = std::make_unique<TmpfsMount>(env.home(), 2 * 1024 * 1024);
        QVERIFY2(disk->isMounted(), qPrintable(disk->errorString()));
        env.reopen(); // the stores made afresh on the small disk
        QVERIFY2(disk->fill(room), qPrintable(disk->errorString()));
        QVERIFY(disk->freeBytes() <= room);
    }
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    if (smallFirst)
        messages.append({ message(1, 1500), "uid-1" });
    messages.append({ messageWithAttachment(), "uid-2" });
    server.setMailbox(messages);

    PassOutcome r;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (!tmpfs) {
            limit = std::make_unique<FileSizeLimit>(room);
            QVERIFY(limit->isActive());
        }
        r = check(env, server.port());
    }
    QVERIFY(r.finished);
    QCOMPARE(r.stored, smallFirst ? 1 : 0);
    // The pass ended with the store's error, and the message stayed on the server.
    QCOMPARE(r.boxes.size(), 1);
    QVERIFY2(r.boxes.first().contains(u"\"Message 2\""_s), qPrintable(r.boxes.first()));
    QVERIFY2(r.boxes.first().contains(reason), qPrintable(r.boxes.first()));
    QCOMPARE(sent(server, u"DELE"_s), smallFirst ? QStringList { u"DELE 1"_s } : QStringList());
    QCOMPARE(server.messages().size(), 1);
    QCOMPARE(server.messages().first().uidl, "uid-2"_ba);
    QCOMPARE(env.subjects(), smallFirst ? QStringList { u"Message 1"_s } : QStringList());
    // Nothing of the attachment is left, and the store holds together.
    QCOMPARE(dataFiles(env.attachments()), QStringList());
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
    QStringList problems;
    for (const MailBoxCheck::Problem &p : FolderCheck::checkFolder(env.home()).problems)
        problems.append(p.file + u": "_s + p.text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

    // With room again, the next check brings it whole.
    if (disk)
        QVERIFY(disk->releaseFill());
    const PassOutcome again = check(env, server.port());
    QCOMPARE(again.boxes, QStringList());
    QCOMPARE(again.stored, 1);
    QCOMPARE(server.messages().size(), 0);
    TNMailBox &mb = env.mailbox();
    mb.setCurrentMailBoxNumber(1);
    mb.setMsg_Number(mb.CurrentMailBoxMessages());
    QCOMPARE(mb.Msg_Subject(), u"Message 2"_s);
    TMIMEAttachment att;
    QVERIFY(env.attachments().ReadAttachment(mb.Msg_AttachStart(), att));
    QCOMPARE(readAll(att.Location, "<missing>"), attachmentData());
    QVERIFY(env.attachmentProblems().isEmpty());
}

void tst_ReceiveFullDisk::journalEntryThatCannotBeWritten_data()
{
    QTest::addColumn<QByteArray>("failing"); // the step of the entry cut off
    QTest::addColumn<int>("occurrence"); // which one of that step
    QTest::addColumn<bool>("withKilled"); // the second message is on the kill list
    QTest::addColumn<int>("stored"); // messages the failing pass stores
    QTest::addColumn<QStringList>("deletedFirst"); // the DELE commands of the failing pass
    QTest::addColumn<int>("fetched"); // RETR commands of the failing pass
    // All three messages are one batch: a log that cannot say where the second one goes
    // keeps the whole batch out of the mailbox and on the server.
    QTest::newRow("the storing entry of the second message of a batch")
        << "storing"_ba << 2 << false << 0 << QStringList() << 2;
    // Without the log's word that the killed message's files went, nothing more is stored
    // nor deleted: message 1 of the same batch stays on the server too.
    QTest::newRow("the dropped entry of a killed message")
        << "dropped"_ba << 1 << true << 0 << QStringList() << 2;
}

void tst_ReceiveFullDisk::journalEntryThatCannotBeWritten()
{
    QFETCH(QByteArray, failing);
    QFETCH(int, occurrence);
    QFETCH(bool, withKilled);
    QFETCH(int, stored);
    QFETCH(QStringList, deletedFirst);
    QFETCH(int, fetched);

    const qint64 limit = limitInside(swollenFirst(withKilled), withKilled, {}, failing, occurrence);
    QVERIFY(limit > 0);

    ReceiveStoreFixture env;
    QVERIFY(WordList::write(killFileName(env.mailboxDirectory()), { u"spammer@"_s }));
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(swollenFirst(withKilled));
    const int onServer = int(swollenFirst(withKilled).size());
    const PassOutcome r = checkWithLimit(env, server.port(), limit, withKilled);
    QVERIFY(r.finished);
    // The pass ended after the message in hand with the log's error; nothing of the batch
    // was deleted from the server, and nothing after it was fetched.
    QCOMPARE(r.boxes.size(), 1);
    QVERIFY2(r.boxes.first().contains(u"File too large"_s), qPrintable(r.boxes.first()));
    // The log's error, not the mailbox's.
    QVERIFY2(r.boxes.first().contains(u"uidl.jnl"_s), qPrintable(r.boxes.first()));
    QCOMPARE(r.stored, stored);
    QCOMPARE(sent(server, u"DELE"_s), deletedFirst);
    QCOMPARE(sent(server, u"RETR"_s).size(), fetched);
    QCOMPARE(server.messages().size(), onServer - deletedFirst.size());
    QCOMPARE(env.subjects().size(), stored);
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));

    // The next check brings the rest, and message 1 only once.
    const PassOutcome again = check(env, server.port(), withKilled);
    QCOMPARE(again.boxes, QStringList());
    QCOMPARE(again.stored, 2 - stored);
    QCOMPARE(env.subjects().size(), 2);
    QVERIFY(env.subjects().first().startsWith(u"Message 1 !!!"_s));
    QCOMPARE(env.subjects().last(), u"Message 3"_s);
    QCOMPARE(env.duplicateSubjects(), QStringList());
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
}

void tst_ReceiveFullDisk::journalEntryOfAPieceThatCannotBeWritten()
{
    // Message 3's text comes in pieces, in a batch after message 1's; the log cannot note
    // where its first piece goes. The pass ends after the message all the same with the QUIT
    // that commits message 1's deletion.
    const auto pieces = [](GetMail *client) {
        client->setMailTextLimit(4000);
        client->setBatchMessages(1);
    };
    const qint64 limit = limitInside(swollenFirst(false), false, pieces, "storing", 2);
    QVERIFY(limit > 0);
    ReceiveStoreFixture env;
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(swollenFirst(false));
    const PassOutcome r = checkWithLimit(env, server.port(), limit, false, pieces);
    QVERIFY(r.finished);
    QCOMPARE(r.boxes.size(), 1);
    QVERIFY2(r.boxes.first().contains(u"uidl.jnl"_s), qPrintable(r.boxes.first()));
    QCOMPARE(sent(server, u"DELE"_s), QStringList { u"DELE 1"_s });
    QCOMPARE(sent(server, u"QUIT"_s), QStringList { u"QUIT"_s });
    QCOMPARE(server.messages().size(), 1);
    QCOMPARE(server.messages().first().uidl, "uid-3"_ba);

    // The next check fetches message 3 again, whole: its first piece is there twice, but none
    // of it is lost.
    const PassOutcome again = check(env, server.port(), false, pieces);
    QCOMPARE(again.boxes, QStringList());
    QVERIFY(again.stored >= 2);
    QCOMPARE(server.messages().size(), 0);
    TNMailBox &mb = env.mailbox();
    mb.setCurrentMailBoxNumber(1);
    QStringList kept;
    for (int n = 1; n <= mb.CurrentMailBoxMessages(); ++n) {
        mb.setMsg_Number(n);
        mb.ReadMessage();
        kept += mb.Msg_Text();
    }
    int lines = 0;
    for (const QByteArray &line : message(3, 9000).split('\n')) {
        if (!line.startsWith("Line "))
            continue;
        ++lines;
        QVERIFY2(kept.contains(QString::fromLatin1(line.trimmed())), line.constData());
    }
    QVERIFY(lines > 100);
}

void tst_ReceiveFullDisk::recoveryDeletesNothingOutside_data()
{
    QTest::addColumn<bool>("storing"); // the log got as far as the storing entry
    QTest::newRow("cut off while fetching") << false;
    QTest::newRow("cut off while storing") << true;
}

void tst_ReceiveFullDisk::recoveryDeletesNothingOutside()
{
    QFETCH(bool, storing);
    ReceiveStoreFixture env;
    // A decoy folder outside the program folder, with a file the record will name.
    const QString outside = env.folder.root() + u"/outside"_s;
    QVERIFY(QDir().mkpath(outside));
    QFile decoy(outside + u"/decoy.txt"_s);
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write("the user's file, not the store's");
    decoy.close();
    const QStringList before = folderDigest(outside);

    // A planted record: owned, naming the decoy; its number's own data file exists.
    TAttachmentManager &store = env.attachments();
    TMIMEAttachment att;
    const int n = store.AddAttachment(att);
    QVERIFY(n > 0);
    const QString ownFile = att.Location;
    QFile own(ownFile);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();
    att.Owned = true;
    att.Location = decoy.fileName();
    QVERIFY(store.WriteAttachment(n, att));

    // The log of a pass cut off with that record in hand, every line with its checksum.
    TReceiveJournal journal(env.mailboxDirectory(), UIDLFileNameFor(0));
    TReceiveJournal::Entry e;
    e.step = TReceiveJournal::Step::Fetching;
    e.identifier = u"planted"_s;
    e.attachFirst = n;
    QVERIFY(journal.append(e, true));
    if (storing) {
        e.step = TReceiveJournal::Step::Storing;
        e.attachLast = n;
        e.mailBoxName = env.mailbox().GetMailBoxName(1);
        e.offset = MailBoxEndOffset(env.mailbox(), e.mailBoxName);
        QVERIFY(journal.append(e, true));
    }
    QCOMPARE(journal.read().size(), storing ? 2 : 1);

    RecoverInterruptedReceives(env.mailbox(), store);
    QVERIFY(journal.isEmpty());
    QCOMPARE(folderDigest(outside), before);
    // The store's own data file of that number went, and the record is released.
    QVERIFY(!QFile::exists(ownFile));
    TMIMEAttachment now;
    QVERIFY(store.ReadAttachment(n, now));
    QVERIFY(!now.Owned);
    QCOMPARE(now.Location, QString());
}

QTEST_GUILESS_MAIN(tst_ReceiveFullDisk)
#include "tst_receivefulldisk.moc"
