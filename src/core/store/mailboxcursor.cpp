// The current-mailbox adapter of the mailbox store: a selected mailbox and message with their
// Msg_ fields, each operation one value call on them.

#include "core/store/mailbox.h"
#include "core/store/mailbox_p.h"
#include "core/store/storefile.h"

#include <algorithm>

using namespace MsgIndexRec;
using namespace MailBoxFiles;

void TNMailBox::setCurrentMailBoxNumber(int n)
{
    // Zero leaves the selection as it is, whereas a negative or too large number clears it.
    if (n == 0)
        return;
    if (n < 0 || n > m_mailBoxes.size()) {
        m_currentNumber = 0;
        m_currentName.clear();
    } else {
        m_currentNumber = n;
        m_currentName = GetMailBoxName(n);
    }
    // Reading the header also selects message 1, or clears the message fields when the mailbox
    // holds none.
    ReadMailBoxHeader();
}

// The search ignores case but keeps the catalogue's spelling: with "Inbox" listed, "inbox" selects
// "Inbox". MoveMessage and MoveMessages rely on that spelling, since they compare the target with
// m_currentName case-sensitively.
void TNMailBox::setCurrentMailBoxName(const QString &name)
{
    if (name.isEmpty())
        return;
    // Cleared before the search, so a name that is not found ends with no selection rather than
    // the previous one.
    m_currentNumber = 0;
    m_currentName.clear();
    for (int n = 1; n <= m_mailBoxes.size(); ++n) {
        const QString candidate = GetMailBoxName(n);
        if (candidate.compare(name, Qt::CaseInsensitive) == 0) {
            m_currentNumber = n;
            m_currentName = candidate;
            break;
        }
    }
    ReadMailBoxHeader();
}

void TNMailBox::loadRecordIntoFields(const TMsgIndexRec &rec, int k)
{
    m_from = rec.From;
    m_to = rec.To;
    m_subject = rec.Subject;
    m_date = rec.Date;
    m_size = rec.Size;
    m_lines = rec.Lines;
    m_part = rec.Part;
    m_flag = rec.Flag;
    m_attachStart = rec.AttachStart;
    m_attachEnd = rec.AttachEnd;
    m_number = k;
    // Offset and size together tell fieldsAsRecord later whether the fields still belong to a
    // given stored record.
    m_loadedOffset = rec.Offset;
}

void TNMailBox::clearFields()
{
    m_subject.clear();
    m_from.clear();
    m_to.clear();
    m_date.clear();
    m_part = 0;
    m_size = 0;
    m_lines = 0;
    m_number = 0;
    m_attachStart = 0;
    m_attachEnd = 0;
    m_flag = ' ';
    // No message starts at a negative offset, so cleared fields match no stored record in
    // fieldsAsRecord.
    m_loadedOffset = -1;
}

// loadHeader may repair the mailbox first, so the counters taken here are those after the repair.
// Record 1 is read against the same header, which keeps fields and counters consistent.
void TNMailBox::ReadMailBoxHeader()
{
    const Header hd = loadHeader(m_currentName);
    m_boxSize = hd.h.BoxSize;
    m_waste = hd.h.Waste;
    m_count = hd.h.Count;
    if (m_count > 0) {
        const TMsgIndexRec rec = readRecord(m_currentName, 1, hd);
        loadRecordIntoFields(rec, 1);
    } else {
        clearFields();
    }
}

TMsgIndexRecords TNMailBox::ReadIndexRecords()
{
    Header hd;
    TMsgIndexRecords records = readRows(m_currentName, hd);
    const int count = records.count();
    m_boxSize = hd.h.BoxSize;
    m_waste = hd.h.Waste;
    // The selection is touched only when the number of records has changed and the current number
    // no longer fits. With message 5 of 5 selected and 3 records found, message 1 is loaded; with
    // 6 found, message 5 stays selected.
    if (count != m_count) {
        m_count = count;
        if (m_number > count || m_number < 1) {
            if (count > 0) {
                TMsgIndexRec rec;
                decode(QByteArrayView(records.record(1), RecordSize), rec);
                loadRecordIntoFields(rec, 1);
            } else {
                clearFields();
            }
        }
    }
    return records;
}

void TNMailBox::setMsg_Number(int k)
{
    // Numbers below 1 mean the first message, while numbers above m_count change nothing. In an
    // empty mailbox 1 is already above 0, so the fields stay as they are.
    if (k < 1)
        k = 1;
    if (k > m_count)
        return;
    loadRecordIntoFields(readRecordAlone(m_currentName, k, m_count, nullptr), k);
}

void TNMailBox::ReadMessage()
{
    // Cleared first, so a number out of range or a record out of bounds leaves an empty text
    // instead of the previous message's.
    m_text.clear();
    if (m_number < 1 || m_number > m_count)
        return;
    TMailBoxHeader h;
    // The record is read afresh because after a deletion the fields may describe a message that is
    // gone, while m_number now names its successor.
    const TMsgIndexRec rec = readRecordAlone(m_currentName, m_number, m_count, &h);
    if (inBounds(rec, h.EndOffset))
        m_text = readText(m_currentName, rec);
}

void TNMailBox::AddMessage()
{
    if (m_currentName.isEmpty() || m_directory.isEmpty() || m_text.isEmpty())
        return;
    TMsgIndexRec rec = withFields({}); // Lines, Size and Offset are the append's
    Header hd;
    const int n = appendRecord(m_currentName, m_text, rec, hd);
    m_count = n;
    // hd is the header from before the append, and appendRecord has filled in rec.Size, so the sum
    // is the new size. The selected message does not change.
    m_boxSize = hd.h.BoxSize + rec.Size;
    announce({ { m_currentName, MailboxChange::Added, { n } } });
}

void TNMailBox::SetFlag(char Flag)
{
    if (m_number == 0)
        return;
    // The field follows only after the file has taken the flag, so a refused write leaves m_flag
    // as it was.
    if (!writeFlag(m_currentName, m_number, Flag))
        return;
    m_flag = Flag;
    announce({ { m_currentName, MailboxChange::FlagChanged, { m_number } } });
}

// Say message 3 was loaded and then deleted: the former message 4 is now record 3, but at another
// offset. The comparison fails and its stored fields are kept, not overwritten with those of the
// deleted message.
TMsgIndexRec TNMailBox::fieldsAsRecord(const TMsgIndexRec &stored) const
{
    // The Msg_ fields describe record K only when they were loaded from it;
    // after a deletion without a new selection they belong to another message.
    if (m_loadedOffset != stored.Offset || m_size != stored.Size)
        return stored;
    return withFields(stored);
}

TMsgIndexRec TNMailBox::withFields(const TMsgIndexRec &stored) const
{
    // Offset and Size stay those of the stored record, because they locate the message's bytes,
    // which editing the fields does not change.
    TMsgIndexRec rec = stored;
    rec.From = m_from;
    rec.To = m_to;
    rec.Subject = m_subject;
    rec.Date = m_date;
    rec.Lines = m_lines;
    rec.Flag = m_flag;
    rec.Part = qint16(m_part);
    rec.AttachStart = m_attachStart;
    rec.AttachEnd = m_attachEnd;
    return rec;
}

void TNMailBox::takeOver(const Removal &r)
{
    m_count = r.count;
    m_waste = r.waste;
    m_boxSize = r.boxSize;
}

void TNMailBox::DeleteMessage()
{
    if (m_directory.isEmpty())
        return;
    // The number and fields stay on the deleted message. A number of 0 is dropped by takeOut,
    // which then only reports the current counters.
    const Removal r = takeOut(m_currentName, { m_number }, nullptr, {});
    takeOver(r);
    announce(r.changes);
}

void TNMailBox::DeleteMessages(const QList<int> &Numbers)
{
    if (m_directory.isEmpty())
        return;
    const Removal r = takeOut(m_currentName, Numbers, nullptr, {});
    takeOver(r);
    // The fields take the lowest removed message as it was before removal. Deleting 4 and 5 of 5
    // leaves number 4 with a count of 3, so ReadMessage then yields no text until another message
    // is selected.
    if (r.lowest)
        loadRecordIntoFields(r.lowestRecord, r.lowest);
    announce(r.changes);
}

void TNMailBox::MoveMessage(const QString &TargetName)
{
    if (m_count == 0 || m_directory.isEmpty())
        return;
    const QString target = canonicalName(TargetName);
    // The copy carries the current Msg_ fields, so edits made to them are stored by the move.
    // MoveMessages passes no such rewrite and moves the records as stored.
    const Rewrite edited = [this](const TMsgIndexRec &stored) { return fieldsAsRecord(stored); };
    const bool within = target == m_currentName;
    if (within)
        m_text.clear();
    const Removal r = within ? moveWithin(m_currentName, m_number, edited)
                             : takeOut(m_currentName, { m_number }, &target, edited);
    // For another mailbox the text is dropped only once a message has really been moved.
    if (r.lowest)
        m_text.clear();
    takeOver(r);
    announce(r.changes);
}

void TNMailBox::MoveMessages(const QList<int> &Numbers, const QString &TargetName)
{
    if (m_count == 0 || m_directory.isEmpty())
        return;
    const QString target = canonicalName(TargetName);
    if (target != m_currentName) {
        const Removal r = takeOut(m_currentName, Numbers, &target, {});
        takeOver(r);
        if (r.lowest) {
            m_text.clear();
            loadRecordIntoFields(r.lowestRecord, r.lowest);
        }
        announce(r.changes);
        return;
    }
    // Into the same mailbox every copy is a round of its own (see move); the one moved last,
    // the lowest number, is current afterwards.
    QList<int> numbers = Numbers;
    // Moving 2 and 4 of 5 takes 4 first, giving 1, 2, 3, 5, 4. Number 2 still names the same
    // message, and its round gives 1, 3, 5, 4, 2.
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // A copy is needed because setCurrentMailBoxName clears m_currentName before it searches, and
    // would wipe its own argument.
    const QString source = m_currentName;
    const int count = m_count;
    for (int k : std::as_const(numbers)) {
        if (k < 1 || k > count)
            continue;
        setCurrentMailBoxName(source);
        setMsg_Number(k);
        m_text.clear();
        const Removal r = moveWithin(source, k, {});
        takeOver(r);
        announce(r.changes);
    }
}

void TNMailBox::CompactMailBox()
{
    if (m_directory.isEmpty() || m_currentName.isEmpty())
        return;
    const bool done = compactFiles(m_currentName);
    // Read again even when compaction did not take place, since compactFiles may have repaired the
    // mailbox instead and changed its counts.
    ReadMailBoxHeader();
    if (done && m_count > 0)
        m_text.clear();
    if (done)
        announce({ { m_currentName, MailboxChange::Compacted, {} } });
}

void TNMailBox::EmptyMailBox(int N)
{
    if (m_directory.isEmpty())
        return;
    const QString name = GetMailBoxName(N);
    if (name.isEmpty())
        return;
    emptyFiles(name);
    // Another mailbox's files do not affect the selection, so only the current one needs its
    // counters and fields refreshed.
    if (N == m_currentNumber)
        ReadMailBoxHeader();
    announce({ { name, MailboxChange::Emptied, {} } });
}
