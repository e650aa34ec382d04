/*
 * Converts an address entry to its fixed-size record and back by way of one table that pairs each
 * text member with its offset and capacity. Both directions walk the same table, so a field cannot
 * be written at one place and read at another, and fitted applies the capacities without building
 * a record.
 */
#include "core/addrbook/addressentry.h"

#include "core/base/recordcodec.h"
#include "core/base/utf8.h"

namespace AddressEntryCodec {

namespace {

    struct Field
    {
        QString TAddressEntry::*member;
        int offset;
        int capacity;
    };

    constexpr Field fields[] = {
        { &TAddressEntry::LastName, LastNameOffset, LastNameCapacity },
        { &TAddressEntry::FirstName, FirstNameOffset, FirstNameCapacity },
        { &TAddressEntry::HomeEMail, HomeEMailOffset, HomeEMailCapacity },
        { &TAddressEntry::WorkEMail, WorkEMailOffset, WorkEMailCapacity },
        { &TAddressEntry::Nickname, NicknameOffset, NicknameCapacity },
        { &TAddressEntry::Organization, OrganizationOffset, OrganizationCapacity },
    };

    // The last field must end where the record ends: 225 + 1 length byte + 60 = 286.
    static_assert(OrganizationOffset + 1 + OrganizationCapacity == RecordSize);

} // namespace

QByteArray encode(const TAddressEntry &entry)
{
    QByteArray record(RecordSize, '\0');
    for (const Field &f : fields)
        RecordCodec::putString(record.data(), f.offset, f.capacity, entry.*f.member);
    return record;
}

TAddressEntry decode(QByteArrayView record)
{
    TAddressEntry entry;
    // A record that is too short gives an entry of empty fields, as the offsets would point past
    // its end.
    if (record.size() < RecordSize)
        return entry;
    for (const Field &f : fields)
        entry.*f.member = RecordCodec::getString(record.data(), f.offset, f.capacity);
    return entry;
}

TAddressEntry fitted(const TAddressEntry &entry)
{
    TAddressEntry result;
    for (const Field &f : fields)
        result.*f.member = Utf8::toString(Utf8::cut(entry.*f.member, f.capacity));
    return result;
}

} // namespace AddressEntryCodec
