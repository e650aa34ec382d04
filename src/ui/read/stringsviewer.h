#pragma once

// TStringsViewer: a read-only, fixed-pitch view of a list of lines with mouse selection,
// copy to the clipboard and clickable web links; it paints everything itself.

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class TStringsViewer;

// The viewer's lines. Clearing them or replacing them all tells the viewer.
class TSVStrings
{
public:
    int count() const { return int(m_lines.size()); }
    const QString &at(int index) const { return m_lines.at(index); }
    const QStringList &list() const { return m_lines; }

    void clear();
    void assign(const QStringList &lines);

private:
    friend class TStringsViewer;
    explicit TSVStrings(TStringsViewer *owner) : m_owner(owner) { }
    TStringsViewer *m_owner;
    QStringList m_lines;
};

// One link found in a line: where it starts and how long it is, in UTF-16 units of the line.
struct TSVLink
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TSVLink &) const = default;
};

// A link on the paint surface: its text and its rectangle (Left and Top inclusive, Right =
// Left + the link's width, Bottom = Top + the line height).
struct TSVLinkRegion
{
    QString URL;
    int Left = 0;
    int Right = 0;
    int Top = 0;
    int Bottom = 0;
};

class TStringsViewer : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // A place in the text: 0-based line and 1-based column. Columns count characters (code
    // points), not UTF-16 units; a column past a line's end stands for its end.
    struct Position
    {
        int line = 0;
        int column = 0;
        bool operator==(const Position &) const = default;
    };

    // Cells a tab stop is apart; tabs expand from the start of the line.
    static constexpr int TabWidth = 8;

    explicit TStringsViewer(QWidget *parent = nullptr);

    TSVStrings &Lines() { return m_lines; }
    const TSVStrings &Lines() const { return m_lines; }
    // Lines := list: the lines copied in, both scroll positions back to 0.
    void setLines(const QStringList &lines);

    QColor Color() const;
    void setColor(const QColor &color);

    // The selected text, every line of it followed by CR LF, on the clipboard as plain text.
    void CopyToClipboard();
    void SelectAll();
    // What CopyToClipboard puts on the clipboard; empty without a selection.
    QString selectedText() const;

    bool hasSelection() const { return FHasSelection; }
    bool selecting() const { return FSelecting; }
    Position selectionAnchor() const { return m_anchor; }
    Position selectionEnd() const { return m_end; }
    void setSelection(Position anchor, Position end);
    void clearSelection();

    int charWidth() const { return FCharWidth; }
    int lineHeight() const { return FLineHeight; }
    // The place under a point of the paint surface (the viewport).
    Position positionAt(QPoint point) const;
    // A point of the paint surface inside the first cell of a line's column (the line shown).
    QPoint pointOf(Position position) const;
    // The links of the lines shown now, as the last paint drew them.
    const QList<TSVLinkRegion> &linkRegions() const { return FLinks; }

    // The web links of one line: each begins with "http://" or "https://" and ends before the
    // next blank or tab; punctuation that ends a sentence after it is not part of it.
    static QList<TSVLink> findLinks(QStringView line);
    // Cells one character takes: 2 for East Asian wide characters, 0 for combining marks.
    static int cellWidth(char32_t c);
    // Cells a whole line takes, tabs expanded.
    static int lineCells(QStringView line);

signals:
    void OnChange();
    void OnLinkClicked(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TSVStrings;
    struct Range
    {
        int from = 0; // code points, 0-based, from inclusive
        int to = 0; // exclusive
    };

    void linesChanged(bool resetPositions);
    void measureFont();
    void updateVerticalRange();
    int cellsOf(int line) const;
    int visibleLines() const;
    int visibleCells() const;
    // The selected characters of a line, in order; empty when none.
    Range selectedRange(int line) const;
    std::pair<Position, Position> ordered() const;
    int columnAtCell(int line, int cell) const;

    TSVStrings m_lines;
    int FCharWidth = 1;
    int FLineHeight = 1;
    qreal m_advance = 1; // the font's exact advance, so that long runs stay on their cells
    bool FSelecting = false;
    bool FHasSelection = false;
    Position m_anchor;
    Position m_end;
    QList<TSVLinkRegion> FLinks;
    // The link drawn red while its click is being handled: line, start in the line.
    int m_pressedLine = -1;
    qsizetype m_pressedStart = -1;
    mutable std::vector<int> m_cells; // cells per line, -1 until measured
    bool m_applyingFont = false;
};
