#pragma once

// Answers the modal windows that open while it lives from a script: every message box has its
// text kept and is answered with `answer` (OK when it has no such button); every other modal
// window is handed to the next step of the script, again each time it comes back to the
// front. A window with no step left, or one a failed step left open, is rejected, so that no
// exec() waits forever.

#include "modalcloser.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <functional>

class ModalScript : public ModalCloser
{
public:
    using Step = std::function<void(QWidget *modal)>;

    explicit ModalScript(QList<Step> steps = {}) : ModalCloser(10), m_steps(std::move(steps))
    {
        setOncePerWindow(true);
    }

    QStringList texts; // of the message boxes, in order
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    int stepsLeft() const { return int(m_steps.size()); }
    void add(Step step) { m_steps.append(std::move(step)); }

protected:
    bool respond(QWidget *modal) override
    {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            texts << box->text();
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->done(QMessageBox::Ok);
            return true;
        }
        if (m_steps.isEmpty())
            return false;
        // Run from an event of its own: a window the step opens in turn is then answered by
        // the closer's timer, which Qt does not fire again while a timeout of it still runs.
        QMetaObject::invokeMethod(
            this,
            [step = m_steps.takeFirst(), window = QPointer<QWidget>(modal)] {
                if (window)
                    step(window);
                // A check that failed inside the step leaves its window open: close it so that
                // the test ends with the failure instead of waiting.
                if (window && window->isVisible() && QTest::currentTestFailed()) {
                    if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                        dialog->reject();
                    else
                        window->close();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QList<Step> m_steps;
};
