// The address book window's import and export of vCard and CSV files.

#include "core/addrbook/addressbook.h"
#include "core/addrbook/addressexchange.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/addressbookwindow.h"
#include "ui/addrbook/entrycommands.h"
#include "ui/main/waitcursor.h"

#include <QDir>
#include <QMessageBox>
#include <QSet>

namespace {

QString shownName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Only exactly 1 takes the singular; 0 gives "0 entries", which the message about a full book can
// show.
QString entries(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 entry") : QString::number(n) + QStringLiteral(" entries");
}

// The question before an import that leaves something out.
QString importLossText(const QString &path, const QStringList &losses, qsizetype count)
{
    // The three texts go in through one arg() call, so a "%2" inside a file name stays as it is
    // and is not filled in by the next argument.
    return QStringLiteral("The address book has no place for everything \"%1\" holds:\n\n%2\n\n"
                          "Import the %3 without it?")
        .arg(shownName(path), losses.join(u'\n'), entries(count));
}

} // namespace

// The checks run from reading the file to asking about losses, and each may return early. The book
// is changed only in the last loop, so any earlier exit leaves it as it was.
void TAddressBookWindow::Import1Click()
{
    const QString path = chooseUserFile(this, m_chooseFile,
        { TFileRequest::Open, QStringLiteral("Import Address Book"),
            QStringLiteral("vCard or CSV file (*.vcf *.vcard *.csv);;vCard (*.vcf *.vcard);;"
                           "CSV (*.csv);;All Files (*)") });
    if (path.isEmpty())
        return;
    const TExchangeImport read = AddressExchange::importFile(path);
    auto tell = [this](const QString &text) {
        QMessageBox::warning(this, QStringLiteral("Mavrel"), text);
    };
    if (!read.ok) {
        tell(read.error);
        return;
    }

    // Importing the same file twice, or a file exported from this book, adds nobody twice.
    QSet<QByteArray> held;
    // Entries are numbered from 1 up to and including NumEntries(). The encoded record serves as
    // the identity of an entry: only a byte-for-byte equal record counts as held.
    for (int i = 1; i <= m_book.NumEntries(); ++i)
        held.insert(AddressEntryCodec::encode(m_book.GetEntry(i)));
    QList<TAddressEntry> fresh;
    for (const TAddressEntry &entry : read.entries) {
        const QByteArray record = AddressEntryCodec::encode(entry);
        if (!held.contains(record)) {
            // Noting the new record here also drops repeats within the file: A, A, B with none of
            // them in the book leaves A, B.
            held.insert(record);
            fresh.append(entry);
        }
    }
    // Has to come before the test of `fresh`, which is empty in this case too and would claim that
    // every entry is held already.
    if (read.entries.isEmpty()) {
        tell(QStringLiteral("\"%1\" holds no entry for the address book.").arg(shownName(path)));
        return;
    }
    if (fresh.isEmpty()) {
        tell(QStringLiteral("Every entry of \"%1\" is in the address book already.")
                 .arg(shownName(path)));
        return;
    }
    // Only the new entries count against the room: with 3 places free, a file of 5 entries of
    // which 2 are held still fits. It is all or nothing, never a part of the file.
    const qsizetype room = TAddressBook::Capacity - m_book.NumEntries();
    if (fresh.size() > room) {
        tell(QStringLiteral("The address book has room for %1 more; \"%2\" holds %3. Nothing "
                            "was imported.")
                 .arg(entries(std::max<qsizetype>(room, 0)), shownName(path),
                     entries(fresh.size())));
        return;
    }
    if (!read.losses.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Mavrel"),
            importLossText(path, AddressExchange::describeLosses(read.losses), fresh.size()),
            QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Ok);
        if (box.exec() != QMessageBox::Ok)
            return;
    }

    // Taken before the loop, because the count grows as entries are added: with 10 held, the first
    // new one is number 11.
    const int first = m_book.NumEntries() + 1;
    {
        // The inner block destroys `wait` before the warning below can open.
        WaitCursor wait;
        for (const TAddressEntry &entry : std::as_const(fresh))
            m_book.AddEntry(entry);
    }
    EntryCommands::warnWhenNotWritten(m_book, this);
    AddressBookViewer->showEntry(first);
}

void TAddressBookWindow::Export1Click()
{
    const QString path = chooseUserFile(this, m_chooseFile,
        { TFileRequest::Save, QStringLiteral("Export Address Book"),
            QStringLiteral("vCard (*.vcf);;CSV (*.csv)") });
    // The question about replacing is asked only when a path was chosen, as || stops at an empty
    // one.
    if (path.isEmpty() || !confirmReplace(this, path))
        return;
    QList<TAddressEntry> all;
    all.reserve(m_book.NumEntries());
    for (int i = 1; i <= m_book.NumEntries(); ++i)
        all.append(m_book.GetEntry(i));
    QString error;
    if (!AddressExchange::exportFile(path, all, &error))
        QMessageBox::warning(this, QStringLiteral("Mavrel"), error);
}
