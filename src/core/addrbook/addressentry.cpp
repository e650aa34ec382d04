#include "core/addrbook/addressentry.h"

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

    static_assert(OrganizationOffset + 1 + OrganizationCapacity == RecordSize);

} // namespace

QByteArray cutUtf8(const QString &text, int capacity)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= capacity)
        return bytes;
    qsizetype cut = capacity;
    // Continuation bytes are 10xxxxxx; back off until the cut lies before a lead byte.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QByteArray encode(const TAddressEntry &entry)
{
    QByteArray record(RecordSize, '\0');
    for (const Field &f : fields) {
        const QByteArray text = cutUtf8(entry.*f.member, f.capacity);
        record[f.offset] = static_cast<char>(text.size());
        std::copy(text.begin(), text.end(), record.begin() + f.offset + 1);
    }
    return record;
}

TAddressEntry decode(QByteArrayView record)
{
    TAddressEntry entry;
    if (record.size() < RecordSize)
        return entry;
    for (const Field &f : fields) {
        const int length
            = std::min<int>(static_cast<unsigned char>(record.at(f.offset)), f.capacity);
        entry.*f.member = QString::fromUtf8(record.sliced(f.offset + 1, length));
    }
    return entry;
}

TAddressEntry fitted(const TAddressEntry &entry)
{
    TAddressEntry result;
    for (const Field &f : fields)
        result.*f.member = QString::fromUtf8(cutUtf8(entry.*f.member, f.capacity));
    return result;
}

} // namespace AddressEntryCodec
