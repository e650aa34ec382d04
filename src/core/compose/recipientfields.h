#pragma once

// The To, cc and Bcc fields of a message being written: what the user sees in a field is what
// is sent, whether typed by hand or picked from the address book.

#include "core/mime/outgoingmessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RecipientFields {

// The parts of a field: split at commas outside double quotes and angle brackets, each part
// trimmed, empty parts left out.
QStringList split(const QString &field);

// The name a picked entry ("address|First Last", or a bare address) shows in its field: the
// text after "|", the whole entry when there is none. A name holding a comma, a quote or an
// angle bracket is shown quoted, so that splitting the field gives it back whole.
QString shownName(const QString &entry);

// The field text for a list of picked entries: their shown names joined by ", ".
QString fieldText(const QStringList &entries);

// An address the mail server can be given as it is (RFC 5321 section 4.1.2 Mailbox): one
// addr-spec, local part "@" domain, without line ends, NUL, white space outside a quoted
// local part, or angle brackets.
bool isSendableAddress(const QString &address);

// A part typed by hand: "Name <a@x>", "\"Smith, John\" <j@x>" or "a@x"; nothing when it is
// none of these or its address cannot be sent.
std::optional<TRecipient> parseAddress(const QString &part);

// "This is not a valid address: " + the part.
QString invalidAddressText(const QString &part);

// One field with the entries picked into it from the address book.
struct Field
{
    QString text;
    QStringList picked;
};

// The recipients of one field: a part equal to the shown name of a picked entry is that entry
// (each entry answers one part, in order); any other part must parse as an address. Picked
// entries whose names are gone from the field are dropped. `error` is set at the first part
// that is not a valid address, and then nothing may be sent.
struct Resolved
{
    QList<TRecipient> recipients;
    QStringList entries; // the same recipients as entries ("address|name"), the field's list
    QString error;
};
Resolved resolve(const Field &field);

// The three fields of a message together.
struct Recipients
{
    QList<TRecipient> to;
    QList<TRecipient> cc;
    QList<TRecipient> bcc;
    QString error; // the first invalid part, To before cc before Bcc

    bool isEmpty() const { return to.isEmpty() && cc.isEmpty() && bcc.isEmpty(); }
};
Recipients resolve(const Field &to, const Field &cc, const Field &bcc);

} // namespace RecipientFields
