#pragma once

// Deals with the modal windows that open while it lives, so that a test does not wait in
// their exec(): it looks for the active modal window every few milliseconds and offers it to
// respond(); a window that respond() leaves to it is rejected (a dialog) or closed.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class ModalCloser : public QObject
{
public:
    explicit ModalCloser(int intervalMs);

    // Deals with each window once: one still open after respond() is left alone.
    void setOncePerWindow(bool once) { m_oncePerWindow = once; }

protected:
    // True when it dealt with the window, or leaves it open on purpose; false to have it
    // rejected or closed.
    virtual bool respond(QWidget *modal);

private:
    void look();

    QTimer m_timer;
    bool m_oncePerWindow = false;
    QPointer<QWidget> m_last;
};

// Answers each message box that opens while it lives and keeps its text: with the next of
// `answers` (QMessageBox::StandardButton values, in order), or OK when none is left; other
// windows stay.
class MessageBoxCatcher : public ModalCloser
{
public:
    explicit MessageBoxCatcher(int intervalMs = 10) : ModalCloser(intervalMs) { }
    QStringList texts;
    QList<int> answers;

protected:
    bool respond(QWidget *modal) override;
};
