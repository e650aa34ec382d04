/*
 * Turns vCard and CSV files into address entries and entries back into such files. An import
 * decodes the bytes to text, splits it into cards or rows and sorts their values into fields; each
 * card or row then ends in finishItem, which cleans and cuts the fields and appends the entry or
 * drops an empty one. What finds no place on the way is noted in the losses of the result, which
 * describeLosses later groups into lines of text. The field numbers, capacities, labels and CSV
 * columns share one order and have to change together.
 */
#include "core/addrbook/addressexchange.h"

#include "core/addrbook/addressbook.h"
#include "core/addrbook/userfile.h"
#include "core/base/textlines.h"
#include "core/base/utf8.h"
#include "core/mime/charset.h"
#include "core/mime/transfercodecs.h"

#include <QHash>
#include <array>

namespace AddressExchange {

namespace {

    // The numbers index Capacities and fieldLabels(), so the order here has to match both. A new
    // field goes before FieldCount and needs its own case in field().
    enum Field
    {
        LastName,
        FirstName,
        HomeEMail,
        WorkEMail,
        Nickname,
        Organization,
        FieldCount
    };

    // These count bytes of UTF-8 text, not characters.
    constexpr std::array<int, FieldCount> Capacities
        = { AddressEntryCodec::LastNameCapacity, AddressEntryCodec::FirstNameCapacity,
              AddressEntryCodec::HomeEMailCapacity, AddressEntryCodec::WorkEMailCapacity,
              AddressEntryCodec::NicknameCapacity, AddressEntryCodec::OrganizationCapacity };

    // Any number without a case of its own gives Organization, so a caller has to keep to values
    // below FieldCount. importCsv does so by dealing with its extra columns before it asks for a
    // field.
    QString &field(TAddressEntry &entry, int which)
    {
        switch (which) {
        case LastName:
            return entry.LastName;
        case FirstName:
            return entry.FirstName;
        case HomeEMail:
            return entry.HomeEMail;
        case WorkEMail:
            return entry.WorkEMail;
        case Nickname:
            return entry.Nickname;
        default:
            return entry.Organization;
        }
    }

    // The cast only lets both overloads share one switch: nothing is written, and the caller gets
    // a const reference.
    const QString &field(const TAddressEntry &entry, int which)
    {
        return field(const_cast<TAddressEntry &>(entry), which);
    }

    // Text of a file whose code is not declared: one decision for the whole file.
    QString fileText(QByteArrayView bytes)
    {
        // Left in, the byte order mark could become part of the first property name, which would
        // then not equal BEGIN, and the first card would be passed over.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
        return Charset::autoToString(bytes);
    }

    // The person of a card or row as the message names them.
    QString whoOf(const TAddressEntry &entry, const QString &fallback)
    {
        // The entry's own name comes first, then the fallback, then the home and the work address.
        // With none of them the result is empty, and describeLosses counts the item without naming
        // it.
        QString name = QString(entry.FirstName + u' ' + entry.LastName).trimmed();
        if (name.isEmpty())
            name = fallback;
        if (name.isEmpty())
            name = !entry.HomeEMail.isEmpty() ? entry.HomeEMail : entry.WorkEMail;
        return name;
    }

    // A whole name into first and last name as senders are added; a single word is a last
    // name, so the entry is found under its letter.
    void splitWholeName(const QString &whole, TAddressEntry &entry)
    {
        // SplitPersonName cuts at the first blank, so runs of blanks have to shrink to one before
        // it: "Ann  B. Lee" then gives "Ann B." and "Lee". For a single word it returns two empty
        // parts, and the word itself becomes the last name.
        const QString name = whole.simplified();
        const auto [first, last] = SplitPersonName(name);
        entry.FirstName = first;
        entry.LastName = first.isEmpty() && last.isEmpty() ? name : last;
    }

    // Adds the entry of one card or row, naming what its fields cut, or drops an empty one.
    void finishItem(TExchangeImport &result, int item, TAddressEntry entry, const QString &who,
        qsizetype firstLoss)
    {
        // The order of the steps matters: the text is cleaned before its length is tested, as
        // trimming can bring a field back within its capacity, and the test comes before the cut,
        // which would hide what was lost.
        for (int which = 0; which < FieldCount; ++which) {
            // A field is one line: an escaped line break or a tab of the file becomes a blank,
            // so that no recipient line or list row is split by it.
            QString &text = field(entry, which);
            for (QChar &c : text) {
                if (c.category() == QChar::Other_Control)
                    c = u' ';
            }
            text = text.trimmed();
        }
        const QString name = whoOf(entry, who);
        // The losses from firstLoss on belong to this item. They were noted while its fields were
        // still being read, before the name was settled, so the name is filled in here.
        for (qsizetype i = firstLoss; i < result.losses.size(); ++i)
            result.losses[i].who = name;
        bool empty = true;
        for (int which = 0; which < FieldCount; ++which) {
            const QString &text = field(entry, which);
            empty = empty && text.isEmpty();
            // A last name of 30 letters that take two bytes each needs 60 bytes, more than its 40,
            // and is reported as cut.
            if (!Utf8::fits(text, Capacities[which]))
                result.losses.append({ item, name, fieldLabels().at(which), TExchangeLoss::Cut });
        }
        if (empty) {
            // An empty field name marks the loss of the whole item. A card that holds only a
            // telephone number leaves two losses, one for TEL and this one.
            result.losses.append({ item, name, QString(), TExchangeLoss::Dropped });
            return;
        }
        // A cut may end in a blank, which a field never keeps at its ends.
        entry = AddressEntryCodec::fitted(entry);
        for (int which = 0; which < FieldCount; ++which)
            field(entry, which) = field(entry, which).trimmed();
        // The fields now fit their record, so encoding the entry later cuts nothing more.
        result.entries.append(entry);
    }

    // ---- vCard ------------------------------------------------------------------------------

    struct Property
    {
        QString name; // upper case, group dropped
        QHash<QString, QStringList> params; // upper-case names; 2.1's bare values are TYPE
        QString value; // still escaped
    };

    // RFC 6350 section 3.4: "\\", "\,", "\;" and "\n" (either case) within a text value.
    QString unescape(QStringView text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // The character after a backslash is taken as it is, apart from n and N: "a\,b" gives
            // "a,b". A backslash at the very end has nothing to escape and stays in the text.
            if (c == u'\\' && i + 1 < text.size()) {
                const QChar next = text[++i];
                out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
            } else {
                out += c;
            }
        }
        return out;
    }

    // value split at each separator that no backslash escapes, the parts still escaped.
    QStringList splitUnescaped(QStringView value, QChar separator)
    {
        QStringList parts;
        qsizetype start = 0;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // Skipping the backslash together with the next character keeps "a\;b;c" as the two
            // parts "a\;b" and "c". It also pairs up double backslashes, so the separator in
            // "a\\;b" does split. Callers have to split before they unescape, since afterwards
            // both kinds of separator look alike.
            if (value[i] == u'\\') {
                ++i;
            } else if (value[i] == separator) {
                parts.append(value.sliced(start, i - start).toString());
                start = i + 1;
            }
        }
        // This runs for an empty value as well, so the list has at least one part.
        parts.append(value.sliced(start).toString());
        return parts;
    }

    // The components of a structured value (N, ADR, ORG), still escaped: a component may
    // itself be a list (RFC 6350 section 6.2.2).
    QStringList components(QStringView value)
    {
        return splitUnescaped(value, u';');
    }

    // A list value (NICKNAME, and each component of N): its non-empty values.
    QStringList listValues(QStringView value)
    {
        QStringList parts;
        for (const QString &part : splitUnescaped(value, u',')) {
            if (QString text = unescape(part).trimmed(); !text.isEmpty())
                parts.append(text);
        }
        return parts;
    }

    // A separator between double quotes belongs to the value: TYPE="a;b";PREF=1 splits into
    // TYPE="a;b" and PREF=1. The quotes stay in the parts for parseProperty to strip, and after an
    // unclosed quote the rest of the text is one part.
    QStringList splitOutsideQuotes(QStringView text, QChar separator)
    {
        QStringList parts;
        bool quoted = false;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'"')
                quoted = !quoted;
            else if (text[i] == separator && !quoted) {
                parts.append(text.sliced(start, i - start).toString());
                start = i + 1;
            }
        }
        parts.append(text.sliced(start).toString());
        return parts;
    }

    // Cuts a logical line at its first colon outside quotes into name, parameters and value.
    // "item1.EMAIL;TYPE=home,pref:x" gives the name EMAIL, the TYPE values "home" and "pref" and
    // the value "x", which is left escaped because only importCard knows whether it is a list, a
    // structure or plain text.
    bool parseProperty(const QString &line, Property &property)
    {
        bool quoted = false;
        qsizetype colon = -1;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == u'"')
                quoted = !quoted;
            else if (line[i] == u':' && !quoted) {
                colon = i;
                break;
            }
        }
        // Without a colon, or with one as the first character, the line has no property name, and
        // importVCard skips it.
        if (colon <= 0)
            return false;
        const QStringList head = splitOutsideQuotes(QStringView(line).first(colon), u';');
        QString name = head.first().trimmed().toUpper();
        if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
            name = name.mid(dot + 1); // "item1.EMAIL": the group only ties properties together
        property.name = name;
        property.params.clear();
        for (qsizetype i = 1; i < head.size(); ++i) {
            const QString &param = head[i];
            const qsizetype eq = param.indexOf(u'=');
            const QString key
                = eq < 0 ? QStringLiteral("TYPE") : param.left(eq).trimmed().toUpper();
            const QString values = eq < 0 ? param : param.mid(eq + 1);
            for (QString v : splitOutsideQuotes(values, u',')) {
                v = v.trimmed();
                // A lone quote both starts and ends with a quote, hence the test of the length.
                if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                    v = v.mid(1, v.size() - 2);
                // Appending makes "TYPE=home;TYPE=pref" and "TYPE=home,pref" end in the same list.
                property.params[key].append(eq < 0 ? v.toUpper() : v);
            }
        }
        property.value = line.mid(colon + 1);
        return true;
    }

    // Values written after "TYPE=" keep the case of the file, so they are compared without regard
    // to it.
    bool hasType(const Property &property, QStringView type)
    {
        for (const QString &t : property.params.value(QStringLiteral("TYPE"))) {
            if (t.compare(type, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // TYPE is searched too, because parseProperty files the bare form "NOTE;QUOTED-PRINTABLE:"
    // there.
    bool isQuotedPrintable(const Property &property)
    {
        const QStringList encodings = property.params.value(QStringLiteral("ENCODING"))
            + property.params.value(QStringLiteral("TYPE"));
        for (const QString &e : encodings) {
            if (e.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    // vCard 2.1 section 2.1.3: a quoted-printable value in its own charset; its soft line
    // breaks were joined when the lines were read.
    void decodeQuotedPrintable(Property &property)
    {
        // The charset applies to bytes, so the value is decoded to bytes first: "=C3=A9" is two
        // bytes, which CHARSET=UTF-8 makes one letter. When no charset is given, it is decided
        // from the bytes of this value alone. Backslash escapes are still in the result and are
        // undone later, as for other values.
        QByteArray bytes;
        QuotedPrintable::decodeLine(property.value.toUtf8(), bytes);
        const QString charset = property.params.value(QStringLiteral("CHARSET")).value(0);
        property.value = charset.isEmpty()
            ? Charset::autoToString(bytes)
            : QString::fromUtf8(Charset::toUtf8(charset.toLatin1(), bytes));
    }

    // The logical lines of a vCard file: folded lines joined (RFC 6350 section 3.2), and the
    // soft line breaks of quoted-printable values (a line ending in "=") too.
    QStringList logicalLines(const QString &text)
    {
        QStringList lines;
        const QByteArray utf8 = text.toUtf8();
        for (const QByteArrayView raw : TextLines::split(utf8)) {
            QString line = QString::fromUtf8(raw);
            // Only the first blank or tab is the mark of a folded line; what follows is text.
            // "NOTE:ab" and then "  cd" join to "NOTE:ab cd".
            if (!lines.isEmpty() && (line.startsWith(u' ') || line.startsWith(u'\t'))) {
                lines.last() += QStringView(line).sliced(1);
                continue;
            }
            // The encoding is looked for only before the first colon, among the parameters.
            // Without that test a base64 value, which often ends in "=", would swallow the
            // property after it. The joined line may end in "=" again and then takes the next one
            // too.
            if (!lines.isEmpty() && lines.last().endsWith(u'=')
                && lines.last()
                       .section(u':', 0, 0)
                       .contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)) {
                lines.last().chop(1);
                lines.last() += line;
                continue;
            }
            lines.append(line);
        }
        return lines;
    }

    // importCard passes over these without a word, while other properties it does not read are
    // reported as losses when they hold a value. The names have to be in upper case, as
    // parseProperty makes them.
    const QStringList &ignoredProperties()
    {
        // What describes the card rather than the person.
        static const QStringList names = { QStringLiteral("BEGIN"), QStringLiteral("END"),
            QStringLiteral("VERSION"), QStringLiteral("PRODID"), QStringLiteral("UID"),
            QStringLiteral("REV"), QStringLiteral("KIND"), QStringLiteral("SOURCE"),
            QStringLiteral("CLIENTPIDMAP"), QStringLiteral("X-ABUID"), QStringLiteral("X-ABLABEL"),
            QStringLiteral("X-ABSHOWAS") };
        return names;
    }

    // The properties of one outermost card in the order of the file. That order counts when a
    // property is repeated: the first nickname and organisation stay, but the last N that holds a
    // name wins.
    struct Card
    {
        QList<Property> properties;
    };

    // Sorts the properties in one pass, then hands out the addresses, and only then decides
    // whether FN supplies the name. That decision has to wait, as FN is compared with the
    // nickname, the organisation and the addresses, which may stand after it in the card.
    void importCard(TExchangeImport &result, int item, const Card &card)
    {
        const qsizetype firstLoss = result.losses.size();
        // Each kind of loss is noted once for a card: three TEL lines leave one loss. The search
        // starts at firstLoss, so the same loss of an earlier card does not hide this one.
        auto drop = [&](const QString &what) {
            for (qsizetype i = firstLoss; i < result.losses.size(); ++i) {
                if (result.losses[i].what == what)
                    return;
            }
            result.losses.append({ item, QString(), what, TExchangeLoss::Dropped });
        };

        TAddressEntry entry;
        QString fullName;
        bool named = false;
        // The pointers lead into card.properties, which must stay unchanged until the addresses
        // are placed.
        QList<const Property *> homes, works, others;
        for (const Property &property : card.properties) {
            const QString &name = property.name;
            if (name == u"N") {
                // The components are family name, given names, additional names, prefix and
                // suffix. value() gives an empty text for one that is missing, so the short
                // "N:Lee;Ann;B." works too and yields the last name "Lee" and the first name "Ann
                // B.".
                const QStringList parts = components(property.value);
                const QString family = listValues(parts.value(0)).join(u' ');
                QStringList given = listValues(parts.value(1));
                given += listValues(parts.value(2));
                // An N of nothing but separators leaves named false, so that FN can still supply
                // the name.
                if (!family.isEmpty() || !given.isEmpty()) {
                    named = true;
                    entry.LastName = family;
                    entry.FirstName = given.join(u' ');
                }
                if (!listValues(parts.value(3)).isEmpty() || !listValues(parts.value(4)).isEmpty())
                    drop(QStringLiteral("N (prefix, suffix)"));
            } else if (name == u"FN") {
                fullName = unescape(property.value).trimmed();
            } else if (name == u"NICKNAME") {
                const QStringList nicks = listValues(property.value);
                if (!nicks.isEmpty() && entry.Nickname.isEmpty())
                    entry.Nickname = nicks.first();
                // Only one nickname can be kept, so further values are a loss; a later line that
                // just repeats the kept one is not.
                if (nicks.size() > 1 || (!nicks.isEmpty() && entry.Nickname != nicks.first()))
                    drop(QStringLiteral("NICKNAME"));
            } else if (name == u"EMAIL") {
                // An empty address kept in the lists could be left over at the end and be reported
                // as a lost one.
                if (unescape(property.value).trimmed().isEmpty())
                    continue;
                // An address typed as both home and work does not tell which field it belongs to,
                // so it joins the untyped ones.
                if (hasType(property, u"home") && !hasType(property, u"work"))
                    homes.append(&property);
                else if (hasType(property, u"work") && !hasType(property, u"home"))
                    works.append(&property);
                else
                    others.append(&property);
            } else if (name == u"ORG") {
                // The first component names the organisation, the others its units:
                // "ORG:Firm;Sales" keeps "Firm" and reports a loss. A second ORG line without
                // units is a loss only when its name differs from the one kept.
                const QStringList parts = components(property.value);
                const QString name = unescape(parts.value(0)).trimmed();
                if (entry.Organization.isEmpty())
                    entry.Organization = name;
                bool more = entry.Organization != name;
                for (qsizetype i = 1; i < parts.size(); ++i)
                    more = more || !parts[i].trimmed().isEmpty();
                if (more)
                    drop(QStringLiteral("ORG"));
            } else if (!ignoredProperties().contains(name)
                && !unescape(property.value).trimmed().isEmpty()) {
                drop(name);
            }
        }

        // A typed address goes to its own field; untyped ones fill what is left, home first.
        QList<const Property *> rest;
        // An address leaves its list only when it gets a field, so whatever remains in the lists
        // is still to be placed or reported.
        auto place = [&](QList<const Property *> &addresses, QString &slot) {
            if (!addresses.isEmpty() && slot.isEmpty())
                slot = unescape(addresses.takeFirst()->value).trimmed();
        };
        place(homes, entry.HomeEMail);
        place(works, entry.WorkEMail);
        // The leftovers are gathered after the typed addresses have had their turn. With two home
        // addresses and no work address, the first fills the home field and the second ends up
        // here and fills the work field; a third would be reported.
        rest = homes + works + others;
        place(rest, entry.HomeEMail);
        place(rest, entry.WorkEMail);
        if (!rest.isEmpty())
            drop(QStringLiteral("EMAIL"));

        // A card without a name has a formatted name all the same (it may not be empty):
        // the nickname, organisation or address again, which is no name to file.
        if (!named && !fullName.isEmpty() && fullName != entry.Nickname
            && fullName != entry.Organization && fullName != entry.HomeEMail
            && fullName != entry.WorkEMail)
            splitWholeName(fullName, entry);

        // FN is passed on even when it was not filed as a name, so that a message about a nameless
        // card can still quote it.
        finishItem(result, item, entry, fullName, firstLoss);
    }

    // ---- CSV --------------------------------------------------------------------------------

    // RFC 4180 records; a row end is CR LF, LF or CR outside quotes. False when a quoted field
    // is still open at the end.
    bool csvRecords(const QString &text, QList<QStringList> &records)
    {
        QStringList record;
        QString cell;
        bool quoted = false;
        bool any = false; // the record has begun
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            // Between quotes, commas and line ends are plain text. A doubled quote stands for one
            // quote, and a single one ends the quoted part: "a ""b"", c" is the one cell a "b", c.
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        cell += u'"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    cell += c;
                }
                continue;
            }
            // A quote opens a quoted part only while the cell is empty; in 5" disk it is an
            // ordinary character. Setting any makes a row that holds just "" count as a row.
            if (c == u'"' && cell.isEmpty()) {
                quoted = true;
                any = true;
            } else if (c == u',') {
                record.append(cell);
                cell.clear();
                // A comma promises one more cell, even an empty one: "a," at the end of a row
                // gives two cells.
                any = true;
            } else if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                    ++i;
                // A blank line gives no record, so the row numbers in the losses do not count it.
                if (any || !cell.isEmpty()) {
                    record.append(cell);
                    records.append(record);
                }
                record.clear();
                cell.clear();
                any = false;
            } else {
                cell += c;
                any = true;
            }
        }
        // An open quote has taken all the text after it into one cell, so importCsv refuses the
        // file rather than use the records before it.
        if (quoted)
            return false;
        // The last row may end without a line break.
        if (any || !cell.isEmpty()) {
            record.append(cell);
            records.append(record);
        }
        return true;
    }

    // The first six values equal the field numbers, so such a column can be handed to field() as
    // it is. The last three start at FieldCount and stand for no single field.
    enum Column
    {
        ColumnLast = LastName,
        ColumnFirst = FirstName,
        ColumnHome = HomeEMail,
        ColumnWork = WorkEMail,
        ColumnNick = Nickname,
        ColumnOrg = Organization,
        ColumnMiddle,
        ColumnWhole,
        ColumnUnknown
    };

    // Dropping all but letters and digits makes spellings meet: "E-Mail", "e_mail" and "Email"
    // give "email", and "E-mail 1 - Value" gives "email1value". A header without a letter or digit
    // gives an empty key, which no column has.
    QString headerKey(const QString &header)
    {
        QString key;
        for (const QChar c : header) {
            if (c.isLetterOrNumber())
                key += c.toLower();
        }
        return key;
    }

    // Our own header and the names other clients' exports use for the same thing.
    Column columnOf(const QString &header)
    {
        // The keys have to be written as headerKey produces them, or they are never found. The six
        // labels of fieldLabels() must stay covered, so that an exported file can be read again:
        // "Home E-Mail" is looked up as "homeemail".
        static const QHash<QString, Column> known = {
            { QStringLiteral("lastname"), ColumnLast },
            { QStringLiteral("familyname"), ColumnLast },
            { QStringLiteral("surname"), ColumnLast },
            { QStringLiteral("firstname"), ColumnFirst },
            { QStringLiteral("givenname"), ColumnFirst },
            { QStringLiteral("middlename"), ColumnMiddle },
            { QStringLiteral("additionalname"), ColumnMiddle },
            { QStringLiteral("homeemail"), ColumnHome },
            { QStringLiteral("email"), ColumnHome },
            { QStringLiteral("emailaddress"), ColumnHome },
            { QStringLiteral("primaryemail"), ColumnHome },
            { QStringLiteral("email1value"), ColumnHome },
            { QStringLiteral("workemail"), ColumnWork },
            { QStringLiteral("secondaryemail"), ColumnWork },
            { QStringLiteral("email2address"), ColumnWork },
            { QStringLiteral("email2value"), ColumnWork },
            { QStringLiteral("nickname"), ColumnNick },
            { QStringLiteral("organization"), ColumnOrg },
            { QStringLiteral("organisation"), ColumnOrg },
            { QStringLiteral("organizationname"), ColumnOrg },
            { QStringLiteral("organization1name"), ColumnOrg },
            { QStringLiteral("company"), ColumnOrg },
            { QStringLiteral("displayname"), ColumnWhole },
            { QStringLiteral("name"), ColumnWhole },
            { QStringLiteral("fullname"), ColumnWhole },
        };
        return known.value(headerKey(header), ColumnUnknown);
    }

    // Only text that would break the row apart is quoted, with the quotes inside it doubled: a "b"
    // becomes "a ""b""". csvRecords undoes exactly this.
    QString csvField(const QString &text)
    {
        if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r')
            && !text.contains(u'\n'))
            return text;
        QString quoted = text;
        quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    }

    // ---- vCard output -----------------------------------------------------------------------

    QString escapeText(const QString &text)
    {
        // Without the backslashes, a semicolon in a last name would start the next component of N
        // when the card is read. Carriage returns are dropped, so CR LF comes out as a single
        // "\n".
        QString out;
        for (const QChar c : text) {
            if (c == u'\\' || c == u',' || c == u';')
                out += u'\\';
            if (c == u'\n')
                out += QStringLiteral("\\n");
            else if (c != u'\r')
                out += c;
        }
        return out;
    }

    // RFC 6350 section 3.2: lines of at most 75 bytes, never splitting a character.
    void appendFolded(QByteArray &out, const QString &line)
    {
        QByteArray bytes = line.toUtf8();
        qsizetype room = 75;
        while (bytes.size() > room) {
            // Both halves have to be valid UTF-8 by themselves, because logicalLines decodes each
            // line before it joins them.
            const qsizetype cut = Utf8::cutPoint(bytes, room);
            out += bytes.left(cut);
            out += "\r\n ";
            bytes.remove(0, cut);
            // The blank that opens a continuation line counts towards the 75 bytes. 160 bytes of
            // ASCII text thus become pieces of 75, 74 and 11.
            room = 74;
        }
        out += bytes;
        out += "\r\n";
    }

} // namespace

// Listed in the order of Field, since finishItem picks a label by field number and exportCsv
// writes them as its header row.
QStringList fieldLabels()
{
    return { QStringLiteral("Last Name"), QStringLiteral("First Name"),
        QStringLiteral("Home E-Mail"), QStringLiteral("Work E-Mail"), QStringLiteral("Nickname"),
        QStringLiteral("Organization") };
}

// Walks the logical lines while depth counts the open cards: 0 is between cards, 1 inside the card
// being gathered, more inside a nested one. Cards are numbered from 1 as they close, and those
// dropped as empty keep their number.
TExchangeImport importVCard(QByteArrayView bytes)
{
    TExchangeImport result;
    const QStringList lines = logicalLines(fileText(bytes));
    int depth = 0;
    int item = 0;
    Card card;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        Property property;
        if (!parseProperty(line, property))
            continue;
        const QString value = property.value.trimmed();
        if (property.name == u"BEGIN" && value.compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            // A card inside a card (2.1's AGENT) belongs to the outer one's property.
            if (depth++ == 0)
                card = Card();
            continue;
        }
        if (property.name == u"END" && value.compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            // An END without a BEGIN leaves depth at 0 and is passed over. The card is imported
            // only when its outermost END is reached.
            if (depth > 0 && --depth == 0)
                importCard(result, ++item, card);
            continue;
        }
        // Lines of a nested card are left out, otherwise its N or EMAIL would mix with those of
        // the outer person.
        if (depth != 1)
            continue;
        // Decoding before the property is stored means that importCard need not know about the
        // encoding.
        if (isQuotedPrintable(property))
            decodeQuotedPrintable(property);
        card.properties.append(property);
    }
    if (depth > 0)
        importCard(result, ++item, card); // the end of the last card went missing
    if (item == 0) {
        result.error = QStringLiteral("The file holds no vCard.");
        return result;
    }
    // One card is enough for this, even if it was dropped as empty; the losses then tell what
    // happened.
    result.ok = true;
    return result;
}

// The first record has to be a header, and the place of a cell in its row then decides its column.
// The errors return early, so ok is set only once all rows have been read.
TExchangeImport importCsv(QByteArrayView bytes)
{
    TExchangeImport result;
    QList<QStringList> records;
    if (!csvRecords(fileText(bytes), records)) {
        result.error = QStringLiteral("The file ends inside a quoted field.");
        return result;
    }
    if (records.isEmpty()) {
        result.error = QStringLiteral("The file is empty.");
        return result;
    }
    const QStringList header = records.takeFirst();
    QList<Column> columns;
    bool anyKnown = false;
    for (const QString &name : header) {
        columns.append(columnOf(name));
        // One known column is enough to accept the file; values under the unknown ones are
        // reported row by row.
        anyKnown = anyKnown || columns.last() != ColumnUnknown;
    }
    if (!anyKnown) {
        result.error = QStringLiteral("None of the columns of the file is known: the first row "
                                      "must name them (for example \"Last Name\", \"E-Mail\").");
        return result;
    }
    int item = 0;
    for (const QStringList &record : records) {
        ++item;
        const qsizetype firstLoss = result.losses.size();
        TAddressEntry entry;
        QString middle, whole;
        for (qsizetype i = 0; i < record.size(); ++i) {
            const QString value = record[i].trimmed();
            if (value.isEmpty())
                continue;
            // A row may be longer than the header. Its surplus cells count as unknown and are
            // reported by position, so the fifth cell under a header of four is "column 5".
            const Column column = i < columns.size() ? columns[i] : ColumnUnknown;
            QString what = i < header.size() && !header[i].trimmed().isEmpty()
                ? header[i].trimmed()
                : QStringLiteral("column %1").arg(i + 1);
            if (column == ColumnMiddle) {
                middle = value;
            } else if (column == ColumnWhole) {
                whole = value;
            } else if (column == ColumnUnknown || !field(entry, column).isEmpty()) {
                // This also covers a field that is already filled: with "Email" and "Primary
                // Email" in one file, the first of them that holds a value supplies the home
                // address and the other is reported.
                result.losses.append({ item, QString(), what, TExchangeLoss::Dropped });
            } else {
                field(entry, column) = value;
            }
        }
        // Joined after the loop, because the middle name may stand in a column before the first
        // name. Trimming removes the blank left when there is no first name.
        if (!middle.isEmpty())
            entry.FirstName = QString(entry.FirstName + u' ' + middle).trimmed();
        // The whole name is split only when the row has no name parts; otherwise it serves
        // finishItem as a fallback for messages.
        if (entry.FirstName.isEmpty() && entry.LastName.isEmpty() && !whole.isEmpty())
            splitWholeName(whole, entry);
        finishItem(result, item, entry, whole, firstLoss);
    }
    result.ok = true;
    return result;
}

QByteArray exportVCard(const QList<TAddressEntry> &entries)
{
    QByteArray out;
    for (const TAddressEntry &entry : entries) {
        appendFolded(out, QStringLiteral("BEGIN:VCARD"));
        appendFolded(out, QStringLiteral("VERSION:4.0"));
        // FN may not be empty (RFC 6350 section 6.2.1).
        QString fullName = QString(entry.FirstName + u' ' + entry.LastName).trimmed();
        // The first text that is not empty stands in for the name. importCard compares FN with
        // these same four fields, so an entry without a name comes back without one instead of
        // having its nickname filed as a last name.
        for (const QString *other :
            { &entry.Nickname, &entry.Organization, &entry.HomeEMail, &entry.WorkEMail }) {
            if (fullName.isEmpty())
                fullName = *other;
        }
        appendFolded(out, QStringLiteral("FN:") + escapeText(fullName));
        // The separators are added after escaping, so they stay separators. The three at the end
        // leave additional names, prefix and suffix empty; a middle initial is part of the first
        // name and returns there.
        appendFolded(out,
            QStringLiteral("N:") + escapeText(entry.LastName) + u';' + escapeText(entry.FirstName)
                + QStringLiteral(";;;"));
        if (!entry.Nickname.isEmpty())
            appendFolded(out, QStringLiteral("NICKNAME:") + escapeText(entry.Nickname));
        if (!entry.HomeEMail.isEmpty())
            appendFolded(out, QStringLiteral("EMAIL;TYPE=home:") + escapeText(entry.HomeEMail));
        if (!entry.WorkEMail.isEmpty())
            appendFolded(out, QStringLiteral("EMAIL;TYPE=work:") + escapeText(entry.WorkEMail));
        if (!entry.Organization.isEmpty())
            appendFolded(out, QStringLiteral("ORG:") + escapeText(entry.Organization));
        appendFolded(out, QStringLiteral("END:VCARD"));
    }
    return out;
}

// The header and the rows run through the fields in the same order, which keeps each value under
// its label. The text is UTF-8 without a byte order mark.
QByteArray exportCsv(const QList<TAddressEntry> &entries)
{
    QByteArray out;
    QStringList row;
    for (const QString &label : fieldLabels())
        row.append(csvField(label));
    out += row.join(u',').toUtf8() + "\r\n";
    for (const TAddressEntry &entry : entries) {
        row.clear();
        for (int which = 0; which < FieldCount; ++which)
            row.append(csvField(field(entry, which)));
        out += row.join(u',').toUtf8() + "\r\n";
    }
    return out;
}

// Only the end of the name decides, not the content: "list.CSV" is CSV, and a name without an
// ending is taken as vCard.
Format formatOf(const QString &path)
{
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? Format::Csv : Format::VCard;
}

TExchangeImport importFile(const QString &path)
{
    QByteArray bytes;
    TExchangeImport result;
    // The local result serves only to carry the read error; after a successful read the parser
    // returns a result of its own.
    if (!AddressBookFile::read(path, bytes, &result.error))
        return result;
    return formatOf(path) == Format::Csv ? importCsv(bytes) : importVCard(bytes);
}

bool exportFile(const QString &path, const QList<TAddressEntry> &entries, QString *error)
{
    return AddressBookFile::write(
        path, formatOf(path) == Format::Csv ? exportCsv(entries) : exportVCard(entries), error);
}

// Groups the losses by field and kind, in the order in which they first appear, and makes one line
// of each group, such as "TEL left out (2 entries: Ann Lee, Bob Ray)".
QStringList describeLosses(const QList<TExchangeLoss> &losses)
{
    struct Group
    {
        QString what;
        TExchangeLoss::Kind kind;
        QStringList who;
        QList<int> items;
    };
    QList<Group> groups;
    for (const TExchangeLoss &loss : losses) {
        auto it = std::find_if(groups.begin(), groups.end(),
            [&](const Group &g) { return g.what == loss.what && g.kind == loss.kind; });
        if (it == groups.end()) {
            groups.append({ loss.what, loss.kind, {}, {} });
            // Appending may move the groups in memory, so the iterator has to be taken anew.
            it = groups.end() - 1;
        }
        // An item counts once in a group even if it lost the same thing twice, as with two unknown
        // columns of the same header.
        if (!it->items.contains(loss.item)) {
            it->items.append(loss.item);
            it->who.append(loss.who);
        }
    }
    QStringList lines;
    for (const Group &g : groups) {
        const qsizetype n = g.items.size();
        QString count = n == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(n);
        QStringList names = g.who;
        names.removeAll(QString());
        // Names are given for up to three entries, and those without one are still counted; four
        // or more show just the number.
        if (n <= 3 && !names.isEmpty())
            count += QStringLiteral(": ") + names.join(QStringLiteral(", "));
        // This has to be tested before the kind, because an item left out whole is marked Dropped
        // like a single lost field and differs only in its empty name.
        if (g.what.isEmpty())
            lines.append(QStringLiteral("Left out, nothing to keep (%1)").arg(count));
        else if (g.kind == TExchangeLoss::Cut)
            lines.append(QStringLiteral("%1 cut short (%2)").arg(g.what, count));
        else
            lines.append(QStringLiteral("%1 left out (%2)").arg(g.what, count));
    }
    return lines;
}

} // namespace AddressExchange
