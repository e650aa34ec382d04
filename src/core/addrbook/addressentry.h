#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// One person of the address book, and the codec of its 286-byte record in "address.bk".
struct TAddressEntry
{
    QString LastName;
    QString FirstName;
    QString HomeEMail;
    QString WorkEMail;
    QString Nickname;
    QString Organization;

    friend bool operator==(const TAddressEntry &, const TAddressEntry &) = default;
};

namespace AddressEntryCodec {

// Each field is a length byte followed by its capacity in bytes (UTF-8 text, zero fill).
inline constexpr int LastNameOffset = 0;
inline constexpr int LastNameCapacity = 40;
inline constexpr int FirstNameOffset = 41;
inline constexpr int FirstNameCapacity = 40;
inline constexpr int HomeEMailOffset = 82;
inline constexpr int HomeEMailCapacity = 60;
inline constexpr int WorkEMailOffset = 143;
inline constexpr int WorkEMailCapacity = 60;
inline constexpr int NicknameOffset = 204;
inline constexpr int NicknameCapacity = 20;
inline constexpr int OrganizationOffset = 225;
inline constexpr int OrganizationCapacity = 60;
inline constexpr int RecordSize = 286;

// The record of an entry; every field is cut to its capacity at a whole UTF-8 character.
QByteArray encode(const TAddressEntry &entry);

// The entry of a record of exactly RecordSize bytes. A length byte beyond its field's
// capacity is read as the capacity, so a damaged record never spills into the next field.
TAddressEntry decode(QByteArrayView record);

// The entry as it reads back from its record: each field cut to its capacity.
TAddressEntry fitted(const TAddressEntry &entry);

} // namespace AddressEntryCodec
