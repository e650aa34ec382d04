/*
 * Keeps the mailbox catalogue, a list of "name=description" lines, in step between the settings
 * and the mailbox store. Helpers split a line at its first "=", filter typed names and build the
 * message texts. The functions that add, delete or rename a mailbox return a refusal before they
 * change anything; then they edit a copy of the store's list, hand it back with setMailBoxes and
 * make the same edit in the settings. A mailbox's number is its line's position counted from 1,
 * hence the index number - 1.
 */
#include "core/store/catalogue.h"

#include "core/settings/settings.h"
#include "core/store/mailbox.h"
#include "core/store/mailboxcheck.h"
#include "core/store/storefile.h"

#include <QDir>

namespace MailBoxCatalogue {

QString fillInBothFieldsText()
{
    return QStringLiteral("You must fill in both the file name and description fields.");
}

QString fileExistsText(const QString &fileName)
{
    return QStringLiteral("A file with the name ") + fileName + QStringLiteral(" already exists");
}

QString cannotDeletePrimaryText()
{
    return QStringLiteral("You cannot delete the primary mailboxes.");
}

QString confirmDeleteText()
{
    return QStringLiteral("Are you sure you want to delete the selected mailbox? All messages in "
                          "this mailbox will be lost.");
}

QString fillInDescriptionText()
{
    return QStringLiteral("You must fill in the description field.");
}

QString reservedFileNameText(const QString &fileName)
{
    return QStringLiteral("The file name ") + fileName
        + QStringLiteral(" is used by the program's own files; please choose another.");
}

QString invalidFileNameText()
{
    return QStringLiteral("The file name may have at most 8 characters: letters, digits, \"-\" "
                          "and \"_\".");
}

QString descriptionInUseText(const QString &description)
{
    return QStringLiteral("A mailbox with the description ") + description
        + QStringLiteral(" already exists");
}

// The order matters: m0 becomes mailbox 1 and m3 mailbox 4, the numbers that PrimaryMailBoxes
// protects from deletion.
QStringList defaultCatalogue()
{
    return { QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
        QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") };
}

QString lineFileName(const QString &line)
{
    // Only the first "=" separates, so a description may hold more: "m5=a=b" gives the name "m5"
    // and the description "a=b".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

QString lineDescription(const QString &line, int maxLength)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1, maxLength);
}

QStringList descriptions(const QStringList &catalogue, int maxLength)
{
    QStringList out;
    out.reserve(catalogue.size());
    // A line without "=" adds an empty entry instead of being skipped, so entry i still belongs to
    // mailbox i + 1.
    for (const QString &line : catalogue)
        out.append(lineDescription(line, maxLength));
    return out;
}

bool isValidFileName(const QString &name)
{
    return MailBoxCheck::isValidFileName(name);
}

bool acceptsFileNameCharacter(QChar c)
{
    // Plain ranges instead of QChar::isLetter, which would also let accented letters through.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
        || u == u'-' || u == u'_';
}

QString filterFileName(const QString &typed)
{
    QString out;
    for (const QChar c : typed) {
        // The length is tested on what was kept, so refused characters take up no room: "my mail
        // box" gives "mymailbo".
        if (acceptsFileNameCharacter(c) && out.size() < MaxFileNameLength)
            out.append(c);
    }
    return out;
}

namespace {

    // Window places are kept under the description, so two mailboxes may not
    // share one (compared as stored, without regard to case).
    bool descriptionInUse(const QStringList &lines, const QString &description, int skipNumber)
    {
        // Cut as it would be stored: two descriptions that differ only after character 80 would
        // end up the same.
        const QString stored = description.left(MaxDescriptionLength);
        for (int i = 0; i < lines.size(); ++i) {
            // skipNumber counts from 1, so 0 skips no line. A rename passes its own number and can
            // thus change just the letter case.
            if (i + 1 != skipNumber
                && lineDescription(lines.at(i), MaxDescriptionLength)
                        .compare(stored, Qt::CaseInsensitive)
                    == 0)
                return true;
        }
        return false;
    }

} // namespace

bool isReservedFileName(const QString &name)
{
    return name.compare(TNMailBox::ScratchName(), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

bool messageFileExists(const QString &dir, const QString &name)
{
    const QString wanted = name + QStringLiteral(".mbx");
    // Goes through the listing because a direct lookup on a case-sensitive file system would miss
    // "Work.mbx" when asked for "work".
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files) {
        if (file.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Result addMailBox(
    TSettings &settings, TNMailBox &store, const QString &fileName, const QString &description)
{
    // A description of spaces only would show as a blank row.
    if (fileName.isEmpty() || description.trimmed().isEmpty())
        return { false, fillInBothFieldsText() };
    // Checked before the name is used for any file; a valid name holds no "=", so the new line
    // splits again at the right place.
    if (!isValidFileName(fileName))
        return { false, invalidFileNameText() };
    if (messageFileExists(store.MailBoxDirectory(), fileName))
        return { false, fileExistsText(fileName) };
    // "temp" would share "temp.idx" with the store, and the scratch name is
    // rebuilt by every compaction: either would lose the mailbox.
    if (isReservedFileName(fileName))
        return { false, reservedFileNameText(fileName) };
    if (descriptionInUse(store.MailBoxes(), description, 0))
        return { false, descriptionInUseText(description.left(MaxDescriptionLength)) };
    // The files first: should that fail, the catalogue is left as it was.
    store.CreateMailBox(fileName);
    const QString line = fileName + QLatin1Char('=') + description.left(MaxDescriptionLength);
    // Runs one below the number of lines: 3 for the default four, 4 once a fifth is added.
    settings.LastMailbox += 1;
    settings.Mailboxes.append(line);
    QStringList lines = store.MailBoxes();
    lines.append(line);
    store.setMailBoxes(lines);
    return { true, QString() };
}

Result deleteMailBox(TSettings &settings, TNMailBox &store, int number)
{
    QStringList lines = store.MailBoxes();
    // No such line: ok stays false and the message empty, so there is nothing to show.
    if (number < 1 || number > lines.size())
        return {};
    if (number <= PrimaryMailBoxes)
        return { false, cannotDeletePrimaryText() };
    // Taken before the line goes, as the file names below are built from it.
    const QString name = lineFileName(lines.at(number - 1));
    lines.removeAt(number - 1);
    store.setMailBoxes(lines);
    // The settings' list may be shorter than the store's; removeAt needs an index that exists.
    if (number <= settings.Mailboxes.size())
        settings.Mailboxes.removeAt(number - 1);
    settings.LastMailbox -= 1;
    const QString dir = store.MailBoxDirectory();
    // The name is joined directly to dir, which must therefore end in a separator. A line without
    // "=" yields an empty name, and no file is touched for it.
    if (!dir.isEmpty() && isValidFileName(name)) {
        for (const QString &ext : { QStringLiteral(".mbx"), QStringLiteral(".idx") }) {
            if (!StoreFile::remove(dir + name + ext))
                StoreFile::throwFileError("delete", dir + name + ext, errno);
        }
    }
    return { true, QString() };
}

Result changeDescription(
    TSettings &settings, TNMailBox &store, int number, const QString &description)
{
    QStringList lines = store.MailBoxes();
    if (number < 1 || number > lines.size())
        return {};
    if (description.trimmed().isEmpty())
        return { false, fillInDescriptionText() };
    if (descriptionInUse(lines, description, number))
        return { false, descriptionInUseText(description.left(MaxDescriptionLength)) };
    // The file name is carried over from the old line, so the mailbox keeps its files.
    const QString line = lineFileName(lines.at(number - 1)) + QLatin1Char('=')
        + description.left(MaxDescriptionLength);
    lines[number - 1] = line;
    store.setMailBoxes(lines);
    if (number <= settings.Mailboxes.size())
        settings.Mailboxes[number - 1] = line;
    return { true, QString() };
}

} // namespace MailBoxCatalogue
