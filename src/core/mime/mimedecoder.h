#pragma once

// Turns the lines of one received message into its stored text, its header fields and the
// parts that are kept apart.

#include "core/mime/mimeattachment.h"
#include "core/mime/mimepartsink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The header values the POP3 client reports for a message: unfolded, encoded
// words decoded (RFC 2047), converted to UTF-8, outer white space trimmed.
// A name to suggest when a part is saved: its last path component, no control characters;
// empty for "", "." and "..".
QString safeFileName(QString name);

struct TMailHeaderFields
{
    QString From;
    QString To;
    QString Subject;
    QString Date;
    QString UIDL; // X-UIDL

    void clear() { *this = TMailHeaderFields(); }
};

// Joins folded header lines (RFC 5322 section 2.2.3) and captures From, To,
// Subject, Date and X-UIDL; a later field replaces an earlier one. The decoder
// uses one for RETR; the POP3 client can use one directly for TOP replies,
// whose lines it stores as they came.
class THeaderCapture
{
public:
    void reset();
    // One header line without CR LF. A line starting with space or tab
    // continues the previous one. The empty line ends the block.
    void feedLine(QByteArrayView line);
    // Captures the header still being collected (call at the end of the block).
    void finish();
    const TMailHeaderFields &fields() const { return m_fields; }

private:
    void capture(const QByteArray &logical);
    QByteArray m_pending;
    TMailHeaderFields m_fields;
};

class TMimeDecoderPrivate;

// The MIME decoder of the POP3 client (RFC 2045, 2046, 2047, 2231).
//
// Feed it the lines of one message fetched with RETR: beginMessage() at the
// positive reply, feedLine() for every line, endMessage() at the final ".".
// The lines it gets are without CR LF and ALREADY UN-DOT-STUFFED by the POP3
// client (RFC 1939 section 3: a leading "." of a longer line removed); the
// terminating "." itself is never fed. It never holds the whole message:
// attachment bodies go straight to the part sink.
//
// Mail_Text() then holds the header lines (each folded header joined into one
// line, encoded words decoded), one empty line, and the display text in UTF-8:
// the body of a text message, or the first text/plain part (also when it sits
// in a first multipart/alternative or multipart/related), or a plain-text
// rendering of an HTML-only body; then any epilogue after the outer closing
// delimiter. Every other part, the HTML also, goes to the part sink
// (setPartSink): the decoder describes it in a TMIMEAttachment, decodes base64
// or quoted-printable and hands the bytes over (see TMimePartSink). Without a
// sink such parts are dropped.
//
// Input it cannot handle ends decoding: feedLine() returns false, failed() is
// true, and the open file part is ended. A line over MaxLineLength bytes or a
// message over MaxMessageSize bytes gives failure() MessageTooLarge; display
// text beyond the text limit with no OnMailTextFull handler gives
// TextTooLong. errorText() then says what was too long. The client ends its
// run with an error of its own for it. The POP3 client folds longer lines into
// pieces of at most MaxLineLength bytes before they come here.
class TMimeDecoder
{
public:
    static constexpr qsizetype MaxLineLength = 1024 * 1024;
    static constexpr qint64 MaxMessageSize = 0x7fffffff; // bytes, counting CR LF per line
    static constexpr int MaxDepth = 32; // deeper multiparts are kept whole as one file part

    // The retrieval states of the POP3 client that the decoder runs.
    enum State : int
    {
        MessageText = 2, // message headers, a single-part text body, the epilogue
        PartFile = 8,
        PartHeaders = 9,
        FirstText = 10,
        SingleFile = 11,
        Skipping = 12,
    };

    TMimeDecoder();
    ~TMimeDecoder();
    TMimeDecoder(const TMimeDecoder &) = delete;
    TMimeDecoder &operator=(const TMimeDecoder &) = delete;

    // Where the parts kept apart go; not owned, may be null.
    void setPartSink(TMimePartSink *sink);

    // Each line just before it is added to Mail_Text.
    std::function<void(const QString &)> OnMessageData;
    // Mail_Text has reached the text limit: the handler delivers the text so
    // far as a message of its own and returns true; the decoder then empties
    // Mail_Text and goes on. Without a handler (or when it returns false) the
    // decoder fails with error 13.
    std::function<bool()> OnMailTextFull;

    // Resets every piece of state (parts, boundaries, carries, header fields,
    // Mail_Text, error) for a new message.
    void beginMessage();
    // One line of the message; false once the decoder has failed. Outside a
    // message (before beginMessage() or after endMessage()) it begins one.
    bool feedLine(QByteArrayView line);
    // The final "." arrived: ends open parts, completes the display text.
    void endMessage();
    // The fetch broke off: ends an open part (the sink's endPart() with the
    // bytes so far) and stops; Mail_Text is left as it is.
    void abortMessage();

    QStringList &Mail_Text();
    const QStringList &Mail_Text() const;
    const TMailHeaderFields &headers() const;
    QString Mail_From() const { return headers().From; }
    QString Mail_To() const { return headers().To; }
    QString Mail_Subject() const { return headers().Subject; }
    QString Mail_Date() const { return headers().Date; }
    QString Mail_UIDL() const { return headers().UIDL; }

    State state() const;
    bool inMessage() const; // between beginMessage() and endMessage()/abortMessage()
    qint64 bytesFed() const; // line bytes plus 2 per line since beginMessage()

    enum class Failure
    {
        None,
        MessageTooLarge,
        TextTooLong,
    };

    bool failed() const;
    Failure failure() const; // None unless failed
    // What was too long, in words ("the message is larger than 2 GiB").
    QString errorText() const;

    // Upper bound of Mail_Text, in UTF-16 code units summed over its lines
    // (default 32 Mi, about 64 MiB of memory).
    void setMailTextLimit(qsizetype units);

private:
    std::unique_ptr<TMimeDecoderPrivate> d;
};
