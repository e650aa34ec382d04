#pragma once

// The stored copy of a message written here ("Messages Sent", "Pending Messages"): its header
// block, its index fields, and the Date and Message-ID fields the sent message carries.

#include "core/mime/outgoingmessage.h"
#include "core/store/messagerecord.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

struct TSettings;

// The sender's address: `RetAddress` when it is set, else `ID` + "@" + the POP3 server.
QString SenderAddress(const TSettings &settings);

// "ddd, d mmm yyyy hh:nn:ss" with the day and month names of `locale`, no time zone
// ("Sat, 23 Nov 1996 14:05:09"): the Date line of the header block and the index date.
QString StoredDate(const QDateTime &when, const QLocale &locale = QLocale::system());

struct HeaderBlockInput
{
    QString fromName;
    QString fromAddress;
    QList<TRecipient> to;
    QList<TRecipient> cc;
    QList<TRecipient> bcc;
    QString subject;
    QString organization;
    QDateTime date;
    QStringList text;
};

// The input for a message written by the user whose settings these are: `Name` and
// SenderAddress as the sender, `Organization`.
HeaderBlockInput HeaderBlockFromSettings(const TSettings &settings);

// The message the same user sends, before its recipients, text and further header lines:
// `Name` and SenderAddress as the sender, "Organization: " (even when empty) and
// "X-Mailer: Mavrel" as its header lines.
TOutgoingMessage OutgoingFromSettings(const TSettings &settings);

// The lines a stored copy starts with: "From: ", one "To: ", "cc: ", "Bcc: " line per
// recipient (name + " <" + address + ">"), "Date: ", "Subject: " (only with a subject),
// "Organization: " (even when empty), "X-Mailer: Mavrel 1.0", an empty line, then the text.
QStringList BuildHeaderBlock(
    const HeaderBlockInput &input, const QLocale &locale = QLocale::system());

// The index From field: the first To recipient as name + " <" + address + ">", else the
// first cc, else the first Bcc; empty without recipients.
QString IndexFromField(
    const QList<TRecipient> &to, const QList<TRecipient> &cc, const QList<TRecipient> &bcc);

// The stored copy without its attachment range: BuildHeaderBlock followed by the signature
// lines, the subject, IndexFromField, flag "U", StoredDate. The owner adds the attachment
// records and sets AttachStart and AttachEnd.
MessageRecord StoredMessage(const HeaderBlockInput &input, const QStringList &signature,
    const QLocale &locale = QLocale::system());

// The Date and Message-ID header lines of the sent message ("Date: " + RFC 5322 date-time,
// "Message-ID: <...>"), for the owner's header lines so that the copy and the message sent
// agree on them. `random` gives the identifier's random part.
QStringList SentMessageFields(
    const QDateTime &when, const QString &fromAddress, quint32 random1, quint32 random2);
