#pragma once

// Closes each message box that opens while it lives and keeps its text; other modal windows
// are left to respond() of a subclass (and stay open when it leaves them).

#include "modalcloser.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>

class MessageBoxCatcher : public ModalCloser
{
public:
    MessageBoxCatcher() : ModalCloser(10) { setOncePerWindow(true); }
    QStringList texts;
    // The button pressed in a question box.
    QMessageBox::StandardButton answer = QMessageBox::Yes;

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
        return respondOther(modal);
    }
    virtual bool respondOther(QWidget *) { return true; }
};
