#pragma once

// Turns SIGTERM and SIGINT into an orderly close of a window (a desktop logout, kill, Ctrl+C).

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// One instance per process. The signal handler only writes a byte to a pipe;
// the close runs later on the user-interface thread. Open modal dialogs are
// closed first so that their event loops end. A second signal while the
// first close is still running ends the process at once (default action).
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; `window` is closed when a signal arrives.
    explicit TerminationSignals(QWidget *window, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The signal number, before the window is closed.
    void received(int signalNumber);

private:
    void readSignal();

    QPointer<QWidget> m_window;
    QSocketNotifier *m_notifier = nullptr;
};
