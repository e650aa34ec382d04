#pragma once

// What an outgoing message is made of: the sender, the recipients, the text, the header lines
// its owner adds (Date, Message-ID and the like) and the files to attach. The encoder turns it
// into message data; the SMTP client names the envelope from the same value.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One recipient. In lists kept as text an entry is the address, optionally followed by "|"
// and the display name.
struct TRecipient
{
    QString address;
    QString name;

    bool operator==(const TRecipient &) const = default;

    // Split at the first "|": the address before it, the name (at most 999 characters) after.
    static TRecipient fromEntry(const QString &entry)
    {
        const qsizetype bar = entry.indexOf(u'|');
        if (bar < 0)
            return { entry, {} };
        return { entry.left(bar), entry.mid(bar + 1, 999) };
    }
    QString toEntry() const { return name.isEmpty() ? address : address + u'|' + name; }
};

enum class TAttachmentEncoding : quint8
{
    Automatic = 0,
    Base64 = 1,
    QuotedPrintable = 2,
    PlainText = 3,
    UUEncode = 4,
};

// One file to attach.
struct TSendAttachment
{
    QString FileName; // the name it is announced under; empty: the file's own name
    TAttachmentEncoding Encoding = TAttachmentEncoding::Automatic;
    QString MimeType; // empty: application/octet-stream
    QString Disposition; // empty: attachment
    QString Description; // empty: no Content-Description
    QString Location; // full path of the file

    bool operator==(const TSendAttachment &) const = default;
};

struct TOutgoingMessage
{
    QString fromName;
    QString fromAddress;
    // Header recipients in order; Bcc recipients appear in no header.
    QList<TRecipient> to;
    QList<TRecipient> cc;
    QList<TRecipient> bcc;
    QString subject;
    QStringList text; // the message text, one line per item, UTF-8 when sent
    QStringList headers; // further header lines, "Name: value"
    QList<TSendAttachment> attachments;
};
