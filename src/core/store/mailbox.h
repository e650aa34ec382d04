#pragma once

// TNMailBox: reads and writes every mailbox (.mbx message file + .idx index) of the mailbox folder.

#include "core/store/mailboxviewer.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace StoreFile {
class File;
}
namespace MailBoxCheck {
struct Result;
}

// A mailbox found damaged (an index shorter than its Count, counters that
// disagree, offsets past the message file, ...). The store opens such a
// mailbox with the messages that are intact; this says which one it was.
struct MailBoxDamage
{
    QString mailBoxName; // file name, as in the catalogue
    QString description; // catalogue description, when the mailbox is in it
    QString problem; // what was wrong, in a few words
    int messagesKept = 0; // messages still in the mailbox afterwards
    int messagesDropped = 0; // index records that could not be kept
    // The index was written anew from the records that check out; the old one is kept
    // beside it as keptIndex and the message file is left as it was.
    bool indexRebuilt = false;
    // File name of the kept copy: name.idx.damaged, or name.idx.damaged.2 (and so on)
    // when an earlier repair's copy has that name.
    QString keptIndex;
    // Set when a link or anything but a regular file stands in the place of one of its
    // files: the refusal's sentence. Such a mailbox is left exactly as it is.
    QString refusal;

    // A sentence for a message box: which mailbox, what was wrong, what was kept.
    QString text() const;
};

// Records 1..Count of a mailbox's index as stored, read in one go: a list of every message
// would otherwise open the index once per message. MsgIndexRec's offsets and RecordCodec
// read the fields.
struct TMsgIndexRecords
{
    QByteArray bytes; // count() records of MsgIndexRec::RecordSize bytes, record 1 first

    int count() const { return int(bytes.size() / MsgIndexRec::RecordSize); }
    // The bytes of record k, 1 <= k <= count().
    const char *record(int k) const
    {
        return bytes.constData() + qsizetype(k - 1) * MsgIndexRec::RecordSize;
    }
};

// One component for all mailboxes. One mailbox is current and, within it, one
// message; callers select both (CurrentMailBoxNumber or CurrentMailBoxName,
// then Msg_Number) right before each operation, because notices run other
// code that may select something else.
//
// Files are opened, used and closed within each operation. Every operation
// leaves each mailbox, after a kill or power cut at any instant, either as it
// was before or as it is after the operation once RecoverMailBoxes() has run
// at the next start: index rewrites go write-temp + fsync + rename, appends
// write the message and its record before the header that counts them, and
// compaction commits through a small job file. AddMessage and MoveMessage are
// durable when they return.
//
// Errors: a failed file step, a refused limit (32767 messages, 2 GiB .mbx) or
// a damaged message that cannot be copied throws StoreError before anything
// that the step would change is committed; no notice is sent for it.
class TNMailBox : public QObject
{
    Q_OBJECT

public:
    static constexpr int ViewerSlots = 256;
    // File names of the store's own in the mailbox folder.
    static QString TempIndexFileName() { return QStringLiteral("temp.idx"); }
    static QString ScratchName() { return QStringLiteral("sjgafhge"); }

    explicit TNMailBox(QObject *parent = nullptr);
    // Sends naStoreClosing to every registered viewer, slot 1 to 256.
    ~TNMailBox() override;

    // Folder of all mailbox files; ends in "/" once set. Setting it creates
    // the folder and every catalogue mailbox whose .mbx is missing.
    QString MailBoxDirectory() const { return m_directory; }
    void setMailBoxDirectory(const QString &dir);

    // The catalogue: "name=description" lines; line 1 is mailbox number 1.
    QStringList MailBoxes() const { return m_mailBoxes; }
    void setMailBoxes(const QStringList &lines) { m_mailBoxes = lines; }

    // Selecting loads the header and makes message 1 current (when there is
    // one). A name is looked up without regard to case; a name or number not
    // in the catalogue leaves none selected and throws (missing file).
    QString CurrentMailBoxName() const { return m_currentName; }
    void setCurrentMailBoxName(const QString &name);
    int CurrentMailBoxNumber() const { return m_currentNumber; }
    void setCurrentMailBoxNumber(int n);

    int CurrentMailBoxMessages() const { return m_count; }
    qint32 CurrentNMailBoxSize() const { return m_boxSize; }
    qint32 CurrentNMailBoxTrash() const { return m_waste; }

    // The text of a message: filled by ReadMessage, consumed by AddMessage.
    QStringList Msg_Text() const { return m_text; }
    void setMsg_Text(const QStringList &lines) { m_text = lines; }

    // Fields of the current message, or of the message about to be appended.
    QString Msg_From() const { return m_from; }
    void setMsg_From(const QString &v) { m_from = v; }
    QString Msg_Date() const { return m_date; }
    void setMsg_Date(const QString &v) { m_date = v; }
    QString Msg_To() const { return m_to; }
    void setMsg_To(const QString &v) { m_to = v; }
    QString Msg_Subject() const { return m_subject; }
    void setMsg_Subject(const QString &v) { m_subject = v; }
    qint32 Msg_Lines() const { return m_lines; }
    qint32 Msg_Size() const { return m_size; }
    // 1-based; 0 = none. Setting K < 1 loads message 1; K beyond the count
    // changes nothing.
    int Msg_Number() const { return m_number; }
    void setMsg_Number(int k);
    int Msg_Part() const { return m_part; }
    void setMsg_Part(int v) { m_part = v; }
    // 'U' unread, 'V' read, 'R' replied; ' ' when the mailbox is empty.
    char Msg_Flag() const { return m_flag; }
    void setMsg_Flag(char c) { m_flag = c; }
    qint32 Msg_AttachStart() const { return m_attachStart; }
    void setMsg_AttachStart(qint32 v) { m_attachStart = v; }
    qint32 Msg_AttachEnd() const { return m_attachEnd; }
    void setMsg_AttachEnd(qint32 v) { m_attachEnd = v; }

    // An empty mailbox of that file name, unless its .idx exists.
    void CreateMailBox(const QString &Name);
    // Catalogue line N (1-based): the text before the first "=", and the
    // text after it (at most 99 characters). Empty when N is out of range.
    QString GetMailBoxName(int N) const;
    QString GetMailBoxDescription(int N) const;

    // Reloads the current mailbox's counters and message 1 (part of selecting).
    void ReadMailBoxHeader();
    // The current mailbox's index records in one read, checked as selecting checks them: a
    // mailbox found damaged is salvaged first, and a record whose message lies outside the
    // message file is reported (mailBoxDamaged) as reading it through Msg_Number would
    // report it. The counters follow the header read, so CurrentMailBoxMessages() is the
    // number of records returned; the current message stays, unless it is gone.
    TMsgIndexRecords ReadIndexRecords();
    // Msg_Text := the lines of the current message (cleared when there is none).
    void ReadMessage();
    // Appends Msg_Text with the Msg_ fields as the new last message of the
    // current mailbox; nothing without a mailbox, directory or text lines.
    void AddMessage();
    // Stores a new status character for the current message.
    void SetFlag(char Flag);
    // Removes the current message from the index; its bytes become waste.
    // "temp.idx" then holds the index as it was before.
    void DeleteMessage();
    // Appends the current message to mailbox TargetName (a file name), then
    // deletes it here. Into its own mailbox it goes to the end, adding waste.
    void MoveMessage(const QString &TargetName);
    // Rebuilds the current mailbox's files without waste in one pass.
    void CompactMailBox();
    // Makes mailbox number N empty.
    void EmptyMailBox(int N);

    // Sets of messages of the current mailbox (numbers 1-based; duplicates and
    // numbers outside 1..Count are ignored) with one index rewrite per
    // mailbox. The files, the selection and the notices afterwards are
    // exactly those of selecting each message in turn, highest number first,
    // and calling MoveMessage / DeleteMessage on it.
    void MoveMessages(const QList<int> &Numbers, const QString &TargetName);
    void DeleteMessages(const QList<int> &Numbers);

    // Run once at start, after MailBoxes and MailBoxDirectory are set and
    // before anything else uses the store: finishes or discards an
    // interrupted compaction, removes leftovers of interrupted rewrites,
    // finishes an append cut short before its header (records that came
    // through whole are counted, message bytes that none claims become waste),
    // creates an index for a mailbox whose creation was cut short, and checks
    // every catalogue mailbox in full. A damaged one gets a new index of every
    // record that checks out against its message file, whatever its header
    // says; no message file is ever shortened. Returns (and signals) each
    // damaged mailbox.
    QList<MailBoxDamage> RecoverMailBoxes();

    // The first free of the 256 slots; false when all are taken. Name: the
    // mailbox file name, of which the first 8 characters are kept.
    bool RegisterViewer(TMailBoxViewer *Viewer, const QString &Name);
    // Clears the first slot holding Viewer.
    void UnregisterViewer(TMailBoxViewer *Viewer);
    // MailBoxChanged(Action, Number) on every viewer registered under the
    // first 8 characters of Name (case-sensitive), in slot order.
    void NotifyViewers(const QString &Name, TNotifyAction Action, int Number);

    // Damage found since the store was created (or since clearDamageReports).
    QList<MailBoxDamage> damageReports() const { return m_damage; }
    void clearDamageReports() { m_damage.clear(); }
    // Whether the mailbox of that file name had its index rebuilt since the store was
    // created. Its message file may hold bytes of messages the damage cost, counted as
    // waste: compaction, which gives them up, waits for a later run, after the user has
    // been told.
    bool wasRepaired(const QString &name) const { return m_repaired.contains(name); }

Q_SIGNALS:
    // Emitted once per damaged mailbox found, at the end of the step that
    // found it. It may fire inside an operation: show it with a queued call.
    void mailBoxDamaged(const MailBoxDamage &damage);

private:
    struct Slot
    {
        TMailBoxViewer *viewer = nullptr;
        QString name;
    };
    struct Notice
    {
        QString name;
        TNotifyAction action;
        int number;
    };
    struct Header; // a checked header with the file sizes it was checked against

    QString idxPath(const QString &name) const;
    void checkName(const QString &name) const;
    QString canonicalName(const QString &name) const;
    QString descriptionOrName(const QString &name) const;
    TMsgIndexRec readRecord(const QString &name, int k, const Header &hd);
    void reportRecordDamage(const QString &name, int k, int count);
    void finishCompactionJob();
    void appendMessages(const QString &name, const Header &hd, QList<TMsgIndexRec> &recs,
        const std::function<void(StoreFile::File &mbx, qint64 pos)> &writeBytes);
    void replaceIndex(const QString &name, const QByteArray &content, const QByteArray *previous);
    TMsgIndexRec fieldsAsRecord(const TMsgIndexRec &stored) const;
    void moveWithin(int k);
    StoreError damagedMessage(const QString &name, int k) const;
    QString mbxPath(const QString &name) const;
    Header loadHeader(const QString &name);
    void loadRecordIntoFields(const TMsgIndexRec &rec, int k);
    void clearFields();
    void deliver(const QList<Notice> &notices);
    MailBoxDamage salvage(const QString &name, const QString &problem);
    void finishAppend(const QString &name, const MailBoxCheck::Result &r);
    void reportDamage(const MailBoxDamage &damage);
    QString descriptionOf(const QString &name) const;
    void requireDirectory() const;
    void moveOrDelete(const QList<int> &numbers, const QString *targetName, bool batch);

    QString m_directory;
    QStringList m_mailBoxes;
    QString m_currentName;
    int m_currentNumber = 0;
    int m_count = 0;
    qint32 m_boxSize = 0;
    qint32 m_waste = 0;
    QStringList m_text;
    QString m_from;
    QString m_to;
    QString m_subject;
    QString m_date;
    qint32 m_lines = 0;
    qint32 m_size = 0;
    int m_number = 0;
    int m_part = 0;
    char m_flag = ' ';
    qint32 m_attachStart = 0;
    qint32 m_attachEnd = 0;
    qint32 m_loadedOffset = -1; // Offset of the record the Msg_ fields came from
    std::array<Slot, ViewerSlots> m_viewers;
    QList<MailBoxDamage> m_damage;
    QStringList m_reportedRecords; // "name:k" of damaged records already reported
    QStringList m_repaired; // file names of the mailboxes salvage rebuilt
    int m_salvages = 0;

    friend class TMailBoxViewer;
};
