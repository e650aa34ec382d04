// SendMail with the real encoder against the aiosmtpd peer, in each security mode: every
// message parsed back as a receiving mail program sees it must give exactly the envelope, the
// header recipients (no Bcc), the subject, the text and every attachment's name and bytes. Then
// the certificate's trust, AUTH against the user table, refusals, and a kept connection.

#include "core/net/sendmail.h"
#include "filebytes.h"
#include "smtppeer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;

namespace {

const QString kSender = u"ann@example.org"_s;

// One attachment of a table row. The bytes are written to a temporary file before sending and
// compared with what the peer parsed back, while the name travels separately and need not be a
// legal file name.
struct FileSpec
{
    QString name; // announced name
    QByteArray data;
    QString mimeType; // empty: the default
};

// One message of the table.
struct Case
{
    QString subject;
    QStringList text;
    QList<FileSpec> files;
};

// The recipients of every message of the table: display names with commas, quotes and
// non-ASCII letters, and a Bcc that must appear in no header.
const QStringList kTo = { u"a@x.org|Smith, John"_s, u"b@x.org|Anna \"Nan\" Ölz"_s };
const QStringList kCc = { u"c@x.org|Зоя <Z>"_s };
const QStringList kBcc = { u"hidden@x.org"_s };

QList<SmtpPeer::Address> addresses(const QStringList &entries)
{
    QList<SmtpPeer::Address> list;
    for (const QString &entry : entries) {
        const TRecipient r = TRecipient::fromEntry(entry);
        list.append({ r.name, r.address });
    }
    return list;
}

// The owner of a run against the peer.
struct Sender
{
    // The signal handlers write their findings into the fields below and a test reads them after
    // run(). Nothing resets them between runs, so a test that sends twice with one Sender clears
    // what it wants to check afresh.
    SendMail mail;
    QStringList errors; // "code text"
    QStringList rejected; // info 8
    int connects = 0; // info 0
    int certificateErrors = 0;
    int done = 0;

    // Copies host, port, security mode and, when asked, the certificate's fingerprint out of the
    // peer; the peer itself is not kept. The handlers capture this, so a Sender has to stay where
    // it was constructed.
    Sender(const SmtpPeer &peer, bool trustCertificate = true)
    {
        mail.setSMTP_Server(peer.host());
        mail.setSMTP_Port(peer.port());
        mail.connection().setSecurity(int(peer.options().security));
        if (trustCertificate && peer.options().security != SmtpPeer::Security::None)
            mail.connection().setAcceptedFingerprints({ peer.certificateFingerprint() });
        mail.setFROM_Address(kSender);
        mail.setFROM_Name(u"Ann Sender"_s);
        QObject::connect(&mail, &SendMail::OnMailInfo, &mail, [this](int code, const QString &t) {
            if (code == SendMailInfo::RecipientRejected)
                rejected << t;
            if (code == SendMailInfo::Connected)
                ++connects;
        });
        // Code and text are joined into one string, so a test can check both with a single prefix,
        // for example "20 " for a refused certificate or "13 Unexpected response: 535" for a
        // refused login.
        QObject::connect(&mail, &SendMail::OnMailError, &mail,
            [this](int code, const QString &t) { errors << u"%1 %2"_s.arg(code).arg(t); });
        QObject::connect(&mail, &SendMail::OnCertificateError, &mail,
            [this](const TCertificateInfo &) { ++certificateErrors; });
        QObject::connect(&mail, &SendMail::OnDone, &mail, [this] { ++done; });
    }

    // Starts one send and runs the event loop until OnDone arrives, for at most 240000 ms. True
    // means only that the send ended: a refused send ends with OnDone too, so callers also look at
    // errors and Finished().
    bool run()
    {
        // The count is taken before start() and compared afterwards, so a second run on the same
        // Sender waits for its own end and is not satisfied by the first one's. An OnDone emitted
        // from inside start() counts as well.
        const int before = done;
        mail.start();
        return QTest::qWaitFor([&] { return done > before; }, 240000);
    }
};

// The data tables store the mode as a plain number: 0 is no TLS, 1 STARTTLS and 2 implicit TLS, as
// the mode list in hardCases_data() names them. The cast relies on the enum keeping that order.
SmtpPeer::Security securityOf(int value)
{
    return SmtpPeer::Security(value);
}

// The only kept message of the peer, parsed back; fails the test when there is not exactly one.
bool onlyMessage(const SmtpPeer &peer, SmtpPeer::Message *message)
{
    QString error;
    const QList<SmtpPeer::Message> messages = peer.messages(&error);
    // Zero messages and several messages both fail, and the server log goes into the warning
    // because the client's side alone would not tell which happened. The output parameter is left
    // untouched on failure.
    if (messages.size() != 1) {
        qWarning("%lld messages kept (%s); server log:\n%s", qlonglong(messages.size()),
            qPrintable(error), qPrintable(peer.log()));
        return false;
    }
    *message = messages.first();
    return true;
}

// Files sent as text (plain or quoted-printable, which keeps the line structure) carry CR LF
// line ends on the wire (RFC 2046 section 4.1.1), as a receiver stores them; their bytes are
// compared in that form.
QByteArray canonicalLineEnds(const QByteArray &data)
{
    QByteArray out = data;
    // Existing CR LF pairs are reduced to LF first; without that step the second replacement would
    // turn "\r\n" into "\r\r\n". So "a\r\nb\n" becomes "a\nb\n" and then "a\r\nb\r\n". A lone CR
    // is left as it is.
    out.replace("\r\n", "\n");
    out.replace("\n", "\r\n");
    return out;
}

} // namespace

// Tests that need only a security mode share one long-lived peer per mode through peer(). Those
// that need a user table or refusals start a peer of their own, so their options cannot reach
// other rows.
class TestSmtpEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void hardCases_data();
    void hardCases();
    void certificateRefusedThenTrusted_data();
    void certificateRefusedThenTrusted();
    void login_data();
    void login();
    void refusedRecipientTheRestDelivered();
    void refusedData_data();
    void refusedData();
    void keptConnectionLeaksNoRecipients();

private:
    SmtpPeer &peer(int security);
    QString writeFile(const QString &name, const QByteArray &data);

    // Holds the attachment files for the whole run and removes them when the test object is
    // destroyed. A SendMail reads an attachment from its location, so the files have to outlast
    // the send.
    QTemporaryDir m_files;
    std::map<int, std::unique_ptr<SmtpPeer>> m_peers;
    int m_fileNumber = 0;
};

void TestSmtpEndToEnd::initTestCase()
{
    QVERIFY(m_files.isValid());
}

// Qt Test calls this after each data row. The shared peers keep their messages otherwise, and
// onlyMessage() in the next row would count the previous row's message too.
void TestSmtpEndToEnd::cleanup()
{
    for (auto &[security, p] : m_peers)
        p->clearMessages();
}

// Starts the peer of a mode on first use and returns the same one afterwards. A peer that failed
// to start stays in the map as well, so callers check isRunning() before they use the reference.
SmtpPeer &TestSmtpEndToEnd::peer(int security)
{
    std::unique_ptr<SmtpPeer> &p = m_peers[security];
    if (!p) {
        SmtpPeer::Options options;
        options.security = securityOf(security);
        p = SmtpPeer::started(options);
    }
    return *p;
}

// Writes the data to a new numbered folder and returns the path: the first file, if named "a.txt",
// becomes "1/a.txt" below the temporary directory. Two attachments with equal names therefore
// never overwrite each other.
QString TestSmtpEndToEnd::writeFile(const QString &name, const QByteArray &data)
{
    // Each file in a folder of its own, so that the announced name can be anything.
    const QString folder = m_files.filePath(QString::number(++m_fileNumber));
    QDir().mkpath(folder);
    // A slash in the announced name would otherwise be read as a folder that does not exist. Only
    // the path on disk is changed; the caller still announces the original name.
    const QString path = folder + u'/' + QString(name).replace(u'/', u'_');
    if (!writeAll(path, data))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Builds ten messages and crosses them with the three security modes, which gives 30 rows. The
// attachments are spread over three parallel lists, and hardCases() joins them again by index, so
// the lists must keep equal length and order.
void TestSmtpEndToEnd::hardCases_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QStringList>("fileNames");
    QTest::addColumn<QList<QByteArray>>("fileData");
    QTest::addColumn<QStringList>("mimeTypes");

    QList<std::pair<const char *, Case>> cases;
    cases.append({ "lines starting with a dot",
        { u"Dots"_s, { u"."_s, u".."_s, u".hidden"_s, u"text"_s, u". a line"_s, u"..."_s, u"."_s },
            {} } });
    cases.append({ "a 5000-character line",
        { u"Long line"_s, { u"before"_s, QString(5000, u'x'), u"after"_s }, {} } });
    {
        // Holds the bytes 0 to 31, then 0x7f, the sequence CR LF dot CR LF that would end an SMTP
        // message if it were sent raw, a lone CR, 0x1a, 100 NULs and "end": 143 bytes in total.
        QByteArray control;
        for (int i = 0; i < 32; ++i)
            control += char(i);
        control += "\x7f\r\n.\r\n\r\x1a" + QByteArray(100, '\0') + "end";
        cases.append({ "NUL and control bytes in an attachment",
            { u"Control bytes"_s, { u"See the file."_s },
                { { u"control.bin"_s, control, {} } } } });
    }
    {
        // Even the shortest row is too long to go out unencoded: row 0 has 1090 digits and 399
        // commas, 1489 bytes, against the 998 bytes SMTP allows in a line. The encoder must wrap
        // it without changing the data.
        QByteArray csv;
        for (int row = 0; row < 20; ++row) {
            for (int col = 0; col < 400; ++col)
                csv += QByteArray::number(row * 1000 + col) + (col < 399 ? "," : "\n");
        }
        cases.append({ "a csv with long lines",
            { u"Table"_s, { u"The table."_s }, { { u"table.csv"_s, csv, u"text/csv"_s } } } });
    }
    {
        // If the chosen boundary matched one of these lines, the parser would end the attachment
        // early. The random second file after it shows that the parts following the lookalike are
        // still found and whole.
        const QByteArray fake = "--=_Mavrel_\r\nContent-Type: text/plain\r\n\r\n"
                                "--=_Mavrel_0123456789abcdef\r\nnot a part\r\n"
                                "--=_Mavrel_0123456789abcdef--\r\n--=_Mavrel_--\r\n";
        cases.append({ "a file holding our boundary text",
            { u"Boundary"_s, { u"--=_Mavrel_ in the text too"_s },
                { { u"boundary.txt"_s, fake, u"text/plain"_s },
                    { u"second.bin"_s, randomBytes(300, 7), {} } } } });
    }
    {
        QString subject;
        const QString word = u"Привет, мир! "_s;
        // The phrase has 13 characters, so the loop stops at 130 and the cut leaves 120, ending
        // inside a word. In UTF-8 that is far more than one encoded word may hold, so the subject
        // has to be split between characters.
        while (subject.size() < 120)
            subject += word;
        subject.truncate(120);
        cases.append(
            { "a Cyrillic subject of 120 characters", { subject, { u"Текст письма."_s }, {} } });
    }
    cases.append({ "names with commas and quotes",
        { u"\"Quoted\", with commas, = and ?_"_s, { u"Names."_s },
            { { u"Bericht \"März\", 2026.bin"_s, randomBytes(500, 3), {} },
                { u"a,b;c'd.txt"_s, "plain text\n", u"text/plain"_s } } } });
    cases.append({ "an empty text", { u"Empty"_s, {}, {} } });
    {
        Case many { u"Fifty"_s, { u"Fifty files."_s }, {} };
        // Odd numbers give binary files, even ones text: file01.bin has 100 + 37 = 137 random
        // bytes, file02.txt holds "text file 2". The number doubles as the random seed, so the
        // contents differ from file to file and are the same on each run.
        for (int i = 1; i <= 50; ++i) {
            many.files.append(
                { u"file%1.%2"_s.arg(i, 2, 10, QChar(u'0')).arg(i % 2 ? u"bin"_s : u"txt"_s),
                    i % 2 ? randomBytes(100 + i * 37, quint32(i))
                          : QByteArray("text file ") + QByteArray::number(i) + "\n",
                    {} });
        }
        cases.append({ "50 attachments", many });
    }
    cases.append({ "a 20 MB binary attachment",
        { u"Large"_s, { u"Large file."_s },
            { { u"large.bin"_s, randomBytes(20 * 1000 * 1000, 20), {} } } } });

    const std::pair<int, const char *> modes[]
        = { { 0, "plain" }, { 1, "STARTTLS" }, { 2, "implicit TLS" } };
    for (const auto &[security, mode] : modes) {
        for (const auto &[name, c] : cases) {
            QStringList names, types;
            QList<QByteArray> data;
            for (const FileSpec &f : c.files) {
                names << f.name;
                data << f.data;
                types << f.mimeType;
            }
            // The mode goes into the row name because the same ten case names come back for each
            // mode, and a failure has to say which of the three connections it happened on.
            QTest::addRow("%s, %s", mode, name)
                << security << c.subject << c.text << names << data << types;
        }
    }
}

void TestSmtpEndToEnd::hardCases()
{
    QFETCH(int, security);
    QFETCH(QString, subject);
    QFETCH(QStringList, text);
    QFETCH(QStringList, fileNames);
    QFETCH(QList<QByteArray>, fileData);
    QFETCH(QStringList, mimeTypes);

    SmtpPeer &server = peer(security);
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    Sender sender(server);
    sender.mail.setSubject(subject);
    sender.mail.setMailText(text);
    sender.mail.setListTo(kTo);
    sender.mail.setListcc(kCc);
    sender.mail.setListBcc(kBcc);
    // The announced name and type are set apart from the location. An empty type is passed on as
    // it is, which leaves the choice to the program's default.
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        TSendAttachment a;
        a.FileName = fileNames[i];
        a.MimeType = mimeTypes[i];
        a.Location = writeFile(fileNames[i], fileData[i]);
        sender.mail.AddAttachment(a);
    }
    QVERIFY(sender.run());
    QVERIFY2(sender.errors.isEmpty(), qPrintable(sender.errors.join(u'\n')));
    QVERIFY(sender.mail.Finished());

    SmtpPeer::Message m;
    QVERIFY(onlyMessage(server, &m));
    // Python's parser calls the RFC 2231 name beside its plain fallback a duplicate parameter
    // (and reads the RFC 2231 one); every other complaint is a fault.
    QStringList expectedDefects;
    // Each extended file name in the raw message accounts for two complaints, one per field, so
    // two such names add four entries. Both lists are sorted before the comparison, since only
    // their content matters and not the parser's order.
    for (qsizetype i = server.rawMessage(0).count("filename*="); i > 0; --i)
        for (const QString &field : { u"Content-Type"_s, u"Content-Disposition"_s })
            expectedDefects << field
                    + u": InvalidHeaderDefect: duplicate parameter name; duplicate ignored"_s;
    QStringList defects = m.defects;
    defects.sort();
    expectedDefects.sort();
    QCOMPARE(defects, expectedDefects);
    QCOMPARE(m.envelope.mailFrom, kSender);
    // The envelope carries bare addresses in the order To, Cc, Bcc. The Bcc address must be
    // present at this point, or the hidden recipient would get nothing, while the checks below
    // require it to be missing from the message.
    QCOMPARE(m.envelope.recipients,
        (QStringList { u"a@x.org"_s, u"b@x.org"_s, u"c@x.org"_s, u"hidden@x.org"_s }));
    QCOMPARE(m.envelope.tls, security != 0);
    QCOMPARE(m.from, (QList<SmtpPeer::Address> { { u"Ann Sender"_s, kSender } }));
    QCOMPARE(m.to, addresses(kTo));
    QCOMPARE(m.cc, addresses(kCc));
    QVERIFY(!m.hasBcc);
    // Searches the raw bytes as well, since the address could leak through some other field or the
    // text, where the check for a Bcc field would not notice it.
    QVERIFY(!server.rawMessage(0).contains("hidden@x.org"));
    QCOMPARE(m.subject, subject);
    QVERIFY(m.dateValid);
    QVERIFY(!m.messageId.isEmpty());
    QVERIFY(m.hasText);
    // Each line ends with CR LF, the last one included, so {"One."} comes back as "One.\r\n". An
    // empty list stays an empty text and gets no line end.
    QString expectedText = text.join(u"\r\n"_s);
    if (!text.isEmpty())
        expectedText += u"\r\n"_s;
    QCOMPARE(m.text, expectedText);
    QVERIFY(m.uuencoded.isEmpty());

    QCOMPARE(m.attachments.size(), fileNames.size());
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        const SmtpPeer::Part &part = m.attachments[i];
        QCOMPARE(part.filename, fileNames[i]);
        // The expected bytes depend on how the part travelled. For "plain text\n", a base64 part
        // must return exactly that, while a 7bit, 8bit or quoted-printable part returns "plain
        // text\r\n". A missing encoding field counts as text.
        const QString cte = part.transferEncoding.toLower();
        const bool asText
            = cte == u"7bit"_s || cte == u"8bit"_s || cte == u"quoted-printable"_s || cte.isEmpty();
        const QByteArray expected = asText ? canonicalLineEnds(fileData[i]) : fileData[i];
        QVERIFY2(part.data == expected,
            qPrintable(u"%1 (%2): %3 bytes back of %4"_s.arg(fileNames[i], part.transferEncoding)
                           .arg(part.data.size())
                           .arg(expected.size())));
    }
}

// The unencrypted mode has no row because it presents no certificate.
void TestSmtpEndToEnd::certificateRefusedThenTrusted_data()
{
    QTest::addColumn<int>("security");
    QTest::newRow("STARTTLS") << 1;
    QTest::newRow("implicit TLS") << 2;
}

// The self-signed certificate fails the checks: error 20, no message, nothing said before the
// handshake. Trusted by its fingerprint, the same send goes through.
void TestSmtpEndToEnd::certificateRefusedThenTrusted()
{
    QFETCH(int, security);
    SmtpPeer &server = peer(security);
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    Sender sender(server, false);
    sender.mail.setSubject(u"Trust"_s);
    sender.mail.setMailText({ u"Secret."_s });
    sender.mail.setListTo({ u"a@x.org"_s });
    // The refused send still ends normally with OnDone, hence run() is true; the failure shows in
    // the single error, in Finished() and in the peer having kept nothing.
    QVERIFY(sender.run());
    QCOMPARE(sender.certificateErrors, 1);
    QCOMPARE(sender.errors.size(), 1);
    QVERIFY2(sender.errors.first().startsWith(u"20 "_s), qPrintable(sender.errors.first()));
    QVERIFY(!sender.mail.Finished());
    QCOMPARE(server.messageCount(), 0);

    // The same Sender is used again, so the old error has to go or the check after the second run
    // would see it. Only the accepted fingerprint changes between the two attempts.
    sender.errors.clear();
    sender.mail.connection().setAcceptedFingerprints({ server.certificateFingerprint() });
    QVERIFY(sender.run());
    QVERIFY2(sender.errors.isEmpty(), qPrintable(sender.errors.join(u'\n')));
    QVERIFY(sender.mail.Finished());
    SmtpPeer::Message m;
    QVERIFY(onlyMessage(server, &m));
    QVERIFY(m.envelope.tls);
    QCOMPARE(m.text, u"Secret.\r\n"_s);
}

// The right password contains a non-ASCII letter and a space, so a login succeeds only if client
// and peer encode it alike. The two mechanisms times five rows give ten logins.
void TestSmtpEndToEnd::login_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    for (const QString &mechanism : { u"PLAIN"_s, u"LOGIN"_s }) {
        const QByteArray m = mechanism.toLatin1();
        QTest::addRow("%s over STARTTLS, right password", m.data())
            << 1 << mechanism << u"sécret pass"_s << true;
        QTest::addRow("%s over STARTTLS, wrong password", m.data())
            << 1 << mechanism << u"wrong"_s << false;
        QTest::addRow("%s over implicit TLS, right password", m.data())
            << 2 << mechanism << u"sécret pass"_s << true;
        QTest::addRow("%s in the clear where allowed, right password", m.data())
            << 0 << mechanism << u"sécret pass"_s << true;
        QTest::addRow("%s in the clear where allowed, wrong password", m.data())
            << 0 << mechanism << u"wrong"_s << false;
    }
}

// The user table of the peer: the right password delivers under that login; a wrong one ends
// with the server's refusal and no message.
void TestSmtpEndToEnd::login()
{
    QFETCH(int, security);
    QFETCH(QString, mechanism);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    SmtpPeer::Options options;
    options.security = securityOf(security);
    options.users = { { u"ann"_s, u"sécret pass"_s }, { u"bob"_s, u"other"_s } };
    options.authRequired = true;
    // The peer offers just the mechanism of the row, so the client cannot quietly fall back to the
    // other one and still pass.
    options.authMechanisms = { mechanism };
    const std::unique_ptr<SmtpPeer> server = SmtpPeer::started(options);
    QVERIFY2(server->isRunning(), qPrintable(server->error()));
    Sender sender(*server);
    sender.mail.setUser(u"ann"_s);
    sender.mail.setPassword(password);
    // Permission to log in without encryption is given only in mode 0. In the TLS rows it stays
    // off, so the login there has to work without it.
    sender.mail.setAllowPlainAuth(security == 0);
    sender.mail.setSubject(u"Login"_s);
    sender.mail.setMailText({ u"Logged in."_s });
    sender.mail.setListTo({ u"a@x.org"_s });
    QStringList sent;
    connect(&sender.mail, &SendMail::OnMailInfo, this, [&](int code, const QString &t) {
        if (code == SendMailInfo::TextSent)
            sent << t;
    });
    QVERIFY(sender.run());
    // First shows that the AUTH command really is among the reported texts. Without this, the
    // password check that follows could pass simply because nothing had been recorded.
    QVERIFY2(sent.join(QString()).contains(u"AUTH "_s + mechanism),
        qPrintable(sent.join(QString()) + sender.errors.join(u' ')));
    QVERIFY2(!sent.join(QString()).contains(password), "the password showed in the sent texts");
    if (accepted) {
        QVERIFY2(sender.errors.isEmpty(), qPrintable(sender.errors.join(u'\n')));
        QVERIFY(sender.mail.Finished());
        SmtpPeer::Message m;
        QVERIFY(onlyMessage(*server, &m));
        QCOMPARE(m.envelope.login, u"ann"_s);
    } else {
        QCOMPARE(sender.errors.size(), 1);
        QVERIFY2(sender.errors.first().startsWith(u"13 Unexpected response: 535"_s),
            qPrintable(sender.errors.first()));
        QVERIFY(!sender.mail.Finished());
        QCOMPARE(server->messageCount(), 0);
    }
}

void TestSmtpEndToEnd::refusedRecipientTheRestDelivered()
{
    SmtpPeer::Options options;
    // The option spells the address with a capital B and the client sends a small one, so the
    // refusal also depends on the peer comparing addresses without regard to case.
    options.refusedRecipients = { u"B@x.org"_s };
    const std::unique_ptr<SmtpPeer> server = SmtpPeer::started(options);
    QVERIFY2(server->isRunning(), qPrintable(server->error()));
    Sender sender(*server);
    sender.mail.setSubject(u"Refused"_s);
    sender.mail.setMailText({ u"To three."_s });
    sender.mail.setListTo({ u"a@x.org"_s, u"b@x.org|Bee"_s });
    sender.mail.setListBcc({ u"c@x.org"_s });
    QVERIFY(sender.run());
    QVERIFY2(sender.errors.isEmpty(), qPrintable(sender.errors.join(u'\n')));
    QVERIFY(sender.mail.Finished());
    // The refusal is visible in two ways, through the info signal during the send and through
    // refusedRecipients() afterwards, and both must name the address without its display name. It
    // is not an error as long as others were accepted.
    QCOMPARE(sender.rejected, QStringList { u"b@x.org"_s });
    const QList<TRefusedRecipient> refused = sender.mail.refusedRecipients();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().address, u"b@x.org"_s);
    QVERIFY2(refused.first().reply.startsWith(u"550"_s), qPrintable(refused.first().reply));
    SmtpPeer::Message m;
    QVERIFY(onlyMessage(*server, &m));
    QCOMPARE(m.envelope.recipients, (QStringList { u"a@x.org"_s, u"c@x.org"_s }));
    // The header still lists both To addresses, since it states whom the message was written to;
    // only the envelope loses the refused one.
    QCOMPARE(m.to.size(), 2);
    QVERIFY(!m.hasBcc);
}

void TestSmtpEndToEnd::refusedData_data()
{
    QTest::addColumn<bool>("atDataCommand");
    QTest::addColumn<QString>("reply");
    QTest::newRow("DATA refused") << true << u"554 5.3.0 No data today"_s;
    QTest::newRow("the message refused after the final dot")
        << false << u"554 5.6.0 Message content rejected"_s;
}

void TestSmtpEndToEnd::refusedData()
{
    QFETCH(bool, atDataCommand);
    QFETCH(QString, reply);
    SmtpPeer::Options options;
    (atDataCommand ? options.refuseDataCommand : options.refuseData) = reply.toLatin1();
    const std::unique_ptr<SmtpPeer> server = SmtpPeer::started(options);
    QVERIFY2(server->isRunning(), qPrintable(server->error()));
    Sender sender(*server);
    sender.mail.setSubject(u"Refused data"_s);
    sender.mail.setMailText({ u"Nobody wants this."_s });
    sender.mail.setListTo({ u"a@x.org"_s });
    QVERIFY(sender.run());
    // Both refusals end in the same error with the server's reply line attached in full, for
    // example "13 Unexpected response: 554 5.3.0 No data today".
    QCOMPARE(sender.errors, QStringList { u"13 Unexpected response: "_s + reply });
    QVERIFY(!sender.mail.Finished());
    QCOMPARE(server->messageCount(), 0);
}

// Two messages over one connection: the second names only its own recipients, in the envelope
// and in the header.
void TestSmtpEndToEnd::keptConnectionLeaksNoRecipients()
{
    SmtpPeer &server = peer(1);
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    Sender sender(server);
    sender.mail.setKeepConnectionOpen(true);
    sender.mail.setSubject(u"First"_s);
    sender.mail.setMailText({ u"One."_s });
    sender.mail.setTO_Address(u"first@x.org"_s);
    sender.mail.setTO_Name(u"First"_s);
    sender.mail.setListTo({ u"one@x.org"_s });
    sender.mail.setListBcc({ u"bcc1@x.org"_s });
    TSendAttachment a;
    a.Location = writeFile(u"first.bin"_s, randomBytes(1000, 1));
    sender.mail.AddAttachment(a);
    QVERIFY(sender.run());
    QVERIFY(sender.mail.Finished());

    sender.mail.setSubject(u"Second"_s);
    sender.mail.setMailText({ u"Two."_s });
    sender.mail.setTO_Address(QString());
    sender.mail.setTO_Name(QString());
    sender.mail.setListTo({ u"two@x.org|Two"_s });
    sender.mail.setListBcc({});
    sender.mail.ClearAttachments();
    sender.mail.setKeepConnectionOpen(false);
    QVERIFY(sender.run());
    QVERIFY2(sender.errors.isEmpty(), qPrintable(sender.errors.join(u'\n')));
    QVERIFY(sender.mail.Finished());
    // One connect for two messages proves that the second really used the kept connection. With a
    // fresh connection the recipient checks below would say nothing about state left in an open
    // session.
    QCOMPARE(sender.connects, 1);

    QString error;
    const QList<SmtpPeer::Message> messages = server.messages(&error);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].envelope.recipients,
        (QStringList { u"first@x.org"_s, u"one@x.org"_s, u"bcc1@x.org"_s }));
    QCOMPARE(messages[0].attachments.size(), 1);
    QCOMPARE(messages[1].envelope.recipients, QStringList { u"two@x.org"_s });
    QCOMPARE(messages[1].to, (QList<SmtpPeer::Address> { { u"Two"_s, u"two@x.org"_s } }));
    QVERIFY(messages[1].cc.isEmpty());
    QCOMPARE(messages[1].subject, u"Second"_s);
    QCOMPARE(messages[1].text, u"Two.\r\n"_s);
    QVERIFY(messages[1].attachments.isEmpty());
    // Two multipart messages must not share a boundary. The second has no attachment, so it may
    // also have no boundary at all, and the check accepts that.
    QVERIFY(messages[0].boundary != messages[1].boundary || messages[1].boundary.isNull());
}

QTEST_GUILESS_MAIN(TestSmtpEndToEnd)
#include "tst_smtpe2e.moc"
