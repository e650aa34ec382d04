#pragma once

// The message boxes of a receive pass: caption and text for each error code of the POP3 client.

#include <QString>
#include <optional>

struct TReceiveErrorBox
{
    QString caption;
    QString text;
};

// The box for an OnMailError code of GetMail; none for 0, 14 and codes above 21. The
// client's own text is shown only for code 20 (secure connection), where it says why.
std::optional<TReceiveErrorBox> ReceiveErrorBox(int code, const QString &clientText);

// The question asked when a server's certificate failed the checks.
QString TrustCertificateQuestion(
    const QString &host, const QString &reason, const QString &fingerprint);

// Caption of the box shown when a message could not be stored in "Messages Received".
QString ReceiveStoreErrorCaption();
