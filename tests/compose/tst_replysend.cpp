// Replies and forwards from start to end: a message received from dovecot by the receive pass
// into a real store, answered or forwarded with its attachments, sent with SendMail to aiosmtpd
// and read back there.

#include "core/compose/composefilling.h"
#include "core/compose/headerblock.h"
#include "core/mime/headerfields.h"
#include "core/mime/messageencoder.h"
#include "core/net/sendmail.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"
#include "dovecotfixture.h"
#include "receivetestkit.h"
#include "smtppeer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// The unfolded value of the first header field of that name in raw message bytes.
QByteArray rawField(const QByteArray &raw, const QByteArray &name)
{
    // Only the bytes before the first blank line are searched, so a body line that looks like a
    // field is not taken for one. Without a blank line indexOf gives -1, left() gives nothing, and
    // the result is empty.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    QList<QByteArray> fields;
    for (const QByteArray &line : raw.left(end).split('\n')) {
        // The split at LF leaves the CR on each line; it has to go before lines are joined, or a
        // folded value would hold a CR in its middle.
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // A line that starts with a blank or tab continues the field above. The blank is kept, so
        // "a", CR LF, " b" is read as "a b".
        if (!fields.isEmpty() && (l.startsWith(' ') || l.startsWith('\t')))
            fields.last() += l;
        else
            fields += l;
    }
    for (const QByteArray &f : std::as_const(fields)) {
        const qsizetype colon = f.indexOf(':');
        // A position of 0 or -1 means no field name. Of several fields with the same name the
        // first wins, so a doubled field goes unnoticed here; the redirect test counts names for
        // that.
        if (colon > 0 && f.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return f.mid(colon + 1).trimmed();
    }
    return {};
}

TReceiveAccount accountOf(const DovecotFixture &dovecot)
{
    TReceiveAccount account;
    account.Server = dovecot.host();
    account.Port = dovecot.pop3Port();
    account.UserID = dovecot.user();
    account.Password = dovecot.password();
    account.DeleteFromHost = true;
    account.UIDLFileName = UIDLFileNameFor(0);
    return account;
}

// One receive pass to its end; false with the boxes it showed when it did not complete.
bool receive(ReceiveStoreFixture &env, const DovecotFixture &dovecot, QString &problems)
{
    // The pass lives on the stack and is also the context of the connection, so the lambda with
    // its reference to problems is gone when this function returns.
    TReceivePass pass(accountOf(dovecot), env.mailbox(), env.attachments(), nullptr, {});
    QObject::connect(&pass, &TReceivePass::errorBox, &pass,
        [&](const QString &caption, const QString &text) { problems += caption + u'|' + text; });
    // The spy has to exist before start(), and finished() is asked before waiting, because wait()
    // sees only signals that come after it is called. A pass that ended inside start() would
    // otherwise cost the whole 60 seconds.
    QSignalSpy done(&pass, &TReceivePass::passFinished);
    pass.start();
    if (!pass.finished())
        done.wait(60000);
    // The result of the wait is not used. A pass that timed out and one that ended early are told
    // apart from success by completed().
    return pass.completed();
}

// Sends a message to the peer as the compose window does; false with the errors when the
// server did not take it.
bool send(SendMail &mail, const SmtpPeer &smtp, QString &problems)
{
    mail.setSMTP_Server(smtp.host());
    mail.setSMTP_Port(smtp.port());
    // The handler is connected before start(), so errors raised while the sending begins are
    // collected too, one "code text" line each.
    QObject::connect(&mail, &SendMail::OnMailError, &mail, [&](int code, const QString &text) {
        problems += QString::number(code) + u' ' + text + u'\n';
    });
    QSignalSpy done(&mail, &SendMail::OnDone);
    mail.start();
    done.wait(60000);
    // The peer's log goes behind the collected errors, which shows the server's side of the talk
    // even when SendMail reported nothing before the timeout.
    if (!mail.Finished())
        problems += smtp.log();
    return mail.Finished();
}

} // namespace

// Each server test builds its own dovecot, SMTP peer and store, so a message is number 1 in its
// inbox whatever ran before. Qt Test runs replyReachesTheSender once for each row of the _data
// slot, which it finds by that name. The redirect test needs no server: it feeds the encoder
// directly and parses the bytes.
class tst_ReplySend : public QObject
{
    Q_OBJECT

private slots:
    void replyReachesTheSender_data();
    void replyReachesTheSender();
    void forwardCarriesTheAttachment();
    void redirectKeepsTheMessageOwnFields();
};

void tst_ReplySend::replyReachesTheSender_data()
{
    // The first two columns are raw header bytes as the server delivers them; the last two are the
    // decoded values the reply must be addressed to.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("extraHeaders");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");

    // The full name is expected back, so the row fails if the reply takes its recipient from a
    // shortened copy instead of the stored header.
    QTest::newRow("a name longer than the index field")
        << QByteArray("Bartholomew Featherstonehaugh-Worthington of the Long Names Society "
                      "<bartholomew.featherstonehaugh@long-domain.example.org>")
        << QByteArray() << u"bartholomew.featherstonehaugh@long-domain.example.org"_s
        << u"Bartholomew Featherstonehaugh-Worthington of the Long Names Society"_s;
    // Both fields are present with different addresses, and the answer has to go to the Reply-To
    // one.
    QTest::newRow("Reply-To") << QByteArray("Ann <ann@example.org>")
                              << QByteArray("Reply-To: The List <list@example.org>\r\n")
                              << u"list@example.org"_s << u"The List"_s;
    // The comma is written =2C inside an encoded word, so it belongs to the name and does not
    // separate two addresses. White space between two neighbouring encoded words is dropped on
    // decoding, which is why "of" and "very" are expected joined as "ofvery".
    QTest::newRow("an encoded name with a comma, folded")
        << QByteArray("=?UTF-8?Q?M=C3=BCller=2C_J=C3=B6rg_from_the_department_of?=\r\n"
                      " =?UTF-8?Q?very_long_names?= <joerg@example.de>")
        << QByteArray() << u"joerg@example.de"_s
        << u"Müller, Jörg from the department ofvery long names"_s;
}

void tst_ReplySend::replyReachesTheSender()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, extraHeaders);
    QFETCH(QString, address);
    QFETCH(QString, name);

    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    auto smtp = SmtpPeer::started();
    QVERIFY2(smtp->isRunning(), qPrintable(smtp->error()));
    ReceiveStoreFixture env;
    // An encoded subject longer than the index keeps.
    QByteArray raw = ReceiveTestKit::message(1, 3000, false, from, extraHeaders);
    // The replacement relies on the exact subject line the kit writes for message 1. If that
    // changed, nothing would be replaced and the subject comparison below would fail. =DC and =FC
    // are Ü and ü in ISO-8859-1.
    raw.replace("Subject: Message 1",
        "Subject: =?ISO-8859-1?Q?=DCber_die_Sitzung_am_Montag_und_die_Tagesordnung_daf=FCr?=");
    dovecot->addMessage(raw);

    QString problems;
    QVERIFY2(receive(env, *dovecot, problems), qPrintable(problems));
    const std::optional<MessageRecord> stored = env.mailbox().read(PrimaryMailbox::Inbox, 1);
    QVERIFY(stored.has_value());

    const ComposeFilling f = ReplyFilling(*stored, env.settings());
    // A recipient travels from the filling to SendMail as one string, address first, then "|" and
    // the name.
    QCOMPARE(f.to, QStringList { address + u'|' + name });
    const QString subject = u"Re: Über die Sitzung am Montag und die Tagesordnung dafür"_s;
    QCOMPARE(f.subject, subject);

    // Sent as the compose window sends it.
    SendMail mail;
    mail.setFROM_Name(u"Joe User"_s);
    mail.setFROM_Address(u"joe@example.net"_s);
    mail.setListTo(f.to);
    mail.setSubject(f.subject);
    mail.setMailText(f.text);
    mail.setHeaders(f.headers);
    QVERIFY2(send(mail, *smtp, problems), qPrintable(problems));

    QString parseError;
    const QList<SmtpPeer::Message> got = smtp->messages(&parseError);
    QVERIFY2(got.size() == 1, qPrintable(parseError));
    const SmtpPeer::Message &m = got.first();
    // The envelope carries the bare address, while the To field checked next carries the name as
    // well. For the name with a comma, that check also shows it was quoted or encoded: otherwise
    // the parser would see two recipients.
    QCOMPARE(m.envelope.recipients, QStringList { address });
    QCOMPARE(m.to, (QList<SmtpPeer::Address> { { name, address } }));
    QCOMPARE(m.subject, subject);
    QVERIFY2(m.defects.isEmpty(), qPrintable(m.defects.join(u'\n')));
    const QByteArray sent = smtp->rawMessage(0);
    // Both threading fields are read from the raw message and unfolded, so a fold made by the
    // encoder does not matter. Here References holds just the ID of the answered message, the same
    // value as In-Reply-To.
    QCOMPARE(rawField(sent, "In-Reply-To"), QByteArray("<m1@example.org>"));
    QCOMPARE(rawField(sent, "References"), QByteArray("<m1@example.org>"));
    QVERIFY(m.text.contains(u"> Line 1 of message 1: "_s));
}

void tst_ReplySend::forwardCarriesTheAttachment()
{
    auto dovecot = DovecotFixture::started();
    QVERIFY2(dovecot->isRunning(), qPrintable(dovecot->error()));
    auto smtp = SmtpPeer::started();
    QVERIFY2(smtp->isRunning(), qPrintable(smtp->error()));
    ReceiveStoreFixture env;
    dovecot->addMessage(ReceiveTestKit::message(2, 6000, true));
    QString problems;
    QVERIFY2(receive(env, *dovecot, problems), qPrintable(problems));
    const std::optional<MessageRecord> stored = env.mailbox().read(PrimaryMailbox::Inbox, 1);
    QVERIFY(stored.has_value());
    // The record refers to its attachments by a range, AttachStart to AttachEnd, which
    // ReadMessageAttachments turns into the records the fillings need.
    QVERIFY(stored->AttachStart > 0);

    QList<TMIMEAttachment> records;
    QString error;
    QVERIFY2(ReadMessageAttachments(env.attachments(), *stored, records, error), qPrintable(error));
    QCOMPARE(records.size(), 1);
    const ComposeFilling forward = ForwardFilling(*stored, records, env.settings());
    const ComposeFilling redirect = RedirectFilling(*stored, records, env.settings());
    QCOMPARE(forward.attachments.size(), 1);
    // Forward and redirect take the same attachment list from the same records, so sending only
    // the forward below covers the files of both.
    QCOMPARE(redirect.attachments, forward.attachments);
    const TSendAttachment &a = forward.attachments.first();
    QCOMPARE(a.FileName, u"file2.bin"_s);
    QCOMPARE(a.MimeType, u"application/octet-stream"_s);
    // The descriptor names the store's own data file.
    QCOMPARE(a.Location, records.first().Location);
    // The filling holds a path into the store and no copy, so env and its files have to stay until
    // the sending is over.
    QVERIFY(a.Location.startsWith(env.attachments().AttachmentDirectory()));
    QFile data(a.Location);
    QVERIFY(data.open(QIODevice::ReadOnly));
    // The store's file holds the decoded bytes, not the transfer encoding they came in. The same
    // 6000 bytes are compared again after the trip through SMTP.
    QCOMPARE(data.readAll(), ReceiveTestKit::attachmentData(2, 6000));

    SendMail mail;
    mail.setFROM_Name(u"Joe User"_s);
    mail.setFROM_Address(u"joe@example.net"_s);
    mail.setListTo({ u"ann@example.org|Ann"_s });
    mail.setSubject(forward.subject);
    mail.setMailText(forward.text);
    for (const TSendAttachment &attachment : forward.attachments)
        mail.AddAttachment(attachment);
    QVERIFY2(send(mail, *smtp, problems), qPrintable(problems));
    QString parseError;
    const QList<SmtpPeer::Message> got = smtp->messages(&parseError);
    QVERIFY2(got.size() == 1, qPrintable(parseError));
    QCOMPARE(got.first().subject, u"FWD: Message 2"_s);
    QCOMPARE(got.first().attachments.size(), 1);
    QCOMPARE(got.first().attachments.first().filename, u"file2.bin"_s);
    QCOMPARE(got.first().attachments.first().data, ReceiveTestKit::attachmentData(2, 6000));
    QVERIFY(got.first().text.contains(u"Original Sender:\r\nSender 2: sender2@example.org\r\n"_s));

    // A range that reaches past the records is refused with the store's reason.
    MessageRecord broken = *stored;
    // The store holds one attachment, so an end five past the start points at records that do not
    // exist. The change is made on a copy, which leaves the record read from the inbox as it was.
    broken.AttachEnd = broken.AttachStart + 5;
    QVERIFY(!ReadMessageAttachments(env.attachments(), broken, records, error));
    QVERIFY(!error.isEmpty());
}

// What the encoder makes of a redirect: the author's From, the message's own Date and
// Message-ID, the Resent- fields of the user, read back by Python's email package.
void tst_ReplySend::redirectKeepsTheMessageOwnFields()
{
    MessageRecord m;
    // The record is made by hand: header lines, an empty string as the blank line between header
    // and body, then one body line.
    m.Text = QStringList { u"From: Ann Author <ann@example.org>"_s, u"To: joe@example.net"_s,
        u"Subject: Minutes"_s, u"Date: Tue, 1 Dec 2026 09:05:00 +0100"_s,
        u"Message-ID: <orig@example.org>"_s, QString(), u"the minutes"_s };
    TSettings settings;
    // No mail address is set as such. The one expected in Resent-From below comes from ID and
    // POP3Server joined by "@".
    settings.Name = u"Joe User"_s;
    settings.ID = u"joe"_s;
    settings.POP3Server = u"example.net"_s;
    const ComposeFilling f = RedirectFilling(m, {}, settings);
    // This check must stay ahead of the two lines that dereference the optional.
    QVERIFY(f.redirectFrom.has_value());

    TOutgoingMessage out;
    out.fromName = f.redirectFrom->name;
    out.fromAddress = f.redirectFrom->address;
    out.to = { { u"bee@example.org"_s, u"Bee"_s } };
    out.subject = f.subject;
    out.text = f.text;
    const QDateTime when(QDate(2026, 12, 22), QTime(16, 0), QTimeZone(0));
    // The Resent- fields are made from out.to, so the recipients must be set before this line.
    out.headers = f.headers + ResentFields(settings, out.to, {}, when, 1, 2);
    MessageEncoder encoder(out);
    QByteArray raw;
    // An empty piece ends the loop whether the encoder is done or has given up; failed() tells the
    // two apart afterwards.
    for (QByteArray piece = encoder.next(); !piece.isEmpty(); piece = encoder.next())
        raw += piece;
    QVERIFY(!encoder.failed());

    QString error;
    const SmtpPeer::Message got = SmtpPeer::parseRaw(raw, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(got.defects.isEmpty(), qPrintable(got.defects.join(u'\n')));
    QCOMPARE(got.from, (QList<SmtpPeer::Address> { { u"Ann Author"_s, u"ann@example.org"_s } }));
    QCOMPARE(got.subject, u"Minutes"_s);
    // The raw text is compared, because the offset +0100 has to stay as the author's program wrote
    // it; a parsed date would hide a rewrite into another zone.
    QCOMPARE(rawField(raw, "Date"), QByteArray("Tue, 1 Dec 2026 09:05:00 +0100"));
    QCOMPARE(got.messageId, u"<orig@example.org>"_s);
    // A count of one shows that the encoder adds no Date or Message-ID of its own when the headers
    // handed to it already bring them.
    QCOMPARE(got.headerNames.count(u"Date"_s), 1);
    QCOMPARE(got.headerNames.count(u"Message-ID"_s), 1);
    QCOMPARE(rawField(raw, "Resent-From"), QByteArray("Joe User <joe@example.net>"));
    QCOMPARE(rawField(raw, "Resent-To"), QByteArray("Bee <bee@example.org>"));
    QCOMPARE(rawField(raw, "Resent-Date"), QByteArray("Tue, 22 Dec 2026 16:00:00 +0000"));
    // The domain alone is compared, which ties the ID to the user's server without fixing the part
    // before it.
    QVERIFY(rawField(raw, "Resent-Message-ID").endsWith("@example.net>"));
    QCOMPARE(got.text, u"the minutes\r\n"_s);
    // From stays with the author, but the envelope names the user who redirects, so a bounce goes
    // to that user.
    QCOMPARE(f.envelopeSender, u"joe@example.net"_s);
}

// The GUILESS main creates a QCoreApplication, whose event loop the waits on signals need, and
// opens no display.
QTEST_GUILESS_MAIN(tst_ReplySend)
#include "tst_replysend.moc"
