// Mavrel: makes the session and starts the main window on it; everything else happens there.

#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "ui/main/commandline.h"
#include "ui/main/decorations.h"
#include "ui/main/errorhandler.h"
#include "ui/main/mainwindow.h"
#include "ui/main/terminationsignals.h"

#include <QMessageBox>

int main(int argc, char *argv[])
{
    TMavrelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mavrel"));
    QApplication::setOrganizationName(QStringLiteral("Ostrik"));
    QApplication::setWindowIcon(ProgramIcon());
    // Lets the desktop match the windows to the installed mavrel.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("mavrel"));

    // QApplication has taken its own options (-platform, -style, ...) out already.
    const QStringList rest = ProgramFolder::setFromArguments(QApplication::arguments());
    if (!ForceDirs(ProgramFolder::path())) {
        QMessageBox::critical(nullptr, QStringLiteral("Mavrel"),
            QStringLiteral("The program folder %1 cannot be created.").arg(ProgramFolder::path()));
        return 1;
    }

    // A second program, or mavrel-store importing, on the same folder would damage its files.
    if (const QString why = MailSession::lockProgramFolder(); !why.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Mavrel"), why);
        return 1;
    }

    // The session outlives the window and every window it opens.
    MailSession session;
    TMailMainForm::Options options;
    options.addressArgument = FirstNonOptionArgument(rest);
    TMailMainForm window(session, options);
    TerminationSignals signalsToClose(&window);
    window.show();
    return app.exec();
}
