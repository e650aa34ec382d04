// Writes the seed inputs of the file-loader fuzz targets: files made by the program's own
// store, address book, settings and receive log in a scratch folder, packed the way each
// harness reads its input. Usage: mavrel_fuzz_seeds OUTPUT_FOLDER (one sub-folder per target).

#include "common/fuzzfiles.h"
#include "core/addrbook/addressbook.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receivejournal.h"
#include "uidl/uidlfolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Set by main before any seed function runs; seed() builds every output path from it.
QString g_out;

// A file that cannot be opened reads as empty bytes, so the caller sees no difference between a
// missing and an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the mode byte in front, where the harnesses look for it, and ends the program on a failed
// write so that an incomplete seed set does not pass for a full one.
void seed(const QString &target, const QString &name, char mode, const QByteArray &input)
{
    const QString dir = g_out + u'/' + target;
    QDir().mkpath(dir);
    QFile f(dir + u'/' + name);
    // The + 1 counts the mode byte; a short write is a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(QByteArray(1, mode) + input) != input.size() + 1) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// A fresh folder per seed, so nothing of one seed's files leaks into the next.
struct Scratch
{
    // The folder goes away with this object, so the files must be read before the Scratch leaves
    // scope.
    QTemporaryDir dir;
    // Ends in "/" because callers append file names directly.
    QString path() const { return dir.path() + u'/'; }
};

// ---------------------------------------------------------------------------
// Mailbox pairs

struct Box
{
    QByteArray idx;
    QByteArray mbx;
    // Index first, then message file: the order in which the mailbox harness takes its two parts.
    QByteArray input() const { return FuzzFiles::join({ idx, mbx }); }
};

// Lets the real store write the given number of messages, runs after on it if there is one, and
// returns the bytes of both files. Keep messages at 9 or below, since the number is pasted into
// the minutes of the date: 3 gives 10:03:00.
Box mailBox(int messages, const std::function<void(TNMailBox &)> &after = {})
{
    // Declared before the store and so destroyed after it: the folder outlives the object that
    // works in it.
    Scratch s;
    const QString dir = s.path() + QStringLiteral("mailbox/");
    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Inbox") });
    store.setMailBoxDirectory(dir);
    store.setCurrentMailBoxName(QStringLiteral("m0"));
    for (int i = 1; i <= messages; ++i) {
        store.setMsg_Text({ QStringLiteral("From: sender%1@example.org").arg(i),
            QStringLiteral("Subject: message %1").arg(i), QString(),
            QStringLiteral("Line one.\tTabbed"), QStringLiteral("Gr\u00fc\u00dfe") });
        store.setMsg_From(QStringLiteral("sender%1@example.org").arg(i));
        store.setMsg_To(QStringLiteral("me@example.org"));
        store.setMsg_Subject(QStringLiteral("message %1").arg(i));
        store.setMsg_Date(QStringLiteral("Mon, 2 Jan 2023 10:0%1:00 +0100").arg(i));
        // The first message gets another flag than the rest, and the second alone an attachment
        // range, 1 to 2, so the records differ in more than their text.
        store.setMsg_Flag(i == 1 ? 'V' : 'U');
        store.setMsg_AttachStart(i == 2 ? 1 : 0);
        store.setMsg_AttachEnd(i == 2 ? 2 : 0);
        store.AddMessage();
    }
    // The default argument is an empty std::function, and calling that would throw.
    if (after)
        after(store);
    return { readFile(dir + QStringLiteral("m0.idx")), readFile(dir + QStringLiteral("m0.mbx")) };
}

// Overwrites width bytes in place, lowest byte first: 258 in two bytes becomes 02 01. The range
// must already lie inside idx, because nothing here makes it longer.
void putCounter(QByteArray &idx, int offset, qint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        idx[offset + i] = char((value >> (8 * i)) & 0xff);
}

void mailboxSeeds()
{
    const QString t = QStringLiteral("mailbox");
    seed(t, QStringLiteral("empty"), 0, mailBox(0).input());
    const Box three = mailBox(3);
    seed(t, QStringLiteral("three_messages"), 0, three.input());
    // Sets every bit that changes the mailbox, so one input goes through add, flag and delete,
    // both moves and compaction in that order.
    seed(t, QStringLiteral("three_messages_every_change"), char(4 | 8 | 16 | 32 | 64),
        three.input());
    // The value may be negative where char is signed, but the harness reads the byte as unsigned
    // and sees 128 again.
    seed(t, QStringLiteral("three_messages_folder_check"), char(128), three.input());
    // Bit 2 skips the recovery, so the add and the delete work on files that no start-up pass has
    // touched.
    seed(t, QStringLiteral("three_messages_no_recovery"), char(2 | 4 | 8), three.input());
    // Removes the middle message and does not compact, so the files are taken as the delete left
    // them.
    seed(t, QStringLiteral("waste_after_delete"), 0, mailBox(3, [](TNMailBox &store) {
        store.setMsg_Number(2);
        store.DeleteMessage();
    }).input());
    // No separator follows the index, so the harness finds a single part and writes no message
    // file.
    seed(t, QStringLiteral("index_only"), 0, three.idx);
    // The index is packed as usual, but mode 1 keeps the harness from writing it, which leaves
    // m0.mbx alone in the folder.
    seed(t, QStringLiteral("message_file_only"), 1, three.input());

    // Damage a start meets: an append cut short, and headers that disagree with the records.
    Box cut = mailBox(2);
    // Record 0 is the header, so 3 * RecordSize is where the third message's record starts. The
    // result has a header written for two messages with three records behind it.
    cut.idx += three.idx.mid(3 * MsgIndexRec::RecordSize);
    cut.mbx = three.mbx;
    seed(t, QStringLiteral("append_cut_short"), 0, cut.input());
    Box zero = three;
    // The replacement is as long as the header, so the message records keep their positions.
    zero.idx.replace(0, MsgIndexRec::RecordSize, QByteArray(MsgIndexRec::RecordSize, '\0'));
    seed(t, QStringLiteral("zero_header"), 0, zero.input());
    Box low = three;
    // The header now claims one message while three records follow.
    putCounter(low.idx, MsgIndexRec::CountOffset, 1, 2);
    seed(t, QStringLiteral("count_below_records"), 0, low.input());
    Box shortEnd = three;
    // Both size fields get the same wrong value, so they agree with each other and only the
    // records contradict them.
    putCounter(shortEnd.idx, MsgIndexRec::EndOffsetOffset, 10, 4);
    putCounter(shortEnd.idx, MsgIndexRec::BoxSizeOffset, 10, 4);
    seed(t, QStringLiteral("end_offset_short"), 0, shortEnd.input());
}

// ---------------------------------------------------------------------------
// attach.idx

QByteArray attachIndex(const std::function<void(TAttachmentManager &)> &fill)
{
    // Must stay above the manager, so that the folder is removed only after the manager is gone.
    Scratch s;
    TAttachmentManager store(s.path());
    fill(store);
    // The path comes from the manager itself, which chooses the folder below the scratch path.
    return readFile(store.AttachmentDirectory() + QLatin1String(TAttachmentManager::IndexFileName));
}

void attachmentSeeds()
{
    const QString t = QStringLiteral("attachments");
    // Nothing is added, so the seed holds just what the manager leaves on disk when it is created.
    seed(t, QStringLiteral("empty"), 0, attachIndex([](TAttachmentManager &) {}));
    const QByteArray three = attachIndex([](TAttachmentManager &store) {
        const QStringList names { QStringLiteral("report.pdf"), QStringLiteral("photo.jpg"),
            QStringLiteral("n\u00f6te.txt") };
        for (const QString &name : names) {
            TMIMEAttachment att;
            att.FileName = name;
            att.ContentType = QStringLiteral("application/octet-stream");
            att.Disposition = QStringLiteral("attachment");
            // Only a number for the record: no file of that size is written here.
            att.Size = 1234;
            store.AddAttachment(att);
        }
    });
    seed(t, QStringLiteral("three_owned"), 3, three);
    seed(t, QStringLiteral("three_owned_add_release"), char(3 | 4 | 8 | 16), three);
    seed(t, QStringLiteral("three_owned_files_missing"), 1, three);
    seed(t, QStringLiteral("user_file_and_owned"), char(1 | 4),
        attachIndex([](TAttachmentManager &store) {
            TMIMEAttachment user;
            user.FileName = QStringLiteral("cv.odt");
            // A location marks this entry as a file of the user's; the entries without one stand
            // for files the program owns.
            user.Location = QStringLiteral("/home/user/cv.odt");
            store.AddAttachment(user);
            TMIMEAttachment owned;
            owned.FileName = QStringLiteral("inline.png");
            owned.ContentType = QStringLiteral("image/png");
            owned.ContentID = QStringLiteral("part1@example.org");
            store.AddAttachment(owned);
        }));
    // A record written but never counted (a crash between the two writes).
    QByteArray uncounted = three;
    // The header says 2 while the bytes of all three records stay in place.
    uncounted.replace(0, AttachmentRecord::RecordSize, AttachmentRecord::encodeHeader(2));
    seed(t, QStringLiteral("append_cut_short"), 3, uncounted);
    seed(t, QStringLiteral("header_cut"), 0, three.left(100));
}

// ---------------------------------------------------------------------------
// address.bk

QByteArray addressBook(const QList<TAddressEntry> &entries)
{
    Scratch s;
    {
        TAddressBook book;
        book.setDirectory(s.path());
        for (const TAddressEntry &e : entries)
            book.AddEntry(e);
        // The inner block destroys the book before the file is read back.
        book.SaveToFile();
    }
    return readFile(s.path() + TAddressBook::FileName);
}

void addressBookSeeds()
{
    const QString t = QStringLiteral("addressbook");
    // The seed consists of the mode byte alone.
    seed(t, QStringLiteral("empty"), 0, QByteArray());
    // Each entry leaves other fields blank, and one has letters outside ASCII, so empty and
    // multi-byte fields both occur.
    const QByteArray three = addressBook({
        { QStringLiteral("Lee"), QStringLiteral("Ann"), QStringLiteral("ann@example.org"),
            QString(), QStringLiteral("annie"), QStringLiteral("Example Ltd") },
        { QStringLiteral("M\u00fcller"), QStringLiteral("J\u00fcrgen P."),
            QStringLiteral("jm@example.de"), QStringLiteral("j.mueller@work.example"), QString(),
            QString() },
        { QStringLiteral("Smith"), QStringLiteral("Bob"), QString(),
            QStringLiteral("bob@work.example"), QString(), QStringLiteral("Works") },
    });
    seed(t, QStringLiteral("three_entries"), 0, three);
    seed(t, QStringLiteral("three_entries_every_change"), 15, three);
    // The address comes to 70 characters: 18 before the x's, 40 of them and 12 after. The emoji
    // takes two UTF-16 units, so a cut made by units could split it.
    seed(t, QStringLiteral("long_names_cut"), 8,
        addressBook({ { QString(50, QChar(0x00e9)), QStringLiteral("\U0001F600 First"),
            QStringLiteral("very.long.address.%1@example.org").arg(QString(40, u'x')), QString(),
            QString(25, u'n'), QString() } }));
    // Keeps 672 bytes: two whole records and the first 100 bytes of the third.
    seed(t, QStringLiteral("partial_last_record"), 0, three.left(2 * 286 + 100));
}

// ---------------------------------------------------------------------------
// Settings file

void settingsSeeds()
{
    const QString t = QStringLiteral("settings");
    Scratch s;
    const QString path = s.path() + QStringLiteral("mavrel.ini");
    {
        SettingsStore store(path);
        // Destroyed before the store, as it is declared after it; both are gone when the block
        // ends, and only then is the file read.
        SettingsStore::Batch batch(store);
        store.writeString(
            QStringLiteral("Mailboxes"), QStringLiteral("m0"), QStringLiteral("Inbox"));
        store.writeString(
            QStringLiteral("Mailboxes"), QStringLiteral("m1"), QStringLiteral("Sent"));
        store.writeString(
            QStringLiteral("Mailboxes"), QStringLiteral("m2"), QStringLiteral("Trash"));
        // The spaces at both ends are part of the value; a reader that trims would lose them.
        store.writeString(
            QStringLiteral("User"), QStringLiteral("Name"), QStringLiteral(" J\u00fcrgen "));
        // Holds characters that have a meaning in a settings file: an equals sign, brackets, a
        // backslash and a tab.
        store.writeString(QStringLiteral("User"), QStringLiteral("RetAddress"),
            QStringLiteral("a=b [c] \\ d\te"));
        store.writeInteger(QStringLiteral("POP3"), QStringLiteral("Port"), 995);
        store.writeInteger(QStringLiteral("Options"), QStringLiteral("AutoCheckMinutes"), 30);
        store.writeInteger(QStringLiteral("Mailbox"), QStringLiteral("LastMailbox"), -1);
        store.writeInteger(QStringLiteral("Mailbox"), QStringLiteral("NrOfOpenMailboxes"), 2);
        // Text that looks like a typed value but was written as a string.
        store.writeString(
            QStringLiteral("Options"), QStringLiteral("Browser"), QStringLiteral("dword:7"));
        // The length is given because the bytes start with NUL; without it QByteArray would stop
        // there and be empty.
        store.writeBytes(QStringLiteral("Passwords"), QStringLiteral("#key;"),
            QByteArray("\x00\x01\xff\xfe\r\n", 6));
        // Here the section name itself holds the characters that delimit sections and keys, and
        // the value holds a line break.
        store.writeString(QStringLiteral("Sig=na[ture]"), QStringLiteral("Text"),
            QStringLiteral("line 1\nline 2"));
    }
    const QByteArray file = readFile(path);
    seed(t, QStringLiteral("typical"), 0, file);
    seed(t, QStringLiteral("typical_every_step"), 7, file);
    // Takes five bytes off the end, so the last line is incomplete.
    seed(t, QStringLiteral("cut_off_line"), 0, file.left(file.size() - 5));
    seed(t, QStringLiteral("byte_order_mark"), 0, QByteArray("\xef\xbb\xbf") + file);
    // Works on a copy, since replace changes the array it is called on and file is const.
    seed(t, QStringLiteral("crlf_lines"), 4, QByteArray(file).replace("\n", "\r\n"));
    seed(t, QStringLiteral("empty"), 0, QByteArray());
}

// ---------------------------------------------------------------------------
// Identifier files and the receive log

void uidlSeeds()
{
    const QString t = QStringLiteral("uidl");
    const QByteArray list("1a2b3c\r\nAAA-bbb\r\n<x@example.org>\r\n");
    seed(t, QStringLiteral("list_only"), 0, list);
    // Mixes the line ends: a lone CR, a lone LF, CR LF, an empty line, and a last identifier with
    // no end at all.
    seed(t, QStringLiteral("list_lone_ends_append"), 2, QByteArray("one\rtwo\nthree\r\n\r\nfour"));

    Scratch s;
    // The folder needs real messages, because the Storing entries below must carry the offset and
    // headers of something that is there.
    const QList<UidlFolder::Message> messages = UidlFolder::build(s.path());
    const QString dir = s.path() + QStringLiteral("mailbox/");
    // Builds one log entry. message is an index from 0 into messages, so 0 is message 1; -1 leaves
    // the mailbox fields at their defaults. Fetching entries pass the first attachment number with
    // 0 as the last.
    auto entry
        = [&](TReceiveJournal::Step step, const QString &id, int first, int last, int message) {
              TReceiveJournal::Entry e;
              e.step = step;
              e.identifier = id;
              e.attachFirst = first;
              e.attachLast = last;
              if (message >= 0) {
                  const UidlFolder::Message &m = messages.at(message);
                  e.mailBoxName = UidlFolder::mailBoxName();
                  e.offset = m.offset;
                  e.from = m.from;
                  e.subject = m.subject;
                  e.date = m.date;
              }
              return e;
          };
    using Step = TReceiveJournal::Step;
    auto log = [&](const QList<TReceiveJournal::Entry> &entries) {
        // All logs share this folder, so the previous one is removed first; otherwise its entries
        // could end up in the next seed.
        QFile::remove(dir + QStringLiteral("uidl.jnl"));
        {
            // The block destroys the journal before its file is read.
            TReceiveJournal journal(dir, UidlFolder::uidlFileName());
            for (const TReceiveJournal::Entry &e : entries)
                journal.append(e, true);
        }
        return readFile(dir + QStringLiteral("uidl.jnl"));
    };
    // Message 1 stored and noted, message 2 stored but the pass cut before its note.
    const QByteArray stored = log({ entry(Step::Fetching, QStringLiteral("id-1"), 1, 0, -1),
        entry(Step::Storing, QStringLiteral("id-1"), 1, 2, 0),
        entry(Step::Stored, QStringLiteral("id-1"), 0, 0, -1),
        entry(Step::Storing, QStringLiteral("ID 2%"), 0, 0, 1) });
    // id-1 runs through all its steps, while "ID 2%" stops at Storing. Its space and percent sign
    // test how an identifier is kept apart from the space-separated fields around it.
    seed(t, QStringLiteral("stored_and_committed"), 0, FuzzFiles::join({ list, stored }));
    // A message dropped by a filter, then one cut short while its attachments came in.
    const QByteArray cut = log({ entry(Step::Fetching, QStringLiteral("id-9"), 1, 0, -1),
        entry(Step::Dropped, QStringLiteral("id-9"), 1, 2, -1),
        entry(Step::Fetching, QStringLiteral("id-10"), 3, 0, -1) });
    seed(t, QStringLiteral("dropped_then_cut_fetching"), 2, FuzzFiles::join({ list, cut }));
    // A storing entry whose append never reached the mailbox, and a torn last line.
    TReceiveJournal::Entry elsewhere = entry(Step::Storing, QStringLiteral("id-5"), 2, 3, 1);
    // Replaces the offset taken from the real message, so the entry no longer points at it.
    elsewhere.offset = 77;
    seed(t, QStringLiteral("storing_not_committed_torn"), 0,
        FuzzFiles::join({ list,
            log({ entry(Step::Fetching, QStringLiteral("id-5"), 2, 0, -1), elsewhere })
                + QByteArray("stored id-5 0 0  -1   ") }));
    // The same entries without their checksums, for the mode that adds them.
    QByteArray bare;
    // The log ends in a newline, so split gives an empty last piece, which is skipped. The
    // checksum is the last field: cutting at the final space turns "a b 1f" into "a b", and the
    // newline is put back.
    for (const QByteArray &line : stored.split('\n')) {
        if (!line.isEmpty())
            bare += line.left(line.lastIndexOf(' ')) + '\n';
    }
    seed(t, QStringLiteral("stored_and_committed_bare"), 1, FuzzFiles::join({ list, bare }));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        // Tells wrong usage apart from a failed write, which exits with 1.
        return 2;
    }
    // Must come before the calls below, which write under this folder. Their order does not
    // matter, as each works in scratch folders of its own.
    g_out = QString::fromLocal8Bit(argv[1]);
    mailboxSeeds();
    attachmentSeeds();
    addressBookSeeds();
    settingsSeeds();
    uidlSeeds();
    return 0;
}
