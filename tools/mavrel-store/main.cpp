// mavrel-store: checks the mailboxes and the attachment index of a program folder.

#include "core/store/attachments.h"
#include "core/store/foldercheck.h"
#include "core/store/mailbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

const char *const kUsage = R"(Usage: mavrel-store [--recover] [--quiet] [--home] FOLDER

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
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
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
            out << kUsage;
            return 0;
        } else if (a == QLatin1String("--home") && i + 1 < args.size()) {
            folder = args.at(++i);
        } else if (a.startsWith(QLatin1String("--home="))) {
            folder = a.mid(7);
        } else if (!a.startsWith(QLatin1Char('-')) && folder.isEmpty()) {
            folder = a;
        } else {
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
        FolderCheck::Report first = FolderCheck::checkFolder(folder);
        QStringList catalogue = first.catalogue;
        if (!first.catalogueFound) {
            // Without settings, every pair in the folder counts as catalogued.
            QStringList names;
            for (const QString &file :
                QDir(first.mailBoxDir).entryList({ QStringLiteral("*.idx") }, QDir::Files)) {
                const QString name = file.chopped(4);
                if (name != QLatin1String("temp") && name != TNMailBox::ScratchName())
                    names.append(name);
            }
            catalogue = names;
        }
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
                const TAttachmentManager attachments(QDir(folder).absolutePath());
                for (const AttachmentDamage &d : attachments.damageReports())
                    out << "recovered: " << d.text() << '\n';
            }
        } catch (const StoreError &e) {
            err << "mavrel-store: " << e.text() << '\n';
            return 2;
        }
    }

    const FolderCheck::Report report = FolderCheck::checkFolder(folder);
    for (const MailBoxCheck::Problem &p : report.problems) {
        out << p.file;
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
