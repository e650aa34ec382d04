/*
 * Checks a whole mail store and gathers what it finds in one Report, without repairing anything.
 * checkFolder() works out the layout, gets the catalogue, checks the attachments and then each
 * mailbox, putting the folder in front of each problem's file name. The attachment index goes
 * first because its Count is handed to the mailbox checks. checkAttachmentIndex() judges the index
 * bytes alone, and checkAttachments() adds the data files on disk.
 */
#include "core/store/foldercheck.h"

#include "core/base/ownfile.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachmentrecord.h"
#include "core/store/storeerror.h"
#include "core/store/storefile.h"

#include <QDir>
#include <QFileInfo>

namespace FolderCheck {

using MailBoxCheck::Problem;

// Names are appended to whatever the list already holds. True means only that the settings file
// could be opened: without a "Mailboxes" section the list stays as it was.
bool readCatalogue(const QString &programFolder, QStringList *names)
{
    QFile file(SettingsStore::fileForProgramFolder(programFolder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool damaged = false;
    // Parsed here rather than opened as a store: a checker must not rewrite
    // a damaged settings file.
    const auto sections = SettingsStore::parse(file.readAll(), &damaged);
    for (const auto &[section, entries] : sections) {
        if (section.compare(QLatin1String("Mailboxes"), Qt::CaseInsensitive) != 0)
            continue;
        for (const SettingsStore::Entry &e : entries)
            names->append(e.name);
    }
    return true;
}

int checkAttachmentIndex(QByteArrayView data, QList<Problem> &problems)
{
    using namespace AttachmentRecord;
    // The record number says where a problem lies: -1 for the file as a whole, 0 for the header
    // record, and 1 upwards for an attachment.
    auto problem = [&](int record, const QString &text, bool leftover = false) {
        problems.append(Problem { QStringLiteral("attach.idx"), record, text, leftover });
    };
    qint32 count = 0;
    if (!decodeHeader(data, count)) {
        problem(-1,
            QStringLiteral("the file has %1 bytes, less than its header record (%2 bytes)")
                .arg(data.size())
                .arg(RecordSize));
        return -1;
    }
    // Record 0 is the header, hence the minus one. Division drops a partial record at the end,
    // which the size test further down still sees.
    const qint64 available = data.size() / RecordSize - 1;
    if (count < 0) {
        problem(0, QStringLiteral("Count %1 is negative").arg(count));
        return -1;
    }
    // An append cut short leaves at most one record that the header does not count yet;
    // more than that means the header lost count of records that were given out.
    if (count > available || count + 1 < available) {
        // With Count 5, a file holding 4 or 7 records is a mismatch, while 6 is taken for an
        // interrupted append and reported as a leftover.
        problem(0,
            QStringLiteral("Count is %1 but the file holds %2 attachment records")
                .arg(count)
                .arg(available));
    } else if (data.size() > qint64(count + 1) * RecordSize) {
        problem(-1,
            QStringLiteral("%1 bytes beyond the last counted record, left by an interrupted append")
                .arg(data.size() - qint64(count + 1) * RecordSize),
            true);
    }
    // Takes the smaller number so that a Count larger than the file never slices past the end of
    // the data.
    const int records = int(qMin<qint64>(count, available));
    for (int n = 1; n <= records; ++n) {
        TMIMEAttachment att;
        QStringList fieldProblems;
        decode(data.sliced(qint64(n) * RecordSize, RecordSize), att, &fieldProblems);
        for (const QString &text : std::as_const(fieldProblems))
            problem(n, text);
    }
    // This is the header's Count even when the file holds fewer records, so a caller that reads
    // records must cap it again, as checkAttachments() does.
    return count;
}

int checkAttachments(const QString &attachDir, QList<Problem> &problems)
{
    using namespace AttachmentRecord;
    auto problem = [&](int record, const QString &text) {
        problems.append(Problem { QStringLiteral("attach.idx"), record, text, false });
    };
    QByteArray data;
    {
        OwnFile f(attachDir + QStringLiteral("attach.idx"));
        if (!f.open(QIODevice::ReadOnly)) {
            problem(-1, QStringLiteral("the attachment index is missing or cannot be read"));
            return -1;
        }
        data = f.readAll();
    }
    const int count = checkAttachmentIndex(data, problems);
    // An unusable index gives -1 here, and the loop does not run.
    const int records = int(qMin<qint64>(count, data.size() / RecordSize - 1));
    for (int n = 1; n <= records; ++n) {
        TMIMEAttachment att;
        // Decoded without a problem list, since checkAttachmentIndex() has already reported the
        // bad fields.
        decode(QByteArrayView(data).sliced(qint64(n) * RecordSize, RecordSize), att);
        if (att.Owned && !att.Location.isEmpty()) {
            const QString dataFile = QStringLiteral("a") + QString::number(n);
            // Only the last part of Location is compared, and the file is then looked for in
            // attachDir: for record 3, any folder followed by "a3" passes the name test, and "a3"
            // must exist in attachDir.
            if (QFileInfo(att.Location).fileName() != dataFile)
                problem(n,
                    QStringLiteral("the store's own data file is named \"%1\", not \"%2\"")
                        .arg(att.Location, dataFile));
            if (!QFileInfo::exists(attachDir + dataFile))
                problem(n, QStringLiteral("its data file %1 is missing").arg(dataFile));
        }
    }
    return count;
}

Report checkFolder(const QString &folder, const QStringList *catalogue)
{
    Report report;
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    // The prefix makes problem names relative to the folder given. It is cleared when that is the
    // mailbox folder itself, which also keeps the settings from being looked for there.
    QString prefix = QStringLiteral("mailbox/");
    if (QFileInfo(base + QStringLiteral("mailbox")).isDir()) {
        report.mailBoxDir = base + prefix;
        if (QFileInfo(base + QStringLiteral("attach")).isDir())
            report.attachDir = base + QStringLiteral("attach/");
    } else {
        // Given the mailbox folder itself.
        report.mailBoxDir = base;
        prefix.clear();
    }
    // A catalogue handed in counts as found even when it is empty, and the settings are then not
    // read.
    if (catalogue) {
        report.catalogue = *catalogue;
        report.catalogueFound = true;
    } else if (!prefix.isEmpty()) {
        report.catalogueFound = readCatalogue(base, &report.catalogue);
    }

    QList<Problem> attachProblems;
    if (!report.attachDir.isEmpty())
        report.attachments = checkAttachments(report.attachDir, attachProblems);
    for (Problem p : std::as_const(attachProblems)) {
        p.file = QStringLiteral("attach/") + p.file;
        report.problems.append(p);
    }

    QStringList others;
    for (Problem p : MailBoxCheck::checkFolder(report.mailBoxDir, report.catalogue, &others)) {
        // A problem without a file name belongs to no single mailbox file and is listed under
        // "catalogue".
        p.file = p.file.isEmpty() ? QStringLiteral("catalogue") : prefix + p.file;
        report.problems.append(p);
    }
    MailBoxCheck::Options options;
    // Stays -1 when there is no attachment folder or its index is unusable.
    options.attachmentCount = report.attachments;
    QStringList names;
    for (const QString &name : std::as_const(report.catalogue)) {
        // Catalogue names come from a settings file that may hold anything, so only valid file
        // names go on to checkMailBox().
        if (MailBoxCheck::isValidFileName(name))
            names.append(name);
    }
    names += others;
    for (const QString &name : std::as_const(names)) {
        const MailBoxCheck::Result r = MailBoxCheck::checkMailBox(report.mailBoxDir, name, options);
        ++report.mailBoxes;
        report.messages += int(r.intact.size());
        for (Problem p : r.problems) {
            p.file = prefix + p.file;
            report.problems.append(p);
        }
    }
    return report;
}

} // namespace FolderCheck
