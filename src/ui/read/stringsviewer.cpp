/*
 * Shows lines of text on a grid of equal cells, with clickable links and a selection that can be
 * copied. A place in a line is counted in three ways: UTF-16 index, code point column and screen
 * cell; CellWalker steps through a line keeping all three together, and painting and mouse
 * handling both rely on it. New text passes through linesChanged(), which drops the cached widths
 * and the selection. paintEvent() works out the links, colours and horizontal scroll range afresh
 * from the visible lines. A mouse press first offers the place to a link's handler and then starts
 * a selection.
 */
#include "ui/read/stringsviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A column that stands for "the end of any line".
constexpr int EndColumn = std::numeric_limits<int>::max() / 2;

struct Char
{
    char32_t code = 0;
    int units = 1; // UTF-16 units
};

// i must lie within s. A surrogate without its partner counts as a character of one unit, so a
// walk over broken text still moves on.
Char charAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return { QChar::surrogateToUcs4(c, s[i + 1]), 2 };
    return { c.unicode(), 1 };
}

// Walks a line character by character with the cell each one starts at.
class CellWalker
{
public:
    // Only a view is kept, so the line must outlive the walker.
    explicit CellWalker(QStringView line) : m_line(line) { }

    bool atEnd() const { return m_index >= m_line.size(); }
    qsizetype index() const { return m_index; } // UTF-16
    int column() const { return m_column; } // 0-based code point
    int cell() const { return m_cell; }
    const Char &current() const { return m_char; }
    int width() const { return m_width; }

    // Reads the character at the current place; false at the end.
    bool read()
    {
        if (atEnd())
            return false;
        m_char = charAt(m_line, m_index);
        // A tab reaches to the next multiple of TabWidth, so its width depends on where it starts:
        // if TabWidth were 8, a tab at cell 10 would take 6 cells.
        m_width = m_char.code == u'\t'
            ? TStringsViewer::TabWidth - m_cell % TStringsViewer::TabWidth
            : TStringsViewer::cellWidth(m_char.code);
        return true;
    }
    void next()
    {
        // Uses the size and width set by read(), so each step needs a successful read() before it.
        // The column grows by one even where the cell grows by none or two.
        m_index += m_char.units;
        m_cell += m_width;
        ++m_column;
    }

private:
    QStringView m_line;
    qsizetype m_index = 0;
    int m_column = 0;
    int m_cell = 0;
    Char m_char;
    int m_width = 0;
};

// The UTF-16 index of a 0-based code point column; the line's size past its end.
qsizetype indexOfColumn(QStringView line, int column)
{
    if (column <= 0)
        return 0;
    qsizetype i = 0;
    // Steps over whole characters: in a line of "a", a surrogate pair and "b", column 2 is index
    // 3.
    for (int c = 0; c < column && i < line.size(); ++c)
        i += charAt(line, i).units;
    return std::min(i, line.size());
}

// The part of a line from column from up to, not including, column to, both counted from 0. It is
// empty when the range is empty or reversed.
QStringView columns(QStringView line, int from, int to)
{
    const qsizetype a = indexOfColumn(line, from);
    const qsizetype b = to >= EndColumn ? line.size() : indexOfColumn(line, to);
    return b > a ? line.sliced(a, b - a) : QStringView();
}

bool isSentenceEnd(QChar c)
{
    return c == u'.' || c == u',' || c == u'>' || c == u'"' || c == u'\'';
}

} // namespace

void TSVStrings::clear()
{
    m_lines.clear();
    m_owner->linesChanged(false);
}

void TSVStrings::assign(const QStringList &lines)
{
    // With false the view keeps its scroll position as far as the new range allows, and OnChange
    // is emitted; setLines() goes back to the top and emits nothing.
    m_lines = lines;
    m_owner->linesChanged(false);
}

TStringsViewer::TStringsViewer(QWidget *parent) : QAbstractScrollArea(parent), m_lines(this)
{
    resize(100, 50);
    setFocusPolicy(Qt::StrongFocus);
    // Both bars always take their room, so the range set while painting cannot show or hide one
    // and so resize the viewport.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent() fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Called directly, because setting a font equal to the present one need not raise a font
    // change.
    measureFont();
}

void TStringsViewer::setLines(const QStringList &lines)
{
    m_lines.m_lines = lines;
    linesChanged(true);
}

void TStringsViewer::linesChanged(bool resetPositions)
{
    // -1 marks a width not measured yet; cellsOf() fills it in when the line is first needed, so a
    // long text is not measured as a whole on loading.
    m_cells.assign(size_t(m_lines.count()), -1);
    FSelecting = false;
    FHasSelection = false;
    // The old positions refer to lines that are gone.
    m_anchor = m_end = {};
    updateVerticalRange();
    if (resetPositions) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    viewport()->update();
    if (!resetPositions)
        emit OnChange();
}

QColor TStringsViewer::Color() const
{
    return viewport()->palette().color(QPalette::Base);
}

void TStringsViewer::setColor(const QColor &color)
{
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, color);
    viewport()->setPalette(palette);
    viewport()->update();
}

void TStringsViewer::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange || m_applyingFont)
        return;
    // Columns are cells of one width: whatever font is given, a fixed-pitch one is used.
    // (Judged by the advances: fontconfig does not call every fixed-pitch font so.)
    QFont fixed = font();
    const QFontMetricsF metrics(fixed);
    // A narrow and a wide letter with the same advance are taken as the sign of a fixed-pitch
    // font.
    if (metrics.horizontalAdvance(u'i') != metrics.horizontalAdvance(u'M')) {
        fixed.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        fixed.setFixedPitch(true);
        fixed.setStyleHint(QFont::TypeWriter);
        // setFont() raises another FontChange; the flag makes that inner call return early, so the
        // replaced font is measured just once, below.
        m_applyingFont = true;
        setFont(fixed);
        m_applyingFont = false;
    }
    measureFont();
}

void TStringsViewer::measureFont()
{
    const QFontMetricsF metrics(font());
    // Kept as a fraction because it is multiplied by cell numbers: at 7.8 pixels, cell 100 starts
    // at 780, while a rounded 8 would put it at 800. The minimum of 1 keeps the divisions by it
    // valid.
    m_advance = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    FCharWidth = std::max(1, int(std::lround(m_advance)));
    FLineHeight = std::max(1, int(std::ceil(metrics.height())));
    updateVerticalRange();
    viewport()->update();
}

int TStringsViewer::visibleLines() const
{
    // Only whole lines count, but at least one, so that a page step always moves.
    return std::max(1, viewport()->height() / FLineHeight);
}

int TStringsViewer::visibleCells() const
{
    return std::max(1, int(viewport()->width() / m_advance));
}

void TStringsViewer::updateVerticalRange()
{
    const int page = visibleLines();
    verticalScrollBar()->setPageStep(page);
    // The bar counts lines: 100 lines with 20 visible give a maximum of 80, where the last line
    // stands at the foot.
    verticalScrollBar()->setRange(0, std::max(0, m_lines.count() - page));
    horizontalScrollBar()->setPageStep(visibleCells());
}

void TStringsViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateVerticalRange();
}

void TStringsViewer::scrollContentsBy(int, int)
{
    // Everything is painted anew instead of moving pixels, because the link regions and the
    // horizontal range depend on what is visible.
    viewport()->update();
}

// The cells a character takes: 0 for marks and format characters, 2 for wide ones, else 1. Tabs
// depend on their place and are measured by CellWalker instead.
int TStringsViewer::cellWidth(char32_t c)
{
    // Settled before the category is looked up, so the soft hyphen U+00AD takes a cell although it
    // is a format character.
    if (c < 0x300)
        return 1;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    // East Asian wide and full-width blocks (Unicode's EastAsianWidth W and F).
    static constexpr std::pair<char32_t, char32_t> Wide[] = {
        { 0x1100, 0x115F },
        { 0x2E80, 0x303E },
        { 0x3041, 0x33FF },
        { 0x3400, 0x4DBF },
        { 0x4E00, 0x9FFF },
        { 0xA000, 0xA4CF },
        { 0xAC00, 0xD7A3 },
        { 0xF900, 0xFAFF },
        { 0xFE30, 0xFE4F },
        { 0xFF00, 0xFF60 },
        { 0xFFE0, 0xFFE6 },
        { 0x1F300, 0x1F64F },
        { 0x1F900, 0x1F9FF },
        { 0x20000, 0x2FFFD },
        { 0x30000, 0x3FFFD },
    };
    for (const auto &[from, to] : Wide) {
        // The ranges must stay in ascending order, since the first one that starts above c ends
        // the search.
        if (c < from)
            return 1;
        if (c <= to)
            return 2;
    }
    return 1;
}

int TStringsViewer::lineCells(QStringView line)
{
    CellWalker walk(line);
    while (walk.read())
        walk.next();
    return walk.cell();
}

int TStringsViewer::cellsOf(int line) const
{
    // line must be a valid index; the reference writes the measured width back into the cache.
    int &cells = m_cells[size_t(line)];
    if (cells < 0)
        cells = lineCells(m_lines.at(line));
    return cells;
}

QList<TSVLink> TStringsViewer::findLinks(QStringView line)
{
    QList<TSVLink> links;
    qsizetype from = 0;
    while (true) {
        qsizetype start = line.indexOf(u"http", from);
        if (start < 0)
            break;
        const QStringView rest = line.sliced(start + 4);
        const qsizetype prefix = rest.startsWith(u"://") ? 7 : rest.startsWith(u"s://") ? 8 : 0;
        if (prefix == 0) {
            from = start + 4;
            continue;
        }
        qsizetype end = start + prefix;
        while (end < line.size() && line[end] != u' ' && line[end] != u'\t')
            ++end;
        // The search goes on behind the whole word, so an address inside another one does not
        // become a link of its own.
        from = end;
        // Sentence punctuation after a link is the writer's, not the address's; a closing
        // bracket is only when the link opens none for it ("wiki/Foo_(bar)").
        qsizetype length = end - start;
        while (length > prefix) {
            const QChar last = line[start + length - 1];
            if (isSentenceEnd(last)) {
                --length;
                continue;
            }
            if (last == u')') {
                const QStringView text = line.sliced(start, length);
                if (text.count(u'(') < text.count(u')')) {
                    --length;
                    continue;
                }
            }
            break;
        }
        links.append({ start, length });
    }
    return links;
}

// The selected columns of a line, counted from 0 with the end left out, while positions count from
// 1. On a single line, columns 3 to 6 give 2 to 5, so the third to fifth characters.
// selectedText() cuts by the same rules, so the copied text matches the highlight; change both
// together.
TStringsViewer::Range TStringsViewer::selectedRange(int line) const
{
    if (!FSelecting && !FHasSelection)
        return {};
    const auto [s, e] = ordered();
    if (line < s.line || line > e.line)
        return {};
    if (s.line == e.line)
        return { std::max(0, s.column - 1), std::max(0, e.column - 1) };
    if (line == s.line)
        return { std::max(0, s.column - 1), EndColumn };
    if (line < e.line)
        return { 0, EndColumn };
    return { 0, std::max(0, e.column) };
}

std::pair<TStringsViewer::Position, TStringsViewer::Position> TStringsViewer::ordered() const
{
    // After dragging upwards or to the left the end lies before the anchor.
    const bool swap = m_end.line < m_anchor.line
        || (m_end.line == m_anchor.line && m_end.column < m_anchor.column);
    return swap ? std::pair(m_end, m_anchor) : std::pair(m_anchor, m_end);
}

void TStringsViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette palette = viewport()->palette();
    painter.fillRect(viewport()->rect(), palette.color(QPalette::Base));
    // Filled again below, so it holds just the links seen by the latest painting.
    FLinks.clear();

    const QFont normal = font();
    QFont underlined = normal;
    underlined.setUnderline(true);
    const qreal ascent = QFontMetricsF(normal).ascent();
    const QFontMetrics metrics(normal);
    const int left = horizontalScrollBar()->value();
    // One cell more than fits, for the character cut by the right edge.
    const int right = left + visibleCells() + 1;
    const int height = viewport()->height();
    int maxLen = 0;

    // A run of characters of one look drawn by one call. Characters the font holds take
    // exactly one advance each in a fixed-pitch font, so a run of them stays on its cells;
    // the others (wide, or from a fallback font) are runs of their own, placed on theirs.
    struct Run
    {
        QString text;
        int cell = 0;
        int cells = 0;
        bool selected = false;
        int link = -1;
        // Set once the run holds a character that needs its own placing; after that only
        // zero-width characters may still join it.
        bool closed = false;
    } run;
    // Remembers the font's answer for each character during this painting, so that it is asked
    // once.
    QHash<char32_t, bool> inFont;
    // Whether a character may share a run with its neighbours: it takes one cell and the font
    // itself has it. Printable ASCII is accepted without asking.
    const auto plain = [&](char32_t c) {
        if (c >= 0x20 && c < 0x7f)
            return true;
        if (c < 0x20 || cellWidth(c) != 1)
            return false;
        auto it = inFont.find(c);
        if (it == inFont.end())
            it = inFont.insert(c, metrics.inFontUcs4(uint(c)));
        return *it;
    };

    for (int I = verticalScrollBar()->value(), y = 0; I < m_lines.count() && y < height;
         ++I, y += FLineHeight) {
        const QString &line = m_lines.at(I);
        // The whole line counts, including what lies beyond the right edge, since this decides how
        // far one can scroll.
        maxLen = std::max(maxLen, cellsOf(I));
        const Range selected = selectedRange(I);
        const QList<TSVLink> links = findLinks(line);
        const bool pressedLine = I == m_pressedLine;
        QList<TSVLinkRegion> regions(links.size());

        // Draws the collected run, background before text, and starts an empty one. A tab has
        // cells but no text, so it only shows a background when selected.
        const auto flush = [&] {
            if (run.text.isEmpty() && run.cells == 0)
                return;
            // Placed from the cell number and not from the end of the previous run, so differences
            // in glyph width do not add up. It is negative for a wide character or tab cut by the
            // left edge.
            const qreal x = (run.cell - left) * m_advance;
            if (run.selected)
                painter.fillRect(QRectF(x, y, run.cells * m_advance, FLineHeight),
                    palette.color(QPalette::Highlight));
            if (!run.text.isEmpty()) {
                QColor pen = run.selected ? palette.color(QPalette::HighlightedText)
                                          : palette.color(QPalette::Text);
                // The link's colour also wins over the colour of selected text.
                if (run.link >= 0)
                    pen = pressedLine && links[run.link].start == m_pressedStart ? QColor(Qt::red)
                                                                                 : QColor(Qt::blue);
                painter.setPen(pen);
                painter.setFont(run.link >= 0 ? underlined : normal);
                painter.drawText(QPointF(x, y + ascent), run.text);
            }
            run = Run();
        };

        int link = 0;
        CellWalker walk(line);
        while (walk.read() && walk.cell() < right) {
            const qsizetype index = walk.index();
            // Both the links and the walk go from left to right, so this index only moves forward.
            while (link < links.size() && index >= links[link].start + links[link].length)
                ++link;
            const bool inLink = link < links.size() && index >= links[link].start;
            if (inLink && index == links[link].start)
                regions[link].Left = int(std::floor((walk.cell() - left) * m_advance));
            if (inLink) {
                // The right edge grows with each character reached, so a link running out of the
                // view ends near the view's edge.
                regions[link].Right
                    = int(std::ceil((walk.cell() + walk.width() - left) * m_advance));
                regions[link].URL = line.sliced(links[link].start, links[link].length);
            }
            const Char c = walk.current();
            const int width = walk.width();
            // Characters wholly left of the view are skipped only after the link handling above,
            // which needs the link's first character to set Left.
            if (walk.cell() + width <= left && width > 0) {
                walk.next();
                continue;
            }
            const bool isSelected = walk.column() >= selected.from && walk.column() < selected.to;
            const int look = inLink ? link : -1;
            // A zero-width mark goes into the run of the character before it, whatever its look,
            // because the two combine only when drawn in one call.
            const bool joins = width == 0 && !run.text.isEmpty();
            if (!joins
                && (run.closed || run.selected != isSelected || run.link != look || c.code == u'\t'
                    || !plain(c.code))) {
                flush();
            }
            // The first character of a run fixes its place and look.
            if (run.text.isEmpty() && run.cells == 0) {
                run.cell = walk.cell();
                run.selected = isSelected;
                run.link = look;
            }
            if (c.code == u'\t') {
                run.cells = width;
                flush();
            } else {
                run.text += line.sliced(index, c.units);
                run.cells += width;
                if (!joins && !plain(c.code))
                    run.closed = true;
            }
            walk.next();
        }
        flush();
        for (qsizetype k = 0; k < links.size(); ++k) {
            // The walk stopped at the right edge before reaching this link, so it has no region.
            if (regions[k].URL.isEmpty())
                continue;
            regions[k].Top = y;
            regions[k].Bottom = y + FLineHeight;
            FLinks.append(regions[k]);
        }
    }
    // Taken from the widest line now visible, so the range can change while scrolling up and down.
    horizontalScrollBar()->setRange(0, std::max(0, maxLen - visibleCells()));
}

// The column, counted from 1, of the character covering a cell; both cells of a wide character
// give the same one. Past the end each cell counts as a column: in "ab", cell 5 gives 2 + 1 + (5 -
// 2) = 6, the same as where there is no line at all.
int TStringsViewer::columnAtCell(int line, int cell) const
{
    if (line < 0 || line >= m_lines.count())
        return cell + 1;
    CellWalker walk(m_lines.at(line));
    while (walk.read()) {
        if (walk.width() > 0 && cell < walk.cell() + walk.width())
            return walk.column() + 1;
        walk.next();
    }
    return walk.column() + 1 + (cell - walk.cell());
}

TStringsViewer::Position TStringsViewer::positionAt(QPoint point) const
{
    // Points above or left of the viewport count as its edge. The line may lie past the last one,
    // so callers have to check it before using it as an index.
    const int line = std::max(0, point.y()) / FLineHeight + verticalScrollBar()->value();
    const int cell = int(std::max(0, point.x()) / m_advance) + horizontalScrollBar()->value();
    return { line, columnAtCell(line, cell) };
}

QPoint TStringsViewer::pointOf(Position position) const
{
    int cell = position.column - 1;
    if (position.line >= 0 && position.line < m_lines.count()) {
        CellWalker walk(m_lines.at(position.line));
        while (walk.read() && walk.column() < position.column - 1)
            walk.next();
        // Columns past the line's end take one cell each, the reverse of columnAtCell().
        cell = walk.cell() + std::max(0, position.column - 1 - walk.column());
    }
    // The half aims at the middle of the cell, so that rounding cannot move the point into a
    // neighbouring one.
    const qreal x = (cell - horizontalScrollBar()->value() + 0.5) * m_advance;
    const int y = (position.line - verticalScrollBar()->value()) * FLineHeight + FLineHeight / 2;
    return { int(x), y };
}

void TStringsViewer::setSelection(Position anchor, Position end)
{
    m_anchor = anchor;
    m_end = end;
    FSelecting = false;
    FHasSelection = true;
    viewport()->update();
}

void TStringsViewer::clearSelection()
{
    FSelecting = false;
    FHasSelection = false;
    viewport()->update();
}

void TStringsViewer::SelectAll()
{
    // Column 0 is raised to the line's start wherever a range is computed, and EndColumn covers a
    // last line of any length.
    setSelection({ 0, 0 }, { std::max(0, m_lines.count() - 1), EndColumn });
}

QString TStringsViewer::selectedText() const
{
    if (!FHasSelection || m_lines.count() == 0)
        return {};
    const int last = m_lines.count() - 1;
    // A press below the text gives a line that does not exist, so the lines are clamped before
    // use.
    Position a { std::clamp(m_anchor.line, 0, last), m_anchor.column };
    Position b { std::clamp(m_end.line, 0, last), m_end.column };
    if (b.line < a.line || (b.line == a.line && b.column < a.column))
        std::swap(a, b);
    QString text;
    const auto add = [&text](QStringView piece) {
        text += piece;
        // Each piece ends with a line break, the last one too.
        text += u"\r\n";
    };
    if (a.line == b.line) {
        add(columns(m_lines.at(a.line), std::max(0, a.column - 1), std::max(0, b.column - 1)));
        return text;
    }
    qsizetype size = 0;
    for (int i = a.line; i <= b.line; ++i)
        size += m_lines.at(i).size() + 2;
    text.reserve(size);
    add(columns(m_lines.at(a.line), std::max(0, a.column - 1), EndColumn));
    for (int i = a.line + 1; i < b.line; ++i)
        add(m_lines.at(i));
    add(columns(m_lines.at(b.line), 0, std::max(0, b.column)));
    return text;
}

void TStringsViewer::CopyToClipboard()
{
    if (!FHasSelection || m_lines.count() == 0)
        return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TStringsViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        // Select all works on the whole text, not just the visible lines.
        SelectAll();
    } else if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // Cut only copies; the text stays as it is.
        CopyToClipboard();
    } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clearSelection();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        // Other keys, such as the arrows, go to the base class, which decides whether to accept
        // them.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TStringsViewer::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const Position at = positionAt(point);
    // With no receiver for OnLinkClicked the search for a link is skipped and the press just
    // starts a selection.
    if (isSignalConnected(QMetaMethod::fromSignal(&TStringsViewer::OnLinkClicked))
        && at.line < m_lines.count()) {
        const QString &line = m_lines.at(at.line);
        // Links are stored by UTF-16 index, so the column, counted from 1, is converted before
        // comparing.
        const qsizetype index = indexOfColumn(line, at.column - 1);
        const int cell = int(std::max(0, point.x()) / m_advance) + horizontalScrollBar()->value();
        for (const TSVLink &link : findLinks(line)) {
            // Past the line's end the column stands for its end, which no link covers.
            if (index < link.start || index >= link.start + link.length || cell >= cellsOf(at.line))
                continue;
            // The link shows red while its handler runs.
            m_pressedLine = at.line;
            m_pressedStart = link.start;
            // Painted at once, because an update() would wait for the event loop and the handler
            // may finish before that.
            viewport()->repaint();
            // The handler may delete this view; in that case no member may be touched afterwards.
            const QPointer<TStringsViewer> alive(this);
            emit OnLinkClicked(line.sliced(link.start, link.length));
            if (!alive)
                return;
            m_pressedLine = -1;
            break;
        }
    }
    FSelecting = true;
    FHasSelection = false;
    // Anchor and end start at the same place, so nothing is highlighted until the mouse moves.
    m_anchor = m_end = at;
    viewport()->update();
}

void TStringsViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (!FSelecting)
        return;
    const Position at = positionAt(event->position().toPoint());
    // Moves within the same character need no repainting.
    if (at == m_end)
        return;
    m_end = at;
    viewport()->update();
}

void TStringsViewer::mouseReleaseEvent(QMouseEvent *)
{
    if (FSelecting)
        FHasSelection = true;
    FSelecting = false;
}
