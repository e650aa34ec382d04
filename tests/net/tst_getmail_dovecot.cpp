// GetMail against a real dovecot on loopback: fetch, leave on server, delete, a message with a
// line over 1 MiB, a refused login, and STLS and POP3S with a self-signed certificate (refused,
// then accepted by fingerprint).

#include "core/net/getmail.h"
#include "dovecotfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One mail check from connect to OnDone. The constructor sets up GetMail and its handlers, run()
// drives it, and the lists keep what the handlers saw. Use a fresh Pass for a further check: done
// is not reset, so a second run() on the same object would stop waiting at once.
struct Pass
{
    GetMail mail;
    QStringList subjects;
    QList<QStringList> texts;
    QStringList serverUidls;
    QList<int> errors;
    QStringList errorTexts;
    QList<TCertificateInfo> certificates;
    bool deleteEach = false;
    int done = 0;

    // SecurityTls needs the separate POP3S port. SecurityNone and SecurityStartTls both start in
    // plain text and share the POP3 port.
    Pass(const DovecotFixture &dovecot, int security = SecurityNone)
    {
        mail.connection().setMail_Server(dovecot.host());
        mail.connection().setMail_Port(
            security == SecurityTls ? dovecot.pop3sPort() : dovecot.pop3Port());
        mail.connection().setSecurity(security);
        mail.setUser_ID(dovecot.user());
        mail.setUser_Password(dovecot.password());
        mail.connection().setTimeoutConnect(100);
        mail.connection().setTimeoutArp(80);
        // The message is recorded before the answer, so skipped and deleted messages both show up
        // in the lists. deleteEach is read at the time of the call, which lets a test set it after
        // construction.
        mail.decide = [this](const TReceivedMessage &message) {
            subjects << message.Subject;
            texts << message.Text;
            serverUidls << message.serverUidl;
            return deleteEach ? Pop3Decision::Delete : Pop3Decision::Skip;
        };
        QObject::connect(
            &mail, &GetMail::OnMailError, &mail, [this](int code, const QString &text) {
                errors << code;
                errorTexts << text;
            });
        QObject::connect(&mail, &GetMail::OnCertificateError, &mail,
            [this](const TCertificateInfo &info) { certificates << info; });
        QObject::connect(&mail, &GetMail::OnDone, &mail, [this] { ++done; });
    }

    // True means that OnDone came within 30 seconds, not that the check went well. A refused login
    // also returns true, so callers look at errors as well.
    bool run()
    {
        mail.start();
        return QTest::qWaitFor([this] { return done > 0; }, 30000);
    }
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and all tests share one dovecot
// process. A new test therefore belongs above wrongPassword.
class TestGetMailDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void fetchAndLeaveOnServer();
    void deleteFromServer();
    void longLineFolded();
    void hostNameLookedUp();
    void secure_data();
    void secure();
    void wrongPassword(); // last: dovecot slows the next login after a refused one

private:
    std::unique_ptr<DovecotFixture> m_dovecot;
};

// A failed check here makes Qt Test skip the test functions, so they can use m_dovecot without
// testing it again.
void TestGetMailDovecot::initTestCase()
{
    m_dovecot = DovecotFixture::started();
    QVERIFY2(m_dovecot->isRunning(), qPrintable(m_dovecot->error()));
}

// Runs before each test function and before each data row, so the message counts below start from
// an empty mailbox.
void TestGetMailDovecot::init()
{
    m_dovecot->clearMessages();
}

void TestGetMailDovecot::cleanupTestCase()
{
    m_dovecot.reset();
}

void TestGetMailDovecot::fetchAndLeaveOnServer()
{
    const QStringList uidls = m_dovecot->addMessages(2, 3000);
    // POP3 doubles a leading dot on the wire and ends a message with a lone one. This body holds
    // both cases, so the dots must be undone without cutting the text short.
    const QString third = m_dovecot->addMessage(
        "From: Dot <dot@example.org>\nSubject: Dots\n\n.starts with a dot\n.\nend\n");
    Pass first(*m_dovecot);
    QVERIFY(first.run());
    QVERIFY2(first.errors.isEmpty(), qPrintable(first.errorTexts.join(u"; "_s)));
    QVERIFY(first.mail.Completed());
    QCOMPARE(first.subjects, QStringList({ u"Message 1"_s, u"Message 2"_s, u"Dots"_s }));
    QCOMPARE(first.serverUidls, uidls + QStringList { third });
    // contains() on a list compares whole lines, so a dot left doubled would fail here.
    QVERIFY(first.texts.at(2).contains(u".starts with a dot"_s));
    QVERIFY(first.texts.at(2).contains(u"."_s));
    QVERIFY(first.texts.at(0).contains(u"Subject: Message 1"_s));
    QCOMPARE(m_dovecot->messageCount(), 3);
    QCOMPARE(first.mail.UIDLList(), uidls + QStringList { third });

    // The next check with that list fetches nothing; one new message is fetched alone.
    const QString fourth = m_dovecot->addMessage(DovecotFixture::sampleMessage(4, 500));
    Pass second(*m_dovecot);
    // The list holds the first three UIDLs. Of the four messages on the server only the last is
    // unknown, so one is fetched and the list grows to four.
    second.mail.setUIDLList(first.mail.UIDLList());
    QVERIFY(second.run());
    QVERIFY(second.errors.isEmpty());
    QCOMPARE(second.subjects, QStringList({ u"Message 4"_s }));
    QCOMPARE(second.mail.UIDLList().size(), 4);
    QCOMPARE(second.mail.UIDLList().last(), fourth);
}

void TestGetMailDovecot::deleteFromServer()
{
    m_dovecot->addMessages(3, 2000);
    Pass pass(*m_dovecot);
    pass.deleteEach = true;
    QVERIFY(pass.run());
    QVERIFY(pass.errors.isEmpty());
    QCOMPARE(pass.subjects.size(), 3);
    // A POP3 server removes marked messages when the session ends with QUIT, so a count of 0 also
    // shows that the session was closed properly.
    QCOMPARE(m_dovecot->messageCount(), 0);
    QVERIFY(pass.mail.UIDLList().isEmpty() == false); // the listing before the deletions
}

void TestGetMailDovecot::longLineFolded()
{
    // 3 MiB in one line, of characters one to four bytes long.
    QByteArray line;
    // One unit takes 1 + 2 + 3 + 4 = 10 bytes, so the loop stops at 3145730 bytes, two more than 3
    // MiB.
    while (line.size() < 3 * 1024 * 1024)
        line += "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    m_dovecot->addMessage("From: Wide <wide@example.org>\nSubject: Wide\n\n" + line + "\nafter\n");
    m_dovecot->addMessage(DovecotFixture::sampleMessage(2, 500));
    Pass pass(*m_dovecot);
    pass.deleteEach = true;
    QVERIFY(pass.run());
    QVERIFY2(pass.errors.isEmpty(), qPrintable(pass.errorTexts.join(u"; "_s)));
    QCOMPARE(pass.subjects, QStringList({ u"Wide"_s, u"Message 2"_s }));
    QCOMPARE(m_dovecot->messageCount(), 0);
    const QStringList &text = pass.texts.first();
    QCOMPARE(text.last(), u"after"_s);
    // The first empty line separates header and body. If it has index 5, body is 6, and the folds
    // run from there up to the line before "after", which the length leaves out.
    const qsizetype body = text.indexOf(QString()) + 1;
    const QStringList folds = text.mid(body, text.size() - 1 - body);
    QVERIFY(folds.size() >= 3);
    for (const QString &fold : folds)
        QVERIFY(fold.toUtf8().size() <= 1024 * 1024);
    QVERIFY(folds.join(QString()) == QString::fromUtf8(line));
}

void TestGetMailDovecot::hostNameLookedUp()
{
    // "localhost" may give ::1 first, where dovecot does not listen: the next address is tried.
    m_dovecot->addMessages(1);
    Pass pass(*m_dovecot);
    pass.mail.connection().setMail_Server(u"localhost"_s);
    QStringList infos;
    QObject::connect(
        &pass.mail, &GetMail::OnMailInfo, &pass.mail, [&](int code, const QString &text) {
            // Keeps the lookup (12), the connection attempts (13) and the established connection
            // (0). The number of attempts depends on how localhost resolves, so only the first and
            // last entries are compared.
            if (code == 12 || code == 13 || code == 0)
                infos << u"%1 %2"_s.arg(code).arg(text);
        });
    QVERIFY(pass.run());
    QVERIFY2(pass.errors.isEmpty(), qPrintable(pass.errorTexts.join(u"; "_s)));
    QCOMPARE(pass.subjects, QStringList({ u"Message 1"_s }));
    QCOMPARE(infos.first(), u"12 localhost"_s);
    QCOMPARE(infos.last(), u"0 127.0.0.1"_s);
}

void TestGetMailDovecot::wrongPassword()
{
    m_dovecot->addMessages(1);
    Pass pass(*m_dovecot);
    pass.mail.setUser_Password(u"wrong"_s);
    QVERIFY(pass.run());
    // Exactly one error is expected: the end of the connection after the refusal must not add a
    // second one.
    QCOMPARE(pass.errors, QList<int>({ 19 }));
    QCOMPARE(pass.errorTexts.first(), u"Access Denied"_s);
    QVERIFY(!pass.mail.Completed());
    QCOMPARE(m_dovecot->messageCount(), 1);
}

void TestGetMailDovecot::secure_data()
{
    QTest::addColumn<int>("security");
    QTest::newRow("STLS on the plain port") << int(SecurityStartTls);
    QTest::newRow("POP3S from the first byte") << int(SecurityTls);
}

void TestGetMailDovecot::secure()
{
    QFETCH(int, security);
    m_dovecot->addMessages(2, 1500);

    Pass refused(*m_dovecot, security);
    QVERIFY(refused.run());
    // The refusal gives error 20 alone. The certificate is still reported once, so that its
    // fingerprint can be shown and stored.
    QCOMPARE(refused.errors, QList<int>({ 20 }));
    QVERIFY2(refused.errorTexts.first().startsWith(
                 u"The server's certificate could not be verified: "_s),
        qPrintable(refused.errorTexts.first()));
    QCOMPARE(refused.certificates.size(), 1);
    const QString fingerprint = refused.certificates.first().fingerprint;
    QCOMPARE(fingerprint, m_dovecot->certificateFingerprint());
    QVERIFY(refused.subjects.isEmpty());

    // The owner stored that fingerprint for the server and passes it back.
    Pass accepted(*m_dovecot, security);
    accepted.mail.connection().setAcceptedFingerprints({ fingerprint });
    QVERIFY(accepted.run());
    QVERIFY2(accepted.errors.isEmpty(), qPrintable(accepted.errorTexts.join(u"; "_s)));
    // A fingerprint known in advance settles the matter without asking the owner again.
    QVERIFY(accepted.certificates.isEmpty());
    QVERIFY(accepted.mail.Completed());
    QCOMPARE(accepted.subjects, QStringList({ u"Message 1"_s, u"Message 2"_s }));
}

// Runs the tests with a QCoreApplication, whose event loop the sockets need, and without a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestGetMailDovecot)
#include "tst_getmail_dovecot.moc"
