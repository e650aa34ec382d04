// Printing: the lines of a message, its header block, page breaks and long lines on PDF pages
// read back with pdftotext; progress, Cancel, a job that cannot start, and a job that outlives
// the window whose lines it prints.

#include "ui/read/printjob.h"
#include "ui/read/printprogress.h"
#include "ui/read/stringsviewer.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace {

// A small page, so that a few dozen lines fill it: 150 × 70 mm with margins of 10 mm.
std::unique_ptr<QPrinter> pdfPrinter(const QString &file)
{
    // A high-resolution printer has much finer pixels than the screen, so the tests take their
    // font metrics from a printer as well.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageLayout(QPageLayout(QPageSize(QSizeF(150, 70), QPageSize::Millimeter),
        QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    return printer;
}

QFont monoFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(10);
    return font;
}

// Gives the tool's standard output, or an empty string after a warning if it does not start, runs
// longer than 30 seconds, crashes or returns an error code. The callers do not tell these cases
// apart; their comparisons fail on the missing text.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        qWarning().noquote() << program << arguments << "failed:" << tool.errorString()
                             << QString::fromUtf8(tool.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The pages of a PDF as pdftotext -layout reads them: one list of lines a page, trailing
// blanks and empty lines at a page's end dropped.
QList<QStringList> pdfPages(const QString &file)
{
    const QString text = runTool(QStringLiteral("pdftotext"),
        { QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
            QStringLiteral("-") });
    QList<QStringList> pages;
    QStringList pageTexts = text.split(u'\f');
    // pdftotext ends every page with a form feed, so the split leaves one empty piece too many.
    // Just that one is dropped: "a\f\f" still gives two pages, the second empty, so a stray blank
    // page at the end of a job is noticed.
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty() && text.endsWith(u'\f'))
        pageTexts.removeLast();
    for (const QString &pageText : pageTexts) {
        QStringList lines;
        for (QString line : pageText.split(u'\n')) {
            while (line.endsWith(u' '))
                line.chop(1);
            lines << line;
        }
        // Only the end of the page is trimmed; empty lines between printed ones stay in the list.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        pages << lines;
    }
    return pages;
}

// One printed line as pdftotext -bbox places it: the words that share a top, their text
// joined by single blanks, and the left edge and top of the first, in points.
struct BoxLine
{
    QString text;
    double left = 0;
    double top = 0;
};

// The words of each page with their left edges and tops.
QList<QList<BoxLine>> pdfWords(const QString &file)
{
    QXmlStreamReader xml(runTool(QStringLiteral("pdftotext"),
        { QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
            QStringLiteral("-") }));
    QList<QList<BoxLine>> pages;
    // The reader also reports its end after an error, so empty or broken output ends the loop with
    // the pages found so far.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"page") {
            pages.append(QList<BoxLine>());
        } else if (xml.name() == u"word" && !pages.isEmpty()) {
            // The attributes have to be read first, because readElementText() moves the reader on
            // to the end of the element.
            const double left = xml.attributes().value(QStringLiteral("xMin")).toDouble();
            const double top = xml.attributes().value(QStringLiteral("yMin")).toDouble();
            pages.last().append({ xml.readElementText(), left, top });
        }
    }
    return pages;
}

// Builds lines from single words: a word whose top is within half a point of a known line joins
// it, any other word starts a new line. The left edge stays that of the line's first word. The
// result is sorted from top to bottom, so an index into it is a position on the page. Blank lines
// have no words and thus no entry.
QList<QList<BoxLine>> pdfBoxes(const QString &file)
{
    QList<QList<BoxLine>> pages;
    for (const QList<BoxLine> &words : pdfWords(file)) {
        QList<BoxLine> lines;
        for (const BoxLine &word : words) {
            // All lines found so far are searched, not just the last, so the words of a line need
            // not follow one another in the output.
            auto line = std::find_if(lines.begin(), lines.end(),
                [&](const BoxLine &l) { return std::abs(l.top - word.top) < 0.5; });
            if (line == lines.end())
                lines.append(word);
            else
                line->text += u' ' + word.text;
        }
        std::sort(lines.begin(), lines.end(),
            [](const BoxLine &a, const BoxLine &b) { return a.top < b.top; });
        pages << lines;
    }
    return pages;
}

// Makes printed and expected lines comparable: the indent goes, runs of blanks shrink to one and
// empty lines vanish. "From:    Ann" becomes "From: Ann", so exact spacing has to be checked
// through pdfBoxes() or pdfWords().
QStringList simplified(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        if (const QString s = line.simplified(); !s.isEmpty())
            out << s;
    return out;
}

// Joins the pages into one list, for checks where it does not matter on which page a line stands.
QStringList allLines(const QList<QStringList> &pages)
{
    QStringList out;
    for (const QStringList &page : pages)
        out += simplified(page);
    return out;
}

// Device pixels to points on the printer the tests print on.
double points(const QPrinter &printer, double pixels)
{
    // A point is 1/72 inch: at 1200 pixels an inch, 600 pixels are 36 points.
    return pixels * 72.0 / printer.resolution();
}

// Runs one print job into a PDF of its own and keeps what the progress window reported, since that
// window is gone when print() returns. The PDF lives in the temporary folder and goes with the
// Run, so it has to be read before that.
struct Run
{
    QTemporaryDir dir;
    // Initialised from dir, which therefore has to be declared before it.
    QString file = dir.filePath(QStringLiteral("message.pdf"));
    // A printer like the job's, to measure with.
    std::unique_ptr<QPrinter> measure = pdfPrinter(QStringLiteral("unused.pdf"));
    // The width of the progress bar after each printed line, in order.
    QList<int> widths;
    // The starting values differ from those of a job that ran, so a print() that was never called
    // or broke off does not look like success.
    TPrintProgress::Outcome outcome = TPrintProgress::Outcome::NotRun;
    int result = -1;
    int printed = 0;
    int pages = 0;

    // Prints the lines and returns when the progress window is done. The optional callback gets
    // the window and the number of lines printed so far, and may act on the window in the middle
    // of the job.
    void print(const QStringList &lines, const QFont &font = monoFont(),
        std::function<void(TPrintProgress &, int)> each = {})
    {
        TPrintProgress progress(pdfPrinter(file), lines, font);
        // Set before printModal(), which runs the whole job. The width is noted before the test's
        // own callback, so the line during which a test cancels is counted too.
        progress.onLinePrinted = [&](int done) {
            widths << progress.progressBar()->width();
            if (each)
                each(progress, done);
        };
        result = progress.printModal();
        outcome = progress.outcome();
        printed = progress.job().printed();
        pages = progress.job().pages();
        QVERIFY(!progress.isVisible());
    }
};

// The lines a page holds: the printed line advance is the text height and 2 pixels, and a
// page ends after the line whose end lies lower than the page height less two advances.
int linesPerPage(const QPrinter &printer, const QFont &font)
{
    // Whole pixels, as the job moves down by whole pixels. The const_cast is needed because
    // QFontMetrics takes a non-const device; the printer is only measured.
    const int advance = QFontMetrics(font, const_cast<QPrinter *>(&printer)).height() + 2;
    int lines = 1;
    while (lines * advance <= printer.height() - 2 * advance)
        ++lines;
    return lines;
}

// A line cut into printed lines: each holds the most whole characters that fit, the first
// after the ten blanks.
QStringList wrapped(const QPrinter &printer, const QFont &font, const QString &line)
{
    const QFontMetricsF metrics(font, const_cast<QPrinter *>(&printer));
    QStringList pieces;
    QString rest = QString(TPrintJob::Indent, u' ') + line;
    while (!rest.isEmpty()) {
        // At least one character is taken each time, so the loop ends even if a single character
        // were wider than the page.
        qsizetype n = 1;
        while (n < rest.size() && metrics.horizontalAdvance(rest.left(n + 1)) <= printer.width())
            ++n;
        // Trimmed to match the lines read back through simplified(); the cut itself uses the
        // untrimmed length, so blanks at a break still count towards the width.
        pieces << rest.left(n).trimmed();
        rest = rest.mid(n);
    }
    return pieces;
}

QStringList numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of the text").arg(i, 3, 10, QChar(u'0'));
    return lines;
}

// The folder for pictures and PDFs meant to be looked at after the run; unlike the temporary
// folder of a Run, it is not removed. It is created on first use, and mkpath() does not mind if it
// is there already.
QString screenshots()
{
    const QString folder = qEnvironmentVariable("MAVREL_BINARY_DIR", QDir::tempPath())
        + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// The tests print into a PDF file and read it back, as text with pdftotext or as word positions in
// points. Expected positions come from font metrics on a second printer set up like the job's.
// Most tests go through Run; those on a window closed early, a failed start and the print dialog
// drive TPrintProgress directly.
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() skips all the tests, so a missing tool or font gives one
        // clear message and not a row of failed comparisons.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
            "pdftotext (poppler-utils) is needed");
        QVERIFY2(QFontMetrics(monoFont()).inFont(u'A'), "no font to print with");
    }

    void headerBlock_data()
    {
        QTest::addColumn<QStringList>("displayed");
        QTest::addColumn<bool>("fullHeaders");
        QTest::addColumn<QStringList>("printed");

        const QStringList three { QStringLiteral("one"), QStringLiteral("two"),
            QStringLiteral("three, the last line") };
        // The two separating lines hold one blank each and are not empty strings, which the exact
        // comparison of the lists would notice.
        QTest::newRow("headers hidden: three header lines, two blank ones, the text")
            << three << false
            << (QStringList { QStringLiteral("From:    Ann Smith <ann@example.org>"),
                    QStringLiteral("Date:    Mon, 1 Jun 2026 10:00:00 +0200"),
                    QStringLiteral("Subject: Minutes"), QStringLiteral(" "), QStringLiteral(" ") }
                   + three);
        // Here the headers are already part of the displayed text, so no block may be put before
        // them. The empty line in the middle is needed for the distance check in headerBlock().
        const QStringList stored { QStringLiteral("From: Ann Smith <ann@example.org>"),
            QStringLiteral("Subject: Minutes"), QString(), QStringLiteral("body") };
        QTest::newRow("full headers: the displayed lines only") << stored << true << stored;
        QTest::newRow("empty text with full headers: no line")
            << QStringList() << true << QStringList();
    }

    void headerBlock()
    {
        QFETCH(QStringList, displayed);
        QFETCH(bool, fullHeaders);
        QFETCH(QStringList, printed);
        // Kept to show that building the header block does not change the list passed in.
        const QStringList before = displayed;
        const QString from = QStringLiteral("Ann Smith <ann@example.org>");
        const QString date = QStringLiteral("Mon, 1 Jun 2026 10:00:00 +0200");
        const QString subject = QStringLiteral("Minutes");
        const QStringList lines
            = TPrintJob::linesToPrint(displayed, from, date, subject, fullHeaders);
        QCOMPARE(lines, printed);
        // Printing again builds the same block; the displayed lines stay as they were.
        QCOMPARE(TPrintJob::linesToPrint(displayed, from, date, subject, fullHeaders), printed);
        QCOMPARE(displayed, before);

        Run run;
        run.print(lines);
        QCOMPARE(run.result, int(QDialog::Accepted));
        QCOMPARE(run.outcome, TPrintProgress::Outcome::Printed);
        QCOMPARE(run.printed, int(printed.size()));
        const QList<QStringList> pages = pdfPages(run.file);
        // The row without any lines is read back as one page too, with nothing on it.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(allLines(pages), simplified(printed));

        // Every line stands on its own printed line, blank ones included: the text's first
        // line is as far below "Subject:" as three lines are high.
        if (fullHeaders && !printed.isEmpty()) {
            // Each line moves down by its text's height and 2 pixels; an empty line too, as it
            // holds the ten blanks.
            const QList<BoxLine> boxes = pdfBoxes(run.file).value(0);
            // Four lines were printed, but the empty one has no words and gives no box.
            QCOMPARE(boxes.size(), 3);
            const double advance
                = points(*run.measure, QFontMetrics(monoFont(), run.measure.get()).height() + 2);
            QVERIFY(std::abs(boxes[1].top - boxes[0].top - advance) < 0.01);
            // Two advances, because the empty line lies between "Subject:" and "body".
            QVERIFY(std::abs(boxes[2].top - boxes[1].top - 2 * advance) < 0.01);
        }
        if (!fullHeaders) {
            const QList<BoxLine> boxes = pdfBoxes(run.file).value(0);
            // Three header lines and three lines of text; the two lines of one blank give no box.
            QCOMPARE(boxes.size(), 6);
            const double advance = boxes[1].top - boxes[0].top;
            QVERIFY(advance > 0);
            QCOMPARE(boxes[2].top - boxes[1].top, advance);
            QVERIFY(std::abs(boxes[3].top - boxes[2].top - 3 * advance) < 0.01);
            // Header and text lines all begin after the same indent.
            for (const BoxLine &box : boxes)
                QCOMPARE(box.left, boxes[0].left);
        }
    }

    void pageBreaks_data()
    {
        QTest::addColumn<int>("pagesOfText"); // whole pages of lines
        QTest::addColumn<int>("extra"); // lines beyond them
        QTest::newRow("exactly one page: no empty page after it") << 1 << 0;
        QTest::newRow("one line more than a page: it starts page 2") << 1 << 1;
        QTest::newRow("three pages and a bit") << 3 << 4;
        QTest::newRow("one line less than two pages") << 2 << -1;
    }

    void pageBreaks()
    {
        QFETCH(int, pagesOfText);
        QFETCH(int, extra);
        Run run;
        const int perPage = linesPerPage(*run.measure, monoFont());
        // The rows go up to four lines beyond whole pages, and these must fit on a single further
        // page for the row names to hold.
        QVERIFY(perPage > 5);
        const QStringList lines = numbered(pagesOfText * perPage + extra);
        run.print(lines);
        QCOMPARE(run.outcome, TPrintProgress::Outcome::Printed);
        const QList<QStringList> pages = pdfPages(run.file);
        // Rounded up to whole pages: at 9 lines a page, 9 lines make 1 page, 10 make 2, 17 make 2
        // and 31 make 4.
        const int expectedPages = int((lines.size() + perPage - 1) / perPage);
        QCOMPARE(pages.size(), expectedPages);
        QCOMPARE(run.pages, expectedPages);
        // Each page starts with the first line that did not fit on the one before; nothing is
        // lost or printed twice.
        for (int p = 0; p < expectedPages; ++p)
            QCOMPARE(simplified(pages[p]), lines.mid(p * perPage, perPage));
        // Also compares the whole text at once, independently of where the pages break.
        QCOMPARE(allLines(pages), lines);
    }

    void formFeed()
    {
        Run run;
        // The first form feed splits its string across pages 1 and 2. The string that is only a
        // form feed ends page 2, so "last" comes out on page 3.
        run.print({ QStringLiteral("before"), QStringLiteral("end of page\fnext page"),
            QStringLiteral("\f"), QStringLiteral("last") });
        const QList<QStringList> pages = pdfPages(run.file);
        QCOMPARE(pages.size(), 3);
        QCOMPARE(simplified(pages[0]),
            QStringList({ QStringLiteral("before"), QStringLiteral("end of page") }));
        QCOMPARE(simplified(pages[1]), QStringList({ QStringLiteral("next page") }));
        QCOMPARE(simplified(pages[2]), QStringList({ QStringLiteral("last") }));
        // The text after a form feed begins at the top left of the new page; the line that
        // ended with it, empty there, moves down by the font's height.
        const QList<QList<BoxLine>> boxes = pdfBoxes(run.file);
        // "next page" is the first line of page 2 and stands as high as "before" on page 1.
        QCOMPARE(boxes[1][0].top, boxes[0][0].top);
        // Text after a form feed does not get the ten blanks again, so it starts further left.
        QVERIFY(boxes[1][0].left < boxes[0][0].left);
        // The plain text height, without the 2 pixels that a full line adds. "last" is lower than
        // "next page" by this much, because the empty rest of the form feed's line stands above
        // it.
        const double height
            = points(*run.measure, QFontMetrics(monoFont(), run.measure.get()).height());
        QVERIFY(std::abs(boxes[2][0].top - boxes[1][0].top - height) < 0.01);
    }

    void longLines_data()
    {
        QTest::addColumn<QString>("line");
        // 93 characters, or 103 with the indent, and no blank inside them, so the break can only
        // come between digits.
        QTest::newRow("a line of digits three printed lines long")
            << QStringLiteral("0123456789").repeated(9) + QStringLiteral("end");
        QTest::newRow("accented words wrapped inside a word")
            << QStringLiteral("Grüße aus Köln, café naïve Ærøskøbing. ").repeated(3);
        QTest::newRow("wide characters: whole characters on each printed line")
            << QStringLiteral("日本語のテキスト、中文字符。").repeated(5);
    }

    void longLines()
    {
        QFETCH(QString, line);
        Run run;
        run.print({ QStringLiteral("short"), line, QStringLiteral("after") });
        const QStringList pieces = wrapped(*run.measure, monoFont(), line);
        // Guards the test itself: a line that fits on one printed line would not check any
        // wrapping.
        QVERIFY(pieces.size() >= 2);
        const QStringList got = allLines(pdfPages(run.file));
        // The lines before and after show that the wrapped line neither swallows its neighbours
        // nor runs into them.
        QCOMPARE(got,
            QStringList { QStringLiteral("short") } + pieces
                + QStringList { QStringLiteral("after") });
        // The pieces make the line again: nothing lost or doubled at the breaks.
        QCOMPARE(QString(got.mid(1, pieces.size()).join(QString())).remove(u' '),
            QString(line).remove(u' '));
        // The rest of the line begins at the left edge, ten blanks left of the printed lines.
        const QList<BoxLine> boxes = pdfBoxes(run.file).value(0);
        // From the top, these are "short", the first piece with its indent, and the second piece
        // without one. The check below compares the first with the third.
        QVERIFY(boxes.size() >= 3);
        const double blank = points(
            *run.measure, QFontMetricsF(monoFont(), run.measure.get()).horizontalAdvance(u' '));
        QVERIFY2(std::abs(boxes[0].left - boxes[2].left - TPrintJob::Indent * blank) < 0.1,
            qPrintable(QStringLiteral("%1 %2").arg(boxes[0].left).arg(boxes[2].left)));
    }

    void tabStops()
    {
        Run run;
        // "a" ends in the eleventh cell; each tab goes on to the next multiple of eight average
        // character widths.
        run.print({ QStringLiteral("a\tb"), QStringLiteral("abcdefghijk\tc") });
        // Two kinds of metrics are needed: tab stops are multiples of the average width in whole
        // pixels, while text moves on by its exact fractional width.
        const QFontMetrics metrics(monoFont(), run.measure.get());
        const QFontMetricsF exact(monoFont(), run.measure.get());
        const double stop = 8.0 * metrics.averageCharWidth();
        const QString blanks(TPrintJob::Indent, u' ');
        // Gives the distance in points from the left edge to the first tab stop after the text;
        // text that ends exactly on a stop goes on to the next one. With characters 10 pixels wide
        // a stop is 80: "a" after ten blanks ends at 110 and tabs to 160, "abcdefghijk" ends at
        // 210 and tabs to 240.
        const auto tabbed = [&](const QString &before) {
            const double x = exact.horizontalAdvance(blanks + before);
            return points(*run.measure, (std::floor(x / stop) + 1) * stop);
        };
        // Read as single words, since pdfBoxes() would join the text before and after a tab and
        // lose the second position.
        const QList<BoxLine> words = pdfWords(run.file).value(0);
        QCOMPARE(words.size(), 4);
        // Makes sure of the order of the words, because the checks below pick "b" and "c" by
        // index.
        QCOMPARE(words[0].text + words[1].text + words[2].text + words[3].text,
            QStringLiteral("ababcdefghijkc"));
        // The left edge of the printable area, where the ten blanks begin.
        const double edge = words[0].left - points(*run.measure, exact.horizontalAdvance(blanks));
        QVERIFY2(std::abs(words[1].left - edge - tabbed(QStringLiteral("a"))) < 0.1,
            qPrintable(QString::number(words[1].left - edge)));
        QVERIFY2(std::abs(words[3].left - edge - tabbed(QStringLiteral("abcdefghijk"))) < 0.1,
            qPrintable(QString::number(words[3].left - edge)));
    }

    void progressAndCancel_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cancelAfter"); // 0: never
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("printed");
        QTest::addColumn<TPrintProgress::Outcome>("outcome");
        // The width is 189 times the lines done, divided by the line count: 27 after one line of
        // seven, 189 after the last.
        QTest::newRow("seven lines: the bar grows by a seventh of the panel a line")
            << 7 << 0 << QList<int> { 27, 54, 81, 108, 135, 162, 189 } << 7
            << TPrintProgress::Outcome::Printed;
        // The width is rounded down: 9.45, 18.9 and 28.35 become 9, 18 and 28.
        QTest::newRow("Cancel after three lines of twenty: the job ends with those three")
            << 20 << 3 << QList<int> { 9, 18, 28 } << 3 << TPrintProgress::Outcome::Cancelled;
        // The click comes when the fourth of four lines is already out, so there is nothing left
        // to stop and the outcome is Printed.
        QTest::newRow("Cancel during the last line: everything is printed")
            << 4 << 4 << QList<int> { 47, 94, 141, 189 } << 4 << TPrintProgress::Outcome::Printed;
    }

    void progressAndCancel()
    {
        QFETCH(int, count);
        QFETCH(int, cancelAfter);
        QFETCH(QList<int>, widths);
        QFETCH(int, printed);
        QFETCH(TPrintProgress::Outcome, outcome);
        const QStringList lines = numbered(count);
        Run run;
        {
            // This window is only looked at and never run; its block ends before the real job
            // starts.
            TPrintProgress window(pdfPrinter(run.file), lines, monoFont());
            QCOMPARE(window.windowTitle(), QStringLiteral("Print Progress"));
            QCOMPARE(window.label()->text(), QStringLiteral("Printing document..."));
            QCOMPARE(window.cancelButton()->text(), QStringLiteral("Cancel"));
            QCOMPARE(window.backPanel()->size(), QSize(189, 23));
            // The bar starts with no width and is 2 pixels lower than the panel around it.
            QCOMPARE(window.progressBar()->size(), QSize(0, 21));
            QVERIFY(window.font().bold());
            QCOMPARE(window.font().pointSize(), 8);
            QVERIFY(window.isModal());
        }
        bool shownWhilePrinting = true;
        run.print(lines, monoFont(), [&](TPrintProgress &window, int done) {
            // The close box does not end a running job; only Cancel stops it.
            if (done == 1)
                window.reject();
            // Asked after the reject() above, so it also shows that the close box does not hide
            // the window. One false value sticks to the end.
            shownWhilePrinting = shownWhilePrinting && window.isVisible();
            // True only in the row that is never cancelled, so the picture is taken once, with
            // three of seven lines done.
            if (done == 3 && cancelAfter == 0)
                QVERIFY(window.grab().save(screenshots() + QStringLiteral("/printprogress.png")));
            // The count starts at 1, so a cancelAfter of 0 never matches. The click arrives from
            // inside the job, between two lines.
            if (done == cancelAfter)
                QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
        });
        QVERIFY(shownWhilePrinting);
        // For the cancelled job this list has three entries, so no further line was reported after
        // the click.
        QCOMPARE(run.widths, widths);
        QCOMPARE(run.printed, printed);
        QCOMPARE(run.outcome, outcome);
        // A cancelled job also ends with Accepted; only the outcome tells it from a complete one.
        QCOMPARE(run.result, int(QDialog::Accepted));
        // Lines printed before Cancel stay in the file, which is still a readable PDF.
        QCOMPARE(allLines(pdfPages(run.file)), lines.mid(0, printed));
    }

    void utf8Text()
    {
        const QStringList displayed { QStringLiteral("Grüße aus Köln – café, naïve, Ærøskøbing"),
            QStringLiteral("日本語のテキストと中文字符"),
            QStringLiteral("Ελληνικά και Русский текст"),
            QStringLiteral("Zürich £ € ¿qué? ñandú") };
        // Sender and subject have characters outside ASCII as well, so the header block is checked
        // together with the text.
        const QStringList lines
            = TPrintJob::linesToPrint(displayed, QStringLiteral("Jürgen Groß <j@example.de>"),
                QStringLiteral("Di, 2 Jun 2026"), QStringLiteral("Grüße – 東京"), false);
        Run run;
        run.print(lines);
        QCOMPARE(allLines(pdfPages(run.file)), simplified(lines));
        // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(screenshots() + QStringLiteral("/printed-message.pdf"));
        QVERIFY(QFile::copy(run.file, screenshots() + QStringLiteral("/printed-message.pdf")));
    }

    void sourceClosedMidJob()
    {
        // A message window of sorts: the viewer holds the lines and the font handed over.
        auto *source = new QWidget;
        auto *viewer = new TStringsViewer(source);
        (new QVBoxLayout(source))->addWidget(viewer);
        QFont screenFont(QStringLiteral("DejaVu Sans Mono"));
        // A font set in pixels has no point size of its own, so the job has to work one out: 13
        // pixels on a screen of 96 dots an inch are 9.75 points.
        screenFont.setPixelSize(13);
        viewer->setFont(screenFont);
        // A copy of the test's own, to compare with after the viewer's lines have changed and the
        // viewer is gone.
        const QStringList lines = numbered(40);
        viewer->setLines(lines);
        source->show();
        // Becomes null when the window is destroyed, which both the callback and the checks rely
        // on.
        QPointer<QWidget> sourceGuard(source);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("message.pdf"));
        // The window to be deleted is handed over as the owner, yet the progress window has to
        // outlive it. The QPointer shows whether it did.
        QPointer<TPrintProgress> progress
            = new TPrintProgress(pdfPrinter(file), viewer->Lines().list(), viewer->font(), source);
        // The object is still asked for its outcome and its job after it has closed, so closing
        // must not delete it; the test does that itself.
        progress->setAttribute(Qt::WA_DeleteOnClose, false);
        // The screen font's pixels become points at the screen's resolution.
        QVERIFY(std::abs(progress->job().font().pointSizeF()
                    - 13 * 72.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY())
            < 0.01);
        progress->onLinePrinted = [&](int done) {
            if (done == 2 && sourceGuard) {
                // What the window shows changes, then the window goes, in the middle of the
                // job.
                viewer->setLines({ QStringLiteral("changed under the job") });
                // The viewer is a child of this window and goes with it, so from the third line on
                // the job has only its own lines and font.
                delete source;
            }
        };
        QCOMPARE(progress->printModal(), int(QDialog::Accepted));
        QVERIFY(sourceGuard.isNull());
        QVERIFY(!progress.isNull());
        QCOMPARE(progress->outcome(), TPrintProgress::Outcome::Printed);
        // All 40 lines, although the source went after the second.
        QCOMPARE(progress->job().printed(), 40);
        delete progress;
        // The text as it was when the job was made; the line put into the viewer during the job
        // must not appear.
        QCOMPARE(allLines(pdfPages(file)), lines);
    }

    void cannotStart()
    {
        QTemporaryDir dir;
        // The folder does not exist, so the PDF file cannot be created and the job cannot start.
        const QString file = dir.filePath(QStringLiteral("no such folder/message.pdf"));
        TPrintProgress progress(pdfPrinter(file), numbered(3), monoFont());
        QString shown;
        bool openAfterCancel = false;
        // Takes the message in place of the window's own way of showing it, so the test can read
        // the text and then act as the user.
        progress.showError = [&](const QString &text) {
            shown = text;
            // Put off until the event loop runs again, so the clicks come after this callback has
            // returned.
            QTimer::singleShot(0, &progress, [&] {
                QTest::mouseClick(progress.cancelButton(), Qt::LeftButton);
                QCoreApplication::processEvents();
                // Cancel has no job to stop here and must leave the window open; the reject() that
                // follows is what lets printModal() return.
                openAfterCancel = progress.isVisible();
                progress.reject(); // the close box
            });
        };
        QCOMPARE(progress.printModal(), int(QDialog::Rejected));
        // The message has to name the file that could not be written.
        QVERIFY2(shown.contains(file), qPrintable(shown));
        QVERIFY(openAfterCancel);
        QCOMPARE(progress.outcome(), TPrintProgress::Outcome::NotStarted);
        QCOMPARE(progress.job().printed(), 0);
        QVERIFY(!QFile::exists(file));
    }

    void printDialog_data()
    {
        // The answers are keywords that the timer in printDialog() acts on.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<TPrintProgress::Outcome>("outcome");
        QTest::newRow("OK with a PDF file: the lines are printed into it")
            << QStringLiteral("ok") << TPrintProgress::Outcome::Printed;
        QTest::newRow("dialog cancelled: nothing printed")
            << QStringLiteral("cancel") << TPrintProgress::Outcome::NotRun;
        QTest::newRow("window closed under its print dialog: nothing printed")
            << QStringLiteral("close owner") << TPrintProgress::Outcome::NotRun;
    }

    void printDialog()
    {
        QFETCH(QString, answer);
        QFETCH(TPrintProgress::Outcome, outcome);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("chosen.pdf"));
        auto *owner = new QWidget;
        owner->show();
        QPointer<QWidget> guard(owner);
        bool sawDialog = false;
        // printLines() does not return while the print dialog is open, so the answer has to come
        // from a timer that runs in the dialog's own event loop.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // Until the print dialog is the active modal widget this gives null, and the next tick
            // tries again.
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            sawDialog = true;
            // Stopped before answering, so the dialog gets one answer only.
            poll.stop();
            if (answer == u"close owner") {
                // Destroys the owner while its print dialog is open; printLines() must still
                // return, with NotRun.
                delete owner;
            } else if (answer == u"cancel") {
                dialog->reject();
            } else {
                // The file name field is found by its object name inside Qt's own print dialog.
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
                QVERIFY(name);
                name->setText(file);
                dialog->accept();
            }
        });
        poll.start(20);
        const QStringList lines = numbered(3);
        QCOMPARE(TPrintProgress::printLines(owner, lines, monoFont()), outcome);
        // Without this, a printLines() that never opened a dialog could pass the rows that expect
        // NotRun.
        QVERIFY(sawDialog);
        QCOMPARE(guard.isNull(), answer == u"close owner");
        // Null if the owner was deleted under the dialog, and deleting null does nothing.
        delete guard.data();
        // A file exists exactly when the lines were printed, so a cancelled dialog leaves none
        // behind.
        QCOMPARE(QFile::exists(file), outcome == TPrintProgress::Outcome::Printed);
        if (QFile::exists(file))
            QCOMPARE(allLines(pdfPages(file)), lines);
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
