#pragma once

// How far an import of one mbox file or maildir folder into one mailbox has come, kept beside
// the mailboxes, so that an import cut short (a kill, a power cut, a store that failed) goes
// on where it stopped when it is run again, and one run again after it ended finds nothing
// more to do: what it committed is not imported a second time, and nothing after that is
// left out.

#include <QList>
#include <QString>

class ImportProgress
{
public:
    // A point between two messages of the source.
    struct Point
    {
        int messages = 0; // messages of the source before it
        int stored = 0; // messages the import stored before it, in all its runs
        qint64 offset = 0; // an mbox file: where the "From " line after it starts
        QString lastFile; // a maildir folder: the name of the last message file before it
    };

    // One line of the file, written (and flushed) when an import starts or goes on, and for
    // each batch once its attachment files are on the disk, before the mailbox's index
    // commits the batch. The batch ends at `point`; it is committed when the mailbox holds a
    // message that starts at checkOffset with the noted fields (the last message stored by
    // it), or when it stores nothing (checkOffset -1). The line before is committed.
    struct Entry
    {
        Point point;
        // An mbox file: a digest of the bytes just before point.offset (empty at 0), by
        // which a later run tells that the file still has the same messages before it (one
        // delivered at its end since changes nothing there).
        QByteArray before;
        // Attachment records: the first one made for the batch, and the next after it.
        int attachFrom = 0;
        int attachNext = 0;
        qint64 checkOffset = -1;
        QString from;
        QString subject;
        QString date;
        // The import looked at every message: this line ends the file (written last).
        bool finished = false;
    };

    // One file per source (by its full path) and mailbox, in the mailbox folder
    // (mailboxDirectory ends in "/").
    ImportProgress(const QString &mailboxDirectory, const QString &source, const QString &box);
    ~ImportProgress();
    ImportProgress(const ImportProgress &) = delete;
    ImportProgress &operator=(const ImportProgress &) = delete;

    QString path() const { return m_path; }
    // The entries up to the first line that is torn or not understood; none when there is no
    // file.
    QList<Entry> read() const;
    // Adds an entry; it is on the disk when this returns true, else errorString() says why.
    bool append(const Entry &entry);
    QString errorString() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
};
