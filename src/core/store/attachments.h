#pragma once

// The attachment store: "attach.idx" and the numbered data files in the attachment folder.

#include "core/store/attachmentrecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// A damaged "attach.idx" that the start step found: the index as it was is kept beside it,
// and the store goes on with the records that could be read.
struct AttachmentDamage
{
    QString indexFile; // full path of "attach.idx"
    QString problem; // what was wrong, in a few words
    int recordsKept = 0; // records in the index afterwards
    QString keptCopy; // full path of the copy of the index as it was ("attach.idx.damaged")
    bool copied = false; // false: no copy could be made, so the index was left as it was
    QString repairError; // why the index could not be rewritten; empty when it was

    // A sentence for a message box: what was wrong, what was kept and where.
    QString text() const;
};

// Records are numbered from 1 and never removed or reused; record 0 of
// "attach.idx" is the header holding Count. Every operation opens, uses and
// closes the index. A failed step returns false (or 0 / an empty name) and
// leaves a text in errorString(); nothing is undone.
class TAttachmentManager
{
public:
    static constexpr const char *IndexFileName = "attach.idx";

    // programFolder: the folder that holds "attach". The start step runs
    // against the default AttachmentDirectory (programFolder + "/attach/").
    explicit TAttachmentManager(const QString &programFolder);
    TAttachmentManager(const TAttachmentManager &) = delete;
    TAttachmentManager &operator=(const TAttachmentManager &) = delete;

    // With a trailing "/". Setting it creates the folder with its parents and
    // runs the start step there (Count comes from that folder's index).
    QString AttachmentDirectory() const;
    bool setAttachmentDirectory(const QString &dir);

    // Creates "attach.idx" with Count 0 when it is missing, then loads Count. An index that
    // the checking tool finds damaged (no whole header, a Count that its records contradict,
    // impossible field bytes) is kept as "attach.idx.damaged" and rewritten with every whole
    // record it holds, each in clean form; damageReports() then says so. Called by the
    // constructor and setAttachmentDirectory.
    bool start();

    // The last number given out.
    int Count() const { return m_count; }

    // The number the next AddAttachment gives: above Count and above every "a" + N in the
    // attachment folder, so that a new record never takes the name of a data file that is
    // there already, also not one whose record a damaged index lost. 0 when the numbers are
    // used up.
    int NextNumber() const;

    // Gives att the number NextNumber(). An empty Location becomes
    // AttachmentDirectory + "a" + N with Owned true; a given Location is kept
    // with Owned false. The record is made durable before the header that
    // counts it. Returns N, or 0 on failure (the index is cut back to what it
    // held; the number is not given again: a gap).
    int AddAttachment(TMIMEAttachment &att);

    // The same in steps, for a writer that makes many records durable at once (a receive
    // batch): ReserveNumber gives att its number, Location and Owned as AddAttachment does,
    // and counts it in memory only; WriteReserved writes that record, then the header (Count:
    // the highest number given out, but none past the records the file holds), and flushes
    // neither; SyncIndex flushes the index. Until SyncIndex has
    // returned, a crash may leave the record, the header or both as they were before; a kill
    // leaves at most the record without the header (the one record an append cut short
    // leaves, as for AddAttachment). Every number reserved must be written (a part given up
    // as a record that owns nothing), or the header would count a record that is not there.
    int ReserveNumber(TMIMEAttachment &att);
    bool WriteReserved(int n, const TMIMEAttachment &att);
    bool SyncIndex();

    // Deletes every data file "a" + N with N >= first that the index does not count (N above
    // Count): files of reserved numbers whose records never reached the disk. No record can
    // name them, and no new record would take their numbers anyway. Returns how many went.
    int RemoveUncountedDataFiles(int first);

    // Record N, 1 <= N <= Count.
    bool WriteAttachment(int n, const TMIMEAttachment &att);
    bool ReadAttachment(int n, TMIMEAttachment &att);

    // Copies record N's data to destFileName (write-temp, flush, rename).
    bool CopyAttachment(int n, const QString &destFileName);

    // A file a viewer may open for record N: for an owned record a new copy, 0600, named
    // after the data file, "-", six random letters, "." + extension, in viewFolder() (added
    // to TempFiles()); every call makes another, so views never share a copy. Otherwise the
    // record's own Location, which the caller must not delete.
    QString GetViewFileName(int n, const QString &extension);

    // Records newLocation (empty after a delete) with Owned false, then deletes
    // record N's data file "a" + N in the attachment folder, unless the record
    // names it as a file of the user's (Owned false) or it is newLocation; a
    // data file that is already gone counts as deleted. So an owned record's file
    // goes, and so does one left by a release cut short after its record was
    // rewritten: a crash at any point leaves no owned record without its file, at
    // worst a file that the next release of N removes. Nothing else is ever
    // deleted, whatever the record's Location says. Releasing a record that is
    // not owned and already names newLocation writes nothing.
    bool ReleaseAttachment(int n, const QString &newLocation);
    // Releases record N, left over by a pass or import cut short, when it owns its data file
    // or names none (one whose release was cut short after its rewrite: releasing it again
    // removes the data file left behind). A record naming a file of the user's is never
    // touched. True when an owned record was released.
    bool ReleaseLeftover(int n);

    // Temporary copies made by GetViewFileName, for the caller to delete at exit.
    QStringList TempFiles() const { return m_tempFiles; }

    // The folder that holds the viewing copies, the user's alone (created 0700 on
    // first use; one of another user, a link or one others may write to is refused):
    // "mavrel" in $XDG_RUNTIME_DIR when that is set, else "mavrel-view-" + the user
    // id in the system's temporary folder.
    static QString viewFolder();

    QString errorString() const { return m_error; }

    // Damage the start step found and set right since the store was created.
    QList<AttachmentDamage> damageReports() const { return m_damage; }

private:
    QString indexPath() const;
    bool fail(const QString &text);
    bool checkNumber(int n);
    int assignNumber(TMIMEAttachment &att);
    // Writes record n; flushed, or (a reserved number) followed by the header, unflushed.
    bool writeRecord(int n, const TMIMEAttachment &att, bool flush);
    QString dataFilePath(qint64 n) const;
    void findHighestDataFile();
    bool salvage(const QByteArray &index, qint32 count, const QString &problem);
    bool copyData(int n, const QString &destFileName, bool viewCopy);

    QString m_programFolder;
    QString m_directory;
    int m_count = 0;
    qint64 m_highestDataFile = 0; // the highest N of an "a" + N in the folder
    QStringList m_tempFiles;
    QString m_error;
    QList<AttachmentDamage> m_damage;
};
