#pragma once

// Program folders for the damage tests: mailboxes and attachments written through the store's
// record codecs, then broken the way disks, tools and people break them.

#include "core/store/attachmentrecord.h"
#include "core/store/msgindexrec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// The layout under the root:
//   home/     the program folder: mailbox/ and attach/
//   config/   $XDG_CONFIG_HOME, whose settings file names the catalogue
//   decoy/    files outside the program folder that nothing may change (links planted in the
//             program folder point here); listing() before and after shows that nothing did
//
// Build first (addMailbox, addMessage, addAttachment), then break: adding a message
// writes its mailbox's two files afresh, so damage done before it would be lost. Paths of
// the damage helpers are relative to the program folder ("mailbox/m0.idx"). A step that
// fails fails the running test.
class DamagedFolder
{
public:
    struct Message
    {
        QString mailBox;
        int number = 0; // in its mailbox, from 1 in the order added
        QStringList lines;
        TMsgIndexRec record; // as written, Offset included
        QByteArray bytes; // in the .mbx, the terminating zero included
    };

    // A fresh root whose catalogue holds the four primary mailboxes, each empty, and whose
    // settings file names them. Sets $XDG_CONFIG_HOME for this process.
    DamagedFolder();
    // The program folder programFolder, whose settings another part of the test owns: no
    // mailbox is added and the settings file is not written. The decoy is made beside it.
    explicit DamagedFolder(const QString &programFolder);
    ~DamagedFolder();
    DamagedFolder(const DamagedFolder &) = delete;
    DamagedFolder &operator=(const DamagedFolder &) = delete;

    QString root() const { return m_root; }
    QString home() const { return m_root + QStringLiteral("/home"); }
    QString mailboxDir() const { return home() + QStringLiteral("/mailbox/"); }
    QString attachDir() const { return home() + QStringLiteral("/attach/"); }
    QString decoy() const { return m_root + QStringLiteral("/decoy"); }
    QString configHome() const { return m_root + QStringLiteral("/config"); }
    // The environment for a child process (mavrel-store) that must find the same settings.
    QProcessEnvironment environment() const;

    // "name=description" lines, in order, as the store takes them.
    QStringList catalogue() const { return m_catalogue; }
    QStringList mailBoxNames() const;
    // A catalogued mailbox with an empty index and message file.
    void addMailbox(const QString &name, const QString &description);
    // Appends a message to mailbox name as the store appends one; returns its number.
    int addMessage(const QString &name, const QStringList &lines, const QString &subject,
        qint32 attachStart = 0, qint32 attachEnd = 0);
    // count messages of a few lines each, their sizes all different.
    void addMessages(const QString &name, int count);
    QList<Message> messages(const QString &name) const { return m_messages.value(name); }
    Message message(const QString &name, int number) const;

    // A data file attach/aN owned by the store, and its record in attach.idx; returns N.
    int addAttachment(const QString &fileName, const QByteArray &data);

    // Damage.
    TMailBoxHeader header(const QString &name) const; // as the .idx holds it now
    void editHeader(const QString &name, const std::function<void(TMailBoxHeader &)> &edit);
    // Record k (1-based) of the .idx, decoded, edited and written back whole.
    void editRecord(const QString &name, int k, const std::function<void(TMsgIndexRec &)> &edit);
    // Position of byte `field` (an MsgIndexRec offset) of record k in the .idx.
    static qint64 recordByte(int k, int field)
    {
        return qint64(k) * MsgIndexRec::RecordSize + field;
    }
    void patch(const QString &path, qint64 at, const QByteArray &bytes);
    void writeRawFile(const QString &path, const QByteArray &bytes);
    void appendRaw(const QString &path, const QByteArray &bytes);
    void truncate(const QString &path, qint64 size);
    void remove(const QString &path);
    // A symbolic link at path to target (absolute, or relative to the link's folder).
    void symlink(const QString &path, const QString &target);
    // A file in the decoy folder (subfolders made as needed); returns its absolute path.
    QString addDecoyFile(const QString &relativePath, const QByteArray &bytes);

    QByteArray fileBytes(const QString &path) const; // empty when missing
    bool fileExists(const QString &path) const;

    // One line per entry below dir, sorted: its path, its kind (a link with its target),
    // mode, link count, inode, size, modification time and content hash. Links are not
    // followed, so what a planted link points at is listed where it lies.
    static QStringList listing(const QString &dir);

private:
    void init();
    void writeMailBox(const QString &name);
    void writeCatalogue();
    QString path(const QString &relative) const { return home() + QLatin1Char('/') + relative; }
    void writeFile(const QString &absolute, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    bool m_ownsSettings = false;
    QStringList m_catalogue;
    QMap<QString, QList<Message>> m_messages;
    QList<TMIMEAttachment> m_attachments;
};
