// Messages stored but left on the server (the connection lost between DELE and QUIT): with
// DeleteFromHost on the next check deletes them without fetching them again; with it off they
// stay. Against dovecot, and the letter-case and duplicate corners against the fake server.

#include "core/net/getmail.h"
#include "core/net/uidlmanager.h"
#include "dovecotfixture.h"
#include "fakepop3server.h"
#include "passrunner.h"
#include "receivetestkit.h"

#include <QTest>

using namespace ReceiveTestKit;

namespace {

// Identifiers separated by blanks.
QStringList ids(const char *list)
{
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

// A first check with DeleteFromHost on whose connection goes just before its QUIT: every
// message stored and its DELE answered, but the server never commits the deletions.
PassResult checkCutBeforeQuit(ReceiveStoreFixture &env, const TReceiveAccount &account)
{
    TReceiveAccount deleting = account;
    deleting.DeleteFromHost = true;
    return runPass(env, deleting, {}, [](TReceivePass &pass) {
        pass.configureClient = [](GetMail *client) {
            QObject::connect(
                client, &GetMail::OnMailInfo, client, [client](int code, const QString &text) {
                    if (code == GetMailInfo::TextSent && text.startsWith(QLatin1String("QUIT")))
                        client->cancel();
                });
        };
    });
}

} // namespace

class tst_ReceiveLeftover : public QObject
{
    Q_OBJECT

private slots:
    void leftOnServerAfterLostQuit_data();
    void leftOnServerAfterLostQuit();
    void onlyAnExactUniqueIdentifierIsDeleted_data();
    void onlyAnExactUniqueIdentifierIsDeleted();
};

void tst_ReceiveLeftover::leftOnServerAfterLostQuit_data()
{
    QTest::addColumn<bool>("deleteFromHost");
    QTest::newRow("DeleteFromHost on: deleted at the next check") << true;
    QTest::newRow("DeleteFromHost off: left alone") << false;
}

void tst_ReceiveLeftover::leftOnServerAfterLostQuit()
{
    QFETCH(bool, deleteFromHost);
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    ReceiveStoreFixture env;
    for (int i = 1; i <= 5; ++i)
        dovecot->addMessage(message(i, 3000, i == 2));
    const TReceiveAccount account
        = accountFor(dovecot->host(), dovecot->pop3Port(), deleteFromHost);

    const PassResult cut = checkCutBeforeQuit(env, account);
    QVERIFY(cut.finished);
    QCOMPARE(cut.stored, 5);
    // The state a kill between the DELE commands and QUIT leaves: stored, known, still there.
    QCOMPARE(dovecot->messageCount(), 5);
    QCOMPARE(env.subjects().size(), 5);

    dovecot->addMessage(message(6, 2000));
    PassResult r = runPass(env, account);
    QVERIFY(r.completed);
    QVERIFY2(r.boxes.isEmpty(), qPrintable(r.boxes.join(u'\n')));
    QCOMPARE(r.stored, 1); // only the new one is fetched
    QCOMPARE(env.subjects().size(), 6);
    QVERIFY(env.duplicateSubjects().isEmpty());
    QVERIFY(env.attachmentProblems().isEmpty());
    QCOMPARE(dovecot->messageCount(), deleteFromHost ? 0 : 6);

    // And it stays so: nothing fetched twice, nothing more deleted.
    r = runPass(env, account);
    QVERIFY(r.completed);
    QCOMPARE(r.stored, 0);
    QCOMPARE(env.subjects().size(), 6);
    QCOMPARE(dovecot->messageCount(), deleteFromHost ? 0 : 6);
}

void tst_ReceiveLeftover::onlyAnExactUniqueIdentifierIsDeleted_data()
{
    QTest::addColumn<QStringList>("known"); // the identifier file before the check
    QTest::addColumn<QStringList>("onServer"); // the server's identifiers, in order
    QTest::addColumn<QStringList>("left"); // what is on the server after two checks
    QTest::addColumn<int>("stored"); // messages fetched over both checks

    QTest::newRow("only known ones: deleted, nothing fetched")
        << ids("k1 k2") << ids("k2 k1") << ids("") << 0;
    QTest::newRow("known one deleted, new one fetched and deleted")
        << ids("k1") << ids("k1 n1") << ids("") << 1;
    // Known only in other letter case: it counts as known and is skipped, but it was never
    // fetched, so it must not be taken for the stored message either.
    QTest::newRow("known in another letter case: kept")
        << ids("abc") << ids("ABC") << ids("ABC") << 0;
    QTest::newRow("twins in letter case: which one was stored is unknown")
        << ids("abc") << ids("abc ABC") << ids("abc ABC") << 0;
    QTest::newRow("the same identifier twice on the server")
        << ids("dup") << ids("dup dup") << ids("dup dup") << 0;
    QTest::newRow("the file knows two spellings")
        << ids("abc ABC") << ids("ABC") << ids("ABC") << 0;
}

void tst_ReceiveLeftover::onlyAnExactUniqueIdentifierIsDeleted()
{
    QFETCH(QStringList, known);
    QFETCH(QStringList, onServer);
    QFETCH(QStringList, left);
    QFETCH(int, stored);
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    for (qsizetype i = 0; i < onServer.size(); ++i)
        messages.append({ message(int(i) + 1, 1500), onServer.at(i).toUtf8() });
    server.setMailbox(messages);
    ReceiveStoreFixture env;
    QVERIFY(UidlFile::write(env.mailboxDirectory() + QStringLiteral("uidl.lst"), known));
    const TReceiveAccount account = accountFor(QStringLiteral("127.0.0.1"), server.port(), true);

    int fetched = 0;
    for (int round = 0; round < 2; ++round) {
        const PassResult r = runPass(env, account);
        QVERIFY(r.completed);
        QVERIFY2(r.boxes.isEmpty(), qPrintable(r.boxes.join(u'\n')));
        fetched += r.stored;
    }
    QCOMPARE(fetched, stored);
    QStringList remaining;
    for (const FakePop3Server::Message &m : server.messages())
        remaining.append(QString::fromUtf8(m.uidl));
    QCOMPARE(remaining, left);
}

QTEST_GUILESS_MAIN(tst_ReceiveLeftover)
#include "tst_receiveleftover.moc"
