/*
 * Turns Qt's socket and host lookup errors into the mail clients' integer codes, and those codes
 * into English texts. A socket error goes through a fixed table and a lookup error through a
 * switch; the resulting code can then be passed to the text switch along with the client kind. Two
 * further texts stand apart, because their wording differs from what that switch gives for the
 * same codes, 8 and 1. Nothing here keeps state, so the calls need no order.
 */
#include "core/net/socketerrors.h"

#include <array>

namespace {

// Several errors may carry the same code: HostNotFoundError and ProxyNotFoundError both give 16,
// so a code cannot be traced back to one socket error.
struct SocketErrorRow
{
    QAbstractSocket::SocketError socketError;
    int code;
};

// The one table from Qt's socket errors to the mail error codes. The Winsock numbers these
// stand for are given where Qt keeps the distinction.
constexpr std::array socketErrorTable {
    SocketErrorRow {
        QAbstractSocket::ConnectionRefusedError, MailError::ConnectionRefused }, // 10061
    SocketErrorRow { QAbstractSocket::RemoteHostClosedError, MailError::PrematurelyDisconnected },
    SocketErrorRow { QAbstractSocket::HostNotFoundError, MailError::AddressResolution }, // 11001
    SocketErrorRow { QAbstractSocket::SocketAccessError, MailError::InvalidAddress }, // 10013
    SocketErrorRow { QAbstractSocket::SocketResourceError, MailError::OutOfSockets }, // 10024
    SocketErrorRow { QAbstractSocket::SocketTimeoutError, MailError::Timeout }, // 10060
    SocketErrorRow { QAbstractSocket::DatagramTooLargeError, MailError::InternalError }, // 10040
    SocketErrorRow { QAbstractSocket::NetworkError, MailError::NetworkUnreachable }, // 10051
    SocketErrorRow { QAbstractSocket::AddressInUseError, MailError::InternalError }, // 10048
    SocketErrorRow {
        QAbstractSocket::SocketAddressNotAvailableError, MailError::AddressNotAvailable }, // 10049
    SocketErrorRow {
        QAbstractSocket::UnsupportedSocketOperationError, MailError::InternalError }, // 10045
    SocketErrorRow {
        QAbstractSocket::UnfinishedSocketOperationError, MailError::InternalError }, // 10036
    SocketErrorRow { QAbstractSocket::ProxyAuthenticationRequiredError, MailError::UnknownError },
    SocketErrorRow { QAbstractSocket::SslHandshakeFailedError, MailError::SecureConnection },
    SocketErrorRow { QAbstractSocket::ProxyConnectionRefusedError, MailError::ConnectionRefused },
    SocketErrorRow {
        QAbstractSocket::ProxyConnectionClosedError, MailError::PrematurelyDisconnected },
    SocketErrorRow { QAbstractSocket::ProxyConnectionTimeoutError, MailError::Timeout },
    SocketErrorRow { QAbstractSocket::ProxyNotFoundError, MailError::AddressResolution },
    SocketErrorRow { QAbstractSocket::ProxyProtocolError, MailError::UnknownError },
    SocketErrorRow { QAbstractSocket::OperationError, MailError::InternalError }, // 10022
    SocketErrorRow { QAbstractSocket::SslInternalError, MailError::SecureConnection },
    SocketErrorRow { QAbstractSocket::SslInvalidUserDataError, MailError::SecureConnection },
    SocketErrorRow { QAbstractSocket::TemporaryError, MailError::GeneralWinsockError }, // 10055
    SocketErrorRow { QAbstractSocket::UnknownSocketError, MailError::UnknownError },
};

} // namespace

// The texts for 13, 21, 22 and 23 end in a colon and a space, so that a detail can follow
// directly. The kind matters only for 18 and 19.
QString mailErrorText(int code, MailClientKind kind)
{
    const bool pop3 = kind == MailClientKind::Pop3;
    switch (code) {
    case MailError::WinsockNotInitialized:
        return QStringLiteral("Winsock not initialized");
    case MailError::NetworkDown:
        return QStringLiteral("Network down");
    case MailError::InvalidAddress:
        return QStringLiteral("Invalid address specified");
    case MailError::InternalError:
        return QStringLiteral("Unexpected internal error in component");
    case MailError::GeneralWinsockError:
        return QStringLiteral("General Winsock Error");
    case MailError::ConnectionAborted:
        return QStringLiteral("Connection aborted due to timeout or other failure");
    case MailError::ConnectionReset:
        return QStringLiteral("Connection reset by remote side");
    case MailError::Timeout:
        return QStringLiteral("timeout");
    case MailError::OutOfSockets:
        return QStringLiteral("Out of sockets");
    case MailError::NetworkUnreachable:
        return QStringLiteral("Network unreachable");
    case MailError::AddressNotAvailable:
        return QStringLiteral("Address not available");
    case MailError::ConnectionRefused:
        return QStringLiteral("Connection Refused");
    case MailError::UnexpectedResponse:
        return QStringLiteral("Unexpected response: ");
    case MailError::UnknownError:
        return QStringLiteral("Unknown Error");
    case MailError::AddressResolution:
        return QStringLiteral("Address resolution error");
    case MailError::PrematurelyDisconnected:
        return QStringLiteral("Prematurely Disconnected");
    // 18 and 19 each have two enumerator names for one value, and a second label with the same
    // value would not compile. The kind picks the meaning instead: 19 gives "Access Denied" for
    // Pop3 but "Host Unreachable" for Smtp, the text that Pop3 gets for 18.
    case MailError::Pop3HostUnreachable: // SmtpMailDestination
        return pop3 ? QStringLiteral("Host Unreachable") : QStringLiteral("Mail Destination Error");
    case MailError::Pop3AccessDenied: // SmtpHostUnreachable
        return pop3 ? QStringLiteral("Access Denied") : QStringLiteral("Host Unreachable");
    case MailError::SecureConnection:
        return QStringLiteral("Secure Connection Error");
    case MailError::MessageTooLarge:
        return QStringLiteral("Message too large: ");
    case MailError::SmtpBadAddress:
        return QStringLiteral("Invalid address: ");
    case MailError::SmtpUnreadableAttachment:
        return QStringLiteral("Attachment cannot be read: ");
    // Numbers outside the enumeration also end here and get a null string.
    default:
        return {};
    }
}

QString mailOwnTimeoutText()
{
    return QStringLiteral("Connection timed out");
}

QString mailStartFailureText()
{
    return QStringLiteral("Winsock not initiliazed");
}

// Scans from the top and takes the first match, so a second row for the same error would never be
// reached. ProxyConnectionTimeoutError, for example, gives 8, just as SocketTimeoutError does.
int mailErrorFromSocketError(QAbstractSocket::SocketError error)
{
    for (const auto &row : socketErrorTable) {
        if (row.socketError == error)
            return row.code;
    }
    // An error without a row becomes 15 and not 0, so it cannot pass for None.
    return MailError::UnknownError;
}

int mailErrorFromHostLookup(QHostInfo::HostInfoError error)
{
    // There is no default label, which lets a compiler warn about an enumerator left unhandled.
    switch (error) {
    case QHostInfo::NoError:
        return MailError::None;
    case QHostInfo::HostNotFound:
    case QHostInfo::UnknownError:
        return MailError::AddressResolution; // 11001 to 11004
    }
    // Reached only by a value that is none of the three enumerators; it counts as a failed lookup.
    return MailError::AddressResolution;
}
