#pragma once

// Hand-built bytes of index records and small file helpers for the mailbox store tests.

#include "core/store/mailbox.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>
#include <utility>

namespace StoreTest {

inline void putLE(QByteArray &r, int at, qint64 v, int width)
{
    for (int i = 0; i < width; ++i)
        r[at + i] = char((v >> (8 * i)) & 0xff);
}

inline void putText(QByteArray &r, int at, const QByteArray &text)
{
    r[at] = char(text.size());
    std::memcpy(r.data() + at + 1, text.constData(), text.size());
}

// A message record written out field by field at the documented offsets.
inline QByteArray record(const QByteArray &from, const QByteArray &to, const QByteArray &subject,
    const QByteArray &date, qint32 size, qint32 lines, qint32 offset, qint32 attachStart = 0,
    qint32 attachEnd = 0, qint16 part = 0, char flag = 'U')
{
    QByteArray r(267, '\0');
    putText(r, 0, from);
    putText(r, 81, to);
    putText(r, 162, subject);
    putText(r, 203, date);
    putLE(r, 244, size, 4);
    putLE(r, 248, lines, 4);
    putLE(r, 252, offset, 4);
    putLE(r, 256, attachStart, 4);
    putLE(r, 260, attachEnd, 4);
    putLE(r, 264, part, 2);
    r[266] = flag;
    return r;
}

inline QByteArray header(qint32 boxSize, qint32 waste, qint32 endOffset, qint16 count)
{
    QByteArray r(267, '\0');
    putLE(r, 244, boxSize, 4);
    putLE(r, 248, waste, 4);
    putLE(r, 252, endOffset, 4);
    putLE(r, 264, count, 2);
    return r;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Appends an unread message whose subject and one line of text are text to mailbox box.
inline void addMessage(TNMailBox &store, int box, const QString &text)
{
    store.setCurrentMailBoxNumber(box);
    store.setMsg_Subject(text);
    store.setMsg_Flag('U');
    store.setMsg_Text({ text });
    store.AddMessage();
}

// Every change the store signals for one mailbox, one (kind, number) pair per number
// (Emptied and Compacted carry none: one pair with 0).
using Notices = QList<std::pair<MailboxChange, int>>;
struct RecordingViewer
{
    Notices notices;
    QMetaObject::Connection connection;
    ~RecordingViewer() { QObject::disconnect(connection); }
    void follow(TNMailBox &store, const QString &box)
    {
        connection = QObject::connect(&store, &TNMailBox::changed,
            [this, box](const QString &changed, MailboxChange kind, const QList<int> &numbers) {
                if (changed != box)
                    return;
                if (numbers.isEmpty())
                    notices.append({ kind, 0 });
                for (int n : numbers)
                    notices.append({ kind, n });
            });
    }
};

} // namespace StoreTest
