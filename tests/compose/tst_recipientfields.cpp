// The recipient fields: what a field shows is what is sent. Parts typed by hand, names picked
// from the address book, both mixed, names deleted, commas inside quotes and brackets, and the
// addresses the mail server would refuse.

#include "core/compose/recipientfields.h"

#include <QTest>

using namespace Qt::StringLiterals;
using RecipientFields::Field;

namespace {

// "address|name" per recipient, to compare whole lists in one QCOMPARE.
QStringList entries(const QList<TRecipient> &recipients)
{
    // A recipient without a name keeps the bar at the end, as in "a@x|".
    QStringList out;
    for (const TRecipient &r : recipients)
        out += r.address + u'|' + r.name;
    return out;
}

} // namespace

// Follows a recipient field from its text to the addresses that are sent. split cuts the text into
// parts, parseAddress judges one part, and resolve turns a Field, its text together with the
// "address|name" entries picked for it, into recipients or an error. fieldText goes the other way
// and writes picked entries as field text. The text decides: a picked entry counts only as long as
// the text still shows it.
class TestRecipientFields : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void address_data();
    void address();
    void resolve_data();
    void resolve();
    void fieldTextGivesThePickedEntriesBack();
    void threeFieldsStopAtTheFirstInvalidPart();
};

void TestRecipientFields::split_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("one address") << u"a@x"_s << QStringList { u"a@x"_s };
    QTest::newRow("commas split, blanks trimmed")
        << u" a@x ,b@y,  c@z "_s << QStringList { u"a@x"_s, u"b@y"_s, u"c@z"_s };
    QTest::newRow("comma inside quotes stays")
        << u"\"Smith, John\" <j@x>, b@y"_s << QStringList { u"\"Smith, John\" <j@x>"_s, u"b@y"_s };
    // split only finds where a part ends; whether the part is a valid address is for parseAddress
    // to say.
    QTest::newRow("comma inside angle brackets stays")
        << u"Ann <a,b@x>, c@y"_s << QStringList { u"Ann <a,b@x>"_s, u"c@y"_s };
    // The field reads "A \", B" <a@x>, c@y. The escaped quote does not close the quoted name, so
    // the comma behind it does not split, and the backslash stays in the part.
    QTest::newRow("escaped quote inside quotes")
        << u"\"A \\\", B\" <a@x>, c@y"_s << QStringList { u"\"A \\\", B\" <a@x>"_s, u"c@y"_s };
    QTest::newRow("empty parts left out") << u", a@x,, ,"_s << QStringList { u"a@x"_s };
    QTest::newRow("empty field") << u"   "_s << QStringList {};
}

void TestRecipientFields::split()
{
    QFETCH(QString, field);
    QFETCH(QStringList, parts);
    QCOMPARE(RecipientFields::split(field), parts);
}

void TestRecipientFields::address_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare address") << u"a@x.org"_s << true << u"a@x.org"_s << QString();
    QTest::newRow("name and address")
        << u"Ann Lee <ann@x.org>"_s << true << u"ann@x.org"_s << u"Ann Lee"_s;
    // The quotes only protect the comma, so they are taken off the name.
    QTest::newRow("quoted name with comma")
        << u"\"Smith, John\" <j@x>"_s << true << u"j@x"_s << u"Smith, John"_s;
    QTest::newRow("angle address without name") << u"<a@x>"_s << true << u"a@x"_s << QString();
    // A dot is accepted in a name without quotes, while the semicolon in the last row is refused.
    QTest::newRow("name with dot") << u"J. Smith <j@x>"_s << true << u"j@x"_s << u"J. Smith"_s;
    // Here the quotes belong to the address and stay. The same blank without quotes, as in "a
    // b@x", is refused.
    QTest::newRow("quoted local part") << u"\"a b\"@x"_s << true << u"\"a b\"@x"_s << QString();
    QTest::newRow("address literal")
        << u"a@[192.0.2.1]"_s << true << u"a@[192.0.2.1]"_s << QString();
    QTest::newRow("non-ASCII name") << u"Jürgen <j@x>"_s << true << u"j@x"_s << u"Jürgen"_s;
    QTest::newRow("no at sign") << u"Ann"_s << false << QString() << QString();
    QTest::newRow("nothing before at") << u"@x"_s << false << QString() << QString();
    QTest::newRow("nothing after at") << u"a@"_s << false << QString() << QString();
    // A forgotten comma makes the whole part invalid; neither address is picked out of it.
    QTest::newRow("two addresses without comma") << u"a@x b@y"_s << false << QString() << QString();
    QTest::newRow("blank in local part") << u"a b@x"_s << false << QString() << QString();
    QTest::newRow("angle inside the address")
        << u"Ann <a<b@x>"_s << false << QString() << QString();
    QTest::newRow("nested brackets") << u"Ann <Bob <b@x>>"_s << false << QString() << QString();
    QTest::newRow("text after the brackets")
        << u"Ann <a@x> more"_s << false << QString() << QString();
    QTest::newRow("unclosed bracket") << u"Ann <a@x"_s << false << QString() << QString();
    // SMTP commands end at a line break, so an address holding one could put a second command,
    // here another RCPT TO, into the session.
    QTest::newRow("CR in the address")
        << u"a@x\rRCPT TO:<b@y>"_s << false << QString() << QString();
    QTest::newRow("LF in the address") << u"Ann <a@x\nb@y>"_s << false << QString() << QString();
    QTest::newRow("NUL in the address")
        << (u"a@x"_s + QChar(0) + u"y"_s) << false << QString() << QString();
    QTest::newRow("double dot") << u"a..b@x"_s << false << QString() << QString();
    QTest::newRow("unclosed quote in name") << u"\"Ann <a@x>"_s << false << QString() << QString();
    QTest::newRow("special in name") << u"Ann; Lee <a@x>"_s << false << QString() << QString();
}

void TestRecipientFields::address()
{
    QFETCH(QString, part);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    QFETCH(QString, name);
    const std::optional<TRecipient> parsed = RecipientFields::parseAddress(part);
    QCOMPARE(parsed.has_value(), valid);
    // A refused part gives an empty optional, so there is no address or name to compare, and the
    // empty columns of those rows only fill the table.
    if (valid) {
        QCOMPARE(parsed->address, address);
        QCOMPARE(parsed->name, name);
    }
}

void TestRecipientFields::resolve_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QStringList>("sent"); // address|name per recipient
    QTest::addColumn<QString>("error");

    // One picked entry, used by the rows that edit, delete or add to the text around it.
    const QStringList ann { u"ann@x|Ann Lee"_s };
    QTest::newRow("typed alone") << u"a@x"_s << QStringList {} << QStringList { u"a@x|"_s }
                                 << QString();
    // The name is parted from the address, so the server is given b@y and not the whole typed
    // text.
    QTest::newRow("typed with name is split, never one RCPT")
        << u"Bob <b@y>"_s << QStringList {} << QStringList { u"b@y|Bob"_s } << QString();
    // "Ann Lee" is no address by itself; it is accepted only because it matches the name of a
    // picked entry. The row for a name typed without picking shows the same text refused.
    QTest::newRow("picked alone") << u"Ann Lee"_s << ann << QStringList { u"ann@x|Ann Lee"_s }
                                  << QString();
    QTest::newRow("typed beside picked is kept")
        << u"Ann Lee, b@y"_s << ann << QStringList { u"ann@x|Ann Lee"_s, u"b@y|"_s } << QString();
    // The entry is still in the picked list, but the text no longer shows it, so Ann gets nothing.
    QTest::newRow("deleted name is dropped")
        << u"b@y"_s << ann << QStringList { u"b@y|"_s } << QString();
    QTest::newRow("emptied field sends nothing") << u""_s << ann << QStringList {} << QString();
    QTest::newRow("field order, not pick order")
        << u"Bo Ek, Ann Lee"_s << QStringList { u"ann@x|Ann Lee"_s, u"bo@z|Bo Ek"_s }
        << QStringList { u"bo@z|Bo Ek"_s, u"ann@x|Ann Lee"_s } << QString();
    // Both entries show the same name, so the text cannot tell which one was deleted. The one that
    // is left takes the first in picked order, home@x.
    QTest::newRow("two addresses of one person, one name deleted")
        << u"Ann Lee"_s << QStringList { u"home@x|Ann Lee"_s, u"work@x|Ann Lee"_s }
        << QStringList { u"home@x|Ann Lee"_s } << QString();
    // Each part uses up one entry, so the second "Ann Lee" stands for work@x and not for home@x
    // again.
    QTest::newRow("two addresses of one person, both kept")
        << u"Ann Lee, Ann Lee"_s << QStringList { u"home@x|Ann Lee"_s, u"work@x|Ann Lee"_s }
        << QStringList { u"home@x|Ann Lee"_s, u"work@x|Ann Lee"_s } << QString();
    QTest::newRow("picked entry without bar shows its address")
        << u"c@z"_s << QStringList { u"c@z"_s } << QStringList { u"c@z|"_s } << QString();
    // Shown without quotes, the name would be split at its comma into "Lee" and "Ann", and neither
    // part would match the entry.
    QTest::newRow("picked name with comma shown quoted")
        << u"\"Lee, Ann\", b@y"_s << QStringList { u"ann@x|Lee, Ann"_s }
        << QStringList { u"ann@x|Lee, Ann"_s, u"b@y|"_s } << QString();
    QTest::newRow("name typed without picking is invalid")
        << u"Ann Lee"_s << QStringList {} << QStringList {}
        << u"This is not a valid address: Ann Lee"_s;
    // The match needs the full name. "Ann Le" is then read as a typed address and fails.
    QTest::newRow("edited name is no longer the entry")
        << u"Ann Le"_s << ann << QStringList {} << u"This is not a valid address: Ann Le"_s;
    // The good parts before and after the bad one are not sent either, and the error names only
    // the bad part.
    QTest::newRow("one invalid part stops the field")
        << u"a@x, nonsense, b@y"_s << QStringList {} << QStringList {}
        << u"This is not a valid address: nonsense"_s;
    // Being picked does not excuse an entry from the address check. The message shows "Eve", the
    // text the user sees in the field, not the address behind it.
    QTest::newRow("picked entry with a bad address")
        << u"Eve"_s << QStringList { u"e<v>e@x|Eve"_s } << QStringList {}
        << u"This is not a valid address: Eve"_s;
    // A recipient list file line in the written form shows quoted; typed unquoted it is an
    // address of its own.
    QTest::newRow("loaded line in written form")
        << u"\"Ann <a@x>\", Ann <a@x>"_s << QStringList { u"Ann <a@x>"_s } << QStringList {}
        << u"This is not a valid address: \"Ann <a@x>\""_s;
}

void TestRecipientFields::resolve()
{
    QFETCH(QString, text);
    QFETCH(QStringList, picked);
    QFETCH(QStringList, sent);
    QFETCH(QString, error);
    const RecipientFields::Resolved r = RecipientFields::resolve(Field { text, picked });
    QCOMPARE(r.error, error);
    if (error.isEmpty()) {
        QCOMPARE(entries(r.recipients), sent);
        // entries and recipients run in parallel: the same index means the same person. The equal
        // sizes also keep at(i) in the loop within both lists.
        QCOMPARE(r.entries.size(), r.recipients.size());
        for (qsizetype i = 0; i < r.entries.size(); ++i)
            QCOMPARE(TRecipient::fromEntry(r.entries.at(i)), r.recipients.at(i));
    }
}

void TestRecipientFields::fieldTextGivesThePickedEntriesBack()
{
    // The field the address button writes must resolve to exactly the entries picked.
    const QStringList picked { u"ann@x|Ann Lee"_s, u"j@y|Smith, \"JJ\" John"_s, u"bare@z"_s,
        u"w@v|<Odd>"_s };
    // These names are awkward to show: one has a comma and quotes, one entry has no name, and
    // "<Odd>" looks like an address in brackets. The entries are compared as the original strings,
    // so "bare@z" has to return without a bar added.
    const QString text = RecipientFields::fieldText(picked);
    const RecipientFields::Resolved r = RecipientFields::resolve(Field { text, picked });
    QCOMPARE(r.error, QString());
    QCOMPARE(r.entries, picked);
}

void TestRecipientFields::threeFieldsStopAtTheFirstInvalidPart()
{
    // This overload takes To, cc and Bcc together, each field with its own picked entries. Only
    // the first has one here; the others are typed.
    const RecipientFields::Recipients ok
        = RecipientFields::resolve(Field { u"Ann Lee"_s, { u"ann@x|Ann Lee"_s } },
            Field { u"c@y"_s, {} }, Field { u"B <b@z>"_s, {} });
    QCOMPARE(ok.error, QString());
    QCOMPARE(entries(ok.to), QStringList { u"ann@x|Ann Lee"_s });
    QCOMPARE(entries(ok.cc), QStringList { u"c@y|"_s });
    QCOMPARE(entries(ok.bcc), QStringList { u"b@z|B"_s });

    // Both cc and Bcc are bad, and the error names the cc part, the first in field order. The
    // valid a@x in To is dropped from the result too, so the message cannot go to some of its
    // recipients only.
    const RecipientFields::Recipients bad = RecipientFields::resolve(
        Field { u"a@x"_s, {} }, Field { u"cc-wrong"_s, {} }, Field { u"bcc-wrong"_s, {} });
    QCOMPARE(bad.error, u"This is not a valid address: cc-wrong"_s);
    QVERIFY(bad.isEmpty()); // nothing may be sent
}

QTEST_GUILESS_MAIN(TestRecipientFields)
#include "tst_recipientfields.moc"
