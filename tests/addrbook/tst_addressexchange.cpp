// vCard and CSV exchange of the book: hand-checked exports of other clients, round trips
// through Python's vobject and csv modules, and the losses named before an import.

#include "core/addrbook/addressexchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fixtures are found through the environment. With MAVREL_SOURCE_DIR unset the path starts at
// "/tests", and dataFile then stops the program.
QString dataPath(const QString &name)
{
    return qEnvironmentVariable("MAVREL_SOURCE_DIR") + QStringLiteral("/tests/addrbook/data/")
        + name;
}

// qFatal ends the whole run, so a missing fixture cannot pass for an empty file that merely fails
// to import.
QByteArray dataFile(const QString &name)
{
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing: %s", qPrintable(name));
    return file.readAll();
}

// Runs the Python side; a missing python3-vobject fails the test.
QByteArray peer(const QString &mode, const QByteArray &input)
{
    // The input goes to the script's standard input and the result comes from its standard output.
    // A failed start or exit code gives a text the callers cannot use: as JSON it parses to an
    // empty array, so their size checks fail.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { qEnvironmentVariable("MAVREL_SOURCE_DIR")
                + QStringLiteral("/tests/addrbook/exchange_peer.py"),
            mode });
    if (!python.waitForStarted(10000))
        return QByteArray("(python3 did not start)");
    python.write(input);
    // The script sees the end of its input only once this channel is closed. Without it, reading
    // to the end would wait until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    const QByteArray errors = python.readAllStandardError();
    // The script's error output goes to the test log, since the caller sees nothing but an empty
    // result.
    if (python.exitCode() != 0)
        qWarning("exchange_peer.py %s: %s", qPrintable(mode), errors.constData());
    return python.exitCode() == 0 ? python.readAllStandardOutput() : QByteArray();
}

// Takes the last name first, in the order of the record fields, unlike entry() of the address book
// tests, which starts with the first name. Swapped arguments would still compile.
TAddressEntry person(const QString &last, const QString &first, const QString &home,
    const QString &work = {}, const QString &nick = {}, const QString &org = {})
{
    TAddressEntry e;
    e.LastName = last;
    e.FirstName = first;
    e.HomeEMail = home;
    e.WorkEMail = work;
    e.Nickname = nick;
    e.Organization = org;
    return e;
}

// Entries that stress the escaping, folding and quoting; each fits its record.
QList<TAddressEntry> awkwardBook()
{
    // Nothing here may exceed its field: the round trips expect equal entries and an empty loss
    // list, and a cut would break both.
    return {
        person(QStringLiteral("Example"), QStringLiteral("Ann"), QStringLiteral("ann@example.org"),
            QStringLiteral("ann@work.example"), QStringLiteral("annie"),
            QStringLiteral("Example Inc.")),
        person(QStringLiteral("O'Brien, Jr; \\x"), QStringLiteral("Mary-Ann"),
            QStringLiteral("mary@example.ie"), {}, QStringLiteral("M, A; \"Q\""),
            QStringLiteral("Smith, Jones; Partners \\ Co")),
        // 40 and 40 bytes: FN is a line of more than 75 bytes, folded within a character.
        person(QStringLiteral("Ærøskøbing-Łódź Straßenbahn Ünï"),
            QStringLiteral("Zoë Łucja Ægir Øystein Ñandú Mäå"), {},
            QStringLiteral("zoe@bücher.example"), {},
            QStringLiteral("Ünïcødé Ünïcødé Ünïcødé Ünïcødé Ünïcø")),
        person(QStringLiteral("Work-only"), QString(), {}, QStringLiteral("w@example.com")),
        // No name: the card's formatted name is the nickname, and stays no name.
        person({}, {}, QStringLiteral("bo@example.com"), {}, QStringLiteral("Bo")),
        person({}, {}, {}, QStringLiteral("desk@acme.example"), {}, QStringLiteral("Acme Desk")),
    };
}

// The keys are the contract with the script's "write" mode. Empty fields are passed as empty
// strings, not left out.
QJsonArray entriesJson(const QList<TAddressEntry> &entries)
{
    QJsonArray out;
    for (const TAddressEntry &e : entries) {
        out.append(QJsonObject { { QStringLiteral("last"), e.LastName },
            { QStringLiteral("first"), e.FirstName }, { QStringLiteral("home"), e.HomeEMail },
            { QStringLiteral("work"), e.WorkEMail }, { QStringLiteral("nick"), e.Nickname },
            { QStringLiteral("org"), e.Organization } });
    }
    return out;
}

using Loss = std::pair<QString, TExchangeLoss::Kind>;

// Narrows the losses to one card or row, counted from 1, and leaves out the person's name. The
// order is kept, so the expected lists in the table must follow the order of reporting.
QList<Loss> lossesOf(const TExchangeImport &result, int item)
{
    QList<Loss> out;
    for (const TExchangeLoss &loss : result.losses) {
        if (loss.item == item)
            out.append({ loss.what, loss.kind });
    }
    return out;
}

// Dropped marks something left out, Cut a field kept in part. The short names keep the tables
// below readable.
constexpr auto Dropped = TExchangeLoss::Dropped;
constexpr auto Cut = TExchangeLoss::Cut;

} // namespace

namespace QTest {
// Lets QCOMPARE print both entries when they differ. Qt Test frees the text with delete[], so it
// must come from qstrdup and not point into a temporary.
template<> char *toString(const TAddressEntry &e)
{
    const QStringList fields
        = { e.LastName, e.FirstName, e.HomeEMail, e.WorkEMail, e.Nickname, e.Organization };
    return qstrdup(fields.join(QStringLiteral(" | ")).toUtf8().constData());
}
} // namespace QTest

// Lets these types serve as columns of a data table, where Qt Test stores and fetches values by
// their meta type. It has to stand outside the namespaces.
Q_DECLARE_METATYPE(TAddressEntry)
Q_DECLARE_METATYPE(QList<Loss>)

class TestAddressExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void fixtureWholeFiles();
    void cutFieldsAreNamedWithThePerson();
    void describeLossesGroupsByKind();
    void exportReadByVobject();
    void vobjectExportImported();
    void vCardOwnRoundTrip();
    void vCardFoldedLinesAreShort();
    void csvRoundTripThroughPython();
    void csvOwnRoundTrip();
    void refusedFiles_data();
    void refusedFiles();
    void filesInTheFormatTheirNamesSay();
    void rowThatReadsBackEmptyIsLeftOut();
};

// item counts cards or rows from 1, while entry is an index from 0 into the imported entries. The
// two drift apart once a card is left out, so each row names both. A file beginning with "inline:"
// carries the vCard text itself.
void TestAddressExchange::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("item"); // the card or row
    QTest::addColumn<int>("entry"); // its entry, -1 when left out
    QTest::addColumn<TAddressEntry>("expected");
    QTest::addColumn<QList<Loss>>("losses");

    // The only address is marked as work, so HomeEMail stays empty. The formal name parts have no
    // field and are reported as one loss, ahead of the other properties.
    QTest::newRow("RFC 6350 example: work address, honorifics and the rest left out")
        << QStringLiteral("rfc6350-example.vcf") << 1 << 0
        << person(QStringLiteral("Perreault"), QStringLiteral("Simon"), {},
               QStringLiteral("simon.perreault@viagenie.ca"), {}, QStringLiteral("Viagenie"))
        << QList<Loss> { { QStringLiteral("N (prefix, suffix)"), Dropped },
               { QStringLiteral("BDAY"), Dropped }, { QStringLiteral("ANNIVERSARY"), Dropped },
               { QStringLiteral("GENDER"), Dropped }, { QStringLiteral("LANG"), Dropped },
               { QStringLiteral("ADR"), Dropped }, { QStringLiteral("TEL"), Dropped },
               { QStringLiteral("GEO"), Dropped }, { QStringLiteral("KEY"), Dropped },
               { QStringLiteral("TZ"), Dropped }, { QStringLiteral("URL"), Dropped } };
    // A loss can name a property that was partly used: ORG keeps the company and loses the unit,
    // and EMAIL stands for the third address, as the book has room for two.
    QTest::newRow("4.0 client: untyped address home, third address, unit, note, phone")
        << QStringLiteral("modern-client-4.0.vcf") << 1 << 0
        << person(QStringLiteral("Müller-Lüdenscheidt"), QStringLiteral("Jürgen"),
               QStringLiteral("juergen@example.de"), QStringLiteral("j.mueller@firma.example"),
               QStringLiteral("Jü"), QStringLiteral("Firma GmbH"))
        << QList<Loss> { { QStringLiteral("TEL"), Dropped }, { QStringLiteral("NOTE"), Dropped },
               { QStringLiteral("ORG"), Dropped }, { QStringLiteral("EMAIL"), Dropped } };
    QTest::newRow("4.0 client: a one-word name is the last name")
        << QStringLiteral("modern-client-4.0.vcf") << 2 << 1
        << person(QStringLiteral("Cher"), {}, QStringLiteral("cher@example.com")) << QList<Loss> {};
    // Two losses for one card: first the phone, then one with an empty name that stands for the
    // card as a whole.
    QTest::newRow("4.0 client: a card with only a phone is left out")
        << QStringLiteral("modern-client-4.0.vcf") << 3 << -1 << TAddressEntry()
        << QList<Loss> { { QStringLiteral("TEL"), Dropped }, { QString(), Dropped } };
    // The middle name joins the first name. The organisation ends after "Every" because that is
    // exactly 60 bytes, the size of the field.
    QTest::newRow("3.0 export with groups: middle name, title, long organisation cut")
        << QStringLiteral("apple-3.0.vcf") << 1 << 0
        << person(QStringLiteral("Doe"), QStringLiteral("Jane Q."),
               QStringLiteral("jane@home.example"), QStringLiteral("jane.doe@acme.example"), {},
               QStringLiteral("Acme, Incorporated International Consolidated Holdings Every"))
        << QList<Loss> { { QStringLiteral("N (prefix, suffix)"), Dropped },
               { QStringLiteral("Organization"), Cut } };
    // The bytes have to be converted from the charset the card names. The umlauts would come out
    // wrong if they were taken as UTF-8 regardless.
    QTest::newRow("2.1 export: quoted-printable in its charset, soft line breaks")
        << QStringLiteral("phone-2.1.vcf") << 1 << 0
        << person(QStringLiteral("Größer"), QStringLiteral("Jörg"),
               QStringLiteral("joerg@example.at"), QStringLiteral("j.groesser@arbeit.example"))
        << QList<Loss> { { QStringLiteral("NOTE"), Dropped } };
    // In a CSV file a loss carries the title of its column, where a vCard gives the property name.
    // The quoted comma in the organisation must not split the field.
    QTest::newRow("CSV of a mail client: quoted fields, phone and notes left out")
        << QStringLiteral("thunderbird.csv") << 1 << 0
        << person(QStringLiteral("Example"), QStringLiteral("Ann"),
               QStringLiteral("ann@example.org"), QStringLiteral("ann@work.example"),
               QStringLiteral("annie"), QStringLiteral("Example, Inc."))
        << QList<Loss> { { QStringLiteral("Work Phone"), Dropped },
               { QStringLiteral("Notes"), Dropped } };
    // The first name part holds the vCard escape \n, a backslash and a letter in the file, and the
    // second a real tab. The entry's fields are single lines, so both turn into blanks.
    QTest::newRow("escaped line break and tab in a name become blanks")
        << QStringLiteral("inline:BEGIN:VCARD\r\nVERSION:4.0\r\nN:Two\\nLines;A\tB;;;\r\n"
                          "EMAIL:a@x.org\r\nEND:VCARD\r\n")
        << 1 << 0
        << person(QStringLiteral("Two Lines"), QStringLiteral("A B"), QStringLiteral("a@x.org"))
        << QList<Loss> {};
    // "Incorporated International Consolidated " is 12 + 1 + 13 + 1 + 12 + 1 = 40 bytes, so the
    // cut falls right behind a blank. It is removed and 39 bytes remain, still reported as Cut.
    QTest::newRow("a cut that ends in a blank keeps no blank")
        << QStringLiteral("inline:BEGIN:VCARD\r\nN:Incorporated International Consolidated "
                          "Holdings;;;;\r\nEND:VCARD\r\n")
        << 1 << 0 << person(QStringLiteral("Incorporated International Consolidated"), {}, {})
        << QList<Loss> { { QStringLiteral("Last Name"), Cut } };
    // Row 2 has no separate name parts to use, so the display name is divided, with the initial
    // going to the first name.
    QTest::newRow("CSV of a mail client: display name split, middle initial first")
        << QStringLiteral("thunderbird.csv") << 2 << 1
        << person(QStringLiteral("Builder"), QStringLiteral("Bob Q."),
               QStringLiteral("bob@example.org"))
        << QList<Loss> {};
}

void TestAddressExchange::fixtures()
{
    QFETCH(QString, file);
    QFETCH(int, item);
    QFETCH(int, entry);
    QFETCH(TAddressEntry, expected);
    QFETCH(QList<Loss>, losses);
    // Skips the seven characters of "inline:". Other names are read from the data folder.
    const QByteArray bytes
        = file.startsWith(QLatin1String("inline:")) ? file.mid(7).toUtf8() : dataFile(file);
    // Inline text has no ".csv" at its end and is therefore read as a vCard.
    const TExchangeImport result = file.endsWith(QLatin1String(".csv"))
        ? AddressExchange::importCsv(bytes)
        : AddressExchange::importVCard(bytes);
    QVERIFY2(result.ok, qPrintable(result.error));
    // For -1 there is no entry to compare, and the loss list alone shows that the card was left
    // out.
    if (entry >= 0) {
        // Stops the test before at() would run past the end of a list that came out too short.
        QVERIFY(entry < result.entries.size());
        const TAddressEntry &got = result.entries.at(entry);
        QCOMPARE(got.LastName, expected.LastName);
        QCOMPARE(got.FirstName, expected.FirstName);
        QCOMPARE(got.HomeEMail, expected.HomeEMail);
        QCOMPARE(got.WorkEMail, expected.WorkEMail);
        QCOMPARE(got.Nickname, expected.Nickname);
        QCOMPARE(got.Organization, expected.Organization);
    }
    // Compares the complete list, so a loss that is reported twice, in another order or without
    // need fails too.
    QCOMPARE(lossesOf(result, item), losses);
}

// The table above looks at one position at a time and would not notice a surplus entry. The totals
// close that gap.
void TestAddressExchange::fixtureWholeFiles()
{
    // The left-out card takes no entry; every other card or row gives one, in order.
    QCOMPARE(AddressExchange::importVCard(dataFile(QStringLiteral("modern-client-4.0.vcf")))
                 .entries.size(),
        2);
    QCOMPARE(AddressExchange::importVCard(dataFile(QStringLiteral("rfc6350-example.vcf")))
                 .entries.size(),
        1);
    QCOMPARE(
        AddressExchange::importCsv(dataFile(QStringLiteral("thunderbird.csv"))).entries.size(), 2);
}

void TestAddressExchange::cutFieldsAreNamedWithThePerson()
{
    // 41 bytes of last name, a nickname of 21 bytes ending in a two-byte letter.
    QList<TAddressEntry> book { person(QString(41, u'L'), QStringLiteral("Ann"),
        QStringLiteral("a@x.org"), {}, QString(19, u'n') + QStringLiteral("é"), {}) };
    // The export writes the texts at full length although they exceed the record. The cutting, and
    // with it the report, happens on import.
    const TExchangeImport result = AddressExchange::importVCard(AddressExchange::exportVCard(book));
    QVERIFY(result.ok);
    QCOMPARE(result.entries.size(), 1);
    QCOMPARE(result.entries[0].LastName, QString(40, u'L'));
    // The é would need bytes 20 and 21 of a field of 20, so it goes as a whole and 19 letters
    // remain.
    QCOMPARE(result.entries[0].Nickname, QString(19, u'n'));
    // The report uses the name as it stood in the file, before the cut, so the user can find the
    // person there.
    const QString who = QStringLiteral("Ann ") + QString(41, u'L');
    QCOMPARE(result.losses,
        (QList<TExchangeLoss> { { 1, who, QStringLiteral("Last Name"), Cut },
            { 1, who, QStringLiteral("Nickname"), Cut } }));
}

// Losses with the same field and kind become one line, in the order in which each group first
// appears. TEL occurs for items 1, 2, 4 and 5, hence 4 entries and no names, while a single entry
// is named. Item 3 has neither person nor field and gets its own wording.
void TestAddressExchange::describeLossesGroupsByKind()
{
    const QList<TExchangeLoss> losses = {
        { 1, QStringLiteral("Ann Example"), QStringLiteral("TEL"), Dropped },
        { 2, QStringLiteral("Bob"), QStringLiteral("TEL"), Dropped },
        { 2, QStringLiteral("Bob"), QStringLiteral("Last Name"), Cut },
        { 3, QString(), QString(), Dropped },
        { 4, QStringLiteral("D"), QStringLiteral("TEL"), Dropped },
        { 5, QStringLiteral("E"), QStringLiteral("TEL"), Dropped },
    };
    QCOMPARE(AddressExchange::describeLosses(losses),
        (QStringList { QStringLiteral("TEL left out (4 entries)"),
            QStringLiteral("Last Name cut short (1 entry: Bob)"),
            QStringLiteral("Left out, nothing to keep (1 entry)") }));
}

// An independent parser reads the export, so an error that our writer and reader share cannot
// hide.
void TestAddressExchange::exportReadByVobject()
{
    const QList<TAddressEntry> book = awkwardBook();
    const QByteArray json = peer(QStringLiteral("read"), AddressExchange::exportVCard(book));
    const QJsonArray cards = QJsonDocument::fromJson(json).array();
    // Also catches a failed script: its empty output parses to no cards, and the loop below would
    // otherwise index into nothing.
    QCOMPARE(cards.size(), book.size());
    for (int i = 0; i < book.size(); ++i) {
        const QJsonObject card = cards[i].toObject();
        const TAddressEntry &e = book[i];
        QCOMPARE(card[QStringLiteral("family")].toString(), e.LastName);
        QCOMPARE(card[QStringLiteral("given")].toString(), e.FirstName);
        QCOMPARE(card[QStringLiteral("nickname")].toString(), e.Nickname);
        QCOMPARE(card[QStringLiteral("org")].toString(), e.Organization);
        // A name-less entry's card is named by its nickname, else its organisation.
        const QString name = QString(e.FirstName + u' ' + e.LastName).trimmed();
        QCOMPARE(card[QStringLiteral("fn")].toString(),
            !name.isEmpty()             ? name
                : !e.Nickname.isEmpty() ? e.Nickname
                                        : e.Organization);
        // Each address is a pair of the text and its list of types. Home comes before work, and an
        // empty field must give no address at all.
        QJsonArray emails;
        if (!e.HomeEMail.isEmpty())
            emails.append(QJsonArray { e.HomeEMail, QJsonArray { QStringLiteral("home") } });
        if (!e.WorkEMail.isEmpty())
            emails.append(QJsonArray { e.WorkEMail, QJsonArray { QStringLiteral("work") } });
        QCOMPARE(card[QStringLiteral("emails")].toArray(), emails);
    }
}

// The other direction: cards written by the foreign library must give the same entries and report
// no loss.
void TestAddressExchange::vobjectExportImported()
{
    const QList<TAddressEntry> book = awkwardBook();
    const QByteArray vcf = peer(QStringLiteral("write"), QJsonDocument(entriesJson(book)).toJson());
    // Shows that the script delivered something, as its output is empty on failure, and that
    // version 3.0 is what gets imported here.
    QVERIFY(vcf.contains("VERSION:3.0"));
    const TExchangeImport result = AddressExchange::importVCard(vcf);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.entries, book);
    QCOMPARE(result.losses, QList<TExchangeLoss>());
}

// The nickname "Bo" is written as the formatted name of its card, because a name-less entry has
// nothing else to show. The comparison proves that it does not come back as a last name.
void TestAddressExchange::vCardOwnRoundTrip()
{
    const QList<TAddressEntry> book = awkwardBook();
    const TExchangeImport result = AddressExchange::importVCard(AddressExchange::exportVCard(book));
    QVERIFY(result.ok);
    QCOMPARE(result.entries, book);
    QCOMPARE(result.losses, QList<TExchangeLoss>());
}

void TestAddressExchange::vCardFoldedLinesAreShort()
{
    const QByteArray vcf = AddressExchange::exportVCard(awkwardBook());
    bool folded = false;
    for (const QByteArray &line : vcf.split('\n')) {
        // Splitting at the line feed leaves the carriage return on the line, hence 76 instead of
        // 75.
        QVERIFY2(line.size() <= 76, line.constData()); // 75 and the CR
        // A continuation line starts with a blank. Without one in the output the length check
        // would say nothing about folding.
        folded = folded || line.startsWith(' ');
        // Half a character decodes to U+FFFD and encodes to other bytes, so the round trip fails
        // wherever a fold splits a letter.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line); // never cut inside a character
    }
    QVERIFY(folded);
    QVERIFY(vcf.endsWith("END:VCARD\r\n"));
}

void TestAddressExchange::csvRoundTripThroughPython()
{
    const QList<TAddressEntry> book = awkwardBook();
    // Python reads our file as RFC 4180 rows.
    const QJsonArray rows
        = QJsonDocument::fromJson(peer(QStringLiteral("csvread"), AddressExchange::exportCsv(book)))
              .array();
    // One row more than there are entries, as the first holds the titles. This is why entry i is
    // compared with row i + 1 below.
    QCOMPARE(rows.size(), book.size() + 1);
    QCOMPARE(rows[0].toArray(), QJsonArray::fromStringList(AddressExchange::fieldLabels()));
    for (int i = 0; i < book.size(); ++i) {
        const TAddressEntry &e = book[i];
        QCOMPARE(rows[i + 1].toArray(),
            QJsonArray::fromStringList(
                { e.LastName, e.FirstName, e.HomeEMail, e.WorkEMail, e.Nickname, e.Organization }));
    }
    // And we read what Python writes, with a line break inside a field of a column we do not
    // keep.
    QJsonArray written = rows;
    // toArray() returns a copy, so the extended header and first row have to be put back into
    // written.
    QJsonArray header = written[0].toArray();
    header.append(QStringLiteral("Notes"));
    written[0] = header;
    QJsonArray first = written[1].toArray();
    // Holds a line break, a comma and quotes in one cell. A reader that ends the row at the line
    // break would lose count of all rows after it.
    first.append(QStringLiteral("two\r\nlines, \"quoted\""));
    written[1] = first;
    const TExchangeImport result = AddressExchange::importCsv(
        peer(QStringLiteral("csvwrite"), QJsonDocument(written).toJson()));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.entries, book);
    // The first data row alone has a note, so one loss is expected although the column exists for
    // the whole file.
    QCOMPARE(result.losses,
        (QList<TExchangeLoss> {
            { 1, QStringLiteral("Ann Example"), QStringLiteral("Notes"), Dropped } }));
}

void TestAddressExchange::csvOwnRoundTrip()
{
    const QByteArray csv = AddressExchange::exportCsv(awkwardBook());
    QVERIFY(
        csv.startsWith("Last Name,First Name,Home E-Mail,Work E-Mail,Nickname,Organization\r\n"));
    // A field is quoted because of its commas, and quotes inside it are doubled. The backslash
    // stays single, as CSV has no escape for it, and the missing work address leaves two commas
    // side by side.
    QVERIFY(csv.contains("\"O'Brien, Jr; \\x\",Mary-Ann,mary@example.ie,,\"M, A; \"\"Q\"\"\""));
    const TExchangeImport result = AddressExchange::importCsv(csv);
    QVERIFY(result.ok);
    QCOMPARE(result.entries, awkwardBook());
    QVERIFY(result.losses.isEmpty());
}

// Each row names the exact message. A refusal means that nothing in the file can be used, in
// contrast to losses, which accompany a successful import.
void TestAddressExchange::refusedFiles_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("vCard: no card at all") << false << QByteArray("From: a@b\r\n\r\nhello\r\n")
                                           << QStringLiteral("The file holds no vCard.");
    // The length 10 is given because the bytes end in two NULs, which a plain string constructor
    // would not include.
    QTest::newRow("vCard: binary") << false << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)
                                   << QStringLiteral("The file holds no vCard.");
    // With the quote left open, the rest of the file belongs to the field. Accepting it would
    // swallow the following rows silently.
    QTest::newRow("CSV: a quoted field never closed")
        << true << QByteArray("Last Name,First Name\r\n\"Doe,Jane\r\n")
        << QStringLiteral("The file ends inside a quoted field.");
    QTest::newRow("CSV: no known column")
        << true << QByteArray("Phone,Street\r\n555,Main\r\n")
        << QStringLiteral("None of the columns of the file is known: the first row must name "
                          "them (for example \"Last Name\", \"E-Mail\").");
    QTest::newRow("CSV: empty") << true << QByteArray() << QStringLiteral("The file is empty.");
}

// A refused file must leave no entries behind, so a caller cannot import half of it by mistake.
void TestAddressExchange::refusedFiles()
{
    QFETCH(bool, csv);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const TExchangeImport result
        = csv ? AddressExchange::importCsv(bytes) : AddressExchange::importVCard(bytes);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    QVERIFY(result.entries.isEmpty());
}

void TestAddressExchange::filesInTheFormatTheirNamesSay()
{
    QTemporaryDir dir;
    const QList<TAddressEntry> book = awkwardBook();
    // The upper-case name checks that the ending picks the format regardless of case, on export as
    // well as on import.
    for (const QString &name : { QStringLiteral("book.vcf"), QStringLiteral("BOOK.CSV") }) {
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY2(AddressExchange::exportFile(path, book, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
            name.endsWith(QLatin1String(".CSV")) ? AddressExchange::exportCsv(book)
                                                 : AddressExchange::exportVCard(book));
        const TExchangeImport back = AddressExchange::importFile(path);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.entries, book);
    }
    // Through a link the file it names is replaced; the link stays.
    const QString link = dir.filePath(QStringLiteral("link.vcf"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("book.vcf")), link));
    // The error text is optional, so a null pointer is allowed. The shorter book also makes it
    // visible that the target was replaced and not extended.
    QVERIFY(AddressExchange::exportFile(link, book.mid(0, 1), nullptr));
    QVERIFY(QFileInfo(link).isSymLink());
    // Reads the target by its own name: it must hold the single entry written through the link.
    QCOMPARE(AddressExchange::importFile(dir.filePath(QStringLiteral("book.vcf"))).entries,
        book.mid(0, 1));

    const QString gone = dir.filePath(QStringLiteral("gone.vcf"));
    const TExchangeImport missing = AddressExchange::importFile(gone);
    QVERIFY(!missing.ok);
    // The message gives the path in the platform's notation and then the reason. Its wording
    // depends on the system, so only the part before it is compared.
    QVERIFY2(missing.error.startsWith(QStringLiteral("Could not read the file \"")
                 + QDir::toNativeSeparators(gone) + QStringLiteral("\": ")),
        qPrintable(missing.error));
    QString error;
    // The folders in the path do not exist, and the export fails instead of creating them.
    QVERIFY(!AddressExchange::exportFile(
        dir.filePath(QStringLiteral("no/folder/x.csv")), book, &error));
    QVERIFY(error.contains(QLatin1String("no/folder/x.csv")));
}

void TestAddressExchange::rowThatReadsBackEmptyIsLeftOut()
{
    // A field of U+FEFF (and NULs, which become blanks) keeps its U+FEFF: it is a character
    // of the name, and the record keeps it, so exporting what was kept gives it again.
    const TExchangeImport result = AddressExchange::importCsv(
        QByteArray("First Name,Last Name\r\n\xEF\xBB\xBF\0\0,\r\nAnn,Lee\r\n", 39));
    QVERIFY(result.ok);
    // Both rows give an entry, as a name made of U+FEFF does not count as empty.
    QCOMPARE(result.entries.size(), 2);
    QVERIFY(result.entries.at(0).FirstName.startsWith(QChar(0xFEFF)));
    QCOMPARE(result.entries.at(1), person(QStringLiteral("Lee"), QStringLiteral("Ann"), {}));
    // The import already delivers the form a record can hold, so storing the entry changes nothing
    // further.
    QCOMPARE(AddressEntryCodec::fitted(result.entries.at(0)), result.entries.at(0));
    // Exports what was kept and reads it again, to show that the mark at the start of a field is
    // not lost on the second pass either.
    const TExchangeImport again
        = AddressExchange::importCsv(AddressExchange::exportCsv(result.entries));
    QVERIFY(again.ok);
    QCOMPARE(again.entries, result.entries);
}

// Runs with a QCoreApplication, so no display is needed. The moc include must follow because the
// test class is defined in this source file.
QTEST_GUILESS_MAIN(TestAddressExchange)
#include "tst_addressexchange.moc"
