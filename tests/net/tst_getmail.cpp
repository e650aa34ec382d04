// GetMail against the scripted fake server: every dialogue as a row of server lines and the
// client lines it must send, with the owner's answers and the expected outcome.

#include "core/net/getmail.h"
#include "dovecotfixture.h"
#include "fakepop3server.h"

#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Steps marked "S:" are sent by the server and steps marked "C:" are lines the client must send.
// The credentials are fixed here, so a test that plays these steps must set the user joe and the
// password secret on its GetMail.
QStringList login()
{
    return { u"S: +OK ready"_s, u"C: USER joe"_s, u"S: +OK"_s, u"C: PASS secret"_s,
        u"S: +OK logged in"_s };
}

// The server's half of a RETR exchange; the caller puts the "C: RETR n" step in front. Headers
// come first, then one empty line, then the body, since the empty line is what ends the headers.
// The size in the status line is always 120, whatever the lines add up to, so no row may depend on
// it being right.
QStringList message(const QString &subject, const QStringList &body = { u"Hello."_s },
    const QStringList &extraHeaders = {})
{
    QStringList lines { u"From: Ann <ann@example.org>"_s, u"Subject: "_s + subject };
    lines += extraHeaders;
    lines << QString();
    lines += body;
    return QStringList { u"S: +OK 120 octets"_s } + FakePop3Server::messageSteps(lines);
}

// The answer to "TOP n 0": the same two headers as message() and the empty line that closes them,
// with no body after it. A test can therefore tell a preview from a loaded message by the missing
// body.
QStringList headers(const QString &subject, const QStringList &extraHeaders = {})
{
    QStringList lines { u"From: Ann <ann@example.org>"_s, u"Subject: "_s + subject };
    lines += extraHeaders;
    lines << QString();
    return QStringList { u"S: +OK top follows"_s } + FakePop3Server::messageSteps(lines);
}

// Message numbers start at 1, so uidl({ "aaa", "bbb" }) lists "1 aaa" and "2 bbb" before the
// closing dot. An empty list leaves just the status line and the dot, which is how an empty
// mailbox looks.
QStringList uidl(const QStringList &ids)
{
    QStringList steps { u"C: UIDL"_s, u"S: +OK"_s };
    for (int i = 0; i < ids.size(); ++i)
        steps << u"S: %1 %2"_s.arg(i + 1).arg(ids.at(i));
    steps << u"S: ."_s;
    return steps;
}

// The refusal of UIDL must make the client fall back to STAT, so both exchanges belong together.
// The parameter is the whole STAT reply including its status word, which lets a row pass a
// malformed count or an -ERR. The default announces three messages.
QStringList noUidl(const QString &stat = u"+OK 3 1200"_s)
{
    return { u"C: UIDL"_s, u"S: -ERR unknown command"_s, u"C: STAT"_s, u"S: "_s + stat };
}

QStringList quit()
{
    return { u"C: QUIT"_s, u"S: +OK bye"_s };
}

// Returns a list instead of a string so that a single client line can be joined to the other step
// lists with +.
QStringList c(const QString &line)
{
    return { u"C: "_s + line };
}

// The owner of a run: a receive window in miniature.
struct Owner
{
    GetMail mail;
    QStringList events;
    QList<QStringList> texts; // Mail_Text of each delivered or previewed message
    // A count and not a flag, so that a second OnDone from the same run shows up as 2.
    int done = 0;
    int deliveries = 0; // decide calls for whole messages and pieces
    // Progress events can repeat within one message. This keeps the Stop options to one trigger
    // per run; otherwise the next progress event would call Stop again and turn a graceful stop
    // into a cancel.
    bool stopped = false;
    // Words separated by spaces, read through option(). For example "preview skip=1,2" turns the
    // preview on and answers Skip to the headers of messages 1 and 2.
    QString behaviour;

    // "name" alone, or "name=n[,m...]" naming message numbers.
    bool option(const QString &name, qint64 number = 0) const
    {
        // The first word that carries the name settles the answer. With "delete keep-delivery=2",
        // option("keep-delivery", 2) is true and option("keep-delivery", 1) is false.
        for (const QString &word : behaviour.split(u' ', Qt::SkipEmptyParts)) {
            // A bare word only answers a question asked without a number.
            if (word == name)
                return number == 0;
            // The equals sign is part of the prefix, so "stop" does not match "stop2=1" and
            // "delete" does not match "delete-headers=1". Numbers are compared as whole list
            // entries, so 1 does not match 12.
            if (word.startsWith(name + u'='))
                return word.mid(name.size() + 1).split(u',').contains(QString::number(number));
        }
        return false;
    }

    // Wires the answers and the event log to the mail object. The handlers capture this, so the
    // Owner has to stay at the address where it was built.
    explicit Owner(const QString &how) : behaviour(how)
    {
        QObject::connect(&mail, &GetMail::OnMailInfo, &mail, [this](int code, const QString &text) {
            // Info 8 with "0" is what the rows without UIDL expect, "1" what the rows with it
            // expect. Preview is switched on from inside this event, before the first message is
            // asked for, so the first request is already TOP and not RETR.
            if (code == 8 && text == u"0"_s && option(u"preview"_s))
                mail.setOpt_Preview(true);
            // Progress events drive the Stop options and are then dropped from the log, because
            // their number depends on how the data arrives.
            if (code == GetMailInfo::BytesReceived) {
                // Stop is called while data of the named message is coming in, which places it in
                // the middle of that message and not between two.
                if (option(u"stop"_s, mail.messageNumber()) && !stopped) {
                    stopped = true;
                    mail.Stop();
                }
                if (option(u"stop2"_s, mail.messageNumber()) && !stopped) {
                    stopped = true;
                    mail.Stop();
                    // The second Stop has to come before the idle timeout of 400 ms that
                    // dialogue() sets, or the run would end with code 8 instead of 14. With mail
                    // as the context object the timer is void once mail is gone.
                    QTimer::singleShot(100, &mail, [this] { mail.Stop(); });
                }
                return;
            }
            // Trimming removes the blank left by an empty text, so code 7 without text is logged
            // as "info 7" and can be compared as such. Message sizes are left out of the log.
            if (code != GetMailInfo::MessageSize)
                events << u"info %1 %2"_s.arg(code).arg(text).trimmed();
        });
        QObject::connect(
            &mail, &GetMail::OnMailError, &mail, [this](int code, const QString &text) {
                events << u"error %1 %2"_s.arg(code).arg(text);
            });
        // Asked once for the headers when preview is on, and again for each loaded message or
        // piece of one. The answer given here decides which command the script must expect next.
        mail.decide = [this](const TReceivedMessage &message) {
            if (message.headersOnly) {
                events << u"headers %1 uidl=%2"_s.arg(message.Subject, message.UIDL);
                texts << message.Text;
                // Tested before skip, so Delete wins if a behaviour names the same message in both
                // options.
                if (option(u"delete-headers"_s, message.number))
                    return Pop3Decision::Delete;
                // Without a matching option a previewed message is fetched, so "preview" alone
                // leads from TOP to RETR for each message.
                return option(u"skip"_s, message.number) ? Pop3Decision::Skip : Pop3Decision::Fetch;
            }
            events << u"loaded "_s + message.Subject;
            texts << message.Text;
            // The counter goes up on each delivery, whether or not the option is present, because
            // the increment is part of the argument. It starts at 1, so keep-delivery=1 means the
            // first piece. This test stands before the general delete answer and overrides it for
            // that one piece.
            if (option(u"keep-delivery"_s, ++deliveries))
                return Pop3Decision::Skip;
            // After loading, Skip means that the message stays on the server: no DELE follows.
            return option(u"delete"_s) ? Pop3Decision::Delete : Pop3Decision::Skip;
        };
        QObject::connect(&mail, &GetMail::OnDone, &mail, [this] { ++done; });
    }

    // Rebuilds the subjects in order of delivery from the event log; the 7 is the length of
    // "loaded ". Headers shown in a preview do not count, and a text delivered in pieces gives its
    // subject once per piece.
    QStringList delivered() const
    {
        QStringList subjects;
        for (const QString &e : events) {
            if (e.startsWith(u"loaded "_s))
                subjects << e.mid(7);
        }
        return subjects;
    }
};

} // namespace

// Qt Test runs the private slots one after the other and calls a slot named with _data first, to
// fill the table for its namesake. Each test builds its own server and owner, so no state passes
// from one to the next.
class TestGetMail : public QObject
{
    Q_OBJECT
private slots:
    void dialogue_data();
    void dialogue();
    void startWhileRunning();
    void cancelBeforeRetrieval();
    void startTlsInjectionIsDropped();
    void longTextInPieces_data();
    void longTextInPieces();
    void mailboxServerWithoutUidl();
};

// Values are streamed in the order in which the columns are added here, and their types must match
// the columns exactly. A new column therefore needs a value in each row below. An empty mustSee or
// textLines means that nothing is checked there, while an empty delivered or uidlAfter means that
// the list must be empty.
void TestGetMail::dialogue_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("security");
    QTest::addColumn<QStringList>("uidlBefore");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<QStringList>("uidlAfter");
    QTest::addColumn<QStringList>("mustSee"); // events, in this order, among all events
    QTest::addColumn<QStringList>("textLines"); // lines of the first message's Mail_Text

    const QStringList none;

    // With an empty list beforehand both identifiers are new, so info 2 reports two messages to
    // fetch.
    QTest::newRow("UIDL: new messages fetched, list becomes the server's")
        << login() + uidl({ u"aaa"_s, u"bbb"_s }) + c(u"RETR 1"_s) + message(u"One"_s)
            + c(u"RETR 2"_s) + message(u"Two"_s) + quit()
        << QString() << 0 << none << 0 << true << QStringList { u"One"_s, u"Two"_s }
        << QStringList { u"aaa"_s, u"bbb"_s }
        << QStringList { u"info 10 Access Granted"_s, u"info 7"_s, u"info 8 1"_s, u"info 2 2"_s,
               u"loaded One"_s, u"loaded Two"_s, u"info 1"_s }
        << QStringList { u"Subject: One"_s, QString(), u"Hello."_s };

    // "AAA" in the stored list matches the server's "aaa", so only message 2 is fetched.
    // Afterwards the list holds the server's spelling, and "gone", which the server no longer
    // lists, has dropped out.
    QTest::newRow("UIDL: known identifiers skipped in any letter case")
        << login() + uidl({ u"aaa"_s, u"bbb"_s }) + c(u"RETR 2"_s) + message(u"Two"_s) + quit()
        << QString() << 0 << QStringList { u"AAA"_s, u"gone"_s } << 0 << true
        << QStringList { u"Two"_s } << QStringList { u"aaa"_s, u"bbb"_s }
        << QStringList { u"info 2 1"_s } << none;

    QTest::newRow("UIDL: nothing new, QUIT at once, deleted ones drop out")
        << login() + uidl({ u"aaa"_s, u"bbb"_s }) + quit() << QString() << 0
        << QStringList { u"aaa"_s, u"bbb"_s, u"gone"_s } << 0 << true << none
        << QStringList { u"aaa"_s, u"bbb"_s } << QStringList { u"info 2 0"_s } << none;

    QTest::newRow("UIDL: empty mailbox empties the list")
        << login() + uidl({}) + quit() << QString() << 0 << QStringList { u"old"_s } << 0 << true
        << none << none << QStringList { u"info 2 0"_s } << none;

    // Messages 1 and 2 share an identifier, so the client asks for 1 and 3 and reports two to
    // fetch. The list afterwards still has both copies, because it mirrors the server's listing
    // and not the fetches.
    QTest::newRow("UIDL: a duplicate identifier is fetched once")
        << login() + uidl({ u"aaa"_s, u"aaa"_s, u"ccc"_s }) + c(u"RETR 1"_s) + message(u"One"_s)
            + c(u"RETR 3"_s) + message(u"Three"_s) + quit()
        << QString() << 0 << none << 0 << true << QStringList { u"One"_s, u"Three"_s }
        << QStringList { u"aaa"_s, u"aaa"_s, u"ccc"_s } << QStringList { u"info 2 2"_s } << none;

    // Without identifiers nothing can be recognised as known, so all three messages are fetched
    // and the earlier list ends up empty.
    QTest::newRow("no UIDL: STAT count, every message fetched")
        << login() + noUidl() + c(u"RETR 1"_s) + message(u"One"_s) + c(u"RETR 2"_s)
            + message(u"Two"_s) + c(u"RETR 3"_s) + message(u"Three"_s) + quit()
        << QString() << 0 << QStringList { u"x"_s } << 0 << true
        << QStringList { u"One"_s, u"Two"_s, u"Three"_s } << none
        << QStringList { u"info 8 0"_s, u"info 2 3"_s } << none;

    // A bare "+OK" counts as nothing to fetch and ends normally. A reply with a count but no size,
    // such as "+OK 2", is an error in the loop further down.
    QTest::newRow("no UIDL: STAT without a count quits at once")
        << login() + noUidl(u"+OK"_s) + quit() << QString() << 0 << none << 0 << true << none
        << none << QStringList { u"info 8 0"_s, u"info 1"_s } << none;

    QTest::newRow("no UIDL: empty mailbox")
        << login() + noUidl(u"+OK 0 0"_s) + quit() << QString() << 0 << none << 0 << true << none
        << none << QStringList { u"info 2 0"_s } << none;

    // After the Skip, TOP 3 follows TOP 2 directly with no RETR 2. The text lines are checked
    // against the first text handed over, which is the preview of message 1.
    QTest::newRow("preview: Skip on message 2 of 3")
        << login() + noUidl() + c(u"TOP 1 0"_s) + headers(u"One"_s) + c(u"RETR 1"_s)
            + message(u"One"_s) + c(u"TOP 2 0"_s) + headers(u"Two"_s) + c(u"TOP 3 0"_s)
            + headers(u"Three"_s) + c(u"RETR 3"_s) + message(u"Three"_s) + quit()
        << u"preview skip=2"_s << 0 << none << 0 << true << QStringList { u"One"_s, u"Three"_s }
        << none << QStringList { u"headers One uidl="_s, u"loaded One"_s, u"headers Two uidl="_s }
        << QStringList { u"From: Ann <ann@example.org>"_s, u"Subject: One"_s, QString() };

    QTest::newRow("preview: Skip on the last message quits")
        << login() + noUidl(u"+OK 1 100"_s) + c(u"TOP 1 0"_s) + headers(u"One"_s) + quit()
        << u"preview skip=1"_s << 0 << none << 0 << true << none << none << none << none;

    // The second message has no X-UIDL header, so its identifier must be empty and not the u1 of
    // the first.
    QTest::newRow("preview: X-UIDL does not leak into the next message")
        << login() + noUidl(u"+OK 2 100"_s) + c(u"TOP 1 0"_s)
            + headers(u"One"_s, { u"X-UIDL: u1"_s }) + c(u"TOP 2 0"_s) + headers(u"Two"_s) + quit()
        << u"preview skip=1,2"_s << 0 << none << 0 << true << none << none
        << QStringList { u"headers One uidl=u1"_s, u"headers Two uidl="_s } << none;

    // DELE follows the TOP reply with no RETR in between, so message 1 never appears among the
    // delivered ones.
    QTest::newRow("preview: Delete deletes without fetching")
        << login() + noUidl(u"+OK 2 100"_s) + c(u"TOP 1 0"_s) + headers(u"One"_s) + c(u"DELE 1"_s)
            + QStringList { u"S: +OK deleted"_s } + c(u"TOP 2 0"_s) + headers(u"Two"_s)
            + c(u"RETR 2"_s) + message(u"Two"_s) + quit()
        << u"preview delete-headers=1"_s << 0 << none << 0 << true << QStringList { u"Two"_s }
        << none << none << none;

    // The list afterwards still names both messages although they were deleted. They drop out when
    // a later listing no longer has them.
    QTest::newRow("Delete after loading: DELE right after each message")
        << login() + uidl({ u"a"_s, u"b"_s }) + c(u"RETR 1"_s) + message(u"One"_s) + c(u"DELE 1"_s)
            + QStringList { u"S: +OK"_s } + c(u"RETR 2"_s) + message(u"Two"_s) + c(u"DELE 2"_s)
            + QStringList { u"S: +OK"_s } + quit()
        << u"delete"_s << 0 << none << 0 << true << QStringList { u"One"_s, u"Two"_s }
        << QStringList { u"a"_s, u"b"_s } << none << none;

    // The first Stop lets the running message finish: Two is delivered, RETR 3 is never sent and
    // the session ends with QUIT. The run counts as completed, yet the list stays as it was, so
    // message 3 is not taken for known later.
    QTest::newRow("Stop during message 2: delivered, QUIT, list as loaded")
        << login() + uidl({ u"a"_s, u"b"_s, u"c"_s }) + c(u"RETR 1"_s) + message(u"One"_s)
            + c(u"RETR 2"_s) + message(u"Two"_s) + quit()
        << u"stop=2"_s << 0 << QStringList { u"old"_s } << 0 << true
        << QStringList { u"One"_s, u"Two"_s } << QStringList { u"old"_s } << none << none;

    // The first Stop waits for the end of the message, which never comes. Only the second one ends
    // the run, with code 14 and without delivering the half-read message.
    QTest::newRow("second Stop cancels a server that hangs mid-message")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"S: +OK"_s, u"S: Subject: Slow"_s, u"HANG"_s }
        << u"stop2=1"_s << 0 << QStringList { u"old"_s } << 14 << false << none
        << QStringList { u"old"_s } << none << none;

    // The lone dot is the critical line: sent as it is, it would end the message early and "end."
    // would be lost.
    QTest::newRow("dot-stuffed lines lose their first dot")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + message(u"Dots"_s, { u".leading dot"_s, u"."_s, u"..two"_s, u"end."_s }) + quit()
        << QString() << 0 << none << 0 << true << QStringList { u"Dots"_s }
        << QStringList { u"a"_s } << none
        << QStringList { u".leading dot"_s, u"."_s, u"..two"_s, u"end."_s };

    QTest::newRow("dot-stuffed lines in TOP lose their first dot")
        << login() + noUidl(u"+OK 1 100"_s) + c(u"TOP 1 0"_s)
            + headers(u"One"_s, { u".odd: header"_s }) + quit()
        << u"preview skip=1"_s << 0 << none << 0 << true << none << none << none
        << QStringList { u".odd: header"_s };

    // The mask has eight characters for a password of six, so it does not give away the length
    // either.
    QTest::newRow("password never shown in the sent-text event")
        << login() + uidl({}) + quit() << QString() << 0 << none << 0 << true << none << none
        << QStringList { u"info 6 USER joe"_s, u"info 11"_s, u"info 6 PASS ********"_s } << none;

    // The first line is neither +OK nor -ERR, so the client has to keep waiting for the real
    // greeting before it sends USER.
    QTest::newRow("lines before the greeting are ignored")
        << QStringList { u"S: * junk"_s } + login() + uidl({}) + quit() << QString() << 0 << none
        << 0 << true << none << none << none << none;

    // Refusals and negative replies.
    QTest::newRow("greeting refused")
        << QStringList { u"S: -ERR go away"_s } << QString() << 0 << none << 19 << false << none
        << none << QStringList { u"error 19 Access Denied"_s } << none;
    QTest::newRow("user refused") << QStringList { u"S: +OK"_s, u"C: USER joe"_s,
        u"S: -ERR no such user"_s }
                                  << QString() << 0 << none << 19 << false << none << none
                                  << QStringList { u"error 19 Access Denied"_s } << none;
    QTest::newRow("password refused")
        << QStringList { u"S: +OK"_s, u"C: USER joe"_s, u"S: +OK"_s, u"C: PASS secret"_s,
               u"S: -ERR [AUTH] wrong"_s }
        << QString() << 0 << QStringList { u"old"_s } << 19 << false << none
        << QStringList { u"old"_s } << QStringList { u"info 11"_s, u"error 19 Access Denied"_s }
        << none;
    // RFC 1939 section 5: "+OK nn mm"; anything else is no count to fetch by.
    for (const QString &stat :
        { u"+OK -5 banana"_s, u"+OK abc"_s, u"+OK 2"_s, u"+OK 99999999999999999999 1"_s }) {
        // The four replies are a negative count, a word, a count without a size and a number too
        // large for 64 bits. The error text repeats the reply in full, and neither RETR nor QUIT
        // follows.
        QTest::addRow("STAT reply \"%s\" is refused", qPrintable(stat))
            << login() + noUidl(stat) << QString() << 0 << none << 13 << false << none << none
            << QStringList { u"error 13 Unexpected response: "_s + stat } << none;
    }
    QTest::newRow("STAT refused") << login() + noUidl(u"-ERR busy"_s) << QString() << 0 << none
                                  << 13 << false << none << none
                                  << QStringList { u"error 13 Unexpected response: -ERR busy"_s }
                                  << none;
    QTest::newRow("RETR refused")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"S: -ERR no such message"_s }
        << QString() << 0 << none << 13 << false << none << none
        << QStringList { u"error 13 Unexpected response: -ERR no such message"_s } << none;
    QTest::newRow("TOP refused") << login() + noUidl(u"+OK 1 10"_s) + c(u"TOP 1 0"_s)
            + QStringList { u"S: -ERR no TOP"_s }
                                 << u"preview"_s << 0 << none << 13 << false << none << none
                                 << QStringList { u"error 13 Unexpected response: -ERR no TOP"_s }
                                 << none;
    QTest::newRow("DELE refused") << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s) + message(u"One"_s)
            + c(u"DELE 1"_s) + QStringList { u"S: -ERR locked"_s }
                                  << u"delete"_s << 0 << none << 13 << false
                                  << QStringList { u"One"_s } << none
                                  << QStringList { u"error 13 Unexpected response: -ERR locked"_s }
                                  << none;
    // The messages were all loaded, so the run is completed, but it still ends with an error and
    // keeps the old list. A POP3 server carries out deletions only at QUIT, so the refusal means
    // the mailbox may not be in the expected state.
    QTest::newRow("QUIT refused")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s) + message(u"One"_s) + c(u"QUIT"_s)
            + QStringList { u"S: -ERR could not delete"_s }
        << QString() << 0 << QStringList { u"old"_s } << 13 << true << QStringList { u"One"_s }
        << QStringList { u"old"_s }
        << QStringList { u"error 13 Unexpected response: -ERR could not delete"_s } << none;
    QTest::newRow("UIDL refused is no error")
        << login() + noUidl(u"+OK 0 0"_s) + quit() << QString() << 0 << none << 0 << true << none
        << none << none << none;

    // The connection ends or stalls.
    QTest::newRow("server closes in the middle of a message")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"S: +OK"_s, u"S: Subject: Cut"_s, u"CLOSE"_s }
        << QString() << 0 << QStringList { u"old"_s } << 17 << false << none
        << QStringList { u"old"_s }
        << QStringList { u"info 1"_s, u"error 17 Prematurely Disconnected"_s } << none;
    // All messages are in, so a missing answer to QUIT is no error. The list is nevertheless not
    // replaced, since the server never confirmed the end of the session.
    QTest::newRow("server closes after QUIT without answering")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s) + message(u"One"_s) + c(u"QUIT"_s)
            + QStringList { u"CLOSE"_s }
        << QString() << 0 << QStringList { u"old"_s } << 0 << true << QStringList { u"One"_s }
        << QStringList { u"old"_s } << QStringList { u"info 1"_s } << none;
    // The server stays connected but silent, so only the idle timeout can end this run.
    QTest::newRow("server stops answering after login")
        << login() + QStringList { u"C: UIDL"_s, u"HANG"_s } << QString() << 0 << none << 8 << false
        << none << none << QStringList { u"error 8 Connection timed out"_s } << none;
    QTest::newRow("server stops answering mid-message")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"S: +OK"_s, u"S: Subject: Slow"_s, u"HANG"_s }
        << QString() << 0 << none << 8 << false << none << none
        << QStringList { u"error 8 Connection timed out"_s } << none;

    // Hostile lines.
    QTest::newRow("listing line without a message number")
        << login() + QStringList { u"C: UIDL"_s, u"S: +OK"_s, u"S: x1 abc"_s, u"S: ."_s }
        << QString() << 0 << none << 13 << false << none << none
        << QStringList { u"error 13 Unexpected response: x1 abc"_s } << none;
    QTest::newRow("RETR reply that is no status")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s) + QStringList { u"S: hello"_s } << QString()
        << 0 << none << 13 << false << none << none
        << QStringList { u"error 13 Unexpected response: hello"_s } << none;
    // The flood is one character over the limit of 1048576, so the text must hold one full line of
    // that length and a second line with the single remaining x. Inside a message this is folded
    // and delivered without an error, unlike a long reply line.
    QTest::newRow("line over 1 MiB in a message is folded")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"S: +OK"_s, u"S: Subject: Wide"_s, u"S: "_s, u"FLOOD: 1048577"_s,
                  u"R: \\r\\n"_s, u"S: ."_s }
            + quit()
        << QString() << 0 << none << 0 << true << QStringList { u"Wide"_s }
        << QStringList { u"a"_s } << none << QStringList { QString(1048576, u'x'), u"x"_s };
    // The client must give up on its own while the line is still open, since no line end ever
    // comes. The error text quotes just the first 60 characters.
    QTest::newRow("server sends no line end")
        << login() + QStringList { u"C: UIDL"_s, u"FLOOD: 4000000"_s, u"HANG"_s } << QString() << 0
        << none << 21 << false << none << none
        << QStringList { u"error 21 Message too large: the server sent a line without end "
                         u"(over 1 MiB): "_s
               + QString(60, u'x') + u"..."_s }
        << none;
    // Here the line end does arrive, but the line is a status reply and not message text, so it is
    // refused instead of folded.
    QTest::newRow("reply line over 1 MiB with its end")
        << login() + uidl({ u"a"_s }) + c(u"RETR 1"_s)
            + QStringList { u"FLOOD: 1048577"_s, u"R: \\r\\n"_s, u"HANG"_s }
        << QString() << 0 << none << 21 << false << none << none << none << none;

    // Security.
    QTest::newRow("STLS refused: no login in the clear")
        << QStringList { u"S: +OK"_s, u"C: STLS"_s, u"S: -ERR not here"_s } << QString() << 1
        << none << 20 << false << none << none
        << QStringList { u"error 20 The server does not offer a secure connection."_s } << none;
}

// Plays one row: the server gets the script, the owner its answers, and after OnDone the outcome
// is compared with the row. Starting the server comes first because its port is needed for the
// connection.
void TestGetMail::dialogue()
{
    QFETCH(QStringList, script);
    QFETCH(QString, owner);
    QFETCH(int, security);
    QFETCH(QStringList, uidlBefore);
    QFETCH(int, error);
    QFETCH(bool, completed);
    QFETCH(QStringList, delivered);
    QFETCH(QStringList, uidlAfter);
    QFETCH(QStringList, mustSee);
    QFETCH(QStringList, textLines);

    FakePop3Server server;
    QVERIFY(server.start());
    server.setScript(script);
    Owner run(owner);
    run.mail.connection().setMail_Server(u"127.0.0.1"_s);
    run.mail.connection().setMail_Port(server.port());
    run.mail.setUser_ID(u"joe"_s);
    run.mail.setUser_Password(u"secret"_s);
    run.mail.connection().setSecurity(security);
    // Short enough that the rows with a silent server end quickly, and longer than the 100 ms that
    // the second Stop takes.
    run.mail.connection().setIdleTimeout(400);
    run.mail.setUIDLList(uidlBefore);
    run.mail.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.done, 1, 10000);
    // Gives a wrongly repeated OnDone the chance to arrive before the count is checked once more.
    QTest::qWait(20);
    QCOMPARE(run.done, 1);

    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    // A run that should succeed must play the script to its end. A run that should fail may leave
    // it early, so the check is waived there.
    QVERIFY2(server.scriptDone() || error != 0,
        qPrintable(u"the client left the script early: "_s + run.events.join(u" | "_s)
            + u" / server got: "_s + server.received().join(u" | "_s)));
    QCOMPARE(run.mail.lastError(), error);
    const QStringList errors = run.events.filter(QRegularExpression(u"^error "_s));
    // A cancelled run, code 14, reports no error event, just like a successful one. Each other
    // code must produce exactly one.
    QCOMPARE(errors.size(), error == 0 || error == 14 ? 0 : 1);
    if (error != 0 && error != 14)
        QVERIFY2(errors.first().startsWith(u"error %1 "_s.arg(error)), qPrintable(errors.first()));
    QCOMPARE(run.mail.Completed(), completed);
    QCOMPARE(run.delivered(), delivered);
    QCOMPARE(run.mail.UIDLList(), uidlAfter);
    // Looks for the wanted events in order and allows others in between. The position only moves
    // forward, so an event that came too early is not found.
    qsizetype at = 0;
    for (const QString &wanted : mustSee) {
        while (at < run.events.size() && run.events.at(at) != wanted)
            ++at;
        QVERIFY2(at < run.events.size(),
            qPrintable(u"missing \""_s + wanted + u"\" in: "_s + run.events.join(u" | "_s)));
    }
    // The first text is the preview if the run used one, otherwise the first loaded message or
    // piece. Whole lines are compared, so an empty string stands for an empty line in the text.
    if (!textLines.isEmpty()) {
        QVERIFY(!run.texts.isEmpty());
        for (const QString &line : textLines)
            QVERIFY2(run.texts.first().contains(line),
                qPrintable(line + u" not in: "_s + run.texts.first().join(u" | "_s)));
    }
    // After the run nothing of the last message is left over.
    QVERIFY(run.mail.Mail_Text().isEmpty());
    QVERIFY(run.mail.Mail_Subject().isEmpty());
}

void TestGetMail::startWhileRunning()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setScript(login() + uidl({}) + quit());
    Owner run { QString() };
    run.mail.connection().setMail_Server(u"127.0.0.1"_s);
    run.mail.connection().setMail_Port(server.port());
    run.mail.setUser_ID(u"joe"_s);
    run.mail.setUser_Password(u"secret"_s);
    run.mail.start();
    run.mail.start();
    // Checked with no event loop in between, so the second start must report info 9 before it
    // returns.
    QCOMPARE(run.events.count(u"info 9"_s), 1);
    QTRY_COMPARE(run.done, 1);
    // The refused start must not have opened another connection, and the first run must still
    // complete.
    QCOMPARE(server.connectionCount(), 1);
    QVERIFY(run.mail.Completed());
}

void TestGetMail::cancelBeforeRetrieval()
{
    // Stop before fetching has begun, and Cancel_GetMail: code 14, no error event, one OnDone.
    for (const bool useStop : { true, false }) {
        FakePop3Server server;
        QVERIFY(server.start());
        // The script hangs after USER, so no password has to be set: the client never gets as far
        // as PASS.
        server.setScript(QStringList { u"S: +OK"_s, u"C: USER joe"_s, u"HANG"_s });
        Owner run { QString() };
        run.mail.connection().setMail_Server(u"127.0.0.1"_s);
        run.mail.connection().setMail_Port(server.port());
        run.mail.setUser_ID(u"joe"_s);
        run.mail.start();
        // Waits until USER has reached the server, so that the stop hits a login in progress and
        // not a connection still being opened.
        QTRY_VERIFY(server.scriptDone());
        // During a message the first Stop would wait for its end. Before retrieval there is
        // nothing to finish, so it must act like cancel().
        if (useStop)
            run.mail.Stop();
        else
            run.mail.cancel();
        QTRY_COMPARE(run.done, 1);
        QCOMPARE(run.mail.lastError(), 14);
        QVERIFY(run.events.filter(u"error"_s).isEmpty());
        QVERIFY(!run.mail.Completed());
    }
}

void TestGetMail::startTlsInjectionIsDropped()
{
    // Holds the files for the test certificate and removes them when the test ends.
    QTemporaryDir dir;
    QSslCertificate cert;
    QSslKey key;
    QString why;
    QVERIFY2(loadSelfSignedCertificate(dir.path(), &cert, &key, &why), qPrintable(why));

    // A reply to USER smuggled in before the handshake: a client that kept it would take it as
    // the answer to USER after the handshake and send PASS.
    FakePop3Server server;
    QVERIFY(server.start());
    server.setTlsCertificate(cert, key);
    // Both replies travel in a single raw block, so the second can already be in the client's
    // buffer when the handshake starts. The wait after USER gives a client that kept it the time
    // to send PASS, which the script does not allow for at that point.
    server.setScript(
        QStringList { u"S: +OK"_s, u"C: STLS"_s, u"R: +OK begin TLS\\r\\n+OK injected\\r\\n"_s,
            u"TLS"_s, u"C: USER joe"_s, u"WAIT: 100"_s, u"S: -ERR no such user"_s });
    Owner run { QString() };
    run.mail.connection().setMail_Server(u"127.0.0.1"_s);
    run.mail.connection().setMail_Port(server.port());
    run.mail.setUser_ID(u"joe"_s);
    run.mail.setUser_Password(u"secret"_s);
    run.mail.connection().setSecurity(SecurityStartTls);
    // No authority vouches for a self-signed certificate, so the client accepts it by its
    // fingerprint. Without this the run would fail at the handshake and never reach USER.
    run.mail.connection().setAcceptedFingerprints({ LineConnection::fingerprintOf(cert) });
    run.mail.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.done, 1, 10000);
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QVERIFY(server.scriptDone());
    // Access Denied proves that the client took the encrypted -ERR as the answer to USER, not the
    // earlier +OK.
    QCOMPARE(run.mail.lastError(), 19);
}

// One kept piece is enough to keep the message, wherever it stands. The second and third rows
// differ in its position to show that later Delete answers do not outweigh it.
void TestGetMail::longTextInPieces_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("every piece answered Delete: deleted once, at its end") << u"delete"_s << true;
    QTest::newRow("the first piece kept: not deleted") << u"delete keep-delivery=1"_s << false;
    QTest::newRow("a middle piece kept: not deleted") << u"delete keep-delivery=2"_s << false;
}

void TestGetMail::longTextInPieces()
{
    // Display text over the limit goes out in pieces, each handed over on its own; a piece the
    // owner kept (it could not be stored) keeps the whole message on the server.
    QFETCH(QString, behaviour);
    QFETCH(bool, deleted);
    QStringList body;
    // Ten lines of 18 characters and two of 19, each with 2 for its line end, make 242 units. At
    // 120 per piece that needs at least three pieces, so the second one is a middle piece.
    for (int i = 0; i < 12; ++i)
        body << u"line %1 of the text"_s.arg(i);
    FakePop3Server server;
    QVERIFY(server.start());
    // DELE is expected once, after the complete message and not after each piece. If a piece was
    // kept, QUIT must follow directly.
    server.setScript(login() + uidl({ u"a"_s }) + c(u"RETR 1"_s) + message(u"Long"_s, body)
        + (deleted ? c(u"DELE 1"_s) + QStringList { u"S: +OK"_s } : QStringList()) + quit());
    Owner run(behaviour);
    run.mail.setMailTextLimit(120);
    run.mail.connection().setMail_Server(u"127.0.0.1"_s);
    run.mail.connection().setMail_Port(server.port());
    run.mail.setUser_ID(u"joe"_s);
    run.mail.setUser_Password(u"secret"_s);
    run.mail.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.done, 1, 10000);
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QCOMPARE(run.mail.lastError(), 0);
    // Guards the rows that name a piece: with fewer than three there would be no middle one to
    // keep.
    QVERIFY(run.texts.size() > 2);
    QStringList all;
    for (const QStringList &piece : std::as_const(run.texts)) {
        qsizetype units = 0;
        // The 2 stands for the line end, which counts towards the limit as well.
        for (const QString &line : piece)
            units += line.size() + 2;
        QVERIFY(units <= 120);
        all += piece;
    }
    // Splitting must not lose or cut a line: each body line has to turn up whole in one of the
    // pieces.
    for (const QString &line : std::as_const(body))
        QVERIFY(all.contains(line));
}

void TestGetMail::mailboxServerWithoutUidl()
{
    // The fake's mailbox mode, as the receive workflow's tests use it: no UIDL, preview, delete.
    FakePop3Server server;
    QVERIFY(server.start());
    // Here the server answers from a set of messages instead of a fixed script. Each entry is the
    // raw message and its identifier, and false switches UIDL off, which in turn makes the owner
    // turn the preview on.
    server.setMailbox(
        { { "Subject: A\r\n\r\nbody a\r\n", "ua" }, { "Subject: B\r\n\r\n.dot\r\n", "ub" } },
        false);
    // Neither skip nor delete-headers is given, so each message goes through TOP, RETR and DELE.
    Owner run(u"preview delete"_s);
    run.mail.connection().setMail_Server(u"127.0.0.1"_s);
    run.mail.connection().setMail_Port(server.port());
    run.mail.setUser_ID(u"joe"_s);
    run.mail.setUser_Password(u"secret"_s);
    run.mail.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.done, 1, 10000);
    QCOMPARE(run.mail.lastError(), 0);
    QCOMPARE(run.delivered(), QStringList({ u"A"_s, u"B"_s }));
    // The line must come through with its leading dot, although it has to be stuffed on the way.
    QVERIFY(run.texts.last().contains(u".dot"_s));
    // Both messages are gone from the mailbox, so the deletions were really carried out and not
    // merely requested.
    QVERIFY(server.messages().isEmpty());
    QCOMPARE(server.received().filter(u"TOP"_s), QStringList({ u"TOP 1 0"_s, u"TOP 2 0"_s }));
}

// Builds a main with a QCoreApplication, whose event loop the sockets and timers need, and without
// a display. The moc file is included afterwards because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestGetMail)
#include "tst_getmail.moc"
