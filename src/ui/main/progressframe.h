#pragma once

// The progress bar of the "Getting Mail" and "Sending Message" windows: a white frame (StatusBk)
// with the blue bar (StatusBar) inside it, empty at first.

class QFrame;
class QWidget;

struct TProgressFrame
{
    QFrame *StatusBk = nullptr;
    QWidget *StatusBar = nullptr;
};

// The bar runs from 0 to width pixels inside a one-pixel border.
TProgressFrame MakeProgressFrame(QWidget *parent, int width);
