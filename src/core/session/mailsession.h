#pragma once

// MailSession: what one run of the program works on (the settings record, the mailbox store, the
// attachment store, the address book, the trusted certificates, the MIME type table), made by
// main() and lent to every window; and the store work of the start-up and the close-down.

#include "core/settings/certificates.h"
#include "core/settings/settings.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class SettingsStore;
class TAddressBook;
class TAttachmentManager;
class TMimeManager;
class TNMailBox;

class MailSession
{
public:
    // How the store work tells a problem, in the program's words: `failed` for a step that
    // failed (an error), else for something found and dealt with (a warning).
    using ProblemSink = std::function<void(const QString &text, bool failed)>;
    // The close-down compaction is about to look at mailbox n (1-based) of count.
    using CompactProgress = std::function<void(int n, int count)>;

    // The stores of the program folder as it is now (ProgramFolder::path()); the attachment
    // index is checked (and a damaged one repaired) here. Nothing is read from the settings yet.
    MailSession();
    // The windows that borrow the objects are gone by then.
    ~MailSession();
    MailSession(const MailSession &) = delete;
    MailSession &operator=(const MailSession &) = delete;

    // The lock of the program folder (ProgramFolder::path()) for the rest of the run, taken
    // before the session is made: its check of the attachment index may already write. Empty
    // when it is taken; else why not, in words for a box.
    static QString lockProgramFolder();

    // ---- The settings record: the defaults until loadSettings() runs. Whoever changes a value
    // saves at once.
    TSettings &settings() { return m_settings; }
    const TSettings &settings() const { return m_settings; }
    // The program folder's settings store; window places, fonts and the window record live there
    // too.
    SettingsStore &settingsStore() const;
    // LoadSettings and SaveSettings of the record with settingsStore().
    void loadSettings();
    void saveSettings();

    // ---- The shared objects; windows and dialogs borrow them, never free them.
    TNMailBox &mailbox() const { return *m_mailbox; }
    TAttachmentManager &attachments() const { return *m_attachments; }
    TAddressBook &addressBook() const { return *m_addressBook; }
    // The server certificates the user trusts, kept in settingsStore().
    TrustedCertificates certificates() const;
    // The MIME type table; nullptr before loadMimeTable().
    TMimeManager *mimeTable() const { return m_mimeTable.get(); }

    // The store's mailbox folder (ends in "/"); before the store has one, the folder
    // "mailbox" of the program folder.
    QString mailboxDirectory() const;
    // The temporary copies of attachments the attachment store made for viewing.
    QStringList tempFiles() const;

    // ---- Start-up steps, in this order, after loadSettings().
    // The catalogue of the settings into the mailbox store.
    void setCatalogue();
    // The store's folder := "mailbox" of the program folder (missing mailboxes are made); what a
    // crash or power cut interrupted is finished or undone; then every mailbox of the catalogue
    // is opened once. What is damaged or cannot be used is told to `report` now, and the
    // close-down leaves such mailboxes alone.
    void openMailboxes(const ProblemSink &report);
    // The address book's folder := the program folder.
    void openAddressBook();
    // The MIME type table from "mime.def" of the program folder; a damaged file is told to
    // `report` (once: the file is replaced).
    void loadMimeTable(const ProblemSink &report);

    // ---- Close-down steps, in this order, once the windows are closed. Nothing is written
    // in a mailbox folder that cannot be written in; its cause is told once in the run.
    // Empties mailbox 3, "Trash Can".
    void emptyTrashCan(const ProblemSink &report);
    // Compacts every mailbox whose waste exceeds the Waste setting in kilobytes; progress
    // hears of each mailbox before it, also of those left alone.
    void compactMailboxes(const CompactProgress &progress, const ProblemSink &report);
    // Releases the MIME type table (each change was written when it was made).
    void releaseMimeTable();
    // The very last step, once nothing more is written to the store: the mark of a clean
    // close-down, so that the next start trusts the records of the sound mailboxes.
    void markClosedCleanly();

private:
    bool closeDownCanWrite(const ProblemSink &report);

    TSettings m_settings;
    std::unique_ptr<TNMailBox> m_mailbox;
    std::unique_ptr<TAttachmentManager> m_attachments;
    std::unique_ptr<TAddressBook> m_addressBook;
    std::unique_ptr<TMimeManager> m_mimeTable;

    // Mailboxes (file names) reported damaged in this run.
    QSet<QString> m_damaged;
    // Mailboxes the start-up could not open: told then, and left alone by the close-down.
    QSet<QString> m_unusable;
    // The start-up told that nothing can be saved in the mailbox folder.
    bool m_folderToldAtStart = false;
    // The start-up opened the mailboxes (and took the mark of the last close-down).
    bool m_opened = false;
    // A store step of the close-down failed: no mark of a clean close-down.
    bool m_closeDownFailed = false;
};
