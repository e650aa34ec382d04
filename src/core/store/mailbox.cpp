/*
 * Keeps the catalogue, turns the ways of naming a mailbox into file paths, and creates missing
 * mailboxes. A MailboxId goes through fileName() to the catalogue's spelling, and resolve() then
 * refuses an empty or unsafe name. The two path helpers repeat that check, so no path is built
 * from a name that fails it. The catalogue must be set before the folder, because
 * setMailBoxDirectory() walks it.
 */
#include "core/store/mailbox.h"

#include "core/store/mailbox_p.h"
#include "core/store/storefile.h"

using namespace MsgIndexRec;
using namespace MailBoxFiles;
using StoreFile::File;

TNMailBox::TNMailBox(QObject *parent) : QObject(parent)
{
    // Registered so that the changed() signal can carry this type through a queued connection.
    qRegisterMetaType<MailboxChange>();
}

TNMailBox::~TNMailBox() = default;

// ---------------------------------------------------------------------------
// Catalogue and names

QString TNMailBox::GetMailBoxName(int N) const
{
    if (N < 1 || N > m_mailBoxes.size())
        return QString();
    const QString &line = m_mailBoxes.at(N - 1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // For "m0=Inbox" the "=" is at 2, which gives "m0". A line without "=" has no name.
    return eq < 0 ? QString() : line.left(eq);
}

QString TNMailBox::GetMailBoxDescription(int N) const
{
    if (N < 1 || N > m_mailBoxes.size())
        return QString();
    const QString &line = m_mailBoxes.at(N - 1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1, 99);
}

QString TNMailBox::descriptionOf(const QString &name) const
{
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        // This comparison is exact, so a name in another case finds no description unless
        // canonicalName() has respelled it first.
        if (GetMailBoxName(n) == name)
            return GetMailBoxDescription(n);
    }
    return QString();
}

QString TNMailBox::descriptionOrName(const QString &name) const
{
    const QString d = descriptionOf(name);
    return d.isEmpty() ? name : d;
}

QString TNMailBox::canonicalName(const QString &name) const
{
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString candidate = GetMailBoxName(n);
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return name;
}

QString TNMailBox::fileName(const MailboxId &box) const
{
    return box.byNumber() ? GetMailBoxName(box.catalogueNumber()) : canonicalName(box.fileName());
}

QString TNMailBox::resolve(const MailboxId &box) const
{
    // A number outside the catalogue gives an empty name here, which checkName() turns into a
    // StoreError.
    const QString name = fileName(box);
    checkName(name);
    return name;
}

void TNMailBox::setMailBoxDirectory(const QString &dir)
{
    // An empty folder is ignored and the one set before stays in use.
    if (dir.isEmpty())
        return;
    m_directory = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    StoreFile::makeFolder(m_directory);
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString name = GetMailBoxName(n);
        // A line whose name could leave the folder is skipped here, so the
        // other mailboxes still come up; selecting it reports the name.
        if (!isSafeName(name))
            continue;
        if (!StoreFile::exists(mbxPath(name)))
            CreateMailBox(name);
    }
}

QString TNMailBox::idxPath(const QString &name) const
{
    checkName(name);
    return m_directory + name + kIdx;
}

QString TNMailBox::mbxPath(const QString &name) const
{
    checkName(name);
    return m_directory + name + kMbx;
}

void TNMailBox::checkName(const QString &name) const
{
    if (name.isEmpty())
        throw StoreError(
            StoreError::FileError, QStringLiteral("No mailbox is selected."), QString(), ENOENT);
    if (!isSafeName(name))
        throw StoreError(StoreError::FileError,
            QStringLiteral("\"%1\" is not a mailbox file name.").arg(name), QString(), EINVAL,
            name);
}

void TNMailBox::CreateMailBox(const QString &Name)
{
    // An existing index is never replaced by an empty one, so calling this again for the same
    // mailbox does no harm.
    if (m_directory.isEmpty() || StoreFile::exists(idxPath(Name)))
        return;
    // The message file first: a start after a cut between the two finds an
    // empty .mbx without .idx, which recovery completes.
    {
        File mbx(mbxPath(Name), File::CreateTruncate);
        // Flushed before the index is written, so that the order also holds on the disk after a
        // power cut.
        mbx.sync();
    }
    StoreFile::writeAtomically(idxPath(Name), encodeHeader(TMailBoxHeader {}));
}

// ---------------------------------------------------------------------------
// Change notices

void TNMailBox::announce(const QList<Change> &changes)
{
    // What the start-up checked no longer describes the files.
    m_checkedIndexes.clear();
    // The signals go out after the clearing, because a slot may call rows() at once and must not
    // be given an index from before the change.
    for (const Change &c : changes)
        Q_EMIT changed(c.box, c.kind, c.numbers);
}
