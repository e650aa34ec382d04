#pragma once

// Test kit of the receive workflow: a program folder with its mailbox and attachment stores,
// sample messages with and without attachments, and checks of what arrived.

#include "core/settings/settings.h"
#include "tempprogramfolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TAttachmentManager;
class TNMailBox;

namespace ReceiveTestKit {

// A message "Message <number>" of about `bytes` bytes from `from` (default "Sender N
// <senderN@example.org>"); with an attachment it is multipart/mixed with a base64 part
// "file<number>.bin" of about a third of the size. extraHeaders are put after the Date line
// (each ended by CR LF).
QByteArray message(int number, int bytes = 2000, bool withAttachment = false,
    const QByteArray &from = QByteArray(), const QByteArray &extraHeaders = QByteArray());

// The bytes of the attachment of message(number, bytes, true).
QByteArray attachmentData(int number, int bytes);

} // namespace ReceiveTestKit

// Where mailbox `name` of the store's folder will put its next message (-1 when unknown): the
// offset a storing entry of the receive log notes for it.
qint64 MailBoxEndOffset(const TNMailBox &store, const QString &name);

// A fresh program folder (TempProgramFolder) with the four primary mailboxes in "mailbox"
// and the attachment store in "attach", as the main window sets them up.
class ReceiveStoreFixture
{
public:
    ReceiveStoreFixture();
    ~ReceiveStoreFixture();

    TempProgramFolder folder;
    QString home() const { return folder.home(); }
    QString mailboxDirectory() const; // ends in "/"
    TNMailBox &mailbox() { return *m_mailbox; }
    TAttachmentManager &attachments() { return *m_attachments; }
    // The settings as loaded when the fixture was made; saveSettings() stores them.
    TSettings &settings() { return m_settings; }
    void saveSettings();

    // Makes new store objects over the same files (after another process changed them).
    void reopen();

    // The subjects of the messages of mailbox n, in order.
    QStringList subjects(int n = 1);
    // Data files in the attachment folder that no message of any catalogue mailbox refers
    // to, and ("missing: " + path) files that a message refers to but that are not there.
    QStringList attachmentProblems();
    // Subjects that occur more than once in mailbox n.
    QStringList duplicateSubjects(int n = 1);

private:
    TSettings m_settings;
    std::unique_ptr<TNMailBox> m_mailbox;
    std::unique_ptr<TAttachmentManager> m_attachments;
};
