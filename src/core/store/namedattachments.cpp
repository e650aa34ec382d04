/*
 * Gathers the attachment ranges named by the messages of all catalogue mailboxes and tests record
 * numbers against them. The first question loads the ranges, and later ones reuse that snapshot,
 * so changes made to the store afterwards are not seen. If loading fails, every number counts as
 * named and releaseUnnamed releases nothing.
 */
#include "core/store/namedattachments.h"

#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"

#include <algorithm>

bool NamedAttachmentRecords::contains(int n)
{
    load();
    if (!m_complete)
        return true;
    // The last range that starts at n or before; merged, so it alone can hold n.
    const auto after = std::upper_bound(m_ranges.cbegin(), m_ranges.cend(), n,
        [](int value, const std::pair<int, int> &range) { return value < range.first; });
    // With ranges 3..7 and 10..12, asking for 8 finds 10..12 as the first later start, steps back
    // to 3..7 and answers false as 7 < 8.
    return after != m_ranges.cbegin() && std::prev(after)->second >= n;
}

int NamedAttachmentRecords::releaseUnnamed(TAttachmentManager &attachments, int first, int last)
{
    int released = 0;
    if (first <= 0)
        return 0;
    last = qMin(last, attachments.Count());
    for (int n = first; n <= last; ++n) {
        if (!contains(n))
            released += attachments.ReleaseLeftover(n) ? 1 : 0;
    }
    return released;
}

void NamedAttachmentRecords::load()
{
    if (m_loaded)
        return;
    // Set before reading, so a failed load is not tried again; m_complete then stays false and the
    // ranges gathered so far are ignored.
    m_loaded = true;
    try {
        const int boxes = int(m_store.MailBoxes().size());
        for (int box = 1; box <= boxes; ++box) {
            const QString name = m_store.GetMailBoxName(box);
            if (name.isEmpty())
                continue;
            const TMsgIndexRecords rows = m_store.rows(name);
            for (int k = 1; k <= rows.count(); ++k) {
                TMsgIndexRec r;
                if (!MsgIndexRec::decode(
                        QByteArrayView(rows.record(k), MsgIndexRec::RecordSize), r))
                    continue;
                if (r.AttachStart > 0 && r.AttachEnd >= r.AttachStart)
                    m_ranges.append({ r.AttachStart, r.AttachEnd });
            }
        }
    } catch (const StoreError &) {
        return;
    }
    // Sorted and merged: a release may ask about every record of the store.
    std::sort(m_ranges.begin(), m_ranges.end());
    QList<std::pair<int, int>> merged;
    for (const auto &range : std::as_const(m_ranges)) {
        // Sorted by start, a range can only overlap the last merged one: 2..5, 4..9 and 10..11
        // become 2..9 and 10..11.
        if (!merged.isEmpty() && range.first <= merged.last().second)
            merged.last().second = qMax(merged.last().second, range.second);
        else
            merged.append(range);
    }
    m_ranges = merged;
    m_complete = true;
}
