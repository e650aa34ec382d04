#pragma once

// The program folder the identifier-file harness starts from, and the seed generator with it:
// "Messages Received" (m0) holding two messages, and three attachments the store owns.

#include "core/store/attachments.h"
#include "core/store/mailbox.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace UidlFolder {

struct Message
{
    QString from;
    QString subject;
    QString date;
    qint64 offset = -1; // where it starts in m0.mbx
};

inline const QString &uidlFileName()
{
    static const QString name = QStringLiteral("uidl.lst");
    return name;
}

inline const QString &mailBoxName()
{
    static const QString name = QStringLiteral("m0");
    return name;
}

// Builds the folder in programFolder (ends in "/"); the messages as stored.
inline QList<Message> build(const QString &programFolder)
{
    QList<Message> messages {
        { QStringLiteral("Ann Lee <ann@example.org>"), QStringLiteral("Minutes"),
            QStringLiteral("Mon, 2 Jan 2023 10:00:00 +0100") },
        { QStringLiteral("bob@example.org"), QStringLiteral("Photos"),
            QStringLiteral("Tue, 3 Jan 2023 11:30:00 +0100") },
    };
    TNMailBox store;
    store.setMailBoxes({ mailBoxName() + QStringLiteral("=Messages Received") });
    store.setMailBoxDirectory(programFolder + QStringLiteral("mailbox/"));
    store.setCurrentMailBoxName(mailBoxName());
    qint64 offset = 0;
    for (Message &m : messages) {
        const QStringList text { QStringLiteral("From: ") + m.from,
            QStringLiteral("Subject: ") + m.subject, QStringLiteral("Date: ") + m.date, QString(),
            QStringLiteral("Hello.") };
        store.setMsg_Text(text);
        store.setMsg_From(m.from);
        store.setMsg_Subject(m.subject);
        store.setMsg_Date(m.date);
        store.setMsg_Flag('U');
        store.AddMessage();
        m.offset = offset;
        offset = store.CurrentNMailBoxSize();
    }
    TAttachmentManager attachments(programFolder);
    for (int i = 0; i < 3; ++i) {
        TMIMEAttachment att;
        att.FileName = QStringLiteral("part%1.bin").arg(i + 1);
        att.Size = 4;
        attachments.AddAttachment(att);
        QFile data(att.Location);
        if (data.open(QIODevice::WriteOnly))
            data.write("data");
    }
    return messages;
}

} // namespace UidlFolder
