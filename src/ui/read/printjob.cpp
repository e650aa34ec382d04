/*
 * Prints text lines onto a printer by moving a pen over the page. begin() opens the painter and
 * takes all measurements, and must succeed before printNext(), which prints one line per call
 * until atEnd(). A line is cut at tabs and form feeds; text() wraps the pieces at the page's
 * width, while tab(), newLine() and newPage() move the pen. A page break is only noted as pending
 * and is carried out by startPendingPage() before the next text. Failures are collected in
 * m_error, since the pen methods return nothing to printNext().
 */
#include "ui/read/printjob.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <vector>

namespace {

// A font of 16 pixels on a 96 dpi screen becomes 16 * 72 / 96 = 12 points. A font sized in points
// reports a pixel size of -1 and passes through unchanged.
QFont printableFont(QFont font)
{
    // A pixel size means pixels of the screen; on a printer of many dots an inch it would
    // shrink to nothing, so the size goes over in points.
    if (font.pixelSize() > 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(font.pixelSize() * 72.0 / (dpi > 0 ? dpi : 96.0));
    }
    return font;
}

// Where a run may be broken: after each whole character, a base letter with its marks or a
// surrogate pair never split.
std::vector<qsizetype> characterEnds(QStringView run)
{
    // The ends are UTF-16 positions in ascending order, the last being the run's size: "e", a
    // combining accent and "x" give 2 and 3. The finder returns -1 after the last boundary, which
    // ends the loop.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run.data(), run.size());
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.push_back(at);
    return ends;
}

} // namespace

TPrintJob::TPrintJob(std::unique_ptr<QPrinter> printer, const QStringList &lines, const QFont &font)
    : m_printer(std::move(printer)), m_lines(lines), m_font(printableFont(font))
{ }

TPrintJob::~TPrintJob()
{
    // A job dropped halfway is closed here, while the printer the painter draws on still exists.
    if (m_painter)
        end();
}

QStringList TPrintJob::linesToPrint(const QStringList &displayed, const QString &from,
    const QString &date, const QString &subject, bool fullHeaders)
{
    if (fullHeaders)
        return displayed;
    QStringList lines;
    lines.reserve(displayed.size() + 5);
    lines << QStringLiteral("From:    ") + from << QStringLiteral("Date:    ") + date
          << QStringLiteral("Subject: ") + subject << QStringLiteral(" ") << QStringLiteral(" ");
    lines += displayed;
    return lines;
}

bool TPrintJob::begin()
{
    m_error.clear();
    if (!m_printer) {
        m_error = QStringLiteral("No printer was chosen.");
        return false;
    }
    // The painter stays local until it has started, so after a failure active() is false and
    // printNext() refuses to run.
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(m_printer.get())) {
        if (m_printer->outputFormat() == QPrinter::PdfFormat)
            m_error = QStringLiteral("The file \"%1\" cannot be written.")
                          .arg(m_printer->outputFileName());
        else if (m_printer->printerName().isEmpty())
            m_error = QStringLiteral("There is no printer to print on.");
        else
            m_error = QStringLiteral("The printer \"%1\" cannot start the print job.")
                          .arg(m_printer->printerName());
        return false;
    }
    painter->setFont(m_font);
    painter->setPen(Qt::black);
    m_painter = std::move(painter);
    // Measured against the printer, so the sizes are in its dots, the unit of the pen and the
    // page.
    const QFontMetrics metrics(m_font, m_printer.get());
    m_textHeight = metrics.height();
    m_ascent = metrics.ascent();
    // At least one dot, because tab() divides by it.
    m_tabWidth = 8.0 * std::max(1, metrics.averageCharWidth());
    m_pageWidth = m_printer->width();
    m_pageHeight = m_printer->height();
    m_x = 0;
    m_y = 0;
    m_lineHeight = 0;
    // Starting the painter has already opened the first page, so no newPage() call is made for it.
    m_pages = 1;
    m_pagePending = false;
    m_printed = 0;
    return true;
}

bool TPrintJob::printNext()
{
    // At the end this is false with no error text, so a caller has to ask atEnd() first to tell
    // the end from a failure.
    if (!m_painter || atEnd())
        return false;
    // The indent is part of the text, so tab stops count from the page's edge and not from the
    // indent.
    const QString line = QString(Indent, u' ') + m_lines.at(m_printed);
    ++m_printed;
    const QStringView view(line);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        const QChar c = view.at(i);
        if (c != u'\t' && c != u'\f')
            continue;
        // What stands before the control character is printed first, since the tab or page break
        // starts from where the pen then is.
        text(view.sliced(runStart, i - runStart));
        if (c == u'\t')
            tab();
        else
            newPage();
        runStart = i + 1;
    }
    text(view.sliced(runStart));
    newLine();
    if (m_printer->printerState() == QPrinter::Error) {
        m_error = QStringLiteral("The printer reported an error.");
        return false;
    }
    // A page that could not be begun inside text() or newPage() shows only in m_error, so it is
    // checked here.
    return m_error.isEmpty();
}

void TPrintJob::end()
{
    if (!m_painter)
        return;
    m_painter->end();
    m_painter.reset();
}

void TPrintJob::text(QStringView run)
{
    if (run.isEmpty())
        return;
    if (!startPendingPage())
        return;
    const QFontMetricsF metrics(m_font, m_printer.get());
    const std::vector<qsizetype> ends = characterEnds(run);
    qsizetype done = 0; // index into ends of the first character not yet printed
    qsizetype from = 0; // UTF-16 position of that character
    while (done < qsizetype(ends.size())) {
        // The longest run of whole characters that fits beside the pen. The search widens
        // from a few characters, so that a line of a megabyte is not measured whole for
        // every printed line it makes.
        const qreal room = m_pageWidth - m_x;
        // Tells whether the characters from done up to, not including, index upTo fit in the room
        // left.
        const auto fits = [&](qsizetype upTo) {
            return metrics.horizontalAdvance(run.sliced(from, ends[upTo - 1] - from).toString())
                <= room;
        };
        const qsizetype last = qsizetype(ends.size());
        qsizetype low = done, high = last;
        // The probes lie 64, 192, 448 and so on characters ahead. If 64 fit and 192 do not, the
        // search below is left with 64 to 191.
        for (qsizetype step = 64; low + step < last; step *= 2) {
            if (!fits(low + step)) {
                high = low + step - 1;
                break;
            }
            low += step;
        }
        while (low < high) {
            // Rounded up, so that low moves on each time mid fits; with low 3 and high 4, rounding
            // down would try 3 forever.
            const qsizetype mid = (low + high + 1) / 2;
            if (fits(mid))
                low = mid;
            else
                high = mid - 1;
        }
        // Nothing fits beside the pen: the run is tried again on a fresh line, and only at the
        // left edge is one character forced, so that the loop always gets on.
        if (low == done) {
            if (m_x > 0) {
                newLine();
                if (!startPendingPage())
                    return;
                continue;
            }
            low = done + 1; // not one character fits a whole line: it goes out cut
        }
        const QString piece = run.sliced(from, ends[low - 1] - from).toString();
        // drawText() takes the baseline, while m_y is the top of the line.
        m_painter->drawText(QPointF(m_x, m_y + m_ascent), piece);
        m_lineHeight = std::max(m_lineHeight, m_textHeight + 2);
        from = ends[low - 1];
        done = low;
        if (done < qsizetype(ends.size())) {
            newLine();
            if (!startPendingPage())
                return;
        } else {
            m_x += metrics.horizontalAdvance(piece);
        }
    }
}

void TPrintJob::tab()
{
    // A pen standing on a stop goes to the next one: with stops every 80 dots, 79 goes to 80 and
    // 80 to 160.
    m_x = (std::floor(m_x / m_tabWidth) + 1) * m_tabWidth;
    if (m_x > m_pageWidth)
        newLine();
}

void TPrintJob::newLine()
{
    m_x = 0;
    // No text was drawn on this line, so it gets the plain text height.
    if (m_lineHeight == 0)
        m_lineHeight = m_textHeight;
    m_y += m_lineHeight;
    // With a page of 1000 and lines of 50, a line may still start at 900 but not at 950, so about
    // one line stays free at the foot.
    if (m_y > m_pageHeight - 2 * m_lineHeight)
        newPage();
    m_lineHeight = 0;
}

void TPrintJob::newPage()
{
    // Two breaks in a row leave an empty page between them.
    if (m_pagePending)
        startPendingPage();
    m_pagePending = true;
    m_x = 0;
    m_y = 0;
    m_lineHeight = 0;
}

bool TPrintJob::startPendingPage()
{
    if (!m_pagePending)
        return true;
    // Cleared before the attempt, so a failed page is not tried again by the next text.
    m_pagePending = false;
    if (!m_printer->newPage()) {
        m_error = QStringLiteral("The printer cannot begin a new page.");
        return false;
    }
    ++m_pages;
    return true;
}
