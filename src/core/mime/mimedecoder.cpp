/*
 * Splits a received message, fed line by line, into the text to display and the parts handed to a
 * sink. feed() checks the limits, looks for boundary delimiters and then acts by phase: header
 * lines are gathered into PartInfo, beginBody() decides what becomes of the body, and body lines
 * are decoded and passed to the file, the display text or both. One "slot" governs the display
 * text: the first suitable plain text takes it, while an HTML body is rendered aside and used if
 * the slot closes without plain text. Open multiparts form a stack, and a delimiter of an outer
 * one closes all those inside it. The results stay readable after end() until the next begin().
 */
#include "core/mime/mimedecoder.h"

#include "core/base/utf8.h"
#include "core/mime/charset.h"
#include "core/mime/encodedwords.h"
#include "core/mime/htmltotext.h"
#include "core/mime/mimeparams.h"
#include "core/mime/transfercodecs.h"

#include <QList>
#include <cstring>

namespace {

// The pieces handed to the part sink: few enough for the disk, small enough for memory.
constexpr qsizetype PartBufferSize = 256 * 1024;

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// True for an empty view, which matchDelimiter() needs for delimiters without padding.
bool allWhite(QByteArrayView v)
{
    for (char c : v) {
        if (!isWsp(c))
            return false;
    }
    return true;
}

// Splits a header line into its lower-case name and its value (RFC 5322
// section 2.2; white space before the colon is obsolete but still met).
bool splitField(QByteArrayView line, QByteArray &name, QByteArrayView &value)
{
    const qsizetype colon = line.indexOf(':');
    // A colon in first place leaves no name, just as a missing colon does.
    if (colon <= 0)
        return false;
    name = line.first(colon).toByteArray().trimmed().toLower();
    if (name.isEmpty())
        return false;
    qsizetype v = colon + 1;
    while (v < line.size() && isWsp(line[v]))
        ++v;
    // A view into line, valid as long as the caller's bytes are.
    value = line.sliced(v);
    return true;
}

// When a field occurs more than once, the last one wins. Both the decoder and THeaderCapture come
// through here and so agree on the result.
void captureField(QByteArrayView logical, TMailHeaderFields &fields)
{
    QByteArray name;
    QByteArrayView value;
    if (!splitField(logical, name, value))
        return;
    QString *target = nullptr;
    if (name == "subject")
        target = &fields.Subject;
    else if (name == "date")
        target = &fields.Date;
    else if (name == "from")
        target = &fields.From;
    else if (name == "to")
        target = &fields.To;
    else if (name == "x-uidl")
        target = &fields.UIDL;
    if (target)
        *target = EncodedWords::decode(value).trimmed();
}

} // namespace

// Reduces a name from a message to its last path component: "../a.txt" gives "a.txt" and "dir/"
// gives an empty string. Callers must be ready for an empty result.
QString safeFileName(QString name)
{
    // Both separators count on every platform, as the name may come from a system other than this
    // one.
    const qsizetype slash = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    }
    // Trimmed and compared after the control characters are gone; earlier, a ".." with a control
    // character beside it would pass the test below.
    out = out.trimmed();
    if (out == u"." || out == u"..")
        out.clear();
    return out;
}

void THeaderCapture::reset()
{
    m_pending.clear();
    m_fields.clear();
}

// A field is captured when the line after it shows that it has ended, so the last one needs an
// empty line or finish(). A continuation that would pass the length limit is not joined but starts
// a pending line of its own.
void THeaderCapture::feedLine(QByteArrayView line)
{
    if (!line.isEmpty() && isWsp(line[0]) && !m_pending.isEmpty()) {
        if (m_pending.size() + line.size() <= TMimeDecoder::MaxLineLength) {
            // The leading white space stays: unfolding removes just the line break.
            m_pending += line;
            return;
        }
    }
    finish();
    if (!line.isEmpty())
        m_pending = line.toByteArray();
}

// May be called repeatedly; with nothing pending it does nothing.
void THeaderCapture::finish()
{
    if (!m_pending.isEmpty())
        capture(m_pending);
    m_pending.clear();
}

void THeaderCapture::capture(const QByteArray &logical)
{
    captureField(logical, m_fields);
}

// Everything the decoder knows about the message being read.
class TMimeDecoderPrivate
{
public:
    explicit TMimeDecoderPrivate(TMimeDecoder *owner) : q(owner) { }

    // Says what the next line is. Done stands before the first message, after the last, and after
    // a failure.
    enum Phase
    {
        MsgHeaders,
        PartHeaders,
        Body, // a leaf's body: display text, file, or both (HTML)
        Skip, // preamble, or the rest of a multipart after its inner levels closed
        Epilogue,
        Done,
    };

    // The MIME headers of the message or of the part being read.
    struct PartInfo
    {
        // Tells a missing Content-Type from one that is present; both are read as text/plain when
        // the value is empty.
        bool hasType = false;
        TMimeFieldValue type;
        int encoding = 0; // 0 identity, 1 base64, 2 quoted-printable
        QString disposition;
        QString fileName;
        QString name; // Content-Type "name", used when there is no "filename"
        QString description;
        QString contentId;
        bool candidate = false; // may still become the display text
    };

    // One open multipart. The last entry of levels is the innermost, and its index is what
    // matchDelimiter() returns.
    struct Level
    {
        QByteArray boundary;
        bool chain = false; // in the row of first parts that may hold the display text
        bool altRel = false; // multipart/alternative or multipart/related: every child may
        // Delimiters seen so far that open a part; the first child is 1.
        int children = 0;
    };

    void begin();
    bool feed(QByteArrayView line);
    void end();
    void abort();

    void fail(const QString &why, TMimeDecoder::Failure kind = TMimeDecoder::Failure::TextTooLong);
    bool storeLine(QString line);

    void headerLine(QByteArrayView line, bool top);
    void flushHeader(bool top);
    void parseMimeHeader(QByteArrayView logical);
    void beginBody(bool top);
    void bodyLine(QByteArrayView line);
    void sinkChunk();
    void endLeaf();
    void closeSlot();
    int matchDelimiter(QByteArrayView line, bool &closing) const;
    void handleDelimiter(int level, bool closing);

    void beginFilePart();
    void endFilePart();
    void writeFile(const char *data, qsizetype n);
    bool flushFile();

    void displayBytes(QByteArrayView bytes);
    void splitLines(QByteArrayView utf8, bool final);
    void renderBytes(QByteArrayView bytes, bool final);

    TMimeDecoder *q;
    // Counted in UTF-16 units, not bytes, with two added per line for its line end.
    qsizetype textLimit = 32 * 1024 * 1024;

    bool inMessage = false;
    bool failed = false;
    TMimeDecoder::Failure failure = TMimeDecoder::Failure::None;
    QString errorText;
    qint64 bytes = 0;
    QStringList mailText;
    qsizetype textUnits = 0;
    TMailHeaderFields fields;

    Phase phase = Done;
    // A header field with the continuation lines joined so far; it is parsed when the next field
    // or the empty line comes.
    QByteArray pendingHeader;
    PartInfo part;
    QList<Level> levels;

    bool slotOpen = true; // no display text chosen yet
    // Set once an HTML body has been taken for rendering, even if the rendering turns out empty.
    // It also keeps a second HTML alternative from being rendered after the first.
    bool havePendingHtml = false;
    QStringList pendingHtml;
    qsizetype pendingHtmlUnits = 0;

    // The leaf being read.
    bool leafActive = false;
    bool leafTop = false;
    int encoding = 0;
    bool toDisplay = false;
    bool toFile = false;
    bool toRender = false;
    TBase64Decoder base64;
    // A line break owed to the body, written when another line follows.
    bool crlfPending = false;
    // The decoded bytes of the current line; a member so that its memory is reused from line to
    // line.
    QByteArray chunk;
    QByteArray converted;
    TCharsetConverter displayConv;
    QByteArray splitBuf;
    // The last piece ended in CR, so an LF at the start of the next one belongs to the same line
    // end.
    bool splitAfterCR = false;
    TCharsetConverter renderConv;
    THtmlToText html;

    // The part kept apart.
    TMimePartSink *sink = nullptr;
    TMIMEAttachment att;
    // Set for every part meant for a file, even if there is no sink or it declined the part;
    // fileOpen tells whether bytes are really wanted.
    bool attActive = false;
    bool fileOpen = false; // the sink has the part and wants more of it
    QByteArray fileBuf;
    qsizetype fileUsed = 0;
};

void TMimeDecoderPrivate::begin()
{
    // A message left unfinished is closed first, so that the sink is told of the end of its part
    // before a new one begins.
    if (inMessage)
        abort();
    inMessage = true;
    failed = false;
    failure = TMimeDecoder::Failure::None;
    errorText.clear();
    bytes = 0;
    mailText.clear();
    textUnits = 0;
    fields.clear();
    phase = MsgHeaders;
    pendingHeader.clear();
    part = PartInfo();
    // The message's own body may be the display text, as long as no multipart says otherwise.
    part.candidate = true;
    levels.clear();
    slotOpen = true;
    havePendingHtml = false;
    pendingHtml.clear();
    pendingHtmlUnits = 0;
    leafActive = false;
    toDisplay = toFile = toRender = false;
    attActive = false;
    att = TMIMEAttachment();
}

void TMimeDecoderPrivate::fail(const QString &why, TMimeDecoder::Failure kind)
{
    // The first failure is kept; later ones are mostly its consequences.
    if (failed)
        return;
    // Ends the open part while the sink is still in use for it, since no later line will.
    if (attActive)
        endFilePart();
    leafActive = false;
    failed = true;
    phase = Done;
    failure = kind;
    errorText = why;
}

// The one way into the mail text. A false result means the message has failed, and callers stop at
// once.
bool TMimeDecoderPrivate::storeLine(QString line)
{
    if (failed)
        return false;
    // A zero byte would end the message in the mailbox file.
    line.replace(QChar(0), QChar(0xFFFD));
    // With the list empty a line is taken whatever its length. Otherwise a single line over the
    // limit could not be stored even after the owner had made room.
    if (!mailText.isEmpty() && textUnits + line.size() + 2 > textLimit) {
        if (q->OnMailTextFull && q->OnMailTextFull()) {
            // A true answer means the owner has dealt with the lines so far; they are dropped here
            // and counting starts anew.
            mailText.clear();
            textUnits = 0;
        } else {
            fail(QStringLiteral("the text of the message is longer than %1 characters")
                     .arg(textLimit));
            return false;
        }
    }
    if (q->OnMessageData)
        q->OnMessageData(line);
    // Counted before the move below empties line.
    textUnits += line.size() + 2;
    mailText.append(std::move(line));
    return true;
}

// Takes one line without its line end. It starts a message by itself if beginMessage() was not
// called, and returns false from the first failure on.
bool TMimeDecoderPrivate::feed(QByteArrayView line)
{
    if (!inMessage)
        begin();
    if (failed)
        return false;
    // Two more for the CR LF that the caller has removed.
    bytes += line.size() + 2;
    if (bytes > TMimeDecoder::MaxMessageSize) {
        fail(QStringLiteral("the message is larger than 2 GiB"),
            TMimeDecoder::Failure::MessageTooLarge);
        return false;
    }
    if (line.size() > TMimeDecoder::MaxLineLength) {
        fail(QStringLiteral("a line of the message is longer than %1 bytes")
                 .arg(TMimeDecoder::MaxLineLength),
            TMimeDecoder::Failure::MessageTooLarge);
        return false;
    }

    // Comes before the phase is looked at, since a delimiter may end a body, a part's headers or
    // skipped text alike. Three bytes are the least: "--" and one character of boundary.
    if (!levels.isEmpty() && line.size() >= 3 && line[0] == '-' && line[1] == '-'
        && phase != MsgHeaders) {
        bool closing = false;
        const int level = matchDelimiter(line, closing);
        if (level >= 0) {
            handleDelimiter(level, closing);
            return !failed;
        }
    }

    switch (phase) {
    case MsgHeaders:
        headerLine(line, true);
        break;
    case PartHeaders:
        headerLine(line, false);
        break;
    case Body:
        bodyLine(line);
        break;
    case Skip:
        break;
    case Epilogue:
        // Text after the outermost closing delimiter is kept and added to the display text.
        storeLine(Charset::autoToString(line));
        break;
    case Done:
        break;
    }
    return !failed;
}

void TMimeDecoderPrivate::headerLine(QByteArrayView line, bool top)
{
    if (line.isEmpty()) {
        flushHeader(top);
        // The message's empty line is stored too, as the gap between headers and text; a part's is
        // not.
        if (top && !storeLine(QString()))
            return;
        beginBody(top);
        return;
    }
    // RFC 5322 section 2.2.3: a line starting with white space continues the field.
    if (isWsp(line[0]) && !pendingHeader.isEmpty()
        && pendingHeader.size() + line.size() <= TMimeDecoder::MaxLineLength) {
        pendingHeader += line;
        return;
    }
    flushHeader(top);
    pendingHeader = line.toByteArray();
}

void TMimeDecoderPrivate::flushHeader(bool top)
{
    if (pendingHeader.isEmpty())
        return;
    // Taken out before it is handled, so that the field is not processed twice.
    const QByteArray logical = std::exchange(pendingHeader, QByteArray());
    parseMimeHeader(logical);
    // A part's fields feed only PartInfo; the message's own are also captured and shown, unfolded
    // and decoded.
    if (top) {
        captureField(logical, fields);
        storeLine(EncodedWords::decode(logical));
    }
}

// Records what the content fields say in part. Nothing is acted on until beginBody(), so the
// fields may come in any order.
void TMimeDecoderPrivate::parseMimeHeader(QByteArrayView logical)
{
    QByteArray name;
    QByteArrayView value;
    if (!splitField(logical, name, value) || !name.startsWith("content-"))
        return;
    if (name == "content-type") {
        part.hasType = true;
        part.type = TMimeFieldValue::parse(value);
        part.name = part.type.param("name");
    } else if (name == "content-transfer-encoding") {
        const QByteArray v = value.toByteArray().toLower();
        // Searches within the value, so that extra characters or other letter case around the word
        // do no harm.
        if (v.contains("quoted"))
            part.encoding = 2;
        else if (v.contains("base64"))
            part.encoding = 1;
        else
            part.encoding = 0; // 7bit, 8bit, binary, and what we cannot decode
    } else if (name == "content-disposition") {
        const TMimeFieldValue f = TMimeFieldValue::parse(value);
        part.disposition = EncodedWords::decode(f.value()).trimmed();
        // Without a "filename" parameter fileName stays as it was, and beginBody() can fall back
        // on the Content-Type name.
        if (f.hasParam("filename"))
            part.fileName = f.param("filename");
    } else if (name == "content-description") {
        part.description = EncodedWords::decode(value).trimmed();
    } else if (name == "content-id") {
        part.contentId = EncodedWords::decode(value).trimmed();
    }
}

// Called once the headers are complete. A multipart opens a new level and waits for its first
// delimiter; anything else becomes a leaf bound for the display, a file, or a file with a
// rendering.
void TMimeDecoderPrivate::beginBody(bool top)
{
    QByteArray typeLower = part.hasType ? part.type.value().toLower() : QByteArray();
    // Anything after a space is cut off before types are compared: "text/plain x" counts as
    // "text/plain".
    if (const qsizetype sp = typeLower.indexOf(' '); sp >= 0)
        typeLower.truncate(sp);
    QString recordType = part.hasType ? Charset::autoToString(part.type.value()) : QString();
    if (typeLower.isEmpty()) {
        typeLower = "text/plain";
        recordType = QStringLiteral("text/plain");
    }

    bool multipart = typeLower.startsWith("multipart/");
    QByteArray boundary;
    if (multipart) {
        bool quoted = false;
        boundary = part.type.rawParam("boundary", &quoted);
        // A bare token ends at white space (a comment may follow it).
        if (!quoted) {
            if (const qsizetype sp = boundary.indexOf(' '); sp >= 0)
                boundary.truncate(sp);
            if (const qsizetype tab = boundary.indexOf('\t'); tab >= 0)
                boundary.truncate(tab);
        }
        if (boundary.isEmpty())
            boundary = part.type.param("boundary").toUtf8();
        // RFC 2046 section 5.1.1: 1 to 70 characters; be lenient up to 200.
        if (boundary.isEmpty() || boundary.size() > 200 || boundary.contains('\r')
            || boundary.contains('\n')) {
            // A multipart that names no boundary cannot be split: read it as
            // plain text (RFC 2045 section 5.2).
            multipart = false;
            typeLower = "text/plain";
            recordType = QStringLiteral("text/plain");
        } else if (levels.size() >= TMimeDecoder::MaxDepth) {
            // Too deep to follow: keep the whole multipart as one file.
            multipart = false;
        }
    }
    // Once the slot is closed no later part can become the display text, whatever its place.
    const bool candidate = part.candidate && slotOpen;

    if (multipart) {
        // A multipart outside the row of first parts ends the search, so an HTML rendering held
        // back is given out now.
        if (!candidate)
            closeSlot();
        if (failed)
            return;
        Level l;
        l.boundary = boundary;
        l.chain = candidate;
        l.altRel = typeLower == "multipart/alternative" || typeLower == "multipart/related";
        levels.append(l);
        phase = Skip;
        return;
    }

    const bool isText = typeLower.startsWith("text");
    const bool isHtml = typeLower == "text/html";
    toDisplay = toFile = toRender = false;
    // In an alternative of plain text followed by HTML, the plain text closes the slot here and
    // the HTML is then no longer a candidate: it becomes a file without a rendering.
    if (candidate && isText && !isHtml) {
        toDisplay = true;
        // A text/plain alternative wins over an HTML one seen before it.
        havePendingHtml = false;
        pendingHtml.clear();
        pendingHtmlUnits = 0;
        slotOpen = false;
    } else if (candidate && isHtml) {
        // The HTML itself always goes to the file; the rendering is kept aside in pendingHtml, as
        // a plain text may still follow.
        toFile = true;
        toRender = !havePendingHtml;
        havePendingHtml = true;
    } else {
        // Any other part, such as an image after the HTML in a multipart/related, settles the
        // display text.
        closeSlot();
        toFile = true;
    }
    if (failed)
        return; // the display text that closeSlot() gave out did not fit

    leafActive = true;
    leafTop = top;
    encoding = part.encoding;
    // The decoders keep state between lines, so a part broken off in mid-group must leave nothing
    // behind for the next.
    base64.reset();
    crlfPending = false;
    splitBuf.clear();
    splitAfterCR = false;
    const QByteArray charset = part.type.rawParam("charset").isEmpty()
        ? part.type.param("charset").toUtf8()
        : part.type.rawParam("charset");
    if (toDisplay)
        displayConv.reset(charset);
    if (toRender) {
        renderConv.reset(charset);
        html.reset();
    }
    if (toFile) {
        att = TMIMEAttachment();
        att.FileName = safeFileName(part.fileName.isEmpty() ? part.name : part.fileName);
        att.ContentType = recordType;
        att.Disposition = part.disposition;
        att.Description = part.description;
        att.ContentID = part.contentId;
        beginFilePart();
    }
    phase = Body;
}

// Ends the choice of display text; if HTML is waiting, its rendering becomes the text. Further
// calls do nothing. It may fail through storeLine(), so callers check failed afterwards.
void TMimeDecoderPrivate::closeSlot()
{
    if (!slotOpen)
        return;
    slotOpen = false;
    if (havePendingHtml) {
        havePendingHtml = false;
        // Taken out of the member first, so that a failure halfway leaves no lines to be given out
        // again.
        const QStringList lines = std::exchange(pendingHtml, QStringList());
        pendingHtmlUnits = 0;
        for (const QString &l : lines) {
            if (!storeLine(l))
                return;
        }
    }
}

// Returns the index of the level whose delimiter this is, innermost first, or -1 for an ordinary
// line.
int TMimeDecoderPrivate::matchDelimiter(QByteArrayView line, bool &closing) const
{
    // RFC 2046 section 5.1.1: "--" boundary, then "--" for the last one, then
    // only transport padding. Enclosing levels count too, so that a missing
    // inner close delimiter does not swallow the rest of the message.
    const QByteArrayView rest0 = line.sliced(2);
    for (qsizetype i = levels.size() - 1; i >= 0; --i) {
        const QByteArray &b = levels[i].boundary;
        if (!rest0.startsWith(b))
            continue;
        const QByteArrayView rest = rest0.sliced(b.size());
        // What follows the boundary decides. With the boundary "ab", the line "--ab" opens a part,
        // "--ab--" closes the level, and "--abc" is neither.
        if (rest.startsWith("--") && allWhite(rest.sliced(2))) {
            closing = true;
            return int(i);
        }
        if (allWhite(rest)) {
            closing = false;
            return int(i);
        }
    }
    return -1;
}

// Ends whatever was being read, then either closes the level or prepares for its next part.
void TMimeDecoderPrivate::handleDelimiter(int level, bool closing)
{
    if (phase == PartHeaders) {
        // A part that ends inside its headers: its body is empty.
        flushHeader(false);
        beginBody(false);
    }
    if (leafActive)
        endLeaf();
    if (failed)
        return;
    // Inner multiparts that never got their closing delimiter end here.
    while (levels.size() > level + 1)
        levels.removeLast();
    if (closing) {
        levels.removeLast();
        if (levels.isEmpty()) {
            // Before the epilogue, so that a waiting HTML rendering is stored ahead of the text
            // that follows the last delimiter.
            closeSlot();
            if (!failed)
                phase = Epilogue;
        } else {
            phase = Skip;
        }
        return;
    }
    Level &l = levels[level];
    ++l.children;
    part = PartInfo();
    // In multipart/mixed the first child alone is a candidate, in alternative and related every
    // child is. For a mixed message holding an alternative and then a text file, both alternatives
    // are candidates and the text file is not.
    part.candidate = l.chain && (l.altRel || l.children == 1);
    phase = PartHeaders;
}

void TMimeDecoderPrivate::bodyLine(QByteArrayView line)
{
    if (!leafActive)
        return;
    // The common case: a base64 attachment, decoded straight into the file buffer.
    if (encoding == 1 && toFile && !toDisplay && !toRender) {
        if (!fileOpen)
            return;
        // Room for the longest possible result is made first, because decode() writes straight
        // into the buffer.
        if (fileBuf.size() - fileUsed < TBase64Decoder::maxOutput(line.size()) && !flushFile())
            return;
        fileUsed += base64.decode(line, fileBuf.data() + fileUsed);
        return;
    }

    chunk.resize(0);
    if (encoding == 1) {
        // Sized for the worst case, then cut to what decode() really wrote.
        chunk.resize(TBase64Decoder::maxOutput(line.size()));
        chunk.resize(base64.decode(line, chunk.data()));
    } else {
        // The line break is written when the next line comes: the one before a
        // delimiter belongs to the delimiter (RFC 2046 section 5.1.1).
        if (crlfPending)
            chunk += "\r\n";
        if (encoding == 2) {
            // When decodeLine() returns true, the next line is joined on without a break, as a
            // soft line break demands.
            crlfPending = !QuotedPrintable::decodeLine(line, chunk);
        } else {
            chunk += line;
            crlfPending = true;
        }
    }
    sinkChunk();
}

// The file gets the decoded bytes in their own charset; display and rendering convert them to
// UTF-8.
void TMimeDecoderPrivate::sinkChunk()
{
    if (toFile && fileOpen)
        writeFile(chunk.constData(), chunk.size());
    if (toDisplay)
        displayBytes(chunk);
    if (toRender)
        renderBytes(chunk, false);
}

void TMimeDecoderPrivate::displayBytes(QByteArrayView bytesIn)
{
    converted.resize(0);
    displayConv.feed(bytesIn, converted);
    splitLines(converted, false);
}

// Cuts UTF-8 text into lines at CR LF, CR or LF and stores them. An unfinished line waits in
// splitBuf for the next piece; final stores it as it is.
void TMimeDecoderPrivate::splitLines(QByteArrayView s, bool final)
{
    qsizetype start = 0;
    qsizetype i = 0;
    if (splitAfterCR && !s.isEmpty() && s[0] == '\n')
        start = i = 1;
    splitAfterCR = false;
    const qsizetype n = s.size();
    for (; i < n; ++i) {
        const char c = s[i];
        if (c != '\r' && c != '\n')
            continue;
        QByteArrayView piece = s.sliced(start, i - start);
        QString line;
        if (splitBuf.isEmpty()) {
            line = QString::fromUtf8(piece);
        } else {
            // Joined as bytes before the conversion, so that a character divided between two
            // pieces comes out whole.
            splitBuf += piece;
            line = QString::fromUtf8(splitBuf);
            splitBuf.clear();
        }
        if (!storeLine(std::move(line)))
            return;
        if (c == '\r') {
            if (i + 1 < n && s[i + 1] == '\n')
                ++i;
            else if (i + 1 == n)
                splitAfterCR = true;
        }
        start = i + 1;
    }
    splitBuf += s.sliced(start);
    // A text without line ends is stored in lines of bounded length, cut
    // between two characters.
    qsizetype done = 0;
    while (splitBuf.size() - done > TMimeDecoder::MaxLineLength) {
        qsizetype cut = done
            + Utf8::cutPoint(QByteArrayView(splitBuf).sliced(done), TMimeDecoder::MaxLineLength);
        // With no cut point found the line is cut at the full length, so that the loop always
        // moves on.
        if (cut == done)
            cut = done + TMimeDecoder::MaxLineLength;
        if (!storeLine(QString::fromUtf8(QByteArrayView(splitBuf).sliced(done, cut - done))))
            return;
        done = cut;
    }
    splitBuf.remove(0, done);
    if (final && !splitBuf.isEmpty()) {
        storeLine(QString::fromUtf8(splitBuf));
        splitBuf.clear();
    }
}

void TMimeDecoderPrivate::renderBytes(QByteArrayView bytesIn, bool final)
{
    converted.resize(0);
    renderConv.feed(bytesIn, converted);
    // The converter must be finished before the renderer, since it may still give out bytes that
    // the renderer has to see.
    if (final)
        renderConv.finish(converted);
    html.feed(converted);
    if (final)
        html.finish();
    // takeLines() empties the renderer even when the lines are then dropped, so a long HTML body
    // does not pile up there.
    for (const QByteArray &l : html.takeLines()) {
        // The rendering is a stand-in for the HTML file: past the limit it is cut.
        if (pendingHtmlUnits > textLimit)
            break;
        QString s = QString::fromUtf8(l);
        pendingHtmlUnits += s.size() + 2;
        pendingHtml.append(std::move(s));
    }
}

void TMimeDecoderPrivate::endLeaf()
{
    if (!leafActive)
        return;
    // Cleared first, so that a failure further down cannot end the leaf a second time.
    leafActive = false;
    // A single-part body ends with its last line break; a part's last one
    // belongs to the delimiter that follows.
    if (leafTop && crlfPending) {
        chunk = "\r\n";
        // Goes through the normal path, so it must come before the converters are finished and the
        // file is closed.
        sinkChunk();
    }
    crlfPending = false;
    if (toDisplay) {
        converted.resize(0);
        displayConv.finish(converted);
        splitLines(converted, true);
    }
    if (toRender)
        renderBytes({}, true);
    if (toFile)
        endFilePart();
    toDisplay = toFile = toRender = false;
}

// Offers the part to the sink. If there is none or it declines, the part is still read to its end
// but its bytes are dropped. The buffer is allocated for the first accepted part and kept for
// later ones.
void TMimeDecoderPrivate::beginFilePart()
{
    fileUsed = 0;
    attActive = true;
    fileOpen = sink && sink->beginPart(att);
    if (fileOpen && fileBuf.size() < PartBufferSize)
        fileBuf.resize(PartBufferSize);
}

// Copies through the buffer, flushing each time it is full. If the sink gives up, the rest of the
// data is dropped and the message goes on.
void TMimeDecoderPrivate::writeFile(const char *data, qsizetype n)
{
    while (n > 0 && fileOpen) {
        if (fileUsed == fileBuf.size() && !flushFile())
            return;
        const qsizetype take = qMin(n, fileBuf.size() - fileUsed);
        std::memcpy(fileBuf.data() + fileUsed, data, size_t(take));
        fileUsed += take;
        data += take;
        n -= take;
    }
}

// True means that the buffer is empty and the part still open, even when there was nothing to
// write; an empty part depends on this to reach endPart().
bool TMimeDecoderPrivate::flushFile()
{
    if (!fileOpen)
        return false;
    if (fileUsed > 0) {
        const QByteArrayView piece(fileBuf.constData(), fileUsed);
        fileUsed = 0;
        if (!sink->write(piece)) {
            // The sink has let go of the part.
            fileOpen = false;
            return false;
        }
    }
    return true;
}

// Hands over the remaining bytes and tells the sink that the part is over. A sink whose
// beginPart() or write() returned false gets no endPart().
void TMimeDecoderPrivate::endFilePart()
{
    if (!attActive)
        return;
    attActive = false;
    if (fileOpen && flushFile()) {
        fileOpen = false;
        sink->endPart();
    }
    fileOpen = false;
    fileUsed = 0;
}

void TMimeDecoderPrivate::end()
{
    if (!inMessage)
        return;
    if (!failed) {
        if (phase == MsgHeaders) {
            // Headers without a body: complete the block as if the empty line had come.
            headerLine(QByteArrayView(), true);
        } else if (phase == PartHeaders) {
            flushHeader(false);
            beginBody(false);
        }
        endLeaf();
        // A message that breaks off without its closing delimiters is still accepted.
        levels.clear();
        // After endLeaf(), which completes the rendering that may be stored here.
        closeSlot();
    }
    // Every part the sink took hears that it ended, failure or not.
    if (attActive)
        endFilePart();
    leafActive = false;
    phase = Done;
    inMessage = false;
}

// Unlike end(), stores nothing more: pending headers, an unfinished line and a waiting HTML
// rendering are left out of the mail text.
void TMimeDecoderPrivate::abort()
{
    if (attActive)
        endFilePart();
    leafActive = false;
    toDisplay = toFile = toRender = false;
    levels.clear();
    phase = Done;
    inMessage = false;
}

TMimeDecoder::TMimeDecoder() : d(std::make_unique<TMimeDecoderPrivate>(this)) { }

TMimeDecoder::~TMimeDecoder() = default;

void TMimeDecoder::beginMessage()
{
    d->begin();
}

bool TMimeDecoder::feedLine(QByteArrayView line)
{
    return d->feed(line);
}

void TMimeDecoder::endMessage()
{
    d->end();
}

void TMimeDecoder::abortMessage()
{
    d->abort();
}

// The decoder's own list, not a copy; begin() empties it for the next message.
QStringList &TMimeDecoder::Mail_Text()
{
    return d->mailText;
}

const QStringList &TMimeDecoder::Mail_Text() const
{
    return d->mailText;
}

// Fills up during the headers; a field appears once the line after it has been fed.
const TMailHeaderFields &TMimeDecoder::headers() const
{
    return d->fields;
}

// An HTML body counts as a file here even while it is being rendered, because toDisplay is set for
// plain text alone.
TMimeDecoder::State TMimeDecoder::state() const
{
    switch (d->phase) {
    case TMimeDecoderPrivate::PartHeaders:
        return PartHeaders;
    case TMimeDecoderPrivate::Skip:
        return Skipping;
    case TMimeDecoderPrivate::Body:
        if (d->leafTop)
            return d->toFile && !d->toDisplay ? SingleFile : MessageText;
        return d->toFile && !d->toDisplay ? PartFile : FirstText;
    default:
        return MessageText;
    }
}

bool TMimeDecoder::inMessage() const
{
    return d->inMessage;
}

qint64 TMimeDecoder::bytesFed() const
{
    return d->bytes;
}

bool TMimeDecoder::failed() const
{
    return d->failed;
}

TMimeDecoder::Failure TMimeDecoder::failure() const
{
    return d->failed ? d->failure : Failure::None;
}

QString TMimeDecoder::errorText() const
{
    return d->errorText;
}

// Not owned by the decoder. Without a sink parts are decoded and dropped. Change it between parts,
// since writes and endPart() go to whichever sink is set at that moment.
void TMimeDecoder::setPartSink(TMimePartSink *sink)
{
    d->sink = sink;
}

void TMimeDecoder::setMailTextLimit(qsizetype units)
{
    // Zero and negative limits are raised to 1.
    d->textLimit = qMax<qsizetype>(units, 1);
}
