// libFuzzer harness: arbitrary bytes as "address.bk". The input is a mode byte, then the
// file. The book loads it, the mode picks changes, the book is saved and loaded again, and
// what comes back must be what was kept.
//
// Mode bits: 1 add an entry, 2 delete entry 1, 4 replace the last entry, 8 add the sender
// that entry 1 names, twice.

#include "common/fuzzfiles.h"
#include "core/addrbook/addressbook.h"

#include <cstdint>

namespace {

using AddressEntryCodec::RecordSize;

QList<TAddressEntry> entriesOf(const TAddressBook &book)
{
    QList<TAddressEntry> entries;
    for (int i = 1; i <= book.NumEntries(); ++i)
        entries.append(book.GetEntry(i));
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QByteArrayView file = input.bytes;
    const FuzzFiles::Folder &folder = FuzzFiles::Folder::fresh();
    folder.write(TAddressBook::FileName, file);

    TAddressBook book;
    book.setDirectory(folder.path());
    const qsizetype whole = file.size() / RecordSize;
    FUZZ_CHECK(book.NumEntries() == whole);
    for (int i = 1; i <= book.NumEntries(); ++i)
        FUZZ_CHECK(
            book.GetEntry(i) == AddressEntryCodec::decode(file.sliced((i - 1) * RecordSize)));
    FUZZ_CHECK(book.modified() == (file.size() % RecordSize != 0));

    if (input.mode & 1) {
        TAddressEntry e;
        e.FirstName = QStringLiteral("Ann");
        e.LastName = QStringLiteral("Lee");
        e.HomeEMail = QStringLiteral("ann@example.org");
        book.AddEntry(e);
        FUZZ_CHECK(book.GetEntry(book.NumEntries()) == e);
    }
    if ((input.mode & 2) && book.NumEntries() > 0)
        book.DeleteEntry(1);
    if ((input.mode & 4) && book.NumEntries() > 0) {
        TAddressEntry e = book.GetEntry(book.NumEntries());
        e.Nickname = QStringLiteral("nick");
        book.ReplaceEntry(book.NumEntries(), e);
        FUZZ_CHECK(book.GetEntry(book.NumEntries()) == AddressEntryCodec::fitted(e));
    }
    if ((input.mode & 8) && book.NumEntries() > 0) {
        const TAddressEntry e = book.GetEntry(1);
        const QString from
            = e.FirstName + u' ' + e.LastName + QStringLiteral(" <") + e.HomeEMail + u'>';
        book.AddSender(from);
        const int count = book.NumEntries();
        book.AddSender(from);
        FUZZ_CHECK(book.NumEntries() == count);
    }

    const QList<TAddressEntry> entries = entriesOf(book);
    FUZZ_CHECK(book.SaveToFile());
    FUZZ_CHECK(!book.modified());
    if (!(input.mode & 15))
        FUZZ_CHECK(folder.read(TAddressBook::FileName) == file.first(whole * RecordSize));
    // Bytes that did not make a whole record stay in the kept copy.
    if (file.size() % RecordSize != 0)
        FUZZ_CHECK(folder.read(TAddressBook::FileName + QStringLiteral(".damaged")) == file);

    TAddressBook again;
    again.setDirectory(folder.path());
    FUZZ_CHECK(!again.modified() && entriesOf(again) == entries);
    return 0;
}
