/*
 * Builds the lines and index fields of a stored copy, and separately the sender and header fields
 * of the message that is sent. HeaderBlockFromSettings and OutgoingFromSettings both take the
 * address from SenderAddress, so copy and sent message name the same sender. The caller adds
 * recipients, subject, date and text to the input before StoredMessage puts the block, the
 * signature and the index fields together. Nothing is kept between calls.
 */
#include "core/compose/headerblock.h"

#include "core/mime/headerfields.h"
#include "core/settings/settings.h"

using namespace Qt::StringLiterals;

namespace {

QString written(const TRecipient &r)
{
    return r.name + u" <"_s + r.address + u'>';
}

} // namespace

QString SenderAddress(const TSettings &settings)
{
    if (!settings.RetAddress.isEmpty())
        return settings.RetAddress;
    return settings.ID + u'@' + settings.POP3Server;
}

QString StoredDate(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when, u"ddd, d MMM yyyy HH:mm:ss"_s);
}

HeaderBlockInput HeaderBlockFromSettings(const TSettings &settings)
{
    HeaderBlockInput input;
    input.fromName = settings.Name;
    input.fromAddress = SenderAddress(settings);
    input.organization = settings.Organization;
    return input;
}

TOutgoingMessage OutgoingFromSettings(const TSettings &settings)
{
    TOutgoingMessage message;
    message.fromName = settings.Name;
    message.fromAddress = SenderAddress(settings);
    message.headers = { u"Organization: "_s + settings.Organization, u"X-Mailer: Mavrel"_s };
    return message;
}

QStringList BuildHeaderBlock(const HeaderBlockInput &input, const QLocale &locale)
{
    QStringList lines;
    lines += u"From: "_s + input.fromName + u" <"_s + input.fromAddress + u'>';
    // ParseHeaderBlock finds the recipients again by these exact prefixes, letter case included; a
    // change here has to be made there too.
    for (const TRecipient &r : input.to)
        lines += u"To: "_s + written(r);
    for (const TRecipient &r : input.cc)
        lines += u"cc: "_s + written(r);
    for (const TRecipient &r : input.bcc)
        lines += u"Bcc: "_s + written(r);
    lines += u"Date: "_s + StoredDate(input.date, locale);
    if (!input.subject.isEmpty())
        lines += u"Subject: "_s + input.subject;
    lines += u"Organization: "_s + input.organization;
    lines += u"X-Mailer: Mavrel 1.0"_s;
    // ParseHeaderBlock ends the header at the first empty line. Each line above starts with a
    // fixed prefix, so none of them can be taken for this one.
    lines += QString();
    lines += input.text;
    return lines;
}

QString IndexFromField(
    const QList<TRecipient> &to, const QList<TRecipient> &cc, const QList<TRecipient> &bcc)
{
    for (const QList<TRecipient> *list : { &to, &cc, &bcc }) {
        if (!list->isEmpty())
            return written(list->first());
    }
    return {};
}

MessageRecord StoredMessage(
    const HeaderBlockInput &input, const QStringList &signature, const QLocale &locale)
{
    MessageRecord record;
    record.Text = BuildHeaderBlock(input, locale) + signature;
    record.Subject = input.subject;
    record.From = IndexFromField(input.to, input.cc, input.bcc);
    record.Flag = 'U';
    // Same date and locale as the Date line inside Text, so index and block show the same string.
    record.Date = StoredDate(input.date, locale);
    return record;
}

QStringList SentMessageFields(
    const QDateTime &when, const QString &fromAddress, quint32 random1, quint32 random2)
{
    return {
        u"Date: "_s + QString::fromLatin1(HeaderFields::date(when)),
        u"Message-ID: "_s
            + QString::fromUtf8(HeaderFields::messageId(fromAddress, when, random1, random2)),
    };
}
