// The SMTP reply parser, the address and greeting-name rules and dot-stuffing at the wire.

#include "core/net/dotstuffer.h"
#include "core/net/smtpreply.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks SMTP reply parsing, address validation, the greeting name, the PLAIN response and
// dot-stuffing against fixed expected values. Qt Test runs the private slots as tests; a slot
// ending in _data fills a table, and the slot with the same base name then runs once per row.
// QFETCH finds a column by its name and type, so both slots of such a pair must agree on these.
// The slots share no members, and each one builds its input from its row or from literals.
class TestSmtpReply : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("last line") << "250 OK"_ba << int(SmtpReply::Last) << 250 << "OK"_ba;
        QTest::newRow("continued line")
            << "250-STARTTLS"_ba << int(SmtpReply::Continued) << 250 << "STARTTLS"_ba;
        // Three digits are enough: with no fourth character the line counts as the last one and
        // its text is empty.
        QTest::newRow("bare code is a last line")
            << "354"_ba << int(SmtpReply::Last) << 354 << ""_ba;
        QTest::newRow("code and space only") << "221 "_ba << int(SmtpReply::Last) << 221 << ""_ba;
        QTest::newRow("negative") << "550 5.1.1 no such user"_ba << int(SmtpReply::Last) << 550
                                  << "5.1.1 no such user"_ba;
        QTest::newRow("first character alone is no reply")
            << "5xx nonsense"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        // The fourth character must be a space or a hyphen, so the second 0 in "2500" spoils the
        // line although "250" alone would be a valid code.
        QTest::newRow("no separator after the code")
            << "2500 OK"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("first digit 1 is no SMTP reply")
            << "150 OK"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("first digit 6") << "600 OK"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("second digit 6") << "260 OK"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("POP3 style") << "+OK ready"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("minus first") << "-ERR"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("two digits") << "25"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("empty") << ""_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
        QTest::newRow("tab separator") << "250\tOK"_ba << int(SmtpReply::Malformed) << 0 << ""_ba;
    }
    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        const SmtpReply reply = SmtpReply::parse(line);
        // The status column is an int, and QCOMPARE wants both sides of the same type, hence the
        // cast.
        QCOMPARE(int(reply.status), status);
        // The original line is kept for malformed input too, so this check stands outside the
        // condition below.
        QCOMPARE(reply.line, line);
        // Code and text are compared only for a well-formed reply; the 0 and the empty text in the
        // malformed rows are not checked.
        if (status != SmtpReply::Malformed) {
            QCOMPARE(reply.code, code);
            QCOMPARE(reply.text, text);
        }
        // 250 is positive and 550 negative, while 354 is neither: 354 / 100 is 3 and 354 is below
        // 400. A malformed line must answer false to both questions.
        QCOMPARE(reply.isPositive(), status != SmtpReply::Malformed && code / 100 == 2);
        QCOMPARE(reply.isNegative(), status != SmtpReply::Malformed && code >= 400);
    }

    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"joe@example.org"_s << true;
        QTest::newRow("dots and signs") << u"j.o+e_x-y!#$%&'*/=?^`{|}~@mail.example.org"_s << true;
        QTest::newRow("quoted local part") << u"\"joe smith\"@example.org"_s << true;
        // After the C++ escapes the local part is "a\"b" with its outer quotes: a backslash lets a
        // quote stand inside a quoted local part.
        QTest::newRow("quoted pair") << u"\"a\\\"b\"@example.org"_s << true;
        QTest::newRow("IPv4 literal") << u"joe@[127.0.0.1]"_s << true;
        // The literal is the tag "IPv6:" followed by the address "::1", which gives three colons
        // in a row.
        QTest::newRow("IPv6 literal") << u"joe@[IPv6:::1]"_s << true;
        QTest::newRow("single label domain") << u"root@localhost"_s << true;
        QTest::newRow("CR inside") << u"joe@example.org\rRSET"_s << false;
        QTest::newRow("LF inside") << u"joe@example.org\nDATA"_s << false;
        // Placed between the angle brackets of an envelope command, this text would close the
        // bracket, end the line and start a second command.
        QTest::newRow("CR LF command") << u"a@b.c>\r\nRCPT TO:<evil@x.y"_s << false;
        // The _s literal takes its length from the array, so the NUL does not end the string and
        // the check sees the characters after it.
        QTest::newRow("NUL inside") << u"joe\0x@example.org"_s << false;
        QTest::newRow("angle brackets") << u"Joe <joe@example.org>"_s << false;
        QTest::newRow("closing bracket") << u"joe@example.org> SIZE=1"_s << false;
        QTest::newRow("two addresses") << u"a@example.org, b@example.org"_s << false;
        QTest::newRow("space in local part") << u"joe smith@example.org"_s << false;
        QTest::newRow("no at") << u"joe"_s << false;
        QTest::newRow("nothing after at") << u"joe@"_s << false;
        QTest::newRow("nothing before at") << u"@example.org"_s << false;
        QTest::newRow("double dot") << u"jo..e@example.org"_s << false;
        QTest::newRow("leading dot") << u".joe@example.org"_s << false;
        QTest::newRow("domain with space") << u"joe@exa mple.org"_s << false;
        QTest::newRow("domain trailing dot") << u"joe@example.org."_s << false;
        QTest::newRow("domain label hyphen") << u"joe@-example.org"_s << false;
        QTest::newRow("non-ASCII") << u"jöe@example.org"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("bad literal") << u"joe@[1.2.3]"_s << false;
        QTest::newRow("unquoted quote") << u"jo\"e@example.org"_s << false;
    }
    void address()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        const std::optional<QString> problem = Smtp::addressProblem(address);
        // The function returns a description of the problem, so an empty optional means the
        // address is valid.
        QCOMPARE(!problem.has_value(), valid);
        if (problem)
            QVERIFY(!problem->isEmpty());
    }

    void greetingName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("fully qualified")
            << u"mail.example.org"_s << QString() << u"10.0.0.5"_s << "mail.example.org"_ba;
        // A host without a dot is joined to the domain: "box" and "example.org" give
        // "box.example.org".
        QTest::newRow("host plus domain")
            << u"box"_s << u"example.org"_s << u"10.0.0.5"_s << "box.example.org"_ba;
        QTest::newRow("no domain: IPv4 literal")
            << u"box"_s << QString() << u"10.0.0.5"_s << "[10.0.0.5]"_ba;
        QTest::newRow("no domain: IPv6 literal")
            << u"box"_s << QString() << u"::1"_s << "[IPv6:::1]"_ba;
        // An IPv4 address mapped into IPv6 is written in its plain IPv4 form, without the IPv6
        // tag.
        QTest::newRow("mapped IPv4")
            << u"box"_s << QString() << u"::ffff:127.0.0.1"_s << "[127.0.0.1]"_ba;
        // The domain is not appended to "localhost"; the local address is used instead.
        QTest::newRow("localhost names no one")
            << u"localhost"_s << u"localdomain"_s << u"127.0.0.1"_s << "[127.0.0.1]"_ba;
        QTest::newRow("underscore is no domain")
            << u"my_box.example.org"_s << QString() << u"10.0.0.5"_s << "[10.0.0.5]"_ba;
        // An empty string makes a null QHostAddress, and the name then falls back to the IPv4
        // loopback literal.
        QTest::newRow("nothing known") << QString() << QString() << QString() << "[127.0.0.1]"_ba;
    }
    void greetingName()
    {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QFETCH(QString, local);
        QFETCH(QByteArray, name);
        QCOMPARE(Smtp::greetingName(host, domain, QHostAddress(local)), name);
    }

    // The message is an empty identity, NUL, user, NUL, password, in base64. Here that is 1 + 3 +
    // 1 + 16 = 21 bytes, which become 28 characters without padding.
    void plainResponse()
    {
        // RFC 4616 section 4's example, without an authorization identity.
        QCOMPARE(Smtp::plainResponse(u"tim"_s, u"tanstaaftanstaaf"_s),
            "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"_ba);
    }

    void dotStuffing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("plain lines") << "a\r\nb\r\n"_ba
                                     << "a\r\nb\r\n.\r\n"_ba;
        // A line holding a single dot goes out as two, so it can't be taken for the end of the
        // data; the dot closing "c." stays single.
        QTest::newRow("every line starting with a dot") << ".a\r\n..b\r\n.\r\nc.\r\n"_ba
                                                        << "..a\r\n...b\r\n..\r\nc.\r\n.\r\n"_ba;
        QTest::newRow("first byte a dot") << ".\r\n"_ba
                                          << "..\r\n.\r\n"_ba;
        QTest::newRow("bare LF becomes CR LF") << "a\nb\n.c\n"_ba
                                               << "a\r\nb\r\n..c\r\n.\r\n"_ba;
        // The dot after the bare CR starts a line and is doubled. The last line has no end of its
        // own, so CR LF is added before the final dot.
        QTest::newRow("bare CR becomes CR LF") << "a\rb\r.c"_ba
                                               << "a\r\nb\r\n..c\r\n.\r\n"_ba;
        // The first CR ends a line by itself and the CR LF after it ends an empty one, so two line
        // ends go out.
        QTest::newRow("CR CR LF") << "a\r\r\nb\r\n"_ba
                                  << "a\r\n\r\nb\r\n.\r\n"_ba;
        QTest::newRow("no line end at the end") << "a\r\n.b"_ba
                                                << "a\r\n..b\r\n.\r\n"_ba;
        QTest::newRow("CR at the end") << "a\r"_ba
                                       << "a\r\n.\r\n"_ba;
        // Empty data yields the final dot line alone, with no CR LF before it.
        QTest::newRow("empty") << ""_ba
                               << ".\r\n"_ba;
        QTest::newRow("a dot inside a line") << "a.b\r\n"_ba
                                             << "a.b\r\n.\r\n"_ba;
    }
    // Every way of cutting the data into two or three blocks gives the same wire bytes.
    void dotStuffing()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        // The blocks are [0, i), [i, j) and [j, size). Both bounds may reach the size, so empty
        // blocks are covered too; two bytes such as "a\r" give 6 cuts, one of them between CR and
        // what follows.
        for (qsizetype i = 0; i <= data.size(); ++i) {
            for (qsizetype j = i; j <= data.size(); ++j) {
                // A stuffer carries its line position from one block to the next, so each cut
                // needs a fresh one.
                DotStuffer stuffer;
                QByteArray out = stuffer.feed(QByteArrayView(data).first(i));
                out += stuffer.feed(QByteArrayView(data).sliced(i, j - i));
                out += stuffer.feed(QByteArrayView(data).sliced(j));
                out += stuffer.finish();
                // Percent-encoding makes CR and LF visible in the failure message, which also
                // names the cut.
                QVERIFY2(out == wire,
                    qPrintable(u"cut at %1 and %2: %3"_s.arg(i).arg(j).arg(
                        QString::fromLatin1(out.toPercentEncoding()))));
            }
        }
    }
    // After reset the next byte counts as the start of new data, so its dot is doubled and nothing
    // of "abc" appears. Without finish() the output has no final dot line.
    void dotStufferReset()
    {
        DotStuffer stuffer;
        stuffer.feed("abc\r");
        stuffer.reset();
        QCOMPARE(stuffer.feed(".x\r\n"), "..x\r\n"_ba);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSmtpReply)
#include "tst_smtpreply.moc"
