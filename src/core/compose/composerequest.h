#pragma once

// What a new compose window is to be filled with when another program asks for one: a
// mailto: link (RFC 6068) or the --compose command line, handed over as one value.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

struct ComposeRequest
{
    // Each item is the text of one or more recipients as the field shows it; the field is the
    // items joined by ", ".
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QStringList text; // the message text, one item per line
    QString inReplyTo;
    QStringList attachments; // absolute paths of the files to attach

    bool operator==(const ComposeRequest &) const = default;

    QString toField() const;
    QString ccField() const;
    QString bccField() const;

    // The form it travels in between two processes of the program.
    QByteArray serialize() const;
    static std::optional<ComposeRequest> deserialize(const QByteArray &data);
};

// A mailto: link, the scheme in any letter case: the addresses before "?" go to To; the
// header fields to, cc, bcc, subject, body and in-reply-to (any letter case) fill the
// request, percent-decoded as UTF-8. attach= and every other header field are ignored: a web
// page must not attach the user's files. Nothing when the text is no mailto: link.
std::optional<ComposeRequest> ParseMailtoUrl(const QString &url);

// The message text of a body: its lines, split at CR LF, LF or CR.
QStringList SplitTextLines(const QString &text);
Q_DECLARE_METATYPE(ComposeRequest)
