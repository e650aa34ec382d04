// GetMail and lines over 1 MiB: a message with one is kept with the line folded (lines of at
// most 1 MiB, cut between UTF-8 characters, every byte in order) and the check goes on; a server
// that sends no line end where a reply is due ends the run with error 21 and deletes nothing.

#include "core/net/getmail.h"
#include "fakepop3server.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype mib = 1024 * 1024;

QByteArray repeated(QByteArrayView unit, qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

struct Run
{
    GetMail mail;
    QStringList subjects;
    QList<QStringList> texts; // Mail_Text of each delivered message
    QList<QStringList> headerTexts; // Mail_Text of each TOP reply
    QStringList errors;
    int done = 0;

    Run(quint16 port, bool preview)
    {
        mail.connection().setMail_Server(u"127.0.0.1"_s);
        mail.connection().setMail_Port(port);
        mail.setUser_ID(u"joe"_s);
        mail.setUser_Password(u"secret"_s);
        mail.connection().setIdleTimeout(5000);
        QObject::connect(
            &mail, &GetMail::OnMailInfo, &mail, [this, preview](int code, const QString &text) {
                if (code == GetMailInfo::UidlSupport && text == u"0"_s && preview)
                    mail.setOpt_Preview(true);
            });
        mail.decide = [this](const TReceivedMessage &message) {
            if (message.headersOnly) {
                headerTexts << message.Text;
                return Pop3Decision::Fetch;
            }
            subjects << message.Subject;
            texts << message.Text;
            return Pop3Decision::Delete;
        };
        QObject::connect(&mail, &GetMail::OnMailError, &mail,
            [this](int code, const QString &text) { errors << u"%1 %2"_s.arg(code).arg(text); });
        QObject::connect(&mail, &GetMail::OnDone, &mail, [this] { ++done; });
    }

    bool go()
    {
        mail.start();
        return QTest::qWaitFor([this] { return done > 0; }, 60000);
    }
};

// The lines from first to last (exclusive), each checked to be a fold of at most 1 MiB.
QStringList foldedLines(const QStringList &text, qsizetype first, qsizetype last)
{
    QStringList lines = text.mid(first, last - first);
    for (const QString &line : std::as_const(lines)) {
        if (line.toUtf8().size() > mib)
            return { u"a line of %1 bytes"_s.arg(line.toUtf8().size()) };
    }
    return lines;
}

} // namespace

class TestGetMailLongLines : public QObject
{
    Q_OBJECT
private slots:
    void foldedInMessage_data();
    void foldedInMessage();
    void foldedInPreview();
    void noLineEndDeletesNothing();
};

void TestGetMailLongLines::foldedInMessage_data()
{
    QTest::addColumn<QByteArray>("header"); // an extra header line of message 1
    QTest::addColumn<QByteArray>("line"); // the long line of its body, as the message holds it
    QTest::addColumn<QString>("text"); // that line as display text
    QTest::addColumn<qsizetype>("firstFold"); // bytes of its first fold; -1 any

    const QByteArray mixed = repeated("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 3 * mib);
    QTest::newRow("3 MiB of 1- to 4-byte characters, cut between characters")
        << QByteArray() << mixed << QString::fromUtf8(mixed) << qsizetype(-1);
    const QByteArray straddle = QByteArray(mib - 1, 'a') + "\xe2\x82\xac" + "end";
    QTest::newRow("character across the 1 MiB mark starts the next line")
        << QByteArray() << straddle << QString::fromUtf8(straddle) << qsizetype(mib - 1);
    const QByteArray dotted = "." + QByteArray(3 * mib, 'd');
    QTest::newRow("line starting with a dot keeps one dot")
        << QByteArray() << dotted << QString::fromLatin1(dotted) << qsizetype(mib - 1);
    const QByteArray loneDot = QByteArray(mib, 'a') + ".";
    QTest::newRow("lone dot after the fold is text, not the end")
        << QByteArray() << loneDot << QString::fromLatin1(loneDot) << qsizetype(mib);
    const QByteArray twoDots = QByteArray(mib, 'a') + "..x";
    QTest::newRow("two dots after the fold stay two")
        << QByteArray() << twoDots << QString::fromLatin1(twoDots) << qsizetype(mib);
    // Every byte looks like a UTF-8 continuation: there is no character start to step back to.
    QTest::newRow("Latin-1 text of continuation-like bytes")
        << QByteArray("Content-Type: text/plain; charset=iso-8859-1") << QByteArray(2 * mib, '\xa3')
        << QString(2 * mib, QChar(0xa3)) << qsizetype(-1);
}

void TestGetMailLongLines::foldedInMessage()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(qsizetype, firstFold);

    QByteArray one = "From: Ann <ann@example.org>\r\nSubject: One\r\n";
    if (!header.isEmpty())
        one += header + "\r\n";
    one += "\r\n" + line + "\r\nafter\r\n";
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { one, "u1" }, { "Subject: Two\r\n\r\nHello.\r\n", "u2" } });
    Run run(server.port(), false);
    QVERIFY(run.go());

    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(u"; "_s)));
    QVERIFY(run.mail.Completed());
    QCOMPARE(run.subjects, QStringList({ u"One"_s, u"Two"_s }));
    QVERIFY(server.messages().isEmpty()); // both deleted once stored
    const QStringList &stored = run.texts.first();
    QCOMPARE(stored.last(), u"after"_s);
    const QStringList folds = foldedLines(stored, stored.indexOf(QString()) + 1, stored.size() - 1);
    QVERIFY2(folds.size() >= 2, qPrintable(folds.value(0).left(80)));
    QVERIFY(folds.join(QString()) == text);
    if (firstFold >= 0)
        QCOMPARE(folds.first().toUtf8().size(), firstFold);
    QVERIFY(run.texts.at(1).contains(u"Hello."_s));
}

void TestGetMailLongLines::foldedInPreview()
{
    // A server without UIDL: each message is looked at with TOP first, whose lines are kept as
    // they come; a long header line there is folded the same way.
    const QByteArray wide = "X-Wide: " + QByteArray(3 * mib, 'h');
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox(
        { { "Subject: One\r\n" + wide + "\r\nTo: joe@example.org\r\n\r\nbody\r\n", "" },
            { "Subject: Two\r\n\r\nHello.\r\n", "" } },
        false);
    Run run(server.port(), true);
    QVERIFY(run.go());

    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(u"; "_s)));
    QCOMPARE(run.headerTexts.size(), 2);
    const QStringList &top = run.headerTexts.first();
    const qsizetype to = top.indexOf(u"To: joe@example.org"_s);
    QVERIFY(to > 1);
    const QStringList folds = foldedLines(top, 1, to);
    QVERIFY(folds.size() >= 3);
    QVERIFY(folds.join(QString()) == QString::fromLatin1(wide));
    QCOMPARE(run.subjects, QStringList({ u"One"_s, u"Two"_s }));
    QVERIFY(run.texts.first().contains(u"body"_s));
    QVERIFY(server.messages().isEmpty());
}

void TestGetMailLongLines::noLineEndDeletesNothing()
{
    // Message 1 is fine and deleted; the reply to RETR 2 never ends.
    FakePop3Server server;
    QVERIFY(server.start());
    QStringList script { u"S: +OK ready"_s, u"C: USER joe"_s, u"S: +OK"_s, u"C: PASS secret"_s,
        u"S: +OK"_s, u"C: UIDL"_s, u"S: +OK"_s, u"S: 1 u1"_s, u"S: 2 u2"_s, u"S: ."_s,
        u"C: RETR 1"_s, u"S: +OK"_s, u"S: Subject: One"_s, u"S: "_s, u"S: fine"_s, u"S: ."_s,
        u"C: DELE 1"_s, u"S: +OK"_s, u"C: RETR 2"_s, u"FLOOD: 3000000"_s, u"HANG"_s };
    server.setScript(script);
    Run run(server.port(), false);
    QVERIFY(run.go());

    QCOMPARE(run.mail.lastError(), 21);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().startsWith(
                 u"21 Message too large: the server sent a line without end (over 1 MiB): xxx"_s),
        qPrintable(run.errors.first()));
    QCOMPARE(run.subjects, QStringList({ u"One"_s }));
    QVERIFY(!run.mail.Completed());
    QTest::qWait(50);
    QVERIFY(server.scriptDone());
    QCOMPARE(server.received().filter(u"DELE"_s), QStringList({ u"DELE 1"_s }));
    QVERIFY(!server.received().contains(u"QUIT"_s));
}

QTEST_GUILESS_MAIN(TestGetMailLongLines)
#include "tst_getmail_longlines.moc"
