/*
 * Tests the address book's viewer widget against a small book file that is written to a temporary
 * folder afresh for each test. A test typically gives the viewer the book, a tab and a sort order,
 * then acts by call, key, click or a change of the book itself, and compares the entry numbers in
 * the rows and the highlighted entry with what the six entries must give. Entry numbers start at 1
 * and close up when an entry is deleted, so much of the checking is about the highlight staying
 * with the same person. Layout and drawing are checked through sizes and through single pixels of
 * grabbed images.
 */
#include "addressbookfiles.h"
#include "core/addrbook/addressbook.h"
#include "ui/addrbook/addressbookviewer.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Sort = TAddressBookViewerSort;
using View = TAddressBookView;

namespace {

// Gives the entry numbers in the order the rows are shown. A number identifies an entry in the
// book, while its place in the list depends on tab, sort order and filter.
QList<int> numbers(const TAddressBookViewer &viewer)
{
    QList<int> n;
    for (const AddressFiling::Row &r : viewer.rows())
        n << r.number;
    return n;
}

// Lets a test name a tab by its letter. Tabs count from 1: S is 19, Z is 26 and "#" follows as 27.
int tab(const char *letter)
{
    return AddressFiling::tabOf(QString::fromUtf8(letter));
}

} // namespace

// Qt Test runs init() before each test function and again for each data row, so a test may change
// the book freely. A slot ending in _data fills the table for the slot it is named after.
class TstAddressBookViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaults();
    void withoutBook();
    void compactLines_data();
    void compactLines();
    void verboseLines_data();
    void verboseLines();
    void rowHeightsAndView();
    void rowsDrawn();

    void tabClicks_data();
    void tabClicks();
    void tabStripDrawn();

    void keyboard();
    void mouseSelection();

    void selectionAfterDelete_data();
    void selectionAfterDelete();
    void addedRowsStandInOrder();
    void replacedEntryMovesTab();
    void secondViewerFollowsChanges();
    void showEntryTurnsToItsTab();
    void dragCarriesTheEntry();

private:
    void writeBook(const QList<TAddressEntry> &entries);

    // Holds the book file. writeBook() can put a second book in place of the first here during a
    // test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TAddressBook> m_book;
};

// The expected numbers in the tests rest on this order of entries. By last name, S lists Sanders
// 3, Smith 1, Smithers 2 and Stone 6, so the number order differs from the row order. Sanders has
// no home address and serves as the case for filing by work address.
void TstAddressBookViewer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_book = std::make_unique<TAddressBook>();
    writeBook({
        person("Smith", "John", "john@home.example", "john@work.example", "Acme", "Jo"), // 1
        person("Smithers", "Ann", "ann@home.example"), // 2
        person("Sanders", "Bo", "", "bo@work.example"), // 3
        person("Adams", "Sue", "sue@home.example"), // 4
        person("Zorn", "Al", "al@home.example"), // 5
        person("Stone", "Cy", "cy@home.example"), // 6
    });
}

// The file has to be complete before setDirectory(), which makes the book read it. Called again
// with the same folder it reads the new file, which secondViewerFollowsChanges() depends on.
void TstAddressBookViewer::writeBook(const QList<TAddressEntry> &entries)
{
    QVERIFY(writeBookFile(m_dir->path(), entries));
    m_book->setDirectory(m_dir->path());
}

void TstAddressBookViewer::defaults()
{
    TAddressBookViewer viewer;
    QCOMPARE(viewer.size(), QSize(300, 260));
    QCOMPARE(viewer.SelectedTab(), 1);
    QCOMPARE(viewer.View(), View::abvCompact);
    QCOMPARE(viewer.SortOrder(), Sort::absLastName);
    QCOMPARE(viewer.font().pointSize(), 8);
    QCOMPARE(viewer.list()->font(), viewer.font());
    // -1 stands for nothing highlighted.
    QCOMPARE(viewer.SelectedEntry(), -1);
    // The parts: binding 25 wide, the list at (30, 5), the strip two tab columns wide.
    const QFontMetrics m(viewer.font());
    QCOMPARE(viewer.tabWidth(), m.horizontalAdvance(QLatin1Char('M')) + 6);
    QCOMPARE(viewer.tabHeight(), m.height() + 6);
    // This equals 2 * tabWidth() + 6. With an M 9 pixels wide, a tab is 15 and the strip 36 wide,
    // which leaves the list 300 - 25 - 36 - 10 = 229 pixels.
    const int strip = 2 * m.horizontalAdvance(QLatin1Char('M')) + 18;
    QCOMPARE(viewer.tabStrip()->width(), strip);
    QCOMPARE(viewer.list()->geometry(), QRect(30, 5, 300 - 25 - strip - 10, 250));
}

// With no book the viewer shows an empty list and still accepts a sort order and a tab, which then
// apply as soon as a book is set.
void TstAddressBookViewer::withoutBook()
{
    TAddressBookViewer viewer;
    viewer.Refresh();
    viewer.setSortOrder(Sort::absEMail);
    viewer.setSelectedTab(19);
    QCOMPARE(viewer.list()->model()->rowCount(), 0);
    viewer.setAddressBook(m_book.get());
    QCOMPARE(numbers(viewer), QList<int>({ 4 })); // sue@home.example
    viewer.setAddressBook(nullptr);
    QCOMPARE(viewer.list()->model()->rowCount(), 0);
    // The viewer has let go of the book by now, so this deletion must not bring rows back into it.
    m_book->DeleteEntry(1); // heard by nobody
    QCOMPARE(viewer.list()->model()->rowCount(), 0);
}

// The sort key comes first and the rest follows in brackets, home address before work address. A
// missing address takes its comma with it, and with no address the brackets go too. Sorted by
// address, such a line then starts with the blank that stands before the bracket.
void TstAddressBookViewer::compactLines_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<TAddressEntry>("entry");
    QTest::addColumn<QString>("line");
    const TAddressEntry both = person("Smith", "John", "h@x", "w@x");
    const TAddressEntry home = person("Smith", "John", "h@x");
    const TAddressEntry work = person("Smith", "John", "", "w@x");
    const TAddressEntry none = person("Smith", "John");
    QTest::newRow("last name, two addresses")
        << int(Sort::absLastName) << both << u"Smith, John (h@x, w@x)"_qs;
    QTest::newRow("last name, work only")
        << int(Sort::absLastName) << work << u"Smith, John (w@x)"_qs;
    QTest::newRow("last name, no address") << int(Sort::absLastName) << none << u"Smith, John"_qs;
    QTest::newRow("first name, home only")
        << int(Sort::absFirstName) << home << u"John Smith (h@x)"_qs;
    QTest::newRow("address, two") << int(Sort::absEMail) << both << u"h@x, w@x (Smith, John)"_qs;
    QTest::newRow("address, none") << int(Sort::absEMail) << none << u" (Smith, John)"_qs;
}

void TstAddressBookViewer::compactLines()
{
    QFETCH(int, sort);
    QFETCH(TAddressEntry, entry);
    QFETCH(QString, line);
    QCOMPARE(TAddressBookViewer::compactLine(entry, Sort(sort)), line);
}

// Sorting by address moves the address line to the top, with the name below it in the "Smith,
// John" form. The bar is put in by verboseLines() to show where a label ends and its value begins.
void TstAddressBookViewer::verboseLines_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("last name") << int(Sort::absLastName)
                               << QStringList { u"Name: |Smith, John"_qs, u"Organization: |Acme"_qs,
                                      u"Address: |h@x, w@x"_qs, u"Nickname: |Jo"_qs };
    QTest::newRow("first name") << int(Sort::absFirstName)
                                << QStringList { u"Name: |John Smith"_qs, u"Organization: |Acme"_qs,
                                       u"Address: |h@x, w@x"_qs, u"Nickname: |Jo"_qs };
    QTest::newRow("address") << int(Sort::absEMail)
                             << QStringList { u"Address: |h@x, w@x"_qs, u"Name: |Smith, John"_qs,
                                    u"Organization: |Acme"_qs, u"Nickname: |Jo"_qs };
}

void TstAddressBookViewer::verboseLines()
{
    QFETCH(int, sort);
    QFETCH(QStringList, lines);
    QStringList actual;
    for (const auto &line : TAddressBookViewer::verboseLines(
             person("Smith", "John", "h@x", "w@x", "Acme", "Jo"), Sort(sort)))
        actual << line.label + u'|' + line.value;
    QCOMPARE(actual, lines);
}

// A compact row is one text line high, a verbose one four lines and 2 pixels: with a font 13
// pixels high, 13 and 54. Changing the view must leave the rows and the highlight alone.
void TstAddressBookViewer::rowHeightsAndView()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    const int h = QFontMetrics(viewer.list()->font()).height();
    const QList<int> rows = numbers(viewer);
    QVERIFY(viewer.setSelectedEntry(2));
    QCOMPARE(viewer.list()->visualRect(viewer.list()->model()->index(1, 0)).height(), h);
    viewer.setView(View::abvExpanded);
    QCOMPARE(viewer.rowHeight(), 4 * h + 2);
    QCOMPARE(viewer.list()->visualRect(viewer.list()->model()->index(1, 0)).height(), 4 * h + 2);
    QCOMPARE(numbers(viewer), rows);
    QCOMPARE(viewer.SelectedEntry(), 2);
    // A larger font: larger rows and tabs.
    QFont big = viewer.font();
    big.setPointSize(14);
    viewer.setFont(big);
    const int bigH = QFontMetrics(big).height();
    // If both fonts had the same height, the checks below would pass even for a viewer that
    // ignored the new font.
    QVERIFY(bigH > h);
    QCOMPARE(viewer.list()->visualRect(viewer.list()->model()->index(1, 0)).height(), 4 * bigH + 2);
    QCOMPARE(viewer.tabHeight(), bigH + 6);
}

void TstAddressBookViewer::rowsDrawn()
{
    // The highlighted row is filled with the selection colour; a verbose row ends in a line.
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    viewer.setView(View::abvExpanded);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Sanders stands before Smith, so entry 1 is in the second row and the first row serves as the
    // one without highlight.
    QVERIFY(viewer.setSelectedEntry(1));
    // The viewport is grabbed, not the list, because visualRect() counts from the viewport's
    // corner and a frame around it would shift the pixels.
    const QImage image = viewer.list()->viewport()->grab().toImage();
    const int h = QFontMetrics(viewer.list()->font()).height();
    const QRect first = viewer.list()->visualRect(viewer.list()->model()->index(0, 0));
    const QRect second = viewer.list()->visualRect(viewer.list()->model()->index(1, 0));
    QCOMPARE(viewer.rows().at(1).number, 1);
    const QColor highlight = viewer.list()->palette().highlight().color();
    // Both background samples are taken beside the top right corner, where the short texts leave
    // the row's colour bare.
    QCOMPARE(image.pixelColor(second.right() - 1, second.top() + 1), highlight);
    QCOMPARE(image.pixelColor(first.right() - 1, first.top() + 1),
        viewer.list()->palette().base().color());
    // A row is 4 * h + 2 high, so offset 4 * h + 1 is its last pixel line: with h = 13, offset 53
    // of a row 54 high.
    QCOMPARE(image.pixelColor(first.center().x(), first.top() + 4 * h + 1),
        viewer.list()->palette().text().color());
}

// The column with the selected tab stands inner, the other outer. A to M take 13 places, N to Z
// and "#" take 14, so place 14 is empty below M in whichever column A to M stand. Places count
// from 1: place 14 of the N column is tab 13 + 14 = 27.
void TstAddressBookViewer::tabClicks_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("column"); // 0 inner, 1 outer, 2 beyond the strip
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("expected");
    QTest::newRow("inner column, first tab, A to M shown") << 5 << 0 << 1 << 1;
    QTest::newRow("inner column, thirteenth tab") << 1 << 0 << 13 << 13;
    QTest::newRow("outer column's first tab while A to M shown: N") << 1 << 1 << 1 << 14;
    QTest::newRow("outer column's first tab while N to # shown: A") << 20 << 1 << 1 << 1;
    QTest::newRow("inner column's last tab while N to # shown: #") << 14 << 0 << 14 << 27;
    QTest::newRow("outer column's last tab while A to M shown: #") << 1 << 1 << 14 << 27;
    QTest::newRow("below M in the inner column: nothing") << 3 << 0 << 14 << 3;
    QTest::newRow("below M in the outer column: nothing") << 20 << 1 << 14 << 20;
    QTest::newRow("beyond the columns: nothing") << 3 << 2 << 1 << 3;
}

void TstAddressBookViewer::tabClicks()
{
    QFETCH(int, from);
    QFETCH(int, column);
    QFETCH(int, place);
    QFETCH(int, expected);
    TAddressBookViewer viewer;
    // The fourteenth place needs the height: with tabs 19 pixels high it ends at 14 * 19 = 266,
    // past the default height of 260.
    viewer.resize(300, 400);
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(from);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Made after setSelectedTab(), so that it counts the signal of the click alone.
    QSignalSpy tabs(&viewer, &TAddressBookViewer::tabChanged);
    const int tw = viewer.tabWidth();
    const int th = viewer.tabHeight();
    // The outer column starts 2 pixels beyond the inner one and 3 pixels lower. It ends at 2 * tw
    // + 2 and the strip is 2 * tw + 6 wide, so x = 2 * tw + 4 still hits the widget but no column.
    const int x = column == 0 ? tw / 2 : column == 1 ? tw + 2 + tw / 2 : 2 * tw + 4;
    const int y = (column == 1 ? 3 : 0) + (place - 1) * th + th / 2;
    QTest::mouseClick(viewer.tabStrip(), Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(viewer.SelectedTab(), expected);
    // A click that leaves the selected tab as it was must send no signal.
    QCOMPARE(tabs.size(), expected == from ? 0 : 1);
}

void TstAddressBookViewer::tabStripDrawn()
{
    // The selected tab is silver, the others white; "N" moves into the inner column.
    TAddressBookViewer viewer;
    viewer.resize(300, 400);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Grabs the strip anew at each call, so it sees the state after the latest setSelectedTab().
    // Both x values are the same spot within a tab: the outer column starts at tw + 2, and tw + 2
    // + tw - 3 = 2 * tw - 1.
    auto colourAt = [&](int column, int place) {
        const QImage image = viewer.tabStrip()->grab().toImage();
        const int tw = viewer.tabWidth();
        const int th = viewer.tabHeight();
        const int x = column == 0 ? tw - 3 : 2 * tw - 1;
        const int y = (column == 1 ? 3 : 0) + (place - 1) * th + 4;
        return image.pixelColor(x, y);
    };
    const QColor silver(0xc0, 0xc0, 0xc0);
    QCOMPARE(colourAt(0, 1), silver);
    QCOMPARE(colourAt(0, 2), QColor(Qt::white));
    QCOMPARE(colourAt(1, 1), QColor(Qt::white));
    viewer.setSelectedTab(14);
    QCOMPARE(colourAt(0, 1), silver);
    // Tab 27 is place 14 of the inner column, and N at place 1 has to turn white again.
    viewer.setSelectedTab(27);
    QCOMPARE(colourAt(0, 1), QColor(Qt::white));
    QCOMPARE(colourAt(0, 14), silver);
}

void TstAddressBookViewer::keyboard()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.list()->setFocus();
    QSignalSpy activated(&viewer, &TAddressBookViewer::entryActivated);
    // A letter turns to its tab and highlights its first entry.
    QTest::keyClick(viewer.list(), Qt::Key_S);
    QCOMPARE(viewer.SelectedTab(), tab("S"));
    QCOMPARE(numbers(viewer), QList<int>({ 3, 1, 2, 6 }));
    QCOMPARE(viewer.SelectedEntry(), 3);
    QTest::keyClick(viewer.list(), Qt::Key_Down);
    QCOMPARE(viewer.SelectedEntry(), 1);
    QTest::keyClick(viewer.list(), Qt::Key_End);
    QCOMPARE(viewer.SelectedEntry(), 6);
    QTest::keyClick(viewer.list(), Qt::Key_Up);
    QCOMPARE(viewer.SelectedEntry(), 2);
    QTest::keyClick(viewer.list(), Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 2);
    // Ctrl+Page Down and Up step through the tabs, "#" is the last.
    QTest::keyClick(viewer.list(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(viewer.SelectedTab(), tab("T"));
    // T has no entries, so turning to it leaves nothing to highlight.
    QCOMPARE(viewer.SelectedEntry(), -1);
    QTest::keyClick(viewer.list(), Qt::Key_Z);
    QCOMPARE(viewer.SelectedEntry(), 5);
    QTest::keyClick(viewer.list(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(viewer.SelectedTab(), AddressFiling::OtherTab);
    // At the last tab the key has no effect; it does not start over at A.
    QTest::keyClick(viewer.list(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(viewer.SelectedTab(), AddressFiling::OtherTab);
    QTest::keyClick(viewer.list(), Qt::Key_A);
    QCOMPARE(viewer.SelectedEntry(), 4);
}

void TstAddressBookViewer::mouseSelection()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QSignalSpy selected(&viewer, &TAddressBookViewer::selectionChanged);
    QSignalSpy activated(&viewer, &TAddressBookViewer::entryActivated);
    // Rows count from 0, so index 2 is the third row: Smithers, entry 2.
    const QRect third = viewer.list()->visualRect(viewer.list()->model()->index(2, 0));
    QTest::mouseClick(viewer.list()->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(viewer.SelectedEntry(), 2);
    QVERIFY(!selected.isEmpty());
    // The last signal is the one that has to carry the final highlight, however many the click
    // sent.
    QCOMPARE(selected.last().at(0).toInt(), 2);
    QTest::mouseDClick(viewer.list()->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), 2);
    // Below the last row: nothing highlighted.
    QTest::mouseClick(viewer.list()->viewport(), Qt::LeftButton, {},
        QPoint(5, viewer.list()->viewport()->height() - 3));
    // The four compact rows end above the clicked point, so the click meets no row and takes the
    // highlight away.
    QCOMPARE(viewer.SelectedEntry(), -1);
}

// A deletion does two things: later entries move down by one number, and a highlight on the
// deleted row passes to a neighbour. Deleting Smith 1 turns 3, 1, 2, 6 into 2, 1, 5, with
// Smithers, now 1, highlighted. Deleting Adams 4 on another tab keeps the four rows but turns
// Stone from 6 into 5.
void TstAddressBookViewer::selectionAfterDelete_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("expected");
    // Rows under S: Sanders 3, Smith 1, Smithers 2, Stone 6.
    QTest::newRow("highlighted row: the next one takes its place")
        << 1 << 1 << QList<int> { 2, 1, 5 } << 1;
    QTest::newRow("highlighted first row") << 3 << 3 << QList<int> { 1, 2, 5 } << 1;
    QTest::newRow("highlighted last row: the new last one")
        << 6 << 6 << QList<int> { 3, 1, 2 } << 2;
    QTest::newRow("an entry before it on another tab: renumbered")
        << 6 << 4 << QList<int> { 3, 1, 2, 5 } << 5;
    QTest::newRow("an entry after it: unchanged") << 2 << 5 << QList<int> { 3, 1, 2, 5 } << 2;
    QTest::newRow("nothing highlighted stays so") << -1 << 2 << QList<int> { 2, 1, 5 } << -1;
}

void TstAddressBookViewer::selectionAfterDelete()
{
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(QList<int>, rows);
    QFETCH(int, expected);
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    if (selected > 0)
        QVERIFY(viewer.setSelectedEntry(selected));
    // Kept as a name because the number may shift with the deletion; the last check uses it to
    // prove that the highlight stayed with the person.
    const QString highlightedBefore
        = selected > 0 ? m_book->GetEntry(selected).LastName : QString();
    m_book->DeleteEntry(deleted);
    QCOMPARE(numbers(viewer), rows);
    QCOMPARE(viewer.SelectedEntry(), expected);
    // The rows the viewer holds after the change must equal rows worked out afresh from the book.
    QCOMPARE(viewer.rows(), AddressFiling::rows(*m_book, Sort::absLastName, tab("S")));
    if (selected > 0 && selected != deleted)
        QCOMPARE(m_book->GetEntry(viewer.SelectedEntry()).LastName, highlightedBefore);
}

// A new entry gets the number after the last one but stands in the list by name. sanders 9 comes
// before Sanders 3 because case does not count and Al precedes Bo.
void TstAddressBookViewer::addedRowsStandInOrder()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    QVERIFY(viewer.setSelectedEntry(2));
    m_book->AddEntry(person("Smithson", "Eve", "eve@x")); // 7
    m_book->AddEntry(person("Brown", "Tom", "tom@x")); // 8: another tab
    m_book->AddEntry(person("sanders", "Al", "al@x")); // 9
    QCOMPARE(numbers(viewer), QList<int>({ 9, 3, 1, 2, 7, 6 }));
    QCOMPARE(viewer.rows(), AddressFiling::rows(*m_book, Sort::absLastName, tab("S")));
    QCOMPARE(viewer.SelectedEntry(), 2);
    // A filter holds for added rows too.
    viewer.setFilterText(u"smith"_qs);
    m_book->AddEntry(person("Sykes", "Ed", "ed@x"));
    m_book->AddEntry(person("Smithy", "Ed", "smithy@x"));
    // Sykes took number 10 and is held back by the filter, so Smithy is 11.
    QCOMPARE(numbers(viewer), QList<int>({ 1, 2, 7, 11 }));
}

// A replaced entry keeps its number but may change its tab. If it leaves the tab shown, the
// highlight is dropped, not passed to a neighbour as after a deletion.
void TstAddressBookViewer::replacedEntryMovesTab()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    QVERIFY(viewer.setSelectedEntry(1));
    m_book->ReplaceEntry(1, person("Smith", "Jon", "jon@x")); // still under S, highlighted
    QCOMPARE(viewer.SelectedEntry(), 1);
    m_book->ReplaceEntry(1, person("Jones", "Jon", "jon@x")); // gone to J
    QCOMPARE(numbers(viewer), QList<int>({ 3, 2, 6 }));
    QCOMPARE(viewer.SelectedEntry(), -1);
    m_book->ReplaceEntry(4, person("Sable", "Sue", "sue@x")); // comes from A
    QCOMPARE(numbers(viewer), QList<int>({ 4, 3, 2, 6 }));
}

void TstAddressBookViewer::secondViewerFollowsChanges()
{
    // Two viewers of one book: a change made through one (or by anyone) shows in both, and the
    // highlighted entry's number in either always names the same person.
    TAddressBookViewer first;
    TAddressBookViewer second;
    for (TAddressBookViewer *v : { &first, &second }) {
        v->setAddressBook(m_book.get());
        v->setSelectedTab(tab("S"));
    }
    second.setSortOrder(Sort::absFirstName);
    second.setSelectedTab(tab("C"));
    QVERIFY(second.setSelectedEntry(6)); // Cy Stone
    QVERIFY(first.setSelectedEntry(2));
    // Smithers goes, so Cy Stone's number falls from 6 to 5. The second viewer has to follow
    // although its tab and sort order differ.
    m_book->DeleteEntry(first.SelectedEntry());
    QCOMPARE(m_book->GetEntry(second.SelectedEntry()).FirstName, u"Cy"_qs);
    QCOMPARE(second.SelectedEntry(), 5);
    m_book->AddEntry(person("Zeta", "Sam", "sam@x"));
    m_book->AddEntry(person("Cole", "Cat", "cat@x"));
    QCOMPARE(second.rows(), AddressFiling::rows(*m_book, Sort::absFirstName, tab("C")));
    // By first name, C holds Cat Cole and Cy Stone. Sam Zeta is filed under S there and under Z by
    // last name, so neither viewer lists him.
    QCOMPARE(second.rows().size(), 2);
    QCOMPARE(second.SelectedEntry(), 5);
    QCOMPARE(first.rows(), AddressFiling::rows(*m_book, Sort::absLastName, tab("S")));
    // A new book read in: nothing highlighted, the rows of the new book.
    writeBook({ person("Sun", "Ra", "ra@x") });
    QCOMPARE(numbers(first), QList<int>({ 1 }));
    QCOMPARE(first.SelectedEntry(), -1);
    QCOMPARE(second.SelectedEntry(), -1);
}

// showEntry() turns to the entry's tab under the current sort order and clears the filter: with
// "ada" still set, Zorn would not be listed even under Z. A number the book does not have gives
// false.
void TstAddressBookViewer::showEntryTurnsToItsTab()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setFilterText(u"ada"_qs);
    QVERIFY(viewer.showEntry(5));
    QCOMPARE(viewer.SelectedTab(), tab("Z"));
    QCOMPARE(viewer.filterText(), QString());
    QCOMPARE(viewer.SelectedEntry(), 5);
    viewer.setSortOrder(Sort::absEMail);
    QVERIFY(viewer.showEntry(3)); // no home address: under its work address
    QCOMPARE(viewer.SelectedTab(), tab("B"));
    QVERIFY(!viewer.showEntry(99));
}

// The dragged data is the entry's number as decimal text. Row 1 under S is Smith, entry 1.
void TstAddressBookViewer::dragCarriesTheEntry()
{
    TAddressBookViewer viewer;
    viewer.setAddressBook(m_book.get());
    viewer.setSelectedTab(tab("S"));
    QAbstractItemModel *model = viewer.list()->model();
    QVERIFY(model->flags(model->index(1, 0)).testFlag(Qt::ItemIsDragEnabled));
    // mimeData() creates the object for its caller, so the test has to own and free it.
    std::unique_ptr<QMimeData> data(model->mimeData({ model->index(1, 0) }));
    QVERIFY(data);
    QCOMPARE(data->data(TAddressBookList::EntryMimeType), QByteArray("1"));
    QVERIFY(viewer.list()->dragEnabled());
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// for the test to link.
QTEST_MAIN(TstAddressBookViewer)
#include "tst_addressbookviewer.moc"
