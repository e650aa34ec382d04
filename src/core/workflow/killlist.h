#pragma once

// TKillList: the kill list of a receive pass, the lines of "KillFile" read once.

#include <QString>
#include <QStringList>

// A message is killed when some line of the list occurs in its From text, ignoring
// letter case (the rule of WordList::contains). Lines are tried in file order.
class TKillList
{
public:
    TKillList() = default;
    explicit TKillList(const QStringList &lines);
    // The kill file of the mailbox folder ("KillFile"); empty when it is missing.
    static TKillList load(const QString &mailboxDirectory);

    const QStringList &lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // Index of the first line that occurs in fromText; -1 when none does. Empty lines
    // (possible in a file edited by hand) match nothing.
    qsizetype match(const QString &fromText) const;
    bool matches(const QString &fromText) const { return match(fromText) >= 0; }

private:
    QStringList m_lines;
    QStringList m_keys;
};
