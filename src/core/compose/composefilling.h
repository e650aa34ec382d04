#pragma once

// What the compose window is filled with when the message window answers, forwards,
// redirects or takes back a stored message: made from the message's own header block, never
// from the index fields, which are cut to 80 and 40 characters.

#include "core/mime/mimeattachment.h"
#include "core/mime/outgoingmessage.h"
#include "core/store/messagerecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

struct TSettings;
class TAttachmentManager;

// A stored text taken apart: the header block (the lines before the first empty line, a
// folded field joined into one line) and the body after that empty line. A text without an
// empty line has no header block: all of it is body.
struct StoredText
{
    QStringList header;
    QStringList body;
    bool hasHeader = false;

    static StoredText split(const QStringList &text);

    // The value of the first field of that name (any letter case), trimmed: as it stands, and
    // with its encoded words decoded (RFC 2047); nothing when the block has no such field.
    std::optional<QString> rawField(QStringView name) const;
    std::optional<QString> field(QStringView name) const;
};

// The lines the message window shows of a stored text: all of them with FullHeaders, else the
// body.
QStringList DisplayedLines(const QStringList &text, bool fullHeaders);

// The mailboxes of an address field ("Name <a@x>, \"Smith, John\" <j@x>, b@y (Bee)"), each
// with its display name decoded. A piece without an address (a name whose comma survived the
// decoding of its encoded words) is joined to the mailbox after it.
QList<TRecipient> MailboxesOf(const QString &field);

// The message identifiers ("<id@host>") of a Message-ID, In-Reply-To or References value, in
// order; anything else in it (comments, phrases) is left out.
QStringList MessageIdsOf(const QString &value);

// A stored attachment record as a file to send: the record's data file under its received
// name, type cut to 80 characters, disposition "Attachment", description or "None".
TSendAttachment SendDescriptor(const TMIMEAttachment &record);

// The attachment records of a stored message, AttachStart to AttachEnd; false with `error`
// set at the first record that cannot be read.
bool ReadMessageAttachments(TAttachmentManager &store, const MessageRecord &message,
    QList<TMIMEAttachment> &records, QString &error);

// Which pending message an Edit Pending window replaces: its number when the window was
// opened and the index fields it had, so that the window removes that message and no other
// once the edited copy is stored or sent.
struct PendingOriginal
{
    int number = 0;
    MessageRecord fields; // the index fields and attachment range; no text

    // Whether a message read back from "Pending Messages" is still that message.
    bool matches(const MessageRecord &message) const;
};

// The compose window's filling.
struct ComposeFilling
{
    QString caption;
    // The recipient lists, entries "address|name" (or a bare address), and the fields'
    // texts, which show the entries' names so that resolving them gives the entries back.
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString toField;
    QString ccField;
    QString bccField;
    QString subject;
    QStringList text;
    // Header lines the message goes out with besides the window's own (a reply's
    // In-Reply-To and References; a redirect's original Date and Message-ID, which the
    // window then does not make anew).
    QStringList headers;
    QList<TSendAttachment> attachments;
    bool readOnly = false; // the text may not be changed: a redirect
    bool modified = false; // closing asks whether to save: Edit Pending

    // A redirect: the message goes out in its author's name (the From field) with the
    // ResentFields of the user, and the user's own address as the envelope sender, which is
    // what servers accept in MAIL FROM.
    std::optional<TRecipient> redirectFrom;
    QString envelopeSender;

    // Edit Pending: the text ends with the signature it was stored with; the window does not
    // append it again.
    bool signatureInText = false;
    std::optional<PendingOriginal> replacesPending;
};

// Where a stored message came from: received, or written here (a copy in "Messages Sent" or
// "Pending Messages", whose header block says who it went to in "To: ", "cc: " and "Bcc: "
// lines and whose index From field is its first recipient).
enum class MessageOrigin
{
    Received,
    WrittenHere,
};

// "Reply To Message": the subject with "Re: " unless it starts with "re:" (any case); one To
// entry per mailbox of Reply-To, else of From (a message written here: its first recipient, as
// the window shows it); "On <date> <from> wrote:", an empty line and the first 100 shown lines
// quoted with "> "; In-Reply-To and References (RFC 5322 section 3.6.4).
ComposeFilling ReplyFilling(const MessageRecord &message, const TSettings &settings,
    MessageOrigin origin = MessageOrigin::Received);

// "Forward Message": the subject with "FWD: " unless it starts with "fwd:" (any case); an empty
// line, "Original Sender:", name + ": " + address, then every shown line; the attachments.
ComposeFilling ForwardFilling(const MessageRecord &message,
    const QList<TMIMEAttachment> &attachments, const TSettings &settings);

// "Redirect Message": the subject as it is, the whole body (never the header block) read-only,
// the attachments, the author as redirectFrom and the user's address as envelope sender.
ComposeFilling RedirectFilling(const MessageRecord &message,
    const QList<TMIMEAttachment> &attachments, const TSettings &settings);

// The Resent- fields a redirect goes out with (RFC 5322 section 3.6.6): Resent-From (the user),
// Resent-Date, Resent-To and Resent-Cc (the lists it is redirected to; Bcc recipients are
// named in no field), Resent-Message-ID; `random` gives the identifier's random part.
QStringList ResentFields(const TSettings &settings, const QList<TRecipient> &to,
    const QList<TRecipient> &cc, const QDateTime &when, quint32 random1, quint32 random2);

// "Edit Pending Message": the recipients of the stored "To: ", "cc: " and "Bcc: " lines, the
// subject of its "Subject: " line, the whole body (the header block never, whatever
// FullHeaders says), the attachments; modified. `signature` is the signature file's lines:
// a body that ends with them (after the line holding one blank) has its signature already.
// `number` is the message's number in "Pending Messages".
ComposeFilling EditPendingFilling(const MessageRecord &message, int number,
    const QList<TMIMEAttachment> &attachments, const QStringList &signature);
