#include "ui/main/startupreport.h"

#include <QApplication>
#include <QMessageBox>

namespace {

StartupReport *gatheringReport = nullptr;

void showBox(QWidget *parent, bool error, const QString &text, const QString &details = {})
{
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Warning, QStringLiteral("Mavrel"),
        text, QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
    // File names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

} // namespace

StartupReport::StartupReport(Work work) : m_work(work), m_previous(gatheringReport)
{
    gatheringReport = this;
}

StartupReport::~StartupReport()
{
    const bool pending = !m_stopped && !m_lines.isEmpty();
    stop();
    if (pending)
        QMetaObject::invokeMethod(
            qApp,
            [work = m_work, error = m_error, lines = m_lines] {
                showLines(nullptr, work, error, lines);
            },
            Qt::QueuedConnection);
}

void StartupReport::showLines(QWidget *parent, Work work, bool error, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    const QString details = lines.size() > maxShown ? lines.join(u"\n\n") : QString();
    showBox(parent, error, boxText(work, lines), details);
}

void StartupReport::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Reports end in the reverse order of their start; one that ends early is taken out of
    // the chain where it stands.
    for (StartupReport **link = &gatheringReport; *link; link = &(*link)->m_previous) {
        if (*link == this) {
            *link = m_previous;
            break;
        }
    }
}

bool StartupReport::gathering()
{
    return gatheringReport != nullptr;
}

void StartupReport::keep(const QString &text, bool error, QWidget *parent)
{
    if (text.isEmpty())
        return;
    StartupReport *report = gatheringReport;
    if (!report) {
        showBox(parent, error, text);
        return;
    }
    // The same cause met by several steps (every mailbox in a read-only folder) is told once.
    if (!report->m_lines.contains(text))
        report->m_lines.append(text);
    report->m_error |= error;
}

void StartupReport::add(const QString &text, QWidget *parent)
{
    keep(text, false, parent);
}

void StartupReport::addError(const QString &text, QWidget *parent)
{
    keep(text, true, parent);
}

QString StartupReport::boxText(Work work, const QStringList &lines)
{
    if (lines.size() == 1)
        return lines.first();
    QString text = work == Work::Startup
        ? QStringLiteral("Mavrel found these problems while starting:")
        : QStringLiteral("Mavrel found these problems while closing:");
    for (qsizetype i = 0; i < lines.size() && i < maxShown; ++i)
        text += u"\n\n\u2022 " + lines.at(i);
    if (lines.size() > maxShown)
        text += QStringLiteral("\n\n... and %1 more (see the details).")
                    .arg(lines.size() - maxShown);
    return text;
}

void StartupReport::show(QWidget *parent)
{
    stop();
    showLines(parent, m_work, m_error, m_lines);
}

void StartupReport::discard()
{
    stop();
    // Not lost without a trace: the program is closing, and a box would hold it up.
    for (const QString &line : std::as_const(m_lines))
        qWarning("Not shown, the program is closing: %s", qPrintable(line));
    m_lines.clear();
}
