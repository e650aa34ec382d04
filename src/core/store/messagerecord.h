#pragma once

// The values the mailbox store takes and returns: one message, the name of a mailbox, the kind
// of a change.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The four mailboxes every catalogue starts with, by their catalogue position.
enum class PrimaryMailbox
{
    Inbox = 1, // "Messages Received"
    Sent = 2,
    Trash = 3,
    Pending = 4,
};

// Which mailbox a store call works on: a primary one, a catalogue position, or a file name
// (looked up in the catalogue without regard to case).
class MailboxId
{
public:
    MailboxId(PrimaryMailbox primary) : m_number(int(primary)) { }
    MailboxId(const QString &fileName) : m_name(fileName) { }
    MailboxId(const char *) = delete; // a file name is a QString, a number says number()
    static MailboxId number(int catalogueNumber)
    {
        MailboxId id { QString() };
        id.m_number = catalogueNumber;
        return id;
    }

    bool byNumber() const { return m_number != 0; }
    int catalogueNumber() const { return m_number; }
    const QString &fileName() const { return m_name; }

private:
    int m_number = 0;
    QString m_name;
};

// One message: its index fields and its text.
struct MessageRecord
{
    QString From; // stored cut to 80 bytes of UTF-8
    QString To; // 80
    QString Subject; // 40
    QString Date; // 40
    // Set by the store: the text's line count and its stored size (CR LF per line and the
    // closing zero). Ignored by append.
    qint32 Lines = 0;
    qint32 Size = 0;
    qint16 Part = 0;
    char Flag = 'U'; // 'U' unread, 'V' read, 'R' replied
    qint32 AttachStart = 0; // first attachment record, 0 = none
    qint32 AttachEnd = 0;
    QStringList Text; // the lines; empty when only the fields were read

    bool operator==(const MessageRecord &) const = default;
};

// What a change signal says happened to a mailbox; the numbers it carries:
enum class MailboxChange
{
    Added = 0, // the new messages' numbers, ascending (they are the last ones)
    Removed = 1, // the former numbers of the messages taken out, highest first
    FlagChanged = 2, // the message whose flag changed
    Emptied = 3, // none: the mailbox holds no message now
    Compacted = 4, // none: same messages, same numbers, rewritten without waste
};

Q_DECLARE_METATYPE(MailboxChange)
