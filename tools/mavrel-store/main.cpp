// mavrel-store: checks the mailboxes and the attachment index of a program folder, and takes
// mail out of it and into it as mbox files.

#include "core/addrbook/addressbook.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "core/store/folderlock.h"
#include "core/store/mailbox.h"
#include "core/workflow/mailexchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

// Checks, recovers, exports from or imports into a mail folder on the command line. When the first
// argument is "export" or "import", main hands over to exchange(), which locks the folder, opens
// it through a MailSession, finds the mailbox and leaves the transfer to MailExchange. Otherwise
// main parses options, runs the recovery if asked, and prints what FolderCheck reports. Both paths
// send usage and folder errors to stderr with status 2, and keep status 1 for a finished run that
// found something to report.
const char *const kUsage = R"(Usage: mavrel-store [--recover] [--quiet] [--home] FOLDER
       mavrel-store export --home FOLDER MAILBOX FILE.mbox
       mavrel-store import --home FOLDER FILE.mbox|MAILDIR MAILBOX

Checks the mail store of a Mavrel program folder: every mailbox's .idx and
.mbx against the rules the program keeps (Count, BoxSize, EndOffset, Waste,
each message's bytes, no overlaps, the terminating zero bytes), leftovers of
operations cut short, the mailbox catalogue of the folder's settings, and
"attach.idx" with its data files. FOLDER may also be a mailbox folder itself.

  --recover   first do what the program does at start: finish or discard an
              interrupted compaction or append, remove leftovers, open
              damaged mailboxes with every message that checks out and set
              a damaged attachment index right (this changes index files; a
              message file is never shortened)
  --quiet     print problems only
  --help      this text

Exit status: 0 when every rule holds, 1 when a problem was found, 2 when the
folder cannot be checked.

export writes the mailbox MAILBOX (its file name or its description) as an
mboxrd file. The original bytes of a message are not kept: each is built
again as a MIME message from its stored header lines, its display text and
its attachments' files. import takes every message of an mbox file (mboxrd
or mboxo) or a maildir folder into MAILBOX as the program takes received
mail: display text, attachments into the attachment store, the sender into
the address book when "AutoAddAddress" is on, committed in batches as received
mail is. An import cut short (killed, a power cut, a full disk) goes on after
the messages it stored when the same command is run again; run again after it
finished, it takes in only messages added since (an mbox file changed before
the place where the import ended is refused). Both refuse while the program
(or another mavrel-store) works on FOLDER. Exit status: 0 done, 1 done but
some messages could not be decoded, 2 nothing or not all done.
)";

// The catalogue file name of a mailbox given by file name or description.
QString findMailbox(const TNMailBox &store, const QString &given)
{
    // Mailbox numbers start at 1, so the loops include count itself.
    const int count = int(store.MailBoxes().size());
    for (int n = 1; n <= count; ++n) {
        if (store.GetMailBoxName(n).compare(given, Qt::CaseInsensitive) == 0)
            return store.GetMailBoxName(n);
    }
    // Descriptions get a pass of their own after the file names: if mailbox 1 is described as
    // "work" and mailbox 2 has the file name "work", the answer is mailbox 2.
    for (int n = 1; n <= count; ++n) {
        if (store.GetMailBoxDescription(n).compare(given, Qt::CaseInsensitive) == 0)
            return store.GetMailBoxName(n);
    }
    // The empty name means no match; exchange() turns it into status 2.
    return {};
}

// export and import: the program folder opened as the program opens it, under its lock.
int exchange(const QStringList &args)
{
    // The two streams buffer separately, so short output appears when they are destroyed and not
    // in the order of the statements.
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Anything but "export" counts as import; main calls this with those two words only.
    const bool exporting = args.value(0) == QLatin1String("export");
    QString folder;
    QStringList rest;
    // Starts at 1 because args[0] is the command. Words that are not --home stay in order in rest:
    // "export --home F Inbox a.mbox" gives folder F and rest {Inbox, a.mbox}.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--home") && i + 1 < args.size())
            folder = args.at(++i);
        else if (a.startsWith(QLatin1String("--home=")))
            folder = a.mid(7);
        else
            rest.append(a);
    }
    if (folder.isEmpty() || rest.size() != 2) {
        err << kUsage;
        return 2;
    }
    if (!QFileInfo(folder).isDir()) {
        err << "mavrel-store: " << folder << " is not a folder\n";
        return 2;
    }
    // Declared before the session, so it is destroyed after it and the lock object outlives the
    // open mailboxes.
    FolderLock lock;
    if (!lock.take(folder, QStringLiteral("mavrel-store ") + args.at(0))) {
        err << "mavrel-store: " << lock.errorText() << '\n';
        return 2;
    }
    // The folder must be set before the session loads its settings, and the catalogue before the
    // mailboxes are opened.
    ProgramFolder::set(folder);
    MailSession session;
    session.loadSettings();
    session.setCatalogue();
    bool startFailed = false;
    // Every text is printed, but only one marked as failed stops the command; once set,
    // startFailed is not cleared by later calls.
    session.openMailboxes([&](const QString &text, bool failed) {
        err << "mavrel-store: " << text << '\n';
        startFailed = startFailed || failed;
    });
    if (startFailed)
        return 2;
    TNMailBox &store = session.mailbox();
    // The argument order differs: export has the mailbox first, import has it last.
    const QString given = exporting ? rest.at(0) : rest.at(1);
    const QString name = findMailbox(store, given);
    if (name.isEmpty()) {
        err << "mavrel-store: there is no mailbox \"" << given << "\" in the list of mailboxes of "
            << QDir::toNativeSeparators(folder) << '\n';
        return 2;
    }
    if (exporting) {
        const QString file = rest.at(1);
        const MailExchange::ExportResult r
            = MailExchange::exportMbox(store, session.attachments(), name, file);
        if (!r.ok) {
            err << "mavrel-store: " << r.error << " Nothing was written.\n";
            return 2;
        }
        out << "exported " << r.messages << " message(s) of " << name << " to " << file;
        // Attachments left out are only mentioned; the status stays 0.
        if (r.attachmentsLeftOut > 0)
            out << "; " << r.attachmentsLeftOut
                << " attachment(s) whose files are gone were left out";
        out << '\n';
        return 0;
    }
    const QString source = rest.at(0);
    // Stays null when AutoAddAddress is off, and the address book is then not opened either.
    TAddressBook *book = nullptr;
    if (session.settings().AutoAddAddress) {
        session.openAddressBook();
        book = &session.addressBook();
    }
    const MailExchange::ImportResult r
        = MailExchange::importMail(store, session.attachments(), book, name, source);
    // Tested before resumedAfter alone, since a finished import also has a count of earlier
    // messages and would otherwise be called cut short.
    if (r.finishedBefore)
        out << source << " was imported into " << name << " before (" << r.resumedAfter
            << " message(s), " << r.storedBefore
            << " stored); only messages after them are taken in\n";
    else if (r.resumedAfter > 0)
        out << "an import of " << source << " into " << name << " was cut short after "
            << r.resumedAfter << " of its messages (" << r.storedBefore
            << " stored); going on after them\n";
    // Printed before r.ok is looked at, so a failed import still names the messages it skipped.
    for (const QString &line : r.skipped)
        err << "mavrel-store: skipped " << line << '\n';
    out << "imported " << r.stored << " message(s) of " << r.messages << " from " << source
        << " into " << name << '\n';
    if (!r.ok) {
        err << "mavrel-store: " << r.error << '\n';
        // Promises a continuation only when there is a progress file and at least one message was
        // reached.
        if (!r.progressFile.isEmpty() && r.messages > 0)
            err << "mavrel-store: the messages imported so far stay in " << name
                << "; the same command run again goes on after them\n";
        return 2;
    }
    // Holds only when the source brought nothing new: 120 messages with 120 resumed after. With
    // 121, the last one skipped, stored is 0 too but the hint is left out.
    if (r.finishedBefore && r.stored == 0 && r.messages == r.resumedAfter)
        out << "to import it once more, remove " << QDir::toNativeSeparators(r.progressFile)
            << '\n';
    return r.skipped.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Only the first argument is looked at; value(1) gives an empty string when there is none.
    if (const QString command = app.arguments().value(1);
        command == QLatin1String("export") || command == QLatin1String("import"))
        return exchange(app.arguments().mid(1));
    bool recover = false;
    bool quiet = false;
    QString folder;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--recover")) {
            recover = true;
        } else if (a == QLatin1String("--quiet") || a == QLatin1String("-q")) {
            quiet = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Asked-for help goes to stdout with status 0, at once, whatever arguments follow.
            out << kUsage;
            return 0;
        } else if (a == QLatin1String("--home") && i + 1 < args.size()) {
            folder = args.at(++i);
        } else if (a.startsWith(QLatin1String("--home="))) {
            // Skips the seven characters of "--home=".
            folder = a.mid(7);
        } else if (!a.startsWith(QLatin1Char('-')) && folder.isEmpty()) {
            folder = a;
        } else {
            // Reached by unknown options, by a second folder, and by "--home" with nothing after
            // it.
            err << kUsage;
            return 2;
        }
    }
    if (folder.isEmpty()) {
        err << kUsage;
        return 2;
    }
    if (!QFileInfo(folder).isDir()) {
        err << "mavrel-store: " << folder << " is not a folder\n";
        return 2;
    }

    if (recover) {
        // This first check only supplies the paths and the catalogue; its problems are not
        // printed.
        FolderCheck::Report first = FolderCheck::checkFolder(folder);
        QStringList catalogue = first.catalogue;
        if (!first.catalogueFound) {
            // Without settings, every pair in the folder counts as catalogued.
            QStringList names;
            for (const QString &file :
                QDir(first.mailBoxDir).entryList({ QStringLiteral("*.idx") }, QDir::Files)) {
                // Cuts off ".idx": "Inbox.idx" becomes "Inbox".
                const QString name = file.chopped(4);
                // These two names are working files of the store and must not be recovered as
                // mailboxes.
                if (name != QLatin1String("temp") && name != TNMailBox::ScratchName())
                    names.append(name);
            }
            catalogue = names;
        }
        // The store gets its catalogue as "name=" lines, then its directory, and only then
        // recovers.
        TNMailBox store;
        QStringList lines;
        for (const QString &name : std::as_const(catalogue))
            lines.append(name + QLatin1Char('='));
        store.setMailBoxes(lines);
        try {
            store.setMailBoxDirectory(first.mailBoxDir);
            for (const MailBoxDamage &d : store.RecoverMailBoxes())
                out << "recovered: " << d.text() << '\n';
            if (!first.attachDir.isEmpty()) {
                // Constructing the manager is what sets the index right; damageReports() is read
                // straight afterwards to tell what was done.
                const TAttachmentManager attachments(QDir(folder).absolutePath());
                for (const AttachmentDamage &d : attachments.damageReports())
                    out << "recovered: " << d.text() << '\n';
            }
        } catch (const StoreError &e) {
            // A store error ends the run before the final check; "recovered" lines written so far
            // are still printed.
            err << "mavrel-store: " << e.text() << '\n';
            return 2;
        }
    }

    // Checked afresh after the recovery, so output and status describe the folder as it is now.
    const FolderCheck::Report report = FolderCheck::checkFolder(folder);
    for (const MailBoxCheck::Problem &p : report.problems) {
        out << p.file;
        // Record 0 stands for the header and positive numbers for a record; a negative one prints
        // the file name alone.
        if (p.record == 0)
            out << ": header";
        else if (p.record > 0)
            out << ": record " << p.record;
        out << ": " << p.text << '\n';
    }
    if (!quiet) {
        out << "checked " << report.mailBoxes << " mailbox(es) with " << report.messages
            << " message(s) in " << QDir::toNativeSeparators(report.mailBoxDir);
        if (!report.catalogueFound)
            out << " (no settings: every mailbox found was checked)";
        // A negative count means there is no figure to give, while 0 is printed.
        if (report.attachments >= 0)
            out << ", " << report.attachments << " attachment record(s)";
        out << '\n';
        if (report.problems.isEmpty())
            out << "no problems\n";
        else
            out << report.problems.size() << " problem(s)\n";
    }
    return report.problems.isEmpty() ? 0 : 1;
}
