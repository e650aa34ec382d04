#include "core/mime/messageencoder.h"

#include <QFile>

// First body: the header lines and the text as plain lines, no attachments yet.
struct MessageEncoder::Private
{
    TOutgoingMessage message;
    Listener listener;
    Feed feed;
    bool done = false;
};

MessageEncoder::MessageEncoder(TOutgoingMessage message, Listener listener, Feed feed)
    : d(std::make_unique<Private>())
{
    d->message = std::move(message);
    d->listener = std::move(listener);
    d->feed = std::move(feed);
}

MessageEncoder::~MessageEncoder() = default;

QByteArray MessageEncoder::next()
{
    if (d->done)
        return {};
    d->done = true;
    const TOutgoingMessage &m = d->message;
    QByteArray out = "From: " + m.fromName.toUtf8() + " <" + m.fromAddress.toUtf8() + ">\r\n";
    for (const TRecipient &r : m.to)
        out += "To: " + r.address.toUtf8() + "\r\n";
    for (const TRecipient &r : m.cc)
        out += "cc: " + r.address.toUtf8() + "\r\n";
    if (!m.subject.isEmpty())
        out += "Subject: " + m.subject.toUtf8() + "\r\n";
    out += "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n";
    for (const QString &h : m.headers)
        out += h.toUtf8() + "\r\n";
    out += "\r\n";
    for (const QString &line : m.text)
        out += line.toUtf8() + "\r\n";
    return out;
}

bool MessageEncoder::atEnd() const
{
    return d->done;
}

bool MessageEncoder::failed() const
{
    return false;
}

QString MessageEncoder::errorString() const
{
    return {};
}

std::optional<QString> MessageEncoder::unreadableAttachment(const TOutgoingMessage &message)
{
    for (const TSendAttachment &a : message.attachments) {
        QFile file(a.Location);
        if (!file.open(QIODevice::ReadOnly))
            return a.Location + QStringLiteral(": ") + file.errorString();
    }
    return std::nullopt;
}
