// libFuzzer harness: arbitrary bytes as a vCard file (mode bit 1 clear), a CSV file (mode 1),
// or a recipient list (mode 2). Whatever an import keeps fits the entry's fields, and exporting
// it and importing that again gives the same entries with nothing lost; a recipient list that
// is accepted reads back the same from the file that saving it writes.

#include "common/fuzzfiles.h"
#include "core/addrbook/addressexchange.h"
#include "core/addrbook/recipientlist.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QByteArrayView bytes = input.bytes;

    if (input.mode & 2) {
        const RecipientList::LoadResult loaded = RecipientList::parse(bytes, QStringLiteral("f"));
        FUZZ_CHECK(loaded.ok == loaded.error.isEmpty());
        FUZZ_CHECK(loaded.ok || (loaded.badLine > 0 && loaded.lines.isEmpty()));
        if (!loaded.ok)
            return 0;
        // Windows-1252 letters take more bytes in UTF-8, and a second byte order mark would
        // be read as the first: such a list is saved, but is no longer the same file.
        for (const QString &line : loaded.lines) {
            if (line.toUtf8().size() > RecipientList::MaxLineBytes || line.startsWith(u'\xFEFF'))
                return 0;
        }
        const RecipientList::LoadResult again
            = RecipientList::parse(RecipientList::format(loaded.lines), QStringLiteral("f"));
        FUZZ_CHECK(again.ok);
        FUZZ_CHECK(again.lines == loaded.lines);
        return 0;
    }

    const bool csv = input.mode & 1;
    const TExchangeImport first
        = csv ? AddressExchange::importCsv(bytes) : AddressExchange::importVCard(bytes);
    FUZZ_CHECK(first.ok == first.error.isEmpty());
    for (const TAddressEntry &entry : first.entries)
        FUZZ_CHECK(AddressEntryCodec::fitted(entry) == entry);
    (void)AddressExchange::describeLosses(first.losses);
    if (first.entries.isEmpty())
        return 0;
    const QByteArray written = csv ? AddressExchange::exportCsv(first.entries)
                                   : AddressExchange::exportVCard(first.entries);
    const TExchangeImport second
        = csv ? AddressExchange::importCsv(written) : AddressExchange::importVCard(written);
    FUZZ_CHECK(second.ok);
    FUZZ_CHECK(second.entries == first.entries);
    FUZZ_CHECK(second.losses.isEmpty());
    return 0;
}
