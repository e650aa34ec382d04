#include "addressbookfiles.h"
#include "core/addrbook/addressbook.h"
#include "core/addrbook/addressexchange.h"
#include "core/session/mailsession.h"
#include "filebytes.h"
#include "modalcloser.h"
#include "tempprogramfolder.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/addressbookwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>

namespace {

// Only Jane has a TEL, so the expected loss names one entry although the file holds two. Bob's
// address is marked work and must land in the work field, not the home one.
const QByteArray VCardWithPhone = "BEGIN:VCARD\r\n"
                                  "VERSION:4.0\r\n"
                                  "FN:Jane Doe\r\n"
                                  "N:Doe;Jane;;;\r\n"
                                  "EMAIL;TYPE=home:jane@home.example\r\n"
                                  "TEL;TYPE=cell:+1 555 0100\r\n"
                                  "END:VCARD\r\n"
                                  "BEGIN:VCARD\r\n"
                                  "VERSION:4.0\r\n"
                                  "FN:Bob Roe\r\n"
                                  "N:Roe;Bob;;;\r\n"
                                  "EMAIL;TYPE=work:bob@work.example\r\n"
                                  "ORG:Roe Inc\r\n"
                                  "END:VCARD\r\n";

// The mobile column exists for both people but is empty for Bob, so the loss again counts Jane
// alone.
const QByteArray CsvWithMobile = "First Name,Last Name,E-mail Address,Mobile Phone,Company\r\n"
                                 "Jane,Doe,jane@home.example,+1 555 0100,\r\n"
                                 "Bob,Roe,bob@home.example,,Roe Inc\r\n";

// Every column here has a place in the book; the header is the same one exportReadBack_data()
// expects from a CSV export.
const QByteArray CsvWithoutLoss = "Last Name,First Name,Home E-Mail,Work E-Mail,Nickname,"
                                  "Organization\r\n"
                                  "Doe,Jane,jane@home.example,,JD,\r\n";

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of those with
// a _data slot, so no row sees the entries another has imported.
class TstAddressBookImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menu();
    void import_data();
    void import();
    void importRefused_data();
    void importRefused();
    void importIntoAFullBook();
    void exportReadBack_data();
    void exportReadBack();
    void exportAsksBeforeReplacing();

private:
    // The book lives inside the session, so this reference ends with m_session; fetch it anew
    // after the session is replaced.
    TAddressBook &book() const { return m_session->addressBook(); }
    QString path(const QString &name) const { return QDir(m_folder->root()).filePath(name); }
    QString bookPath() const { return QDir(m_folder->home()).filePath(TAddressBook::FileName); }

    // The order matters: members are destroyed from the last to the first, so the window goes
    // before the session it refers to, and the session before the folder with its files.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
    std::unique_ptr<TAddressBookWindow> m_window;
    // What the window asked of the chooser since init(), in order.
    QList<TFileRequest> m_requests;
    // The path the chooser returns; empty stands for a cancelled chooser.
    QString m_chosen;
    // The entries the book file holds when the session opens it, in book order.
    QList<TAddressEntry> m_start;
};

void TstAddressBookImport::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    // Two entries that none of the import files repeat, so everything in a file counts as new the
    // first time.
    m_start = { person("Smith", "John", "john@h.example", "john@w.example"),
        person("Adams", "Sue", "sue@h.example", "", "Adams & Co", "Sue") };
    // The book file has to be there before openAddressBook(), which is to find these entries.
    QVERIFY(writeBookFile(m_folder->home(), m_start));
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->openAddressBook();
    m_window = std::make_unique<TAddressBookWindow>(book(), m_session->settingsStore());
    // The lambda reads m_chosen when it is called, so a test can change the path between two
    // actions without setting the chooser again.
    m_window->setFileChooser([this](QWidget *, const TFileRequest &request) {
        m_requests << request;
        return m_chosen;
    });
    m_window->show();
    m_requests.clear();
    m_chosen.clear();
}

void TstAddressBookImport::cleanup()
{
    // The window holds references into the session, so it has to go first; the folder goes last,
    // once nothing uses its files.
    m_window.reset();
    m_session.reset();
    m_folder.reset();
}

void TstAddressBookImport::menu()
{
    QCOMPARE(m_window->Import1->statusTip(),
        u" Add the people of a vCard or CSV file to the address book"_qs);
    QCOMPARE(m_window->Export1->statusTip(), u" Write the address book to a vCard or CSV file"_qs);
    // Cancelled choosers change nothing.
    m_window->Import1->trigger();
    // m_chosen is still empty from init(), so both actions get a cancelled chooser, yet each must
    // have asked once.
    m_window->Export1->trigger();
    QCOMPARE(m_requests.size(), 2);
    QCOMPARE(m_requests.at(0).mode, TFileRequest::Open);
    QCOMPARE(m_requests.at(0).title, u"Import Address Book"_qs);
    QVERIFY(m_requests.at(0).filter.contains(u"*.vcf"_qs));
    QVERIFY(m_requests.at(0).filter.contains(u"*.csv"_qs));
    QCOMPARE(m_requests.at(1).mode, TFileRequest::Save);
    QCOMPARE(m_requests.at(1).title, u"Export Address Book"_qs);
    QCOMPARE(m_requests.at(1).filter, u"vCard (*.vcf);;CSV (*.csv)"_qs);
    QCOMPARE(readBookFile(m_folder->home()), m_start);
}

// An empty "added" means that the import must leave the book as it was; import() then stops after
// checking that.
void TstAddressBookImport::import_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("losses"); // the middle of the question; empty: no question
    QTest::addColumn<QList<TAddressEntry>>("added");
    const QList<TAddressEntry> vcard = { person("Doe", "Jane", "jane@home.example"),
        person("Roe", "Bob", "", "bob@work.example", "Roe Inc") };
    // The plain "E-mail Address" column goes to the home address, unlike the vCard's work address
    // for the same Bob.
    const QList<TAddressEntry> csv = { person("Doe", "Jane", "jane@home.example"),
        person("Roe", "Bob", "bob@home.example", "", "Roe Inc") };
    QTest::newRow("vCard with a phone, OK")
        << u"people.vcf"_qs << VCardWithPhone << int(QMessageBox::Ok)
        << u"TEL left out (1 entry: Jane Doe)"_qs << vcard;
    QTest::newRow("vCard with a phone, Cancel writes nothing")
        << u"people.vcf"_qs << VCardWithPhone << int(QMessageBox::Cancel)
        << u"TEL left out (1 entry: Jane Doe)"_qs << QList<TAddressEntry>();
    QTest::newRow("CSV with a mobile column, OK")
        << u"people.csv"_qs << CsvWithMobile << int(QMessageBox::Ok)
        << u"Mobile Phone left out (1 entry: Jane Doe)"_qs << csv;
    // The upper-case extension also checks that .CSV is read as CSV.
    QTest::newRow("CSV with a mobile column, Cancel writes nothing")
        << u"people.CSV"_qs << CsvWithMobile << int(QMessageBox::Cancel)
        << u"Mobile Phone left out (1 entry: Jane Doe)"_qs << QList<TAddressEntry>();
    // Cancel is only a guard: were a question asked after all, nothing would be imported and the
    // row would fail.
    QTest::newRow("CSV that fits: no question")
        << u"people.csv"_qs << CsvWithoutLoss << int(QMessageBox::Cancel) << QString()
        << QList<TAddressEntry>({ person("Doe", "Jane", "jane@home.example", "", "", "JD") });
    // Of the 45 letters the book keeps 40, while the question still names the person with all 45.
    QTest::newRow("a cut name is named")
        << u"long.csv"_qs
        << QByteArray(
               "Last Name,First Name,E-Mail\r\n" + QByteArray(45, 'L') + ",Ann,a@x.example\r\n")
        << int(QMessageBox::Ok)
        << u"Last Name cut short (1 entry: Ann "_qs + QString(45, u'L') + u')'
        << QList<TAddressEntry>({ person(QByteArray(40, 'L').constData(), "Ann", "a@x.example") });
}

void TstAddressBookImport::import()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, answer);
    QFETCH(QString, losses);
    QFETCH(QList<TAddressEntry>, added);
    m_chosen = path(name);
    QVERIFY(writeAll(m_chosen, bytes));
    const QByteArray before = readAll(bookPath());
    {
        // This catcher lives in a block of its own so that it is gone before the second import
        // sets up another.
        MessageBoxCatcher catcher(5);
        catcher.answers = { answer };
        m_window->Import1->trigger();
        if (losses.isEmpty()) {
            QCOMPARE(catcher.texts, QStringList());
        } else {
            // The count is that of all entries in the file, not of those with losses: two people
            // and one phone give "Import the 2 entries without it?".
            const qsizetype n = AddressExchange::importFile(m_chosen).entries.size();
            QCOMPARE(catcher.texts,
                QStringList({ u"The address book has no place for everything \""_qs
                    + QDir::toNativeSeparators(m_chosen) + u"\" holds:\n\n"_qs + losses
                    + u"\n\nImport the "_qs + QString::number(n)
                    + (n == 1 ? u" entry"_qs : u" entries"_qs) + u" without it?"_qs }));
        }
    }
    if (added.isEmpty()) {
        // Comparing bytes also catches a rewrite that would change the file but keep the same
        // entries.
        QCOMPARE(readAll(bookPath()), before);
        QCOMPARE(book().NumEntries(), m_start.size());
        return;
    }
    // New entries follow the old ones in file order. Entries count from 1, so with two at the
    // start the first new one is number 3.
    QCOMPARE(readBookFile(m_folder->home()), m_start + added);
    // The first new entry is shown, highlighted, in the window.
    QCOMPARE(m_window->AddressBookViewer->SelectedEntry(), int(m_start.size()) + 1);

    // The same file again adds nobody twice.
    MessageBoxCatcher again(5);
    again.answers = { int(QMessageBox::Ok) };
    m_window->Import1->trigger();
    // A file with losses shows one box here too: the notice that everything is there already comes
    // instead of the question about what is left out.
    QCOMPARE(again.texts.size(), 1);
    QCOMPARE(again.texts.last(),
        u"Every entry of \""_qs + QDir::toNativeSeparators(m_chosen)
            + u"\" is in the address book already."_qs);
    QCOMPARE(readBookFile(m_folder->home()), m_start + added);
}

void TstAddressBookImport::importRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // "%1": the file's name
    QTest::newRow("no card") << u"notes.vcf"_qs << QByteArray("just some text\r\n")
                             << u"The file holds no vCard."_qs;
    QTest::newRow("unknown columns")
        << u"data.csv"_qs << QByteArray("Phone,Street\r\n555,Main St\r\n")
        << u"None of the columns of the file is known: the first row must name them (for "
           "example \"Last Name\", \"E-Mail\")."_qs;
    // The name is empty and the phone has no place in the book, so the card is valid but leaves no
    // entry.
    QTest::newRow("cards with nothing to keep")
        << u"phones.vcf"_qs
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\r\nTEL:555\r\nEND:VCARD\r\n")
        << u"\"%1\" holds no entry for the address book."_qs;
    // No bytes means that importRefused() does not write the file at all.
    QTest::newRow("missing file") << u"gone.vcf"_qs << QByteArray() << u"Could not read"_qs;
}

void TstAddressBookImport::importRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    m_chosen = path(name);
    if (!bytes.isEmpty())
        QVERIFY(writeAll(m_chosen, bytes));
    const QByteArray before = readAll(bookPath());
    MessageBoxCatcher catcher(5);
    m_window->Import1->trigger();
    QCOMPARE(catcher.texts.size(), 1);
    const QString expected
        = message.contains(u"%1"_qs) ? message.arg(QDir::toNativeSeparators(m_chosen)) : message;
    // Only the start is compared, since the text for a missing file may go on with a reason.
    QVERIFY2(catcher.texts.first().startsWith(expected), qPrintable(catcher.texts.first()));
    QCOMPARE(readAll(bookPath()), before);
}

// An import is all or nothing: with one place free and two people in the file, not even the first
// is added.
void TstAddressBookImport::importIntoAFullBook()
{
    QList<TAddressEntry> many;
    // One short of Capacity leaves exactly one place; the number in each address keeps the fillers
    // distinct.
    for (int i = 0; i < TAddressBook::Capacity - 1; ++i)
        many << person(
            "Filler", "F", QByteArray("f" + QByteArray::number(i) + "@x.example").constData());
    // The session from init() has already loaded the two-entry book, so window and session are
    // closed before the file is replaced, then built again to read the full one.
    m_window.reset();
    m_session.reset();
    QVERIFY(writeBookFile(m_folder->home(), many));
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->openAddressBook();
    m_window = std::make_unique<TAddressBookWindow>(book(), m_session->settingsStore());
    // The new window needs a chooser of its own; this one records no requests, as the test checks
    // none.
    m_window->setFileChooser([this](QWidget *, const TFileRequest &) { return m_chosen; });
    m_chosen = path(u"two.vcf"_qs);
    QVERIFY(writeAll(m_chosen, VCardWithPhone));
    const QByteArray before = readAll(bookPath());
    MessageBoxCatcher catcher(5);
    m_window->Import1Click();
    // The file also holds a phone, but the lack of room is the only thing told; no question about
    // losses comes with it.
    QCOMPARE(catcher.texts,
        QStringList({ u"The address book has room for 1 entry more; \""_qs
            + QDir::toNativeSeparators(m_chosen)
            + u"\" holds 2 entries. Nothing was imported."_qs }));
    QCOMPARE(readAll(bookPath()), before);
}

void TstAddressBookImport::exportReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("vCard") << u"book.vcf"_qs << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\n");
    QTest::newRow("CSV") << u"book.csv"_qs
                         << QByteArray("Last Name,First Name,Home E-Mail,Work E-Mail,Nickname,"
                                       "Organization\r\n");
    QTest::newRow("no extension is vCard") << u"book"_qs << QByteArray("BEGIN:VCARD\r\n");
}

void TstAddressBookImport::exportReadBack()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    // The umlauts, the comma and the quotes would come back changed if either format failed to
    // encode or quote them; the empty home address checks that an empty field stays in its place.
    book().AddEntry(person("Müller", "Jörg", "", "j@w.example", "Müller, Söhne \"& Co\"", "Jo"));
    m_chosen = path(name);
    MessageBoxCatcher catcher(5);
    m_window->Export1->trigger();
    QCOMPARE(catcher.texts, QStringList());
    const QByteArray bytes = readAll(m_chosen);
    // The start of the file shows which format the name selected, which reading it back alone
    // would not.
    QVERIFY2(bytes.startsWith(start), bytes.left(80).constData());
    // Read back it is the whole book, every field, in book order.
    const TExchangeImport back = AddressExchange::importFile(m_chosen);
    QVERIFY(back.ok);
    QCOMPARE(back.losses, QList<TExchangeLoss>());
    QList<TAddressEntry> all;
    for (int i = 1; i <= book().NumEntries(); ++i)
        all << book().GetEntry(i);
    QCOMPARE(back.entries, all);
    // Importing it into the book it came from adds nothing.
    m_window->Import1->trigger();
    // The export left the list empty, so this one text comes from the import.
    QCOMPARE(catcher.texts.size(), 1);
    QCOMPARE(book().NumEntries(), all.size());
}

// Three exports in turn: refused over an existing file, allowed over it, and sent to a folder that
// does not exist.
void TstAddressBookImport::exportAsksBeforeReplacing()
{
    m_chosen = path(u"old.vcf"_qs);
    QVERIFY(writeAll(m_chosen, "mine"));
    {
        MessageBoxCatcher catcher(5);
        catcher.answers = { int(QMessageBox::No) };
        m_window->Export1->trigger();
        QCOMPARE(catcher.texts,
            QStringList({ u"The file \""_qs + QDir::toNativeSeparators(m_chosen)
                + u"\" already exists.\nDo you want to replace it?"_qs }));
        QCOMPARE(readAll(m_chosen), QByteArray("mine"));
    }
    {
        MessageBoxCatcher catcher(5);
        catcher.answers = { int(QMessageBox::Yes) };
        m_window->Export1->trigger();
        QCOMPARE(catcher.texts.size(), 1);
        // Parsing gives exactly the starting entries, so the old content "mine" was replaced, not
        // added to.
        QCOMPARE(AddressExchange::importFile(m_chosen).entries, m_start);
    }
    // A folder that cannot be written: the reason is shown.
    m_chosen = path(u"no-such-folder/book.vcf"_qs);
    MessageBoxCatcher failed(5);
    m_window->Export1->trigger();
    // The target does not exist, so there is no question about replacing it and the one box is the
    // failure message.
    QCOMPARE(failed.texts.size(), 1);
    QVERIFY(!QFile::exists(m_chosen));
}

QTEST_MAIN(TstAddressBookImport)
#include "tst_addressbookimport.moc"
