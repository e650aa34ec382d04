// The stored copy of a message written here: the header block line for line, the index
// fields, the sender address, and the Date and Message-ID fields of the message sent.

#include "core/compose/headerblock.h"
#include "core/settings/settings.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// Checks the copy kept of a written message: BuildHeaderBlock turns a HeaderBlockInput into lines,
// and StoredMessage adds the signature and the index fields. The settings from user pass through
// HeaderBlockFromSettings to give the sender part, and the slots fill in recipients, date and
// text. This instant is shared by several slots; its offset of 3600 seconds appears as +0100 in
// SentMessageFields, while the stored date leaves the zone out. QLocale::c() is passed where
// English day and month names are expected, so the result does not vary with the machine.
const QDateTime When(QDate(1996, 11, 23), QTime(14, 5, 9), QTimeZone(3600));

TSettings user(const QString &retAddress)
{
    TSettings s;
    s.Name = u"Pat Doe"_s;
    s.ID = u"pat"_s;
    s.POP3Server = u"pop.example.org"_s;
    s.RetAddress = retAddress;
    s.Organization = u"Doe & Co"_s;
    return s;
}

} // namespace

class TestHeaderBlock : public QObject
{
    Q_OBJECT

private slots:
    void senderAddress_data();
    void senderAddress();
    void storedDate_data();
    void storedDate();
    void block_data();
    void block();
    void indexFrom_data();
    void indexFrom();
    void storedMessage();
    void sentFields();
};

void TestHeaderBlock::senderAddress_data()
{
    QTest::addColumn<QString>("retAddress");
    QTest::addColumn<QString>("address");
    QTest::newRow("return address set") << u"me@home.net"_s << u"me@home.net"_s;
    QTest::newRow("no return address") << QString() << u"pat@pop.example.org"_s;
}

void TestHeaderBlock::senderAddress()
{
    QFETCH(QString, retAddress);
    const TSettings s = user(retAddress);
    QTEST(SenderAddress(s), "address");
    // The copy names the same sender as the envelope.
    QCOMPARE(BuildHeaderBlock(HeaderBlockFromSettings(s), QLocale::c()).first(),
        u"From: Pat Doe <"_s + SenderAddress(s) + u'>');
}

void TestHeaderBlock::storedDate_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("example form") << When << QLocale::c() << u"Sat, 23 Nov 1996 14:05:09"_s;
    // This time is built without a zone and so is local time, but only its own clock fields are
    // printed, so the machine's zone does not change the text.
    QTest::newRow("day without zero, hour with zero") << QDateTime(QDate(2026, 3, 1),
        QTime(7, 0, 0)) << QLocale::c() << u"Sun, 1 Mar 2026 07:00:00"_s;
    // Weekday and month come from Qt's German locale data, whose short forms end in a dot. The
    // order of the parts and the 24-hour time are the same as in English.
    QTest::newRow("German names") << When << QLocale(QLocale::German)
                                  << u"Sa., 23 Nov. 1996 14:05:09"_s;
}

void TestHeaderBlock::storedDate()
{
    QFETCH(QDateTime, when);
    QFETCH(QLocale, locale);
    QTEST(StoredDate(when, locale), "text");
}

void TestHeaderBlock::block_data()
{
    QTest::addColumn<QList<TRecipient>>("to");
    QTest::addColumn<QList<TRecipient>>("cc");
    QTest::addColumn<QList<TRecipient>>("bcc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("organization");
    QTest::addColumn<QStringList>("lines");

    // Every row ends alike: X-Mailer is the last field, one empty line separates the fields from
    // the text, and the second empty line belongs to the text itself.
    const QStringList tail { u"X-Mailer: Mavrel 1.0"_s, QString(), u"Body line"_s, QString(),
        u"end"_s };
    QTest::newRow("one address-book entry, subject")
        << QList<TRecipient> { { u"A"_s, u"Ann"_s } } << QList<TRecipient> {}
        << QList<TRecipient> {} << u"Hi"_s << u"Doe & Co"_s
        << QStringList { u"From: Pat Doe <pat@pop.example.org>"_s, u"To: Ann <A>"_s,
               u"Date: Sat, 23 Nov 1996 14:05:09"_s, u"Subject: Hi"_s, u"Organization: Doe & Co"_s }
            + tail;
    // The two empty fields differ: Subject disappears, while "Organization: " stays with its
    // trailing blank.
    QTest::newRow("empty subject leaves the line out, empty organization stays")
        << QList<TRecipient> { { u"A"_s, u"Ann"_s } } << QList<TRecipient> {}
        << QList<TRecipient> {} << QString() << QString()
        << QStringList { u"From: Pat Doe <pat@pop.example.org>"_s, u"To: Ann <A>"_s,
               u"Date: Sat, 23 Nov 1996 14:05:09"_s, u"Organization: "_s }
            + tail;
    // The blank between name and bracket is written even when the name is empty, so "To:" is
    // followed by two blanks.
    QTest::newRow("typed To and Bcc: a blank before the bracket")
        << QList<TRecipient> { { u"a@x"_s, {} } } << QList<TRecipient> {}
        << QList<TRecipient> { { u"b@y"_s, {} } } << u"s"_s << u"O"_s
        << QStringList { u"From: Pat Doe <pat@pop.example.org>"_s, u"To:  <a@x>"_s,
               u"Bcc:  <b@y>"_s, u"Date: Sat, 23 Nov 1996 14:05:09"_s, u"Subject: s"_s,
               u"Organization: O"_s }
            + tail;
    // Each recipient gets a line of its own, first To, then cc, then Bcc. The name "Lee, Ann" is
    // written without quotes despite its comma.
    QTest::newRow("every list in order, lower-case cc")
        << QList<TRecipient> { { u"t1@x"_s, u"T1"_s }, { u"t2@x"_s, u"T2"_s } }
        << QList<TRecipient> { { u"c@x"_s, u"Lee, Ann"_s } }
        << QList<TRecipient> { { u"b@x"_s, u"B"_s } } << u"s"_s << u"O"_s
        << QStringList { u"From: Pat Doe <pat@pop.example.org>"_s, u"To: T1 <t1@x>"_s,
               u"To: T2 <t2@x>"_s, u"cc: Lee, Ann <c@x>"_s, u"Bcc: B <b@x>"_s,
               u"Date: Sat, 23 Nov 1996 14:05:09"_s, u"Subject: s"_s, u"Organization: O"_s }
            + tail;
}

void TestHeaderBlock::block()
{
    HeaderBlockInput input = HeaderBlockFromSettings(user(QString()));
    QFETCH(QList<TRecipient>, to);
    QFETCH(QList<TRecipient>, cc);
    QFETCH(QList<TRecipient>, bcc);
    QFETCH(QString, subject);
    QFETCH(QString, organization);
    input.to = to;
    input.cc = cc;
    input.bcc = bcc;
    input.subject = subject;
    input.organization = organization;
    input.date = When;
    input.text = { u"Body line"_s, QString(), u"end"_s };
    QTEST(BuildHeaderBlock(input, QLocale::c()), "lines");
}

void TestHeaderBlock::indexFrom_data()
{
    QTest::addColumn<QList<TRecipient>>("to");
    QTest::addColumn<QList<TRecipient>>("cc");
    QTest::addColumn<QList<TRecipient>>("bcc");
    QTest::addColumn<QString>("from");
    // b has no name, so its index field starts with the blank that precedes the bracket.
    const TRecipient t { u"t@x"_s, u"T"_s }, c { u"c@x"_s, u"C"_s }, b { u"b@x"_s, {} };
    // The first entry of the first list that is not empty counts, in the order To, cc, Bcc; the
    // second To entry plays no part.
    QTest::newRow("first To") << QList<TRecipient> { t, c } << QList<TRecipient> { c }
                              << QList<TRecipient> { b } << u"T <t@x>"_s;
    QTest::newRow("no To: first cc") << QList<TRecipient> {} << QList<TRecipient> { c, t }
                                     << QList<TRecipient> { b } << u"C <c@x>"_s;
    QTest::newRow("Bcc only, no name")
        << QList<TRecipient> {} << QList<TRecipient> {} << QList<TRecipient> { b } << u" <b@x>"_s;
    QTest::newRow("none") << QList<TRecipient> {} << QList<TRecipient> {} << QList<TRecipient> {}
                          << QString();
}

void TestHeaderBlock::indexFrom()
{
    QFETCH(QList<TRecipient>, to);
    QFETCH(QList<TRecipient>, cc);
    QFETCH(QList<TRecipient>, bcc);
    QTEST(IndexFromField(to, cc, bcc), "from");
}

void TestHeaderBlock::storedMessage()
{
    HeaderBlockInput input = HeaderBlockFromSettings(user(u"me@home.net"_s));
    input.cc = { { u"c@x"_s, u"C"_s } };
    input.subject = u"Hi"_s;
    input.date = When;
    input.text = { u"Body"_s };
    // Appended to the text line for line, the first line with its single blank and the last with
    // its trailing blank kept.
    const QStringList signature { u" "_s, u"Pat"_s, u"-- "_s };
    const MessageRecord r = StoredMessage(input, signature, QLocale::c());
    QCOMPARE(r.Text,
        (QStringList { u"From: Pat Doe <me@home.net>"_s, u"cc: C <c@x>"_s,
            u"Date: Sat, 23 Nov 1996 14:05:09"_s, u"Subject: Hi"_s, u"Organization: Doe & Co"_s,
            u"X-Mailer: Mavrel 1.0"_s, QString(), u"Body"_s, u" "_s, u"Pat"_s, u"-- "_s }));
    // For a message written here the index field From names a recipient, not the sender. With no
    // To entry it is the first cc, and the record's own To stays empty.
    QCOMPARE(r.From, u"C <c@x>"_s);
    QCOMPARE(r.Subject, u"Hi"_s);
    QCOMPARE(r.Date, u"Sat, 23 Nov 1996 14:05:09"_s);
    QCOMPARE(r.Flag, 'U');
    QCOMPARE(r.AttachStart, 0);
    QCOMPARE(r.To, QString());
}

void TestHeaderBlock::sentFields()
{
    const QStringList fields = SentMessageFields(When, u"me@home.net"_s, 0x1234abcd, 0x9);
    // Checked before at(0) and at(1), which must not be called beyond the end of the list.
    QCOMPARE(fields.size(), 2);
    // The encoder's form: English names and the numeric zone, whatever the locale.
    QCOMPARE(fields.at(0), u"Date: Sat, 23 Nov 1996 14:05:09 +0100"_s);
    // The two numbers are written as eight hex digits each, so 0x9 is padded to 00000009. After
    // the dot come the milliseconds since the epoch in base 36, then the domain of the sender
    // address.
    QCOMPARE(fields.at(1),
        u"Message-ID: <1234abcd00000009."_s + QString::number(When.toMSecsSinceEpoch(), 36)
            + u"@home.net>"_s);
    // Another random part, another identifier; no domain, localhost.
    QVERIFY(SentMessageFields(When, u"me@home.net"_s, 1, 2).at(1) != fields.at(1));
    QVERIFY(SentMessageFields(When, u"nobody"_s, 1, 2).at(1).endsWith(u"@localhost>"_s));
}

QTEST_GUILESS_MAIN(TestHeaderBlock)
#include "tst_headerblock.moc"
