// SendMail filled from a whole outgoing message: every part lands in its property, what was
// held before is replaced, and what the message does not carry stays.

#include "core/net/sendmail.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The tests fill a SendMail and read its getters back without calling start(), so no server or
// event loop is involved and a failure points at the copying itself.
class TestSendMailMessage : public QObject
{
    Q_OBJECT

private slots:
    void takesEveryPart();
    void replacesWhatWasHeld();
};

void TestSendMailMessage::takesEveryPart()
{
    TOutgoingMessage message;
    message.fromName = u"Ann Example"_s;
    message.fromAddress = u"ann@example.org"_s;
    message.to = { { u"bob@example.org"_s, u"Bob"_s }, { u"carl@example.org"_s, {} } };
    message.cc = { { u"dora@example.org"_s, u"Dora, D."_s } };
    message.bcc = { { u"eve@example.org"_s, {} } };
    message.subject = u"Lunch"_s;
    message.text = { u"Noon?"_s, QString(), u"Ann"_s };
    message.headers = { u"Organization: Example"_s, u"X-Mailer: Mavrel"_s };
    TSendAttachment first;
    first.Location = u"/tmp/a.txt"_s;
    first.FileName = u"a.txt"_s;
    TSendAttachment second;
    second.Location = u"/tmp/b.png"_s;
    second.FileName = u"b.png"_s;
    message.attachments = { first, second };

    SendMail client;
    client.setMessage(message);
    QCOMPARE(client.FROM_Name(), message.fromName);
    QCOMPARE(client.FROM_Address(), message.fromAddress);
    QCOMPARE(client.ListTo(), QStringList({ u"bob@example.org|Bob"_s, u"carl@example.org"_s }));
    QCOMPARE(client.Listcc(), QStringList { u"dora@example.org|Dora, D."_s });
    QCOMPARE(client.ListBcc(), QStringList { u"eve@example.org"_s });
    QCOMPARE(client.Subject(), message.subject);
    QCOMPARE(client.MailText(), message.text);
    QCOMPARE(client.Headers(), message.headers);
    // Attachments() gives the locations, not the announced names, in the order the message lists
    // them.
    QCOMPARE(client.Attachments(), QStringList({ first.Location, second.Location }));
}

void TestSendMailMessage::replacesWhatWasHeld()
{
    SendMail client;
    // Each list gets an old value first, so an append in place of a replacement would show up as a
    // leftover entry.
    client.setListTo({ u"old@example.org"_s });
    client.setListBcc({ u"hidden@example.org"_s });
    client.setHeaders({ u"X-Old: 1"_s });
    TSendAttachment held;
    held.Location = u"/tmp/old.bin"_s;
    client.AddAttachment(held);
    client.setEnvelopeSender(u"me@example.org"_s);
    client.setTO_Address(u"first@example.org"_s);

    TOutgoingMessage message;
    message.fromAddress = u"ann@example.org"_s;
    message.to = { { u"bob@example.org"_s, {} } };
    // This message sets only the sender and one recipient. Its empty Bcc, header and attachment
    // lists must therefore clear the held ones; a leftover Bcc would send the new message to
    // somebody it never named.
    client.setMessage(message);
    QCOMPARE(client.ListTo(), QStringList { u"bob@example.org"_s });
    QVERIFY(client.ListBcc().isEmpty());
    QVERIFY(client.Headers().isEmpty());
    QVERIFY(client.Attachments().isEmpty());
    // Not parts of a message: they stay as set.
    QCOMPARE(client.EnvelopeSender(), u"me@example.org"_s);
    QCOMPARE(client.TO_Address(), u"first@example.org"_s);
}

QTEST_GUILESS_MAIN(TestSendMailMessage)
#include "tst_sendmailmessage.moc"
