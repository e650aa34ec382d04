#pragma once

// Bringing an address book in from other mail clients and taking it out to them: vCard
// (RFC 6350 and the 3.0 and 2.1 forms still exported) and CSV with a header row (RFC 4180).
// The mapping to the entry's fields is written in docs/addressbook-exchange.md.

#include "core/addrbook/addressentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Something of one card or row that the entry cannot hold.
struct TExchangeLoss
{
    enum Kind
    {
        // A text longer than its field: the entry keeps the start that fits.
        Cut,
        // A property or column the entry has no field for, or one more value than its
        // fields take; with an empty what, the whole card or row (it gave no name, no
        // address, nothing to keep).
        Dropped
    };

    int item = 0; // the card or data row, from 1 in file order
    QString who; // the person as the file names them, for the message
    QString what; // the file's property or column ("TEL", "Mobile Phone"), or for Cut the
                  // field's label ("Last Name")
    Kind kind = Dropped;

    friend bool operator==(const TExchangeLoss &, const TExchangeLoss &) = default;
};

struct TExchangeImport
{
    bool ok = false;
    // Why nothing could be read; empty when ok.
    QString error;
    // The entries in file order, each cut to its record's capacities.
    QList<TAddressEntry> entries;
    QList<TExchangeLoss> losses;
};

namespace AddressExchange {

// The labels of the entry's fields, as the entry dialog shows them and the CSV header
// names them: "Last Name", "First Name", "Home E-Mail", "Work E-Mail", "Nickname",
// "Organization".
QStringList fieldLabels();

// The cards of a vCard file: UTF-8, or Windows-1252 when the bytes are not valid UTF-8;
// folded lines, backslash escapes, quoted-printable values and their CHARSET of 2.1
// exports. Fails only when the file holds no card.
TExchangeImport importVCard(QByteArrayView bytes);

// The rows of a CSV file whose first row names the columns (ours, and the usual names of
// other clients' exports; see the mapping). Fails when no column is known or a quoted
// field is not closed.
TExchangeImport importCsv(QByteArrayView bytes);

// vCard 4.0 (RFC 6350), one card per entry, lines folded at 75 bytes. Every field of the
// entry has its property, so nothing is lost.
QByteArray exportVCard(const QList<TAddressEntry> &entries);

// CSV with the header row of fieldLabels(), one row per entry, CR LF line ends, fields
// quoted where RFC 4180 needs it. Nothing is lost.
QByteArray exportCsv(const QList<TAddressEntry> &entries);

enum class Format
{
    VCard,
    Csv
};

// The format a file's name says: CSV for ".csv" in any letter case, else vCard.
Format formatOf(const QString &path);

// Reads the file the user chose and imports it in the format its name says; a file that
// cannot be read gives "Could not read the file ..." with the system's reason.
TExchangeImport importFile(const QString &path);

// Writes the entries to the file the user chose, in the format its name says, replacing it
// atomically (asking before replacing an existing file is the caller's part). False with the
// reason in error.
bool exportFile(const QString &path, const QList<TAddressEntry> &entries, QString *error);

// One line per kind of loss, in the order first met, for the message before the import:
// "TEL left out (3 entries: Ann Example, Bob, Cher)", "Last Name cut short (1 entry: Jane
// Doe)"; the people are named when there are three at most.
QStringList describeLosses(const QList<TExchangeLoss> &losses);

} // namespace AddressExchange
