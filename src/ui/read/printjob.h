#pragma once

// TPrintJob: one message text printed as plain lines onto a printer, laid out like a text
// stream sent to the printer; it owns copies of everything it prints.

#include <QFont>
#include <QStringList>
#include <memory>

class QPainter;
class QPrinter;

class TPrintJob
{
public:
    // Each line is printed after this many blanks.
    static constexpr int Indent = 10;

    // lines and font are copied: the job prints them whatever becomes of their owner. A font
    // sized in pixels (a screen font) is turned into points at the screen's resolution, so
    // that it prints at the size it shows.
    TPrintJob(std::unique_ptr<QPrinter> printer, const QStringList &lines, const QFont &font);
    ~TPrintJob();
    TPrintJob(const TPrintJob &) = delete;
    TPrintJob &operator=(const TPrintJob &) = delete;

    // The lines a message prints: its displayed lines, with the From, Date and Subject block
    // ahead of them when the full headers are not shown. A copy; displayed is not changed.
    static QStringList linesToPrint(const QStringList &displayed, const QString &from,
        const QString &date, const QString &subject, bool fullHeaders);

    // Opens the job; false with errorText() when the printer cannot start it.
    bool begin();
    // Prints the next line. False when the printer failed meanwhile (errorText()).
    bool printNext();
    // Ends the job: the pages printed so far are output.
    void end();

    bool active() const { return m_painter != nullptr; }
    bool atEnd() const { return m_printed >= m_lines.size(); }
    int count() const { return int(m_lines.size()); }
    int printed() const { return int(m_printed); }
    // Pages begun so far.
    int pages() const { return m_pages; }
    const QStringList &lines() const { return m_lines; }
    const QFont &font() const { return m_font; }
    QPrinter *printer() const { return m_printer.get(); }
    QString errorText() const { return m_error; }

private:
    void text(QStringView run);
    void tab();
    void newLine();
    void newPage();
    bool startPendingPage();

    std::unique_ptr<QPrinter> m_printer;
    QStringList m_lines;
    QFont m_font;
    std::unique_ptr<QPainter> m_painter;
    qsizetype m_printed = 0;
    QString m_error;

    // The pen of the text stream, in device pixels of the printable area.
    qreal m_x = 0;
    int m_y = 0;
    // Advance of the printed line being written; 0 while nothing is on it.
    int m_lineHeight = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_textHeight = 0;
    int m_ascent = 0;
    qreal m_tabWidth = 0;
    int m_pages = 0;
    // A page break is due; the page begins when something is printed on it, so that a text
    // that ends at the foot of a page does not eject an empty one.
    bool m_pagePending = false;
};
