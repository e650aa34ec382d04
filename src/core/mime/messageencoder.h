#pragma once

// MessageEncoder: the data of one outgoing message (header block, text, attachments), made
// piece by piece as the connection can take it, so that no message is ever held whole. The
// pieces are CR LF lines as they go after DATA, not yet dot-stuffed and without the final ".".

#include "core/mime/outgoingmessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class MessageEncoder
{
public:
    // Progress, under the codes the SMTP client reports them with.
    enum class Event
    {
        AttachmentStarted = 5, // the attachment's path
        AttachmentSize = 6, // its size in bytes
        AttachmentProgress = 7, // bytes of it encoded so far
        TextSize = 10, // bytes of the text
        TextProgress = 11, // bytes of the text (or of fed data) so far
        AttachmentFailed = 12, // the attachment's path
    };
    using Listener = std::function<void(Event event, const QString &addinfo)>;
    // Raw message data supplied by the owner, already in wire form; an empty piece ends it.
    using Feed = std::function<QByteArray()>;

    explicit MessageEncoder(TOutgoingMessage message, Listener listener = {}, Feed feed = {});
    ~MessageEncoder();
    MessageEncoder(const MessageEncoder &) = delete;
    MessageEncoder &operator=(const MessageEncoder &) = delete;

    // The next piece of the message, or an empty array at the end (or after a failure).
    QByteArray next();
    bool atEnd() const;

    // An attachment that could not be read to its end: the message is incomplete and must
    // not be sent; errorString names the file and the reason.
    bool failed() const;
    QString errorString() const;

    // Random numbers for the boundary and the Message-ID; by default the system's generator.
    using Random = std::function<quint32()>;
    void setRandom(Random random);
    // The time the Date field gives when the owner's header lines carry none; by default the
    // time of the first next().
    void setDate(const QDateTime &date);
    // Set from the first next() on. The boundary of a multipart message, empty for a message
    // of text alone.
    QByteArray boundary() const;
    // The message as it is being sent: each attachment with the encoding chosen for it, its
    // type and disposition filled in.
    const TOutgoingMessage &message() const;

    // Block sizes of the input: the text, base64, quoted-printable (and plain text), uuencode.
    static constexpr qsizetype TextBlock = 2048;
    static constexpr qsizetype Base64Block = 2280; // 40 lines of 57 bytes
    static constexpr qsizetype QuotedPrintableBlock = 2048;
    static constexpr qsizetype UUEncodeBlock = 1800; // 40 lines of 45 bytes

    // Before connecting: the first attachment that cannot be opened for reading, as
    // "path: reason"; nothing when all can.
    static std::optional<QString> unreadableAttachment(const TOutgoingMessage &message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
