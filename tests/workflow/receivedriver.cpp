// A mail check without windows, for the crash test: the start-up recovery of the stores, then
// one receive pass of the main account of the settings, then exit (0 when it completed).
//
//   receivedriver --home DIR
//
// The settings (server, port, user, password, DeleteFromHost) are those of DIR.

#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivejournal.h"
#include "core/workflow/receivepass.h"
#include "crashdriver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        TSettings settings;
        TNMailBox mailbox;
        openDriverStore(settings, mailbox);
        TAttachmentManager attachments(ProgramFolder::path());
        RecoverInterruptedReceives(mailbox, attachments);

        TReceivePass::Options options;
        options.UseKillFile = settings.UseKillFile;
        options.AutoAddAddress = false;
        TReceivePass pass(
            ReceiveAccounts(settings).first(), mailbox, attachments, nullptr, options);
        QObject::connect(&pass, &TReceivePass::errorBox, &pass,
            [&out](const QString &caption, const QString &text) {
                out << "error: " << caption << ": " << text << Qt::endl;
            });
        QObject::connect(&pass, &TReceivePass::passFinished, &app,
            [&app](bool completed) { app.exit(completed ? 0 : 2); });
        pass.start();
        const int rc = pass.finished() ? (pass.completed() ? 0 : 2) : app.exec();
        out << "stored " << pass.storedCount() << Qt::endl;
        return rc;
    } catch (const StoreError &error) {
        out << "store error: " << error.text() << Qt::endl;
        return 3;
    }
}
