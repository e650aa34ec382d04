/*
 * Builds messages that are difficult to encode, each paired with the text, attachment bytes and
 * attachment names a receiver must get back. The cases are plain data: small helpers fill a
 * message, write its files into the caller's temporary directory and work out the expected values.
 * Attachments hold paths, not bytes, so the files have to exist when the encoder runs. Where a
 * part travels as text, its expected bytes pass through canonicalLines first, as line ends change
 * on the way.
 */
#include "encodertestkit.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace EncoderKit {

// A file that cannot be opened or is written short ends the test program through qFatal, since a
// case with a damaged file would blame the encoder for it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // Names may hold a subdirectory, as "many/file00.bin" does, and QFile does not create
    // directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray canonicalLines(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The look back is into the input, not the output, so "\n\n" gets two CRs and an existing
        // "\r\n" none. A CR without an LF stays as it is.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

namespace {

    // With type and file name left empty, the encoder has to find them itself; the cases then
    // expect the name the file has on disk.
    TSendAttachment attachment(const QString &path, TAttachmentEncoding enc = {},
        const QString &type = {}, const QString &fileName = {})
    {
        TSendAttachment a;
        a.Location = path;
        a.Encoding = enc;
        a.MimeType = type;
        a.FileName = fileName;
        return a;
    }

    TOutgoingMessage basic(const QString &subject)
    {
        TOutgoingMessage m;
        m.fromName = u"Sender"_s;
        m.fromAddress = u"sender@example.org"_s;
        m.to = { { u"rcpt@example.net"_s, {} } };
        m.subject = subject;
        return m;
    }

    // The last line gets its "\n" too, and an empty list gives an empty string, which is why the
    // cases without text leave c.text alone.
    QString joined(const QStringList &lines)
    {
        QString s;
        for (const QString &l : lines)
            s += l + u'\n';
        return s;
    }

    // Each round holds the byte values 0 to 255 in order, so allBytes(3) is 768 bytes with NUL,
    // CR, LF and bytes above 127 among them.
    QByteArray allBytes(int rounds)
    {
        QByteArray b;
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 256; ++i)
                b += char(i);
        return b;
    }

} // namespace

// The directory must outlive the returned cases, because QTemporaryDir by default removes its
// files when it is destroyed and the messages know them only by path.
QList<Case> hardCases(const QTemporaryDir &dir)
{
    QList<Case> cases;

    {
        Case c { u"text lines starting with a dot"_s, basic(u"dots"_s), {}, {}, {} };
        // In SMTP a line with a single dot ends the message, and a leading dot is doubled by the
        // sender and removed by the receiver. The text must come back with its own dots, no more
        // and no fewer.
        c.message.text = { u"."_s, u".hidden"_s, u"..two"_s, u"a"_s, u". space"_s, u"."_s };
        c.text = joined(c.message.text);
        cases.append(c);
    }
    {
        Case c { u"a 5000-character line"_s, basic(u"long line"_s), {}, {}, {} };
        QString line;
        while (line.size() < 5000)
            line += u"lorem ipsum "_s;
        line.truncate(5000); // ends in a blank: encoded, not dropped
        // The phrase has 12 characters, so 5000 is 416 rounds and 8 more, and the cut falls after
        // "lorem ip". The blank at the end therefore has to be set by hand.
        line[4999] = u' ';
        // The second line has no blank at all, so it cannot be broken at a word. Both are far
        // beyond the 998 characters a mail line may have.
        c.message.text = { line, u"x"_s.repeated(5000), u"end"_s };
        c.text = joined(c.message.text);
        cases.append(c);
    }
    {
        Case c { u"NUL and control bytes in an attachment"_s, basic(u"binary"_s), {}, {}, {} };
        c.message.text = { u"see the file"_s };
        c.text = joined(c.message.text);
        // The _ba suffix keeps the length of the literal; as a plain C string the tail would end
        // at its NUL.
        QByteArray bytes = allBytes(3) + "\r\r\n\n\x00\x01.\r\n.\r\n"_ba;
        c.message.attachments = { attachment(writeFile(dir, u"binary.dat"_s, bytes)) };
        c.attachmentBytes = { bytes };
        c.attachmentNames = { u"binary.dat"_s };
        cases.append(c);
    }
    {
        Case c { u"a .csv with long lines"_s, basic(u"table"_s), {}, {}, {} };
        c.message.text = { u"the table"_s };
        c.text = joined(c.message.text);
        QByteArray csv;
        for (int row = 0; row < 20; ++row) {
            QByteArray line;
            for (int col = 0; line.size() < 1500 + row; ++col)
                line += QByteArray::number(row * 1000 + col) + ',';
            csv += line + "  \r\n"; // trailing blanks as well
        }
        // No line end may be added behind the last line, and since the rows already end in CR LF
        // the file is expected back unchanged.
        csv += ".last line without an end";
        c.message.attachments
            = { attachment(writeFile(dir, u"table.csv"_s, csv), {}, u"text/csv"_s) };
        c.attachmentBytes = { csv };
        c.attachmentNames = { u"table.csv"_s };
        cases.append(c);
    }
    {
        Case c { u"a file and a text holding boundary-like lines"_s, basic(u"boundaries"_s), {}, {},
            {} };
        // The first two lines have the form of an opening and a closing multipart delimiter. A
        // receiver must still find them in the text, not split the message there.
        c.message.text = { u"--==============ghyurgtfy573======___"_s,
            u"--==============ghyurgtfy573======___--"_s, u"--=_Mavrel_"_s, u"--"_s };
        c.text = joined(c.message.text);
        const QByteArray copy = "--==============ghyurgtfy573======___\r\n"
                                "Content-Type: text/plain\r\n\r\n--=_Mavrel_\r\n--=_Mavrel_--\r\n";
        c.message.attachments = { attachment(writeFile(dir, u"copy.eml"_s, copy)) };
        c.attachmentBytes = { copy };
        c.attachmentNames = { u"copy.eml"_s };
        cases.append(c);
    }
    {
        QString subject;
        const QString word = u"Привет"_s;
        while (subject.size() < 120)
            subject += word + u' ';
        // 18 rounds of seven characters make 126, cut here to 120. That is 223 bytes in UTF-8,
        // while an encoded word may have 75 characters, so the subject needs several, none of them
        // ending inside a letter.
        subject.truncate(120);
        if (subject.endsWith(u' '))
            subject[119] = u'ж';
        Case c { u"a Cyrillic subject of 120 characters"_s, basic(subject), {}, {}, {} };
        c.message.text = { u"Текст письма"_s };
        c.text = joined(c.message.text);
        cases.append(c);
    }
    {
        Case c { u"names with commas and quotes"_s, basic(u"names"_s), {}, {}, {} };
        c.message.fromName = u"Sender, The \"Boss\""_s;
        // Comma, semicolon, parentheses, quote, backslash and even the dot in "Dr. No" have a
        // meaning in address fields, so these names must be quoted or encoded to come back whole.
        c.message.to = { { u"j@x.example"_s, u"Smith, John"_s },
            { u"o@x.example"_s, u"O\"Brien \\ Co"_s }, { u"m@x.example"_s, u"Müller, Jörg"_s },
            { u"plain@x.example"_s, {} }, { u"p@x.example"_s, u"Dr. No"_s } };
        c.message.cc = { { u"c@x.example"_s, u"Doe; Jane (cc)"_s }, { u"d@x.example"_s, {} } };
        c.message.bcc = { { u"hidden@x.example"_s, u"Hidden"_s } };
        c.message.text = { u"hello"_s };
        c.text = joined(c.message.text);
        const QByteArray a = "first\r\n", b = "second\r\n";
        // The first attachment is stored as 0001.dat but must arrive under its FileName; the
        // second has none and arrives under its name on disk.
        c.message.attachments = {
            attachment(writeFile(dir, u"store/0001.dat"_s, a), {}, {},
                u"Bericht, \"endgültig\" – März.txt"_s),
            attachment(writeFile(dir, u"report, \"final\" v2.txt"_s, b)),
        };
        c.attachmentBytes = { a, b };
        c.attachmentNames
            = { u"Bericht, \"endgültig\" – März.txt"_s, u"report, \"final\" v2.txt"_s };
        cases.append(c);
    }
    {
        Case c { u"an empty text with an attachment"_s, basic(u"no text"_s), {}, {}, {} };
        c.message.attachments = { attachment(writeFile(dir, u"only.bin"_s, "\x01\x02\x03"_ba)) };
        c.attachmentBytes = { "\x01\x02\x03"_ba };
        c.attachmentNames = { u"only.bin"_s };
        cases.append(c);
    }
    {
        Case c { u"an empty text alone"_s, basic(u"nothing"_s), {}, {}, {} };
        cases.append(c);
    }
    {
        Case c { u"50 attachments"_s, basic(u"many"_s), {}, {}, {} };
        c.message.text = { u"fifty files"_s };
        c.text = joined(c.message.text);
        for (int i = 0; i < 50; ++i) {
            QByteArray bytes;
            // Three kinds of content take turns. For i = 3 it is four rounds of all bytes less the
            // first three, 1021 bytes; for i = 4 a short text line; for i = 5 the letter "f" 185
            // times without a line end.
            if (i % 3 == 0)
                bytes = allBytes(1).repeated(i % 5 + 1).mid(i);
            else if (i % 3 == 1)
                bytes = "line " + QByteArray::number(i) + "\r\n";
            else
                bytes = QByteArray(i * 37, 'a' + i % 26);
            const QString name = u"file%1.bin"_s.arg(i, 2, 10, QChar(u'0'));
            c.message.attachments.append(attachment(writeFile(dir, u"many/"_s + name, bytes)));
            c.attachmentBytes.append(bytes);
            c.attachmentNames.append(name);
        }
        cases.append(c);
    }
    {
        Case c { u"bare CR and LF in the text, UTF-8"_s, basic(u"Grüße _?= \"x\""_s), {}, {}, {} };
        c.message.text = { u"a\rb"_s, u"c\nd"_s, u"e\r\nf"_s, u"Grüße 😀 "_s, u"tab\tend\t"_s };
        // Written out by hand, as joined() would keep the CRs. A lone CR, a lone LF and a CR LF
        // inside a string each arrive as one line end, and the blank and the tab at line ends must
        // survive.
        c.text = u"a\nb\nc\nd\ne\nf\nGrüße 😀 \ntab\tend\t\n"_s;
        cases.append(c);
    }
    {
        Case c { u"uuencode and quoted-printable asked for"_s, basic(u"asked"_s), {}, {}, {} };
        c.message.text = { u"two files"_s };
        c.text = joined(c.message.text);
        const QByteArray bin = allBytes(2) + "tail";
        // Gathers what quoted-printable has to protect: lone CRs, blanks before a line end, a line
        // of white space only, a literal "=3D" that must not be decoded to "=", and a run longer
        // than its 76-character lines.
        const QByteArray crs = "a\rb\r\nc\nd \r\n.\r\n \t\r\n=3D\r\r"_ba + QByteArray(200, 'q');
        c.message.attachments = {
            attachment(writeFile(dir, u"pic.gif"_s, bin), TAttachmentEncoding::UUEncode),
            attachment(writeFile(dir, u"lines.txt"_s, crs), TAttachmentEncoding::QuotedPrintable),
        };
        // The uuencoded file returns byte for byte, but quoted-printable carries the other one as
        // text, so its lone LFs are expected as CR LF. The new suffix in pic.uue belongs to the
        // uuencoded part.
        c.attachmentBytes = { bin, canonicalLines(crs) };
        c.attachmentNames = { u"pic.uue"_s, u"lines.txt"_s };
        cases.append(c);
    }
    {
        Case c { u"plain text with LF line ends, plain asked for a binary file"_s,
            basic(u"plain"_s), {}, {}, {} };
        c.message.text = { u"notes"_s };
        c.text = joined(c.message.text);
        const QByteArray notes = "one\ntwo\n\nthree";
        const QByteArray bin = "\x00\xff binary\r"_ba;
        c.message.attachments
            = { attachment(writeFile(dir, u"notes.txt"_s, notes), {}, u"text/plain"_s),
                  attachment(writeFile(dir, u"fake.txt"_s, bin), TAttachmentEncoding::PlainText) };
        // The notes have three LFs, so their 14 bytes arrive as 17. The other file holds a NUL and
        // a byte that is not UTF-8, and must arrive unchanged although plain text was asked for.
        c.attachmentBytes = { canonicalLines(notes), bin };
        c.attachmentNames = { u"notes.txt"_s, u"fake.txt"_s };
        cases.append(c);
    }
    {
        QString subject;
        for (int i = 0; subject.size() < 300; ++i)
            subject += u"word%1 "_s.arg(i);
        // The last word has 139 characters and no blank, so folding at blanks cannot bring it
        // under the usual 78 columns.
        subject += u"http://example.org/"_s + u"a"_s.repeated(120);
        Case c { u"a long ASCII subject with a long word"_s, basic(subject), {}, {}, {} };
        c.message.text = { u"x"_s };
        c.text = joined(c.message.text);
        cases.append(c);
    }
    return cases;
}

} // namespace EncoderKit
