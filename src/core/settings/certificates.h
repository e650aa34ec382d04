#pragma once

// Server certificates the user chose to trust, by SHA-256 fingerprint, in section "Certificates".

#include <QByteArray>
#include <QList>
#include <QString>

class SettingsStore;

// A light handle on the list kept in one settings store; copies share the store.
class TrustedCertificates
{
public:
    // The list of the program folder's settings store (SettingsStore::instance() at each call).
    TrustedCertificates() = default;
    // The list of `store`, which must outlive the handle.
    explicit TrustedCertificates(SettingsStore &store) : m_store(&store) { }

    // Entry name of a server: "host:port", "[v6addr]:port" for IPv6 literals; the
    // host compares without regard to case like every entry name.
    static QString serverKey(const QString &host, quint16 port);

    // `sha256` is the raw 32-byte digest (QSslCertificate::digest(Sha256)).
    bool contains(const QString &host, quint16 port, const QByteArray &sha256) const;
    void add(const QString &host, quint16 port, const QByteArray &sha256) const;
    QList<QByteArray> list(const QString &host, quint16 port) const;
    void clear(const QString &host, quint16 port) const;

private:
    SettingsStore &store() const;

    SettingsStore *m_store = nullptr;
};
