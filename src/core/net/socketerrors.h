#pragma once

// Error codes shared by the POP3 and SMTP clients, their texts, and the one table that maps
// Qt's socket and host lookup errors onto them.

#include <QAbstractSocket>
#include <QHostInfo>
#include <QString>

enum class MailClientKind
{
    Pop3,
    Smtp
};

namespace MailError {
enum Code : int
{
    None = 0,
    WinsockNotInitialized = 1,
    NetworkDown = 2,
    InvalidAddress = 3,
    InternalError = 4,
    GeneralWinsockError = 5,
    ConnectionAborted = 6,
    ConnectionReset = 7,
    Timeout = 8,
    OutOfSockets = 9,
    NetworkUnreachable = 10,
    AddressNotAvailable = 11,
    ConnectionRefused = 12,
    UnexpectedResponse = 13,
    Cancelled = 14,
    UnknownError = 15,
    AddressResolution = 16,
    PrematurelyDisconnected = 17,
    // 18 and 19 mean different things in the two clients.
    Pop3HostUnreachable = 18,
    SmtpMailDestination = 18,
    Pop3AccessDenied = 19,
    SmtpHostUnreachable = 19,
    SecureConnection = 20,
    // The server sent more than a message may hold: a line that does not end, or a message
    // over 2 GiB.
    MessageTooLarge = 21,
    // SMTP, found before anything is sent: an address that cannot go into a command, or an
    // attachment that cannot be read. The text names it.
    SmtpBadAddress = 22,
    SmtpUnreadableAttachment = 23,
};
}

// The table text of an error code for one of the two clients; empty for 0 and 14.
QString mailErrorText(int code, MailClientKind kind = MailClientKind::Pop3);

// The text of the countdown's own timeout (code 8), which differs from the socket's "timeout".
QString mailOwnTimeoutText();

// The start failure text of the connection sequence (code 1), spelled as users have always seen it.
QString mailStartFailureText();

// Socket errors to mail error codes. RemoteHostClosedError is not an error here: the close
// handler decides between a normal end and code 17.
int mailErrorFromSocketError(QAbstractSocket::SocketError error);

int mailErrorFromHostLookup(QHostInfo::HostInfoError error);
