#pragma once

// TSendQueueRun: sending every message of "Pending Messages" in one run, oldest first, and
// moving each one the server accepted to "Messages Sent". What the user sees goes through
// TSendQueueView, which the main window implements.

#include "core/mime/outgoingmessage.h"

#include <QByteArray>
#include <QString>
#include <optional>

class TAttachmentManager;
class TNMailBox;
struct TMIMEAttachment;
struct TSettings;

class TSendQueueView
{
public:
    virtual ~TSendQueueView();

    // Whether a filter run is going on: the command does nothing then.
    virtual bool filterRunning() = 0;
    // An information box with an OK button.
    virtual void showInformation(const QString &text) = 0;
    // An error box with an OK button.
    virtual void showError(const QString &text) = 0;
    // Sends one message in its send window and returns once that is closed: true when the
    // server accepted it. Other windows may change the store meanwhile.
    virtual bool sendMessage(const TOutgoingMessage &message) = 0;
    // Lets pending window messages run after a send.
    virtual void processEvents() = 0;
    // The mail check that follows an emptied queue with CheckWhenSending on.
    virtual void checkMail() = 0;
};

class TSendQueueRun
{
public:
    // How a run ended.
    enum class Outcome
    {
        FilterRunning, // nothing was done
        Emptied, // no pending message is left
        NotAccepted, // a message was not accepted; it and the later ones stay
        AttachmentUnreadable, // a message stays because a file of it cannot be read
        PendingChanged, // the message sent was changed, moved or deleted during its send
        MoveFailed, // the message was sent but could not leave "Pending Messages"
        StoreFailed, // a pending message could not be read
    };

    // settings is read as it is at the start of each message.
    TSendQueueRun(const TSettings &settings, TNMailBox &mailbox, TAttachmentManager &attachments,
        TSendQueueView &view);

    Outcome run();

    // The outgoing message of a pending message's text and its attachment descriptors, as the
    // settings give its sender and extra header lines.
    static TOutgoingMessage OutgoingMessage(const TSettings &settings, const QStringList &text);
    static TSendAttachment Descriptor(const TMIMEAttachment &record);

    // The note kept in the mailbox folder while a sent message moves to "Messages Sent": the
    // store makes the copy there durable before "Pending Messages" lets the message go, so a
    // crash in between leaves it in both. The next run finds the note, sees the copy, and
    // lets the pending one go instead of sending it a second time.
    struct MoveJob
    {
        qint32 offset = 0; // the pending message's place in its message file
        qint32 size = 0;
        int sentCount = 0; // messages in "Messages Sent" before the move

        QByteArray encode() const;
        static std::optional<MoveJob> decode(const QByteArray &data);
    };
    static QString MoveJobFileName() { return QStringLiteral("sendq.job"); }

    // The texts of the run.
    static QString NoPendingText();
    static QString NotAcceptedText();
    static QString PendingChangedText();
    static QString MoveFailedText(bool saveSent, const QString &reason);
    static QString AttachmentRecordText(int record, const QString &reason);
    static QString AttachmentFileText(const QString &path, const QString &reason);

private:
    QString moveJobPath() const;
    void finishInterruptedMove();

    const TSettings &m_settings;
    TNMailBox &m_mailbox;
    TAttachmentManager &m_attachments;
    TSendQueueView &m_view;
};
