/*
 * Holds the two forms a compose request arrives in: the JSON that one process passes to another,
 * and a mailto URL. serialize() and deserialize() must agree on keys and version, and
 * deserialize() returns either a complete request or nothing. The URL parser cuts at the
 * separators first and decodes each part afterwards, and it shares the line splitting with other
 * plain text.
 */
#include "core/compose/composerequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QString decoded(QStringView text)
{
    // RFC 6068 section 2: percent-encoded UTF-8; "+" is itself, not a blank.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

void addAddresses(QStringList &into, const QString &value)
{
    // A blank value adds no entry. Other values stay whole, so one entry may hold several
    // addresses separated by commas.
    if (const QString v = value.trimmed(); !v.isEmpty())
        into += v;
}

QJsonArray toJson(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

std::optional<QStringList> fromJson(const QJsonValue &value)
{
    // A missing key is an empty list, while a value of the wrong type makes the whole request
    // invalid.
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list += item.toString();
    }
    return list;
}

// Has to change when the form changes incompatibly, as deserialize() takes no other number.
constexpr int FormVersion = 1;

} // namespace

QString ComposeRequest::toField() const
{
    return to.join(u", "_s);
}

QString ComposeRequest::ccField() const
{
    return cc.join(u", "_s);
}

QString ComposeRequest::bccField() const
{
    return bcc.join(u", "_s);
}

QByteArray ComposeRequest::serialize() const
{
    QJsonObject o;
    o[u"version"_s] = FormVersion;
    o[u"to"_s] = toJson(to);
    o[u"cc"_s] = toJson(cc);
    o[u"bcc"_s] = toJson(bcc);
    o[u"subject"_s] = subject;
    o[u"text"_s] = toJson(text);
    o[u"inReplyTo"_s] = inReplyTo;
    o[u"attachments"_s] = toJson(attachments);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ComposeRequest> ComposeRequest::deserialize(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A version that is missing or not a number reads as 0 and is refused as well.
    if (o.value(u"version"_s).toInt() != FormVersion)
        return std::nullopt;
    ComposeRequest r;
    const auto list = [&o](const QString &key, QStringList &into) {
        std::optional<QStringList> l = fromJson(o.value(key));
        if (l)
            into = std::move(*l);
        return l.has_value();
    };
    const auto text = [&o](const QString &key, QString &into) {
        // As with the lists, a missing key leaves the default and a value that is not a string
        // fails.
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        into = v.toString();
        return v.isString();
    };
    if (!list(u"to"_s, r.to) || !list(u"cc"_s, r.cc) || !list(u"bcc"_s, r.bcc)
        || !text(u"subject"_s, r.subject) || !list(u"text"_s, r.text)
        || !text(u"inReplyTo"_s, r.inReplyTo) || !list(u"attachments"_s, r.attachments))
        return std::nullopt;
    return r;
}

QStringList SplitTextLines(const QString &text)
{
    QString t = text;
    // The pair goes first, or "\r\n" would become two line ends.
    t.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    // Only one final line end is dropped: "a\r\nb\r\n" gives "a" and "b", while "a\n\n" gives "a"
    // and an empty line.
    if (t.endsWith(u'\n'))
        t.chop(1);
    if (t.isEmpty())
        return {};
    return t.split(u'\n');
}

std::optional<ComposeRequest> ParseMailtoUrl(const QString &url)
{
    static const QString Scheme = u"mailto:"_s;
    const QString text = url.trimmed();
    if (!text.startsWith(Scheme, Qt::CaseInsensitive))
        return std::nullopt;
    ComposeRequest r;
    const QStringView rest = QStringView(text).mid(Scheme.size());
    const qsizetype query = rest.indexOf(u'?');
    // Decoded after the cut at "?", so an encoded "%3F" within an address does not start the
    // fields.
    addAddresses(r.to, decoded(query < 0 ? rest : rest.left(query)));
    if (query < 0)
        return r;
    // RFC 6068 section 2: hfields separated by "&", each hfname "=" hfvalue.
    for (QStringView field : rest.mid(query + 1).split(u'&')) {
        // The first "=" divides and later ones belong to the value: "body=x=y" gives "x=y". An
        // encoded "%26" has survived the split at "&", so "subject=a%26b" gives "a&b".
        const qsizetype eq = field.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString name = decoded(field.left(eq)).toLower();
        const QString value = decoded(field.mid(eq + 1));
        // Address fields add up, so "mailto:a@x?to=b@x" has two To entries; for the others the
        // last one wins. Names not listed here are ignored.
        if (name == u"to")
            addAddresses(r.to, value);
        else if (name == u"cc")
            addAddresses(r.cc, value);
        else if (name == u"bcc")
            addAddresses(r.bcc, value);
        else if (name == u"subject")
            r.subject = value;
        else if (name == u"body")
            r.text = SplitTextLines(value);
        else if (name == u"in-reply-to")
            r.inReplyTo = value.trimmed();
    }
    return r;
}
