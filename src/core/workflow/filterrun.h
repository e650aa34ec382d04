#pragma once

// The inbox filter run without its windows: which messages of "Messages Received"
// go to which mailbox by the words of the filter files, and the moves themselves.

#include <QList>
#include <QString>
#include <QStringList>

class TNMailBox;

// The filter words of every catalogue mailbox except mailbox 1, read once for a run.
class TFilterSet
{
public:
    struct Filter
    {
        int mailBoxNumber = 0; // catalogue position
        QString fileKey; // file name of the mailbox (base of its .fil)
        QStringList words; // in file order
    };

    TFilterSet() = default;
    // Reads mailboxDirectory/K.fil for each catalogue line 2.. (K its file key). A
    // mailbox without the file, or with an empty one, has no filters; a filter file
    // whose mailbox has left the catalogue is not read.
    static TFilterSet load(const QString &mailboxDirectory, const QStringList &catalogue);

    const QList<Filter> &filters() const { return m_filters; }
    bool isEmpty() const { return m_filters.isEmpty(); }

    // The mailbox a message goes to: the first in catalogue order of which some word
    // occurs in From + " " + Subject + " " + Date, ignoring letter case
    // (WordList::contains). 0 when no word matches.
    int targetFor(const QString &from, const QString &subject, const QString &date) const;

private:
    struct Compiled
    {
        int filter;
        QStringList keys;
    };
    QList<Filter> m_filters;
    QList<Compiled> m_compiled;
};

// What a filter run did.
struct TFilterRunResult
{
    int examined = 0; // messages of mailbox 1 looked at
    int moved = 0; // of these, moved to another mailbox
};

// Sorts mailbox 1 ("Messages Received") of the store with the filter files of the
// store's catalogue and folder: each message whose index fields (From, Subject,
// Date, as stored) hold a word of a filter file moves to the first such mailbox in
// catalogue order; the others stay.
//
// The result is that of taking the inbox rows newest first (the order of a freshly
// opened mailbox window) and moving each matching message at once: every target
// mailbox receives its messages highest number first, and messages that follow one
// another in the inbox are all moved. One index rewrite per target mailbox.
//
// Store failures (StoreError) reach the caller; messages moved before the failure
// stay moved.
TFilterRunResult ApplyFiltersToInbox(TNMailBox &store);
TFilterRunResult ApplyFiltersToInbox(TNMailBox &store, const TFilterSet &filters);
