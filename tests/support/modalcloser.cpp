/*
 * Polls for the active modal window from a timer, which also fires inside the event loop of a
 * modal exec(), and so can answer a window that blocks the test's code.
 */
#include "modalcloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

ModalCloser::ModalCloser(int intervalMs)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalCloser::look);
    m_timer.start(intervalMs);
}

bool ModalCloser::respond(QWidget *)
{
    return false;
}

void ModalCloser::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || (m_oncePerWindow && modal == m_last))
        return;
    // Only the latest window is remembered: one that returns after another counts as new.
    m_last = modal;
    if (respond(modal))
        return;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

bool MessageBoxCatcher::respond(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        texts << box->text();
        if (!answers.isEmpty()) {
            // An answer is used up even when the box lacks that button.
            if (QAbstractButton *button
                = box->button(QMessageBox::StandardButton(answers.takeFirst()))) {
                button->click();
                return true;
            }
        }
        box->done(QMessageBox::Ok);
    }
    return true;
}
