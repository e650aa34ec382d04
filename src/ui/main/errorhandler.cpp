/*
 * Turns an exception into text for the user and catches what an event handler throws, so that the
 * event loop goes on with the next event.
 */
#include "ui/main/errorhandler.h"

#include "core/store/storeerror.h"
#include "ui/main/startupreport.h"

QString ErrorText(const std::exception &error)
{
    if (const auto *store = dynamic_cast<const StoreError *>(&error))
        return store->text();
    return QString::fromLocal8Bit(error.what());
}

void ShowError(const std::exception &error, QWidget *parent)
{
    StartupReport::addError(ErrorText(error), parent);
}

TMavrelApplication::TMavrelApplication(int &argc, char **argv) : QApplication(argc, argv) { }

bool TMavrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowError(error);
    }
    // A handler that threw has its event reported as not handled.
    return false;
}
