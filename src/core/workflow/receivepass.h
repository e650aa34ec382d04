#pragma once

// TReceivePass: one receive pass over one POP3 account without its window — the answers to
// the POP3 client's events and decisions, the store step and the identifier bookkeeping.

#include "core/net/getmail.h"
#include "core/settings/certificates.h"
#include "core/store/attachmentsink.h"
#include "core/store/messagerecord.h"
#include "core/workflow/killlist.h"
#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivejournal.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TAddressBook;
class TAttachmentManager;
class TNMailBox;
class TUIDLManager;
struct MessageRecord;

// How a decoded message is stored, for the receive pass and for whatever else takes mail in
// as received (an import): flag "U", its header fields, its display text and the attachment
// records first..last it owns (0, 0: none).
MessageRecord ReceivedMessageRecord(const TMailHeaderFields &fields, const QStringList &text,
    quint32 attachFirst, quint32 attachLast);
// After a message is stored, with AutoAddAddress on: its sender into the address book. A
// full address book does not stop the mail.
void AddReceivedSender(TAddressBook &addressBook, const QString &from);

// The pass runs GetMail against the account and answers its events. Nothing is lost and
// nothing stored twice, whenever the process may die:
//
// - the messages are stored in batches (see GetMail::commitBatch): those of a batch are held
//   in memory, their attachment files and records written unflushed; at the end of the
//   batch the attachment files and their folder are flushed, then the attachment index,
//   then the log entries of the batch are written and flushed, then the messages are
//   appended to "Messages Received" in one write of its message file (flushed) and then of
//   the index that commits them; the client deletes none of them from the server before
//   that (the log's header, receivejournal.h, says why this order survives a power cut);
// - so a message's identifier is recorded durably in the account's log (TReceiveJournal)
//   before the index counts it, and the start of the next pass (or the start-up) moves the
//   identifiers of every append that was committed into the identifier file, so a later
//   check skips the message even when this pass never reaches its end;
// - the identifier file is replaced (atomically) at the end as the client's list says,
//   keeping the identifiers recorded during the pass also after Stop or an error;
// - the attachment files of a message that is dropped (kill list, a failed append, a fetch
//   broken off) are released;
// - a message of which any part could not be stored (an attachment file or record that could
//   not be written whole, a log entry that could not be made) is not stored: the pass ends
//   after it with the store's error, and the message stays on the server;
// - when any entry of the log could not be written, the pass ends after the message in hand
//   with the store's error and deletes nothing more from the server (a message already in the
//   mailbox stays there and on the server, and is not fetched again);
// - with DeleteFromHost on, a message stored by an earlier pass but still on the server (its
//   DELE never committed by a QUIT) is deleted without being fetched; it is in the mailbox;
// - a message whose text comes in pieces (each stored as a message of its own) records its
//   identifier with its last piece: one broken off after a piece is fetched again whole.
//
// The window shows Status, Subject, StatusBarFraction and MessagesLeft (viewChanged), shows
// each error box (errorBox) and closes on passFinished.
class TReceivePass : public QObject, private TMimePartSink
{
    Q_OBJECT

public:
    struct Options
    {
        bool UseKillFile = false;
        bool AutoAddAddress = true;
        int TimeoutConnect = 100;
        int TimeoutArp = 80;
        // Where the fingerprints of the trusted server certificates are read and added.
        TrustedCertificates certificates;
    };

    // mailbox: the store whose mailbox 1 receives the mail (its MailBoxDirectory holds the
    // identifier and kill files). addressBook may be null (no senders are added).
    TReceivePass(const TReceiveAccount &account, TNMailBox &mailbox,
        TAttachmentManager &attachments, TAddressBook *addressBook, const Options &options,
        QObject *parent = nullptr);
    ~TReceivePass() override;

    // The password prompt: called at the start when the account has no stored password. The
    // text is used for this pass only; no answer (the prompt cancelled) ends the pass at once,
    // before any login.
    std::function<std::optional<QString>()> askPassword;
    // A server's certificate failed the checks: true when the user trusts it from now on; the
    // pass then stores its fingerprint in the settings and connects again.
    std::function<bool(const TCertificateInfo &)> askTrustCertificate;
    // Called with each new client before its run starts (tests shorten its timers).
    std::function<void(GetMail *)> configureClient;

    const TReceiveAccount &account() const { return m_account; }
    GetMail *GetMail1() const { return m_client; }

    // The start of the pass: finishes an interrupted earlier pass of the account, reads the
    // identifier file, asks for a missing password, starts the client.
    void start();
    // The Stop button.
    void StopClick();

    // What the window shows.
    QString Status() const { return m_status; }
    QString Subject() const { return m_subject; }
    QString MessagesLeft() const { return m_messagesLeft; }
    // How far the message in hand has come, for the window's progress bar: `part` of `whole`
    // (0 of 1 as it starts, the bytes received of its size, 1 of 1 once it is in).
    struct Fraction
    {
        qint64 part = 0;
        qint64 whole = 1;
    };
    Fraction StatusBarFraction() const { return m_bar; }

    bool ServerUIDL() const { return m_serverUidl; }
    int MsgCount() const { return m_msgCount; }
    qint32 MsgSize() const { return m_msgSize; }
    qint32 MsgReceived() const { return m_msgReceived; }
    quint32 AttachFirst() const { return m_attachFirst; }
    quint32 AttachLast() const { return m_attachLast; }
    bool NewMail() const { return m_newMail; }
    const TKillList &KillList() const { return m_killList; }

    bool finished() const { return m_finished; }
    bool completed() const { return m_completed; }
    // Messages appended to mailbox 1, and those dropped by the kill list, in this pass.
    int storedCount() const { return m_stored; }
    int killedCount() const { return m_killed; }
    // Identifiers recorded as stored in this pass.
    const QStringList &recordedIdentifiers() const { return m_recorded; }
    QString uidlFilePath() const;

    // Whether a From text matches the kill list (only with UseKillFile on).
    bool killMatch(const QString &from) const;

signals:
    void viewChanged();
    // A message box to show (stop icon, OK). Raised from the end of the pass, before
    // passFinished, so the box stands in front of the still open window.
    void errorBox(const QString &caption, const QString &text);
    // The pass is over; completed is the client's Completed.
    void passFinished(bool completed);

private:
    void newClient();
    void startClient();
    void OnMailInfo(int code, const QString &text);
    void OnMailError(int code, const QString &text);
    void OnCertificateError(const TCertificateInfo &info);
    Pop3Decision decideAfterHeaders(const TReceivedMessage &message);
    Pop3Decision decideWhole(const TReceivedMessage &message);
    // The client's part sink: the attachment store's, with the log entry before a message's
    // first part and the record numbers the message will name.
    bool beginPart(const TMIMEAttachment &part) override;
    bool write(QByteArrayView data) override;
    bool endPart() override;
    QString errorText() const override { return m_attachmentError; }
    void OnDone();

    void decreaseCount();
    void setStatus(const QString &text);
    void setBar(qint64 part, qint64 whole);
    void changed();
    bool storeMessage(const TReceivedMessage &message, const QString &identifier);
    // Makes the messages stored since the last call durable, in one write of each file;
    // false when they are not (the pass then ends, and they stay on the server).
    bool commitBatch();
    void dropBatch();
    void dropMessageAttachments();
    // Adds an entry to the log; false once any entry could not be written. tellError puts the
    // log's error in the box the pass ends with.
    bool appendToJournal(const TReceiveJournal::Entry &entry, bool durable, bool tellError = true);
    void stopAfterJournalFailure();
    // Ends the pass after the message in hand (the client's Stop).
    void endAfterMessage();
    bool writeIdentifierFile();
    void beginMessage();

    TReceiveAccount m_account;
    TNMailBox &m_mailbox;
    TAttachmentManager &m_attachments;
    TAttachmentSink m_partSink;
    TAddressBook *m_addressBook;
    Options m_options;
    TKillList m_killList;
    TReceiveJournal m_journal;
    GetMail *m_client = nullptr;
    std::unique_ptr<TUIDLManager> m_uidlManager;
    QString m_password;

    QString m_status;
    QString m_subject;
    QString m_messagesLeft;
    Fraction m_bar;

    bool m_serverUidl = true;
    int m_msgCount = 0;
    qint32 m_msgSize = 0;
    qint32 m_msgReceived = 0;
    quint32 m_attachFirst = 0;
    quint32 m_attachLast = 0;
    bool m_newMail = false;

    bool m_messageOpen = false; // attachments were added for a message not yet delivered
    bool m_journalled = false; // the log has a fetching or storing entry of the message in hand
    bool m_journalBroken = false; // an entry could not be written: the pass ends
    bool m_fetchingNoted = false; // the pass's first fetching entry is on the disk
    bool m_endingAfterMessage = false; // the pass asked the client to stop
    QString m_previewIdentifier; // X-UIDL of the previewed message being fetched
    QString m_attachmentError;
    bool m_listSettled = false; // the client said whether the server has UIDL
    QString m_pendingCaption;
    QString m_pendingText;
    TCertificateInfo m_certificate;
    bool m_certificateFailed = false;
    bool m_finished = false;
    bool m_completed = false;
    int m_stored = 0;
    int m_killed = 0;
    QStringList m_recorded;
    // Identifiers of messages stored by an earlier pass that only its log holds so far.
    QStringList m_logged;
    // The messages of the batch in hand: held until commitBatch writes them all at once.
    struct Pending
    {
        MessageRecord record;
        TReceiveJournal::Entry entry;
    };
    QList<Pending> m_batch;
};
