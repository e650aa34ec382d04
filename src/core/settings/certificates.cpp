#include "core/settings/certificates.h"

#include "core/settings/settingsstore.h"

namespace {

const QString kSection = QStringLiteral("Certificates");

QList<QByteArray> parseList(const QByteArray &text)
{
    QList<QByteArray> result;
    for (const QByteArray &item : text.split(' ')) {
        const QByteArray digest = QByteArray::fromHex(item);
        if (digest.size() == 32)
            result.append(digest);
    }
    return result;
}

} // namespace

namespace TrustedCertificates {

QString serverKey(const QString &host, quint16 port)
{
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    return name + u':' + QString::number(port);
}

QList<QByteArray> list(const QString &host, quint16 port)
{
    return parseList(SettingsStore::instance().readBytes(kSection, serverKey(host, port)));
}

bool contains(const QString &host, quint16 port, const QByteArray &sha256)
{
    return sha256.size() == 32 && list(host, port).contains(sha256);
}

void add(const QString &host, quint16 port, const QByteArray &sha256)
{
    if (sha256.size() != 32)
        return;
    QList<QByteArray> digests = list(host, port);
    if (digests.contains(sha256))
        return;
    digests.append(sha256);
    QByteArray text;
    for (const QByteArray &digest : std::as_const(digests)) {
        if (!text.isEmpty())
            text += ' ';
        text += digest.toHex();
    }
    SettingsStore::instance().writeBytes(kSection, serverKey(host, port), text);
}

void clear(const QString &host, quint16 port)
{
    SettingsStore::instance().eraseEntry(kSection, serverKey(host, port));
}

} // namespace TrustedCertificates
