/*
 * Runs the address book and its record codec against files in a temporary folder and checks both
 * what the book answers and which bytes reach the disk. Expected files are put together by
 * handRecord instead of the codec, so an encoder and a decoder that are wrong in the same way do
 * not pass. A typical test lets setDirectory load "address.bk", changes the book, then reads the
 * file directly or through a second book. Inode numbers tell a record appended in place from a
 * file written anew. Where saving happens as the book goes away, an inner block ends its life
 * before the file is checked.
 */
#include "addressbooktestkit.h"
#include "core/addrbook/addressbook.h"
#include "outsidefiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// A record built by hand from the field table: offset, capacity, text.
QByteArray handRecord(const QList<std::tuple<int, int, QByteArray>> &fields)
{
    // The size is the six capacities plus one length byte each: 41 + 41 + 61 + 61 + 21 + 61 = 286.
    // Bytes that stay zero make absent fields empty and pad the short ones.
    QByteArray r(286, '\0');
    for (const auto &[offset, capacity, text] : fields) {
        Q_ASSERT(text.size() <= capacity);
        // The length counts bytes, not characters: "Örg" at offset 225 stores 4 there, and its
        // text starts at 226.
        r[offset] = char(text.size());
        // Replaces as many bytes as it inserts, so the record keeps its size and the later offsets
        // still hold.
        r.replace(offset + 1, text.size(), text);
    }
    return r;
}

// A file that cannot be opened gives an empty array, just as an empty file does, so the result
// cannot tell the two apart.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The QFile closes on return, so a book that loads afterwards sees all
// the bytes. A failed check leaves only this helper: the test is marked as failed, but its caller
// goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's inode number: a rewrite (temporary file renamed over it) changes it.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    // 0 stands for a path that stat cannot reach, so comparing two results means something only
    // while the file exists.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs call and checks that it throws the book's range error.
template<typename F> bool throwsRangeError(F call)
{
    // Both type and text count: a std::out_of_range with another message gives false, and so does
    // a call that returns normally. An exception of another type is not caught here.
    try {
        call();
    } catch (const std::out_of_range &e) {
        return QByteArray(e.what()) == "Index out of range";
    }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is no test
// itself: it fills the table whose rows the slot of the same name then runs through one by one.
class TstAddressBook : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void recordBytes();
    void recordCutsAtWholeCharacter();
    void recordDamagedLengthStaysInField();
    void recordKeepsALeadingByteOrderMark();

    void loadFile_data();
    void loadFile();
    void missingFileWrittenAtEnd();
    void unreadableBookKeptAside();
    void linkInPlaceLeftAlone_data();
    void linkInPlaceLeftAlone();
    void moreRecordsThanCapacityKept();

    void rangeErrors();
    void fullBook();
    void deleteMovesLaterEntriesDown();

    void findEntry_data();
    void findEntry();

    void addSender_data();
    void addSender();
    void addSenderKnownOnce();

    void everyChangeReachesTheFile();
    void addsAppendOneRecord();
    void addToAChangedFileRewritesIt_data();
    void addToAChangedFileRewritesIt();
    void appendCutShortByACrash();
    void failedSaveRetriedWithNextChange();
    void unchangedRecordsKeepTheirBytes();
    void newDirectorySavesOldBook();

private:
    // Owns the folder of the current run. QTemporaryDir removes it with its content when init puts
    // a new one in its place or the test object ends.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString bookPath() const { return m_dir->filePath(QStringLiteral("address.bk")); }
};

// Called by Qt Test before each test function and again before each data row, so no run sees the
// book file of an earlier one.
void TstAddressBook::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Fixes the layout on disk in both directions. The last name comes before the first name, and text
// is stored as UTF-8: the Ö takes two bytes.
void TstAddressBook::recordBytes()
{
    TAddressEntry e;
    e.LastName = QStringLiteral("Last");
    e.FirstName = QStringLiteral("First");
    e.HomeEMail = QStringLiteral("home@example.org");
    e.WorkEMail = QStringLiteral("work@example.org");
    e.Nickname = QStringLiteral("Nick");
    e.Organization = QStringLiteral("Örg");
    const QByteArray expected
        = handRecord({ { 0, 40, "Last" }, { 41, 40, "First" }, { 82, 60, "home@example.org" },
            { 143, 60, "work@example.org" }, { 204, 20, "Nick" }, { 225, 60, "\xC3\x96rg" } });
    QCOMPARE(AddressEntryCodec::encode(e), expected);
    QCOMPARE(AddressEntryCodec::decode(expected), e);
}

// A text too long for its field must be cut at a character boundary, or the field would end in
// half a letter that no longer decodes.
void TstAddressBook::recordCutsAtWholeCharacter()
{
    // 19 letters and a two-byte letter do not fit the 20 bytes of Nickname whole.
    TAddressEntry e;
    // 19 + 2 = 21 bytes for a field of 20, so the whole é goes and 19 bytes stay.
    e.Nickname = QString(19, QLatin1Char('n')) + QStringLiteral("é");
    e.LastName = QString(50, QLatin1Char('l'));
    const QByteArray r = AddressEntryCodec::encode(e);
    QCOMPARE(int(r.at(204)), 19);
    // The twentieth byte must be zero, not the first half of the é.
    QCOMPARE(r.mid(205, 20), QByteArray(19, 'n') + QByteArray(1, '\0'));
    QCOMPARE(int(r.at(0)), 40);
    const TAddressEntry back = AddressEntryCodec::decode(r);
    QCOMPARE(back.Nickname, QString(19, QLatin1Char('n')));
    QCOMPARE(back.LastName, QString(40, QLatin1Char('l')));
    // fitted() must predict what a record gives back, so callers can compare an entry with a
    // stored one without writing it.
    QCOMPARE(AddressEntryCodec::fitted(e), back);
}

// U+FEFF at the start of a field is a character of it, not a byte-order mark to drop: the
// entry reads back as it was written (an import may bring such a name).
void TstAddressBook::recordKeepsALeadingByteOrderMark()
{
    TAddressEntry e;
    e.FirstName = QStringLiteral("\uFEFFAnn");
    // This field holds nothing but the mark. A decoder that drops it would turn the last name into
    // an empty one.
    e.LastName = QStringLiteral("\uFEFF");
    e.HomeEMail = QStringLiteral("ann@x.example");
    const TAddressEntry back = AddressEntryCodec::decode(AddressEntryCodec::encode(e));
    QCOMPARE(back, e);
    QCOMPARE(AddressEntryCodec::fitted(e), e);
}

// A length byte larger than its field must not make the decoder read into the next field or past
// the record.
void TstAddressBook::recordDamagedLengthStaysInField()
{
    QByteArray r = handRecord({ { 204, 20, "nick" }, { 225, 60, "org" } });
    // Taken at its word, 200 would reach from offset 205 to 405, far beyond the 286 bytes. Held to
    // the capacity, the read covers 205 to 224: "nick" and 16 zeros.
    r[204] = char(200);
    const TAddressEntry e = AddressEntryCodec::decode(r);
    // Read as at most the capacity, and the zeros after the text are not part of it.
    QCOMPARE(e.Nickname, QStringLiteral("nick"));
    // Organization starts at 225, right behind the damaged field, and must come out whole.
    QCOMPARE(e.Organization, QStringLiteral("org"));
}

void TstAddressBook::loadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("modified");

    const QByteArray one = handRecord({ { 0, 40, "A" } });
    const QByteArray two = handRecord({ { 0, 40, "B" } });
    QTest::newRow("empty file is an empty book") << QByteArray() << 0 << false;
    QTest::newRow("572 bytes are two entries") << one + two << 2 << false;
    // 286 + 100 = 386 bytes hold one whole record. The book counts as modified because its entries
    // no longer match the file.
    QTest::newRow("partial last record is dropped") << one + two.left(100) << 1 << true;
}

// Loading announces itself once, also for an empty file, in contrast to a missing one, which
// missingFileWrittenAtEnd covers.
void TstAddressBook::loadFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    QFETCH(bool, modified);
    writeAll(bookPath(), bytes);

    TAddressBook book;
    QSignalSpy changes(&book, &TAddressBook::OnChange);
    book.setDirectory(m_dir->path());
    // setDirectory takes the folder without a closing slash and Directory() returns it with one.
    QCOMPARE(book.Directory(), m_dir->path() + QLatin1Char('/'));
    QCOMPARE(book.NumEntries(), entries);
    QCOMPARE(book.modified(), modified);
    QCOMPARE(changes.count(), 1);
    if (entries == 2)
        QCOMPARE(book.GetEntry(2).LastName, QStringLiteral("B"));
}

// A missing file starts an empty book that counts as modified but sends no OnChange. The file is
// not created by setDirectory: it appears when the book is destroyed at the end of the inner
// block.
void TstAddressBook::missingFileWrittenAtEnd()
{
    {
        TAddressBook book;
        QSignalSpy changes(&book, &TAddressBook::OnChange);
        book.setDirectory(m_dir->path());
        QCOMPARE(book.NumEntries(), 0);
        QCOMPARE(changes.count(), 0);
        QVERIFY(book.modified());
        QVERIFY(!QFile::exists(bookPath()));
    }
    QVERIFY(QFile::exists(bookPath()));
    QCOMPARE(QFileInfo(bookPath()).size(), 0);
}

void TstAddressBook::unreadableBookKeptAside()
{
    // A book that exists but cannot be read is not overwritten without a copy: a
    // partial record (or a folder where the file should be) stays as "address.bk.damaged".
    const QByteArray original = handRecord({ { 0, 40, "Kept" } }) + QByteArray(10, 'x');
    // 286 + 10 bytes: one good record and a rest too short to be one.
    writeAll(bookPath(), original);
    {
        TAddressBook book;
        book.setDirectory(m_dir->path());
        book.AddEntry(entry(QStringLiteral("New"), QStringLiteral("One"), QStringLiteral("a@b")));
    }
    QCOMPARE(readAll(bookPath() + QStringLiteral(".damaged")), original);
    // The loaded "Kept" and the added entry, 572 bytes. The ten stray bytes live on only in the
    // copy.
    QCOMPARE(QFileInfo(bookPath()).size(), 2 * 286);

    // The file has to go first, as mkdir cannot create a folder under a name already in use.
    QVERIFY(QFile::remove(bookPath()));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("address.bk")));
    {
        TAddressBook book;
        book.setDirectory(m_dir->path());
        QCOMPARE(book.NumEntries(), 0);
    }
    // The first half of the test left a file under this same name, so an older copy must not keep
    // the folder from being put aside.
    QVERIFY(QFileInfo(bookPath() + QStringLiteral(".damaged")).isDir());
    QCOMPARE(QFileInfo(bookPath()).size(), 0);
}

// The two rows differ in what a plain open would do: one link leads to a readable book, the other
// to a path where nothing exists yet.
void TstAddressBook::linkInPlaceLeftAlone_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a book outside") << false;
    QTest::newRow("dangling link") << true;
}

void TstAddressBook::linkInPlaceLeftAlone()
{
    // Neither read nor written through, nor kept aside as a ".damaged" link: the saves are
    // refused and say why.
    QFETCH(bool, dangling);
    // Declared outside the inner block, so it outlives the book and the last check also covers
    // what the book's destructor does.
    OutsideFiles outside;
    const QString target = dangling ? outside.missing() : outside.path(QStringLiteral("book"));
    if (!dangling)
        writeAll(target, handRecord({ { 0, 40, "Outside" } }));
    // The target is written before this call and the link made after it, so the test's own
    // preparation does not count as a change made by the book.
    outside.remember();
    QVERIFY(QFile::link(target, bookPath()));
    {
        TAddressBook book;
        book.setDirectory(m_dir->path());
        // The record "Outside" is not loaded, although the link leads to it.
        QCOMPARE(book.NumEntries(), 0);
        book.AddEntry(entry(QStringLiteral("New"), QStringLiteral("One"), QStringLiteral("a@b")));
        // The entry is accepted in memory. The refusal shows in the result of SaveToFile and in
        // lastSaveError(), not as an exception from AddEntry.
        QVERIFY(!book.SaveToFile());
        QVERIFY2(book.lastSaveError().contains(QStringLiteral("symbolic link")),
            qPrintable(book.lastSaveError()));
    }
    QCOMPARE(QFileInfo(bookPath()).symLinkTarget(), target);
    QVERIFY(!QFileInfo(bookPath() + QStringLiteral(".damaged")).exists());
    // exists() follows links and is false for a dangling one, so a link moved aside would go
    // unnoticed without asking isSymLink() too.
    QVERIFY(!QFileInfo(bookPath() + QStringLiteral(".damaged")).isSymLink());
    QCOMPARE(outside.state(), outside.initialState());
}

// Capacity limits adding, not loading. Dropping the surplus records would lose them from the file
// at the next save, so all are kept and the book stays unmodified, while AddEntry refuses more.
void TstAddressBook::moreRecordsThanCapacityKept()
{
    QByteArray bytes;
    for (int i = 0; i < TAddressBook::Capacity + 2; ++i)
        bytes += handRecord({ { 0, 40, QByteArray::number(i) } });
    writeAll(bookPath(), bytes);
    TAddressBook book;
    book.setDirectory(m_dir->path());
    QCOMPARE(book.NumEntries(), TAddressBook::Capacity + 2);
    QVERIFY(!book.modified());
    QVERIFY(throwsRangeError([&] { book.AddEntry(TAddressEntry()); }));
    // Entries count from 1 but the texts from 0, so the last entry, number Capacity + 2, reads
    // Capacity + 1.
    QCOMPARE(book.GetEntry(TAddressBook::Capacity + 2).LastName,
        QString::number(TAddressBook::Capacity + 1));
}

// Valid numbers run from 1 to NumEntries(). A refused call must change neither the entries nor the
// file.
void TstAddressBook::rangeErrors()
{
    TAddressBook book;
    book.setDirectory(m_dir->path());
    for (int i = 1; i <= 3; ++i)
        book.AddEntry(entry(QString::number(i), QStringLiteral("L"), QStringLiteral("a@b")));
    const QByteArray before = readAll(bookPath());
    QCOMPARE(before.size(), 3 * 286);

    // With three entries, 0 and 4 are the nearest wrong numbers on either side, and -1 covers
    // negative ones.
    for (int index : { -1, 0, 4 }) {
        QVERIFY(throwsRangeError([&] { book.GetEntry(index); }));
        QVERIFY(throwsRangeError([&] { book.DeleteEntry(index); }));
        QVERIFY(throwsRangeError([&] { book.ReplaceEntry(index, TAddressEntry()); }));
    }
    QCOMPARE(book.NumEntries(), 3);
    QCOMPARE(readAll(bookPath()), before);
}

void TstAddressBook::fullBook()
{
    QByteArray bytes;
    for (int i = 0; i < TAddressBook::Capacity; ++i)
        bytes += handRecord({ { 0, 40, "x" } });
    writeAll(bookPath(), bytes);
    TAddressBook book;
    book.setDirectory(m_dir->path());
    // Created after setDirectory, so the signal of the load is not counted and the refused add
    // must leave the count at 0.
    QSignalSpy changes(&book, &TAddressBook::OnChange);
    QVERIFY(throwsRangeError([&] { book.AddEntry(TAddressEntry()); }));
    QCOMPARE(book.NumEntries(), TAddressBook::Capacity);
    QCOMPARE(changes.count(), 0);
    QVERIFY(!book.modified());
    // One place frees one slot.
    book.DeleteEntry(1);
    book.AddEntry(entry(QStringLiteral("F"), QStringLiteral("L"), QStringLiteral("a@b")));
    // A new entry goes to the end: after the deletion Capacity - 1 entries remain, and the added
    // one gets the number Capacity.
    QCOMPARE(book.GetEntry(TAddressBook::Capacity).FirstName, QStringLiteral("F"));
}

// An entry's number is its position, not a lasting identity: once entry 2 is deleted, "three"
// answers to 2. A caller holding numbers across a deletion must look them up again.
void TstAddressBook::deleteMovesLaterEntriesDown()
{
    TAddressBook book;
    book.setDirectory(m_dir->path());
    for (const char *n : { "one", "two", "three" })
        book.AddEntry(entry(QString::fromLatin1(n), QStringLiteral("L"), QStringLiteral("a@b")));
    QSignalSpy changes(&book, &TAddressBook::OnChange);
    book.DeleteEntry(2);
    book.ReplaceEntry(1, entry(QStringLiteral("uno"), QStringLiteral("L"), QStringLiteral("a@b")));
    QCOMPARE(changes.count(), 0); // only loads and AddEntry announce themselves
    QCOMPARE(book.NumEntries(), 2);
    QCOMPARE(book.GetEntry(1).FirstName, QStringLiteral("uno"));
    QCOMPARE(book.GetEntry(2).FirstName, QStringLiteral("three"));
}

void TstAddressBook::findEntry_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("found");

    // fromUtf8 keeps the non-ASCII letters whole, whereas a Latin-1 conversion would split each
    // into two characters.
    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    QTest::newRow("home address, same case") << s("Ann") << s("Lee") << s("ann@home") << 1;
    QTest::newRow("work address, other case") << s("ANN") << s("lee") << s("Ann@Work") << 1;
    // Entries 2 and 3 differ only in case, and the lower number wins.
    QTest::newRow("first of two equal entries") << s("Bob") << s("Ray") << s("bob@x") << 2;
    QTest::newRow("non-ASCII letters in other case")
        << s("ÅSA") << s("ÖSTERLUND") << s("asa@x") << 4;
    QTest::newRow("wrong address") << s("Ann") << s("Lee") << s("ann@other") << 0;
    QTest::newRow("names swapped") << s("Lee") << s("Ann") << s("ann@home") << 0;
    // Names are compared whole: "An" does not find "Ann".
    QTest::newRow("part of a name") << s("An") << s("Lee") << s("ann@home") << 0;
    QTest::newRow("empty search texts") << s("") << s("") << s("") << 0;
    // The book holds 40 letters of the 41 given, and the search text is not cut to fit. A caller
    // with a long name has to shorten it first, as the next row does.
    QTest::newRow("text longer than the field never matches")
        << QString(41, QLatin1Char('f')) << s("Long") << s("long@x") << 0;
    QTest::newRow("the field as stored matches")
        << QString(40, QLatin1Char('f')) << s("Long") << s("long@x") << 5;
}

// FindEntry returns a number counted from 1, with 0 for no match. Both names must match, and the
// address may be the home or the work one.
void TstAddressBook::findEntry()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, address);
    QFETCH(int, found);

    TAddressBook book;
    book.setDirectory(m_dir->path());
    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    book.AddEntry(entry(s("Ann"), s("Lee"), s("ann@home"), s("ann@work")));
    book.AddEntry(entry(s("Bob"), s("Ray"), s("bob@x")));
    book.AddEntry(entry(s("bob"), s("ray"), s("BOB@X")));
    book.AddEntry(entry(s("åsa"), s("Österlund"), s("ASA@X")));
    book.AddEntry(entry(QString(41, QLatin1Char('f')), s("Long"), s("long@x")));
    QCOMPARE(book.FindEntry(first, last, address), found);
}

// The first word becomes the first name and the rest the last name, except that a single letter in
// the middle joins the first name. A name of fewer than two words, or an empty address, adds
// nothing.
void TstAddressBook::addSender_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("home");

    const auto s = [](const char *t) { return QString::fromUtf8(t); };
    QTest::newRow("name and address")
        << s("First Last <a1>") << true << s("First") << s("Last") << s("a1");
    QTest::newRow("quoted name") << s("\"First Last\" <a1>") << true << s("First") << s("Last")
                                 << s("a1");
    QTest::newRow("name in parentheses")
        << s("a1 (First Last)") << true << s("First") << s("Last") << s("a1");
    QTest::newRow("middle initial with full stop")
        << s("First M. Last <a1>") << true << s("First M.") << s("Last") << s("a1");
    QTest::newRow("middle initial without full stop")
        << s("First M Last <a1>") << true << s("First M") << s("Last") << s("a1");
    QTest::newRow("two-letter middle word stays in the last name")
        << s("First Mc Last <a1>") << true << s("First") << s("Mc Last") << s("a1");
    QTest::newRow("second name stays in the last name")
        << s("First Second Last <a1>") << true << s("First") << s("Second Last") << s("a1");
    // Counting must go by letters: É is one letter but two bytes in UTF-8, and would pass for a
    // longer word if bytes were counted.
    QTest::newRow("non-ASCII initial")
        << s("Åsa É. Öst <a1>") << true << s("Åsa É.") << s("Öst") << s("a1");
    // 45 letters each are cut to the 40 bytes of the two name fields.
    QTest::newRow("long names cut to their fields")
        << QString(45, QLatin1Char('f')) + s(" ") + QString(45, QLatin1Char('l')) + s(" <a1>")
        << true << QString(40, QLatin1Char('f')) << QString(40, QLatin1Char('l')) << s("a1");
    QTest::newRow("one-word name adds nothing")
        << s("Madonna <a1>") << false << s("") << s("") << s("");
    QTest::newRow("bare address adds nothing")
        << s("a1@example.org") << false << s("") << s("") << s("");
    QTest::newRow("empty address adds nothing")
        << s("First Last <>") << false << s("") << s("") << s("");
}

void TstAddressBook::addSender()
{
    QFETCH(QString, from);
    QFETCH(bool, added);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, home);

    TAddressBook book;
    book.setDirectory(m_dir->path());
    book.AddSender(from);
    QCOMPARE(book.NumEntries(), added ? 1 : 0);
    // Without an entry there is nothing to compare, and GetEntry(1) would throw on the empty book.
    if (!added)
        return;
    const TAddressEntry e = book.GetEntry(1);
    QCOMPARE(e.FirstName, first);
    QCOMPARE(e.LastName, last);
    QCOMPARE(e.HomeEMail, home);
    QVERIFY(e.WorkEMail.isEmpty() && e.Nickname.isEmpty() && e.Organization.isEmpty());
    // The same sender again is known, also when the names were too long for the fields.
    book.AddSender(from);
    QCOMPARE(book.NumEntries(), 1);
}

void TstAddressBook::addSenderKnownOnce()
{
    TAddressBook book;
    book.setDirectory(m_dir->path());
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("home@x"),
        QStringLiteral("work@x")));
    // Matches entry 1 through the work address, with case ignored in both name and address.
    book.AddSender(QStringLiteral("ann lee <WORK@X>"));
    QCOMPARE(book.NumEntries(), 1);
    // The same name with an unknown address counts as a new sender. The existing entry is not
    // extended.
    book.AddSender(QStringLiteral("Ann Lee <other@x>"));
    QCOMPARE(book.NumEntries(), 2);
    QCOMPARE(book.GetEntry(2).HomeEMail, QStringLiteral("other@x"));
}

void TstAddressBook::everyChangeReachesTheFile()
{
    // A second book on the same folder stands for the next start after a crash: it
    // must see each change without the first book having ended.
    TAddressBook book;
    book.setDirectory(m_dir->path());
    // Each call loads a fresh book from the file, so the result shows what was saved and nothing
    // the first book merely holds in memory.
    const auto reread = [&] {
        TAddressBook other;
        other.setDirectory(m_dir->path());
        QStringList names;
        for (int i = 1; i <= other.NumEntries(); ++i)
            names << other.GetEntry(i).FirstName;
        return names;
    };
    book.AddSender(QStringLiteral("Ann Lee <ann@x>"));
    QCOMPARE(reread(), QStringList { QStringLiteral("Ann") });
    book.AddEntry(entry(QStringLiteral("Bob"), QStringLiteral("Ray"), QStringLiteral("bob@x")));
    QCOMPARE(reread(), (QStringList { QStringLiteral("Ann"), QStringLiteral("Bob") }));
    book.ReplaceEntry(1, entry(QStringLiteral("Cy"), QStringLiteral("Lee"), QStringLiteral("c@x")));
    QCOMPARE(reread(), (QStringList { QStringLiteral("Cy"), QStringLiteral("Bob") }));
    // The file must shrink as well: a rewrite that left the old tail in place would bring "Bob"
    // back.
    book.DeleteEntry(2);
    QCOMPARE(reread(), QStringList { QStringLiteral("Cy") });
    QVERIFY(!book.modified());
    QCOMPARE(
        readAll(bookPath()), handRecord({ { 0, 40, "Lee" }, { 41, 40, "Cy" }, { 82, 60, "c@x" } }));
    // No temporary files are left beside the book.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("address.bk") });
}

// Adding to a file that still matches the book extends it in place. The same inode proves that no
// new file took its place, and the first 286 bytes must stay as they were.
void TstAddressBook::addsAppendOneRecord()
{
    const QByteArray old = handRecord({ { 0, 40, "Old" }, { 41, 40, "One" } });
    writeAll(bookPath(), old);
    const auto inode = [&] { return inodeOf(bookPath()); };
    const auto before = inode();
    TAddressBook book;
    book.setDirectory(m_dir->path());
    QSignalSpy changes(&book, &TAddressBook::OnChange);
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("a@x")));
    book.AddSender(QStringLiteral("Bob K. Ray <bob@x>"));
    book.AddSender(QStringLiteral("Bob K. Ray <bob@x>")); // known: nothing to add
    // Three calls but two signals, as the repeated sender changes nothing.
    QCOMPARE(changes.count(), 2);
    QVERIFY(!book.modified());
    QCOMPARE(book.NumEntries(), 3);
    // Written in place at the end of the file, byte for byte what a whole rewrite writes.
    QCOMPARE(inode(), before);
    const QByteArray appended = readAll(bookPath());
    QCOMPARE(appended.size(), 3 * 286);
    QCOMPARE(appended.left(286), old);
    // An explicit save writes a new file even with nothing modified. The changed inode shows this,
    // and the equal bytes show that append and rewrite agree.
    QVERIFY(book.SaveToFile());
    QVERIFY(inode() != before);
    QCOMPARE(readAll(bookPath()), appended);
    TAddressBook other;
    other.setDirectory(m_dir->path());
    QCOMPARE(other.GetEntry(3).FirstName, QStringLiteral("Bob K."));
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("address.bk") });
}

void TstAddressBook::addToAChangedFileRewritesIt_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    // Appending to the emptied file would leave the new record alone in it and lose "A".
    QTest::newRow("another program emptied it") << QByteArray();
    // 572 bytes on disk against the 286 the book knows. The memory wins, so "Other" is gone after
    // the add.
    QTest::newRow("another program added an entry")
        << handRecord({ { 0, 40, "A" } }) + handRecord({ { 0, 40, "Other" } });
}

void TstAddressBook::addToAChangedFileRewritesIt()
{
    // A file that no longer holds the book's entries is not appended to: the add writes
    // the whole book, so the file then holds exactly the entries in memory.
    QFETCH(QByteArray, onDisk);
    const QByteArray a = handRecord({ { 0, 40, "A" } });
    writeAll(bookPath(), a);
    TAddressBook book;
    book.setDirectory(m_dir->path());
    // Changes the file behind the book's back, after the load and before the add.
    writeAll(bookPath(), onDisk);
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("a@x")));
    QVERIFY(!book.modified());
    QCOMPARE(readAll(bookPath()),
        a + handRecord({ { 0, 40, "Lee" }, { 41, 40, "Ann" }, { 82, 60, "a@x" } }));
}

void TstAddressBook::appendCutShortByACrash()
{
    // A crash in the middle of an append leaves part of the last record: the next start
    // loads the entries before it, and the next save sets the file right.
    const QByteArray one = handRecord({ { 0, 40, "One" } });
    const QByteArray two = handRecord({ { 0, 40, "Two" } });
    // 2 * 286 + 100 = 672 bytes. A record appended there would start inside the third slot and be
    // misread, so the next add has to rewrite the file.
    writeAll(bookPath(), one + two + handRecord({ { 0, 40, "Torn" } }).left(100));
    TAddressBook book;
    book.setDirectory(m_dir->path());
    QCOMPARE(book.NumEntries(), 2);
    QCOMPARE(book.GetEntry(2).LastName, QStringLiteral("Two"));
    QVERIFY(book.modified());
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("a@x")));
    QVERIFY(!book.modified());
    QCOMPARE(readAll(bookPath()),
        one + two + handRecord({ { 0, 40, "Lee" }, { 41, 40, "Ann" }, { 82, 60, "a@x" } }));
    // From now on adds are appends again.
    const auto inode = inodeOf(bookPath());
    book.AddSender(QStringLiteral("Bob Ray <bob@x>"));
    QCOMPARE(inodeOf(bookPath()), inode);
    QCOMPARE(QFileInfo(bookPath()).size(), 4 * 286);
}

void TstAddressBook::failedSaveRetriedWithNextChange()
{
    // A folder below the temporary one, so the test can delete and recreate it without touching
    // m_dir.
    const QString folder = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(folder));
    TAddressBook book;
    book.setDirectory(folder);
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("a@x")));
    QVERIFY(QDir(folder).removeRecursively());

    // The entry stays in the book although its save fails. The add does not throw: modified() and
    // lastSaveError() carry the failure.
    book.AddEntry(entry(QStringLiteral("Bob"), QStringLiteral("Ray"), QStringLiteral("b@x")));
    QVERIFY(book.modified());
    QVERIFY(!book.lastSaveError().isEmpty());

    QVERIFY(QDir().mkpath(folder));
    // Changing entry 2 works because Bob was kept, and this save writes both entries: 2 * 286 =
    // 572 bytes.
    book.ReplaceEntry(2, entry(QStringLiteral("Bo"), QStringLiteral("Ray"), QStringLiteral("b@x")));
    QVERIFY(!book.modified());
    QCOMPARE(QFileInfo(folder + QStringLiteral("/address.bk")).size(), 2 * 286);
}

void TstAddressBook::unchangedRecordsKeepTheirBytes()
{
    // A record written by an older program in another code page is not UTF-8; rewriting
    // the book for another change must not turn its bytes into replacement characters.
    const QByteArray latin1 = handRecord({ { 0, 40, "M\xFCller" }, { 41, 40, "J\xF6rg" } });
    writeAll(bookPath(), latin1);
    TAddressBook book;
    book.setDirectory(m_dir->path());
    book.AddEntry(entry(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("a@x")));
    QCOMPARE(readAll(bookPath()).left(286), latin1);
}

// Changing the folder first saves the modified book to the old one, then loads from the new one.
void TstAddressBook::newDirectorySavesOldBook()
{
    const QString first = m_dir->filePath(QStringLiteral("one"));
    const QString second = m_dir->filePath(QStringLiteral("two"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    writeAll(second + QStringLiteral("/address.bk"), handRecord({ { 0, 40, "Two" } }));

    TAddressBook book;
    book.setDirectory(first); // missing file: the empty book is written on leaving
    // An empty path is ignored: the folder stays, and so does the unsaved state that the next call
    // writes out.
    book.setDirectory(QString());
    QCOMPARE(book.Directory(), first + QLatin1Char('/'));
    book.setDirectory(second);
    QVERIFY(QFile::exists(first + QStringLiteral("/address.bk")));
    QCOMPARE(book.NumEntries(), 1);
    QCOMPARE(book.GetEntry(1).LastName, QStringLiteral("Two"));
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstAddressBook)
#include "tst_addressbook.moc"
