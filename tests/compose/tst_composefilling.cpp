// The compose window's fillings for Reply, Forward, Redirect and Edit Pending, over crafted
// stored messages: taken from the header block (not the cut index fields), threading fields,
// whole texts and attachments, the Resent- fields, pending messages taken back.

#include "core/compose/composefilling.h"
#include "core/compose/headerblock.h"
#include "core/compose/recipientfields.h"
#include "core/settings/settings.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// 67 characters, so the name and " <" already fill 69 of the 80 that received() leaves in the From
// index field, and only "bartholomew" of the address below remains there. A result with the whole
// address must therefore come from the header block.
const QString LongName = u"Bartholomew Featherstonehaugh-Worthington of the Long Names Society"_s;
const QString LongAddress = u"bartholomew.featherstonehaugh@long-domain.example.org"_s;

// A received message as the receive pass stores it: index fields cut as the index cuts them,
// the header lines, an empty line, the body.
MessageRecord received(const QStringList &header, const QStringList &body)
{
    MessageRecord m;
    for (const QString &line : header) {
        // prefix is the length of the field name with its colon and blank, 6 for "From: " and 9
        // for "Subject: "; cut is the number of characters the index field keeps. A folded second
        // line does not get in, as it begins with white space and not with a field name.
        const auto value
            = [&](qsizetype prefix, qsizetype cut) { return line.mid(prefix).left(cut); };
        if (line.startsWith(u"From: "_s))
            m.From = value(6, 80);
        else if (line.startsWith(u"Subject: "_s))
            m.Subject = value(9, 40);
        else if (line.startsWith(u"Date: "_s))
            m.Date = value(6, 40);
    }
    m.Text = header + QStringList { QString() } + body;
    m.Flag = 'V';
    return m;
}

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines += u"body line %1"_s.arg(i);
    return lines;
}

// RetAddress is not set, so the user's address is built from ID and POP3Server; redirect() sets it
// to see it win.
TSettings user()
{
    TSettings s;
    s.Name = u"Joe User"_s;
    s.ID = u"joe"_s;
    s.POP3Server = u"pop.example.net"_s;
    return s;
}

// One attachment has a description and the disposition "attachment", the other is "inline" and has
// no description, so the tests see both how given values are carried over and what is put in for
// an absent one. FileName is the received name, Location the data file on disk, which has another
// name.
QList<TMIMEAttachment> storedAttachments()
{
    TMIMEAttachment a;
    a.FileName = u"Quarterly report.pdf"_s;
    a.ContentType = u"application/pdf"_s;
    a.Disposition = u"attachment"_s;
    a.Description = u"The report"_s;
    a.Size = 1234;
    a.Location = u"/home/joe/.local/share/mavrel/attach/a7"_s;
    a.Owned = true;
    TMIMEAttachment b;
    b.FileName = u"photo.jpg"_s;
    b.ContentType = u"image/jpeg"_s;
    b.Disposition = u"inline"_s;
    b.Size = 99;
    b.Location = u"/home/joe/.local/share/mavrel/attach/a8"_s;
    b.Owned = true;
    return { a, b };
}

} // namespace

// The filling tests build a MessageRecord, with received() for mail that came in or
// StoredMessage() for mail written here, pass it to one filling function and compare the
// ComposeFilling. Recipients appear in it twice: as entries of the form address|name, and as the
// field text the window shows, with the name, or the address where there is no name.
// RecipientFields::resolve() joins the two again.
class tst_ComposeFilling : public QObject
{
    Q_OBJECT

private slots:
    void replyRecipientsAndSubject_data();
    void replyRecipientsAndSubject();
    void replyToMessageWrittenHere_data();
    void replyToMessageWrittenHere();
    void replyQuoting_data();
    void replyQuoting();
    void replyThreading_data();
    void replyThreading();
    void forward_data();
    void forward();
    void redirect_data();
    void redirect();
    void resentFields();
    void editPending_data();
    void editPending();
    void editPendingIdentity();
};

void tst_ComposeFilling::replyRecipientsAndSubject_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QString>("toField");
    QTest::addColumn<QString>("subject");

    QTest::newRow("a long name that the index cuts keeps its address")
        << QStringList { u"From: "_s + LongName + u" <"_s + LongAddress + u'>',
               u"Subject: A subject longer than the forty characters of the index"_s }
        << QStringList { LongAddress + u'|' + LongName } << LongName
        << u"Re: A subject longer than the forty characters of the index"_s;
    QTest::newRow("Reply-To wins over From")
        << QStringList { u"From: Ann <ann@example.org>"_s,
               u"Reply-To: The List <list@example.org>"_s, u"Subject: hello"_s }
        << QStringList { u"list@example.org|The List"_s } << u"The List"_s << u"Re: hello"_s;
    // Three things at once: the field name in small letters, a quoted comma that does not part the
    // list, and a mailbox without a name, whose entry has no bar and whose address stands in the
    // field.
    QTest::newRow("Reply-To with two mailboxes, one named with a comma")
        << QStringList { u"From: Ann <ann@example.org>"_s,
               u"reply-to: \"Smith, John\" <john@example.org>, bee@example.org"_s, u"Subject: x"_s }
        << QStringList { u"john@example.org|Smith, John"_s, u"bee@example.org"_s }
        << u"\"Smith, John\", bee@example.org"_s << u"Re: x"_s;
    QTest::newRow("an empty Reply-To leaves From")
        << QStringList { u"From: Ann <ann@example.org>"_s, u"Reply-To: "_s, u"Subject: x"_s }
        << QStringList { u"ann@example.org|Ann"_s } << u"Ann"_s << u"Re: x"_s;
    QTest::newRow("encoded words in name and subject are decoded")
        << QStringList { u"From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.de>"_s,
               u"Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgQmVybGlu?="_s }
        << QStringList { u"joerg@example.de|Jörg Müller"_s } << u"Jörg Müller"_s
        << u"Re: Grüße aus Berlin"_s;
    // The list has to be split before encoded words are decoded: the other way round, =2C would
    // become a comma that cuts "Smith, John" in two.
    QTest::newRow("an encoded comma stays inside its name")
        << QStringList { u"From: =?UTF-8?Q?Smith=2C_John?= <john@example.org>"_s, u"Subject: x"_s }
        << QStringList { u"john@example.org|Smith, John"_s } << u"\"Smith, John\""_s << u"Re: x"_s;
    // Here the comma is bare, and a strict reading gives two mailboxes, "Smith" and "John" with
    // the address. One entry is expected, and the field text then quotes the name so that it can
    // be split again.
    QTest::newRow("a comma the receive step decoded stays inside its name")
        << QStringList { u"From: Smith, John <john@example.org>"_s, u"Subject: x"_s }
        << QStringList { u"john@example.org|Smith, John"_s } << u"\"Smith, John\""_s << u"Re: x"_s;
    QTest::newRow("quoted pairs in a quoted name")
        << QStringList { u"From: \"Joe \\\"The Man\\\" Smith\" <joe@example.org>"_s,
               u"Subject: x"_s }
        << QStringList { u"joe@example.org|Joe \"The Man\" Smith"_s }
        << u"\"Joe \\\"The Man\\\" Smith\""_s << u"Re: x"_s;
    QTest::newRow("a bare address")
        << QStringList { u"From: ann@example.org"_s, u"Subject: x"_s }
        << QStringList { u"ann@example.org"_s } << u"ann@example.org"_s << u"Re: x"_s;
    QTest::newRow("an address with a comment name")
        << QStringList { u"From: ann@example.org (Ann Other)"_s, u"Subject: x"_s }
        << QStringList { u"ann@example.org|Ann Other"_s } << u"Ann Other"_s << u"Re: x"_s;
    QTest::newRow("RE: in capitals is kept")
        << QStringList { u"From: a@x.org"_s, u"Subject: RE: news"_s }
        << QStringList { u"a@x.org"_s } << u"a@x.org"_s << u"RE: news"_s;
    // The prefix that is kept is "re:" with its colon, in any case, with or without a blank after
    // it; "Reply wanted" below lacks the colon and so gets the prefix.
    QTest::newRow("Re: without a blank is kept")
        << QStringList { u"From: a@x.org"_s, u"Subject: Re:news"_s } << QStringList { u"a@x.org"_s }
        << u"a@x.org"_s << u"Re:news"_s;
    QTest::newRow("Re: Re: is kept as it is")
        << QStringList { u"From: a@x.org"_s, u"Subject: Re: Re: lunch"_s }
        << QStringList { u"a@x.org"_s } << u"a@x.org"_s << u"Re: Re: lunch"_s;
    QTest::newRow("a word that begins with re gets Re:")
        << QStringList { u"From: a@x.org"_s, u"Subject: Reply wanted"_s }
        << QStringList { u"a@x.org"_s } << u"a@x.org"_s << u"Re: Reply wanted"_s;
    QTest::newRow("an empty subject") << QStringList { u"From: a@x.org"_s, u"Subject: "_s }
                                      << QStringList { u"a@x.org"_s } << u"a@x.org"_s << u"Re: "_s;
    // Unfolding drops the line break and keeps the tab that began the second line. The index
    // Subject holds only "first half", so this too must be read from the header block.
    QTest::newRow("a folded subject is joined")
        << QStringList { u"From: a@x.org"_s, u"Subject: first half"_s, u"\tsecond half"_s }
        << QStringList { u"a@x.org"_s } << u"a@x.org"_s << u"Re: first half\tsecond half"_s;
}

void tst_ComposeFilling::replyRecipientsAndSubject()
{
    QFETCH(QStringList, header);
    QFETCH(QStringList, to);
    QFETCH(QString, toField);
    QFETCH(QString, subject);
    const MessageRecord m = received(header, { u"text"_s });
    const ComposeFilling f = ReplyFilling(m, user());
    QCOMPARE(f.caption, u"Reply To Message"_s);
    QCOMPARE(f.to, to);
    QCOMPARE(f.toField, toField);
    QCOMPARE(f.subject, subject);
    // A reply starts with one filled recipient field and no attachments. Of the members checked
    // next, readOnly and redirectFrom are set by RedirectFilling(), modified and replacesPending
    // by EditPendingFilling().
    QVERIFY(f.cc.isEmpty() && f.bcc.isEmpty() && f.attachments.isEmpty());
    QVERIFY(!f.readOnly && !f.modified && !f.redirectFrom && !f.replacesPending);
    // What the window shows in the field is sent to the addresses of the entries.
    const RecipientFields::Resolved resolved
        = RecipientFields::resolve(RecipientFields::Field { f.toField, f.to });
    QVERIFY2(resolved.error.isEmpty(), qPrintable(resolved.error));
    // This closes the circle for every row: the field text, resolved against the entries, has to
    // give the same entries back, or the mail would go elsewhere than the window shows.
    QCOMPARE(resolved.entries, to);
}

void tst_ComposeFilling::replyToMessageWrittenHere_data()
{
    QTest::addColumn<QList<TRecipient>>("to");
    QTest::addColumn<QList<TRecipient>>("cc");
    QTest::addColumn<QString>("entry");

    const TRecipient ann { u"ann@example.org"_s, u"Ann"_s };
    const TRecipient smith { u"john@example.org"_s, u"Smith, John"_s };
    const TRecipient typed { u"typed@example.org"_s, QString() };
    QTest::newRow("the first To recipient") << QList<TRecipient> { smith,
        ann } << QList<TRecipient> { typed } << u"john@example.org|Smith, John"_s;
    QTest::newRow("no To: the first cc recipient, typed without a name")
        << QList<TRecipient> {} << QList<TRecipient> { typed, ann } << u"typed@example.org"_s;
}

void tst_ComposeFilling::replyToMessageWrittenHere()
{
    QFETCH(QList<TRecipient>, to);
    QFETCH(QList<TRecipient>, cc);
    QFETCH(QString, entry);
    // A copy in "Messages Sent": its From line is the user; the reply goes where it went.
    HeaderBlockInput input = HeaderBlockFromSettings(user());
    input.to = to;
    input.cc = cc;
    input.subject = u"s"_s;
    input.text = { u"t"_s };
    const MessageRecord m = StoredMessage(input, {}, QLocale::c());
    // The caller says that the message was written here; without that argument it counts as
    // received, as the last check shows.
    const ComposeFilling f = ReplyFilling(m, user(), MessageOrigin::WrittenHere);
    QCOMPARE(f.to, QStringList { entry });
    QCOMPARE(f.subject, u"Re: s"_s);
    // The same message taken as received answers its From line.
    QCOMPARE(ReplyFilling(m, user()).to, QStringList { u"joe@pop.example.net|Joe User"_s });
}

void tst_ComposeFilling::replyQuoting_data()
{
    QTest::addColumn<bool>("fullHeaders");
    QTest::addColumn<bool>("headerBlock");
    QTest::addColumn<QStringList>("expected");

    // These lines have to stay equal to those replyQuoting() passes to received(). The Date value
    // is 57 characters long and the index field is cut at 40, inside the comment, so the opening
    // line also shows that the header block was used.
    const QStringList header { u"From: "_s + LongName + u" <"_s + LongAddress + u'>',
        u"Subject: s"_s, u"Date: Tue, 1 Dec 2026 09:05:00 +0100 (CET, a long zone comment)"_s };
    const QString opening = u"On Tue, 1 Dec 2026 09:05:00 +0100 (CET, a long zone comment) "_s
        + LongName + u" <"_s + LongAddress + u"> wrote:"_s;
    QStringList quoted { opening, QString() };
    for (int i = 1; i <= 100; ++i)
        quoted += u"> body line %1"_s.arg(i);
    QTest::newRow("150 lines: the first 100 are quoted") << false << true << quoted;

    QStringList withHeader { opening, QString() };
    for (const QString &line : header)
        withHeader += u"> "_s + line;
    // The empty line after the header counts as a quoted line: 3 header lines, 1 empty line and 96
    // body lines make 100.
    withHeader += u"> "_s;
    for (int i = 1; i <= 96; ++i)
        withHeader += u"> body line %1"_s.arg(i);
    QTest::newRow("with full headers the shown header lines are quoted too")
        << true << true << withHeader;

    // Without a header block the index fields are all there is.
    QStringList bare { u"On Mon, 1 Jan 2024 from the index "_s + LongName.left(20) + u" wrote:"_s,
        QString() };
    for (int i = 1; i <= 100; ++i)
        bare += u"> body line %1"_s.arg(i);
    QTest::newRow("a text without header block uses the index fields") << false << false << bare;
}

void tst_ComposeFilling::replyQuoting()
{
    QFETCH(bool, fullHeaders);
    QFETCH(bool, headerBlock);
    QFETCH(QStringList, expected);
    MessageRecord m;
    if (headerBlock) {
        m = received({ u"From: "_s + LongName + u" <"_s + LongAddress + u'>', u"Subject: s"_s,
                         u"Date: Tue, 1 Dec 2026 09:05:00 +0100 (CET, a long zone comment)"_s },
            numberedLines(150));
    } else {
        // Cut to "Bartholomew Feathers", so the expected text can be told from one made with the
        // whole name.
        m.From = LongName.left(20);
        m.Date = u"Mon, 1 Jan 2024 from the index"_s;
        m.Subject = u"s"_s;
        m.Text = numberedLines(150);
    }
    TSettings s = user();
    s.FullHeaders = fullHeaders;
    const ComposeFilling f = ReplyFilling(m, s);
    QCOMPARE(f.text, expected);
    // Such a From has no address to find, so it becomes the entry as it stands.
    if (!headerBlock)
        QCOMPARE(f.to, QStringList { LongName.left(20) });
}

void tst_ComposeFilling::replyThreading_data()
{
    // fields go into the received header; headers is what the reply adds: In-Reply-To with the
    // parent's identifier, then References with the parent's chain and that identifier at its end.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("headers");

    QTest::newRow("a first message: its identifier starts the chain")
        << QStringList { u"Message-ID: <m1@example.org>"_s }
        << QStringList { u"In-Reply-To: <m1@example.org>"_s, u"References: <m1@example.org>"_s };
    QTest::newRow("a chain of References grows by the parent")
        << QStringList { u"Message-ID: <m3@example.org>"_s, u"In-Reply-To: <m2@example.org>"_s,
               u"References: <m1@example.org> <m2@example.org>"_s }
        << QStringList { u"In-Reply-To: <m3@example.org>"_s,
               u"References: <m1@example.org> <m2@example.org> <m3@example.org>"_s };
    QTest::newRow("a folded References field")
        << QStringList { u"Message-ID: <m3@example.org>"_s, u"References: <m1@example.org>"_s,
               u"  <m2@example.org>"_s }
        << QStringList { u"In-Reply-To: <m3@example.org>"_s,
               u"References: <m1@example.org> <m2@example.org> <m3@example.org>"_s };
    // Without References a single In-Reply-To identifier serves as the chain; the comment in
    // parentheses is dropped.
    QTest::newRow("no References: one In-Reply-To identifier starts the chain")
        << QStringList { u"Message-ID: <m2@example.org>"_s,
               u"In-Reply-To: <m1@example.org> (Ann's message)"_s }
        << QStringList { u"In-Reply-To: <m2@example.org>"_s,
               u"References: <m1@example.org> <m2@example.org>"_s };
    // With two identifiers it is open which of them is the parent, so neither is used and the
    // chain starts at m3.
    QTest::newRow("no References: two In-Reply-To identifiers are left out") << QStringList {
        u"Message-ID: <m3@example.org>"_s, u"In-Reply-To: <m1@example.org> <m2@example.org>"_s
    } << QStringList { u"In-Reply-To: <m3@example.org>"_s, u"References: <m3@example.org>"_s };
    // There is no identifier to answer, so In-Reply-To is left out, yet the chain known so far is
    // passed on unchanged.
    QTest::newRow("no Message-ID: no In-Reply-To, References kept")
        << QStringList { u"References: <m1@example.org>"_s }
        << QStringList { u"References: <m1@example.org>"_s };
    QTest::newRow("none of the three fields: no threading fields")
        << QStringList {} << QStringList {};
    // Of the four parts after the field name one is usable: "(id)" is a comment, "<broken id>" has
    // a blank inside and "<>" is empty.
    QTest::newRow("the field name in any case, comments and junk left out")
        << QStringList { u"MESSAGE-ID: (id) <m1@example.org> <broken id> <>"_s }
        << QStringList { u"In-Reply-To: <m1@example.org>"_s, u"References: <m1@example.org>"_s };
    QTest::newRow("an identifier with white space inside is none")
        << QStringList { u"Message-ID: <m1 @example.org>"_s } << QStringList {};
}

void tst_ComposeFilling::replyThreading()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, headers);
    const MessageRecord m
        = received(QStringList { u"From: a@x.org"_s, u"Subject: s"_s } + fields, { u"t"_s });
    QCOMPARE(ReplyFilling(m, user()).headers, headers);
}

void tst_ComposeFilling::forward_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<bool>("fullHeaders");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("sender");

    // "Fwd:" already counts as the prefix, though the program's own is written "FWD:", so no
    // second one is added; "FW:" in the next row does not count and gets "FWD:" in front.
    QTest::newRow("Fwd: is kept") << QStringList { u"From: Ann <ann@x.org>"_s,
        u"Subject: Fwd: x"_s } << false
                                  << u"Fwd: x"_s << u"Ann: ann@x.org"_s;
    QTest::newRow("FW: is not fwd:")
        << QStringList { u"From: Ann <ann@x.org>"_s, u"Subject: FW: x"_s } << false
        << u"FWD: FW: x"_s << u"Ann: ann@x.org"_s;
    QTest::newRow("a long subject and name are whole")
        << QStringList { u"From: "_s + LongName + u" <"_s + LongAddress + u'>',
               u"Subject: A subject longer than the forty characters of the index"_s }
        << false << u"FWD: A subject longer than the forty characters of the index"_s
        << LongName + u": "_s + LongAddress;
    // Name, colon and address follow a fixed pattern, so a missing name leaves the colon in front.
    // The subject is decoded, while the header lines shown in the text keep their encoded form.
    QTest::newRow("a bare address gives an empty name")
        << QStringList { u"From: ann@x.org"_s, u"Subject: =?UTF-8?Q?caf=C3=A9?="_s } << true
        << u"FWD: café"_s << u": ann@x.org"_s;
}

void tst_ComposeFilling::forward()
{
    QFETCH(QStringList, header);
    QFETCH(bool, fullHeaders);
    QFETCH(QString, subject);
    QFETCH(QString, sender);
    const MessageRecord m = received(header, numberedLines(150));
    TSettings s = user();
    s.FullHeaders = fullHeaders;
    const ComposeFilling f = ForwardFilling(m, storedAttachments(), s);
    QCOMPARE(f.caption, u"Forward Message"_s);
    QCOMPARE(f.subject, subject);
    QCOMPARE(f.text.mid(0, 3), (QStringList { QString(), u"Original Sender:"_s, sender }));
    // Every shown line, without limit.
    QCOMPARE(f.text.mid(3), fullHeaders ? m.Text : numberedLines(150));
    // The user has yet to name the recipients. Unlike a reply, a forward does not continue the
    // thread, so it has no threading fields.
    QVERIFY(f.to.isEmpty() && f.cc.isEmpty() && f.bcc.isEmpty() && f.toField.isEmpty());
    QVERIFY(f.headers.isEmpty());
    // The received attachments go along: their data files under their received names.
    QCOMPARE(f.attachments.size(), 2);
    // The content type is kept and the encoding is set to Automatic. The disposition changes from
    // "attachment" to "Attachment".
    QCOMPARE(f.attachments.at(0),
        (TSendAttachment { u"Quarterly report.pdf"_s, TAttachmentEncoding::Automatic,
            u"application/pdf"_s, u"Attachment"_s, u"The report"_s,
            u"/home/joe/.local/share/mavrel/attach/a7"_s }));
    // "inline" becomes "Attachment" too, and the absent description becomes "None".
    QCOMPARE(f.attachments.at(1),
        (TSendAttachment { u"photo.jpg"_s, TAttachmentEncoding::Automatic, u"image/jpeg"_s,
            u"Attachment"_s, u"None"_s, u"/home/joe/.local/share/mavrel/attach/a8"_s }));
}

void tst_ComposeFilling::redirect_data()
{
    QTest::addColumn<bool>("fullHeaders");
    QTest::addColumn<QString>("retAddress");
    QTest::addColumn<QString>("envelope");

    // Without RetAddress the envelope sender is built from ID and POP3Server; in the next row
    // RetAddress takes its place. That row also turns full headers on, since the text must be the
    // same either way.
    QTest::newRow("shown without headers, no return address")
        << false << QString() << u"joe@pop.example.net"_s;
    QTest::newRow("shown with full headers, a return address")
        << true << u"joe.user@example.net"_s << u"joe.user@example.net"_s;
}

void tst_ComposeFilling::redirect()
{
    QFETCH(bool, fullHeaders);
    QFETCH(QString, retAddress);
    QFETCH(QString, envelope);
    const MessageRecord m = received(
        { u"From: "_s + LongName + u" <"_s + LongAddress + u'>', u"To: joe@example.net"_s,
            u"Subject: A subject longer than the forty characters"_s,
            u"Date: Tue, 1 Dec 2026 09:05:00 +0100"_s, u"Message-ID: <orig@example.org>"_s },
        numberedLines(150));
    TSettings s = user();
    s.FullHeaders = fullHeaders;
    s.RetAddress = retAddress;
    const ComposeFilling f = RedirectFilling(m, storedAttachments(), s);
    QCOMPARE(f.caption, u"Redirect Message"_s);
    // No prefix is added. The subject has 42 characters, two more than the index field keeps.
    QCOMPARE(f.subject, u"A subject longer than the forty characters"_s);
    // The whole body and nothing of the header block, whatever the window shows.
    QCOMPARE(f.text, numberedLines(150));
    QVERIFY(f.readOnly);
    // Checked first, as reading an empty optional in the next line would be undefined; a failed
    // QVERIFY leaves the function.
    QVERIFY(f.redirectFrom.has_value());
    QCOMPARE(*f.redirectFrom, (TRecipient { LongAddress, LongName }));
    QCOMPARE(f.envelopeSender, envelope);
    // From is carried in redirectFrom and Subject in subject, so the lines left to pass on are
    // Date and Message-ID: the redirected message keeps its own date and identifier.
    QCOMPARE(f.headers,
        (QStringList {
            u"Date: Tue, 1 Dec 2026 09:05:00 +0100"_s, u"Message-ID: <orig@example.org>"_s }));
    QCOMPARE(f.attachments.size(), 2);
    QCOMPARE(f.attachments.at(0).Location, u"/home/joe/.local/share/mavrel/attach/a7"_s);
    QCOMPARE(f.attachments.at(0).FileName, u"Quarterly report.pdf"_s);
    QCOMPARE(f.attachments.at(1).FileName, u"photo.jpg"_s);
    QVERIFY(f.to.isEmpty() && f.toField.isEmpty());
}

void tst_ComposeFilling::resentFields()
{
    // A fixed offset of 3600 seconds, so Resent-Date ends in +0100 on every machine.
    const QDateTime when(QDate(2026, 12, 1), QTime(9, 5), QTimeZone(3600));
    TSettings s = user();
    s.Name = u"User, Joe"_s;
    const QStringList fields = ResentFields(s,
        { { u"ann@example.org"_s, u"Ann"_s }, { u"bee@example.org"_s, QString() } },
        { { u"cy@example.org"_s, u"Cy Müller"_s } }, when, 0x1234, 0xabcd);
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields.at(0), u"Resent-Date: Tue, 1 Dec 2026 09:05:00 +0100"_s);
    QCOMPARE(fields.at(1), u"Resent-From: \"User, Joe\" <joe@pop.example.net>"_s);
    QCOMPARE(fields.at(2), u"Resent-To: Ann <ann@example.org>, bee@example.org"_s);
    QVERIFY2(fields.at(3).startsWith(u"Resent-Cc: =?UTF-8?"_s), qPrintable(fields.at(3)));
    QVERIFY(fields.at(3).endsWith(u" <cy@example.org>"_s));
    QVERIFY(fields.at(4).startsWith(u"Resent-Message-ID: <"_s));
    QVERIFY(fields.at(4).endsWith(u"@pop.example.net>"_s));
    // Without cc recipients there is no Resent-Cc; another random part, another identifier.
    const QStringList noCc
        = ResentFields(s, { { u"ann@example.org"_s, u"Ann"_s } }, {}, when, 1, 2);
    // Without Resent-Cc the identifier moves from index 4 to index 3. The date is the same in both
    // calls, so the time alone cannot make the two identifiers differ.
    QCOMPARE(noCc.size(), 4);
    QVERIFY(noCc.at(3).startsWith(u"Resent-Message-ID: "_s));
    QVERIFY(noCc.at(3) != fields.at(4));
}

void tst_ComposeFilling::editPending_data()
{
    QTest::addColumn<QStringList>("storedSignature"); // what the copy was stored with
    QTest::addColumn<QStringList>("signatureNow"); // the signature file now
    QTest::addColumn<bool>("signatureInText");

    const QStringList sig { u"-- "_s, u"Joe"_s };
    QTest::newRow("stored with the signature") << sig << sig << true;
    QTest::newRow("stored without a signature") << QStringList() << sig << false;
    QTest::newRow("no signature file") << QStringList() << QStringList() << false;
    // The text ends with a signature, but not with the one in the file now, so the flag stays
    // false: it tells whether the present signature is there, not whether there is one at all.
    QTest::newRow("stored with another signature")
        << QStringList { u"-- "_s, u"Someone"_s } << sig << false;
}

void tst_ComposeFilling::editPending()
{
    QFETCH(QStringList, storedSignature);
    QFETCH(QStringList, signatureNow);
    QFETCH(bool, signatureInText);
    // The pending copy as the compose window stores it.
    HeaderBlockInput input = HeaderBlockFromSettings(user());
    input.to = { { u"ann@example.org"_s, u"Ann"_s }, { u"john@example.org"_s, u"Smith, John"_s } };
    input.cc = { { u"typed@example.org"_s, QString() } };
    input.bcc = { { u"hidden@example.org"_s, u"Hidden One"_s } };
    // "=?not?=" resembles an encoded word but is none, and it has to come back unchanged. At over
    // 40 characters the subject also cannot be taken from the index field, which is cut below.
    input.subject = u"A subject longer than forty characters, =?not?= decoded"_s;
    input.date = QDateTime(QDate(2026, 12, 1), QTime(9, 5));
    input.text = numberedLines(150);
    // A signature is stored below a line holding one blank; without a signature that line is
    // missing too. EditPendingFilling() gets the lines of the signature file without it and must
    // still find them in the text.
    const QStringList signatureLines
        = storedSignature.isEmpty() ? QStringList() : QStringList { u" "_s } + storedSignature;
    MessageRecord m = StoredMessage(input, signatureLines, QLocale::c());
    m.Subject = m.Subject.left(40); // as the index keeps it
    m.AttachStart = 7;
    m.AttachEnd = 8;

    const ComposeFilling f = EditPendingFilling(m, 3, storedAttachments(), signatureNow);
    QCOMPARE(f.caption, u"Edit Pending Message"_s);
    QCOMPARE(f.subject, input.subject);
    QCOMPARE(f.to, (QStringList { u"ann@example.org|Ann"_s, u"john@example.org|Smith, John"_s }));
    QCOMPARE(f.toField, u"Ann, \"Smith, John\""_s);
    QCOMPARE(f.cc, QStringList { u"typed@example.org"_s });
    QCOMPARE(f.ccField, u"typed@example.org"_s);
    // The pending copy keeps its Bcc; if it were not read back, editing the message would silently
    // lose these recipients.
    QCOMPARE(f.bcc, QStringList { u"hidden@example.org|Hidden One"_s });
    QCOMPARE(f.bccField, u"Hidden One"_s);
    // The whole body, the signature it was stored with included, no header line.
    QCOMPARE(f.text, numberedLines(150) + signatureLines);
    QCOMPARE(f.signatureInText, signatureInText);
    QVERIFY(f.modified);
    QVERIFY(!f.readOnly);
    QCOMPARE(f.attachments.size(), 2);
    QCOMPARE(f.attachments.at(1).Description, u"None"_s);
    QCOMPARE(f.attachments.at(1).Disposition, u"Attachment"_s);
    // The fields resolve to the stored recipients again.
    const RecipientFields::Recipients back
        = RecipientFields::resolve({ f.toField, f.to }, { f.ccField, f.cc }, { f.bccField, f.bcc });
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.to, input.to);
    QCOMPARE(back.cc, input.cc);
    QCOMPARE(back.bcc, input.bcc);
}

void tst_ComposeFilling::editPendingIdentity()
{
    HeaderBlockInput input = HeaderBlockFromSettings(user());
    input.to = { { u"ann@example.org"_s, u"Ann"_s } };
    input.subject = u"s"_s;
    input.text = { u"t"_s };
    MessageRecord m = StoredMessage(input, {}, QLocale::c());
    // Lines and Size get values of their own here, as the record is compared over its index fields
    // further down.
    m.Lines = m.Text.size();
    m.Size = 200;
    const ComposeFilling f = EditPendingFilling(m, 5, {}, {});
    QVERIFY(f.replacesPending.has_value());
    // The filling remembers which pending message it came from: its number and its index fields.
    // Text is left empty there, so matches() works on a record read without its text.
    QCOMPARE(f.replacesPending->number, 5);
    QVERIFY(f.replacesPending->fields.Text.isEmpty());
    MessageRecord readBack = m;
    readBack.Text.clear();
    readBack.Flag = 'V'; // showing it made it read
    // Flag can change while the message is open in the window, so matches() has to overlook it;
    // Date and Size below must count.
    QVERIFY(f.replacesPending->matches(readBack));
    MessageRecord other = readBack;
    other.Date += u'x';
    QVERIFY(!f.replacesPending->matches(other));
    // Started again from readBack, so that Size alone differs; with the changed Date left in, the
    // check would prove nothing about Size.
    other = readBack;
    other.Size += 1;
    QVERIFY(!f.replacesPending->matches(other));
}

QTEST_GUILESS_MAIN(tst_ComposeFilling)
#include "tst_composefilling.moc"
