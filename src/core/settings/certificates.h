#pragma once

// Server certificates the user chose to trust, by SHA-256 fingerprint, in section "Certificates".

#include <QByteArray>
#include <QList>
#include <QString>

namespace TrustedCertificates {

// Entry name of a server: "host:port", "[v6addr]:port" for IPv6 literals; the
// host compares without regard to case like every entry name.
QString serverKey(const QString &host, quint16 port);

// `sha256` is the raw 32-byte digest (QSslCertificate::digest(Sha256)).
bool contains(const QString &host, quint16 port, const QByteArray &sha256);
void add(const QString &host, quint16 port, const QByteArray &sha256);
QList<QByteArray> list(const QString &host, quint16 port);
void clear(const QString &host, quint16 port);

} // namespace TrustedCertificates
