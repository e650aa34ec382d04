// The encoder of outgoing messages: exact output of its edge cases, and its whole output for
// hard cases read back by our own decoder and by Python's email package.

#include "core/mime/encodedwords.h"
#include "core/mime/headerfields.h"
#include "core/mime/messageencoder.h"
#include "core/mime/mimedecoder.h"
#include "core/mime/transfercodecs.h"
#include "encodertestkit.h"
#include "memorypartsink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
using EncoderKit::Case;
using Event = MessageEncoder::Event;

// Declared so that QTest::addColumn and QFETCH can carry the two types through QVariant as columns
// of test data.
Q_DECLARE_METATYPE(TOutgoingMessage)
Q_DECLARE_METATYPE(TAttachmentEncoding)

namespace {

// Splits the encoder's output at each LF and cuts the CR off, so "a\r\nb\r\n" gives "a" and "b".
// The last byte of a line goes without being looked at: text with bare LF line ends, or a last
// line without an end, would lose a real character.
QList<QByteArray> wireLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    // Data that ends in LF leaves an empty piece after the split; it is no line and would show up
    // as an extra blank one. Empty data gives an empty list this way.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        l.chop(1); // the CR, checked by checkWireForm
    return lines;
}

// Every line ends in CR LF, no CR or LF stands alone, no line passes 998 characters, no header
// line passes 78, and no header line is empty before the block's end.
void checkWireForm(const QByteArray &data)
{
    // These macros return from this helper only, not from the test that called it. A caller that
    // must not go on with malformed data has to ask QTest::currentTestFailed() itself.
    QVERIFY2(data.endsWith("\r\n"), "the data ends in CR LF");
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] == '\r')
            QVERIFY2(i + 1 < data.size() && data[i + 1] == '\n', "a bare CR");
        if (data[i] == '\n')
            QVERIFY2(i > 0 && data[i - 1] == '\r', "a bare LF");
    }
    // The state changes once, at the first empty line. Headers of the parts inside a multipart
    // body come after it and are held to the 998 limit alone.
    bool header = true;
    for (const QByteArray &l : wireLines(data)) {
        QVERIFY2(l.size() <= 998, l.left(60).constData());
        if (header && l.isEmpty())
            header = false;
        if (header)
            QVERIFY2(l.size() <= 78, l.constData());
    }
}

// Finds the "begin " line, decodes up to "end" and returns the bytes between. Lines before "begin
// " are skipped, such as the row of equals signs the encoder writes above it. The file name and
// mode are not looked at.
QByteArray uudecode(const QByteArray &text)
{
    QByteArray out;
    bool inside = false;
    // The added line end protects the last line, from which wireLines would otherwise cut a real
    // character. If the text already ends in CR LF, it only makes one more empty line, which is
    // skipped or never reached.
    for (const QByteArray &l : wireLines(text + "\r\n")) {
        if (!inside) {
            inside = l.startsWith("begin ");
            continue;
        }
        if (l == "end")
            break;
        if (l.isEmpty())
            continue;
        // The first character holds the number of bytes in the line: 'M' is 77 - 32 = 45 and '!'
        // is 1. The mask turns both a space and a backquote into 0.
        const int n = (l[0] - 32) & 63;
        QByteArray bits;
        for (qsizetype i = 1; i + 3 < l.size() + 0 || i + 3 == l.size(); i += 4) {
            const auto v = [&](qsizetype k) { return quint32((l[i + k] - 32) & 63); };
            // Four characters of six bits each make 24 bits, that is three bytes. "04%!" gives 16,
            // 20, 5 and 1, which is "AAA".
            const quint32 g = (v(0) << 18) | (v(1) << 12) | (v(2) << 6) | v(3);
            bits += char(g >> 16);
            bits += char(g >> 8);
            bits += char(g);
        }
        // The last group is padded to three bytes, and the count cuts the padding off. "!0B @"
        // decodes to 'B' and two blanks, of which the count 1 keeps the 'B'.
        out += bits.left(n);
    }
    return out;
}

// What our decoder makes of one message: the header lines, the lines of the text after the first
// blank line, and the attachments as the sink collected them.
struct Decoded
{
    QStringList headers;
    QStringList text;
    QList<MemoryPartSink::Part> parts;
};

// Runs a whole message through TMimeDecoder line by line, as a receiver would. The sink is set
// before beginMessage() so that it is in place for the first part, and its parts are copied out
// before it goes out of scope.
Decoded decodeOwn(const QByteArray &data)
{
    TMimeDecoder dec;
    MemoryPartSink sink;
    dec.setPartSink(&sink);
    dec.beginMessage();
    for (const QByteArray &l : wireLines(data))
        dec.feedLine(l);
    dec.endMessage();
    Decoded d;
    const QStringList all = dec.Mail_Text();
    // A null QString equals an empty one, so this finds the first blank line, which divides
    // headers from text. Without one the index is -1: mid(0, -1) then takes all lines as headers,
    // and the text stays empty.
    const qsizetype blank = all.indexOf(QString());
    d.headers = all.mid(0, blank);
    d.text = blank < 0 ? QStringList() : all.mid(blank + 1);
    d.parts = sink.parts;
    // Violations the sink noted are printed but fail nothing here; the tests judge the parts by
    // their content.
    if (!sink.violations.isEmpty())
        qWarning() << sink.violations;
    return d;
}

// Turns a case's text into the list that decodeOwn returns. The text has to end in a line end:
// "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. Without that line end the
// last real line would be dropped instead.
QStringList expectedLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // after the last line end
    return lines;
}

// Returns the value of the first field with this name, whatever its case. The 2 skips the colon
// and the blank. A field that is absent gives a null string, which QCOMPARE takes as equal to an
// empty one, so an empty subject passes with or without its field.
QString header(const QStringList &headers, const QString &name)
{
    for (const QString &h : headers) {
        if (h.startsWith(name + u": "_s, Qt::CaseInsensitive))
            return h.mid(name.size() + 2);
    }
    return {};
}

QString pythonExe()
{
    return u"/usr/bin/python3"_s;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the test of the same name. The tests share the temporary directory and the list of hard
// cases, and write their files under separate names.
class TestMessageEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void hardCase_data();
    // Both round trips run over the same table, so a case added to the kit is read back by our
    // decoder and by Python without a change here.
    void roundTripOwnDecoder_data() { hardCase_data(); }
    void roundTripOwnDecoder();
    void parseBackPython_data() { hardCase_data(); }
    void parseBackPython();

    void exactOutput_data();
    void exactOutput();
    void events_data();
    void events();
    void missingAttachment_data();
    void missingAttachment();
    void boundaryAvoidsACopy();
    void streamsInBlocks();
    void feedData();
    void automaticChoice_data();
    void automaticChoice();

    void quotedPrintable_data();
    void quotedPrintable();
    void encodedWords_data();
    void encodedWords();
    void dateField_data();
    void dateField();
    void folding_data();
    void folding();

private:
    // Attachments are given to the encoder as paths, so their files must exist while it runs. The
    // directory lives as long as the test object and is removed with it.
    QTemporaryDir m_dir;
    // Filled once by initTestCase(), which runs before the first _data slot. The rows hold indexes
    // into this list, so it must not change afterwards.
    QList<Case> m_cases;
};

void TestMessageEncoder::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the tests, so none of them runs without a
    // place for its files.
    QVERIFY(m_dir.isValid());
    m_cases = EncoderKit::hardCases(m_dir);
}

void TestMessageEncoder::hardCase_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < m_cases.size(); ++i)
        QTest::newRow(qPrintable(m_cases[i].name)) << i;
}

// Encodes a hard case, decodes it with our own decoder and compares subject, text and attachments
// with what went in.
void TestMessageEncoder::roundTripOwnDecoder()
{
    QFETCH(int, index);
    const Case &c = m_cases[index];
    const EncoderKit::Run r = EncoderKit::run(c.message);
    QVERIFY2(!r.failed, qPrintable(r.error));
    checkWireForm(r.data);
    // Stops here after a failed wire check, because wireLines relies on the form that was just
    // checked.
    if (QTest::currentTestFailed())
        return;
    const Decoded d = decodeOwn(r.data);
    QCOMPARE(header(d.headers, u"Subject"_s), c.message.subject);
    QCOMPARE(d.text, expectedLines(c.text));
    // The sizes are compared first, since the loop uses one index for the decoded parts, the
    // expected names and the expected bytes.
    QCOMPARE(d.parts.size(), c.attachmentBytes.size());
    for (qsizetype i = 0; i < d.parts.size(); ++i) {
        QVERIFY(d.parts[i].ended);
        QCOMPARE(d.parts[i].FileName, c.attachmentNames[i]);
        QByteArray bytes = d.parts[i].data;
        // The decoder hands on a uuencoded part as its text, so the test undoes that encoding
        // itself. The encoding is taken from r.sent, the message as it was sent, where an
        // automatic choice has already been settled.
        if (r.sent.attachments[i].Encoding == TAttachmentEncoding::UUEncode)
            bytes = uudecode(bytes);
        QCOMPARE(bytes, c.attachmentBytes[i]);
    }
}

// Gives the same cases to Python's email package, so that a mistake shared by our encoder and
// decoder still shows. parseback.py reads the saved message and prints what it found as one JSON
// object.
void TestMessageEncoder::parseBackPython()
{
    QFETCH(int, index);
    const Case &c = m_cases[index];
    const EncoderKit::Run r = EncoderKit::run(c.message);
    QVERIFY2(!r.failed, qPrintable(r.error));
    const QString eml = m_dir.filePath(u"case%1.eml"_s.arg(index));
    EncoderKit::writeFile(m_dir, QFileInfo(eml).fileName(), r.data);

    QProcess py;
    py.start(pythonExe(),
        { qEnvironmentVariable("MAVREL_SOURCE_DIR") + u"/tests/mime/parseback.py"_s, eml });
    // Also false when the program could not be started, so a missing interpreter fails here with
    // this message.
    QVERIFY2(py.waitForFinished(60000), "python3 did not finish");
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    // Output that is not valid JSON gives a null document, whose object is empty, so this catches
    // broken output as well as missing output.
    QVERIFY(!o.isEmpty());

    // The plain filename after the RFC 2231 one is there for readers that know only the plain
    // form; Python notes it and takes the RFC 2231 one.
    QStringList defects;
    for (const QJsonValue &v : o[u"defects"_s].toArray()) {
        if (v.toString() != u"InvalidHeaderDefect: duplicate parameter name; duplicate ignored"_s)
            defects.append(v.toString());
    }
    QCOMPARE(defects, QStringList());
    // Builds the shape the script prints, a list of [name, address] pairs. TRecipient has them the
    // other way round, address first, as the expected From below shows.
    const auto people = [](const QList<TRecipient> &rs) {
        QJsonArray a;
        for (const TRecipient &r : rs)
            a.append(QJsonArray { r.name, r.address });
        return a;
    };
    QCOMPARE(o[u"from"_s].toArray(), people({ { c.message.fromAddress, c.message.fromName } }));
    QCOMPARE(o[u"to"_s].toArray(), people(c.message.to));
    QCOMPARE(o[u"to_fields"_s].toInt(), 1);
    if (c.message.cc.isEmpty()) {
        // The script has to print an explicit null when there is no Cc field. A missing key would
        // read as undefined, for which isNull() is false.
        QVERIFY(o[u"cc"_s].isNull());
    } else {
        QCOMPARE(o[u"cc"_s].toArray(), people(c.message.cc));
        QCOMPARE(o[u"cc_fields"_s].toInt(), 1);
    }
    QCOMPARE(o[u"bcc"_s].toBool(), false);
    // Looks through the raw bytes as well, because a hidden address must not stand anywhere in the
    // message, not just not in a Bcc field.
    QVERIFY(!r.data.contains("hidden@x.example"));
    QCOMPARE(o[u"subject"_s].toString(), c.message.subject);
    // The kit gives the encoder a fixed time, the same one the expected headers in
    // exactOutput_data show.
    QCOMPARE(o[u"date"_s].toString(), u"2026-12-22T14:05:09+01:00"_s);
    QVERIFY(o[u"message_id"_s].toString().endsWith(u"@example.org>"_s));
    QString text = o[u"text"_s].toString();
    // Python may give the text back with CR LF or LF; both are brought to the LF that the case's
    // text uses.
    text.replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(text, c.text);
    const QJsonArray atts = o[u"attachments"_s].toArray();
    QCOMPARE(atts.size(), c.attachmentBytes.size());
    for (qsizetype i = 0; i < atts.size(); ++i) {
        const QJsonObject a = atts[i].toObject();
        QCOMPARE(a[u"name"_s].toString(), c.attachmentNames[i]);
        // The script sends attachment bytes as base64, since JSON strings cannot hold arbitrary
        // bytes.
        QCOMPARE(QByteArray::fromBase64(a[u"data"_s].toString().toLatin1()), c.attachmentBytes[i]);
    }
}

// Pins the output byte for byte. Each row starts from a copy of the small message m, or of b64,
// and changes a few fields, so the shared pieces top, dateAndId, ascii and lines show what stays
// the same.
void TestMessageEncoder::exactOutput_data()
{
    QTest::addColumn<TOutgoingMessage>("message");
    QTest::addColumn<QByteArray>("expected");

    TOutgoingMessage m;
    m.fromName = u"Sender"_s;
    m.fromAddress = u"sender@example.org"_s;
    m.to = { { u"rcpt@example.net"_s, {} } };
    m.subject = u"Hello"_s;
    m.text = { u"line 1"_s, u"line 2"_s };
    m.headers = { u"X-Mailer: Mavrel"_s };
    const QByteArray top = "From: Sender <sender@example.org>\r\n"
                           "To: rcpt@example.net\r\n"
                           "Subject: Hello\r\n";
    const QByteArray dateAndId = "Date: Tue, 22 Dec 2026 14:05:09 +0100\r\n"
                                 "Message-ID: <0000001000000011.mxypuw7c@example.org>\r\n"
                                 "Mime-Version: 1.0\r\n";
    const QByteArray ascii = "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
    const QByteArray lines = "X-Mailer: Mavrel\r\n\r\nline 1\r\nline 2\r\n";
    QTest::newRow("ASCII text alone") << m << top + dateAndId + ascii + lines;

    // The owner's own Date and Message-ID replace the generated ones, even when the name is in
    // lower case. They stand where the extra headers go, after Content-Type. In Organization only
    // the word with the é is encoded.
    TOutgoingMessage own = m;
    own.headers = { u"date: Mon, 1 Jan 2024 00:00:00 +0000"_s, u"Message-ID: <a@b.example>"_s,
        u"Organization: Café \"Zur Post\""_s };
    QTest::newRow("the owner's Date and Message-ID, a header line encoded")
        << own
        << top + "Mime-Version: 1.0\r\n" + ascii
            + "date: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
              "Message-ID: <a@b.example>\r\n"
              "Organization: =?UTF-8?B?Q2Fmw6k=?= \"Zur Post\"\r\n"
              "\r\nline 1\r\nline 2\r\n";

    // One non-ASCII letter changes the charset to utf-8 and the encoding to quoted-printable for
    // the whole text. The blank at a line's end becomes =20, and the equals sign =3D.
    TOutgoingMessage utf = m;
    utf.text = { u"Grüße"_s, u"trailing blank "_s, u"a=b"_s };
    QTest::newRow("UTF-8 text in quoted-printable") << utf
                                                    << top + dateAndId
            + "Content-Type: text/plain; charset=\"utf-8\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n"
              "X-Mailer: Mavrel\r\n\r\n"
              "Gr=C3=BC=C3=9Fe\r\ntrailing blank=20\r\na=3Db\r\n";

    TOutgoingMessage names = m;
    names.fromName.clear();
    names.to = { { u"a@x.example"_s, {} }, { u"j@x.example"_s, u"Smith, John"_s },
        { u"z@x.example"_s, u"Zoë Ünal"_s } };
    names.cc = { { u"c@x.example"_s, {} }, { u"d@x.example"_s, u"Dee Dee"_s } };
    names.bcc = { { u"secret@x.example"_s, u"Secret"_s } };
    QTest::newRow("To without a name, names quoted and encoded, Bcc absent")
        << names
        << "From:  <sender@example.org>\r\n"
           "To: a@x.example, \"Smith, John\" <j@x.example>, =?UTF-8?B?Wm/DqyDDnG5hbA==?=\r\n"
           " <z@x.example>\r\n"
           "Cc: c@x.example, Dee Dee <d@x.example>\r\n"
           "Subject: Hello\r\n"
            + dateAndId + ascii + lines;

    // The first word alone needs encoding; the underscores, question mark and equals sign after it
    // stay as they are outside an encoded word. The first line is exactly 78 characters long, and
    // " of" would have made it 81.
    TOutgoingMessage subject = m;
    subject.subject = u"Ünïcödé _under_score? a=b and a rather long tail of ASCII words to fold"_s;
    QTest::newRow("subject in encoded words and folded")
        << subject
        << "From: Sender <sender@example.org>\r\n"
           "To: rcpt@example.net\r\n"
           "Subject: =?UTF-8?B?w5xuw69jw7Zkw6k=?= _under_score? a=b and a rather long tail\r\n"
           " of ASCII words to fold\r\n"
            + dateAndId + ascii + lines;

    // The first byte is 0, so the automatic choice falls on base64. A line takes 57 bytes, which
    // make 76 characters, and the 58th byte goes on a line of its own.
    TOutgoingMessage b64 = m;
    b64.text = { u"see"_s };
    QByteArray bytes;
    for (int i = 0; i < 58; ++i)
        bytes += char(i * 7);
    b64.attachments = { { u"Zwölf \"Kisten\".bin"_s, {}, {}, {}, {},
        EncoderKit::writeFile(m_dir, u"exact/data58.bin"_s, bytes) } };
    // The text ends with two line ends: the first closes the line "see", the second belongs to the
    // delimiter that follows.
    const QByteArray multi = "Content-Type: multipart/mixed;"
                             " boundary=\"=_Mavrel_000000100000001100000012\"\r\n"
                             "X-Mailer: Mavrel\r\n\r\n"
                             "--=_Mavrel_000000100000001100000012\r\n"
                             "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\n"
                             "see\r\n\r\n";
    // The boundary takes the first three numbers, 10, 11 and 12, so the Message-ID gets 13 and 14
    // here but 10 and 11 in a message without attachments. A change in the order of the draws
    // changes these rows.
    const QByteArray multiDate = "Date: Tue, 22 Dec 2026 14:05:09 +0100\r\n"
                                 "Message-ID: <0000001300000014.mxypuw7c@example.org>\r\n"
                                 "Mime-Version: 1.0\r\n";
    // The name is written twice: percent-encoded as UTF-8, and in plain form with an underscore
    // for the ö and for each quote.
    QTest::newRow("a 58-byte file in base64, its name in RFC 2231 form") << b64
                                                                         << top + multiDate + multi
            + "--=_Mavrel_000000100000001100000012\r\n"
              "Content-Type: application/octet-stream;\r\n"
              " name*=utf-8''Zw%C3%B6lf%20%22Kisten%22.bin; name=\"Zw_lf _Kisten_.bin\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment;\r\n"
              " filename*=utf-8''Zw%C3%B6lf%20%22Kisten%22.bin; filename=\"Zw_lf _Kisten_.bin\"\r\n"
              "\r\n"
            + bytes.first(57).toBase64() + "\r\n" + bytes.sliced(57).toBase64()
            + "\r\n"
              "--=_Mavrel_000000100000001100000012--\r\n";

    // The 46 bytes fill one line of 45, marked 'M', and leave one byte for a line marked '!'. The
    // given type image/gif is not used: the part is application/octet-stream and its name ends in
    // .uue, while the "begin" line keeps the file's real name.
    TOutgoingMessage uu = b64;
    QByteArray bytes46(46, 'A');
    bytes46[45] = 'B';
    uu.attachments = { { {}, TAttachmentEncoding::UUEncode, u"image/gif"_s, u"inline"_s,
        u"Ein Bild – groß"_s, EncoderKit::writeFile(m_dir, u"exact/pic.v1.gif"_s, bytes46) } };
    QTest::newRow("a 46-byte file uuencoded, its description encoded") << uu
                                                                       << top + multiDate + multi
            + "--=_Mavrel_000000100000001100000012\r\n"
              "Content-Type: application/octet-stream; name=\"pic.v1.uue\"\r\n"
              "Content-Disposition: inline; filename=\"pic.v1.uue\"\r\n"
              "Content-Description: Ein Bild =?UTF-8?B?4oCTIGdyb8Of?=\r\n"
              "\r\n"
            + QByteArray(61, '=')
            + "\r\n"
              "begin 666 pic.v1.gif\r\n"
              "M04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!\r\n"
              "!0B @\r\n"
              "\r\n"
              "end\r\n"
              "--=_Mavrel_000000100000001100000012--\r\n";
}

void TestMessageEncoder::exactOutput()
{
    QFETCH(TOutgoingMessage, message);
    QFETCH(QByteArray, expected);
    const EncoderKit::Run r = EncoderKit::run(message);
    // Prints the whole output on a mismatch, so that it can be held against the expected text in
    // full.
    if (r.data != expected)
        qDebug().noquote() << "actual:\n" << r.data;
    QCOMPARE(r.data, expected);
    checkWireForm(r.data);
}
using Events = QList<QPair<MessageEncoder::Event, QString>>;

void TestMessageEncoder::events_data()
{
    QTest::addColumn<TOutgoingMessage>("message");
    QTest::addColumn<Events>("expected");

    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = { { u"r@example.net"_s, {} } };
    // The NUL makes the automatic choice fall on base64, whose progress the second row expects
    // line by line.
    QByteArray b58(58, 'x');
    b58[0] = '\0';
    const QString p58 = EncoderKit::writeFile(m_dir, u"events/b58.bin"_s, b58);
    const QString pqp = EncoderKit::writeFile(m_dir, u"events/t.txt"_s, QByteArray(3000, 'q'));

    TOutgoingMessage text = m;
    // 2048 + 2048 + 4 bytes: two full blocks and the rest.
    text.text = { QString(4098, u'a') };
    // The size counts the CR LF of the one line: 4098 + 2 = 4100. Progress is a running total of
    // bytes read, not of encoded output.
    QTest::newRow("text in blocks of 2048 bytes")
        << text
        << Events { { Event::TextSize, u"4100"_s }, { Event::TextProgress, u"2048"_s },
               { Event::TextProgress, u"4096"_s }, { Event::TextProgress, u"4100"_s } };

    // This message has no text, so its first event belongs to an attachment. Each file reports its
    // start, its size and then its own count from zero: 57 and 58 for the base64 lines, 2048 and
    // 3000 for the quoted-printable blocks.
    TOutgoingMessage att = m;
    att.attachments = { { {}, {}, {}, {}, {}, p58 },
        { {}, TAttachmentEncoding::QuotedPrintable, {}, {}, {}, pqp } };
    QTest::newRow("base64 after each line, quoted-printable after each block")
        << att
        << Events { { Event::AttachmentStarted, p58 }, { Event::AttachmentSize, u"58"_s },
               { Event::AttachmentProgress, u"57"_s }, { Event::AttachmentProgress, u"58"_s },
               { Event::AttachmentStarted, pqp }, { Event::AttachmentSize, u"3000"_s },
               { Event::AttachmentProgress, u"2048"_s }, { Event::AttachmentProgress, u"3000"_s } };
}

void TestMessageEncoder::events()
{
    QFETCH(TOutgoingMessage, message);
    QFETCH(Events, expected);
    const EncoderKit::Run r = EncoderKit::run(message);
    QVERIFY(!r.failed);
    // Compares the complete list, so an extra, missing or reordered event fails too.
    QCOMPARE(r.events, expected);
}

void TestMessageEncoder::missingAttachment_data()
{
    QTest::addColumn<TAttachmentEncoding>("encoding");
    QTest::newRow("automatic: found when the encoding is chosen") << TAttachmentEncoding::Automatic;
    QTest::newRow("base64: found when its part begins") << TAttachmentEncoding::Base64;
}

// A readable attachment stands before the missing one. The check made ahead of sending and the
// encoder's own run must both name the missing file, as its path, a colon and the reason.
void TestMessageEncoder::missingAttachment()
{
    QFETCH(TAttachmentEncoding, encoding);
    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = { { u"r@example.net"_s, {} } };
    m.text = { u"t"_s };
    const QString ok = EncoderKit::writeFile(m_dir, u"missing/ok.bin"_s, "\x01"_ba);
    const QString gone = m_dir.filePath(u"missing/gone.pdf"_s);
    m.attachments = { { {}, TAttachmentEncoding::Base64, {}, {}, {}, ok },
        { {}, encoding, {}, {}, {}, gone } };

    const std::optional<QString> before = MessageEncoder::unreadableAttachment(m);
    QVERIFY(before);
    QVERIFY2(before->startsWith(gone + u": "_s), qPrintable(*before));

    const EncoderKit::Run r = EncoderKit::run(m);
    QVERIFY(r.failed);
    QVERIFY2(r.error.startsWith(gone + u": "_s), qPrintable(r.error));
    QVERIFY(!r.events.isEmpty());
    // Nothing may be reported after the failure, and the count below makes sure that it is
    // reported once.
    QCOMPARE(r.events.last(), qMakePair(Event::AttachmentFailed, gone));
    // Incomplete: no closing delimiter that would make it look whole.
    QVERIFY(!r.data.contains("--\r\n"));
    QCOMPARE(r.events.count({ Event::AttachmentFailed, gone }), 1);
}

// A boundary must not occur in what it separates. The first run shows which boundary the kit's
// numbers lead to; the later runs plant that one in the content and expect another.
void TestMessageEncoder::boundaryAvoidsACopy()
{
    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = { { u"r@example.net"_s, {} } };
    m.text = { u"t"_s };
    const QString path = EncoderKit::writeFile(m_dir, u"copy/first.txt"_s, "x\r\n");
    m.attachments = { { {}, {}, {}, {}, {}, path } };
    const QByteArray first = EncoderKit::run(m).boundary;
    QVERIFY(first.startsWith("=_Mavrel_"));

    // The same random numbers again, with that boundary in the text, then in a plain file.
    TOutgoingMessage inText = m;
    inText.text = { u"--"_s + QString::fromLatin1(first) };
    const EncoderKit::Run r1 = EncoderKit::run(inText);
    // The check for emptiness is needed because an empty boundary would also differ from the
    // first.
    QVERIFY(r1.boundary != first && !r1.boundary.isEmpty());
    QVERIFY(!r1.failed);

    TOutgoingMessage inFile = m;
    // The copy straddles the 64 KiB blocks the files are searched in.
    QByteArray copy = QByteArray("yyyyyyy\r\n").repeated(7281) + "\r\n--" + first + "--\r\n";
    // The filler is 9 * 7281 = 65529 bytes, and CR LF and two hyphens bring it to 65533. The
    // boundary therefore has three characters before the 65536 mark and the rest after it, so a
    // search that forgets the end of the last block misses it.
    inFile.attachments.append(
        { {}, {}, {}, {}, {}, EncoderKit::writeFile(m_dir, u"copy/second.eml"_s, copy) });
    const EncoderKit::Run r2 = EncoderKit::run(inFile);
    QVERIFY(!r2.failed);
    // The copy matters only if the file goes out as it is; in base64 the boundary would not appear
    // in the output at all.
    QCOMPARE(r2.sent.attachments[1].Encoding, TAttachmentEncoding::PlainText);
    QVERIFY(r2.boundary != first && !r2.boundary.isEmpty());
    QCOMPARE(decodeOwn(r2.data).parts.value(1).data, copy);

    // Random numbers by default: a new boundary for every message.
    MessageEncoder a(m), b(m);
    // One piece is taken from each encoder before its boundary is read and compared.
    a.next();
    b.next();
    QVERIFY(a.boundary() != b.boundary());
}

void TestMessageEncoder::streamsInBlocks()
{
    // 3 MB of each kind: every piece is one block's output, never the file.
    QByteArray big(3 * 1024 * 1024, '\0');
    // The multiplication spreads the bytes without a random source, so each run of the test sees
    // the same file.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 2654435761u) >> 13);
    const QString path = EncoderKit::writeFile(m_dir, u"big/big.bin"_s, big);
    for (TAttachmentEncoding e : { TAttachmentEncoding::Base64,
             TAttachmentEncoding::QuotedPrintable, TAttachmentEncoding::UUEncode }) {
        TOutgoingMessage m;
        m.fromAddress = u"s@example.org"_s;
        m.to = { { u"r@example.net"_s, {} } };
        m.attachments = { { {}, e, {}, {}, {}, path } };
        const EncoderKit::Run r = EncoderKit::run(m);
        QVERIFY(!r.failed);
        // In quoted-printable a block of 2048 bytes can at worst grow to 6144 characters plus soft
        // breaks, which still fits in 8 KiB.
        QVERIFY2(r.largestPiece <= 8 * 1024, qPrintable(QString::number(r.largestPiece)));
        // 3145728 / 2280 is 1379, so the output has to come in at least 1380 pieces.
        QVERIFY(r.pieces > big.size() / 2280);
        QByteArray bytes = decodeOwn(r.data).parts.value(0).data;
        if (e == TAttachmentEncoding::UUEncode)
            bytes = uudecode(bytes);
        // Quoted-printable treats the LF bytes in the data as line ends and writes CR LF, so the
        // file comes back with its line ends in that form. Base64 and uuencode return the bytes
        // unchanged.
        const QByteArray expected
            = e == TAttachmentEncoding::QuotedPrintable ? EncoderKit::canonicalLines(big) : big;
        QCOMPARE(bytes.size(), expected.size());
        QVERIFY(bytes == expected);
    }
}

// Text can also come from a callback, which is asked until it returns an empty array. Its pieces
// go out before the message's own text.
void TestMessageEncoder::feedData()
{
    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = { { u"r@example.net"_s, {} } };
    m.text = { u"after"_s };
    QList<QByteArray> pieces { "fed one\r\n", ".fed two\r\n" };
    int calls = 0;
    const EncoderKit::Run r = EncoderKit::run(m, [&]() {
        ++calls;
        return pieces.isEmpty() ? QByteArray() : pieces.takeFirst();
    });
    // Two calls bring the two pieces, and the third gets the empty array that ends the feed.
    QCOMPARE(calls, 3);
    // The leading dot stays single, so a sender that needs dots doubled for SMTP has to do that
    // after the encoder.
    QVERIFY(r.data.contains("\r\n\r\nfed one\r\n.fed two\r\nafter\r\n"));
    // "fed one" with its CR LF is 9 bytes and ".fed two" is 10, so the running total goes 9, 19.
    QCOMPARE(r.events.mid(0, 2),
        (Events { { Event::TextProgress, u"9"_s }, { Event::TextProgress, u"19"_s } }));
}

// Each row gives the file's bytes, the encoding asked for and the one that must be used. Lines of
// up to 998 bytes of ASCII may go out plain, a longer line needs quoted-printable, and control
// characters, lone CRs or 8-bit bytes lead to base64.
void TestMessageEncoder::automaticChoice_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TAttachmentEncoding>("asked");
    QTest::addColumn<TAttachmentEncoding>("chosen");
    using E = TAttachmentEncoding;
    const QByteArray line998(998, 'a');
    QTest::newRow("ASCII lines with CR LF or LF: plain")
        << "a\r\nb\nc\t\n" + line998 << E::Automatic << E::PlainText;
    QTest::newRow("empty file: plain") << QByteArray() << E::Automatic << E::PlainText;
    QTest::newRow("a line of 999 bytes: quoted-printable") << "x\n" + line998 + "a\r\n"
                                                           << E::Automatic << E::QuotedPrintable;
    QTest::newRow("a NUL: base64") << "a\0b"_ba << E::Automatic << E::Base64;
    QTest::newRow("a bare CR: base64") << "a\rb"_ba << E::Automatic << E::Base64;
    QTest::newRow("a CR at the end: base64") << "a\r"_ba << E::Automatic << E::Base64;
    QTest::newRow("an escape byte: base64") << "a\x1b[0m"_ba << E::Automatic << E::Base64;
    QTest::newRow("DEL: base64") << "a\x7f"_ba << E::Automatic << E::Base64;
    QTest::newRow("UTF-8: base64") << "Grüße\r\n"_ba << E::Automatic << E::Base64;
    // Plain text is a wish that the content can overrule, as this row and the next show. Base64
    // and uuencode are kept even for simple text.
    QTest::newRow("plain asked, binary given: base64")
        << "\xff\x00"_ba << E::PlainText << E::Base64;
    QTest::newRow("plain asked, long line: quoted-printable")
        << line998 + "ab" << E::PlainText << E::QuotedPrintable;
    QTest::newRow("plain asked for text: plain") << "text\r\n"_ba << E::PlainText << E::PlainText;
    QTest::newRow("base64 asked for text: base64") << "text\r\n"_ba << E::Base64 << E::Base64;
    QTest::newRow("uuencode asked: uuencode") << "text\r\n"_ba << E::UUEncode << E::UUEncode;
}

void TestMessageEncoder::automaticChoice()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TAttachmentEncoding, asked);
    QFETCH(TAttachmentEncoding, chosen);
    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = { { u"r@example.net"_s, {} } };
    // The row's name serves as the file name, so the rows do not overwrite each other's files. The
    // .bin ending goes with the application/octet-stream expected below.
    m.attachments = { { {}, asked, {}, {}, {},
        EncoderKit::writeFile(
            m_dir, u"choice/%1.bin"_s.arg(QString::fromUtf8(QTest::currentDataTag())), bytes) } };
    const EncoderKit::Run r = EncoderKit::run(m);
    QVERIFY(!r.failed);
    QCOMPARE(r.sent.attachments[0].Encoding, chosen);
    QCOMPARE(r.sent.attachments[0].MimeType, u"application/octet-stream"_s);
    QCOMPARE(r.sent.attachments[0].Disposition, u"attachment"_s);
    checkWireForm(r.data);
    QByteArray back = decodeOwn(r.data).parts.value(0).data;
    if (chosen == TAttachmentEncoding::UUEncode)
        back = uudecode(back);
    // The two encodings made of text lines bring every line end back as CR LF, so "b\n" returns as
    // "b\r\n". The other two must return the exact bytes.
    const bool lines = chosen == TAttachmentEncoding::PlainText
        || chosen == TAttachmentEncoding::QuotedPrintable;
    QCOMPARE(back, lines ? EncoderKit::canonicalLines(bytes) : bytes);
}

void TestMessageEncoder::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("line ends stay line ends") << "a\r\nb\nc"_ba
                                              << "a\r\nb\r\nc"_ba;
    QTest::newRow("a lone CR is encoded") << "a\rb\r"_ba
                                          << "a=0Db=0D"_ba;
    // Only the last blank before a line end is at risk, so "c" with two blanks becomes "c =20":
    // the first stays as it is.
    QTest::newRow("blanks before a line end and at the end are encoded")
        << "a \r\nb\t\nc  "_ba
        << "a=20\r\nb=09\r\nc =20"_ba;
    // A lone CR is written as =0D and ends no line, so the blank before it is not at the end of
    // one.
    QTest::newRow("blank before a lone CR stays") << "a \rb"_ba
                                                  << "a =0Db"_ba;
    QTest::newRow("equals, controls and 8-bit bytes") << "=\x01\x7f\xc3\xa9~!"_ba
                                                      << "=3D=01=7F=C3=A9~!"_ba;
    QTest::newRow("soft breaks keep lines within 76")
        << QByteArray(80, 'x') << QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x');
    // 74 characters and "=3D" would make 77, so the soft break comes first and the escape moves
    // whole to the next line.
    QTest::newRow("an escape is never split by a soft break")
        << QByteArray(74, 'x') + "=" << QByteArray(74, 'x') + "=\r\n=3D";
    // 74 characters, the blank and the "=" make exactly 76. The "=" now ends the line, so the
    // blank is not trailing and needs no escape.
    QTest::newRow("a blank that a soft break follows is written as it is")
        << QByteArray(74, 'x') + " y" << QByteArray(74, 'x') + " =\r\ny";
}

// Checks one input three ways: encoded in one call, encoded byte by byte, and decoded again.
void TestMessageEncoder::quotedPrintable()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, expected);
    TQuotedPrintableEncoder whole;
    QByteArray out;
    whole.encode(in, out);
    // How a blank or a CR is written depends on the byte after it, so finish() must be called to
    // settle one that ends the input.
    whole.finish(out);
    QCOMPARE(out, expected);
    // Cut anywhere: the same output.
    TQuotedPrintableEncoder bytewise;
    QByteArray pieces;
    for (char c : in)
        bytewise.encode(QByteArrayView(&c, 1), pieces);
    bytewise.finish(pieces);
    QCOMPARE(pieces, expected);
    // And back through our decoder.
    QByteArray back;
    const QList<QByteArray> lines = out.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray l = lines[i];
        if (l.endsWith('\r'))
            l.chop(1);
        QVERIFY(l.size() <= 76);
        // decodeLine() tells whether the line ended in a soft break. Only a real line end gets its
        // CR LF back, and the last piece gets none, as no line end followed it.
        const bool soft = QuotedPrintable::decodeLine(l, back);
        if (!soft && i + 1 < lines.size())
            back += "\r\n";
    }
    QCOMPARE(back, EncoderKit::canonicalLines(in));
}

void TestMessageEncoder::encodedWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("expected"); // empty: only checked by decoding
    // In both forms this text takes 32 characters: 22 bytes make 32 in base64, and the four
    // escaped characters bring the Q form to 32 as well. Q wins the tie.
    QTest::newRow("Q: underscore, question mark and equals escaped")
        << u"Frage_für?alle=jaaaaa"_s
        << QByteArrayList { "=?UTF-8?Q?Frage=5Ff=C3=BCr=3Falle=3Djaaaaa?=" };
    QTest::newRow("Q: space as underscore, specials escaped")
        << u"Ärger mit Anführung, (mehr) Text"_s
        << QByteArrayList { "=?UTF-8?Q?=C3=84rger_mit_Anf=C3=BChrung=2C_=28mehr=29_Text?=" };
    QTest::newRow("B when shorter: specials")
        << u"\"é\" <x@y>"_s << QByteArrayList { "=?UTF-8?B?IsOpIiA8eEB5Pg==?=" };
    QTest::newRow("B: Cyrillic") << u"Привет"_s
                                 << QByteArrayList { "=?UTF-8?B?0J/RgNC40LLQtdGC?=" };
    QTest::newRow("B: long, split between characters")
        << u"жжжжжжжжжжжжжжжжжжжжжжжжжжж😀😀😀"_s << QByteArrayList();
    // The markers take 12 of a word's 75 characters and leave 63. After 62 letters the six
    // characters of the escaped é no longer fit, and both of its bytes have to move to the next
    // word together.
    QTest::newRow("Q: long, split between characters")
        << u"a"_s.repeated(62) + u"é"_s + u"b"_s.repeated(100) << QByteArrayList();
    QTest::newRow("emoji at a word's edge") << u"x"_s.repeated(61) + u"😀😀"_s << QByteArrayList();
}

void TestMessageEncoder::encodedWords()
{
    QFETCH(QString, text);
    QFETCH(QByteArrayList, expected);
    const QByteArrayList words = EncodedWords::encode(text.toUtf8());
    if (!expected.isEmpty())
        QCOMPARE(words, expected);
    QByteArray joined;
    for (const QByteArray &w : words) {
        QVERIFY2(w.size() <= 75, w.constData());
        QVERIFY(w.startsWith("=?UTF-8?Q?") || w.startsWith("=?UTF-8?B?"));
        // Each word holds whole characters: it decodes to valid UTF-8 alone.
        const QString alone = EncodedWords::decode(w);
        QVERIFY2(!alone.contains(QChar::ReplacementCharacter), w.constData());
        // The words are joined by single blanks, as in a header. A decoder drops blanks between
        // neighbouring encoded words, so the text must come back without extra ones.
        joined += (joined.isEmpty() ? "" : " ") + w;
    }
    QCOMPARE(EncodedWords::decode(joined), text);
}

void TestMessageEncoder::dateField_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("expected");
    // The day has no leading zero, and an offset of 5 * 3600 + 1800 seconds is written as +0530.
    QTest::newRow("east of UTC, one-digit day") << QDateTime(QDate(2027, 3, 7), QTime(9, 5, 0),
        QTimeZone(5 * 3600 + 1800)) << "Sun, 7 Mar 2027 09:05:00 +0530"_ba;
    QTest::newRow("west of UTC") << QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59),
        QTimeZone(-5 * 3600)) << "Tue, 22 Dec 2026 23:59:59 -0500"_ba;
    QTest::newRow("UTC") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0), QTimeZone::utc())
                         << "Thu, 29 Feb 2024 00:00:00 +0000"_ba;
}

void TestMessageEncoder::dateField()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, expected);
    // English names whatever the locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray got = HeaderFields::date(when);
    // The old locale is put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave the German one to the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(got, expected);
}

void TestMessageEncoder::folding_data()
{
    QTest::addColumn<QList<TRecipient>>("to");
    QTest::addColumn<QByteArray>("expected");
    QList<TRecipient> many;
    for (int i = 0; i < 8; ++i)
        many.append(
            { u"person%1@example.com"_s.arg(i), i % 2 ? u"Person %1"_s.arg(i) : QString() });
    QTest::newRow("many recipients in one folded To field")
        << many
        << "To: person0@example.com, Person 1 <person1@example.com>, person2@example.com,\r\n"
           " Person 3 <person3@example.com>, person4@example.com, Person 5\r\n"
           " <person5@example.com>, person6@example.com, Person 7 <person7@example.com>\r\n"_ba;
    const QString longName
        = u"Ein sehr langer Name mit Umlauten äöü und noch mehr Wörtern bis zum Ende"_s;
    // No exact text is expected here; the row relies on the check of line lengths and on the name
    // being read back.
    QTest::newRow("a long encoded name folds between its words")
        << QList<TRecipient> { { u"x@example.com"_s, longName } } << QByteArray();
}

void TestMessageEncoder::folding()
{
    QFETCH(QList<TRecipient>, to);
    QFETCH(QByteArray, expected);
    TOutgoingMessage m;
    m.fromAddress = u"s@example.org"_s;
    m.to = to;
    const EncoderKit::Run r = EncoderKit::run(m);
    // The 2 steps over the CR LF before "To:"; the same step at the end keeps the CR LF that
    // closes the field. The message has no subject, so Date follows To directly.
    const qsizetype start = r.data.indexOf("\r\nTo:") + 2;
    const qsizetype end = r.data.indexOf("\r\nDate:") + 2;
    const QByteArray field = r.data.mid(start, end - start);
    if (!expected.isEmpty())
        QCOMPARE(field, expected);
    checkWireForm(r.data);
    // Unfolded and decoded, our decoder reads the names back.
    const Decoded d = decodeOwn(r.data);
    QString want;
    for (const TRecipient &t : to)
        want += (want.isEmpty() ? u""_s : u", "_s)
            + (t.name.isEmpty() ? t.address : t.name + u" <"_s + t.address + u'>');
    QString got = header(d.headers, u"To"_s);
    // Quotes around a name are part of the wire form, so they are removed before the comparison
    // with the plain names.
    got.remove(u'"');
    QCOMPARE(got, want);
}

// Builds a main() with QCoreApplication, so the tests run without a display. The .moc file must be
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMessageEncoder)
#include "tst_messageencoder.moc"
