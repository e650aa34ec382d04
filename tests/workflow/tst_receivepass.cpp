// The receive pass without windows: storing, identifiers, kill list, Stop, errors, the journal
// of an interrupted pass, certificates, against dovecot and the scripted fake server.

#include "core/net/getmail.h"
#include "core/net/uidlmanager.h"
#include "core/settings/certificates.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receiveerrors.h"
#include "core/workflow/receivejournal.h"
#include "core/workflow/receivepass.h"
#include "core/workflow/wordlist.h"
#include "dovecotfixture.h"
#include "fakepop3server.h"
#include "passrunner.h"
#include "receivetestkit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace ReceiveTestKit;

namespace {

// Message i has the identifier "fake-i". With xuidl on, the same identifier also stands in the
// message's X-UIDL header, so a server that refuses UIDL still leads the client to the same
// identifier as one that answers it.
QList<FakePop3Server::Message> fakeMessages(int count, bool xuidl = true, int bytes = 1500)
{
    QList<FakePop3Server::Message> list;
    for (int i = 1; i <= count; ++i) {
        const QByteArray id = "fake-" + QByteArray::number(i);
        list.append({ message(i, bytes, false, QByteArray(),
                          xuidl ? "X-UIDL: " + id + "\r\n" : QByteArray()),
            id });
    }
    return list;
}

// Writes one kill entry per line to the place where a pass looks for the kill file of this mailbox
// folder.
void writeKillFile(const QString &mailboxDirectory, const QStringList &lines)
{
    QVERIFY(WordList::write(killFileName(mailboxDirectory), lines));
}

} // namespace

// Most tests here set up a server and an empty store, let runPass() carry out a complete check and
// then compare three places that must agree: the mailbox, the identifier file and what is left on
// the server. Many run a second check, because a wrong identifier file only shows when a message
// comes twice or not at all. The account list, the error table and the journal tests need no
// server.
class tst_ReceivePass : public QObject
{
    Q_OBJECT

private slots:
    void accountsInOrder();
    void errorTable_data();
    void errorTable();

    void dovecotFetch_data();
    void dovecotFetch();
    void dovecotMessagesLeftCountsDown();
    void killWithUidlServerDeletesWithoutStoring();
    void killWithoutUidlLeavesOnServer();
    void killFileIgnoredWhenSwitchedOff();
    void withoutUidlNotFetchedTwice();
    void stopDuringFetch_data();
    void stopDuringFetch();
    void typedPasswordUsedNotStored();
    void brokenFetchWithoutUidlIsFetchedAgain();
    void storeFailureLeavesMessageOnServer();
    void untrustedCertificate_data();
    void untrustedCertificate();

    void journalRecovery_data();
    void journalRecovery();
    void tornJournalReadsEmpty();
};

// The main account comes first, then the MultiPOP slots in use, by rising index. Slot 5 has a
// server but is not switched on, which leaves three accounts. The identifier file is named after
// the slot and not after the place in the list: the third account sits in slot 4 and gets
// uidl4.lst. Numbering by place would give an account another one's identifiers as soon as a slot
// before it is switched off.
void tst_ReceivePass::accountsInOrder()
{
    TSettings s;
    s.POP3Server = QStringLiteral("main.example");
    s.POP3Port = 1110;
    s.ID = QStringLiteral("me");
    s.POP3Password = QStringLiteral("pw");
    s.DeleteFromHost = false;
    s.MultiPOP[2].Use = true;
    s.MultiPOP[2].Server = QStringLiteral("two.example");
    s.MultiPOP[2].DeleteFromHost = true;
    s.MultiPOP[4].Use = true;
    s.MultiPOP[4].Server = QStringLiteral("four.example");
    s.MultiPOP[4].Port = 995;
    s.MultiPOP[4].Security = SecurityTls;
    s.MultiPOP[5].Server = QStringLiteral("five.example"); // not switched on
    const QList<TReceiveAccount> a = ReceiveAccounts(s);
    QCOMPARE(a.size(), 3);
    QCOMPARE(a[0].Server, QStringLiteral("main.example"));
    QCOMPARE(a[0].Port, quint16(1110));
    QCOMPARE(a[0].UserID, QStringLiteral("me"));
    QCOMPARE(a[0].Password, QStringLiteral("pw"));
    QCOMPARE(a[0].DeleteFromHost, false);
    QCOMPARE(a[0].UIDLFileName, QStringLiteral("uidl.lst"));
    QCOMPARE(a[1].Server, QStringLiteral("two.example"));
    QCOMPARE(a[1].UIDLFileName, QStringLiteral("uidl2.lst"));
    QCOMPARE(a[1].DeleteFromHost, true);
    QCOMPARE(a[2].UIDLFileName, QStringLiteral("uidl4.lst"));
    QCOMPARE(a[2].Port, quint16(995));
    QCOMPARE(a[2].Security, int(SecurityTls));
}

// An empty caption stands for a code that shows no box. The text column holds only the beginning
// of the message, so the wording after it may change without touching the table.
void tst_ReceivePass::errorTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("textStart");
    const QString net = QStringLiteral("The network is down.");
    const QString name = QStringLiteral("Mavrel could not find your POP3 mail server.");
    const QString unexpected = QStringLiteral("An unexpected error occurred");
    const QString closed
        = QStringLiteral("The connection was unexpectedly closed by the remote server");
    QTest::newRow("0 shows nothing") << 0 << QString() << QString();
    QTest::newRow("1 winsock") << 1 << "Winsock Error"
                               << "The winsock interface could not be initialized.";
    for (int c : { 2, 10, 11, 18 })
        QTest::addRow("%d network down", c) << c << "Network Down Error" << net;
    for (int c : { 3, 16 })
        QTest::addRow("%d name resolution", c) << c << "Name Resolution Error" << name;
    for (int c : { 4, 5, 15 })
        QTest::addRow("%d unexpected", c) << c << "Unexpected Error" << unexpected;
    for (int c : { 6, 7, 17 })
        QTest::addRow("%d premature disconnect", c) << c << "Premature Disconnect Error" << closed;
    QTest::newRow("8 timeout") << 8 << "Connect Timeout Error"
                               << "The connection attempt to the server timed out.";
    QTest::newRow("9 out of sockets") << 9 << "Out of Sockets Error"
                                      << "The winsock is out of sockets.";
    QTest::newRow("12 rejected") << 12 << "Connection Rejected Error"
                                 << "The mail server refused the connection.";
    QTest::newRow("13 unexpected response") << 13 << "Unexpected Response Error"
                                            << "An unexpected response was received";
    QTest::newRow("14 cancel shows nothing") << 14 << QString() << QString();
    QTest::newRow("19 access denied") << 19 << "Access Denied Error"
                                      << "The server rejected the login";
    // The one code in the table whose box carries the text handed in by the client; the test
    // checks that it does not appear in the boxes of the others.
    QTest::newRow("20 shows the client's reason") << 20 << "Secure Connection Error"
                                                  << "CLIENT TEXT";
    QTest::newRow("21 says the message is too large")
        << 21 << "Message Too Large Error"
        << "The mail server sent a message larger than 2 GB";
    QTest::newRow("22 shows nothing") << 22 << QString() << QString();
}

void tst_ReceivePass::errorTable()
{
    QFETCH(int, code);
    QFETCH(QString, caption);
    QFETCH(QString, textStart);
    const auto box = ReceiveErrorBox(code, QStringLiteral("CLIENT TEXT"));
    // Whether there is a box at all is settled first. For codes such as 0 and 14 the test ends
    // after this, as there is nothing to look into.
    QCOMPARE(box.has_value(), !caption.isEmpty());
    if (!box)
        return;
    QCOMPARE(box->caption, caption);
    QVERIFY2(box->text.startsWith(textStart), qPrintable(box->text));
    if (code != 20)
        QVERIFY(!box->text.contains(QLatin1String("CLIENT TEXT")));
}

void tst_ReceivePass::dovecotFetch_data()
{
    QTest::addColumn<bool>("deleteFromHost");
    QTest::newRow("delete from server") << true;
    QTest::newRow("leave on server, not fetched twice") << false;
}

// Both rows go through the same first check and differ only in what the server holds afterwards.
// The second check then proves that neither way brings an old message again: in one case the old
// ones are gone, in the other they are still offered and have to be skipped by identifier.
void tst_ReceivePass::dovecotFetch()
{
    QFETCH(bool, deleteFromHost);
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    QStringList uidls;
    // Only the even messages carry an attachment. Message 2 is thus the first with one and message
    // 1 serves as the counterexample below. The identifiers dovecot gives out are kept for the
    // comparison with the identifier file.
    for (int i = 1; i <= 6; ++i)
        uidls.append(dovecot->addMessage(message(i, 4000, i % 2 == 0)));
    const TReceiveAccount account
        = accountFor(dovecot->host(), dovecot->pop3Port(), deleteFromHost);

    PassResult r = runPass(env, account);
    QVERIFY(r.finished);
    QVERIFY(r.completed);
    QVERIFY2(r.boxes.isEmpty(), qPrintable(r.boxes.join(u'\n')));
    QCOMPARE(r.stored, 6);
    QVERIFY(r.newMail);
    const QStringList subjects = env.subjects();
    QCOMPARE(subjects.size(), 6);
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(subjects.at(i - 1), QStringLiteral("Message %1").arg(i));
    // The attachments are in the store with their bytes, one record range per message.
    env.mailbox().setCurrentMailBoxNumber(1);
    // Message 2 must point to a valid attachment record, counted from 1; the value 0, checked for
    // message 1 further down, means that a message has none.
    env.mailbox().setMsg_Number(2);
    QVERIFY(env.mailbox().Msg_AttachStart() > 0);
    TMIMEAttachment att;
    QVERIFY(env.attachments().ReadAttachment(env.mailbox().Msg_AttachStart(), att));
    QCOMPARE(att.FileName, QStringLiteral("file2.bin"));
    QFile data(att.Location);
    QVERIFY(data.open(QIODevice::ReadOnly));
    // attachmentData() yields the same bytes for the same number and size, so the expected content
    // is made anew here instead of being kept from above.
    QCOMPARE(data.readAll(), attachmentData(2, 4000));
    env.mailbox().setMsg_Number(1);
    QCOMPARE(env.mailbox().Msg_AttachStart(), 0);
    QCOMPARE(env.mailbox().Msg_Flag(), 'U');
    QVERIFY(env.attachmentProblems().isEmpty());

    QCOMPARE(dovecot->messageCount(), deleteFromHost ? 0 : 6);
    const QStringList file = UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl.lst"));
    // Compared as sets, since the order in the file is of no concern. The six identifiers are
    // expected in both rows, so they stay in the file even when the messages were deleted from the
    // server.
    QCOMPARE(QSet<QString>(file.begin(), file.end()), QSet<QString>(uidls.begin(), uidls.end()));
    // No temporary file may stay behind next to the finished identifier file.
    QVERIFY(!QFile::exists(env.mailboxDirectory() + QStringLiteral("uidl.lst.tmp")));

    // The next check brings nothing again.
    dovecot->addMessage(message(7, 2000));
    // Exactly one message is new in both rows: the server offers only message 7 after deletion, or
    // all seven when mail was left there.
    r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 1);
    QCOMPARE(env.subjects().size(), 7);
    QVERIFY(env.duplicateSubjects().isEmpty());
}

// The count goes down once per message, from 3 to 1, and never shows 0. The empty strings at both
// ends are the blank display before the number is known and after the pass is over.
void tst_ReceivePass::dovecotMessagesLeftCountsDown()
{
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    dovecot->addMessages(3, 1000);
    const PassResult r = runPass(env, accountFor(dovecot->host(), dovecot->pop3Port(), true));
    QVERIFY(r.completed);
    QCOMPARE(r.messagesLeft,
        QStringList({ QString(), QStringLiteral("Messages left: 3"),
            QStringLiteral("Messages left: 2"), QStringLiteral("Messages left: 1"), QString() }));
}

// Covers two ways a kill entry has to match: regardless of letter case ("spammer@" against
// SPAMMER@) and against the decoded header ("müller" against a sender name sent as an encoded word
// in capitals). Messages 1 and 4 match neither entry and are stored.
void tst_ReceivePass::killWithUidlServerDeletesWithoutStoring()
{
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    writeKillFile(env.mailboxDirectory(), { QStringLiteral("spammer@"), QStringLiteral("müller") });
    dovecot->addMessage(message(1, 3000));
    dovecot->addMessage(message(2, 6000, true, "Bad Guy <SPAMMER@example.org>"));
    dovecot->addMessage(
        message(3, 3000, false, "=?utf-8?q?J=C3=BCrgen_M=C3=9CLLER?= <jm@example.org>"));
    dovecot->addMessage(message(4, 3000));
    TReceivePass::Options options;
    options.UseKillFile = true;
    // The account keeps its mail on the server; killed mail is deleted all the same.
    const PassResult r
        = runPass(env, accountFor(dovecot->host(), dovecot->pop3Port(), false), options);
    QVERIFY(r.completed);
    QCOMPARE(r.killed, 2);
    QCOMPARE(
        env.subjects(), QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 4") }));
    QCOMPARE(dovecot->messageCount(), 2);
    // The attachment decoded for the killed message is gone with it.
    const QStringList problems = env.attachmentProblems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // Message 2 is the only one with an attachment, so one file is all that may remain in the
    // folder. A second one would be the data file of the killed message.
    QCOMPARE(QDir(env.attachments().AttachmentDirectory()).entryList(QDir::Files).size(), 1);
}

// Without UIDL the pass looks at the headers first, through TOP, and can decide there. A killed
// message is then neither fetched nor deleted, and its identifier is not recorded either, which is
// why each later check examines it again.
void tst_ReceivePass::killWithoutUidlLeavesOnServer()
{
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages = fakeMessages(3);
    // The replacement keeps the identifier fake-2, so the mailbox stays consistent and only the
    // sender makes it a case for the kill file.
    messages[1].data
        = message(2, 1500, false, "Spam King <king@spam.example>", "X-UIDL: fake-2\r\n");
    server.setMailbox(messages, false);
    ReceiveStoreFixture env;
    // Written in capitals while the sender's address is in small letters, so the match depends on
    // ignoring case here too.
    writeKillFile(env.mailboxDirectory(), { QStringLiteral("SPAM.EXAMPLE") });
    TReceivePass::Options options;
    options.UseKillFile = true;
    PassResult r
        = runPass(env, accountFor(QStringLiteral("127.0.0.1"), server.port(), false), options);
    QVERIFY(r.completed);
    QCOMPARE(
        env.subjects(), QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 3") }));
    QCOMPARE(server.messages().size(), 3);
    // Only the headers of the killed message were fetched.
    QVERIFY(server.received().contains(QStringLiteral("TOP 2 0")));
    QVERIFY(!server.received().contains(QStringLiteral("RETR 2")));
    QVERIFY(!server.received().contains(QStringLiteral("DELE 2")));
    const QStringList ids = UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl.lst"));
    QCOMPARE(ids, QStringList({ QStringLiteral("fake-1"), QStringLiteral("fake-3") }));

    // Examined again at the next check (its headers), still not stored.
    const int before = static_cast<int>(server.received().size());
    r = runPass(env, accountFor(QStringLiteral("127.0.0.1"), server.port(), false), options);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 0);
    QVERIFY(server.received().mid(before).contains(QStringLiteral("TOP 2 0")));
    QCOMPARE(env.subjects().size(), 2);
}

// runPass() gets no options, so UseKillFile keeps its default. The existence of a kill file alone
// must not make the pass apply it.
void tst_ReceivePass::killFileIgnoredWhenSwitchedOff()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(fakeMessages(2), true);
    ReceiveStoreFixture env;
    writeKillFile(env.mailboxDirectory(), { QStringLiteral("sender1@") });
    const PassResult r
        = runPass(env, accountFor(QStringLiteral("127.0.0.1"), server.port(), false));
    QVERIFY(r.completed);
    QCOMPARE(r.killed, 0);
    QCOMPARE(env.subjects().size(), 2);
}

// The server refuses UIDL, so the identifiers have to come from the X-UIDL headers. The first
// check records three of them and the second recognises all three, which gives 3 and then 0 stored
// messages.
void tst_ReceivePass::withoutUidlNotFetchedTwice()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(fakeMessages(3), false);
    ReceiveStoreFixture env;
    const TReceiveAccount account = accountFor(QStringLiteral("127.0.0.1"), server.port(), false);
    PassResult r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 3);
    r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 0);
    QCOMPARE(env.subjects().size(), 3);
}

void tst_ReceivePass::stopDuringFetch_data()
{
    QTest::addColumn<bool>("uidl");
    QTest::newRow("UIDL server") << true;
    QTest::newRow("server without UIDL") << false;
}

void tst_ReceivePass::stopDuringFetch()
{
    QFETCH(bool, uidl);
    FakePop3Server server;
    QVERIFY(server.start());
    // Larger messages than in the other tests, so that the second one is still on its way when its
    // subject shows up in the view.
    server.setMailbox(fakeMessages(5, true, 20000), uidl);
    ReceiveStoreFixture env;
    const TReceiveAccount account = accountFor(QStringLiteral("127.0.0.1"), server.port(), false);
    // viewChanged can come more than once while message 2 is shown, and the flag limits the test
    // to a single StopClick(). It also proves later that the stop really took place; without that
    // check a pass that never showed the subject would fail with a misleading count.
    bool stopped = false;
    PassResult r = runPass(env, account, {}, [&](TReceivePass &pass) {
        QObject::connect(&pass, &TReceivePass::viewChanged, &pass, [&pass, &stopped] {
            // Stop while the second message is coming in.
            if (!stopped && pass.Subject() == QLatin1String("Message 2")) {
                stopped = true;
                pass.StopClick();
            }
        });
    });
    QVERIFY(stopped);
    QVERIFY(r.finished);
    // The message in hand was finished and stored; the rest stays for the next check.
    QCOMPARE(r.stored, 2);
    QCOMPARE(
        env.subjects(), QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 2") }));
    // The stored ones are known although the pass did not end normally: the next check
    // brings the other three only.
    r = runPass(env, account);
    // Two stored before the stop and three now make the five of the mailbox, without a duplicate.
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 3);
    QCOMPARE(env.subjects().size(), 5);
    QVERIFY(env.duplicateSubjects().isEmpty());
}

// The account has an empty password, which is what makes the pass ask for one. It must ask exactly
// once and then use the answer for the login.
void tst_ReceivePass::typedPasswordUsedNotStored()
{
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    dovecot->addMessages(1, 1000);
    int asked = 0;
    const PassResult r
        = runPass(env, accountFor(dovecot->host(), dovecot->pop3Port(), true, QString()), {},
            [&](TReceivePass &pass) {
                pass.askPassword = [&] {
                    ++asked;
                    return dovecot->password();
                };
            });
    QCOMPARE(asked, 1);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 1);
    // Used for this pass only: nothing of it is stored.
    TSettings stored;
    // Read back from the settings store instead of from the account, since the store is where a
    // password kept by mistake would turn up.
    LoadSettings(stored, SettingsStore::instance());
    QVERIFY(stored.POP3Password.isEmpty());
}

void tst_ReceivePass::brokenFetchWithoutUidlIsFetchedAgain()
{
    // The connection breaks off inside message 2 of a server without UIDL: the identifier of
    // message 1 is recorded, message 2 is not, and nothing of message 2 stays in the store.
    FakePop3Server server;
    QVERIFY(server.start());
    // In the script "S:" is a line the server sends and "C:" a line it expects from the client, in
    // this order. The refused UIDL sends the client on to STAT and then to TOP before each RETR.
    // Any other command order ends up in failure(), which is checked after the pass.
    QStringList steps = { QStringLiteral("S: +OK ready"), QStringLiteral("C: USER joe"),
        QStringLiteral("S: +OK"), QStringLiteral("C: PASS secret"), QStringLiteral("S: +OK"),
        QStringLiteral("C: UIDL"), QStringLiteral("S: -ERR no"), QStringLiteral("C: STAT"),
        QStringLiteral("S: +OK 2 5000"), QStringLiteral("C: TOP 1 0"), QStringLiteral("S: +OK"),
        QStringLiteral("S: From: a@example.org"), QStringLiteral("S: Subject: Message 1"),
        QStringLiteral("S: X-UIDL: one"), QStringLiteral("S: ."), QStringLiteral("C: RETR 1"),
        QStringLiteral("S: +OK 100 octets") };
    steps += FakePop3Server::messageSteps(
        QString::fromLatin1(message(1, 500, false, {}, "X-UIDL: one\r\n"))
            .split(QStringLiteral("\r\n")));
    steps += { QStringLiteral("C: TOP 2 0"), QStringLiteral("S: +OK"),
        QStringLiteral("S: From: b@example.org"), QStringLiteral("S: Subject: Message 2"),
        QStringLiteral("S: X-UIDL: two"), QStringLiteral("S: ."), QStringLiteral("C: RETR 2"),
        QStringLiteral("S: +OK 5000 octets") };
    // Message 2 loses its last 12 lines and is sent without the single dot that ends a POP3
    // message, so the client cannot take it for complete. It has an attachment, so that the check
    // at the end can tell whether parts of one stayed behind.
    QStringList partial = QString::fromLatin1(message(2, 5000, true, {}, "X-UIDL: two\r\n"))
                              .split(QStringLiteral("\r\n"));
    partial = partial.mid(0, partial.size() - 12);
    for (const QString &line : std::as_const(partial))
        steps.append(QStringLiteral("S: ") + line);
    // Ends the connection at this point, with the reply to RETR 2 still open.
    steps.append(QStringLiteral("CLOSE"));
    server.setScript(steps);
    ReceiveStoreFixture env;
    // An identifier from an earlier check. It must survive the broken pass, which shows that the
    // pass adds to the file and does not replace it with what it saw this time.
    QVERIFY(UidlFile::write(
        env.mailboxDirectory() + QStringLiteral("uidl.lst"), { QStringLiteral("old") }));
    const PassResult r
        = runPass(env, accountFor(QStringLiteral("127.0.0.1"), server.port(), false));
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QVERIFY(!r.completed);
    QCOMPARE(r.boxes.size(), 1);
    // Each collected box is its caption and its text joined by "|".
    QVERIFY2(r.boxes.first().startsWith(QLatin1String("Premature Disconnect Error|")),
        qPrintable(r.boxes.first()));
    QCOMPARE(env.subjects(), QStringList({ QStringLiteral("Message 1") }));
    const QStringList ids = UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl.lst"));
    QVERIFY(ids.contains(QStringLiteral("one")));
    QVERIFY(ids.contains(QStringLiteral("old")));
    QVERIFY(!ids.contains(QStringLiteral("two")));
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
}

// With DeleteFromHost on, a message may only be deleted once it is safely in the mailbox. The
// failed store must therefore leave all three on the server and none in the identifier file; a
// recorded identifier would make the next check skip a message that was never stored.
void tst_ReceivePass::storeFailureLeavesMessageOnServer()
{
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    dovecot->addMessages(3, 1000);
    // The inbox's message file cannot be written: a folder stands in its place.
    const QString mbx
        = env.mailboxDirectory() + env.mailbox().GetMailBoxName(1) + QStringLiteral(".mbx");
    QVERIFY(QFile::remove(mbx));
    QVERIFY(QDir().mkpath(mbx));
    const PassResult r = runPass(env, accountFor(dovecot->host(), dovecot->pop3Port(), true));
    QVERIFY(r.finished);
    QCOMPARE(r.stored, 0);
    QVERIFY(!r.newMail);
    // One box for the whole pass, although three messages were waiting.
    QCOMPARE(r.boxes.size(), 1);
    QVERIFY(r.boxes.first().startsWith(QLatin1String("Mavrel|")));
    QCOMPARE(dovecot->messageCount(), 3);
    QVERIFY(UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl.lst")).isEmpty());

    // Repaired, the next check brings all three.
    QVERIFY(QDir(mbx).removeRecursively());
    // The index goes as well, so that CreateMailBox() starts the inbox anew with a message file
    // and an index that belong together.
    QFile::remove(
        env.mailboxDirectory() + env.mailbox().GetMailBoxName(1) + QStringLiteral(".idx"));
    env.mailbox().CreateMailBox(env.mailbox().GetMailBoxName(1));
    const PassResult again = runPass(env, accountFor(dovecot->host(), dovecot->pop3Port(), true));
    QVERIFY(again.completed);
    QCOMPARE(again.stored, 3);
}

void tst_ReceivePass::untrustedCertificate_data()
{
    QTest::addColumn<bool>("trust");
    QTest::newRow("trusted: stored and fetched") << true;
    QTest::newRow("not trusted: nothing fetched") << false;
}

// The server's TLS port offers a certificate that is not trusted yet, so the pass has to ask. The
// answer decides everything that follows: with yes the certificate is remembered and both messages
// come in, with no the pass ends without fetching and without an error box.
void tst_ReceivePass::untrustedCertificate()
{
    QFETCH(bool, trust);
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    dovecot->addMessages(2, 1000);
    TReceiveAccount account = accountFor(dovecot->host(), dovecot->pop3sPort(), true);
    account.Security = SecurityTls;
    int asked = 0;
    QString reason;
    PassResult r = runPass(env, account, {}, [&](TReceivePass &pass) {
        pass.askTrustCertificate = [&](const TCertificateInfo &info) {
            ++asked;
            reason = info.reason;
            return trust;
        };
    });
    QCOMPARE(asked, 1);
    QVERIFY(!reason.isEmpty());
    QVERIFY(r.boxes.isEmpty());
    const QByteArray digest = dovecot->certificate().digest(QCryptographicHash::Sha256);
    // The trust is bound to server, port and the SHA-256 digest together, so it is looked up with
    // exactly these three.
    QCOMPARE(TrustedCertificates().contains(account.Server, account.Port, digest), trust);
    QCOMPARE(r.stored, trust ? 2 : 0);
    QCOMPARE(r.completed, trust);
    if (!trust)
        return;
    // From now on the certificate is accepted without a question.
    dovecot->addMessages(1, 1000);
    asked = 0;
    r = runPass(env, account, {}, [&](TReceivePass &pass) {
        // Counts a question and answers it with no. If the certificate were asked about again,
        // both the count and the number of stored messages would give it away.
        pass.askTrustCertificate = [&](const TCertificateInfo &) { return ++asked, false; };
    });
    QCOMPARE(asked, 0);
    QCOMPARE(r.stored, 1);
}

// In the steps of journalRecovery: an entry whose write was cut off (a full disk), leaving a
// line without its end.
constexpr int TornEntry = -1;

// Each row is a log as an interrupted pass could have left it, together with whether the message
// reached the mailbox. The steps are plain integers so that TornEntry can stand among them.
// expectFileKept means that recovery itself does not release the attachment; in the rows with a
// drop the test has already released it before.
void tst_ReceivePass::journalRecovery_data()
{
    using Step = TReceiveJournal::Step;
    QTest::addColumn<QList<int>>("steps"); // the log of the message, in order
    QTest::addColumn<bool>("appended"); // the append reached the mailbox
    QTest::addColumn<bool>("expectRecorded");
    QTest::addColumn<bool>("expectFileKept");
    QTest::newRow("fetching: attachment files released")
        << QList<int> { int(Step::Fetching) } << false << false << false;
    QTest::newRow("storing, append committed: identifier recorded")
        << QList<int> { int(Step::Fetching), int(Step::Storing) } << true << true << true;
    // Differs from the row above only in the mailbox. After Storing the log alone cannot tell
    // whether the append went through, so recovery has to look for the message there.
    QTest::newRow("storing, append lost: files released, not recorded")
        << QList<int> { int(Step::Fetching), int(Step::Storing) } << false << false << false;
    // Here the message is deliberately absent from the mailbox. The identifier is recorded all the
    // same, which shows that a Stored entry is believed without a search.
    QTest::newRow("stored noted: recorded without a look")
        << QList<int> { int(Step::Storing), int(Step::Stored) } << false << true << true;
    QTest::newRow("dropped: nothing recorded, nothing more released")
        << QList<int> { int(Step::Fetching), int(Step::Dropped) } << false << false << true;
    QTest::newRow("storing, append failed, dropped: not recorded, fetched again")
        << QList<int> { int(Step::Fetching), int(Step::Storing), int(Step::Dropped) } << false
        << false << true;
    // The torn line does not count, so Storing is the last valid step and the mailbox decides. The
    // same log gives the opposite result in the next row, where the message is found.
    QTest::newRow("storing, append failed, the drop's entry torn: released, fetched again")
        << QList<int> { int(Step::Fetching), int(Step::Storing), TornEntry } << false << false
        << false;
    QTest::newRow("storing, append committed, the stored entry torn: recorded")
        << QList<int> { int(Step::Fetching), int(Step::Storing), TornEntry } << true << true
        << true;
}

// Rebuilds by hand what a pass leaves behind when it is cut off: log entries, mailbox and
// attachment. It then runs the recovery twice. The first run must settle the identifiers and the
// attachment and empty the log, the second must find nothing to do.
void tst_ReceivePass::journalRecovery()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, appended);
    QFETCH(bool, expectRecorded);
    QFETCH(bool, expectFileKept);
    ReceiveStoreFixture env;
    // Two messages of an earlier pass, both stored; then a third one with an attachment,
    // cut off after the noted steps.
    TReceiveJournal journal(env.mailboxDirectory(), QStringLiteral("uidl3.lst"));
    QCOMPARE(QFileInfo(journal.path()).fileName(), QStringLiteral("uidl3.jnl"));
    TNMailBox &mb = env.mailbox();
    // Stores a message with the sender, subject and date of the log entry, so that what lies in
    // the mailbox agrees with what the log says about it.
    auto append = [&](const TReceiveJournal::Entry &e, int n) {
        mb.setCurrentMailBoxNumber(1);
        mb.setMsg_Flag('U');
        mb.setMsg_From(e.from);
        mb.setMsg_Subject(e.subject);
        mb.setMsg_Date(e.date);
        mb.setMsg_To(QStringLiteral("joe@example.org"));
        mb.setMsg_Text({ QStringLiteral("Subject: x"), QString(), QStringLiteral("body") });
        mb.setMsg_AttachStart(n);
        mb.setMsg_AttachEnd(n);
        mb.AddMessage();
    };
    // The offset is the end of the mailbox at the moment of the call, which is where the next
    // message will begin. An entry therefore has to be made before its message is appended; made
    // afterwards, it would point behind the message. The non-ASCII letter in the subject also
    // takes the log through its encoding of such text.
    auto entryFor = [&](TReceiveJournal::Step step, const QString &id, int attach) {
        TReceiveJournal::Entry e;
        e.step = step;
        e.identifier = id;
        e.attachFirst = e.attachLast = attach;
        e.mailBoxName = mb.GetMailBoxName(1);
        e.offset = MailBoxEndOffset(mb, e.mailBoxName);
        e.from = QStringLiteral("A <a@example.org>");
        e.subject = QStringLiteral("Subject ü ") + id;
        e.date = QStringLiteral("Mon, 1 Jan 2024 10:00:00 +0000");
        return e;
    };
    for (const QString &id : { QStringLiteral("ID-A"), QStringLiteral("ID-B") }) {
        const TReceiveJournal::Entry e = entryFor(TReceiveJournal::Step::Storing, id, 0);
        QVERIFY(journal.append(e, true));
        append(e, 0);
    }
    // Only ID-A gets its second entry. ID-B stays at Storing, although its message is in the
    // mailbox.
    QVERIFY(
        journal.append(entryFor(TReceiveJournal::Step::Stored, QStringLiteral("ID-A"), 0), false));

    TMIMEAttachment att;
    att.FileName = QStringLiteral("a.bin");
    // Returns the number of the new record and fills in att.Location, the path of the data file
    // that is written next.
    const int n = env.attachments().AddAttachment(att);
    QVERIFY(n > 0);
    {
        QFile f(att.Location);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    // The four bytes of "data" written above; the record has to agree with the file.
    att.Size = 4;
    QVERIFY(env.attachments().WriteAttachment(n, att));
    // Made before any append of the third message, so its offset is still the place where that
    // message will start.
    const TReceiveJournal::Entry storing
        = entryFor(TReceiveJournal::Step::Storing, QStringLiteral("ID-1"), n);
    for (int step : steps) {
        if (step == TornEntry) {
            // Written straight to the file, past append(), because append() only produces whole
            // lines. Neither the rest of the entry nor a line end follows.
            QFile f(journal.path());
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write("stored ID-1 0 0 ") > 0);
            continue;
        }
        QVERIFY(
            journal.append(entryFor(TReceiveJournal::Step(step), QStringLiteral("ID-1"), n), true));
    }
    if (appended)
        append(storing, n);
    // Torn lines are not counted as entries. For Fetching, Storing and a torn one this gives 3 - 1
    // = 2, and with the three entries of the earlier messages the log reads as 5.
    const int noted = int(steps.size() - steps.count(TornEntry));
    if (steps.contains(int(TReceiveJournal::Step::Dropped)))
        QVERIFY(env.attachments().ReleaseAttachment(n, QString())); // as the pass did
    QCOMPARE(journal.read().size(), 3 + noted);

    const TReceiveRecovery rec
        = RecoverReceivePass(env.mailbox(), env.attachments(), QStringLiteral("uidl3.lst"));
    QCOMPARE(rec.entries, 3 + noted);
    const QStringList ids = UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl3.lst"));
    // The earlier messages: one noted as stored, one found in the mailbox.
    QVERIFY(ids.contains(QStringLiteral("ID-A")));
    QVERIFY(ids.contains(QStringLiteral("ID-B")));
    QCOMPARE(ids.contains(QStringLiteral("ID-1")), expectRecorded);
    // In the rows with a drop the file is gone already, through the release above, so it is
    // expected to be missing whatever the column says. In the other rows the column alone decides.
    QCOMPARE(QFile::exists(att.Location),
        expectFileKept && !steps.contains(int(TReceiveJournal::Step::Dropped)));
    // The log is emptied once its entries are settled, which is why the second recovery below
    // counts 0 entries.
    QVERIFY(journal.isEmpty());
    // In the row with a Stored entry the message was never put into the mailbox, so its attachment
    // belongs to no message and a check of the store would report it.
    if (!steps.contains(int(TReceiveJournal::Step::Stored)))
        QVERIFY(env.attachmentProblems().isEmpty());
    // Recovery again changes nothing.
    const TReceiveRecovery again
        = RecoverReceivePass(env.mailbox(), env.attachments(), QStringLiteral("uidl3.lst"));
    QCOMPARE(again.entries, 0);
    QCOMPARE(UidlFile::read(env.mailboxDirectory() + QStringLiteral("uidl3.lst")), ids);
}

// Two kinds of damage, one after the other on the same log: first the end is cut off, then a byte
// inside the remaining entry is changed. In both cases a damaged line must drop out without
// spoiling the reading of the rest.
void tst_ReceivePass::tornJournalReadsEmpty()
{
    ReceiveStoreFixture env;
    TReceiveJournal journal(env.mailboxDirectory(), QStringLiteral("uidl.lst"));
    TReceiveJournal::Entry e;
    e.step = TReceiveJournal::Step::Storing;
    e.identifier = QStringLiteral("X");
    QVERIFY(journal.append(e, true));
    e.identifier = QStringLiteral("Y");
    QVERIFY(journal.append(e, true));
    QCOMPARE(journal.read().size(), 2);
    QFile f(journal.path());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // A power cut in the middle of the second line.
    f.resize(bytes.size() - 10);
    // Closed so that the shortened file is on disk before the journal reads it through a handle of
    // its own.
    f.close();
    QCOMPARE(journal.read().size(), 1);
    QCOMPARE(journal.read().first().identifier, QStringLiteral("X"));
    // A changed byte is caught by the checksum.
    QVERIFY(f.open(QIODevice::ReadWrite));
    bytes = f.readAll();
    // The byte lies in the first line, the entry for X, which was the only whole one left. The
    // count therefore goes from 1 to 0.
    bytes[2] = 'Z';
    // readAll() has left the position at the end. Without going back, the changed bytes would be
    // added behind the old ones, and the intact first line would still be read.
    f.seek(0);
    f.write(bytes);
    f.close();
    QCOMPARE(journal.read().size(), 0);
    // clear() has to work on a log with nothing readable in it too, so that a damaged one does not
    // stay for good.
    QVERIFY(journal.clear());
    QVERIFY(journal.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ReceivePass)
#include "tst_receivepass.moc"
