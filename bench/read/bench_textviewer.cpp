// The text viewer on a 5 MB message text: opening it, scrolling from top to bottom, select
// all and copy.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_textviewer [rounds]

#include "ui/read/stringsviewer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

// About 5 MB of mail text in UTF-8: prose lines, quoted lines, tabs, links, some non-ASCII.
QByteArray makeText(qsizetype size)
{
    // The accented letters take two bytes in UTF-8 and the Japanese ones three, so the decoding
    // does not run on plain ASCII alone.
    const char *lines[] = {
        "Thank you for the report; the figures for the third quarter look right to me.",
        "> On Monday the team met to go through the plan, see http://example.org/plan.html.",
        "\tName\tQuantity\tPrice\tTotal",
        "\tWidget\t12\t3.50\t42.00",
        "Die Größe der Dateien überschreitet nicht die Grenze von 5 MB (https://example.com/x).",
        "",
        "--",
        "Résumé: naïve café, 日本語のテキスト, and a long line that goes on a little further than "
        "most.",
    };
    QByteArray text;
    // The loop tests the size before it appends, so the text can pass the target by up to one line
    // and its CRLF; the 200 spare bytes cover that without another allocation.
    text.reserve(size + 200);
    for (int i = 0; text.size() < size; ++i) {
        text += lines[i % std::size(lines)];
        text += "\r\n";
    }
    return text;
}

// Collects the times of one action over all rounds. median() sorts the values in place, which
// loses the order they were taken in, so it is meant for the end of the run. An even count gives
// the upper of the middle two values, and no values give 0.
struct Figures
{
    QList<double> values;
    void add(double v) { values << v; }
    double median()
    {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? 0 : values[values.size() / 2];
    }
    double worst()
    {
        return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

// Reads the timer without stopping it; the caller restarts it for the next step.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A missing argument means 5 rounds; zero, a negative number or text that is no number means
    // 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray bytes = makeText(5 * 1024 * 1024);

    Figures open, pageStep, lineStep, copy;
    qsizetype copiedSize = 0;
    int lineCount = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new viewer in each round, shown and with its events handled before the clock starts,
        // so that the time covers the text and not the creation of the window.
        TStringsViewer viewer;
        viewer.resize(800, 600);
        viewer.show();
        QCoreApplication::processEvents();

        // Open: bytes to text, text to lines, the lines in, the first paint.
        QElapsedTimer t;
        t.start();
        // The text ends with a line break, so split() adds an empty last entry: "a\r\nb\r\n" gives
        // "a", "b" and "". The line count printed at the end includes it.
        const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        viewer.setLines(lines);
        viewer.viewport()->repaint();
        open.add(ms(t));
        lineCount = int(lines.size());

        // Scroll from top to bottom by pages, each step painted before the next.
        QScrollBar *bar = viewer.verticalScrollBar();
        // The scroll bar stops at its maximum, so the last step may be a short one and the loop
        // then ends. Each step is painted inside its own sample; otherwise Qt could merge several
        // steps into one paint.
        while (bar->value() < bar->maximum()) {
            t.restart();
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            viewer.viewport()->repaint();
            pageStep.add(ms(t));
        }
        // And 2000 single lines back up.
        for (int i = 0; i < 2000 && bar->value() > 0; ++i) {
            t.restart();
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            viewer.viewport()->repaint();
            lineStep.add(ms(t));
        }

        t.restart();
        viewer.SelectAll();
        viewer.CopyToClipboard();
        copy.add(ms(t));
        // Read back after the sample is taken, so that fetching the text does not count as
        // copying.
        copiedSize = QGuiApplication::clipboard()->text().size();
        // The next round then starts with an empty clipboard and does not have to replace the old
        // text inside its timed span.
        QGuiApplication::clipboard()->clear();
    }

    // The size is in UTF-8 bytes and the copied length in UTF-16 units, so the two differ even for
    // a complete copy: "é" is two bytes but one unit.
    std::printf("text: %.1f MB, %d lines, %d rounds; copied %lld UTF-16 units\n",
        bytes.size() / 1048576.0, lineCount, rounds, static_cast<long long>(copiedSize));
    std::printf("open (decode, split, set lines, first paint): median %.1f ms, worst %.1f ms  "
                "(target < 200 ms)\n",
        open.median(), open.worst());
    // The number of steps is the sum over all rounds, not that of one pass through the text.
    std::printf("page step down, %lld steps: median %.2f ms, worst %.2f ms  (target < 16 ms)\n",
        static_cast<long long>(pageStep.values.size()), pageStep.median(), pageStep.worst());
    std::printf("line step up, %lld steps: median %.2f ms, worst %.2f ms  (target < 16 ms)\n",
        static_cast<long long>(lineStep.values.size()), lineStep.median(), lineStep.worst());
    std::printf("select all + copy: median %.1f ms, worst %.1f ms  (target < 200 ms)\n",
        copy.median(), copy.worst());
    return 0;
}
