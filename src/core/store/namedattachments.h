#pragma once

#include <QList>
#include <utility>

class TAttachmentManager;
class TNMailBox;

// The attachment records that the messages of every mailbox of the catalogue name. Whoever
// releases records that an interrupted pass or import may have left asks here first: a record
// a message names is that message's, whatever a log says (filters may have moved the message,
// a compaction its bytes). When a mailbox cannot be read, every record counts as named, so
// that nothing is released on a guess. The mailboxes are read at the first question.
class NamedAttachmentRecords
{
public:
    explicit NamedAttachmentRecords(TNMailBox &store) : m_store(store) { }

    bool contains(int n);
    // Releases each of the records first..last (at most Count) that no message names, as
    // TAttachmentManager::ReleaseLeftover does; returns how many owned records went.
    int releaseUnnamed(TAttachmentManager &attachments, int first, int last);

private:
    void load();

    TNMailBox &m_store;
    bool m_loaded = false;
    bool m_complete = false;
    QList<std::pair<int, int>> m_ranges; // sorted, merged
};
