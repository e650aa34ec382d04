// libFuzzer harness: arbitrary bytes as an account's identifier file "uidl.lst" and its receive
// log "uidl.jnl", in a program folder whose inbox holds two messages and whose attachment
// store owns three files. The input is a mode byte, then the two files (FuzzFiles layout;
// without a separator there is no log). Start-up recovery finishes the log; the identifier
// list is then read, written and read again.
//
// Mode bits: 1 each line of the log gets its right checksum appended (so the fuzzer reaches
// the fields behind it), 2 an identifier is appended to the list before the recovery.

#include "common/fuzzfiles.h"
#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/receivejournal.h"
#include "uidl/uidlfolder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <cstdint>
#include <map>

namespace {

// The log's own line check, so that the fuzzer's lines pass it.
QByteArray withChecksums(QByteArrayView log)
{
    QByteArray out;
    qsizetype start = 0;
    while (start < log.size()) {
        const qsizetype end = log.indexOf('\n', start);
        if (end < 0) {
            out += log.sliced(start);
            break;
        }
        const QByteArrayView content = log.sliced(start, end - start);
        out += content;
        out += ' ';
        out += QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(16);
        out += '\n';
        start = end + 1;
    }
    return out;
}

QStringList nonEmpty(QStringList lines)
{
    lines.removeAll(QString());
    return lines;
}

bool containsFolded(const QStringList &list, const QString &id)
{
    for (const QString &s : list) {
        if (s.toCaseFolded() == id.toCaseFolded())
            return true;
    }
    return false;
}

const std::map<QString, QByteArray> &startFolder()
{
    static const std::map<QString, QByteArray> files = [] {
        const FuzzFiles::Folder &folder = FuzzFiles::Folder::instance();
        folder.clear();
        UidlFolder::build(folder.path());
        return folder.snapshot();
    }();
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QList<QByteArrayView> parts = FuzzFiles::split(input.bytes, 2);
    const FuzzFiles::Folder &folder = FuzzFiles::Folder::instance();
    folder.restore(startFolder());
    const QString dir = folder.path() + QStringLiteral("mailbox/");
    const QString list = dir + UidlFolder::uidlFileName();
    folder.write(QStringLiteral("mailbox/") + UidlFolder::uidlFileName(), parts.first());
    if (parts.size() == 2)
        folder.write(QStringLiteral("mailbox/uidl.jnl"),
            (input.mode & 1) ? withChecksums(parts.last()) : parts.last().toByteArray());

    for (const QString &id : UidlFile::read(list))
        FUZZ_CHECK(!id.contains(u'\r') && !id.contains(u'\n'));
    if (input.mode & 2) {
        const QStringList before = UidlFile::read(list);
        FUZZ_CHECK(UidlFile::append(list, QStringLiteral("fuzz-new")));
        FUZZ_CHECK(UidlFile::read(list) == before + QStringList { QStringLiteral("fuzz-new") });
    }

    const QStringList before = UidlFile::read(list);
    const TReceiveJournal journal(dir, UidlFolder::uidlFileName());
    const QList<TReceiveJournal::Entry> entries = journal.read();
    {
        TNMailBox store;
        store.setMailBoxes({ UidlFolder::mailBoxName() + QStringLiteral("=Messages Received") });
        store.setMailBoxDirectory(dir);
        TAttachmentManager attachments(folder.path());
        const TReceiveRecovery result
            = RecoverReceivePass(store, attachments, UidlFolder::uidlFileName());
        FUZZ_CHECK(result.entries == entries.size());
        // The log is done with, the list only grows, and a message the log saw stored is known.
        FUZZ_CHECK(journal.isEmpty());
        const QStringList after = UidlFile::read(list);
        FUZZ_CHECK(after == before || after.mid(0, nonEmpty(before).size()) == nonEmpty(before));
        for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
            const TReceiveJournal::Entry &e = entries.at(i);
            // The list's writer keeps an identifier to one line.
            QString id = e.identifier;
            id.remove(u'\r').remove(u'\n');
            if (e.step == TReceiveJournal::Step::Storing && !id.isEmpty()
                && entries.at(i + 1).step == TReceiveJournal::Step::Stored)
                FUZZ_CHECK(containsFolded(after, id));
        }
        // Releasing never leaves an owned record without its file.
        for (int n = 1; n <= attachments.Count(); ++n) {
            TMIMEAttachment att;
            FUZZ_CHECK(attachments.ReadAttachment(n, att));
            FUZZ_CHECK(!att.Owned || QFileInfo::exists(att.Location));
        }
    }

    // Read, keep, write back: the list survives its own writer.
    const QStringList ids = UidlFile::read(list);
    TUIDLManager manager(list);
    for (const QString &id : ids)
        FUZZ_CHECK(!manager.IsNew(id));
    manager.Release();
    FUZZ_CHECK(UidlFile::read(list) == nonEmpty(ids));
    return 0;
}
