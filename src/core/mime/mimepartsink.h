#pragma once

// Where the decoder puts the parts of a message that are not its display text.

#include "core/mime/mimeattachment.h"

#include <QByteArrayView>
#include <QString>

// The decoder calls beginPart() when a part that is kept apart begins (an attachment, an HTML
// body, a multipart too deep to follow), write() with its decoded bytes in pieces of up to
// 256 KiB, and endPart() when it ends: at its delimiter, at the end of the message, and also
// when the message breaks off or the decoder fails, then with the bytes so far.
//
// A step that returns false ends the part for the decoder: the sink has let go of it (nothing
// of it is kept in part), errorText() says why, and the decoder hands it nothing more of that
// part, neither write() nor endPart(). The decoder goes on with the rest of the message; what
// a failed part means for the message is the sink's owner's to decide.
class TMimePartSink
{
public:
    virtual ~TMimePartSink() = default;

    // part holds the part's headers: FileName (a name that is safe to suggest), ContentType,
    // Disposition, Description, ContentID; Size is 0, Location empty, Owned false. False: the
    // part is not taken; errorText() may be empty when the sink simply declines it.
    virtual bool beginPart(const TMIMEAttachment &part) = 0;
    virtual bool write(QByteArrayView data) = 0;
    // The part is whole: the sink keeps it (durably, if it keeps it on disk).
    virtual bool endPart() = 0;
    // Why the last step returned false.
    virtual QString errorText() const = 0;
};
