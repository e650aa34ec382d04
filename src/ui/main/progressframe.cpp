/*
 * Builds a white bordered frame with a blue bar as its child and returns pointers to both. The
 * parent owns the frame and the frame owns the bar, so the returned struct deletes nothing.
 */
#include "ui/main/progressframe.h"

#include <QFrame>
#include <QPalette>

TProgressFrame MakeProgressFrame(QWidget *parent, int width)
{
    TProgressFrame made;
    made.StatusBk = new QFrame(parent);
    made.StatusBk->setObjectName(QStringLiteral("StatusBk"));
    made.StatusBk->setFrameShape(QFrame::Box);
    made.StatusBk->setLineWidth(1);
    // The border takes one pixel on each side: a width of 200 gives a 202 x 16 frame with 200 x 14
    // inside.
    made.StatusBk->setFixedSize(width + 2, 16);
    made.StatusBk->setAutoFillBackground(true);
    QPalette white = made.StatusBk->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::darkGray);
    made.StatusBk->setPalette(white);
    made.StatusBar = new QWidget(made.StatusBk);
    made.StatusBar->setObjectName(QStringLiteral("StatusBar"));
    made.StatusBar->setAutoFillBackground(true);
    QPalette blue = made.StatusBar->palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 0xc0));
    made.StatusBar->setPalette(blue);
    made.StatusBar->setGeometry(1, 1, 0, 14);
    return made;
}
