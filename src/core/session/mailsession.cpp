#include "core/session/mailsession.h"

#include "core/addrbook/addressbook.h"
#include "core/mime/mimemanager.h"
#include "core/settings/programfolder.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/cleanclose.h"
#include "core/store/fileproblem.h"
#include "core/store/folderlock.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/receivejournal.h"

#include <QFileInfo>

MailSession::MailSession()
    : m_mailbox(std::make_unique<TNMailBox>())
    , m_attachments(std::make_unique<TAttachmentManager>(ProgramFolder::path()))
    , m_addressBook(std::make_unique<TAddressBook>())
{
    // Damage is reported from inside a store operation; the set is complete when it throws.
    QObject::connect(m_mailbox.get(), &TNMailBox::mailBoxDamaged, m_mailbox.get(),
        [this](const MailBoxDamage &damage) { m_damaged.insert(damage.mailBoxName); });
}

MailSession::~MailSession() = default;

QString MailSession::lockProgramFolder()
{
    // Held until the process ends; the system lets go of it then, however the run ends.
    static FolderLock lock;
    if (lock.held() || lock.take(ProgramFolder::path(), QStringLiteral("Mavrel")))
        return {};
    return lock.errorText();
}

SettingsStore &MailSession::settingsStore() const
{
    return SettingsStore::instance();
}

void MailSession::loadSettings()
{
    LoadSettings(m_settings, settingsStore());
}

void MailSession::saveSettings()
{
    SaveSettings(m_settings, settingsStore());
}

TrustedCertificates MailSession::certificates() const
{
    return TrustedCertificates(settingsStore());
}

QString MailSession::mailboxDirectory() const
{
    if (!m_mailbox->MailBoxDirectory().isEmpty())
        return m_mailbox->MailBoxDirectory();
    return ProgramFolder::filePath(QStringLiteral("mailbox")) + u'/';
}

QStringList MailSession::tempFiles() const
{
    return m_attachments->TempFiles();
}

void MailSession::setCatalogue()
{
    m_mailbox->setMailBoxes(m_settings.Mailboxes);
}

void MailSession::openMailboxes(const ProblemSink &report)
{
    bool folderMade = true;
    try {
        m_mailbox->setMailBoxDirectory(ProgramFolder::filePath(QStringLiteral("mailbox")));
    } catch (const StoreError &error) {
        report(error.text(), true);
        folderMade = QFileInfo(mailboxDirectory()).isDir();
    }
    // The attachment index was checked (and a damaged one repaired) when the store was made.
    for (const AttachmentDamage &damage : m_attachments->damageReports())
        report(damage.text(), false);
    // A folder that cannot be written in is told once, in words; every step below that
    // writes meets the same cause.
    const QString problem = FileProblem::folderWriteProblem(mailboxDirectory());
    m_folderToldAtStart = !problem.isEmpty();
    if (!folderMade)
        return; // said above: without the folder no mailbox can be looked at
    if (!problem.isEmpty())
        report(problem, false);
    // After a clean close-down the mailboxes it vouches for need no look at every message;
    // the mark goes now, so that a crash in this run leaves none.
    const QSet<QString> trusted = CleanClose::take(mailboxDirectory());
    m_opened = true;
    try {
        // Finishes or undoes what a crash or power cut interrupted last time.
        m_mailbox->RecoverMailBoxes(trusted);
        // Then a check that was cut off: its stored messages' identifiers are recorded
        // before the user can move those messages away.
        RecoverInterruptedReceives(*m_mailbox, *m_attachments);
    } catch (const StoreError &error) {
        report(error.text(), true);
    }
    // Every mailbox of the catalogue opened once, so that one that cannot be (a name that is
    // no file name, a missing index) is told now, with the rest, and not at every use.
    const int count = int(m_mailbox->MailBoxes().size());
    for (int n = 1; n <= count; ++n) {
        const QString name = m_mailbox->GetMailBoxName(n);
        try {
            m_mailbox->setCurrentMailBoxNumber(n);
        } catch (const StoreError &error) {
            m_unusable.insert(name);
            if (name.isEmpty())
                report(QStringLiteral("The mailbox \"%1\" has no file name in the list of "
                                      "mailboxes; it cannot be opened.")
                           .arg(m_mailbox->GetMailBoxDescription(n)),
                    false);
            else if (!m_damaged.contains(name))
                report(error.text(), true);
        }
    }
}

void MailSession::openAddressBook()
{
    m_addressBook->setDirectory(ProgramFolder::path());
}

void MailSession::loadMimeTable(const ProblemSink &report)
{
    m_mimeTable = std::make_unique<TMimeManager>(
        ProgramFolder::filePath(QString::fromLatin1(TMimeManager::FileName)));
    for (const MimeTableDamage &damage : m_mimeTable->damage())
        report(damage.text(), false);
    if (!m_mimeTable->saveError().isEmpty())
        report(m_mimeTable->saveError(), true);
}

void MailSession::releaseMimeTable()
{
    m_mimeTable.reset();
}

bool MailSession::closeDownCanWrite(const ProblemSink &report)
{
    // The store work is left out, and the cause told unless the start-up told it already.
    const QString problem = FileProblem::folderWriteProblem(mailboxDirectory());
    if (problem.isEmpty())
        return true;
    if (!m_folderToldAtStart) {
        report(problem, false);
        m_folderToldAtStart = true;
    }
    return false;
}

void MailSession::emptyTrashCan(const ProblemSink &report)
{
    const int trash = int(PrimaryMailbox::Trash);
    if (m_mailbox->MailBoxes().size() < trash
        || m_unusable.contains(m_mailbox->fileName(PrimaryMailbox::Trash))
        || !closeDownCanWrite(report))
        return;
    try {
        m_mailbox->empty(PrimaryMailbox::Trash);
    } catch (const StoreError &error) {
        m_closeDownFailed = true;
        report(error.text(), true);
    }
}

void MailSession::compactMailboxes(const CompactProgress &progress, const ProblemSink &report)
{
    const qint64 allowed = qint64(m_settings.Waste) * 1024;
    const int count = int(m_mailbox->MailBoxes().size());
    if (count == 0)
        return;
    const bool canWrite = closeDownCanWrite(report);
    // A check may still be running (a signal ends the program while its window is up), or
    // have been cut short: the mailbox its log looks in keeps its messages where they are
    // until that log is finished.
    const QSet<QString> held = MailboxesHeldByReceiveLogs(*m_mailbox);
    for (int n = 1; n <= count; ++n) {
        if (progress)
            progress(n, count);
        if (!canWrite || m_unusable.contains(m_mailbox->GetMailBoxName(n))
            || held.contains(m_mailbox->GetMailBoxName(n)))
            continue;
        try {
            m_mailbox->setCurrentMailBoxNumber(n);
            // A mailbox repaired in this run may hold, as waste, the bytes of messages its
            // damage cost: they stay until a later run, once the user has read the report.
            if (m_mailbox->CurrentNMailBoxTrash() > allowed
                && !m_mailbox->wasRepaired(m_mailbox->CurrentMailBoxName()))
                m_mailbox->CompactMailBox();
        } catch (const StoreError &error) {
            // One mailbox that cannot be compacted does not keep the others as they are.
            m_closeDownFailed = true;
            report(error.text(), true);
        }
    }
}

void MailSession::markClosedCleanly()
{
    // Only a run that opened the store, and only the mailboxes it found sound and could use:
    // the others get the full check next time as well.
    // A close-down step that failed may have left work for the next start's full check.
    if (!m_opened || m_closeDownFailed
        || !FileProblem::folderWriteProblem(mailboxDirectory()).isEmpty())
        return;
    QStringList names;
    const int count = int(m_mailbox->MailBoxes().size());
    for (int n = 1; n <= count; ++n) {
        const QString name = m_mailbox->GetMailBoxName(n);
        if (!m_unusable.contains(name) && !m_damaged.contains(name)
            && !m_mailbox->wasRepaired(name))
            names.append(name);
    }
    CleanClose::write(mailboxDirectory(), names);
}
