/*
 * Supplies the wording of the boxes a receive pass may show: a caption and text looked up by
 * numeric error code, the question about an unverified certificate, and the caption for a failed
 * store. The functions keep no state and display nothing; they build strings from their arguments,
 * and the caller decides what to do with them.
 */
#include "core/workflow/receiveerrors.h"

// Codes that share a box are stacked as case labels, so 2, 10, 11 and 18 all give the network
// text. An empty optional means there is no box for the code, so the caller must test the result
// before reading it.
std::optional<TReceiveErrorBox> ReceiveErrorBox(int code, const QString &clientText)
{
    switch (code) {
    case 1:
        return TReceiveErrorBox { QStringLiteral("Winsock Error"),
            QStringLiteral("The winsock interface could not be initialized. Make sure that "
                           "winsock is installed on your system.") };
    case 2:
    case 10:
    case 11:
    case 18:
        return TReceiveErrorBox { QStringLiteral("Network Down Error"),
            QStringLiteral("The network is down. Make sure that you have established a "
                           "connection to the network.") };
    case 3:
    case 16:
        return TReceiveErrorBox { QStringLiteral("Name Resolution Error"),
            QStringLiteral("Mavrel could not find your POP3 mail server. Check that you are "
                           "connected to your service provider and that your setup "
                           "information is correct.") };
    case 4:
    case 5:
    case 15:
        return TReceiveErrorBox { QStringLiteral("Unexpected Error"),
            QStringLiteral("An unexpected error occurred") };
    case 6:
    case 7:
    case 17:
        return TReceiveErrorBox { QStringLiteral("Premature Disconnect Error"),
            QStringLiteral("The connection was unexpectedly closed by the remote server") };
    case 8:
        return TReceiveErrorBox { QStringLiteral("Connect Timeout Error"),
            QStringLiteral("The connection attempt to the server timed out.") };
    case 9:
        return TReceiveErrorBox { QStringLiteral("Out of Sockets Error"),
            QStringLiteral("The winsock is out of sockets. Close a winsock application before "
                           "trying again.") };
    case 12:
        return TReceiveErrorBox { QStringLiteral("Connection Rejected Error"),
            QStringLiteral("The mail server refused the connection. Make sure that you have "
                           "entered the correct value in setup for your POP3 server.") };
    case 13:
        return TReceiveErrorBox { QStringLiteral("Unexpected Response Error"),
            QStringLiteral("An unexpected response was received from the mail server. Make "
                           "sure that you have entered the correct value in setup for your "
                           "POP3 port.") };
    case 19:
        return TReceiveErrorBox { QStringLiteral("Access Denied Error"),
            QStringLiteral("The server rejected the login either because the user ID or "
                           "password you specified is incorrect, or your account is being "
                           "accessed by another program.") };
    case 20:
        // A non-empty client text replaces the fixed sentence whole and is not appended to it. A
        // null string counts as empty too, so the box is never blank.
        return TReceiveErrorBox { QStringLiteral("Secure Connection Error"),
            clientText.isEmpty() ? QStringLiteral("The server's certificate could not be verified:")
                                 : clientText };
    case 21:
        return TReceiveErrorBox { QStringLiteral("Message Too Large Error"),
            QStringLiteral("The mail server sent a message larger than 2 GB, or a line without "
                           "end. Such a message cannot be stored; it has been left on the "
                           "server.") };
    // Negative codes end here as well. A code newly added to the client yields no box until it
    // gets a case above.
    default:
        return std::nullopt;
    }
}

QString TrustCertificateQuestion(
    const QString &host, const QString &reason, const QString &fingerprint)
{
    // The three values go in through one arg() call, so a "%2" inside the reason stays as it is;
    // chained calls would substitute into it. The order follows the placeholders, reason before
    // host, unlike the parameter list, and since all three are strings the compiler would not
    // notice a swap.
    return QStringLiteral("The server's certificate could not be verified: %1\n\n"
                          "Server: %2\nSHA-256 fingerprint:\n%3\n\n"
                          "Do you want to trust this certificate for this server from now on?")
        .arg(reason, host, fingerprint);
}

QString ReceiveStoreErrorCaption()
{
    return QStringLiteral("Mailbox Error");
}
