/*
 * Produces the wire form of one message in small pieces, driven by next(), which runs a state
 * machine: header block, owner-fed data, text, then each attachment in turn and the closing
 * delimiter. Before the first piece, prepare() reads through the text and those attachments whose
 * encoding is open, because the header block must already name the boundary and the text's
 * encoding. Attachments are opened again when their turn comes, so a file can still fail late;
 * fail() then records the reason and moves the machine to its last step. The steps share one
 * quoted-printable encoder, one file object and the position counters in Private, which
 * partStart() resets for each attachment.
 */
#include "core/mime/messageencoder.h"

#include "core/base/hexdigits.h"
#include "core/mime/headerfields.h"
#include "core/mime/mimeparams.h"
#include "core/mime/transfercodecs.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

using HeaderFields::Token;

// RFC 5322 section 2.1.1: no line of the data may pass 998 characters.
constexpr qsizetype MaxLine = 998;
constexpr qsizetype ScanBlock = 64 * 1024;

// Every boundary begins with this. "=_" cannot occur in base64 or quoted-printable output and
// the lower-case hex digits that follow cannot occur in uuencoded lines, so only the parts sent
// as they are (plain text) can hold it, and only those are searched for it.
constexpr QByteArrayView BoundaryPrefix = "=_Mavrel_";

// CR and LF are not text bytes here: callers deal with line ends themselves, before or beside this
// test.
bool isTextByte(quint8 b)
{
    return (b >= 0x20 && b < 0x7F) || b == '\t';
}

// What a file's bytes allow: plain text only without NUL, bare CR, control bytes other than
// TAB and bytes beyond ASCII, and with no line over 998 bytes; such text with a longer line
// goes quoted-printable, which breaks it softly; anything else base64.
struct FileScan
{
    // Stands when scanFile() finds no objection, and also for attachments that were never scanned.
    TAttachmentEncoding choice = TAttachmentEncoding::PlainText;
    // Stays false when scanFile() stops early for base64, whose output cannot contain the prefix
    // anyway.
    bool holdsBoundaryPrefix = false;
};

// Whether bytes, streamed in pieces, contain needle; keeps the tail a match could start in.
class Finder
{
public:
    // Copies the needle, so the caller's view need not outlive the Finder.
    explicit Finder(QByteArrayView needle) : m_needle(needle.toByteArray()) { }
    // Joins the piece to the tail kept from before, so a match split over two pieces is seen:
    // "=_Mav" at the end of one and "rel_" at the start of the next. Once found, further input is
    // ignored.
    void feed(QByteArrayView piece)
    {
        if (m_found)
            return;
        m_window += piece;
        if (m_window.contains(m_needle))
            m_found = true;
        else if (m_window.size() >= m_needle.size())
            m_window = m_window.right(m_needle.size() - 1);
    }
    bool found() const { return m_found; }

private:
    QByteArray m_needle;
    QByteArray m_window;
    bool m_found = false;
};

// Serves failed reads as well as failed opens, since errorString() gives the file's latest error.
// Call it before the file is closed or opened again.
QString openError(const QString &path, const QFile &file)
{
    return path + u": "_s + file.errorString();
}

// Works out the encoding in one pass and looks for the boundary prefix on the way. A false result
// means the file could not be opened or read, with error filled in; finding that the file needs
// base64 is a normal, early true.
bool scanFile(const QString &path, FileScan &scan, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = openError(path, file);
        return false;
    }
    QByteArray buf(ScanBlock, Qt::Uninitialized);
    Finder prefix(BoundaryPrefix);
    // Bytes in the current line without its line end, counted on from one read block to the next.
    qsizetype line = 0;
    // True while a CR waits for its LF. It lives outside the read loop so that a CR LF pair cut by
    // a block end is still taken as a pair.
    bool cr = false;
    bool longLine = false;
    for (;;) {
        const qint64 n = file.read(buf.data(), buf.size());
        if (n < 0) {
            error = openError(path, file);
            return false;
        }
        if (n == 0)
            break;
        const auto *p = reinterpret_cast<const quint8 *>(buf.constData());
        for (qint64 i = 0; i < n; ++i) {
            const quint8 b = p[i];
            if (cr && b != '\n') {
                scan.choice = TAttachmentEncoding::Base64;
                return true;
            }
            cr = false;
            if (b == '\r') {
                cr = true;
            } else if (b == '\n') {
                // An LF alone also ends a line here; partData() supplies the missing CR when the
                // file is sent.
                line = 0;
            } else if (!isTextByte(b)) {
                scan.choice = TAttachmentEncoding::Base64;
                return true;
            } else if (++line > MaxLine) {
                // No early return: a later byte may still demand base64, which outranks
                // quoted-printable. A line of 998 bytes passes, the 999th byte sets the flag.
                longLine = true;
            }
        }
        prefix.feed(QByteArrayView(buf.constData(), n));
    }
    // A CR as the file's very last byte never met a following byte in the loop, so it is judged
    // here.
    if (cr)
        scan.choice = TAttachmentEncoding::Base64;
    else if (longLine)
        scan.choice = TAttachmentEncoding::QuotedPrintable;
    scan.holdsBoundaryPrefix = prefix.found();
    return true;
}

// Stops reading at the first match. An open failure also gives false, so the caller has to look at
// error before taking false to mean "not there".
bool fileContains(const QString &path, QByteArrayView needle, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = openError(path, file);
        return false;
    }
    Finder finder(needle);
    QByteArray buf(ScanBlock, Qt::Uninitialized);
    qint64 n;
    while (!finder.found() && (n = file.read(buf.data(), buf.size())) > 0)
        finder.feed(QByteArrayView(buf.constData(), n));
    return finder.found();
}

// The colon must follow the name directly, and letter case is ignored. The length test comes first
// because it guards the index h[name.size()].
bool hasField(const QStringList &headers, QStringView name)
{
    for (const QString &h : headers) {
        if (h.size() > name.size() && h[name.size()] == u':'
            && QStringView(h).first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An owner's line "Name: value" with its value encoded and folded; any other line as it is.
// A line end inside a line would end the header block early, so it counts as a space.
QByteArray ownerHeader(QString line)
{
    for (QChar &c : line) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    const qsizetype colon = line.indexOf(u": ");
    // Without ": " there is no name to split off, so the line goes out unfolded.
    if (colon < 0)
        return line.toUtf8() + "\r\n";
    // The last argument counts the name and its colon, as the fixed numbers in headerBlock() do: 8
    // for "Subject:", 5 for "From:".
    return HeaderFields::fold(line.first(colon).toUtf8(),
        HeaderFields::unstructured(
            line.sliced(colon + 2), HeaderFields::Words::ReadyMade, colon + 1));
}

// A field of a value and parameters, "Name: value; a=b; c=d", folded between the parameters.
QByteArray paramField(QByteArrayView name, const QString &value, QList<QByteArray> params)
{
    QList<Token> tokens { { " ", value.toUtf8() } };
    for (QByteArray &p : params)
        tokens.append({ " ", std::move(p) });
    // Every token but the last gets the semicolon, so a value without parameters stays bare and
    // the field never ends in ";".
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i)
        tokens[i].text += ';';
    return HeaderFields::fold(name, tokens);
}

} // namespace

// The whole state of one encoding run. It is used once from Start to Done; nothing here rewinds it
// for a second message.
struct MessageEncoder::Private
{
    // Steps run in this order, except that PartStart and PartData alternate once per attachment.
    // Text is skipped when there is none, Closing is reached by multipart messages alone, and a
    // failure jumps to Done.
    enum class Step
    {
        Start,
        Feed,
        Text,
        PartStart,
        PartData,
        Closing,
        Done,
    };

    // Not just input: prepare() writes the chosen encoding and the default type and disposition
    // back into the attachments.
    TOutgoingMessage message;
    Listener listener;
    Feed feed;
    Random random;
    QDateTime date;

    Step step = Step::Start;
    QByteArray boundary;
    // Parallel to message.attachments: prepare() appends one entry per attachment, scanned or not,
    // and chooseBoundary() relies on equal indexes.
    QList<FileScan> scans;

    QByteArray text; // the text in UTF-8, every line ended by CR LF
    qsizetype textDone = 0;
    // Set by a line over 998 bytes or any byte outside printable ASCII, TAB and line ends. It
    // decides the header field, the encoder used and whether the text is searched for the
    // boundary, so it must not change after prepare().
    bool textQuoted = false;
    bool textUtf8 = false;
    qint64 fed = 0;

    qsizetype index = 0; // the attachment being written
    QFile file;
    qint64 fileDone = 0;
    // Carries state between blocks. The text uses it first and finishes it; partStart() resets it
    // before each file.
    TQuotedPrintableEncoder qp;
    bool lastWasCR = false; // plain text: a CR ended the last block

    bool failed = false;
    QString error;

    void report(Event event, const QString &info) const
    {
        if (listener)
            listener(event, info);
    }
    // Ends the run: with step at Done, next() returns nothing more. The state is set before the
    // listener is called, so a listener that asks failed() already gets the right answer.
    void fail(const QString &path, const QString &why)
    {
        failed = true;
        error = why;
        step = Step::Done;
        file.close();
        report(Event::AttachmentFailed, path);
    }

    // Attachments alone decide this; a message with an attachment and no text is still multipart.
    bool multipart() const { return !message.attachments.isEmpty(); }
    bool prepare();
    bool chooseBoundary();
    QByteArray messageId();
    QByteArray headerBlock();
    QByteArray textType() const;
    QByteArray textBlock();
    QByteArray partStart();
    QByteArray partData();
};

// Normalises the text, works out every attachment's encoding and a boundary that none of the
// parts sent as they are holds.
bool MessageEncoder::Private::prepare()
{
    for (const QString &line : std::as_const(message.text)) {
        // A CR or LF inside a line is a line end of its own (RFC 5322 section 2.3: no bare CR
        // or LF in the data).
        qsizetype start = 0;
        // Runs one past the last character so that the end of the string closes the last piece. An
        // empty line thus gives one bare CR LF, and "a\r\nb" gives the two lines "a" and "b".
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] != u'\r' && line[i] != u'\n')
                continue;
            const QByteArray piece = QStringView(line).sliced(start, i - start).toUtf8();
            text += piece;
            text += "\r\n";
            // The limit is in bytes, so the piece is measured after conversion to UTF-8: 500
            // two-byte characters make 1000 bytes and are too long.
            textQuoted = textQuoted || piece.size() > MaxLine;
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
            if (i + 1 < line.size() && line[i] == u'\r' && line[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // A byte above 0x7F sets both flags, so text beyond ASCII goes as quoted-printable UTF-8. A
    // control character sets textQuoted alone and leaves the charset at us-ascii.
    for (char c : std::as_const(text)) {
        const quint8 b = quint8(c);
        textUtf8 = textUtf8 || b > 0x7F;
        textQuoted = textQuoted || !(isTextByte(b) || b == '\r' || b == '\n');
    }

    for (TSendAttachment &a : message.attachments) {
        FileScan scan;
        // An explicit base64, quoted-printable or uuencode choice holds for any bytes, so those
        // files are not read here.
        if (a.Encoding == TAttachmentEncoding::Automatic
            || a.Encoding == TAttachmentEncoding::PlainText) {
            QString why;
            if (!scanFile(a.Location, scan, why)) {
                fail(a.Location, why);
                return false;
            }
            // Plain text as asked only where the bytes allow it: sent as lines, anything else
            // would be cut or changed on the way.
            if (a.Encoding == TAttachmentEncoding::Automatic
                || scan.choice != TAttachmentEncoding::PlainText)
                a.Encoding = scan.choice;
        }
        if (a.MimeType.isEmpty())
            a.MimeType = u"application/octet-stream"_s;
        if (a.Disposition.isEmpty())
            a.Disposition = u"attachment"_s;
        scans.append(scan);
    }
    return !multipart() || chooseBoundary();
}

// Tries up to 64 candidates, each the fixed prefix followed by three random numbers in hex. Needs
// the scans and the final encodings from prepare(). On failure it leaves step at Done and an error
// text.
bool MessageEncoder::Private::chooseBoundary()
{
    // RFC 2046 section 5.1.1: the boundary must not occur in any part. Random, it would only
    // be found in a copy of one of our own messages.
    for (int attempt = 0; attempt < 64; ++attempt) {
        QByteArray candidate = BoundaryPrefix.toByteArray();
        for (int k = 0; k < 3; ++k)
            candidate += HexDigits::eight(random());
        // Quoted-printable text cannot hold "=_", so it needs no search.
        bool clash = !textQuoted && text.contains(candidate);
        for (qsizetype i = 0; !clash && i < scans.size(); ++i) {
            const TSendAttachment &a = message.attachments[i];
            // The scan has already looked for the prefix, so a file without it is not read a
            // second time, whatever the candidate.
            if (a.Encoding != TAttachmentEncoding::PlainText || !scans[i].holdsBoundaryPrefix)
                continue;
            QString why;
            clash = fileContains(a.Location, candidate, why);
            // An error ends the whole message rather than this attempt: the file could not be sent
            // later either.
            if (!why.isEmpty()) {
                fail(a.Location, why);
                return false;
            }
        }
        if (!clash) {
            boundary = candidate;
            return true;
        }
    }
    // Set directly and not through fail(), because no single attachment is to blame and the
    // listener's event needs a path.
    failed = true;
    error = u"No boundary could be found that the message does not hold"_s;
    step = Step::Done;
    return false;
}

QByteArray MessageEncoder::Private::messageId()
{
    // Drawn in two statements to fix their order. As two calls in one argument list their order
    // would be unspecified, and a generator set by setRandom() could give differing IDs.
    const quint32 first = random();
    const quint32 second = random();
    return HeaderFields::messageId(message.fromAddress, date, first, second);
}

QByteArray MessageEncoder::Private::textType() const
{
    return textUtf8 ? "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                    : "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
}

// Needs prepare() to have run, since boundary, charset and encoding are named here. For a
// multipart message with text it also writes the first delimiter and the text part's own header,
// so textBlock() can continue directly with the text.
QByteArray MessageEncoder::Private::headerBlock()
{
    QByteArray out;
    QList<Token> from = HeaderFields::phrase(message.fromName, 5);
    from.append(
        { from.isEmpty() ? "  " : " ", QByteArray('<' + message.fromAddress.toUtf8() + '>') });
    out += HeaderFields::fold("From", from);
    const auto list = [](const QList<TRecipient> &rs) {
        QList<HeaderFields::Mailbox> boxes;
        for (const TRecipient &r : rs)
            boxes.append({ r.address, r.name });
        return HeaderFields::mailboxList(boxes, 3);
    };
    // RFC 5322 section 3.6.3: one To field and one Cc field, each with the whole list.
    if (!message.to.isEmpty())
        out += HeaderFields::fold("To", list(message.to));
    if (!message.cc.isEmpty())
        out += HeaderFields::fold("Cc", list(message.cc));
    if (!message.subject.isEmpty())
        out += HeaderFields::fold(
            "Subject", HeaderFields::unstructured(message.subject, HeaderFields::Words::Ours, 8));
    // The owner's header lines are added below as they stand, so a Date or Message-ID among them
    // replaces ours; writing both would give the message two such fields.
    if (!hasField(message.headers, u"Date"))
        out += "Date: " + HeaderFields::date(date) + "\r\n";
    if (!hasField(message.headers, u"Message-ID"))
        out += "Message-ID: " + messageId() + "\r\n";
    out += "Mime-Version: 1.0\r\n";
    if (multipart()) {
        out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    } else {
        out += textType();
        if (textQuoted)
            out += "Content-Transfer-Encoding: quoted-printable\r\n";
    }
    for (const QString &h : std::as_const(message.headers))
        out += ownerHeader(h);
    out += "\r\n";
    if (multipart() && !text.isEmpty()) {
        out += "--" + boundary + "\r\n";
        out += textType();
        if (textQuoted)
            out += "Content-Transfer-Encoding: quoted-printable\r\n";
        out += "\r\n";
    }
    return out;
}

// Called with text present, so every block holds at least one byte and textDone is 0 on the first
// call alone. A block may end inside a line, which does no harm as the pieces are sent back to
// back.
QByteArray MessageEncoder::Private::textBlock()
{
    if (textDone == 0)
        report(Event::TextSize, QString::number(text.size()));
    const QByteArrayView block
        = QByteArrayView(text).sliced(textDone).first(qMin(TextBlock, text.size() - textDone));
    QByteArray out;
    if (textQuoted)
        qp.encode(block, out);
    else
        out = block.toByteArray();
    textDone += block.size();
    // Progress counts the bytes of the normalised text, not of its encoded output, so it ends at
    // the size reported above.
    report(Event::TextProgress, QString::number(textDone));
    if (textDone == text.size()) {
        if (textQuoted)
            qp.finish(out);
        // The line end before a delimiter belongs to the delimiter (RFC 2046 section 5.1.1):
        // one more keeps the text's last line end.
        if (multipart())
            out += "\r\n";
        // Also for a message without attachments; next() sees that at PartStart and ends.
        step = Step::PartStart;
    }
    return out;
}

// Opens the next attachment and returns its delimiter and header. An empty result means that step
// has moved on, to Closing after the last attachment or to Done after a failure.
QByteArray MessageEncoder::Private::partStart()
{
    if (index >= message.attachments.size()) {
        step = Step::Closing;
        return {};
    }
    const TSendAttachment &a = message.attachments[index];
    file.setFileName(a.Location);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(a.Location, openError(a.Location, file));
        return {};
    }
    report(Event::AttachmentStarted, a.Location);
    fileDone = 0;
    qp.reset();
    lastWasCR = false;

    const QString own = QFileInfo(a.Location).fileName();
    QString name = a.FileName.isEmpty() ? own : a.FileName;
    QByteArray out = "--" + boundary + "\r\n";
    QString type = a.MimeType;
    // The header names the uuencoded wrapper while the "begin" line keeps the real name:
    // "report.doc" is announced as "report.uue" and unpacks as "report.doc".
    if (a.Encoding == TAttachmentEncoding::UUEncode) {
        const qsizetype dot = name.lastIndexOf(u'.');
        name = (dot >= 0 ? name.first(dot) : name) + u".uue"_s;
        type = u"application/octet-stream"_s;
    }
    out += paramField("Content-Type", type, MimeParams::format("name", name));
    if (a.Encoding == TAttachmentEncoding::Base64)
        out += "Content-Transfer-Encoding: base64\r\n";
    else if (a.Encoding == TAttachmentEncoding::QuotedPrintable)
        out += "Content-Transfer-Encoding: Quoted-Printable\r\n";
    out += paramField("Content-Disposition", a.Disposition, MimeParams::format("filename", name));
    if (!a.Description.isEmpty())
        out += HeaderFields::fold("Content-Description",
            HeaderFields::unstructured(a.Description, HeaderFields::Words::Ours, 20));
    out += "\r\n";
    if (a.Encoding == TAttachmentEncoding::UUEncode) {
        out += QByteArray(61, '=') + "\r\n";
        out += "begin 666 " + (a.FileName.isEmpty() ? own : a.FileName).toUtf8() + "\r\n";
    }
    report(Event::AttachmentSize, QString::number(file.size()));
    step = Step::PartData;
    return out;
}

// Encodes one block of the open file. A block that comes up short marks the end, so a file of
// exactly 4560 bytes in base64 takes two full blocks and a third, empty call that finishes the
// part.
QByteArray MessageEncoder::Private::partData()
{
    const TSendAttachment &a = message.attachments[index];
    qsizetype blockSize = QuotedPrintableBlock;
    if (a.Encoding == TAttachmentEncoding::Base64)
        blockSize = Base64Block;
    else if (a.Encoding == TAttachmentEncoding::UUEncode)
        blockSize = UUEncodeBlock;
    QByteArray in(blockSize, Qt::Uninitialized);
    qsizetype got = 0;
    // Whole blocks, so that base64 and uuencode lines stay whole from block to block.
    while (got < blockSize) {
        const qint64 n = file.read(in.data() + got, blockSize - got);
        if (n < 0) {
            fail(a.Location, openError(a.Location, file));
            return {};
        }
        if (n == 0)
            break;
        got += n;
    }
    in.truncate(got);
    const bool end = got < blockSize;

    QByteArray out;
    switch (a.Encoding) {
    case TAttachmentEncoding::Base64:
        // 57 input bytes make one base64 line of 76 characters. The block of 2280 bytes is 40 such
        // lines, so a short line can occur only at the end of the file.
        for (qsizetype i = 0; i < got; i += 57) {
            Base64::encodeLines(QByteArrayView(in).sliced(i, qMin<qsizetype>(57, got - i)), out);
            fileDone += qMin<qsizetype>(57, got - i);
            report(Event::AttachmentProgress, QString::number(fileDone));
        }
        break;
    case TAttachmentEncoding::UUEncode:
        for (qsizetype i = 0; i < got; i += 45)
            UUEncode::encodeLine(QByteArrayView(in).sliced(i, qMin<qsizetype>(45, got - i)), out);
        if (end)
            out += "\r\nend\r\n";
        break;
    case TAttachmentEncoding::QuotedPrintable:
        qp.encode(in, out);
        if (end) {
            qp.finish(out);
            out += "\r\n";
        }
        break;
    default:
        // Plain text: lines ended by CR LF (an LF alone becomes CR LF), then the line end that
        // belongs to the delimiter.
        out.reserve(got + got / 8 + 2);
        for (char c : std::as_const(in)) {
            // lastWasCR outlives the block: a CR that ends one block and an LF that starts the
            // next are not given a second CR.
            if (c == '\n' && !lastWasCR)
                out += '\r';
            out += c;
            lastWasCR = c == '\r';
        }
        if (end)
            out += "\r\n";
        break;
    }
    if (a.Encoding != TAttachmentEncoding::Base64) {
        fileDone += got;
        if (got > 0 || end)
            report(Event::AttachmentProgress, QString::number(fileDone));
    }
    // Closed here because partStart() reuses the same object with another file name.
    if (end) {
        file.close();
        ++index;
        step = Step::PartStart;
    }
    return out;
}

MessageEncoder::MessageEncoder(TOutgoingMessage message, Listener listener, Feed feed)
    : d(std::make_unique<Private>())
{
    d->message = std::move(message);
    d->listener = std::move(listener);
    d->feed = std::move(feed);
    d->random = [] { return QRandomGenerator::global()->generate(); };
}

MessageEncoder::~MessageEncoder() = default;

// Call before the first next(): the boundary and the Message-ID are drawn there.
void MessageEncoder::setRandom(Random random)
{
    d->random = std::move(random);
}

// An invalid date counts as not set, and the first next() puts the current time in its place.
void MessageEncoder::setDate(const QDateTime &date)
{
    d->date = date;
}

QByteArray MessageEncoder::boundary() const
{
    return d->boundary;
}

const TOutgoingMessage &MessageEncoder::message() const
{
    return d->message;
}

// An empty array tells the caller that the message is over, so steps that yield nothing, such as
// an attachment's empty last block, are passed over inside the loop.
QByteArray MessageEncoder::next()
{
    using Step = Private::Step;
    while (d->step != Step::Done) {
        QByteArray out;
        switch (d->step) {
        case Step::Start:
            if (!d->date.isValid())
                d->date = QDateTime::currentDateTime();
            // A failed prepare() has already set step to Done and the error; no header is sent.
            if (!d->prepare())
                return {};
            d->step = Step::Feed;
            return d->headerBlock();
        case Step::Feed:
            // Asked again on each call until it gives an empty piece; after that the step moves on
            // and the feed is not called again.
            if (d->feed) {
                out = d->feed();
                if (!out.isEmpty()) {
                    d->fed += out.size();
                    d->report(Event::TextProgress, QString::number(d->fed));
                    return out;
                }
            }
            d->step = d->text.isEmpty() ? Step::PartStart : Step::Text;
            break;
        case Step::Text:
            return d->textBlock();
        case Step::PartStart:
            if (!d->multipart()) {
                d->step = Step::Done;
                return {};
            }
            out = d->partStart();
            break;
        case Step::PartData:
            out = d->partData();
            break;
        case Step::Closing:
            d->step = Step::Done;
            return "--" + d->boundary + "--\r\n";
        case Step::Done:
            break;
        }
        if (!out.isEmpty())
            return out;
    }
    return {};
}

// Becomes true together with the closing delimiter for a multipart message, but for text alone
// only with the call that returns nothing. It is also true after a failure, so check failed()
// before taking the message as complete.
bool MessageEncoder::atEnd() const
{
    return d->step == Private::Step::Done;
}

bool MessageEncoder::failed() const
{
    return d->failed;
}

QString MessageEncoder::errorString() const
{
    return d->error;
}

// Tests opening alone. A file that vanishes or breaks off later is reported by failed() during the
// encoding.
std::optional<QString> MessageEncoder::unreadableAttachment(const TOutgoingMessage &message)
{
    for (const TSendAttachment &a : message.attachments) {
        QFile file(a.Location);
        if (!file.open(QIODevice::ReadOnly))
            return openError(a.Location, file);
    }
    return std::nullopt;
}
