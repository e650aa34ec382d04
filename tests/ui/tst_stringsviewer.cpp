// The text viewer: what a selection paints and copies (tabs, wide characters, surrogate pairs,
// long lines, long texts), the links it finds and the clicks on them, its keys.

#include "ui/read/stringsviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using Position = TStringsViewer::Position;
// Lets a Position travel inside a QVariant, which the Position columns of copy_data() and the
// QFETCH calls of copy() need. It has to stand at global scope and ahead of the first such use.
Q_DECLARE_METATYPE(TStringsViewer::Position)

namespace {

// Matched exactly by highlightedCells(), so it has to differ from the white and black the viewer
// is given for its background and text.
const QColor Highlight(0, 170, 0);

// A shown viewer with a known highlight colour, wide enough for the lines of a test.
struct Viewer
{
    TStringsViewer view;
    // Leaves the widget laid out, filled and on screen, so that a test can send mouse events, read
    // scroll bars and grab paints at once.
    explicit Viewer(const QStringList &lines, QSize size = QSize(640, 400))
    {
        // The colours go on the viewport, which is the widget that highlightedCells() grabs. Plain
        // white and black around the highlight keep any other theme colour from being taken for
        // it.
        QPalette palette = view.viewport()->palette();
        palette.setColor(QPalette::Highlight, Highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        view.viewport()->setPalette(palette);
        view.resize(size);
        view.setLines(lines);
        view.show();
        // Mouse events and scroll ranges mean little before the window is up. A QVERIFY would only
        // return from the constructor and let the test run on with an unusable viewer, so a
        // failure ends the whole run.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("viewer not exposed");
    }
    // The unrounded width of one cell. Over a hundred and more cells a rounded width would drift
    // off the cell aimed at, which is why points are worked out from this and not from
    // charWidth().
    qreal advance() const { return QFontMetricsF(view.font()).horizontalAdvance(u'M'); }
    // The middle of a cell of a line shown (cells counted from the line's start).
    QPoint cellPoint(int line, int cell) const
    {
        const int x = int((cell - view.horizontalScrollBar()->value() + 0.5) * advance());
        const int y = (line - view.verticalScrollBar()->value()) * view.lineHeight()
            + view.lineHeight() / 2;
        return { x, y };
    }
    // Both points are viewport pixels, normally from cellPoint(), and are worked out before the
    // press. A drag that scrolled the view would therefore end on another line than the one meant.
    void drag(QPoint from, QPoint to)
    {
        QWidget *surface = view.viewport();
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
    }
    // The cells of a shown line whose background is the highlight, read from a paint.
    QList<int> highlightedCells(int line)
    {
        const QImage image = view.viewport()->grab().toImage();
        // Samples one pixel below the top of the line, where glyphs seldom reach. Ink or a
        // smoothed edge at the sampled point would not equal the highlight colour and the cell
        // would be missed.
        const int y = (line - view.verticalScrollBar()->value()) * view.lineHeight() + 1;
        QList<int> cells;
        // Cells are counted from the left edge of the viewport, without the horizontal scroll
        // value, so they are the cells of the line only while the view is not scrolled sideways. A
        // cell cut off by the right edge is not sampled.
        for (int cell = 0; (cell + 1) * advance() < image.width(); ++cell) {
            if (image.pixelColor(int((cell + 0.5) * advance()), y) == Highlight)
                cells << cell;
        }
        return cells;
    }
};

// The cells from the first up to, but without, the last: range(2, 6) is 2, 3, 4, 5. Equal bounds
// give an empty list.
QList<int> range(int from, int to)
{
    QList<int> cells;
    for (int c = from; c < to; ++c)
        cells << c;
    return cells;
}

// Puts a marker on the clipboard before copying, so a copy that does nothing returns the marker
// and can be told from one that copies an empty text or repeats an earlier result.
QString copied(TStringsViewer &view)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("<untouched>"));
    view.CopyToClipboard();
    return QGuiApplication::clipboard()->text();
}

// Lines of the mouse table.
const QStringList MouseLines = {
    QStringLiteral("abcdefghij"),
    QStringLiteral("a\tb\tc"),
    QStringLiteral("日本語テキスト"),
    QStringLiteral("x\U0001F600y\U0001F600z"),
    QStringLiteral("e\u0301x"),
    QStringLiteral("\U0001D400\U0001D401\U0001D402 math"),
    QStringLiteral("ab\tc"),
};

} // namespace

// Each slot ending in _data fills the table for the slot of the same name. Three counts are in
// use: lines from 0, screen cells from 0, and the column of a Position, which counts characters
// from 1. Tabs, wide characters and surrogate pairs are what make cells, characters and UTF-16
// units differ, so most tables mix them.
class TestStringsViewer : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test row, so no row can pass on text that an earlier one left on the
    // clipboard.
    void init() { QGuiApplication::clipboard()->clear(); }

    void mouseSelection_data()
    {
        QTest::addColumn<int>("fromLine");
        QTest::addColumn<int>("fromCell");
        QTest::addColumn<int>("toLine");
        QTest::addColumn<int>("toCell");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("painted"); // highlighted cells of the first line

        // Cell 2 is the character in column 3 and cell 6 the one in column 7. Within one line the
        // character at the far end is left out, which gives cdef and the painted cells 2 to 5.
        // Every copied line, the last included, ends in CR LF.
        QTest::newRow("plain: cells 2 to 6 are characters 3 to 6")
            << 0 << 2 << 0 << 6 << QStringLiteral("cdef\r\n") << range(2, 6);
        QTest::newRow("plain: dragged upwards the same")
            << 0 << 6 << 0 << 2 << QStringLiteral("cdef\r\n") << range(2, 6);
        // Tab stops lie 8 cells apart: a is cell 0, the first tab cells 1 to 7, b cell 8, the
        // second tab cells 9 to 15 and c cell 16. Dragging from 8 to 16 takes b and its tab and
        // stops before c.
        QTest::newRow("tab: the character after a tab is where it is painted")
            << 1 << 8 << 1 << 16 << QStringLiteral("b\t\r\n") << range(8, 16);
        // Cell 4 is in the middle of the first tab, yet the paint starts at cell 1, since a tab is
        // selected whole or not at all.
        QTest::newRow("tab: any cell of a tab is the tab")
            << 1 << 4 << 1 << 8 << QStringLiteral("\t\r\n") << range(1, 8);
        // After ab the tab starts at cell 2 and reaches the stop at 8, so it covers cells 2 to 7.
        // Cell 9 is past the c in cell 8, so c is taken as well.
        QTest::newRow("tab: a tab after two characters is six cells")
            << 6 << 2 << 6 << 9 << QStringLiteral("\tc\r\n") << range(2, 9);
        QTest::newRow("wide: two cells a character")
            << 2 << 2 << 2 << 6 << QStringLiteral("本語\r\n") << range(2, 6);
        // Cell 3 is the right half of the second character and cell 7 that of the fourth. Both
        // snap to their character, so the second and third are taken, on cells 2 to 5.
        QTest::newRow("wide: the right half of a character is that character")
            << 2 << 3 << 2 << 7 << QStringLiteral("本語\r\n") << range(2, 6);
        QTest::newRow("surrogate pair is one character of two cells")
            << 3 << 1 << 3 << 4 << QStringLiteral("\U0001F600y\r\n") << range(1, 4);
        QTest::newRow("narrow surrogate pairs are one cell each")
            << 5 << 1 << 5 << 3 << QStringLiteral("\U0001D401\U0001D402\r\n") << range(1, 3);
        QTest::newRow("combining mark goes with its letter")
            << 4 << 0 << 4 << 1 << QStringLiteral("e\u0301\r\n") << range(0, 1);
        // The line has ten characters, so a drag to cell 40 selects up to its end and paints
        // nothing beyond cell 9.
        QTest::newRow("past the end of the line")
            << 0 << 5 << 0 << 40 << QStringLiteral("fghij\r\n") << range(5, 10);
        QTest::newRow("three lines: from a column, whole, up to a column")
            << 0 << 4 << 2 << 3 << QStringLiteral("efghij\r\na\tb\tc\r\n日本\r\n") << range(4, 10);
        QTest::newRow("three lines upwards")
            << 2 << 3 << 0 << 4 << QStringLiteral("efghij\r\na\tb\tc\r\n日本\r\n") << range(4, 10);
        // A click leaves a selection that exists but holds no character. It copies a bare line end
        // and paints nothing, which differs from no selection, where the clipboard is not touched.
        QTest::newRow("a click is a selection of nothing")
            << 0 << 3 << 0 << 3 << QStringLiteral("\r\n") << QList<int>();
    }

    void mouseSelection()
    {
        QFETCH(int, fromLine);
        QFETCH(int, fromCell);
        QFETCH(int, toLine);
        QFETCH(int, toCell);
        QFETCH(QString, text);
        QFETCH(QList<int>, painted);
        Viewer v(MouseLines);
        v.drag(v.cellPoint(fromLine, fromCell), v.cellPoint(toLine, toCell));
        QVERIFY(v.view.hasSelection());
        QCOMPARE(copied(v.view), text);
        // The upper of the two lines is the first line of the selection whichever way the drag
        // went, and it is the one the table's painted cells describe.
        QCOMPARE(v.highlightedCells(std::min(fromLine, toLine)), painted);
    }

    void paintedTabsAndWideCharacters()
    {
        // Every selected character is painted on the cells the mouse gives it: a whole line
        // selected shows its tabs and wide characters at their full width.
        Viewer v(MouseLines);
        v.view.SelectAll();
        QCOMPARE(v.highlightedCells(1), range(0, 17));
        QCOMPARE(v.highlightedCells(2), range(0, 14));
        QCOMPARE(v.highlightedCells(3), range(0, 7));
        QCOMPARE(v.highlightedCells(4), range(0, 2));
        // lineCells() has to agree with what was just painted, or widths worked out from it would
        // not fit the picture.
        QCOMPARE(TStringsViewer::lineCells(MouseLines[1]), 17);
        QCOMPARE(TStringsViewer::lineCells(MouseLines[3]), 7);
        QCOMPARE(TStringsViewer::lineCells(MouseLines[4]), 2);
    }

    void copy_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Position>("anchor");
        QTest::addColumn<Position>("end");
        QTest::addColumn<QString>("text");

        const QStringList five = { QStringLiteral("line one"), QStringLiteral("second line"),
            QStringLiteral("third"), QStringLiteral("fourth line"), QStringLiteral("five") };
        // On a single line the end column is left out: columns 3 to 7 copy the characters 3, 4, 5
        // and 6.
        QTest::newRow("one line, columns 3 to 7")
            << QStringList { QStringLiteral("abcdefghij") } << Position { 0, 3 }
            << Position { 0, 7 } << QStringLiteral("cdef\r\n");
        // Over several lines the end column is included: up to column 2 of the fourth line copies
        // fo. Lines count from 0 here, so Position { 1, 5 } is column 5 of the second line, the n
        // of second.
        QTest::newRow("line 2 column 5 to line 4 column 2")
            << five << Position { 1, 5 } << Position { 3, 2 }
            << QStringLiteral("nd line\r\nthird\r\nfo\r\n");
        QTest::newRow("the same, anchor and end swapped")
            << five << Position { 3, 2 } << Position { 1, 5 }
            << QStringLiteral("nd line\r\nthird\r\nfo\r\n");
        QTest::newRow("end beyond the last line is the last line")
            << five << Position { 3, 1 } << Position { 40, 3 }
            << QStringLiteral("fourth line\r\nfiv\r\n");
        // Each of these characters takes two UTF-16 units. Counting units would start the copy at
        // column 2 in the middle of the first pair.
        QTest::newRow("columns are characters, not UTF-16 units")
            << QStringList { QStringLiteral("\U0001F600\U0001F601\U0001F602\U0001F603") }
            << Position { 0, 2 } << Position { 0, 4 } << QStringLiteral("\U0001F601\U0001F602\r\n");
        QTest::newRow("multi-line ends count characters too")
            << QStringList { QStringLiteral("\U0001F600a\U0001F601"),
                   QStringLiteral("\U0001F602\U0001F603b") }
            << Position { 0, 2 } << Position { 1, 2 }
            << QStringLiteral("a\U0001F601\r\n\U0001F602\U0001F603\r\n");
        QTest::newRow("tabs are copied as tabs")
            << QStringList { QStringLiteral("a\tb\tc") } << Position { 0, 2 } << Position { 0, 5 }
            << QStringLiteral("\tb\t\r\n");
        const QString long1(5000, u'x');
        const QString long2 = QString(3000, u'y') + u'z';
        // Column 2 of the first line leaves out one x, hence sliced(1). The second line has 3001
        // characters and the end column is included, so it is copied up to and with its z.
        QTest::newRow("a long first line is copied whole from its column")
            << QStringList { long1, long2 } << Position { 0, 2 } << Position { 1, 3001 }
            << QString(long1.sliced(1) + u"\r\n" + long2 + u"\r\n");
        QTest::newRow("a long single line past column 999")
            << QStringList { long1 } << Position { 0, 1 } << Position { 0, 4001 }
            << QString(QString(4000, u'x') + u"\r\n");
    }

    void copy()
    {
        QFETCH(QStringList, lines);
        QFETCH(Position, anchor);
        QFETCH(Position, end);
        QFETCH(QString, text);
        Viewer v(lines);
        v.view.setSelection(anchor, end);
        QCOMPARE(copied(v.view), text);
        // The selection itself is left as it was, unordered.
        QCOMPARE(v.view.selectionAnchor(), anchor);
        QCOMPARE(v.view.selectionEnd(), end);
    }

    void selectAllCopiesEverything_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("lineLength");
        QTest::newRow("one line of 40000 characters") << 1 << 40000;
        QTest::newRow("two lines of 100000 characters") << 2 << 100000;
        QTest::newRow("100000 lines") << 100000 << 40;
        QTest::newRow("one short line") << 1 << 3;
    }

    void selectAllCopiesEverything()
    {
        QFETCH(int, lineCount);
        QFETCH(int, lineLength);
        QStringList lines;
        QString expected;
        for (int i = 0; i < lineCount; ++i) {
            QString line = QString::number(i) + u'\t';
            // Fills the line to exactly lineLength units: the number, a tab, letters, and one wide
            // character as the last. For length 3 the number 0 and the tab take two, no letters
            // are added and the wide character makes three. A length too short for number, tab and
            // wide character would ask for a negative count of letters.
            line += QString(lineLength - line.size() - 1, QChar(u'a' + i % 26)) + u'\U0000FF21';
            lines << line;
            expected += line + u"\r\n";
        }
        Viewer v(lines);
        v.view.SelectAll();
        QCOMPARE(copied(v.view), expected);
    }

    void copyWithoutSelection()
    {
        // With no lines at all, selecting everything still leaves nothing to copy, so the marker
        // stays on the clipboard. The second viewer has text but no selection, with the same
        // result.
        Viewer empty({});
        empty.view.SelectAll();
        QCOMPARE(copied(empty.view), QStringLiteral("<untouched>"));
        Viewer v({ QStringLiteral("text") });
        QCOMPARE(copied(v.view), QStringLiteral("<untouched>"));
    }

    void keys()
    {
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("line %1").arg(i);
        Viewer v(lines);
        v.view.setFocus();
        // The keys go to the view itself, which has the focus, not to its viewport. The clipboard
        // is read directly here, because copied() would call CopyToClipboard() and bypass the key
        // under test.
        QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(v.view.hasSelection());
        QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(
            QGuiApplication::clipboard()->text(), lines.join(QStringLiteral("\r\n")) + u"\r\n");

        QTest::keyClick(&v.view, Qt::Key_Escape);
        QVERIFY(!v.view.hasSelection());
        // The clipboard still holds the text of the first Ctrl+C. Without the marker a copy
        // wrongly made after Escape could not be told from that old text.
        QGuiApplication::clipboard()->setText(QStringLiteral("<untouched>"));
        QTest::keyClick(&v.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("<untouched>"));

        // Ctrl+X copies too: the viewer is read-only.
        v.drag(v.cellPoint(2, 0), v.cellPoint(2, 4));
        QTest::keyClick(&v.view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line\r\n"));
        QCOMPARE(v.view.Lines().at(2), QStringLiteral("line 2"));

        // Arrows and pages scroll.
        QScrollBar *bar = v.view.verticalScrollBar();
        // The scroll checks below count up from the top, so this makes sure that neither selecting
        // all nor the drag has scrolled the view.
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(&v.view, Qt::Key_Down);
        QCOMPARE(bar->value(), 1);
        QTest::keyClick(&v.view, Qt::Key_PageDown);
        QCOMPARE(bar->value(), 1 + bar->pageStep());
        QCOMPARE(bar->pageStep(), v.view.viewport()->height() / v.view.lineHeight());
        QTest::keyClick(&v.view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        // The scroll range ends when the last line is at the bottom of a full page, so the highest
        // value is the number of lines less the page, not 299.
        QCOMPARE(bar->maximum(), 300 - bar->pageStep());
        QTest::keyClick(&v.view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(&v.view, Qt::Key_Right);
        QCOMPARE(v.view.horizontalScrollBar()->value(), 0); // nothing wider than the view
    }

    void hundredThousandLines()
    {
        QStringList lines;
        for (int i = 0; i < 100000; ++i)
            lines << QStringLiteral("%1\tsome text").arg(i);
        Viewer v(lines);
        QScrollBar *bar = v.view.verticalScrollBar();
        bar->setValue(bar->maximum());
        // The text 99999 takes cells 0 to 4 and the tab after it cells 5 to 7, so cell 8 holds the
        // s of some. That is the seventh character: five digits, the tab, then the s.
        QCOMPARE(v.view.positionAt(v.cellPoint(99999, 8)), (Position { 99999, 7 }));
        // Over two lines the end column is included, so the second line is copied up to and with
        // that s.
        v.drag(v.cellPoint(99998, 8), v.cellPoint(99999, 8));
        QCOMPARE(copied(v.view), QStringLiteral("some text\r\n99999\ts\r\n"));
    }

    void findLinks_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("links");

        // Takes plain char literals, read as UTF-8, so that the addresses with Japanese characters
        // come out whole.
        const auto L = [](std::initializer_list<const char *> list) {
            QStringList out;
            for (const char *s : list)
                out << QString::fromUtf8(s);
            return out;
        };
        QTest::newRow("http") << QStringLiteral("see http://example.org/a for more")
                              << L({ "http://example.org/a" });
        QTest::newRow("https") << QStringLiteral("see https://example.org/a?b=c&d")
                               << L({ "https://example.org/a?b=c&d" });
        QTest::newRow("full stop ends the sentence")
            << QStringLiteral("Go to http://a.org.") << L({ "http://a.org" });
        QTest::newRow("comma") << QStringLiteral("http://abc, and more") << L({ "http://abc" });
        QTest::newRow("closing bracket")
            << QStringLiteral("(see http://a.org/x)") << L({ "http://a.org/x" });
        QTest::newRow("bracket and full stop")
            << QStringLiteral("(see https://a.org/x).") << L({ "https://a.org/x" });
        // A closing bracket at the end is dropped only when its opening one is not part of the
        // link. Here both are inside, while in the rows above the opening bracket stands before
        // the address.
        QTest::newRow("bracket of the address stays")
            << QStringLiteral("http://en.wikipedia.org/wiki/Foo_(bar)")
            << L({ "http://en.wikipedia.org/wiki/Foo_(bar)" });
        QTest::newRow("angle brackets")
            << QStringLiteral("<http://a.org/>") << L({ "http://a.org/" });
        QTest::newRow("double quotes")
            << QStringLiteral("\"http://a.org\"") << L({ "http://a.org" });
        QTest::newRow("single quotes and comma")
            << QStringLiteral("'https://a.org',") << L({ "https://a.org" });
        // Marks at the end are dropped in any mixture and number, not just a single one.
        QTest::newRow("several marks")
            << QStringLiteral("http://a.org/x...\").") << L({ "http://a.org/x" });
        QTest::newRow("dots inside stay")
            << QStringLiteral("http://a.org/p.html?x=1.2") << L({ "http://a.org/p.html?x=1.2" });
        QTest::newRow("prefix alone") << QStringLiteral("http://") << L({ "http://" });
        QTest::newRow("secure prefix alone") << QStringLiteral("https://") << L({ "https://" });
        // Dropping marks stops at the prefix: the full stop goes, the slashes stay, and a bare
        // prefix still counts as a link.
        QTest::newRow("prefix and full stop") << QStringLiteral("http://.") << L({ "http://" });
        QTest::newRow("two links apart by a tab")
            << QStringLiteral("http://a\thttps://b") << L({ "http://a", "https://b" });
        // The https link stands first, so a search that gathered one scheme after the other would
        // return them in the wrong order.
        QTest::newRow("links in order")
            << QStringLiteral("x https://1, y http://2. z") << L({ "https://1", "http://2" });
        // No word boundary is needed before the prefix.
        QTest::newRow("after other letters") << QStringLiteral("xhttp://y") << L({ "http://y" });
        QTest::newRow("capitals are no link")
            << QStringLiteral("HTTP://A.ORG Https://b") << QStringList();
        QTest::newRow("other schemes are no link")
            << QStringLiteral("ftp://a mailto:b www.c.org") << QStringList();
        QTest::newRow("broken prefixes")
            << QStringLiteral("http:/a http//b httpx://c httpss://d") << QStringList();
        QTest::newRow("up to the end of the line")
            << QStringLiteral("end http://a.org/path") << L({ "http://a.org/path" });
        // The ideographic full stop is not among the marks dropped from the end, so it stays part
        // of the link.
        QTest::newRow("non-ASCII inside")
            << QStringLiteral("http://例え.jp/パス。") << L({ "http://例え.jp/パス。" });
    }

    void findLinks()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, links);
        QStringList found;
        // Start and length are UTF-16 offsets into the line, as sliced() needs them, not cells or
        // character columns.
        for (const TSVLink &link : TStringsViewer::findLinks(line))
            found << line.sliced(link.start, link.length);
        QCOMPARE(found, links);
    }

    void manyLinks()
    {
        // 100 lines of 12 links shown at once: every one of the 1200 is drawn and clickable.
        QStringList lines;
        for (int i = 0; i < 100; ++i) {
            QString line;
            // Four digits padded with zeros make every link 13 characters, 14 with the space, so
            // link k of a line starts at cell 14 * k.
            for (int k = 0; k < 12; ++k)
                line += QStringLiteral("http://h/%1 ").arg(i * 12 + k, 4, 10, QChar(u'0'));
            lines << line;
        }
        Viewer v(lines, QSize(1800, 100 * 20 + 60));
        // The count of 1200 holds only if all 100 lines fit, which depends on the line height of
        // the font. This check keeps a tall font from looking like lost links.
        QVERIFY(v.view.viewport()->height() >= 100 * v.view.lineHeight());
        // The regions come from painting, so a paint is forced before they are read.
        v.view.viewport()->repaint();
        QCOMPARE(v.view.linkRegions().size(), 1200);
        QCOMPARE(v.view.linkRegions().last().URL, QStringLiteral("http://h/1199"));
        QSignalSpy clicked(&v.view, &TStringsViewer::OnLinkClicked);
        // Link 11 of the last line starts at cell 154, so cell 157 lies inside it. Its number is
        // 99 * 12 + 11 = 1199.
        QTest::mouseClick(
            v.view.viewport(), Qt::LeftButton, Qt::NoModifier, v.cellPoint(99, 11 * 14 + 3));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("http://h/1199"));

        QString one;
        for (int k = 0; k < 1500; ++k)
            one += QStringLiteral("https://x/%1, ").arg(k);
        // Many links on a single line, each followed by a comma that must be dropped. The last one
        // is checked to show that the offsets have not slipped along the way.
        const QList<TSVLink> found = TStringsViewer::findLinks(one);
        QCOMPARE(found.size(), 1500);
        QCOMPARE(
            one.sliced(found.last().start, found.last().length), QStringLiteral("https://x/1499"));
    }

    void linkClicks_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("link"); // empty: none raised

        // "Go to http://a.org/x. Or (https://b.org)" and "\thttp://t.org"
        QTest::newRow("first character of a link") << 0 << 6 << QStringLiteral("http://a.org/x");
        QTest::newRow("last character of a link") << 0 << 19 << QStringLiteral("http://a.org/x");
        QTest::newRow("the full stop after it") << 0 << 20 << QString();
        QTest::newRow("before it") << 0 << 5 << QString();
        QTest::newRow("https in brackets") << 0 << 30 << QStringLiteral("https://b.org");
        QTest::newRow("its closing bracket") << 0 << 39 << QString();
        QTest::newRow("a link after a tab, where it is painted")
            << 1 << 8 << QStringLiteral("http://t.org");
        QTest::newRow("the tab before it") << 1 << 3 << QString();
        QTest::newRow("past the line's end") << 1 << 30 << QString();
        QTest::newRow("below the last line") << 4 << 8 << QString();
    }

    void linkClicks()
    {
        QFETCH(int, line);
        QFETCH(int, cell);
        QFETCH(QString, link);
        Viewer v({ QStringLiteral("Go to http://a.org/x. Or (https://b.org)"),
            QStringLiteral("\thttp://t.org") });
        QStringList clicked;
        bool redWhileHandled = false;
        // The handler runs inside the click, before mouseClick() returns. Only then can a grab
        // show the link in the colour it has while being handled, so the picture is searched here
        // and not afterwards.
        connect(&v.view, &TStringsViewer::OnLinkClicked, &v.view, [&](const QString &url) {
            clicked << url;
            const QImage image = v.view.viewport()->grab().toImage();
            for (int x = 0; x < image.width() && !redWhileHandled; ++x) {
                // Looks only at the pixel rows of the clicked line, which are right because this
                // view is not scrolled. One pixel of pure red is enough.
                for (int y = line * v.view.lineHeight(); y < (line + 1) * v.view.lineHeight(); ++y)
                    redWhileHandled = redWhileHandled || image.pixelColor(x, y) == QColor(Qt::red);
            }
        });
        QTest::mouseClick(
            v.view.viewport(), Qt::LeftButton, Qt::NoModifier, v.cellPoint(line, cell));
        QCOMPARE(clicked, link.isEmpty() ? QStringList() : QStringList { link });
        QCOMPARE(redWhileHandled, !link.isEmpty());
        // A click starts a selection of nothing either way.
        QVERIFY(v.view.hasSelection());
        QCOMPARE(v.view.selectionAnchor(), v.view.selectionEnd());
    }

    void linkClickWithoutHandlerOnlySelects()
    {
        Viewer v({ QStringLiteral("http://a.org/x") });
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, Qt::NoModifier, v.cellPoint(0, 3));
        QVERIFY(v.view.hasSelection());
        // Cell 3 is column 4, since columns count from 1.
        QCOMPARE(v.view.selectionAnchor(), (Position { 0, 4 }));
    }

    void linkScrolledIntoView()
    {
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("text %1").arg(i);
        lines[150] = QStringLiteral("http://far.org/");
        Viewer v(lines);
        QSignalSpy clicked(&v.view, &TStringsViewer::OnLinkClicked);
        // Where line 150 would be if the view reached it: nothing there.
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(int(3 * v.advance()), v.view.viewport()->height() + 150 * v.view.lineHeight()));
        QCOMPARE(clicked.size(), 0);
        v.view.verticalScrollBar()->setValue(145);
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, Qt::NoModifier, v.cellPoint(150, 3));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("http://far.org/"));
    }

    void horizontalScrollAndLinks()
    {
        const QString wide = QString(300, u'-') + QStringLiteral(" http://w.org/");
        Viewer v({ QStringLiteral("short"), wide });
        // The horizontal range depends on the lines shown, so a paint is forced before the bar is
        // read.
        v.view.viewport()->repaint();
        QScrollBar *bar = v.view.horizontalScrollBar();
        const int shown = int(v.view.viewport()->width() / v.advance());
        // The range is the longest line shown, also when it holds a link.
        QCOMPARE(bar->maximum(), int(wide.size()) - shown);
        QSignalSpy clicked(&v.view, &TStringsViewer::OnLinkClicked);
        bar->setValue(bar->maximum());
        v.view.viewport()->repaint();
        // The link starts at cell 301, so 305 is inside it. It can be reached only because the
        // view is scrolled fully to the right.
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, Qt::NoModifier, v.cellPoint(1, 305));
        QCOMPARE(clicked.size(), 1);
        // After several paints there is still one region, so the list is made anew and not added
        // to. Top and Bottom are viewport pixels, and the second line spans from one line height
        // to two.
        QCOMPARE(v.view.linkRegions().size(), 1);
        QCOMPARE(v.view.linkRegions().first().Top, v.view.lineHeight());
        QCOMPARE(v.view.linkRegions().first().Bottom, 2 * v.view.lineHeight());
    }

    void linesNotify()
    {
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << QString::number(i);
        Viewer v(lines);
        QSignalSpy changed(&v.view, &TStringsViewer::OnChange);
        QScrollBar *bar = v.view.verticalScrollBar();
        bar->setValue(bar->maximum());
        const int page = bar->pageStep();
        // Changing the lines through Lines() raises OnChange once and keeps the scroll position as
        // far as it fits: with ten lines more than a page the bar is pulled back from its old end
        // to 10.
        v.view.Lines().assign(lines.mid(0, page + 10));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 10);
        v.view.Lines().clear();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(bar->maximum(), 0);
        v.view.setLines(lines);
        bar->setValue(20);
        v.view.horizontalScrollBar()->setValue(0);
        // Unlike a change through Lines(), setLines() goes back to the top, even when the lines
        // are the same as before.
        v.view.setLines(lines);
        QCOMPARE(bar->value(), 0);
    }

    void fixedPitchFont()
    {
        Viewer v({ QStringLiteral("iiii"), QStringLiteral("MMMM") });
        QFont proportional(QStringLiteral("DejaVu Sans"), 11);
        v.view.setFont(proportional);
        const QFontMetricsF metrics(v.view.font());
        // A proportional font is asked for, but the view has to end up with one of fixed pitch:
        // the whole reckoning in cells needs i and M to be equally wide.
        QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'M'));
        QCOMPARE(v.view.charWidth(), qRound(metrics.horizontalAdvance(u'M')));
    }

    void screenshot()
    {
        Viewer v({ QStringLiteral("From the notes of the meeting:"), QString(),
                     QStringLiteral("\tThe plan is on http://example.org/plan.html."),
                     QStringLiteral("\tThe notes (https://example.org/notes) and 日本語 text."),
                     QStringLiteral("Tabs:\ta\tbb\tccc|"),
                     QStringLiteral("Emoji \U0001F600 and e\u0301 done.") },
            QSize(560, 160));
        // Starts inside the leading tab of the third line and ends on the tab after the a in the
        // fifth, so the picture shows highlighted tabs, wide characters and links together.
        v.drag(v.cellPoint(2, 3), v.cellPoint(4, 9));
        // Goes to the folder named by the environment variable, or to the temporary folder when it
        // is not set. The picture is for looking at: the test fails only if it cannot be saved.
        const QString folder = qEnvironmentVariable("MAVREL_BINARY_DIR", QDir::tempPath())
            + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(v.view.grab().save(folder + QStringLiteral("/stringsviewer.png")));
        qInfo("screenshot: %s/stringsviewer.png", qPrintable(folder));
    }
};

// Makes the application object the widgets need and runs the slots. The moc file is included after
// it because a class with Q_OBJECT in a source file needs its generated code in the same unit.
QTEST_MAIN(TestStringsViewer)
#include "tst_stringsviewer.moc"
