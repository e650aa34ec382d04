#pragma once

// Checks a mailbox's two files against the invariants of the store, for the store's recovery and
// the mavrel-store tool.

#include "core/store/msgindexrec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace MailBoxCheck {

struct Problem
{
    QString file; // file name inside the mailbox folder
    int record = -1; // -1: the file as a whole; 0: the header; N: message N's record
    QString text;
    // A harmless leftover of a step cut short (bytes beyond the committed end,
    // a scratch file): removed by the next start's recovery, not damage.
    bool leftover = false;
};

// What a full look at one mailbox found.
struct Result
{
    QString name;
    bool idxExists = false;
    bool mbxExists = false;
    qint64 idxSize = -1;
    qint64 mbxSize = -1;
    QByteArray index; // the whole .idx
    TMailBoxHeader header; // as read (zeros when the index has no header)
    bool headerRead = false;
    // Records that check out against the message file as it is, whatever the header says:
    // inside the file, not overlapping an earlier kept one, ending in the zero byte (when
    // terminators were checked). Records beyond Count are looked at too.
    QList<int> intact;
    int counted = 0; // records 1..counted are the ones Count names and the file holds
    // Records counted+1..counted+appended: an append cut short before its header, whose
    // records and messages (one after another from EndOffset) are all there.
    int appended = 0;
    int candidates = 0; // records that stand for messages (1..candidates), for the report
    QList<Problem> problems;

    bool damaged() const;
    bool hasLeftovers() const;
    // The end of the message bytes that a rebuilt index counts: the whole message file, since
    // a repair never shortens it (what no kept message uses becomes waste).
    qint64 salvageEnd() const;
};

struct Options
{
    bool checkTerminators = true; // read the last byte of every message
    // Only the header and the two file sizes, as a clean close-down leaves them: Count records
    // exactly, the message file ending at EndOffset. The records are trusted (not read).
    bool headerOnly = false;
    int attachmentCount = -1; // Count of "attach.idx"; -1 = do not check ranges
};

// dir ends in "/". Never throws; files that cannot be read become problems.
Result checkMailBox(const QString &dir, const QString &name, const Options &options = {});

// The parts of a folder that belong to no mailbox check: scratch and job
// files of compaction, temporary files of rewrites, .mbx or .idx files
// without their partner. mailBoxNames: file names that the catalogue lists
// (each gets a problem when its files are missing); every other .idx/.mbx pair
// found is reported in others (to be checked as well).
QList<Problem> checkFolder(
    const QString &dir, const QStringList &mailBoxNames, QStringList *others);

// A file name of the catalogue: 1 to 8 of A-Z, a-z, 0-9, "-", "_".
bool isValidFileName(const QString &name);

} // namespace MailBoxCheck
