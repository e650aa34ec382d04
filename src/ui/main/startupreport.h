#pragma once

// The problems found while the program starts, gathered and shown in one message box.

#include <QString>
#include <QStringList>

class QWidget;

// The start-up work makes one; from then until show(), every problem reported through add()
// or addError() (mailbox damage, store errors, damaged settings, ...) is kept, and show()
// puts them all in one box. Outside that time a problem is shown at once in a box of its
// own, as any problem during the run is. The close-down work gathers its problems the same
// way. Only one report gathers at a time; one made while another gathers takes over until it
// ends.
class StartupReport
{
public:
    enum class Work
    {
        Startup,
        CloseDown,
    };

    explicit StartupReport(Work work = Work::Startup);
    // Stops gathering. Problems that were not shown are shown by a queued call, so that none
    // is lost when the work ends early (an exception); discard() first to drop them.
    ~StartupReport();
    StartupReport(const StartupReport &) = delete;
    StartupReport &operator=(const StartupReport &) = delete;

    // The one entry point for a problem, in the program's words (one sentence or a few).
    // Gathered while a report is gathering, else shown at once, parented to parent (else the
    // active window). A warning: the program goes on, something was found and dealt with.
    static void add(const QString &text, QWidget *parent = nullptr);
    // The same for a step that failed (an error box when shown on its own).
    static void addError(const QString &text, QWidget *parent = nullptr);
    // Whether a report is gathering now.
    static bool gathering();

    // The problems gathered so far, each once, in the order they were found.
    QStringList lines() const { return m_lines; }
    // Stops gathering and shows what was gathered in one box (no box when nothing was).
    void show(QWidget *parent);
    // Stops gathering and drops what was gathered (the program is being closed).
    void discard();

    // The text of the one box for these lines: a single problem as it is; several under a
    // heading, at most maxShown of them (the rest go to the box's details).
    static QString boxText(Work work, const QStringList &lines);
    static constexpr int maxShown = 10;

private:
    static void showLines(QWidget *parent, Work work, bool error, const QStringList &lines);
    void stop();
    // Into the gathering report, else in a box of its own.
    static void keep(const QString &text, bool error, QWidget *parent);

    Work m_work;
    QStringList m_lines;
    bool m_error = false;
    bool m_stopped = false;
    StartupReport *m_previous = nullptr;
};
