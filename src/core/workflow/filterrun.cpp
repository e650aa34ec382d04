#include "core/workflow/filterrun.h"

#include "core/store/mailbox.h"
#include "core/workflow/wordlist.h"

#include <QMap>
#include <algorithm>

TFilterSet TFilterSet::load(const QString &mailboxDirectory, const QStringList &catalogue)
{
    TFilterSet set;
    for (qsizetype i = 1; i < catalogue.size(); ++i) {
        const QString &line = catalogue.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? QString() : line.left(eq);
        if (key.isEmpty())
            continue; // a line without "=" names no file
        Filter filter { static_cast<int>(i + 1), key,
            WordList::read(filterFileName(mailboxDirectory, key)) };
        if (filter.words.isEmpty())
            continue;
        Compiled compiled { static_cast<int>(set.m_filters.size()), {} };
        for (const QString &word : std::as_const(filter.words))
            compiled.keys.append(WordList::matchKey(word));
        set.m_filters.append(filter);
        set.m_compiled.append(compiled);
    }
    return set;
}

int TFilterSet::targetFor(const QString &from, const QString &subject, const QString &date) const
{
    const QString text
        = WordList::matchKey(from + QLatin1Char(' ') + subject + QLatin1Char(' ') + date);
    for (const Compiled &c : m_compiled) {
        for (const QString &key : c.keys) {
            // An empty line of a hand-edited file matches nothing.
            if (!key.isEmpty() && text.contains(key))
                return m_filters.at(c.filter).mailBoxNumber;
        }
    }
    return 0;
}

TFilterRunResult ApplyFiltersToInbox(TNMailBox &store)
{
    return ApplyFiltersToInbox(
        store, TFilterSet::load(store.MailBoxDirectory(), store.MailBoxes()));
}

TFilterRunResult ApplyFiltersToInbox(TNMailBox &store, const TFilterSet &filters)
{
    TFilterRunResult result;
    const QString inboxName = store.fileName(PrimaryMailbox::Inbox);
    // One read of the inbox's index: every message is judged by its own fields alone.
    const TMsgIndexRecords rows = store.rows(inboxName);
    const int count = rows.count();
    result.examined = count;
    if (filters.isEmpty() || count == 0)
        return result;

    // Decide every message first, so that moving them target by target gives each mailbox
    // the same messages in the same order as moving them one at a time.
    QMap<int, QList<int>> moves; // target number -> inbox message numbers, ascending
    for (int k = 1; k <= count; ++k) {
        TMsgIndexRec rec;
        MsgIndexRec::decode(QByteArrayView(rows.record(k), MsgIndexRec::RecordSize), rec);
        const int target = filters.targetFor(rec.From, rec.Subject, rec.Date);
        if (target > 0)
            moves[target].append(k);
    }

    QList<int> removed; // original numbers already moved out, ascending
    for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
        const QString targetName = store.GetMailBoxName(it.key());
        // A catalogue line that names the inbox's own files is no place to sort into.
        if (QString::compare(targetName, inboxName, Qt::CaseInsensitive) == 0)
            continue;
        // Messages moved to earlier targets have renumbered the later ones.
        QList<int> numbers;
        numbers.reserve(it.value().size());
        for (int k : it.value()) {
            const auto before = std::lower_bound(removed.cbegin(), removed.cend(), k);
            numbers.append(k - static_cast<int>(before - removed.cbegin()));
        }
        result.moved += store.move(inboxName, numbers, targetName);
        removed.append(it.value());
        std::sort(removed.begin(), removed.end());
    }
    return result;
}
