/*
 * Each server has one settings entry, which holds its digests as hex text parted by spaces.
 * Nothing is cached here: list() parses the entry at every call, contains() searches that list,
 * and add() reads it, appends and writes the whole entry back.
 */
#include "core/settings/certificates.h"

#include "core/settings/settingsstore.h"

namespace {

const QString kSection = QStringLiteral("Certificates");

QList<QByteArray> parseList(const QByteArray &text)
{
    QList<QByteArray> result;
    for (const QByteArray &item : text.split(' ')) {
        const QByteArray digest = QByteArray::fromHex(item);
        // A SHA-256 digest is 32 bytes, 64 hex digits; shorter or longer items are dropped, as is
        // the single empty item that splitting an empty entry gives.
        if (digest.size() == 32)
            result.append(digest);
    }
    return result;
}

} // namespace

QString TrustedCertificates::serverKey(const QString &host, quint16 port)
{
    // The brackets keep the port apart from the colons of an IPv6 address: "::1" with 993 gives
    // "[::1]:993".
    const QString name = host.contains(u':') ? u'[' + host + u']' : host;
    return name + u':' + QString::number(port);
}

SettingsStore &TrustedCertificates::store() const
{
    return m_store ? *m_store : SettingsStore::instance();
}

QList<QByteArray> TrustedCertificates::list(const QString &host, quint16 port) const
{
    return parseList(store().readBytes(kSection, serverKey(host, port)));
}

bool TrustedCertificates::contains(
    const QString &host, quint16 port, const QByteArray &sha256) const
{
    return sha256.size() == 32 && list(host, port).contains(sha256);
}

void TrustedCertificates::add(const QString &host, quint16 port, const QByteArray &sha256) const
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
    store().writeBytes(kSection, serverKey(host, port), text);
}

void TrustedCertificates::clear(const QString &host, quint16 port) const
{
    store().eraseEntry(kSection, serverKey(host, port));
}
