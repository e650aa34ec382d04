/*
 * Builds a program folder with mailboxes, attachments and settings for a test to damage. The add
 * calls extend a model held in memory and rewrite the affected files from it, while the edit,
 * patch, truncate, remove and symlink calls change the files alone. Damage therefore has to come
 * after the last addMessage to the same mailbox, which would write its files whole again. Decoy
 * files and listing() let a test check what was touched elsewhere.
 */
#include "damagedfolder.h"

#include "core/settings/settingsstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the failure in the running test but does not leave the caller, so a method that cannot
// go on has to return by itself. The position reported is this line, which is why the text names
// the file or mailbox.
void fail(const QString &what)
{
    QTest::qFail(qPrintable(QStringLiteral("damaged folder: ") + what), __FILE__, __LINE__);
}

// A message's bytes in the .mbx: each line ended by CR LF, then one zero byte.
QByteArray block(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    // Added as a character: the string "\0" would end at its first byte and add nothing.
    bytes += '\0';
    return bytes;
}

} // namespace

DamagedFolder::DamagedFolder() : m_tmp(std::make_unique<QTemporaryDir>())
{
    if (!m_tmp->isValid())
        fail(QStringLiteral("no temporary folder"));
    m_root = m_tmp->path();
    // Has to be set before the first addMailbox, because writeCatalogue() does nothing without it.
    m_ownsSettings = true;
    QDir().mkpath(configHome());
    // Set before any settings are written, so that they go below the temporary folder instead of
    // the user's own configuration. It changes this process and stays set after the object is
    // gone; environment() hands the same value to a child process.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    init();
    addMailbox(QStringLiteral("m0"), QStringLiteral("Messages Received"));
    addMailbox(QStringLiteral("m1"), QStringLiteral("Messages Sent"));
    addMailbox(QStringLiteral("m2"), QStringLiteral("Trash Can"));
    addMailbox(QStringLiteral("m3"), QStringLiteral("Pending Messages"));
}

// Works on a folder the caller made. No temporary folder is created, so nothing is deleted at the
// end, and no mailboxes are added.
DamagedFolder::DamagedFolder(const QString &programFolder)
    : m_root(QFileInfo(programFolder).absolutePath())
{
    // home() is derived from the root, the parent of the given folder. For /t/home the root is /t
    // and the two paths agree; with any other last name the files would be written beside the
    // folder that was meant.
    if (QFileInfo(programFolder).absoluteFilePath() != home())
        fail(QStringLiteral("the program folder must be named \"home\": ") + programFolder);
    init();
}

DamagedFolder::~DamagedFolder() = default;

void DamagedFolder::init()
{
    QDir().mkpath(mailboxDir());
    QDir().mkpath(attachDir());
    // As the program's start leaves it: an attachment index without records.
    writeFile(attachDir() + QStringLiteral("attach.idx"), AttachmentRecord::encodeHeader(0));
    // What a stray path or a followed link would hit first: names the store uses.
    addDecoyFile(QStringLiteral("notes.txt"), "the user's own file\n");
    // The length is given because the data ends in a zero byte, at which a plain string would
    // stop: 13 characters, CR LF and the zero make 16.
    addDecoyFile(QStringLiteral("mailbox/m0.mbx"), QByteArray("not a mailbox\r\n\0", 16));
    addDecoyFile(QStringLiteral("mailbox/m0.idx"), QByteArray(267, 'd'));
    addDecoyFile(QStringLiteral("attach/a1"), "someone else's data");
}

QProcessEnvironment DamagedFolder::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    return env;
}

// Taken from the catalogue lines, so the names come in the order in which the mailboxes were
// added.
QStringList DamagedFolder::mailBoxNames() const
{
    QStringList names;
    for (const QString &line : m_catalogue)
        names.append(line.section(QLatin1Char('='), 0, 0));
    return names;
}

// Takes a name not yet in use, since its message list starts out empty and its files are written
// anew.
void DamagedFolder::addMailbox(const QString &name, const QString &description)
{
    m_catalogue.append(name + QLatin1Char('=') + description);
    m_messages.insert(name, {});
    writeMailBox(name);
    writeCatalogue();
}

// Returns the message's number, counted from 1. Both files of the mailbox are written again from
// the model, which undoes any damage done to them before.
int DamagedFolder::addMessage(const QString &name, const QStringList &lines, const QString &subject,
    qint32 attachStart, qint32 attachEnd)
{
    if (!m_messages.contains(name))
        fail(QStringLiteral("no mailbox ") + name);
    QList<Message> &list = m_messages[name];
    Message m;
    m.mailBox = name;
    m.number = int(list.size()) + 1;
    m.lines = lines;
    m.bytes = block(lines);
    // Messages lie back to back from byte 0, so the offset is the sum of the sizes before it:
    // after messages of 8 and 11 bytes the third starts at 19.
    qint64 offset = 0;
    for (const Message &other : std::as_const(list))
        offset += other.bytes.size();
    TMsgIndexRec &rec = m.record;
    rec.From = QStringLiteral("Sender %1 <sender%1@example.org>").arg(m.number);
    rec.To = QStringLiteral("you@example.org");
    rec.Subject = subject;
    // The minute is the message number modulo 60 with two digits: message 7 has 10:07, and message
    // 61 has 10:01 again.
    rec.Date = QStringLiteral("Mon, 1 Jan 2024 10:%1:00 +0000")
                   .arg(m.number % 60, 2, 10, QLatin1Char('0'));
    rec.Size = qint32(m.bytes.size());
    rec.Lines = qint32(lines.size());
    rec.Offset = qint32(offset);
    rec.AttachStart = attachStart;
    rec.AttachEnd = attachEnd;
    rec.Flag = 'U';
    // What the store reads back: the texts as cut to their fields.
    MsgIndexRec::decode(MsgIndexRec::encode(rec), rec);
    list.append(m);
    writeMailBox(name);
    return m.number;
}

void DamagedFolder::addMessages(const QString &name, int count)
{
    for (int i = 0; i < count; ++i) {
        const int n = int(m_messages.value(name).size()) + 1;
        const QString subject = QStringLiteral("Message %1 of %2").arg(n).arg(name);
        QStringList lines { QStringLiteral("From: sender%1@example.org").arg(n),
            QStringLiteral("Subject: ") + subject, QString() };
        // One to four text lines in turn: message 4 gets one, message 7 gets four.
        for (int l = 0; l <= n % 4; ++l)
            lines.append(QStringLiteral("Line %1 of message %2.").arg(l + 1).arg(n));
        lines.append(QString(n, QLatin1Char('x'))); // every message a size of its own
        addMessage(name, lines, subject);
    }
}

// Gives the message as it was added, from the model, so a test can compare it with what is read
// from damaged files.
DamagedFolder::Message DamagedFolder::message(const QString &name, int number) const
{
    const QList<Message> list = m_messages.value(name);
    if (number < 1 || number > list.size()) {
        fail(QStringLiteral("no message %1 in %2").arg(number).arg(name));
        return {};
    }
    return list.at(number - 1);
}

void DamagedFolder::writeMailBox(const QString &name)
{
    const QList<Message> list = m_messages.value(name);
    // The header takes the space of one whole record, so record 1 starts at RecordSize. The space
    // is reserved with zeros here and filled at the end, when the sizes are known.
    QByteArray idx(MsgIndexRec::RecordSize, '\0');
    QByteArray mbx;
    for (const Message &m : list) {
        idx += MsgIndexRec::encode(m.record);
        mbx += m.bytes;
    }
    TMailBoxHeader h;
    h.Count = qint16(list.size());
    // Size and end are both the file's length, since the messages leave no gaps.
    h.BoxSize = qint32(mbx.size());
    h.EndOffset = qint32(mbx.size());
    MsgIndexRec::writeHeaderInto(h, idx.data());
    writeFile(mailboxDir() + name + QStringLiteral(".idx"), idx);
    writeFile(mailboxDir() + name + QStringLiteral(".mbx"), mbx);
}

void DamagedFolder::writeCatalogue()
{
    // In a folder handed in by the caller the settings are the caller's and stay as they are.
    if (!m_ownsSettings)
        return;
    SettingsStore settings(SettingsStore::fileForProgramFolder(home()));
    const SettingsStore::Batch batch(settings);
    settings.eraseSection(QStringLiteral("Mailboxes"));
    // Only the first equals sign separates name from description, so a description may contain
    // others.
    for (const QString &line : std::as_const(m_catalogue))
        settings.writeString(QStringLiteral("Mailboxes"), line.section(QLatin1Char('='), 0, 0),
            line.section(QLatin1Char('='), 1));
}

// Returns the attachment's number n, counted from 1; its data goes into the file "a" followed by
// n. The index is rewritten whole, so its header count and its records stay in step.
int DamagedFolder::addAttachment(const QString &fileName, const QByteArray &data)
{
    const int n = int(m_attachments.size()) + 1;
    TMIMEAttachment att;
    att.FileName = fileName;
    att.ContentType = QStringLiteral("application/octet-stream");
    att.Disposition = QStringLiteral("attachment");
    att.Size = qint32(data.size());
    att.Location = attachDir() + QStringLiteral("a") + QString::number(n);
    att.Owned = true;
    m_attachments.append(att);
    writeFile(att.Location, data);
    QByteArray idx = AttachmentRecord::encodeHeader(qint32(m_attachments.size()));
    for (const TMIMEAttachment &a : std::as_const(m_attachments))
        idx += AttachmentRecord::encode(a);
    writeFile(attachDir() + QStringLiteral("attach.idx"), idx);
    return n;
}

// Read from the file, not from the model, so it shows the header as damaged.
TMailBoxHeader DamagedFolder::header(const QString &name) const
{
    TMailBoxHeader h;
    if (!MsgIndexRec::decodeHeader(
            fileBytes(QStringLiteral("mailbox/") + name + QStringLiteral(".idx")), h))
        fail(QStringLiteral("no header in ") + name + QStringLiteral(".idx"));
    return h;
}

void DamagedFolder::editHeader(
    const QString &name, const std::function<void(TMailBoxHeader &)> &edit)
{
    const QString idx = QStringLiteral("mailbox/") + name + QStringLiteral(".idx");
    QByteArray bytes = fileBytes(idx);
    TMailBoxHeader h;
    // Without a complete header the edit stops, because writeHeaderInto writes straight into the
    // existing bytes.
    if (!MsgIndexRec::decodeHeader(bytes, h)) {
        fail(QStringLiteral("no header in ") + idx);
        return;
    }
    edit(h);
    MsgIndexRec::writeHeaderInto(h, bytes.data());
    writeRawFile(idx, bytes);
}

void DamagedFolder::editRecord(
    const QString &name, int k, const std::function<void(TMsgIndexRec &)> &edit)
{
    const QString idx = QStringLiteral("mailbox/") + name + QStringLiteral(".idx");
    QByteArray bytes = fileBytes(idx);
    const qint64 at = recordByte(k, 0);
    TMsgIndexRec rec;
    // Record 0 would be the header, so numbers below 1 are refused first. sliced() must not start
    // past the end, so the position is held to the file's size; a record beyond it then gets an
    // empty view and fails to decode.
    if (k < 1
        || !MsgIndexRec::decode(
            QByteArrayView(bytes).sliced(qMin(at, qint64(bytes.size()))), rec)) {
        fail(QStringLiteral("no record %1 in %2").arg(k).arg(idx));
        return;
    }
    edit(rec);
    MsgIndexRec::encodeInto(rec, bytes.data() + at);
    writeRawFile(idx, bytes);
}

// Overwrites bytes in place and keeps the file's length: a patch of 4 bytes in a file of 10 may
// start at 6 at the latest.
void DamagedFolder::patch(const QString &path, qint64 at, const QByteArray &bytes)
{
    QByteArray data = fileBytes(path);
    if (at < 0 || at + bytes.size() > data.size()) {
        fail(QStringLiteral("patch outside %1").arg(path));
        return;
    }
    data.replace(at, bytes.size(), bytes);
    writeRawFile(path, data);
}

void DamagedFolder::writeRawFile(const QString &path, const QByteArray &bytes)
{
    writeFile(this->path(path), bytes);
}

void DamagedFolder::appendRaw(const QString &path, const QByteArray &bytes)
{
    writeRawFile(path, fileBytes(path) + bytes);
}

void DamagedFolder::truncate(const QString &path, qint64 size)
{
    if (!QFile::resize(this->path(path), size))
        fail(QStringLiteral("cannot cut ") + path);
}

void DamagedFolder::remove(const QString &path)
{
    // unlink removes a link itself and leaves the file it points to.
    if (::unlink(QFile::encodeName(this->path(path)).constData()) != 0)
        fail(QStringLiteral("cannot remove ") + path);
}

void DamagedFolder::symlink(const QString &path, const QString &target)
{
    // A new link cannot take a name that exists, so whatever file is there goes first. That result
    // is not checked, as the name may well be free.
    const QByteArray link = QFile::encodeName(this->path(path));
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(target).constData(), link.constData()) != 0)
        fail(QStringLiteral("cannot link ") + path);
}

QString DamagedFolder::addDecoyFile(const QString &relativePath, const QByteArray &bytes)
{
    const QString file = decoy() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, bytes);
    return file;
}

// A missing or unreadable file gives an empty array without a failure, which the edit methods then
// report as a missing header or record.
QByteArray DamagedFolder::fileBytes(const QString &path) const
{
    QFile f(this->path(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool DamagedFolder::fileExists(const QString &path) const
{
    struct stat st;
    // lstat looks at the entry itself, so a link counts as existing even when its target does not.
    return ::lstat(QFile::encodeName(this->path(path)).constData(), &st) == 0;
}

void DamagedFolder::writeFile(const QString &absolute, const QByteArray &bytes)
{
    QFile f(absolute);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + absolute);
}

// Describes every entry below dir in one line, so that lists taken before and after a run can be
// compared. Inode and modification time reveal a file that was replaced or rewritten with the same
// content.
QStringList DamagedFolder::listing(const QString &dir)
{
    QStringList lines;
    // The System filter brings in broken links and special files, which would otherwise be left
    // out. Links to folders are listed but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
            lines.append(file + QStringLiteral(" (gone while listed)"));
            continue;
        }
        QString kind;
        QByteArray content;
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            // readlink adds no closing zero and returns the length, so the buffer is cut to it; a
            // failure, -1, gives an empty target.
            const ssize_t n
                = ::readlink(QFile::encodeName(file).constData(), target.data(), target.size());
            kind = QStringLiteral("link to ") + QFile::decodeName(target.left(qMax<ssize_t>(n, 0)));
        } else if (S_ISDIR(st.st_mode)) {
            kind = QStringLiteral("folder");
        } else if (S_ISREG(st.st_mode)) {
            kind = QStringLiteral("file");
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                content = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        } else {
            kind = QStringLiteral("special");
        }
        lines.append(QStringLiteral("%1: %2 mode %3 links %4 inode %5 size %6 mtime %7.%8 %9")
                         .arg(file.mid(dir.size()), kind)
                         .arg(st.st_mode & 07777, 0, 8)
                         .arg(st.st_nlink)
                         .arg(st.st_ino)
                         .arg(st.st_size)
                         .arg(st.st_mtim.tv_sec)
                         .arg(st.st_mtim.tv_nsec)
                         .arg(QString::fromLatin1(content.toHex())));
    }
    // The order in which a directory yields its entries is not fixed, so sorting makes two lists
    // comparable.
    lines.sort();
    return lines;
}
