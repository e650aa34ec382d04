// SendMail against the scripted fake SMTP server: every dialogue as a row of server lines and
// the client lines it must send, with the expected events and outcome; the checks made before
// anything is sent; the connection kept open; streaming and cancel over a synchronous socket.

#include "core/net/sendmail.h"
#include "dovecotfixture.h"
#include "fakesmtpserver.h"
#include "faketransport.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs SendMail against two kinds of peer. Most tests load a FakeSmtpServer with a script of S:
// and C: lines and bare steps such as HANG, let an Owner record the signals, and afterwards
// compare events, bodies and received commands. The streaming and cancel tests use SyncSend
// instead, where a FakeTransport takes the bytes and the test decides when they are acknowledged.
// The server has to be started and scripted before the message is, and the Owner needs its port
// and the recipients by then. The address below is the sender both helpers set and the scripts
// expect in MAIL FROM.
const QString kSender = u"ann@example.org"_s;

// Wraps a bare script word such as HANG, CLOSE, TLS or DATA in a list, so that it can stand
// between the other parts given to steps().
QStringList step(const QString &line)
{
    return { line };
}

// Joins the parts in order into one flat script: a greeting of several lines, an envelope and a
// single step all become plain entries of the same list.
QStringList steps(std::initializer_list<QStringList> parts)
{
    QStringList all;
    for (const QStringList &p : parts)
        all += p;
    return all;
}

// A line the server expects from the client. c(u"*"_s) stands where the exact text is left open,
// as for EHLO with its host name.
QStringList c(const QString &line)
{
    return { u"C: "_s + line };
}

// A line the server sends. A multi-line reply takes one call for each line, with a hyphen after
// the code on all but the last.
QStringList s(const QString &line)
{
    return { u"S: "_s + line };
}

// The owner of a run: the send window in miniature.
struct Owner
{
    SendMail mail;
    QStringList events; // info 0, 3, 4, 8, 9 and 13, and every error
    QStringList sentTexts; // info 2
    // A counter and not a flag, so that run() can wait for a second message and a test can notice
    // one OnDone too many.
    int done = 0;
    // Finished() as read inside the OnDone handler, which is the moment an owner would ask for it.
    bool finishedAtDone = false;

    // Fills in a message that lacks only the server and the recipients, so that a test sets just
    // what it is about. The handlers are connected before any start(), so no event is missed.
    Owner()
    {
        mail.setFROM_Address(kSender);
        mail.setFROM_Name(u"Ann"_s);
        mail.setSubject(u"Hello"_s);
        mail.setMailText({ u"Hi there."_s });
        mail.connection().setTimeoutConnect(20);
        // Sent lines go to their own list because they are searched for the password later. Of the
        // other infos only the listed codes are kept. Info 0 is noted without its text, and
        // trimmed() takes off the blank left by an empty text, so code 4 with no text becomes
        // "info 4".
        QObject::connect(&mail, &SendMail::OnMailInfo, &mail, [this](int code, const QString &t) {
            if (code == SendMailInfo::TextSent)
                sentTexts << t;
            if (code == 0 || code == 3 || code == 4 || code == 8 || code == 9 || code == 13)
                events << (code == 0 ? u"info 0"_s : u"info %1 %2"_s.arg(code).arg(t).trimmed());
        });
        QObject::connect(&mail, &SendMail::OnMailError, &mail,
            [this](int code, const QString &t) { events << u"error %1 %2"_s.arg(code).arg(t); });
        QObject::connect(&mail, &SendMail::OnDone, &mail, [this] {
            ++done;
            finishedAtDone = mail.Finished();
        });
    }

    // Comes after server.start(), because the port is read here once.
    void point(const FakeSmtpServer &server)
    {
        mail.setSMTP_Server(u"127.0.0.1"_s);
        mail.setSMTP_Port(server.port());
    }

    // Starts the message and runs the event loop until OnDone has come expectedDone times in
    // total; after 20 seconds it gives up and returns false. The count is not reset between
    // messages, so the second one on the same Owner needs run(2).
    bool run(int expectedDone = 1)
    {
        mail.start();
        return QTest::qWaitFor([&] { return done >= expectedDone; }, 20000);
    }
};

// The header block of a body: the lines up to the first empty one.
QByteArray headerBlock(const QByteArray &body)
{
    // The cut keeps the line end of the last header: in "A: 1\r\n\r\ntext" the match is at 4, so 6
    // bytes are returned. A body without an empty line is returned whole.
    const qsizetype end = body.indexOf("\r\n\r\n");
    return end < 0 ? body : body.left(end + 2);
}

} // namespace

// A slot with a _data partner runs once for each of its rows. Every test builds its own peer and
// its own SendMail, so no state passes from one to the next.
class TestSendMail : public QObject
{
    Q_OBJECT
private slots:
    void dialogue_data();
    void dialogue();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void longestCommandGoesWhole();
    void keepConnectionOpenLeaksNothing();
    void alreadySending();
    void dotStuffedAtTheWire();
    void streamingWaitsForTheSocket();
    void cancelMidMessage();
    void finalReplyHasTheLongerTimeout();
    void secureConnections_data();
    void secureConnections();
};

// The words in setup are turned into setter calls by dialogue(), script is what the server plays,
// and events is the full list the Owner must have recorded. Rows that succeed end their script
// with the shared DATA and QUIT part; rows that fail end it with HANG or CLOSE.
void TestSendMail::dialogue_data()
{
    QTest::addColumn<QString>("setup"); // "to=A list=B,C cc=D bcc=E user security=N plain"
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("inHeaders"); // texts the header block holds
    QTest::addColumn<QStringList>("notInBody");

    const QStringList quit = FakeSmtpServer::dataAndQuit();
    const QStringList greet = FakeSmtpServer::greeting({ u"PIPELINING"_s, u"8BITMIME"_s });
    // The single address comes before the list entries in the envelope, and both are named in the
    // headers.
    QTest::newRow("TO_Address plus list")
        << u"to=a@x.org list=b@x.org|Bee"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s, u"b@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 9 b@x.org"_s, u"info 4"_s,
               u"info 3"_s }
        << true << QStringList { u"a@x.org"_s, u"b@x.org"_s } << QStringList();
    // A Bcc recipient gets its RCPT TO but may not be named to the others, so its address must be
    // absent from the whole body, headers included.
    QTest::newRow("Bcc only")
        << u"bcc=hidden@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"hidden@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 hidden@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList { u"hidden@x.org"_s };
    // One refusal does not stop the message: info 8 follows info 9 for b, c is still tried, and
    // DATA goes ahead for the two accepted recipients. The refused address stays in the headers.
    QTest::newRow("second of three refused")
        << u"list=a@x.org,b@x.org cc=c@x.org"_s
        << steps({ greet, c(u"MAIL FROM:<ann@example.org>"_s), s(u"250 OK"_s),
               c(u"RCPT TO:<a@x.org>"_s), s(u"250 OK"_s), c(u"RCPT TO:<b@x.org>"_s),
               s(u"550 5.1.1 no such user"_s), c(u"RCPT TO:<c@x.org>"_s), s(u"250 OK"_s), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 9 b@x.org"_s, u"info 8 b@x.org"_s,
               u"info 9 c@x.org"_s, u"info 4"_s, u"info 3"_s }
        << true << QStringList { u"a@x.org"_s, u"b@x.org"_s, u"c@x.org"_s } << QStringList();
    // A redirect: MAIL FROM names the user, the From header the author.
    QTest::newRow("envelope sender apart from From")
        << u"list=a@x.org envelope=me@home.example"_s
        << steps({ greet, FakeSmtpServer::envelope(u"me@home.example"_s, { u"a@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList { kSender } << QStringList { u"me@home.example"_s };
    // The hyphen after the code says that more lines follow, so the three lines are one greeting
    // and EHLO may go only after the third.
    QTest::newRow("multi-line greeting")
        << u"list=a@x.org"_s
        << steps({ s(u"220-fake.example first"_s), s(u"220-second"_s), s(u"220 ready"_s), c(u"*"_s),
               s(u"250 fake.example"_s), FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }),
               quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList();
    // A 5xx reply is permanent, so the client tries the older HELO on the same connection. Both
    // commands are left open in the script; dialogue() checks which words were used.
    QTest::newRow("EHLO refused, then HELO")
        << u"list=a@x.org"_s
        << steps({ s(u"220 old.example"_s), c(u"*"_s), s(u"500 command unrecognized"_s), c(u"*"_s),
               s(u"250 old.example"_s), FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList();
    // A 4xx reply is temporary and says nothing about whether EHLO is known, so the client ends
    // the run with the server's text and does not try HELO.
    QTest::newRow("EHLO refused for now is no HELO case")
        << u"list=a@x.org"_s
        << steps({ s(u"220 busy.example"_s), c(u"*"_s), s(u"451 try later"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"error 13 Unexpected response: 451 try later"_s } << false
        << QStringList() << QStringList();
    QTest::newRow("refusal of DATA")
        << u"list=a@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), c(u"DATA"_s),
               s(u"554 5.7.1 no valid recipients"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s,
               u"error 13 Unexpected response: 554 5.7.1 no valid recipients"_s }
        << false << QStringList() << QStringList();
    // 250 means success for other commands, but only 354 invites the text, so the client must not
    // send the message after it.
    QTest::newRow("DATA answered other than 354")
        << u"list=a@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), c(u"DATA"_s),
               s(u"250 OK"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s,
               u"error 13 Unexpected response: 250 OK"_s }
        << false << QStringList() << QStringList();
    // Unlike a 550 to RCPT TO, a 421 ends the whole session: no info 8 comes for b, and the run
    // fails although a was already accepted.
    QTest::newRow("421 mid-session")
        << u"list=a@x.org,b@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }),
               c(u"RCPT TO:<b@x.org>"_s), s(u"421 4.3.2 shutting down"_s), step(u"CLOSE"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 9 b@x.org"_s,
               u"error 13 Unexpected response: 421 4.3.2 shutting down"_s }
        << false << QStringList() << QStringList();
    // Each recipient gets its own info 8, and the error that ends the run carries the last
    // refusal, the one for b.
    QTest::newRow("all recipients refused: no DATA")
        << u"list=a@x.org,b@x.org"_s
        << steps({ greet, c(u"MAIL FROM:<ann@example.org>"_s), s(u"250 OK"_s),
               c(u"RCPT TO:<a@x.org>"_s), s(u"550 nope a"_s), c(u"RCPT TO:<b@x.org>"_s),
               s(u"550 nope b"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 8 a@x.org"_s, u"info 9 b@x.org"_s,
               u"info 8 b@x.org"_s, u"error 13 Unexpected response: 550 nope b"_s }
        << false << QStringList() << QStringList();
    QTest::newRow("server's reason for refusing the sender")
        << u"list=a@x.org"_s
        << steps({ greet, c(u"MAIL FROM:<ann@example.org>"_s),
               s(u"530 5.7.0 Authentication required"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s,
               u"error 13 Unexpected response: 530 5.7.0 Authentication required"_s }
        << false << QStringList() << QStringList();
    // The text has been taken, but only the reply to the final dot decides. With a 554 there, info
    // 4 never comes and the message does not count as finished.
    QTest::newRow("final dot refused")
        << u"list=a@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), c(u"DATA"_s),
               s(u"354 go"_s), step(u"DATA"_s), s(u"554 5.7.1 spam"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s,
               u"error 13 Unexpected response: 554 5.7.1 spam"_s }
        << false << QStringList() << QStringList();
    // A close by the server in place of a reply shows as info 3 first and error 17 after it.
    QTest::newRow("premature close")
        << u"list=a@x.org"_s
        << steps({ greet, FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), c(u"DATA"_s),
               step(u"CLOSE"_s) })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 3"_s,
               u"error 17 Prematurely Disconnected"_s }
        << false << QStringList() << QStringList();
    // The word timeout shortens the reply timeout to 300 ms. The normal five minutes would outlast
    // the 20 seconds run() waits.
    QTest::newRow("stalled server")
        << u"list=a@x.org timeout"_s
        << steps({ greet, c(u"MAIL FROM:<ann@example.org>"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"error 8 Connection timed out"_s } << false << QStringList()
        << QStringList();
    // The greeting has no three-digit code, so the client gives up before EHLO. This is the one
    // row in which the server receives nothing.
    QTest::newRow("malformed reply")
        << u"list=a@x.org"_s << steps({ s(u"+OK POP3 here"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"error 13 Unexpected response: +OK POP3 here"_s } << false
        << QStringList() << QStringList();
    // The second line ends the reply but does not repeat the 250 of the first, so the reply is
    // malformed. Its 5xx code must not be taken for a refused EHLO, which would lead to HELO.
    QTest::newRow("codes differ within one reply")
        << u"list=a@x.org"_s
        << steps({ s(u"220 hi"_s), c(u"*"_s), s(u"250-fake"_s), s(u"550 oops"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s, u"error 13 Unexpected response: 550 oops"_s } << false
        << QStringList() << QStringList();
    // With security=1 the client insists on STARTTLS. If the EHLO reply does not list it, the
    // client stops there and does not go on in the clear, so no MAIL FROM is sent.
    QTest::newRow("STARTTLS not offered")
        << u"list=a@x.org security=1"_s << steps({ greet, step(u"HANG"_s) })
        << QStringList { u"info 0"_s,
               u"error 20 The server does not offer a secure connection (STARTTLS). Nothing was "
               "sent."_s }
        << false << QStringList() << QStringList();
    // Ends in the same error 20 as a missing offer, this time with the server's reply joined to
    // the text.
    QTest::newRow("STARTTLS refused")
        << u"list=a@x.org security=1"_s
        << steps({ FakeSmtpServer::greeting({ u"STARTTLS"_s }), c(u"STARTTLS"_s),
               s(u"454 4.7.0 TLS not available"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s,
               u"error 20 The server refused to start a secure connection: 454 4.7.0 TLS not "
               "available"_s }
        << false << QStringList() << QStringList();
    // PLAIN is chosen although the server lists LOGIN first.
    QTest::newRow("AUTH PLAIN") << u"list=a@x.org user plain"_s
                                << steps({ FakeSmtpServer::greeting({ u"AUTH LOGIN PLAIN"_s }),
                                       c(u"AUTH PLAIN AGpvZQBzM2NyZXQ="_s), s(u"235 2.7.0 OK"_s),
                                       FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), quit })
                                << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s,
                                       u"info 3"_s }
                                << true << QStringList() << QStringList();
    // 300 letters, 200 letters and two NUL separators make 502 bytes, which base64 turns into 672,
    // too many for a command of 512. So AUTH PLAIN goes alone, and the response follows once the
    // server has answered with an empty 334.
    QTest::newRow("AUTH PLAIN too long for one command")
        << u"list=a@x.org longuser plain"_s
        << steps({ FakeSmtpServer::greeting({ u"AUTH PLAIN"_s }), c(u"AUTH PLAIN"_s), s(u"334 "_s),
               c(QString::fromLatin1(Smtp::plainResponse(QString(300, u'u'), QString(200, u'p')))),
               s(u"235 2.7.0 OK"_s), FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList();
    // With only LOGIN on offer, the user name and the password go as two separate lines, each
    // after its own 334.
    QTest::newRow("AUTH LOGIN")
        << u"list=a@x.org user plain"_s
        << steps({ FakeSmtpServer::greeting({ u"AUTH LOGIN"_s }), c(u"AUTH LOGIN"_s),
               s(u"334 VXNlcm5hbWU6"_s), c(u"am9l"_s), s(u"334 UGFzc3dvcmQ6"_s), c(u"czNjcmV0"_s),
               s(u"235 2.7.0 OK"_s), FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList();
    // The command is left open because this row is about the reply: its text has to reach the
    // error, and MAIL FROM must not follow.
    QTest::newRow("AUTH refused shows the server's reason")
        << u"list=a@x.org user plain"_s
        << steps({ FakeSmtpServer::greeting({ u"AUTH PLAIN"_s }), c(u"*"_s),
               s(u"535 5.7.8 Authentication credentials invalid"_s), step(u"HANG"_s) })
        << QStringList { u"info 0"_s,
               u"error 13 Unexpected response: 535 5.7.8 Authentication credentials invalid"_s }
        << false << QStringList() << QStringList();
    // A login is set, but the server offers no mechanism that the client uses, so the client goes
    // straight to MAIL FROM without AUTH. A server that insists on a login can refuse there, as in
    // the row with the 530 reply.
    QTest::newRow("no known mechanism: the server decides")
        << u"list=a@x.org user plain"_s
        << steps({ FakeSmtpServer::greeting({ u"AUTH CRAM-MD5"_s }),
               FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), quit })
        << QStringList { u"info 0"_s, u"info 9 a@x.org"_s, u"info 4"_s, u"info 3"_s } << true
        << QStringList() << QStringList();
}

// Applies the setup words, runs one message and then checks three records: the Owner's events, the
// commands the server received and the body it took. Some checks depend on the row's tag, so
// renaming a row means changing its tag here too.
void TestSendMail::dialogue()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    QFETCH(bool, finished);
    QFETCH(QStringList, inHeaders);
    QFETCH(QStringList, notInBody);

    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setScript(script);
    Owner owner;
    owner.point(server);
    for (const QString &word : setup.split(u' ', Qt::SkipEmptyParts)) {
        // Takes everything after the first "=", and gives an empty value for a word without one,
        // such as plain. Because setup is split at blanks, a value cannot hold a blank.
        const QString value = word.section(u'=', 1);
        if (word.startsWith(u"to="_s))
            owner.mail.setTO_Address(value);
        else if (word.startsWith(u"list="_s))
            owner.mail.setListTo(value.split(u','));
        else if (word.startsWith(u"cc="_s))
            owner.mail.setListcc(value.split(u','));
        else if (word.startsWith(u"bcc="_s))
            owner.mail.setListBcc(value.split(u','));
        else if (word.startsWith(u"envelope="_s))
            owner.mail.setEnvelopeSender(value);
        else if (word.startsWith(u"security="_s))
            owner.mail.connection().setSecurity(value.toInt());
        else if (word == u"user"_s) {
            owner.mail.setUser(u"joe"_s);
            owner.mail.setPassword(u"s3cret"_s);
        } else if (word == u"longuser"_s) {
            owner.mail.setUser(QString(300, u'u'));
            owner.mail.setPassword(QString(200, u'p'));
        } else if (word == u"plain"_s)
            owner.mail.setAllowPlainAuth(true);
        else if (word == u"timeout"_s)
            owner.mail.setReplyTimeout(300);
    }
    QVERIFY(owner.run());
    // The lists are compared whole, so an extra event or a wrong order fails just as a missing
    // event does.
    QCOMPARE(owner.events, events);
    QCOMPARE(owner.finishedAtDone, finished);
    QCOMPARE(owner.done, 1);
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    // A failing run may stop before the script is through, so the end of the script and the single
    // body are required only on success. A mismatch with the script is an error in both cases.
    if (finished) {
        QVERIFY(server.scriptDone());
        QCOMPARE(server.dataBodies().size(), 1);
    }
    const QStringList received = server.received();
    // EHLO first; HELO only after EHLO was refused for good.
    QCOMPARE(received.isEmpty(), QTest::currentDataTag() == QByteArray("malformed reply"));
    QVERIFY(received.isEmpty() || received.first().startsWith(u"EHLO "_s));
    // Comparing two truth values checks both directions: HELO must come second in the one row and
    // must not in the others.
    QCOMPARE(received.size() > 1 && received.at(1).startsWith(u"HELO "_s),
        QTest::currentDataTag() == QByteArray("EHLO refused, then HELO"));
    if (QTest::currentDataTag() == QByteArray("all recipients refused: no DATA"))
        QVERIFY(!received.contains(u"DATA"_s));
    // Rows that stop before the text have no body to look at.
    if (!server.dataBodies().isEmpty()) {
        const QByteArray body = server.dataBodies().first();
        for (const QString &text : inHeaders)
            QVERIFY2(headerBlock(body).contains(text.toUtf8()), qPrintable(text));
        for (const QString &text : notInBody)
            QVERIFY2(!body.contains(text.toUtf8()), qPrintable(text));
    }
    // Address and reply are joined into one string, so that a single comparison covers both, as
    // well as the order and number of refusals.
    const QStringList refused = [&] {
        QStringList list;
        for (const TRefusedRecipient &r : owner.mail.refusedRecipients())
            list << r.address + u" / "_s + r.reply;
        return list;
    }();
    if (QTest::currentDataTag() == QByteArray("second of three refused"))
        QCOMPARE(refused, QStringList { u"b@x.org / 550 5.1.1 no such user"_s });
    // The password never shows in the text-sent info.
    for (const QString &t : std::as_const(owner.sentTexts)) {
        // Looks for the password as typed and for the two encoded strings that the AUTH rows
        // expect on the wire.
        QVERIFY2(!t.contains(u"s3cret"_s) && !t.contains(u"czNjcmV0"_s)
                && !t.contains(u"AGpvZQBzM2NyZXQ="_s),
            qPrintable(t));
    }
    // The command must still be reported, with a mask where the response was.
    if (QTest::currentDataTag() == QByteArray("AUTH PLAIN"))
        QVERIFY(owner.sentTexts.contains(u"AUTH PLAIN ********\r\n"_s));
}

// Each row spoils one field, named in the first column. The code tells the causes apart: 18 for no
// recipient, 22 for an address that cannot go into a command, 23 for an attachment that cannot be
// read, and 20 for a login over an unencrypted connection.
void TestSendMail::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("named"); // a text the error must hold

    const QString unreadable = u"/nonexistent/folder/report.pdf"_s;
    QTest::newRow("no recipient at all") << u"none"_s << QString() << 18 << u"Mail Destination"_s;
    // Passed on as it is, the line break would end the RCPT TO command and the rest would reach
    // the server as a command of its own.
    QTest::newRow("recipient with CR LF and a command")
        << u"to"_s << u"a@x.org>\r\nRCPT TO:<b@x.org"_s << 22 << u"line break"_s;
    QTest::newRow("recipient with LF") << u"cc"_s << u"a@x.org\nDATA"_s << 22 << u"line break"_s;
    // The literal takes its length from the array and not from the first NUL, so the NUL really is
    // part of the value.
    QTest::newRow("recipient with NUL") << u"bcc"_s << u"a@x.org\0"_s << 22 << u"NUL"_s;
    // A display name with an address in brackets is refused, not parsed, and the error quotes the
    // entry.
    QTest::newRow("recipient with angle brackets")
        << u"to"_s << u"Bob <b@x.org>"_s << 22 << u"Bob <b@x.org>"_s;
    // One entry stands for one RCPT TO, so a comma list is refused and not split.
    QTest::newRow("two addresses in one entry")
        << u"cc"_s << u"a@x.org, b@x.org"_s << 22 << u"a@x.org, b@x.org"_s;
    QTest::newRow("not an address") << u"to"_s << u"bob"_s << 22 << u"bob"_s;
    QTest::newRow("sender with CR") << u"from"_s << u"ann@example.org\rRSET"_s << 22 << u"sender"_s;
    QTest::newRow("sender with brackets")
        << u"from"_s << u"<ann@example.org>"_s << 22 << u"sender"_s;
    QTest::newRow("empty sender") << u"from"_s << QString() << 22 << u"sender"_s;
    // 600 letters and "@x.org" make 606 characters before the command word is even counted. The
    // exact limit is tested in longestCommandGoesWhole().
    QTest::newRow("command longer than 512 bytes")
        << u"to"_s << QString(600, u'a') + u"@x.org"_s << 22 << u"512"_s;
    QTest::newRow("unreadable attachment") << u"attach"_s << unreadable << 23 << unreadable;
    // The rows in dialogue_data() that log in also carry the word plain. Here setAllowPlainAuth()
    // is not called, so a user name alone is enough for the refusal.
    QTest::newRow("login in the clear not allowed")
        << u"user"_s << QString() << 20 << u"unencrypted"_s;
}

// Nothing reaches the server: not even a connection is made.
void TestSendMail::refusedBeforeSending()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, error);
    QFETCH(QString, named);

    FakeSmtpServer server;
    QVERIFY(server.start());
    // The server is ready to greet a client, so a connection made by mistake would succeed and be
    // counted.
    server.setScript(steps({ FakeSmtpServer::greeting(), step(u"HANG"_s) }));
    Owner owner;
    owner.point(server);
    // Gives the other rows a good recipient, as otherwise the missing one could be reported in
    // place of the fault under test.
    if (field != u"none"_s && field != u"to"_s)
        owner.mail.setListTo({ u"ok@x.org"_s });
    // The bad address stands behind a good one, so checking only the first entry would not be
    // enough.
    if (field == u"to"_s)
        owner.mail.setListTo({ u"ok@x.org"_s, value });
    else if (field == u"cc"_s)
        owner.mail.setListcc({ value });
    else if (field == u"bcc"_s)
        owner.mail.setListBcc({ value });
    else if (field == u"from"_s)
        owner.mail.setFROM_Address(value);
    else if (field == u"attach"_s)
        owner.mail.Attachments() << value;
    else if (field == u"user"_s)
        owner.mail.setUser(u"joe"_s);
    // OnDone has to come for a refused message too, or this wait runs out.
    QVERIFY(owner.run());
    // Not even info 0 may come before the error.
    QCOMPARE(owner.events.size(), 1);
    QVERIFY2(owner.events.first().startsWith(u"error %1 "_s.arg(error)),
        qPrintable(owner.events.first()));
    QVERIFY2(owner.events.first().contains(named), qPrintable(owner.events.first()));
    QCOMPARE(owner.mail.lastError(), error);
    QVERIFY(!owner.finishedAtDone);
    // A connection would reach the server only through the event loop, so it gets 50 ms to show up
    // before the count is read.
    QTest::qWait(50);
    QCOMPARE(server.connectionCount(), 0);
}

// A command of exactly 512 bytes with its CR LF is sent whole, never cut.
void TestSendMail::longestCommandGoesWhole()
{
    const QString domain = u"@x.org"_s;
    // CR LF takes 2 bytes, the command with its brackets 10 and the domain 6, which leaves 512 - 2
    // - 10 - 6 = 494 letters.
    const QString local(512 - 2 - int(qstrlen("RCPT TO:<>")) - int(domain.size()), u'r');
    const QString address = local + domain;
    // Checks the sum itself, since with a shorter command the test would pass without touching the
    // limit.
    QCOMPARE((u"RCPT TO:<"_s + address + u">\r\n"_s).size(), 512);
    FakeSmtpServer server;
    QVERIFY(server.start());
    // The envelope expects the full address, so a command cut short would be recorded as a
    // mismatch.
    server.setScript(steps({ FakeSmtpServer::greeting(),
        FakeSmtpServer::envelope(kSender, { address }), FakeSmtpServer::dataAndQuit() }));
    Owner owner;
    owner.point(server);
    owner.mail.setListTo({ address });
    QVERIFY(owner.run());
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QVERIFY(owner.finishedAtDone);
}

// Two messages over one connection: the second names only its own recipients, its own sender
// and its own text; nothing of the first comes along.
void TestSendMail::keepConnectionOpenLeaksNothing()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    // One greeting and one QUIT serve two messages: the second envelope follows directly on the
    // 250 for the first body.
    server.setScript(steps({ FakeSmtpServer::greeting(),
        FakeSmtpServer::envelope(kSender, { u"first@x.org"_s, u"list1@x.org"_s }), c(u"DATA"_s),
        s(u"354 go"_s), step(u"DATA"_s), s(u"250 one"_s),
        FakeSmtpServer::envelope(u"bob@example.org"_s, { u"second@x.org"_s }),
        FakeSmtpServer::dataAndQuit() }));
    Owner owner;
    owner.point(server);
    owner.mail.setKeepConnectionOpen(true);
    owner.mail.setTO_Address(u"first@x.org"_s);
    owner.mail.setListTo({ u"list1@x.org"_s });
    owner.mail.setMailText({ u"first text"_s });
    QVERIFY(owner.run(1));
    QVERIFY(owner.finishedAtDone);
    // The open connection is what the second message builds on; without it the rest of the test
    // would prove nothing.
    QVERIFY(owner.mail.connection().FConnected());

    // Switched off again so that the second message ends with the QUIT the script waits for.
    owner.mail.setKeepConnectionOpen(false);
    // The single address is set apart from the list, so a new list alone does not replace it.
    owner.mail.setTO_Address(QString());
    owner.mail.setFROM_Address(u"bob@example.org"_s);
    owner.mail.setListTo({ u"second@x.org"_s });
    owner.mail.setMailText({ u"second text"_s });
    owner.events.clear();
    QVERIFY(owner.run(2));
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QVERIFY(server.scriptDone());
    QVERIFY(owner.finishedAtDone);
    // Info 0 is absent because the second message uses the connection that is already open.
    QCOMPARE(owner.events, (QStringList { u"info 9 second@x.org"_s, u"info 4"_s, u"info 3"_s }));
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.dataBodies().size(), 2);
    const QByteArray second = server.dataBodies().at(1);
    QVERIFY(second.contains("second text"));
    QVERIFY(!second.contains("first"));
    QVERIFY(!second.contains("list1"));
}

// Both start() calls come before the event loop runs, so the first message is still under way at
// the second call, which only reports info 13. The test then cancels the first one, as the server
// would just hang.
void TestSendMail::alreadySending()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setScript(steps({ FakeSmtpServer::greeting(), step(u"HANG"_s) }));
    Owner owner;
    owner.point(server);
    owner.mail.setListTo({ u"a@x.org"_s });
    owner.mail.start();
    owner.mail.start();
    QCOMPARE(owner.events, QStringList { u"info 13"_s });
    owner.mail.cancel();
    // A cancelled run also ends with OnDone, and lastError() tells it apart from the others with
    // code 14.
    QVERIFY(QTest::qWaitFor([&] { return owner.done == 1; }, 5000));
    QCOMPARE(owner.mail.lastError(), 14);
    QCOMPARE(owner.events, QStringList { u"info 13"_s }); // cancelling raises no error event
}

// Lines that start with "." reach the server stuffed, and the server's un-stuffing gives the
// text back; a large text goes in blocks.
void TestSendMail::dotStuffedAtTheWire()
{
    QStringList text;
    for (int i = 0; i < 30000; ++i)
        text << (i % 3 == 0 ? u"."_s : i % 3 == 1 ? u".line %1"_s.arg(i) : u"plain %1"_s.arg(i));
    // One list entry with an LF and a lone CR inside, so it becomes three lines on the wire.
    text << u"last\n.after LF\r.after CR"_s;
    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setScript(steps({ FakeSmtpServer::greeting(),
        FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), FakeSmtpServer::dataAndQuit() }));
    Owner owner;
    owner.point(server);
    owner.mail.setListTo({ u"a@x.org"_s });
    owner.mail.setMailText(text);
    QVERIFY(owner.run());
    QVERIFY(owner.finishedAtDone);
    const QByteArray body = server.dataBodies().value(0);
    // Line ends inside a text line become real ones, and the lines they start are stuffed.
    QVERIFY(body.endsWith("\r\nlast\r\n..after LF\r\n..after CR\r\n"));
    // Skips the headers and the empty line. If that line were missing, -1 + 4 would give 3, which
    // the next check catches.
    const qsizetype start = body.indexOf("\r\n\r\n") + 4;
    QVERIFY(start > 4);
    QByteArrayList lines = body.mid(start).split('\n');
    // The last entry alone yields three lines, so there must be more lines than entries. This also
    // keeps the index in the loop within range.
    QVERIFY(lines.size() > text.size());
    // Leaves out the last entry, whose inner line ends break the match of one entry to one line.
    for (int i = 0; i + 1 < text.size(); ++i) {
        QByteArray line = lines.at(i);
        line.chop(1); // CR
        // The body is kept as sent, so an entry with a leading dot must show one dot more: "."
        // arrives as "..". Entries without one are compared unchanged below.
        QVERIFY2(
            line == "." + text.at(i).toUtf8() || !text.at(i).startsWith(u'.'), line.constData());
        if (!text.at(i).startsWith(u'.'))
            QCOMPARE(line, text.at(i).toUtf8());
    }
}

namespace {

// A SendMail over the synchronous fake socket with a text of about a megabyte, brought to the
// point where the server has answered DATA with 354.
struct SyncSend
{
    FakeTransport *fake = new FakeTransport;
    // Declared after fake because members are initialised in the order of declaration, and this
    // one is given the pointer.
    SendMail mail { nullptr, fake };
    int done = 0;
    QStringList errors;

    // Works without an event loop: the fake socket hands each reply to the client at once, so when
    // the constructor returns, the client has had its 354 and has written as much text as it lets
    // wait.
    SyncSend()
    {
        QObject::connect(&mail, &SendMail::OnDone, &mail, [this] { ++done; });
        QObject::connect(&mail, &SendMail::OnMailError, &mail,
            [this](int code, const QString &) { errors << QString::number(code); });
        mail.setSMTP_Server(u"127.0.0.1"_s);
        mail.setFROM_Address(kSender);
        mail.setListTo({ u"a@x.org"_s });
        QStringList text;
        for (int i = 0; i < 20000; ++i)
            text << u"line %1 of a long text that goes in more than one block"_s.arg(i);
        mail.setMailText(text);
        mail.start();
        fake->accept();
        // Five replies in the order the client needs them: to the connection itself, EHLO, MAIL
        // FROM, RCPT TO and DATA. The loop stops there, so each test decides how the message goes
        // on.
        for (const QByteArray &line :
            { "220 hi"_ba, "250 hello"_ba, "250 sender ok"_ba, "250 rcpt ok"_ba, "354 go"_ba })
            fake->feed(QByteArray(line + "\r\n"));
    }
};

} // namespace

// The message is pulled from the encoder only while the socket keeps up: the final "." waits
// until what went before has been handed on.
void TestSendMail::streamingWaitsForTheSocket()
{
    SyncSend run;
    FakeTransport *fake = run.fake;
    // Nothing has been acknowledged by the test yet, so this shows how far the client goes by
    // itself: past 256 KB, but not to the end of the text.
    QVERIFY(fake->written.size() > 256 * 1024);
    QVERIFY(!fake->written.endsWith("\r\n.\r\n"));
    // Five minutes for each reply, ten for the one to the final "." (RFC 5321 4.5.3.2).
    QCOMPARE(run.mail.connection().idleTimeout(), 5 * 60 * 1000);
    // Each acknowledgement lets the next blocks go, until the final ".".
    for (int round = 0; round < 100 && !fake->written.endsWith("\r\n.\r\n"); ++round) {
        // Every acknowledgement has to bring new bytes, or the message would have stalled. The
        // limit of 100 rounds ends the loop if the final dot never comes.
        const qsizetype before = fake->written.size();
        fake->acknowledge(fake->written.size());
        QVERIFY(fake->written.size() > before);
    }
    QVERIFY(fake->written.endsWith("\r\n.\r\n"));
    QCOMPARE(fake->written.count("\r\n.\r\n"), 1);
    QCOMPARE(run.mail.connection().idleTimeout(), 10 * 60 * 1000);
    // The 250 settles the message: the normal timeout returns, QUIT goes out, and Finished() is
    // true while the connection is still open.
    fake->feed("250 queued\r\n");
    QCOMPARE(run.mail.connection().idleTimeout(), 5 * 60 * 1000);
    QVERIFY(fake->written.endsWith("QUIT\r\n"));
    QVERIFY(run.mail.Finished());
    fake->feed("221 bye\r\n");
    fake->serverClose();
    // OnDone is waited for in the event loop, since it need not come from within serverClose().
    QVERIFY(QTest::qWaitFor([&] { return run.done == 1; }, 5000));
    QVERIFY(run.mail.Finished());
    QVERIFY(run.errors.isEmpty());
}

// Stop while the message is on its way: the final "." never goes, no error, OnDone once,
// Finished false.
void TestSendMail::cancelMidMessage()
{
    SyncSend run;
    FakeTransport *fake = run.fake;
    // Makes sure the cancel falls in the middle of the message and not after its end.
    QVERIFY(!fake->written.endsWith("\r\n.\r\n"));
    run.mail.cancel();
    const qsizetype writtenAtStop = fake->written.size();
    // In streamingWaitsForTheSocket() an acknowledgement is what releases the next block; after
    // cancel() it must release nothing.
    fake->acknowledge(fake->written.size());
    QCOMPARE(fake->written.size(), writtenAtStop); // not one block more after Stop
    QVERIFY(!fake->written.endsWith("\r\n.\r\n"));
    // The connection is dropped without the final dot, so the server cannot take the part it has
    // for a whole message.
    QVERIFY(fake->calls.contains(u"abort"_s));
    QVERIFY(QTest::qWaitFor([&] { return run.done == 1; }, 5000));
    QVERIFY(!run.mail.Finished());
    QCOMPARE(run.mail.lastError(), 14);
    QVERIFY(run.errors.isEmpty());
    // Gives a second OnDone time to turn up before the count is read again.
    QTest::qWait(20);
    QCOMPARE(run.done, 1);
}

// After the final "." the client waits longer than for any other reply (RFC 5321 4.5.3.2).
void TestSendMail::finalReplyHasTheLongerTimeout()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    // The pause of 1500 lies well above the reply timeout of 300 and far below the final one of
    // 20000. If the short timeout still held after the dot, the run would fail.
    server.setScript(
        steps({ FakeSmtpServer::greeting(), FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }),
            c(u"DATA"_s), s(u"354 go"_s), step(u"DATA"_s), step(u"WAIT: 1500"_s),
            s(u"250 queued at last"_s), c(u"QUIT"_s), s(u"221 bye"_s), step(u"CLOSE"_s) }));
    Owner owner;
    owner.point(server);
    owner.mail.setListTo({ u"a@x.org"_s });
    owner.mail.setReplyTimeout(300);
    owner.mail.setFinalReplyTimeout(20000);
    QVERIFY(owner.run());
    QVERIFY2(owner.finishedAtDone, qPrintable(owner.events.join(u'\n')));
}

// Security 1 is STARTTLS and 2 is TLS from the first byte. Each is run with and without the
// accepted fingerprint, which alone decides whether the message is finished.
void TestSendMail::secureConnections_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("finished");
    QTest::newRow("STARTTLS, certificate refused") << 1 << false << false;
    QTest::newRow("STARTTLS, certificate trusted by fingerprint") << 1 << true << true;
    QTest::newRow("implicit TLS, certificate trusted by fingerprint") << 2 << true << true;
    QTest::newRow("implicit TLS, certificate refused") << 2 << false << false;
}

void TestSendMail::secureConnections()
{
    QFETCH(int, security);
    QFETCH(bool, trusted);
    QFETCH(bool, finished);
    QTemporaryDir dir;
    QSslCertificate cert;
    QSslKey key;
    QString why;
    // The certificate is self-signed, so no known issuer vouches for it and the client can accept
    // it only by its fingerprint.
    QVERIFY2(loadSelfSignedCertificate(dir.path(), &cert, &key, &why), qPrintable(why));

    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setTlsCertificate(cert, key);
    // The login and the message stand only in this part, which is played after the handshake in
    // both modes.
    const QStringList afterTls = steps({ FakeSmtpServer::greeting({ u"AUTH PLAIN"_s }),
        c(u"AUTH PLAIN AGpvZQBzM2NyZXQ="_s), s(u"235 OK"_s),
        FakeSmtpServer::envelope(kSender, { u"a@x.org"_s }), FakeSmtpServer::dataAndQuit() });
    if (security == 1) {
        // The EHLO after the handshake is answered by the same greeting script minus the 220.
        QStringList second = afterTls;
        second.removeFirst();
        server.setScript(steps({ FakeSmtpServer::greeting({ u"STARTTLS"_s }), c(u"STARTTLS"_s),
            s(u"220 go ahead"_s), step(u"TLS"_s), second }));
    } else {
        // Here the handshake comes before the first line, so the 220 already goes over TLS and the
        // greeting is kept whole.
        server.setScript(steps({ step(u"TLS"_s), afterTls }));
    }
    Owner owner;
    owner.point(server);
    owner.mail.connection().setSecurity(security);
    owner.mail.setListTo({ u"a@x.org"_s });
    // setAllowPlainAuth() is not called, so the login may go out only because the connection is
    // encrypted by then.
    owner.mail.setUser(u"joe"_s);
    owner.mail.setPassword(u"s3cret"_s);
    // More than the client lets wait in the socket, so that the TLS socket's progress has to
    // drive the rest.
    QStringList text;
    for (int i = 0; i < 20000; ++i)
        text << u".line %1 that goes over TLS in several blocks"_s.arg(i);
    owner.mail.setMailText(text);
    QStringList certificateErrors;
    connect(&owner.mail, &SendMail::OnCertificateError, this,
        [&](const TCertificateInfo &info) { certificateErrors << info.fingerprint; });
    // Has to be set before the run, because a certificate that is not accepted ends it with error
    // 20.
    if (trusted)
        owner.mail.connection().setAcceptedFingerprints({ LineConnection::fingerprintOf(cert) });
    QVERIFY(owner.run());
    QCOMPARE(owner.finishedAtDone, finished);
    if (!finished) {
        // The signal comes exactly once, and its fingerprint has the same form that
        // setAcceptedFingerprints() takes.
        QCOMPARE(certificateErrors, QStringList { LineConnection::fingerprintOf(cert) });
        QCOMPARE(owner.mail.lastError(), 20);
        // A refused certificate must end the run before the password is sent.
        QVERIFY(!server.received().contains(u"AUTH PLAIN AGpvZQBzM2NyZXQ="_s));
    } else {
        QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
        QVERIFY(server.scriptDone());
        const QByteArray body = server.dataBodies().value(0);
        // The first and the last line are checked, each with its leading dot doubled, so the text
        // arrived stuffed and to its end.
        QVERIFY(body.contains("\r\n..line 0 that"));
        QVERIFY(body.endsWith("..line 19999 that goes over TLS in several blocks\r\n"));
        // The first EHLO is entry 0, so STARTTLS has to be entry 1 and the second EHLO entry 2.
        if (security == 1) {
            // EHLO again after STARTTLS (RFC 3207 section 4.2).
            QCOMPARE(server.received().at(1), u"STARTTLS"_s);
            QVERIFY(server.received().at(2).startsWith(u"EHLO "_s));
        }
    }
}

QTEST_GUILESS_MAIN(TestSendMail)
#include "tst_sendmail.moc"
