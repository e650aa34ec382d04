// The catalogue rules and its changes, in both copies and on disk.

#include "core/settings/settings.h"
#include "core/store/catalogue.h"
#include "core/store/mailbox.h"
#include "storetestutil.h"
#include "tempstore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace MailBoxCatalogue;

namespace {

// A store on disk and the settings that go with it, both starting from the same default catalogue.
// Each test builds its own, so changes do not carry over.
struct Fixture : TempStore
{
    TSettings settings;

    // The base class is constructed first, so the catalogue member is ready when the settings copy
    // it. Both copies must start out equal, because the tests compare them after every change.
    Fixture() : TempStore(defaultCatalogue())
    {
        settings.Mailboxes = catalogue;
        settings.LastMailbox = DefaultLastMailbox;
    }
    // A mailbox counts as present only if both its files exist, the .mbx and the .idx.
    bool files(const QString &name) const
    {
        return QFile::exists(dir + name + QStringLiteral(".mbx"))
            && QFile::exists(dir + name + QStringLiteral(".idx"));
    }
};

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultCatalogueAndFirstStart();
    void addMailBox();
    void addRefused_data();
    void addRefused();
    void fileNameField_data();
    void fileNameField();
    void deleteMailBox();
    void changeDescription();
    void texts();
};

void TestCatalogue::defaultCatalogueAndFirstStart()
{
    Fixture f;
    QCOMPARE(f.settings.Mailboxes,
        (QStringList { QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
            QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") }));
    // Nothing has been added yet, so the files of the four default mailboxes must come from
    // opening the store.
    for (const char *name : { "m0", "m1", "m2", "m3" })
        QVERIFY(f.files(QLatin1String(name)));
    QCOMPARE(descriptions(f.settings.Mailboxes).at(2), QStringLiteral("Trash Can"));
    // A line without "=" has no file name. Otherwise the first "=" divides the line and later ones
    // belong to the description, so "a=b=c" gives "b=c".
    QCOMPARE(lineFileName(QStringLiteral("noequals")), QString());
    QCOMPARE(lineDescription(QStringLiteral("a=b=c")), QStringLiteral("b=c"));
    // A description read from a line is limited to 999 characters, far above the 80 allowed when a
    // mailbox is added.
    QCOMPARE(lineDescription(QStringLiteral("a=") + QString(1200, QLatin1Char('d'))).size(), 999);
}

void TestCatalogue::addMailBox()
{
    Fixture f;
    // The namespace has to be spelled out: inside this class the plain name finds the test slot,
    // which hides the function of the same name.
    const Result r = MailBoxCatalogue::addMailBox(
        f.settings, *f.store, QStringLiteral("work"), QStringLiteral("Work mail"));
    QVERIFY(r.ok);
    QCOMPARE(f.settings.Mailboxes.size(), 5);
    QCOMPARE(f.settings.Mailboxes.last(), QStringLiteral("work=Work mail"));
    QCOMPARE(f.store->MailBoxes(), f.settings.Mailboxes);
    // LastMailbox is the zero-based index of the last line: five mailboxes give 4. Mailbox numbers
    // count from 1, so the new one is selected as 5 below.
    QCOMPARE(f.settings.LastMailbox, 4);
    // A new index holds only its header, with all values zero, and the message file is empty.
    QCOMPARE(StoreTest::readAll(f.dir + QStringLiteral("work.idx")), StoreTest::header(0, 0, 0, 0));
    QCOMPARE(StoreTest::readAll(f.dir + QStringLiteral("work.mbx")), QByteArray());
    f.store->setCurrentMailBoxNumber(5);
    QCOMPARE(f.store->CurrentMailBoxName(), QStringLiteral("work"));
    // A description is cut to 80 characters.
    QVERIFY(MailBoxCatalogue::addMailBox(
        f.settings, *f.store, QStringLiteral("long"), QString(90, QLatin1Char('x')))
                .ok);
    QCOMPARE(f.store->GetMailBoxDescription(6).size(), 80);
}

// Each row pairs an unusable input with the exact message expected. The m1 rows rely on the
// default mailboxes that the fixture creates.
void TestCatalogue::addRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file name") << QString() << QStringLiteral("d") << fillInBothFieldsText();
    QTest::newRow("empty description")
        << QStringLiteral("x") << QString() << fillInBothFieldsText();
    QTest::newRow("existing .mbx, same case")
        << QStringLiteral("m1") << QStringLiteral("d") << fileExistsText(QStringLiteral("m1"));
    // File names are compared without regard to case, so M1 collides with m1. The message repeats
    // the name as it was typed.
    QTest::newRow("existing .mbx, other case")
        << QStringLiteral("M1") << QStringLiteral("d") << fileExistsText(QStringLiteral("M1"));
    // These two names are refused although no such mailbox exists, with a message of their own.
    QTest::newRow("scratch name") << QStringLiteral("SJGAFHGE") << QStringLiteral("d")
                                  << reservedFileNameText(QStringLiteral("SJGAFHGE"));
    QTest::newRow("name of temp.idx") << QStringLiteral("temp") << QStringLiteral("d")
                                      << reservedFileNameText(QStringLiteral("temp"));
    QTest::newRow("path characters")
        << QStringLiteral("../x") << QStringLiteral("d") << invalidFileNameText();
    // Eight characters is the limit, so nine are refused here and not shortened.
    QTest::newRow("nine characters")
        << QStringLiteral("abcdefghi") << QStringLiteral("d") << invalidFileNameText();
}

void TestCatalogue::addRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, message);
    Fixture f;
    const QStringList before = f.settings.Mailboxes;
    const Result r = MailBoxCatalogue::addMailBox(f.settings, *f.store, name, description);
    QVERIFY(!r.ok);
    QCOMPARE(r.message, message);
    // A refusal must leave no trace: the settings, the store's own list and LastMailbox are all as
    // before.
    QCOMPARE(f.settings.Mailboxes, before);
    QCOMPARE(f.store->MailBoxes(), before);
    QCOMPARE(f.settings.LastMailbox, 3);
}

// The input field drops what it does not accept, whereas addMailBox refuses a whole name. "a.b c"
// becomes "abc", and ten letters are cut to eight.
void TestCatalogue::fileNameField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("dot and space swallowed") << QStringLiteral("a.b c") << QStringLiteral("abc");
    QTest::newRow("dash and underscore kept") << QStringLiteral("x-y_z") << QStringLiteral("x-y_z");
    QTest::newRow("at most 8") << QStringLiteral("abcdefghij") << QStringLiteral("abcdefgh");
    QTest::newRow("non-ASCII letters swallowed")
        << QString::fromUtf8("über") << QStringLiteral("ber");
    QTest::newRow("slashes swallowed") << QStringLiteral("../etc") << QStringLiteral("etc");
}

void TestCatalogue::fileNameField()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(filterFileName(typed), kept);
    // Whatever the filter keeps must pass the name check, so typing in the field cannot lead to an
    // invalid name in these cases.
    QVERIFY(isValidFileName(kept));
}

void TestCatalogue::deleteMailBox()
{
    Fixture f;
    QVERIFY(MailBoxCatalogue::addMailBox(
        f.settings, *f.store, QStringLiteral("five"), QStringLiteral("5"))
                .ok);
    QVERIFY(MailBoxCatalogue::addMailBox(
        f.settings, *f.store, QStringLiteral("six"), QStringLiteral("6"))
                .ok);
    QCOMPARE(f.settings.LastMailbox, 5);
    // Number 5 is the line at index 4, here "five". Both its files go with it.
    const Result r = MailBoxCatalogue::deleteMailBox(f.settings, *f.store, 5);
    QVERIFY(r.ok);
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("five.mbx")));
    QVERIFY(!QFile::exists(f.dir + QStringLiteral("five.idx")));
    // The mailbox behind the deleted one moves up: "six" was number 6 and is now 5. Its files are
    // named after the mailbox, not the number, so they stay as they are.
    QCOMPARE(f.store->GetMailBoxName(5), QStringLiteral("six"));
    QCOMPARE(f.settings.Mailboxes.at(4), QStringLiteral("six=6"));
    QCOMPARE(f.store->MailBoxes(), f.settings.Mailboxes);
    QCOMPARE(f.settings.LastMailbox, 4);
    QVERIFY(f.files(QStringLiteral("six")));
    // The first four mailboxes are protected by their number, and each attempt explains why.
    for (int n = 1; n <= 4; ++n) {
        const Result p = MailBoxCatalogue::deleteMailBox(f.settings, *f.store, n);
        QVERIFY(!p.ok);
        QCOMPARE(p.message, cannotDeletePrimaryText());
    }
    // 0 names no mailbox. The call fails with an empty message, so there is nothing to show the
    // user.
    const Result none = MailBoxCatalogue::deleteMailBox(f.settings, *f.store, 0);
    QVERIFY(!none.ok);
    QVERIFY(none.message.isEmpty());
    QCOMPARE(f.settings.Mailboxes.size(), 5);
    // A mailbox whose files are already gone still leaves the catalogue.
    QFile::remove(f.dir + QStringLiteral("six.mbx"));
    QVERIFY(MailBoxCatalogue::deleteMailBox(f.settings, *f.store, 5).ok);
    QCOMPARE(f.settings.Mailboxes, defaultCatalogue());
}

void TestCatalogue::changeDescription()
{
    Fixture f;
    const Result r
        = MailBoxCatalogue::changeDescription(f.settings, *f.store, 3, QStringLiteral("Bin"));
    // Only the text after "=" changes, in the settings and in the store alike. Number 3 is the
    // line at index 2.
    QVERIFY(r.ok);
    QCOMPARE(f.settings.Mailboxes.at(2), QStringLiteral("m2=Bin"));
    QCOMPARE(f.store->MailBoxes(), f.settings.Mailboxes);
    QCOMPARE(f.store->GetMailBoxName(3), QStringLiteral("m2")); // still the Trash Can
    const Result empty = MailBoxCatalogue::changeDescription(f.settings, *f.store, 3, QString());
    // An empty description is refused with a message, and the previous one stays in place.
    QVERIFY(!empty.ok);
    QCOMPARE(empty.message, fillInDescriptionText());
    QCOMPARE(f.settings.Mailboxes.at(2), QStringLiteral("m2=Bin"));
    // There is no mailbox 9, and as with deleting, a number outside the list yields no message.
    QVERIFY(MailBoxCatalogue::changeDescription(f.settings, *f.store, 9, QStringLiteral("x"))
                .message.isEmpty());
}

// The other tests compare messages with these same functions and would not notice a changed
// wording. The literal texts here do.
void TestCatalogue::texts()
{
    QCOMPARE(fillInBothFieldsText(),
        QStringLiteral("You must fill in both the file name and description fields."));
    QCOMPARE(fileExistsText(QStringLiteral("work")),
        QStringLiteral("A file with the name work already exists"));
    QCOMPARE(cannotDeletePrimaryText(), QStringLiteral("You cannot delete the primary mailboxes."));
    QCOMPARE(confirmDeleteText(),
        QStringLiteral("Are you sure you want to delete the selected mailbox? All messages in this "
                       "mailbox will be lost."));
    QCOMPARE(fillInDescriptionText(), QStringLiteral("You must fill in the description field."));
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
