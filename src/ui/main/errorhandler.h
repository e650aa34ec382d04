#pragma once

// The program's general error handler: a failed step is shown in a message box and the program goes
// on.

#include <QApplication>
#include <exception>

class QWidget;

// The text for the user: StoreError's own text, else what() of the exception.
QString ErrorText(const std::exception &error);

// Shows the error in a message box (parented to `parent`, else the active window); during the
// start-up work it goes into the one box of the start-up report instead.
void ShowError(const std::exception &error, QWidget *parent = nullptr);

// An application whose event handlers may fail with an exception: the
// exception is shown by ShowError instead of ending the program.
class TMavrelApplication : public QApplication
{
    Q_OBJECT

public:
    TMavrelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
