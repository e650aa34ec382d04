// The main window's compose and reading pieces: new compose windows and the UU-decoder window.

#include "ui/app/mainwindow.h"

struct TMailMainForm::ComposePart
{
    // The hidden UU-decoder window goes here.
};

void TMailMainForm::SharedDeleter::operator()(ComposePart *p) const
{
    delete p;
}

void TMailMainForm::composeCreate()
{
    m_composePart.reset(new ComposePart);
}

QWidget *TMailMainForm::createComposeWindow(const QString &caption, const QString &to)
{
    // TODO(compose): a TNewMessageForm captioned `caption` with `to` in its
    // To field, added with addChildWindow() and shown; nullptr when it fails.
    Q_UNUSED(caption);
    Q_UNUSED(to);
    return nullptr;
}
