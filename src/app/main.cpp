// Mavrel: makes the session and starts the main window on it; everything else happens there.

#include "core/compose/composecommandline.h"
#include "core/compose/composehandover.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "ui/compose/newmessageform.h"
#include "ui/main/commandline.h"
#include "ui/main/decorations.h"
#include "ui/main/errorhandler.h"
#include "ui/main/mainwindow.h"
#include "ui/main/terminationsignals.h"

#include <QMessageBox>
#include <cstdio>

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

    const CommandLineRequest commandLine = ParseCommandLine(rest);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "mavrel: %s\n%s\n", qPrintable(commandLine.error),
            qPrintable(CommandLineUsage()));
        return 2;
    }
    if (commandLine.compose) {
        // A program already running on this folder opens the window: one writer per store.
        QString why;
        switch (ComposeHandover::send(ProgramFolder::path(), commandLine.request, &why)) {
        case ComposeHandover::Result::Delivered:
            return 0;
        case ComposeHandover::Result::Failed:
            std::fprintf(stderr, "mavrel: %s\n", qPrintable(why));
            return 1;
        case ComposeHandover::Result::NoInstance:
            break;
        }
    }
    // A second program, or mavrel-store importing, on the same folder would damage its files.
    if (const QString why = MailSession::lockProgramFolder(); !why.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Mavrel"), why);
        return 1;
    }
    // Without the socket (no runtime folder) every start runs on its own, as it always did.
    ComposeHandover handover;
    if (!ComposeHandover::socketPath(ProgramFolder::path()).isEmpty()
        && !handover.listen(ProgramFolder::path()))
        std::fprintf(stderr, "mavrel: later starts cannot hand over to this one: %s\n",
            qPrintable(handover.errorString()));

    // The session outlives the window and every window it opens.
    MailSession session;
    TMailMainForm::Options options;
    // With --compose the arguments after the options are their values, not an address.
    if (!commandLine.compose)
        options.addressArgument = FirstNonOptionArgument(rest);
    else
        options.composeRequests += commandLine.request;
    TMailMainForm window(session, options);
    QObject::connect(&handover, &ComposeHandover::composeRequested, &window,
        [&window](const ComposeRequest &request) { window.openComposeRequest(request); });
    TerminationSignals signalsToClose(&window);
    // The desktop session ending asks nothing, but no text being written is lost.
    QObject::connect(&signalsToClose, &TerminationSignals::received, &window,
        [&window] { window.saveUnsentMessages(); });
    window.show();
    return app.exec();
}
