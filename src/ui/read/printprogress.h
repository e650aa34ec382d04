#pragma once

// TPrintProgress: the modal "Print Progress" window that prints a message's lines one by one
// with a progress bar and a Cancel button, and the message window's whole print command.

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPrinter;
class QPushButton;
class TPrintJob;

class TPrintProgress : public QDialog
{
    Q_OBJECT

public:
    enum class Outcome
    {
        NotRun,
        Printed,
        Cancelled,
        NotStarted,
        Failed
    };

    // The job takes the printer and copies of lines and font. owner only places the window
    // above its own (it may go away while the job runs); the window has no parent, so that
    // closing the message window cannot take it and its job down mid-run.
    TPrintProgress(std::unique_ptr<QPrinter> printer, const QStringList &lines, const QFont &font,
        QWidget *owner = nullptr);
    ~TPrintProgress() override;

    // The print run, shown modally: the window opens, prints and closes itself with OK. When
    // the job cannot start, the error is shown and the window stays until its close box.
    int printModal();

    // Sets FCancel: the run stops after the line being printed.
    void CancelBtnClick();
    // The close box ends the window only when no run is going on.
    void reject() override;

    Outcome outcome() const { return m_outcome; }
    bool cancelled() const { return FCancel; }
    const TPrintJob &job() const { return *m_job; }

    QLabel *label() const { return Label1; }
    QFrame *backPanel() const { return BkPanel; }
    QFrame *progressBar() const { return StatusBar; }
    QPushButton *cancelButton() const { return CancelBtn; }

    // Hook for tests: called after each line's progress is shown and events have run.
    std::function<void(int printed)> onLinePrinted;
    // Hook for tests: shows the error of a job that cannot start or fails (a message box when
    // unset).
    std::function<void(const QString &text)> showError;

    // The message window's "&Print...": copies lines and font, shows the print dialog over
    // owner and, on OK, prints through the progress window. The outcome of the run; NotRun
    // when the dialog was cancelled or owner went away under it.
    static Outcome printLines(QWidget *owner, const QStringList &lines, const QFont &font);

private:
    void print();
    void error(const QString &text);

    std::unique_ptr<TPrintJob> m_job;
    QLabel *Label1;
    QFrame *BkPanel;
    QFrame *StatusBar;
    QPushButton *CancelBtn;
    bool FCancel = false;
    bool m_running = false;
    Outcome m_outcome = Outcome::NotRun;
};
