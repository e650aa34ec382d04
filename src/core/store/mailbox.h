#pragma once

// TNMailBox: reads and writes every mailbox (.mbx message file + .idx index) of the mailbox folder.
//
// The class spans files by job: mailbox.cpp (catalogue, names, creation), mailboxfiles.cpp
// (the value calls on index and message files), mailboxrepair.cpp (damage, salvage, start-up
// recovery), mailboxcompact.cpp (compaction and its job file), mailboxcursor.cpp (the
// current-mailbox adapter).

#include "core/store/messagerecord.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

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

// One component for all mailboxes.
//
// The value calls (append, read, rows, move, remove, setFlag, compact, empty) name their
// mailbox and messages explicitly and keep no state between calls. Each change is announced
// once, by changed(), after the files are closed; a list follows it for its own mailbox.
//
// Files are opened, used and closed within each operation. Every operation
// leaves each mailbox, after a kill or power cut at any instant, either as it
// was before or as it is after the operation once RecoverMailBoxes() has run
// at the next start: index rewrites go write-temp + fsync + rename, appends
// write the message and its record before the header that counts them, and
// compaction commits through a small job file. append and move are durable
// when they return.
//
// Errors: a failed file step, a refused limit (32767 messages, 2 GiB .mbx) or
// a damaged message that cannot be copied throws StoreError before anything
// that the step would change is committed; no change is signalled for it. A
// mailbox that is not in the catalogue, or whose name could leave the folder,
// throws the same way.
class TNMailBox : public QObject
{
    Q_OBJECT

public:
    // File name of compaction's scratch files in the mailbox folder.
    static QString ScratchName() { return QStringLiteral("sjgafhge"); }

    explicit TNMailBox(QObject *parent = nullptr);
    ~TNMailBox() override;

    // Folder of all mailbox files; ends in "/" once set. Setting it creates
    // the folder and every catalogue mailbox whose .mbx is missing.
    QString MailBoxDirectory() const { return m_directory; }
    void setMailBoxDirectory(const QString &dir);

    // The catalogue: "name=description" lines; line 1 is mailbox number 1.
    QStringList MailBoxes() const { return m_mailBoxes; }
    void setMailBoxes(const QStringList &lines) { m_mailBoxes = lines; }

    // Catalogue line N (1-based): the text before the first "=", and the
    // text after it (at most 99 characters). Empty when N is out of range.
    QString GetMailBoxName(int N) const;
    QString GetMailBoxDescription(int N) const;
    // The file name a mailbox id stands for, as the catalogue spells it; empty for a number
    // outside the catalogue. A name not in the catalogue is returned as given.
    QString fileName(const MailboxId &box) const;

    // An empty mailbox of that file name, unless its .idx exists.
    void CreateMailBox(const QString &Name);

    // ----- Value calls

    // Appends the record (its text, fields and flag; Lines and Size are worked out) as the
    // new last message of box and returns its number. Nothing, and 0, for an empty text or
    // before the folder is set.
    int append(const MailboxId &box, const MessageRecord &record);
    // Appends the records in order as the new last messages of box, each file written and
    // flushed once for all of them (the message file, then the index that commits them).
    // Before anything is written, beforeWrite is told the place in the message file where
    // each message is to start (-1 for an empty text, which is not stored); an exception
    // from it leaves the mailbox as it was. Returns the number of the first message stored
    // (0: none).
    int appendAll(const MailboxId &box, const QList<MessageRecord> &records,
        const std::function<void(const QList<qint64> &offsets)> &beforeWrite = {});
    // Message n with its text; none when n is outside 1..Count. A message whose record points
    // outside the message file comes with its fields and no text, and is reported
    // (mailBoxDamaged).
    std::optional<MessageRecord> read(const MailboxId &box, int n);
    // The same without reading the text.
    std::optional<MessageRecord> readFields(const MailboxId &box, int n);
    // Every index record of box in one read: a list of every message would otherwise open
    // the index once per message. A mailbox found damaged is salvaged first, and a record
    // whose message lies outside the message file is reported as read would report it.
    TMsgIndexRecords rows(const MailboxId &box);
    // Message count, bytes in the message file, bytes of it that are waste.
    struct Counters
    {
        int count = 0;
        qint32 boxSize = 0;
        qint32 waste = 0;
    };
    Counters counters(const MailboxId &box);
    // Moves the messages (numbers 1-based; duplicates and numbers outside 1..Count are
    // ignored) to the end of target, highest number first, with one index rewrite per
    // mailbox; the target commits durably before the source lets them go. Into its own
    // mailbox each goes to the end, adding waste. Returns how many moved.
    int move(const MailboxId &box, const QList<int> &numbers, const MailboxId &target);
    // Takes the messages out of the index (as move ignores numbers); their bytes become waste.
    int remove(const MailboxId &box, const QList<int> &numbers);
    // Stores a new status character for message n, one byte in place; false (and nothing)
    // when n is outside 1..Count.
    bool setFlag(const MailboxId &box, int n, char flag);
    // Rebuilds the mailbox's files without waste in one pass. A mailbox found damaged on the
    // way is repaired instead and compacted in a later run (see wasRepaired); false then.
    bool compact(const MailboxId &box);
    // Makes the mailbox empty (a catalogue position outside the catalogue: nothing).
    void empty(const MailboxId &box);

    // Run once at start, after MailBoxes and MailBoxDirectory are set and
    // before anything else uses the store: finishes or discards an
    // interrupted compaction, removes leftovers of interrupted rewrites,
    // finishes an append cut short before its header (records that came
    // through whole are counted, message bytes that none claims become waste),
    // creates an index for a mailbox whose creation was cut short, and checks
    // every catalogue mailbox in full. A damaged one gets a new index of every
    // record that checks out against its message file, whatever its header
    // says; no message file is ever shortened. Returns (and signals) each
    // damaged mailbox. The mailboxes in trusted (file names; those a clean
    // close-down vouches for, CleanClose::take) get only their header checked
    // against the file sizes, and the full check when that finds anything.
    QList<MailBoxDamage> RecoverMailBoxes(const QSet<QString> &trusted = {});
    // The indexes the full check of RecoverMailBoxes read whole and found sound stand in for
    // the first rows() of their mailbox, while nothing has changed (a list opened at start
    // reads no index twice); this lets go of those not asked for.
    void releaseCheckedIndexes() { m_checkedIndexes.clear(); }

    // Damage found since the store was created (or since clearDamageReports).
    QList<MailBoxDamage> damageReports() const { return m_damage; }
    void clearDamageReports() { m_damage.clear(); }
    // Whether the mailbox of that file name had its index rebuilt since the store was
    // created. Its message file may hold bytes of messages the damage cost, counted as
    // waste: compaction, which gives them up, waits for a later run, after the user has
    // been told.
    bool wasRepaired(const QString &name) const { return m_repaired.contains(name); }

    // ----- Current-mailbox adapter (mailboxcursor.cpp)
    //
    // One mailbox is current and, within it, one message; the Msg_ fields are
    // the current message's, or those of the message about to be appended.
    // Each call below is one value call on the current mailbox.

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

    // Reloads the current mailbox's counters and message 1 (part of selecting).
    void ReadMailBoxHeader();
    // rows() of the current mailbox; the counters follow the header read, so
    // CurrentMailBoxMessages() is the number of records returned; the current message
    // stays, unless it is gone.
    TMsgIndexRecords ReadIndexRecords();
    // Msg_Text := the lines of the current message (cleared when there is none).
    void ReadMessage();
    // Appends Msg_Text with the Msg_ fields (the Part field and attachment range as they stand)
    // as the new last message of the current mailbox; nothing without a mailbox, directory
    // or text lines.
    void AddMessage();
    // Stores a new status character for the current message.
    void SetFlag(char Flag);
    // Removes the current message from the index; its bytes become waste.
    void DeleteMessage();
    // Moves the current message, with the Msg_ fields as they stand, to mailbox TargetName
    // (a file name). Into its own mailbox it goes to the end, adding waste.
    void MoveMessage(const QString &TargetName);
    // move() / remove() of the current mailbox; afterwards the lowest number of the set is
    // current, with the fields the moved message had.
    void MoveMessages(const QList<int> &Numbers, const QString &TargetName);
    void DeleteMessages(const QList<int> &Numbers);
    // compact() of the current mailbox.
    void CompactMailBox();
    // Makes mailbox number N empty.
    void EmptyMailBox(int N);

Q_SIGNALS:
    // Emitted once per damaged mailbox found, at the end of the step that
    // found it. It may fire inside an operation: show it with a queued call.
    void mailBoxDamaged(const MailBoxDamage &damage);
    // Mailbox box (its file name as the catalogue spells it) changed; see MailboxChange for
    // the numbers. Emitted synchronously after the files are closed; a slot may call the
    // store.
    void changed(const QString &box, MailboxChange kind, const QList<int> &numbers);

private:
    struct Header; // a checked header with the file sizes it was checked against
    struct Change
    {
        QString box;
        MailboxChange kind;
        QList<int> numbers;
    };
    // What taking a set out of a mailbox did, for the adapter's fields.
    struct Removal
    {
        int count = 0; // messages left
        qint32 waste = 0;
        qint32 boxSize = 0;
        int lowest = 0; // lowest number of the set, 0 when it was empty
        TMsgIndexRec lowestRecord; // its record as it was
        QList<Change> changes;
    };
    // Record as stored -> record to write to the target (the adapter's edited fields).
    using Rewrite = std::function<TMsgIndexRec(const TMsgIndexRec &)>;

    // mailbox.cpp
    QString resolve(const MailboxId &box) const;
    QString idxPath(const QString &name) const;
    QString mbxPath(const QString &name) const;
    void checkName(const QString &name) const;
    QString canonicalName(const QString &name) const;
    QString descriptionOf(const QString &name) const;
    QString descriptionOrName(const QString &name) const;
    void announce(const QList<Change> &changes);

    // mailboxfiles.cpp
    Header loadHeader(const QString &name);
    TMsgIndexRec readRecord(const QString &name, int k, const Header &hd);
    // Record k and the header's end offset in one opening of the index.
    TMsgIndexRec readRecordAlone(const QString &name, int k, int count, TMailBoxHeader *header);
    QStringList readText(const QString &name, const TMsgIndexRec &rec);
    TMsgIndexRecords readRows(const QString &name, Header &hd);
    int appendRecord(const QString &name, const QStringList &text, TMsgIndexRec &rec, Header &hd);
    void appendMessages(const QString &name, const Header &hd, QList<TMsgIndexRec> &recs,
        const std::function<void(StoreFile::File &mbx, qint64 pos)> &writeBytes);
    Removal takeOut(const QString &name, const QList<int> &numbers, const QString *target,
        const Rewrite &rewrite);
    Removal moveWithin(const QString &name, int k, const Rewrite &rewrite);
    bool writeFlag(const QString &name, int n, char flag);
    void emptyFiles(const QString &name);
    StoreError damagedMessage(const QString &name, int k) const;

    // mailboxrepair.cpp
    void reportRecordDamage(const QString &name, int k, int count);
    void reportDamage(const MailBoxDamage &damage);
    MailBoxDamage salvage(const QString &name, const QString &problem);
    void finishAppend(const QString &name, const MailBoxCheck::Result &r);

    // mailboxcompact.cpp
    bool compactFiles(const QString &name);
    void finishCompactionJob();

    // mailboxcursor.cpp
    void loadRecordIntoFields(const TMsgIndexRec &rec, int k);
    void clearFields();
    TMsgIndexRec fieldsAsRecord(const TMsgIndexRec &stored) const;
    TMsgIndexRec withFields(const TMsgIndexRec &stored) const; // the Msg_ fields over stored
    void takeOver(const Removal &r);

    QString m_directory;
    QStringList m_mailBoxes;
    QList<MailBoxDamage> m_damage;
    QStringList m_reportedRecords; // "name:k" of damaged records already reported
    QStringList m_repaired; // file names of the mailboxes salvage rebuilt
    QHash<QString, QByteArray> m_checkedIndexes; // file name -> index as checked at start
    int m_salvages = 0;

    // The adapter's current mailbox and message.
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
};
