// Reading a stored header block back: what BuildHeaderBlock writes comes back as the same
// recipients, subject and text, and lines written by hand follow the same rules.

#include "core/compose/headerblock.h"
#include "core/compose/headerblockparse.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Recipients = QList<TRecipient>;

// Checks ParseHeaderBlock from two sides. roundTrip passes its recipients, subject and text
// through BuildHeaderBlock and expects the parser to return the same values, so a change to the
// written form that the parser does not follow fails here. handWritten feeds the parser lines
// directly, among them forms that the builder does not write, and so fixes how strictly field
// names are matched and how names and addresses are told apart.
class tst_HeaderBlockParse : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<Recipients>("to");
        QTest::addColumn<Recipients>("cc");
        QTest::addColumn<Recipients>("bcc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("text");
        QTest::newRow("names, one list each")
            << Recipients({ { u"bob@example.org"_s, u"Bob Example"_s } })
            << Recipients({ { u"carol@example.org"_s, u"Carol"_s } })
            << Recipients({ { u"dave@example.org"_s, u"Dave"_s } }) << u"Hello"_s
            << QStringList({ u"one"_s, u"two"_s });
        QTest::newRow("no names, two To lines, no subject")
            << Recipients({ { u"a@example.org"_s, {} }, { u"b@example.org"_s, {} } })
            << Recipients() << Recipients() << QString() << QStringList({ u"text"_s });
        // The subject line reads "Subject: Subject: inside", and only the first prefix may be
        // removed. The text starts with an empty line of its own right behind the separating one,
        // so just one is dropped, and the "To:" line after it is text, not a recipient.
        QTest::newRow("comma and colon in a name, header-like text")
            << Recipients({ { u"doe@example.org"_s, u"Doe, John: Sales"_s } }) << Recipients()
            << Recipients() << u"Subject: inside"_s
            << QStringList({ QString(), u"To: x@example.org"_s, QString(), u"end"_s });
        QTest::newRow("no text") << Recipients({ { u"a@example.org"_s, u"A"_s } }) << Recipients()
                                 << Recipients() << u"s"_s << QStringList();
    }

    void roundTrip()
    {
        QFETCH(Recipients, to);
        QFETCH(Recipients, cc);
        QFETCH(Recipients, bcc);
        QFETCH(QString, subject);
        QFETCH(QStringList, text);
        HeaderBlockInput in;
        in.fromName = u"Ann"_s;
        in.fromAddress = u"ann@example.org"_s;
        in.to = to;
        in.cc = cc;
        in.bcc = bcc;
        in.subject = subject;
        // Stands in the line "Organization: To: not a recipient", so a parser that looks for "To:
        // " anywhere in a line would find one recipient too many.
        in.organization = u"To: not a recipient"_s;
        // Only fills the Date line; the values compared below do not include it.
        in.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        in.text = text;
        const ParsedHeaderBlock block = ParseHeaderBlock(BuildHeaderBlock(in, QLocale::c()));
        QCOMPARE(block.to, to);
        QCOMPARE(block.cc, cc);
        QCOMPARE(block.bcc, bcc);
        QCOMPARE(block.subject, subject);
        QCOMPARE(block.text, text);
    }

    void handWritten_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Recipients>("to");
        QTest::addColumn<Recipients>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("text");
        QTest::newRow("letters as written only")
            << QStringList({ u"TO: a@example.org"_s, u"Cc: b@example.org"_s, u"cc: c@example.org"_s,
                   u"To:d@example.org"_s, QString(), u"t"_s })
            << Recipients() << Recipients({ { u"c@example.org"_s, {} } }) << QString()
            << QStringList({ u"t"_s });
        QTest::newRow("first subject counts")
            << QStringList({ u"Subject: one"_s, u"Subject: two"_s, QString() }) << Recipients()
            << Recipients() << u"one"_s << QStringList();
        // With no address in the line, the name fills both fields, so Bob becomes address and name
        // alike. These lines also have no empty line, and the text is then empty.
        QTest::newRow("a name alone stands for the address")
            << QStringList({ u"To: \"Bob\" <>"_s, u"To: (Carol)"_s })
            << Recipients({ { u"Bob"_s, u"Bob"_s }, { u"Carol"_s, u"Carol"_s } }) << Recipients()
            << QString() << QStringList();
        // The first empty line ends the fields; the second is already text, so one empty line is
        // expected.
        QTest::newRow("address and parenthesised name")
            << QStringList({ u"To: bob@example.org (Bob)"_s, QString(), QString() })
            << Recipients({ { u"bob@example.org"_s, u"Bob"_s } }) << Recipients() << QString()
            << QStringList({ QString() });
    }

    void handWritten()
    {
        QFETCH(QStringList, lines);
        QFETCH(Recipients, to);
        QFETCH(Recipients, cc);
        QFETCH(QString, subject);
        QFETCH(QStringList, text);
        // No row has a Bcc line, so that list has no column and is not compared.
        const ParsedHeaderBlock block = ParseHeaderBlock(lines);
        QCOMPARE(block.to, to);
        QCOMPARE(block.cc, cc);
        QCOMPARE(block.subject, subject);
        QCOMPARE(block.text, text);
    }
};

QTEST_GUILESS_MAIN(tst_HeaderBlockParse)
#include "tst_headerblockparse.moc"
