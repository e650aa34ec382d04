#pragma once

// The attachment store: "attach.idx" and the numbered data files in the attachment folder.

#include "core/store/attachmentrecord.h"

#include <QString>
#include <QStringList>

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

    // Creates "attach.idx" with Count 0 when it is missing or too short for a
    // header, then loads Count. Called by the constructor and setAttachmentDirectory.
    bool start();

    // The last number given out.
    int Count() const { return m_count; }

    // Gives att the next number. An empty Location becomes
    // AttachmentDirectory + "a" + N with Owned true; a given Location is kept
    // with Owned false. The record is made durable before the header that
    // counts it. Returns N, or 0 on failure (Count is still raised: a gap).
    int AddAttachment(TMIMEAttachment &att);

    // Record N, 1 <= N <= Count.
    bool WriteAttachment(int n, const TMIMEAttachment &att);
    bool ReadAttachment(int n, TMIMEAttachment &att);

    // Copies record N's data to destFileName (write-temp, flush, rename).
    bool CopyAttachment(int n, const QString &destFileName);

    // A file a viewer may open for record N: for an owned record a copy named
    // after the data file plus "." + extension in viewFolder() (added to
    // TempFiles()); otherwise the record's own Location, which the caller must
    // not delete.
    QString GetViewFileName(int n, const QString &extension);

    // Records newLocation (empty after a delete) with Owned false, then deletes
    // record N's data file when the store owned it; a data file that is already
    // gone counts as deleted. The store's data file "a" + N that the record no
    // longer names (left by a release cut short after its record was rewritten)
    // is deleted too, so a crash at any point leaves no owned record without its
    // file, at worst a file that the next release of N removes. Releasing a record
    // that is not owned and already names newLocation writes nothing.
    bool ReleaseAttachment(int n, const QString &newLocation);

    // Temporary copies made by GetViewFileName, for the caller to delete at exit.
    QStringList TempFiles() const { return m_tempFiles; }

    // The folder that holds the viewing copies, the user's alone (created 0700 on
    // first use; one of another user, a link or one others may write to is refused):
    // "mavrel" in $XDG_RUNTIME_DIR when that is set, else "mavrel-view-" + the user
    // id in the system's temporary folder.
    static QString viewFolder();

    QString errorString() const { return m_error; }

private:
    QString indexPath() const;
    bool fail(const QString &text);
    bool checkNumber(int n);
    bool copyData(int n, const QString &destFileName, bool viewCopy);

    QString m_programFolder;
    QString m_directory;
    int m_count = 0;
    QStringList m_tempFiles;
    QString m_error;
};
