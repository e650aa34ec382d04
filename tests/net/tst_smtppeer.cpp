// The aiosmtpd peer the sending tests talk to, driven by a bare SMTP dialogue of the test's
// own: each security mode and the certificate's trust by fingerprint, AUTH against the user
// table, refused recipients and refused data, a taken port, the discarding sink, and the parse
// that reads every kept message back.

#include "dovecotfixture.h" // sha256Fingerprint
#include "smtppeer.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The limit applies to each blocking wait, not to a whole test: read() starts it anew whenever it
// has to wait for more bytes.
constexpr int kWaitMs = 30000;

// Code 0 cannot come from a server, so it serves as the failure value that open() and read()
// return as an empty Reply. Comparing the code with the expected one is then enough to catch a
// lost connection.
struct Reply
{
    int code = 0; // 0: no reply (the connection ended or stalled)
    QList<QByteArray> lines; // the text after "250-" / "250 "
    QByteArray text() const { return lines.join('\n'); }
};

// A client that knows only enough SMTP to talk to the peer, so that the peer is proved
// without the program's own client.
class Dialogue
{
public:
    // The decision about trust has to be made inside this handler, because the handshake goes on
    // only if ignoreSslErrors() is called while sslErrors is being delivered. Without a
    // fingerprint nothing is ignored and the handshake fails.
    explicit Dialogue(const QString &trustedFingerprint = {}) : m_trusted(trustedFingerprint)
    {
        QObject::connect(
            &m_socket, &QSslSocket::sslErrors, &m_socket, [this](const QList<QSslError> &errors) {
                // The errors are stored before the trust check, so a test can still see that the
                // certificate was self-signed on a connection that was accepted.
                m_sslErrors = errors;
                if (!m_trusted.isEmpty()
                    && sha256Fingerprint(m_socket.peerCertificate()) == m_trusted)
                    m_socket.ignoreSslErrors();
            });
    }

    // Connects (with TLS from the first byte when tls) and returns the greeting.
    Reply open(quint16 port, bool tls)
    {
        // With implicit TLS the handshake comes before the greeting, so an untrusted certificate
        // ends in an empty Reply with code 0. Otherwise the greeting arrives in the clear and
        // startTls() may follow later.
        if (tls) {
            m_socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
            if (!m_socket.waitForEncrypted(kWaitMs))
                return {};
        } else {
            m_socket.connectToHost(QHostAddress::LocalHost, port);
            if (!m_socket.waitForConnected(kWaitMs))
                return {};
        }
        return read();
    }

    // Collects the lines of one reply until a line has a space after its code. "250-SIZE 1000"
    // followed by "250 HELP" gives code 250 and the two texts "SIZE 1000" and "HELP".
    Reply read()
    {
        Reply reply;
        for (;;) {
            // The buffer is checked before waiting, since one packet can bring several lines.
            // Waiting first would stall on data that had already arrived.
            while (!m_socket.canReadLine()) {
                if (!m_socket.waitForReadyRead(kWaitMs))
                    return {};
            }
            const QByteArray line = m_socket.readLine();
            // A line that is too short or not ended by CR LF makes the whole reply invalid; the
            // lines read before it are dropped, so a broken reply is not taken for a short one.
            if (line.size() < 5 || !line.endsWith("\r\n"))
                return {};
            reply.code = line.left(3).toInt();
            // Drops the three digits with their separator in front and the CR LF behind: "250-SIZE
            // 1000\r\n" becomes "SIZE 1000".
            reply.lines.append(line.mid(4).chopped(2));
            if (line.at(3) == ' ')
                return reply;
        }
    }

    // Sends one line and waits for its reply, so the dialogue stays strictly in step and no reply
    // is left over for the next command. The CR LF is added at this point; callers leave it out.
    Reply command(const QByteArray &line)
    {
        m_socket.write(line + "\r\n");
        return read();
    }

    // STARTTLS and the handshake; false when the server refused or the certificate was not
    // trusted.
    bool startTls()
    {
        // The handshake may begin only after the server's 220. Bytes of a handshake sent to a
        // server that refused would be read as commands.
        if (command("STARTTLS").code != 220)
            return false;
        m_socket.startClientEncryption();
        return m_socket.waitForEncrypted(kWaitMs);
    }

    // DATA, the message with every line that starts with "." doubled (RFC 5321 §4.5.2), the
    // final "."; the reply to DATA when it is not 354, else the reply to the final ".".
    Reply data(const QByteArray &message)
    {
        const Reply go = command("DATA");
        if (go.code != 354)
            return go;
        QByteArray wire;
        // Splitting at LF leaves the CR at the end of each line. "a\r\n.b\r\n" gives "a\r", ".b\r"
        // and an empty last piece, and is rebuilt as "a\r\n..b\r\n\n"; the chop below removes the
        // surplus LF.
        for (const QByteArray &line : message.split('\n')) {
            if (line.startsWith('.'))
                wire += '.';
            wire += line + '\n';
        }
        wire.chop(1); // the split gave one line more than the message ends
        // The final dot must stand alone on its line. A message without a line end of its own gets
        // one, otherwise the dot would be added to its last line and the server would go on
        // waiting.
        if (!wire.endsWith("\r\n"))
            wire += "\r\n";
        // The message and the dot go out as one write, and command() adds the CR LF after the dot
        // that completes the end mark.
        return command(wire + '.');
    }

    // MAIL FROM, the RCPT TOs, DATA: the reply of the first step that failed, else the reply
    // to the final ".". Refused recipients are left out, as a client does.
    Reply send(const QByteArray &from, const QList<QByteArray> &to, const QByteArray &message)
    {
        // A failed MAIL ends the attempt before any recipient is named, which is how the tests see
        // refusals such as 530 for a missing login.
        const Reply mail = command("MAIL FROM:<" + from + ">");
        if (mail.code != 250)
            return mail;
        int accepted = 0;
        Reply last;
        for (const QByteArray &recipient : to) {
            last = command("RCPT TO:<" + recipient + ">");
            if (last.code == 250)
                ++accepted;
        }
        // With no recipient accepted, DATA is not sent and the last refusal is returned. If some
        // were accepted, their refused neighbours do not show in the result, so tests about
        // refusals send RCPT themselves.
        if (accepted == 0)
            return last;
        return data(message);
    }

    QList<QSslError> sslErrors() const { return m_sslErrors; }
    bool isEncrypted() const { return m_socket.isEncrypted(); }

private:
    QSslSocket m_socket;
    QString m_trusted;
    QList<QSslError> m_sslErrors;
};

// Compares only the first word of each line, so "AUTH" matches a line such as "AUTH LOGIN PLAIN",
// while a keyword that merely starts with the same letters does not match.
bool offers(const Reply &ehlo, const QByteArray &keyword)
{
    for (const QByteArray &line : ehlo.lines) {
        if (line.split(' ').value(0).compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray binaryAttachment()
{
    QByteArray bytes;
    // The step of 7 runs through all 256 byte values before it repeats, and i / 256 shifts each
    // further block: byte 0 is 0, byte 256 is 1. A part lost or moved in blocks of 256 would
    // therefore be noticed.
    for (int i = 0; i < 3000; ++i)
        bytes += char((i * 7 + i / 256) & 0xff);
    // Adds 40 NULs and bytes that matter to mail transport, the end-of-message sequence among
    // them, for 3048 bytes in total. The result is the same on each call, so the checks call the
    // function again for comparison.
    bytes += QByteArray(40, '\0') + "\r\n.\r\n\r\x1a\x7f";
    return bytes;
}

const QString kSubject = u"Grüße aus Київ — the subject, ½ € ✓"_s;
const QString kAttachmentName = u"Bericht \"März\", 2026.bin"_s;

// A multipart message of the kind the program will send: From, To with two addresses, Cc with
// an encoded display name, an RFC 2047 subject, a text with lines that start with ".", and a
// base64 attachment with an RFC 2231 name. Lines are ended by CR LF.
QByteArray sampleMessage(bool withBcc = false)
{
    QByteArray base64 = binaryAttachment().toBase64();
    QByteArray body;
    // The 3048 bytes become 4064 base64 characters, cut into 54 lines: 53 of 76 characters and a
    // last one of 36.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        body += base64.mid(i, 76) + "\r\n";
    QByteArray raw = "From: \"Smith, John\" <john@example.org>\r\n"
                     "To: Ann Example <ann@example.org>, bob@example.org\r\n"
                     "Cc: =?UTF-8?B?"
        + u"Зоя"_s.toUtf8().toBase64()
        + "?= <zoe@example.org>\r\n"
          "Subject: =?UTF-8?B?"
        + kSubject.toUtf8().toBase64() + "?=\r\n";
    // Used to give the parser a message with a Bcc field. The messages sent through the peer leave
    // it out, and checkSample() relies on that for both its size and its Bcc check.
    if (withBcc)
        raw += "Bcc: hidden@example.org\r\n";
    // The literal is broken before "c" and "d" because a hex escape takes in each hex digit that
    // follows; "\xafc" would be read as a single, too large number. The text itself is "Ünïcödé".
    raw += "Date: Tue, 22 Dec 2026 14:00:00 +0100\r\n"
           "Message-ID: <peer-1@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"=-b0und\"\r\n"
           "\r\n"
           "--=-b0und\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n"
           "First line\r\n"
           ".a line that starts with a dot\r\n"
           "..two dots\r\n"
           "\xc3\x9cn\xc3\xaf"
           "c\xc3\xb6"
           "d\xc3\xa9\r\n"
           "--=-b0und\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename*=utf-8''"
        + QUrl::toPercentEncoding(kAttachmentName)
        + "\r\n"
          "Content-Transfer-Encoding: base64\r\n"
          "\r\n"
        + body + "--=-b0und--\r\n";
    return raw;
}

// The expected text has no line end after its last line, because the CR LF in front of a boundary
// line belongs to the boundary. The leading dots appear as written in the message, without the
// doubling used on the wire.
const QString kSampleText
    = u"First line\r\n.a line that starts with a dot\r\n..two dots\r\nÜnïcödé"_s;

const QList<SmtpPeer::Address> kSampleTo { { u"Ann Example"_s, u"ann@example.org"_s },
    { QString(), u"bob@example.org"_s } };

// The whole parse of sampleMessage(), with the envelope the test gave.
void checkSample(const SmtpPeer::Message &m, const QStringList &recipients, bool tls)
{
    // The checks return from this helper only, not from the test that called it. A caller with
    // further steps has to ask QTest::currentTestFailed() before going on, as startTls() does.
    QVERIFY(m.hasEnvelope);
    QCOMPARE(m.envelope.mailFrom, u"john@example.org"_s);
    QCOMPARE(m.envelope.recipients, recipients);
    QCOMPARE(m.envelope.tls, tls);
    QCOMPARE(m.envelope.heloName, u"client.example.org"_s);
    // The size is that of the message before dots are doubled, so it also shows that the peer
    // removed the extra ones.
    QCOMPARE(m.size, sampleMessage().size());
    QCOMPARE(m.from, (QList<SmtpPeer::Address> { { u"Smith, John"_s, u"john@example.org"_s } }));
    QCOMPARE(m.to, kSampleTo);
    QCOMPARE(m.cc, (QList<SmtpPeer::Address> { { u"Зоя"_s, u"zoe@example.org"_s } }));
    QVERIFY(!m.hasBcc);
    QCOMPARE(m.subject, kSubject);
    QCOMPARE(m.date, u"Tue, 22 Dec 2026 14:00:00 +0100"_s);
    QVERIFY(m.dateValid);
    QCOMPARE(m.messageId, u"<peer-1@example.org>"_s);
    QCOMPARE(m.contentType, u"multipart/mixed"_s);
    QCOMPARE(m.boundary, u"=-b0und"_s);
    QVERIFY(m.hasText);
    QCOMPARE(m.text, kSampleText);
    QCOMPARE(m.textCharset, u"utf-8"_s);
    QCOMPARE(m.attachments.size(), 1);
    const SmtpPeer::Part &part = m.attachments.at(0);
    QCOMPARE(part.filename, kAttachmentName);
    QCOMPARE(part.contentType, u"application/octet-stream"_s);
    QCOMPARE(part.transferEncoding, u"base64"_s);
    QCOMPARE(part.disposition, u"attachment"_s);
    QCOMPARE(part.data, binaryAttachment());
    // The sample gives its attachment name in the extended form alone, with no plain name beside
    // it, so the parser has no duplicate to complain about and the list must be empty.
    QVERIFY2(m.defects.isEmpty(), qPrintable(m.defects.join(u", "_s)));
}

// Sends sampleMessage() to `to` over the open session and checks what the peer kept.
void sendAndCheckSample(Dialogue &smtp, const SmtpPeer &peer, const QByteArray &to, bool tls)
{
    // Expects a session that has been greeted and a peer that holds no message yet, since exactly
    // one must be kept afterwards.
    const Reply done = smtp.send("john@example.org", { to }, sampleMessage());
    QVERIFY2(done.code == 250, done.text().constData());
    const QList<SmtpPeer::Message> messages = peer.messages();
    QCOMPARE(messages.size(), 1);
    checkSample(messages.at(0), { QString::fromLatin1(to) }, tls);
}

// A port of another program: the first port the peer is given.
std::function<quint16()> takenFirst(quint16 taken)
{
    // std::function may copy the callable, so the counter lives behind a shared pointer and the
    // copies count together. The first call gives the occupied port, later ones a free port, so a
    // start that retries succeeds on its second attempt.
    auto calls = std::make_shared<int>(0);
    return
        [taken, calls]() -> quint16 { return (*calls)++ == 0 ? taken : PeerProcess::freePort(); };
}

} // namespace

// Each test starts its own peer with the options it needs, so kept messages, user tables and
// refusals do not carry over from one test or row to the next.
class TestSmtpPeer : public QObject
{
    Q_OBJECT

private slots:
    void aiosmtpdIsInstalled();
    void plainMessageRoundTrip();
    void largeAttachment();
    void startTls_data();
    void startTls();
    void startTlsRequired_data();
    void startTlsRequired();
    void implicitTls_data();
    void implicitTls();
    void auth_data();
    void auth();
    void authRequired();
    void refusedRecipient();
    void lineLength_data();
    void lineLength();
    void sizeLimit();
    void refusedData_data();
    void refusedData();
    void portTaken();
    void discardingSink();
    void parseBack_data();
    void parseBack();
};

void TestSmtpPeer::aiosmtpdIsInstalled()
{
    // A machine without the peer fails here with what to install, not with a skip.
    QString why;
    // Runs first in the class, so a missing server shows up with its reason ahead of the failures
    // it causes in the tests that need it.
    QVERIFY2(SmtpPeer::available(&why), qPrintable(why));
}

void TestSmtpPeer::plainMessageRoundTrip()
{
    const auto peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    const Reply greeting = smtp.open(peer->port(), false);
    QCOMPARE(greeting.code, 220);
    const Reply ehlo = smtp.command("EHLO client.example.org");
    QCOMPARE(ehlo.code, 250);
    // 268435456 is 256 * 1024 * 1024 bytes, the limit announced when the options set none.
    // STARTTLS and AUTH must be missing as well, since this peer has neither a TLS mode nor a user
    // table.
    QVERIFY2(ehlo.lines.contains("SIZE 268435456"), ehlo.text().constData());
    QVERIFY2(!offers(ehlo, "STARTTLS"), ehlo.text().constData());
    QVERIFY2(!offers(ehlo, "AUTH"), ehlo.text().constData());
    // The Bcc recipient is in the envelope only, as a client sends it.
    const QList<QByteArray> to { "ann@example.org", "bob@example.org", "zoe@example.org",
        "hidden@example.org" };
    // Four recipients go into the envelope although the header names only three of them, which
    // lets the later comparison show that the peer takes recipients from RCPT and not from the
    // header.
    const Reply done = smtp.send("john@example.org", to, sampleMessage());
    QVERIFY2(done.code == 250, done.text().constData());
    QCOMPARE(smtp.command("QUIT").code, 221);

    QCOMPARE(peer->messageCount(), 1);
    // Kept byte for byte, the dot-stuffing undone.
    QCOMPARE(peer->rawMessage(0), sampleMessage());
    QString error;
    const QList<SmtpPeer::Message> messages = peer->messages(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(messages.size(), 1);
    checkSample(messages.at(0),
        { u"ann@example.org"_s, u"bob@example.org"_s, u"zoe@example.org"_s,
            u"hidden@example.org"_s },
        false);
    // A null login stands for a session without AUTH.
    QVERIFY(messages.at(0).envelope.login.isNull());

    // After clearing, an empty list must come without an error text, so that having no messages
    // can be told apart from a parse that failed.
    peer->clearMessages();
    QCOMPARE(peer->messageCount(), 0);
    QVERIFY(peer->messages(&error).isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestSmtpPeer::largeAttachment()
{
    // The size the sending side streams: kept and read back whole.
    QByteArray data(50 * 1000 * 1000, Qt::Uninitialized);
    // A fixed start value makes the bytes repeatable. The arithmetic wraps at 32 bits, which is
    // well defined for an unsigned type, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    quint32 state = 12345;
    for (char &byte : data) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    const QByteArray base64 = data.toBase64();
    QByteArray message = "From: john@example.org\r\nTo: ann@example.org\r\nSubject: large\r\n"
                         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                         "--b\r\nContent-Type: text/plain\r\n\r\nThe file.\r\n--b\r\n"
                         "Content-Type: application/octet-stream\r\n"
                         "Content-Disposition: attachment; filename=large.bin\r\n"
                         "Content-Transfer-Encoding: base64\r\n\r\n";
    // The 66666668 base64 characters fill 877193 lines of 76, each 78 bytes long with its CR LF.
    // The extra 100 bytes leave room for a short last line and the closing boundary, so the loop
    // does not have to reallocate a buffer of some 68 MB.
    message.reserve(message.size() + base64.size() / 76 * 78 + 100);
    for (qsizetype i = 0; i < base64.size(); i += 76)
        message += base64.mid(i, 76) + "\r\n";
    message += "--b--\r\n";

    const auto peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, message);
    QVERIFY2(done.code == 250, done.text().constData());
    QString error;
    const QList<SmtpPeer::Message> messages = peer->messages(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).size, message.size());
    QCOMPARE(messages.at(0).text, u"The file."_s);
    QCOMPARE(messages.at(0).attachments.size(), 1);
    QCOMPARE(messages.at(0).attachments.at(0).filename, u"large.bin"_s);
    // The comparison is written with == inside QVERIFY, so a mismatch in 50 million bytes is
    // reported as a failed condition and not as data.
    QVERIFY(messages.at(0).attachments.at(0).data == data);
}

void TestSmtpPeer::startTls_data()
{
    QTest::addColumn<bool>("trust"); // the client accepts the fingerprint the peer reports
    QTest::newRow("self-signed certificate, not trusted: the handshake fails") << false;
    QTest::newRow("trusted by its fingerprint: the message goes over TLS") << true;
}

void TestSmtpPeer::startTls()
{
    QFETCH(bool, trust);
    SmtpPeer::Options options;
    options.security = SmtpPeer::Security::StartTls;
    options.users = { { u"joe"_s, u"secret"_s } };
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    const QString fingerprint = peer->certificateFingerprint();
    // A SHA-256 digest has 32 bytes, each written as two hex digits with a separator between
    // neighbours: 32 * 3 - 1 = 95 characters. Together with the upper case this fixes the form
    // that the trust check compares as a string.
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);
    QCOMPARE(fingerprint, fingerprint.toUpper());

    Dialogue smtp(trust ? fingerprint : QString());
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    const Reply before = smtp.command("EHLO client.example.org");
    QVERIFY2(offers(before, "STARTTLS"), before.text().constData());
    // AUTH only once the connection is private.
    QVERIFY2(!offers(before, "AUTH"), before.text().constData());
    // The row's trust value is also the expected result: the handshake works exactly when the
    // client was given the fingerprint.
    QCOMPARE(smtp.startTls(), trust);
    // The errors must be there in both rows. A trusted row without them would mean that the
    // certificate passed on its own and the fingerprint was never put to the test.
    QVERIFY(!smtp.sslErrors().isEmpty());
    bool selfSigned = false;
    for (const QSslError &e : smtp.sslErrors())
        selfSigned |= e.error() == QSslError::SelfSignedCertificate;
    QVERIFY(selfSigned);
    if (!trust) {
        QCOMPARE(peer->messageCount(), 0);
        return;
    }
    QVERIFY(smtp.isEncrypted());
    // STARTTLS starts the session afresh, so the client has to greet again, and the offers are
    // different now: AUTH has appeared and STARTTLS has gone.
    const Reply after = smtp.command("EHLO client.example.org");
    QVERIFY2(offers(after, "AUTH"), after.text().constData());
    QVERIFY2(!offers(after, "STARTTLS"), after.text().constData());
    // The length is given because the literal contains NULs, at which a plain conversion would
    // stop: 1 + 3 + 1 + 6 = 11 bytes. The empty field before the first NUL leaves the identity to
    // act as to the login name.
    QCOMPARE(smtp.command("AUTH PLAIN " + QByteArray("\0joe\0secret", 11).toBase64()).code, 235);
    sendAndCheckSample(smtp, *peer, "ann@example.org", true);
    // A failed check inside the helper comes back here like a success, so the test stops by itself
    // before reading a message that may not exist.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(peer->messages().value(0).envelope.login, u"joe"_s);
}

void TestSmtpPeer::startTlsRequired_data()
{
    QTest::addColumn<bool>("requireStartTls");
    QTest::addColumn<bool>("authOverClear");
    QTest::addColumn<int>("mailCode"); // MAIL FROM before STARTTLS
    QTest::newRow("STARTTLS offered only") << false << false << 250;
    QTest::newRow("STARTTLS required: mail before it refused") << true << false << 530;
    QTest::newRow("AUTH offered over the clear connection too") << false << true << 250;
}

// A user table is set but login is not required, so the message at the end goes through without
// AUTH. The table is there to make the peer offer AUTH, either before encryption or only after it.
void TestSmtpPeer::startTlsRequired()
{
    QFETCH(bool, requireStartTls);
    QFETCH(bool, authOverClear);
    QFETCH(int, mailCode);
    SmtpPeer::Options options;
    options.security = SmtpPeer::Security::StartTls;
    options.requireStartTls = requireStartTls;
    options.authOverClear = authOverClear;
    options.users = { { u"joe"_s, u"secret"_s } };
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp(peer->certificateFingerprint());
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    const Reply ehlo = smtp.command("EHLO client.example.org");
    QCOMPARE(offers(ehlo, "AUTH"), authOverClear);
    QCOMPARE(smtp.command("MAIL FROM:<john@example.org>").code, mailCode);
    // Where STARTTLS is required, RSET is refused like MAIL. In the other rows it cancels the MAIL
    // just accepted, so no open transaction is left before the handshake.
    QCOMPARE(smtp.command("RSET").code, requireStartTls ? 530 : 250);
    QVERIFY(smtp.startTls());
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    sendAndCheckSample(smtp, *peer, "ann@example.org", true);
}

void TestSmtpPeer::implicitTls_data()
{
    QTest::addColumn<bool>("trust");
    QTest::newRow("not trusted: no connection") << false;
    QTest::newRow("trusted by its fingerprint") << true;
}

void TestSmtpPeer::implicitTls()
{
    QFETCH(bool, trust);
    SmtpPeer::Options options;
    options.security = SmtpPeer::Security::ImplicitTls;
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp(trust ? peer->certificateFingerprint() : QString());
    const Reply greeting = smtp.open(peer->port(), true);
    QVERIFY(!smtp.sslErrors().isEmpty());
    if (!trust) {
        // No greeting can be read because the handshake failed before it, so open() returned its
        // empty Reply.
        QCOMPARE(greeting.code, 0);
        return;
    }
    QCOMPARE(greeting.code, 220);
    QVERIFY(smtp.isEncrypted());
    const Reply ehlo = smtp.command("EHLO client.example.org");
    // The connection has been encrypted since its first byte, so offering STARTTLS would make no
    // sense.
    QVERIFY2(!offers(ehlo, "STARTTLS"), ehlo.text().constData());
    sendAndCheckSample(smtp, *peer, "bob@example.org", true);
}

void TestSmtpPeer::auth_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::newRow("PLAIN, right password") << "PLAIN"_ba
                                           << "joe"_ba
                                           << "secret"_ba << 235;
    QTest::newRow("LOGIN, right password") << "LOGIN"_ba
                                           << "joe"_ba
                                           << "secret"_ba << 235;
    QTest::newRow("PLAIN, second user with a UTF-8 password")
        << "PLAIN"_ba
        << "ann"_ba << u"pässwörd"_s.toUtf8() << 235;
    // Differs from the right password only in the case of its last letter, so a comparison that
    // ignores case would let it in.
    QTest::newRow("PLAIN, wrong password") << "PLAIN"_ba
                                           << "joe"_ba
                                           << "secreT"_ba << 535;
    QTest::newRow("LOGIN, wrong password") << "LOGIN"_ba
                                           << "joe"_ba
                                           << "nope"_ba << 535;
    QTest::newRow("LOGIN, unknown user") << "LOGIN"_ba
                                         << "bob"_ba
                                         << "secret"_ba << 535;
    // User and password both exist in the table but belong to different entries, so the peer must
    // check them as a pair.
    QTest::newRow("PLAIN, another user's password") << "PLAIN"_ba
                                                    << "ann"_ba
                                                    << "secret"_ba << 535;
}

void TestSmtpPeer::auth()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    SmtpPeer::Options options;
    options.users = { { u"joe"_s, u"secret"_s }, { u"ann"_s, u"pässwörd"_s } };
    options.authRequired = true;
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    const Reply ehlo = smtp.command("EHLO client.example.org");
    QVERIFY2(ehlo.text().contains("AUTH") && ehlo.text().contains("PLAIN")
            && ehlo.text().contains("LOGIN"),
        ehlo.text().constData());
    Reply reply;
    if (mechanism == "PLAIN") {
        // PLAIN sends everything in one step, as NUL, user, NUL, password in base64. For joe the
        // bytes before encoding are "\0joe\0secret".
        reply = smtp.command("AUTH PLAIN " + QByteArray('\0' + user + '\0' + password).toBase64());
    } else {
        // LOGIN asks twice, and each question is a 334. The user name is answered with 334 even
        // when the peer does not know it; the verdict comes only after the password.
        QCOMPARE(smtp.command("AUTH LOGIN").code, 334);
        QCOMPARE(smtp.command(user.toBase64()).code, 334);
        reply = smtp.command(password.toBase64());
    }
    QCOMPARE(reply.code, code);
    // The send is attempted after a failed login too. MAIL must then be answered 530, which shows
    // that the refusal had an effect beyond its reply code.
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, sampleMessage());
    if (code != 235) {
        QCOMPARE(done.code, 530); // still not logged in
        QCOMPARE(peer->messageCount(), 0);
        return;
    }
    QVERIFY2(done.code == 250, done.text().constData());
    const QList<SmtpPeer::Message> messages = peer->messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).envelope.login, QString::fromUtf8(user));
}

void TestSmtpPeer::authRequired()
{
    // Required or optional, with the same user table.
    for (const bool required : { true, false }) {
        SmtpPeer::Options options;
        options.users = { { u"joe"_s, u"secret"_s } };
        options.authRequired = required;
        const auto peer = SmtpPeer::started(options);
        QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
        Dialogue smtp;
        QCOMPARE(smtp.open(peer->port(), false).code, 220);
        QVERIFY(offers(smtp.command("EHLO client.example.org"), "AUTH"));
        const Reply mail = smtp.command("MAIL FROM:<john@example.org>");
        QCOMPARE(mail.code, required ? 530 : 250);
        QCOMPARE(peer->messageCount(), 0);
    }
}

void TestSmtpPeer::refusedRecipient()
{
    SmtpPeer::Options options;
    options.refusedRecipients = { u"Nobody@Example.org"_s, u"gone@example.org"_s };
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    QCOMPARE(smtp.command("MAIL FROM:<john@example.org>").code, 250);
    QCOMPARE(smtp.command("RCPT TO:<ann@example.org>").code, 250);
    const Reply refused = smtp.command("RCPT TO:<nobody@example.ORG>"); // any case
    QCOMPARE(refused.code, 550);
    // The reply repeats the address as the client spelled it, not as the option holds it, so a
    // client can match the refusal to its own recipient.
    QVERIFY2(refused.text().contains("nobody@example.ORG"), refused.text().constData());
    QCOMPARE(smtp.command("RCPT TO:<bob@example.org>").code, 250);
    QCOMPARE(smtp.command("RCPT TO:<gone@example.org>").code, 550);
    // DATA is called directly because the envelope was already built by hand above, with accepted
    // recipients before and after a refused one. A refusal in the middle must not disturb the
    // others.
    const Reply done = smtp.data(sampleMessage());
    QVERIFY2(done.code == 250, done.text().constData());
    const QList<SmtpPeer::Message> messages = peer->messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).envelope.recipients,
        (QStringList { u"ann@example.org"_s, u"bob@example.org"_s }));
    // Only refused recipients: DATA has none to deliver to.
    QCOMPARE(smtp.command("MAIL FROM:<john@example.org>").code, 250);
    QCOMPARE(smtp.command("RCPT TO:<gone@example.org>").code, 550);
    // A recipient was named but none accepted, so the server sees DATA as out of order. This is
    // the situation in which Dialogue::send() stops before DATA.
    QCOMPARE(smtp.command("DATA").code, 503);
    QCOMPARE(peer->messageCount(), 1);
}

void TestSmtpPeer::lineLength_data()
{
    QTest::addColumn<int>("length"); // of the long line, without its CR LF
    QTest::addColumn<int>("code");
    // The limit does not count the line end: 998 bytes and CR LF make 1000 on the wire. The next
    // row goes one byte beyond it, so the two rows fix the exact border.
    QTest::newRow("998 bytes and CR LF: the longest line kept") << 998 << 250;
    QTest::newRow("999 bytes: refused") << 999 << 500;
    QTest::newRow("5000 bytes: refused") << 5000 << 500;
}

void TestSmtpPeer::lineLength()
{
    QFETCH(int, length);
    QFETCH(int, code);
    const auto peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    // A short line follows the long one, so a server that lost its place after refusing the line
    // would take "end" for a command, and the NOOP below would get the wrong reply.
    const QByteArray message = "Subject: long\r\n\r\n" + QByteArray(length, 'x') + "\r\nend\r\n";
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, message);
    QCOMPARE(done.code, code);
    QCOMPARE(peer->messageCount(), code == 250 ? 1 : 0);
    if (code == 250)
        QCOMPARE(peer->rawMessage(0), message);
    // The session goes on.
    QCOMPARE(smtp.command("NOOP").code, 250);
}

void TestSmtpPeer::sizeLimit()
{
    SmtpPeer::Options options;
    options.sizeLimit = 1000;
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    const Reply ehlo = smtp.command("EHLO client.example.org");
    QVERIFY2(ehlo.lines.contains("SIZE 1000"), ehlo.text().constData());
    // The client announces one byte more than allowed and is refused at MAIL, before anything is
    // transferred.
    QCOMPARE(smtp.command("MAIL FROM:<john@example.org> SIZE=1001").code, 552);
    // This time no size is announced, so MAIL passes and the limit has to be applied to the data
    // itself. The sample is well over 1000 bytes, as its base64 part alone has 4064 characters.
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, sampleMessage());
    QCOMPARE(done.code, 552);
    QCOMPARE(peer->messageCount(), 0);
}

void TestSmtpPeer::refusedData_data()
{
    QTest::addColumn<bool>("atCommand"); // DATA refused, else the message after the "."
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("DATA answered 554 in place of 354") << true << "554 5.3.0 No thanks"_ba;
    QTest::newRow("message refused after the final dot")
        << false << "554 5.7.1 Message rejected as spam"_ba;
}

void TestSmtpPeer::refusedData()
{
    QFETCH(bool, atCommand);
    QFETCH(QByteArray, line);
    SmtpPeer::Options options;
    (atCommand ? options.refuseDataCommand : options.refuseData) = line;
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    // DATA in the wrong place still gets the server's own reply.
    QCOMPARE(smtp.command("DATA").code, 503);
    // The 503 above came before MAIL, so the set refusal had not been used in place of the normal
    // order check. With a transaction open, the configured line is what must come back.
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, sampleMessage());
    QCOMPARE(done.code, 554);
    // Reply keeps the text without the code, so the four characters of "554 " are cut from the
    // expected line as well.
    QCOMPARE(done.text(), line.mid(4));
    // The session goes on after the refusal.
    QCOMPARE(smtp.command("NOOP").code, 250);
    QCOMPARE(peer->messageCount(), 0);
}

void TestSmtpPeer::portTaken()
{
    QTcpServer other;
    // Port 0 lets the system choose. The listener stays open for the whole test, so the port
    // remains occupied while the peer tries it.
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    SmtpPeer peer;
    // The port source must be set before start(), which is why this test constructs the peer
    // itself and does not use started().
    peer.process().setPortSource(takenFirst(other.serverPort()));
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    // Two attempts mean one failure on the occupied port and one success on the next, which rules
    // out that the taken port was skipped without a try.
    QCOMPARE(peer.process().attemptsUsed(), 2);
    QVERIFY(peer.port() != other.serverPort());
    Dialogue smtp;
    const Reply greeting = smtp.open(peer.port(), false);
    QCOMPARE(greeting.code, 220);

    // Started again with other options, on another port: what it kept stays.
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    const Reply done = smtp.send("john@example.org", { "ann@example.org" }, sampleMessage());
    QVERIFY2(done.code == 250, done.text().constData());
    SmtpPeer::Options tls;
    tls.security = SmtpPeer::Security::ImplicitTls;
    // start() is called on a running peer: it is restarted with the new mode, while the message
    // kept by the first server is still counted afterwards.
    QVERIFY2(peer.start(tls), qPrintable(peer.error()));
    QCOMPARE(peer.messageCount(), 1);
    // The process id is read while the process is still running, because it is needed after
    // stop(). A process that ended but was not waited for would keep its entry below /proc, so the
    // last check covers that too.
    const qint64 pid = peer.process().processId();
    peer.stop();
    QVERIFY(!peer.isRunning());
    QVERIFY(!QFile::exists(u"/proc/%1"_s.arg(pid)));
}

void TestSmtpPeer::discardingSink()
{
    SmtpPeer::Options options;
    // In this mode messages are accepted like any other but only counted, so the peer reports no
    // kept message and the numbers come from discardedStats().
    options.discard = true;
    const auto peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    Dialogue smtp;
    QCOMPARE(smtp.open(peer->port(), false).code, 220);
    QCOMPARE(smtp.command("EHLO client.example.org").code, 250);
    for (int i = 0; i < 3; ++i) {
        const Reply done = smtp.send(
            "john@example.org", { "ann@example.org", "bob@example.org" }, sampleMessage());
        QVERIFY2(done.code == 250, done.text().constData());
    }
    QCOMPARE(smtp.command("QUIT").code, 221);
    peer->stop();
    QCOMPARE(peer->messageCount(), 0);
    const SmtpPeer::Stats stats = peer->discardedStats();
    QCOMPARE(stats.messages, 3);
    // Recipients are counted per message: three messages to two addresses each give 6, although
    // there are only two different addresses.
    QCOMPARE(stats.recipients, 6);
    QCOMPARE(stats.bytes, 3 * sampleMessage().size());
}

void TestSmtpPeer::parseBack_data()
{
    // Messages given to the parse directly: what it reports must follow the message, so that
    // a test of the program's encoder can trust it.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("field"); // what to look at
    QTest::addColumn<QVariant>("expected");
    // Ends after the To line without the blank line, so each row can add fields of its own before
    // it closes the header.
    const QByteArray head = "From: a@example.org\r\nTo: b@example.org\r\n";
    QTest::newRow("Bcc field present") << sampleMessage(true) << u"bcc"_s << QVariant(true);
    QTest::newRow("Bcc field absent") << sampleMessage(false) << u"bcc"_s << QVariant(false);
    QTest::newRow("two To fields are two names in the header list")
        << QByteArray(head + "To: c@example.org\r\n\r\ntext\r\n") << u"headerNames"_s
        << QVariant(QStringList { u"From"_s, u"To"_s, u"To"_s });
    // The expected string has the form name|address with a semicolon between entries. The first
    // address has no name, hence the leading bar. The comma inside "Doe, Jane" must not split the
    // second one.
    QTest::newRow("addresses of both To fields")
        << QByteArray(head + "To: \"Doe, Jane\" <c@example.org>\r\n\r\ntext\r\n") << u"to"_s
        << QVariant(u"|b@example.org;Doe, Jane|c@example.org"_s);
    // The line breaks and spaces between neighbouring encoded words are dropped. In the last word
    // "_" stands for a space and "=5F" for a real underscore, so "_=5Fa=3F" gives " _a?".
    QTest::newRow("folded subject of several encoded words, split between characters")
        << QByteArray(head
               + "Subject: =?UTF-8?Q?=D0=9F=D1=80?=\r\n =?UTF-8?B?0LjQstC10YI=?=\r\n"
                 " =?UTF-8?Q?_=5Fa=3F?=\r\n\r\n")
        << u"subject"_s << QVariant(u"Привет _a?"_s);
    QTest::newRow("no Subject, Date or Message-ID")
        << QByteArray(head + "\r\ntext\r\n") << u"absent"_s << QVariant(true);
    QTest::newRow("Date in a locale's format is not valid")
        << QByteArray(head + "Date: 22.12.2026 15:00\r\n\r\n") << u"dateValid"_s << QVariant(false);
    QTest::newRow("Date without a zone is not valid")
        << QByteArray(head + "Date: Tue, 22 Dec 2026 15:00:00\r\n\r\n") << u"dateValid"_s
        << QVariant(false);
    // The letter Ü takes two bytes in UTF-8, neither of them valid ASCII, so two replacement
    // characters are expected. A lenient parse that guessed UTF-8 would hide a wrong charset
    // label.
    QTest::newRow("us-ascii label on UTF-8 bytes does not give the text") << QByteArray(head
        + "Content-Type: text/plain; charset=us-ascii\r\n\r\n\xc3\x9c"
          "ber\r\n") << u"text"_s << QVariant(u"\uFFFD\uFFFDber\r\n"_s);
    // "abc=" at a line end is a soft break, so "abc" and "def" join. The encoded space at the end
    // of the line has to survive, which a raw trailing space might not.
    QTest::newRow("quoted-printable text, soft breaks joined") << QByteArray(head
        + "Content-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
          "abc=\r\ndef =C3=9C=20\r\nnext\r\n") << u"text"_s << QVariant(u"abcdef Ü \r\nnext\r\n"_s);
    // The name comes in two numbered pieces, the first percent-encoded and the second a plain
    // quoted string, and both must be joined in order. The content AAEC decodes to the bytes 00 01
    // 02.
    QTest::newRow("RFC 2231 name in continuations")
        << QByteArray(head
               + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b\r\n"
                 "Content-Type: application/pdf\r\n"
                 "Content-Disposition: attachment;\r\n filename*0*=utf-8''%C3%9Cber;\r\n"
                 " filename*1=\" den Fluss.pdf\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n")
        << u"attachment"_s << QVariant(u"Über den Fluss.pdf|application/pdf|000102"_s);
    // The expected hex ends with 32, the digit 2: the CR LF after "1;2" belongs to the boundary,
    // while the one between the rows stays as 0d0a. The fourth field is the decoded description.
    QTest::newRow("RFC 2047 name, description, text attachment kept as bytes")
        << QByteArray(head
               + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b\r\n"
                 "Content-Type: text/csv; name=\"=?UTF-8?Q?Z=C3=A4hler.csv?=\"\r\n"
                 "Content-Description: =?UTF-8?Q?Z=C3=A4hler?=\r\n\r\na;b\r\n1;2\r\n--b--\r\n")
        << u"attachment"_s << QVariant(u"Zähler.csv|text/csv|613b620d0a313b32|Zähler"_s);
    // An empty text part is still a text part. parseBack() requires hasText for attachment rows,
    // so this row fails if "empty" is reported as "none".
    QTest::newRow("empty text, one attachment")
        << QByteArray(head
               + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                 "Content-Type: text/plain\r\n\r\n\r\n--b\r\n"
                 "Content-Type: application/octet-stream; name=x\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n/w==\r\n--b--\r\n")
        << u"attachment"_s << QVariant(u"x|application/octet-stream|ff"_s);
    // The first character of the data line gives its length: ")" has code 41, less 32 makes 9,
    // which matches the nine bytes of the expected hex, NUL and 0xff included.
    QTest::newRow("uuencoded block in the text") << QByteArray(head
        + "\r\nSee below.\r\n\r\nbegin 644 a b.bin\r\n"
          ")0V%T(&1O9P#_\r\n`\r\nend\r\n") << u"uuencoded"_s
                                                 << QVariant(u"a b.bin|43617420646f6700ff"_s);
    QTest::newRow("missing final boundary is a defect")
        << QByteArray(head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n")
        << u"defects"_s << QVariant(true);
}

void TestSmtpPeer::parseBack()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    QString error;
    // Parsing needs no running server. Since the message never went through a session, no envelope
    // may be reported for it.
    const SmtpPeer::Message m = SmtpPeer::parseRaw(raw, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!m.hasEnvelope);
    QCOMPARE(m.size, raw.size());
    if (field == u"bcc") {
        QCOMPARE(m.hasBcc, expected.toBool());
    } else if (field == u"headerNames") {
        QCOMPARE(m.headerNames, expected.toStringList());
    } else if (field == u"to") {
        QStringList to;
        for (const SmtpPeer::Address &a : m.to)
            to.append(a.name + u'|' + a.address);
        QCOMPARE(to.join(u';'), expected.toString());
    } else if (field == u"subject") {
        QCOMPARE(m.subject, expected.toString());
    } else if (field == u"absent") {
        // Checks for null and not merely empty, so a missing field can be told from one that is
        // present without a value.
        QVERIFY(m.subject.isNull() && m.date.isNull() && m.messageId.isNull() && !m.dateValid);
        QCOMPARE(m.text, u"text\r\n"_s);
    } else if (field == u"dateValid") {
        // An invalid date must still be reported as text. Otherwise a field that was lost would
        // look the same as one that was written badly.
        QVERIFY(!m.date.isEmpty());
        QCOMPARE(m.dateValid, expected.toBool());
    } else if (field == u"text") {
        QCOMPARE(m.text, expected.toString());
    } else if (field == u"attachment") {
        QCOMPARE(m.attachments.size(), 1);
        const SmtpPeer::Part &p = m.attachments.at(0);
        QString got
            = p.filename + u'|' + p.contentType + u'|' + QString::fromLatin1(p.data.toHex());
        // The description is added only when the part has one, so the rows without it expect three
        // fields and the row with it four.
        if (!p.description.isNull())
            got += u'|' + p.description;
        QCOMPARE(got, expected.toString());
        QVERIFY(m.hasText);
    } else if (field == u"uuencoded") {
        QCOMPARE(m.uuencoded.size(), 1);
        QCOMPARE(
            m.uuencoded.at(0).filename + u'|' + QString::fromLatin1(m.uuencoded.at(0).data.toHex()),
            expected.toString());
    } else if (field == u"defects") {
        QVERIFY2(!m.defects.isEmpty(), "no defect reported");
    } else {
        // A misspelled field name in the table fails the row; without this branch it would pass
        // with nothing compared.
        QFAIL("unknown field");
    }
}

QTEST_GUILESS_MAIN(TestSmtpPeer)
#include "tst_smtppeer.moc"
