#pragma once

// The mark a clean close-down leaves in the mailbox folder, so that the next start may trust
// the records of the mailboxes it vouches for instead of checking every message.

#include <QSet>
#include <QString>
#include <QStringList>

namespace CleanClose {

inline const QString FileName = QStringLiteral("closed.ok");

// Writes the mark for the mailboxes named (file names in dir, which ends in "/"), describing
// their two files as they are now. The last step of a close-down, after every write to the
// store. False when it could not be written: the next start then checks everything.
bool write(const QString &dir, const QStringList &names);

// At start, before anything writes to the store: the mailboxes the mark vouches for, those
// whose two files are still the very files it describes, unchanged; and the mark removed for
// good, so that a crash in this run cannot leave it behind. Nothing when there is no mark,
// when it cannot be read, or when it cannot be removed.
QSet<QString> take(const QString &dir);

} // namespace CleanClose
