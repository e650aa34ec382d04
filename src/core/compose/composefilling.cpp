/*
 * Turns a stored message into the contents of a compose window for a reply, a forward, a redirect
 * or the editing of a pending message, and makes the Resent- fields of a redirect. Each filling
 * begins by splitting the stored text into header block and body; where both the block and the
 * index record hold a value, the block's is preferred. Address fields are split first and decoded
 * afterwards, then turned into recipient entries. Nothing is kept between calls, and attachment
 * records must have been read, with ReadMessageAttachments, before they are passed in.
 */
#include "core/compose/composefilling.h"

#include "core/compose/headerblock.h"
#include "core/compose/recipientfields.h"
#include "core/mime/encodedwords.h"
#include "core/mime/headerfields.h"
#include "core/settings/address.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A reply quotes this many of the shown lines.
constexpr qsizetype QuotedLines = 100;

QString decoded(const QString &raw)
{
    // Trimmed after decoding, so that blanks an encoded word carried at either end go as well.
    return EncodedWords::decode(raw.toUtf8()).trimmed();
}

// A display name as it reads: a quoted pair (RFC 5322 section 3.2.1) stands for the character
// after its backslash, in a quoted string as in a comment; then its encoded words decoded.
QString displayName(const QString &raw)
{
    QString name;
    name.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to quote and is kept. Otherwise the character
        // after it is taken unseen, so two backslashes in a row give one.
        if (raw.at(i) == u'\\' && i + 1 < raw.size())
            ++i;
        name += raw.at(i);
    }
    // Decoding comes last: a backslash that only appears out of an encoded word is text and must
    // not be taken for a quoting one.
    return decoded(name);
}

QStringList entriesOf(const QList<TRecipient> &recipients)
{
    QStringList entries;
    for (const TRecipient &r : recipients)
        entries += r.toEntry();
    return entries;
}

// The address field of the stored header, or the index field when the block has none.
QString addressField(const StoredText &stored, QStringView name, const QString &indexField)
{
    // Returned undecoded, because callers split it at commas first. A field that is present but
    // blank counts as missing here, unlike in subjectOf.
    const std::optional<QString> raw = stored.rawField(name);
    return raw && !raw->isEmpty() ? *raw : indexField;
}

QString subjectOf(const StoredText &stored, const MessageRecord &message)
{
    // Only a missing Subject field brings in the index subject; an empty one in the block stays
    // empty.
    return stored.field(u"Subject").value_or(message.Subject);
}

TRecipient authorOf(const StoredText &stored, const MessageRecord &message)
{
    // With no mailbox at all, value(0) gives a default-made recipient instead of failing.
    return MailboxesOf(addressField(stored, u"From", message.From)).value(0);
}

// A recipient line of a header block written here ("To: Ann <a@x>"), as an entry's parts.
std::optional<TRecipient> recipientLine(const QString &line)
{
    // The match is exact in letter case and needs the blank after the colon, since the block is
    // written with just these three spellings.
    for (const QString &prefix : { u"To: "_s, u"cc: "_s, u"Bcc: "_s }) {
        if (line.startsWith(prefix)) {
            const SplitAddressResult parts = SplitAddress(line.mid(prefix.size()));
            return TRecipient { parts.address, parts.name };
        }
    }
    return std::nullopt;
}

// The first recipient of a message written here, in the order of its index From field: the
// first To, else cc, else Bcc line; the index field when the block has none.
QList<TRecipient> firstRecipientOf(const StoredText &stored, const MessageRecord &message)
{
    // The prefixes form the outer loop, so a To line wins even over a cc line that stands before
    // it. The result of recipientLine can be dereferenced unchecked because it tests the same
    // three prefixes.
    for (const QString &prefix : { u"To: "_s, u"cc: "_s, u"Bcc: "_s }) {
        for (const QString &line : stored.header) {
            if (line.startsWith(prefix))
                return { *recipientLine(line) };
        }
    }
    return MailboxesOf(message.From);
}

QList<TSendAttachment> descriptorsOf(const QList<TMIMEAttachment> &records)
{
    QList<TSendAttachment> list;
    for (const TMIMEAttachment &r : records)
        list += SendDescriptor(r);
    return list;
}

// A header value made of tokens, as one line; the encoder folds it again where it must.
QString joined(const QList<HeaderFields::Token> &tokens)
{
    QByteArray text;
    for (const HeaderFields::Token &t : tokens)
        text += t.space + t.text;
    return QString::fromUtf8(text).trimmed();
}

QString mailboxListText(const QList<TRecipient> &recipients)
{
    QList<HeaderFields::Mailbox> boxes;
    for (const TRecipient &r : recipients)
        boxes.append({ r.address, r.name });
    return joined(HeaderFields::mailboxList(boxes));
}

} // namespace

StoredText StoredText::split(const QStringList &text)
{
    StoredText stored;
    // Matches a line of no characters only; a line holding one blank does not end the block.
    const qsizetype empty = text.indexOf(QString());
    if (empty < 0) {
        stored.body = text;
        return stored;
    }
    // Set even when the empty line is the very first one: the block is then present but has no
    // fields.
    stored.hasHeader = true;
    for (qsizetype i = 0; i < empty; ++i) {
        // A line starting with white space before any field has begun has nothing to continue and
        // becomes an entry of its own.
        const QString &line = text.at(i);
        // RFC 5322 section 2.2.3: a line that begins with white space continues the field.
        if (!stored.header.isEmpty() && (line.startsWith(u' ') || line.startsWith(u'\t')))
            stored.header.last() += line;
        else
            stored.header += line;
    }
    // The separating empty line goes into neither part.
    stored.body = text.mid(empty + 1);
    return stored;
}

std::optional<QString> StoredText::rawField(QStringView name) const
{
    for (const QString &line : header) {
        const qsizetype colon = line.indexOf(u':');
        // Without a colon, or with nothing before it, the line has no field name.
        if (colon <= 0)
            continue;
        if (QStringView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

std::optional<QString> StoredText::field(QStringView name) const
{
    // Keeping "no such field" apart from an empty value lets callers use value_or to fall back on
    // the index fields only when the field is missing.
    const std::optional<QString> raw = rawField(name);
    if (!raw)
        return std::nullopt;
    return decoded(*raw);
}

QStringList DisplayedLines(const QStringList &text, bool fullHeaders)
{
    return fullHeaders ? text : StoredText::split(text).body;
}

QList<TRecipient> MailboxesOf(const QString &field)
{
    QList<TRecipient> mailboxes;
    QStringList pending;
    // Split before decoding: an encoded word may stand for a comma.
    for (const QString &piece : RecipientFields::split(field)) {
        // A piece with neither "@" nor "<" is held back as the start of a name. If "Smith, John
        // <j@x>" arrives as "Smith" and "John <j@x>", the first waits in `pending` and the two are
        // parsed together as "Smith, John <j@x>".
        if (!piece.contains(u'@') && !piece.contains(u'<')) {
            pending += piece;
            continue;
        }
        pending += piece;
        const SplitAddressResult parts = SplitAddress(pending.join(u", "_s));
        pending.clear();
        mailboxes.append({ parts.address, displayName(parts.name) });
    }
    // Held-back pieces count only if no mailbox was found; after a real mailbox, trailing ones are
    // dropped. Several of them make one mailbox, not one each.
    if (mailboxes.isEmpty() && !pending.isEmpty()) {
        // A local name without a domain ("joe") is still where the message came from.
        const SplitAddressResult parts = SplitAddress(pending.join(u", "_s));
        mailboxes.append({ parts.address, displayName(parts.name) });
    }
    return mailboxes;
}

QStringList MessageIdsOf(const QString &value)
{
    QStringList ids;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = value.indexOf(u'<', from);
        if (open < 0)
            break;
        const qsizetype close = value.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        // `close` is the first ">" after `open`, so the text between can hold no ">" and the test
        // below looks for "<" alone.
        const QStringView inner = QStringView(value).sliced(open + 1, close - open - 1);
        // RFC 5322 section 3.6.4: printable ASCII without white space or angle brackets.
        const bool sound = !inner.isEmpty() && std::all_of(inner.begin(), inner.end(), [](QChar c) {
            return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'<';
        });
        if (sound)
            ids += value.mid(open, close - open + 1);
        // After an unsound candidate the search resumes just behind its "<", so that an identifier
        // starting inside it is still found. In "<<a@x>" the first try sees "<a@x" and fails; the
        // second starts at position 1 and yields "<a@x>".
        from = sound ? close + 1 : open + 1;
    }
    return ids;
}

TSendAttachment SendDescriptor(const TMIMEAttachment &record)
{
    TSendAttachment a;
    a.FileName = record.FileName;
    a.Encoding = TAttachmentEncoding::Automatic;
    // Cut by length alone, wherever in the type the 80th character falls.
    a.MimeType = record.ContentType.left(80);
    a.Disposition = u"Attachment"_s;
    a.Description = record.Description.isEmpty() ? u"None"_s : record.Description;
    a.Location = record.Location;
    return a;
}

bool ReadMessageAttachments(TAttachmentManager &store, const MessageRecord &message,
    QList<TMIMEAttachment> &records, QString &error)
{
    // Whatever the caller had in the list goes first; after a failure it holds the records read
    // before the bad one.
    records.clear();
    // A start of 0 marks a message without attachments. Otherwise both ends are included: 5 to 7
    // reads the records 5, 6 and 7.
    if (message.AttachStart == 0)
        return true;
    for (qint32 n = message.AttachStart; n <= message.AttachEnd; ++n) {
        TMIMEAttachment record;
        if (!store.ReadAttachment(n, record)) {
            error = store.errorString();
            return false;
        }
        records += record;
    }
    return true;
}

bool PendingOriginal::matches(const MessageRecord &message) const
{
    // The flag is left out: showing the message changes it.
    return message.From == fields.From && message.To == fields.To
        && message.Subject == fields.Subject && message.Date == fields.Date
        && message.Lines == fields.Lines && message.Size == fields.Size
        && message.AttachStart == fields.AttachStart && message.AttachEnd == fields.AttachEnd;
}

ComposeFilling ReplyFilling(
    const MessageRecord &message, const TSettings &settings, MessageOrigin origin)
{
    const StoredText stored = StoredText::split(message.Text);
    ComposeFilling f;
    f.caption = u"Reply To Message"_s;

    const QString subject = subjectOf(stored, message);
    // Only the first three characters are compared, so "RE: Plan" and "re:Plan" stay as they are
    // while "Report" becomes "Re: Report".
    f.subject = subject.left(3).toLower() == u"re:"_s ? subject : u"Re: "_s + subject;

    // Kept raw for MailboxesOf, which must split before decoding; the "wrote:" line decodes it as
    // a whole.
    const QString from = addressField(stored, u"From", message.From);
    QList<TRecipient> to;
    if (origin == MessageOrigin::WrittenHere) {
        to = firstRecipientOf(stored, message);
    } else {
        // A Reply-To that is missing or yields no mailbox falls through to From.
        to = MailboxesOf(stored.rawField(u"Reply-To").value_or(QString()));
        if (to.isEmpty())
            to = MailboxesOf(from);
    }
    f.to = entriesOf(to);
    f.toField = RecipientFields::fieldText(f.to);

    const QString date = stored.field(u"Date").value_or(message.Date);
    f.text += u"On "_s + date + u' ' + decoded(from) + u" wrote:"_s;
    f.text += QString();
    const QStringList shown = DisplayedLines(message.Text, settings.FullHeaders);
    // first() must not be asked for more lines than there are: a text of 30 lines gives 30, one of
    // 250 gives 100.
    for (const QString &line : shown.first(std::min(QuotedLines, shown.size())))
        f.text += u"> "_s + line;

    // RFC 5322 section 3.6.4.
    const QString parent = MessageIdsOf(stored.field(u"Message-ID").value_or(QString())).value(0);
    // The answered message's chain comes first and its own identifier last. With References "<a@x>
    // <b@x>" and Message-ID "<c@x>", the reply gets In-Reply-To "<c@x>" and References "<a@x>
    // <b@x> <c@x>".
    QStringList references = MessageIdsOf(stored.field(u"References").value_or(QString()));
    if (references.isEmpty()) {
        const QStringList inReplyTo
            = MessageIdsOf(stored.field(u"In-Reply-To").value_or(QString()));
        // Several identifiers in In-Reply-To would not tell which one is the parent, so they are
        // left out.
        if (inReplyTo.size() == 1)
            references = inReplyTo;
    }
    // A message without a usable identifier gives no In-Reply-To, but the references it carried
    // are still passed on.
    if (!parent.isEmpty()) {
        f.headers += u"In-Reply-To: "_s + parent;
        if (!references.contains(parent))
            references += parent;
    }
    if (!references.isEmpty())
        f.headers += u"References: "_s + references.join(u' ');
    return f;
}

ComposeFilling ForwardFilling(const MessageRecord &message,
    const QList<TMIMEAttachment> &attachments, const TSettings &settings)
{
    const StoredText stored = StoredText::split(message.Text);
    ComposeFilling f;
    f.caption = u"Forward Message"_s;
    const QString subject = subjectOf(stored, message);
    f.subject = subject.left(4).toLower() == u"fwd:"_s ? subject : u"FWD: "_s + subject;
    const TRecipient author = authorOf(stored, message);
    f.text += QString();
    f.text += u"Original Sender:"_s;
    f.text += author.name + u": "_s + author.address;
    // Appends the whole list, without the limit a reply puts on quoted lines.
    f.text += DisplayedLines(message.Text, settings.FullHeaders);
    f.attachments = descriptorsOf(attachments);
    return f;
}

ComposeFilling RedirectFilling(const MessageRecord &message,
    const QList<TMIMEAttachment> &attachments, const TSettings &settings)
{
    const StoredText stored = StoredText::split(message.Text);
    ComposeFilling f;
    f.caption = u"Redirect Message"_s;
    f.subject = subjectOf(stored, message);
    // The header block goes out as header fields, so the text is the body alone.
    f.text = stored.body;
    f.readOnly = true;
    f.attachments = descriptorsOf(attachments);
    f.redirectFrom = authorOf(stored, message);
    f.envelopeSender = SenderAddress(settings);
    // RFC 5322 section 3.6.6: a resent message keeps its own date and identifier.
    if (const std::optional<QString> date = stored.field(u"Date"); date && !date->isEmpty())
        f.headers += u"Date: "_s + *date;
    // Only the first well-formed identifier is taken over; if there is none, no Message-ID line is
    // added to the filling.
    if (const QString id = MessageIdsOf(stored.field(u"Message-ID").value_or(QString())).value(0);
        !id.isEmpty())
        f.headers += u"Message-ID: "_s + id;
    return f;
}

QStringList ResentFields(const TSettings &settings, const QList<TRecipient> &to,
    const QList<TRecipient> &cc, const QDateTime &when, quint32 random1, quint32 random2)
{
    // One address serves both Resent-From and the making of the new identifier.
    const QString user = SenderAddress(settings);
    QStringList fields;
    fields += u"Resent-Date: "_s + QString::fromLatin1(HeaderFields::date(when));
    fields += u"Resent-From: "_s + mailboxListText({ { user, settings.Name } });
    // An empty list gives no field at all, since an address field without addresses would not be
    // valid.
    if (!to.isEmpty())
        fields += u"Resent-To: "_s + mailboxListText(to);
    if (!cc.isEmpty())
        fields += u"Resent-Cc: "_s + mailboxListText(cc);
    fields += u"Resent-Message-ID: "_s
        + QString::fromUtf8(HeaderFields::messageId(user, when, random1, random2));
    return fields;
}

ComposeFilling EditPendingFilling(const MessageRecord &message, int number,
    const QList<TMIMEAttachment> &attachments, const QStringList &signature)
{
    const StoredText stored = StoredText::split(message.Text);
    ComposeFilling f;
    f.caption = u"Edit Pending Message"_s;
    // The block is this program's own: its lines are taken as written, encoded-looking
    // text in a subject the user typed included.
    f.subject = message.Subject;
    for (const QString &line : stored.header) {
        if (const std::optional<TRecipient> r = recipientLine(line)) {
            // The first letter is enough to choose the list, as recipientLine accepted the line
            // only with "To: ", "cc: " or "Bcc: ".
            QStringList &list = line.startsWith(u'T') ? f.to : line.startsWith(u'c') ? f.cc : f.bcc;
            list += r->toEntry();
        } else if (line.startsWith(u"Subject: "_s)) {
            // 9 is the length of "Subject: "; what follows is neither trimmed nor decoded.
            f.subject = line.mid(9);
        }
    }
    f.toField = RecipientFields::fieldText(f.to);
    f.ccField = RecipientFields::fieldText(f.cc);
    f.bccField = RecipientFields::fieldText(f.bcc);

    f.text = stored.body;
    const qsizetype tail = signature.size() + 1;
    f.signatureInText = !signature.isEmpty() && f.text.size() >= tail
        && f.text.at(f.text.size() - tail) == u" "_s
        && f.text.sliced(f.text.size() - signature.size()) == signature;
    f.attachments = descriptorsOf(attachments);
    f.modified = true;

    PendingOriginal original;
    original.number = number;
    original.fields = message;
    // The text is already in the filling, and matches() does not look at it.
    original.fields.Text.clear();
    f.replacesPending = original;
    return f;
}
