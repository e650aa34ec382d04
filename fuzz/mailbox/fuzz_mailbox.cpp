// libFuzzer harness: arbitrary bytes as the two files of a mailbox. The input is a mode byte,
// then the index and the message file (FuzzFiles layout; without a separator there is no
// message file). The store opens the folder as at a start, reads every message, and the mode
// picks what is changed afterwards; the checker looks at the files before and after.
//
// Mode bits: 1 no index file, 2 no start-up recovery (damage met while running), 4 add a
// message, 8 flag and delete message 1, 16 move the first and the last message to the other
// mailbox, 32 move the last message within its mailbox, 64 compact, 128 the whole folder
// check as the tool runs it.

#include "common/fuzzfiles.h"
#include "core/store/foldercheck.h"
#include "core/store/mailbox.h"
#include "core/store/mailboxcheck.h"
#include "core/store/storeerror.h"

#include <algorithm>
#include <cstdint>

namespace {

const QString kBox = QStringLiteral("m0");
const QString kOther = QStringLiteral("m1");

// The bytes of each message that the check found intact, sorted.
QList<QByteArray> intactMessages(const MailBoxCheck::Result &r, const QByteArray &mbx)
{
    QList<QByteArray> out;
    for (int k : r.intact) {
        TMsgIndexRec rec;
        MsgIndexRec::decode(
            QByteArrayView(r.index).sliced(qint64(k) * MsgIndexRec::RecordSize), rec);
        out.append(mbx.mid(rec.Offset, rec.Size));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool clean(const MailBoxCheck::Result &r)
{
    return r.idxExists && r.mbxExists && !r.damaged() && !r.hasLeftovers();
}

void readAll(TNMailBox &store)
{
    store.setCurrentMailBoxName(kBox);
    const TMsgIndexRecords records = store.ReadIndexRecords();
    FUZZ_CHECK(records.count() == store.CurrentMailBoxMessages());
    for (int k = 1; k <= records.count(); ++k) {
        store.setMsg_Number(k);
        FUZZ_CHECK(store.Msg_Number() == k);
        store.ReadMessage();
        for (const QString &line : store.Msg_Text())
            FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n') && !line.contains(QChar(0)));
    }
}

template<typename Step> bool attempt(Step step)
{
    try {
        step();
        return true;
    } catch (const StoreError &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QList<QByteArrayView> parts = FuzzFiles::split(input.bytes, 2);
    const FuzzFiles::Folder &folder = FuzzFiles::Folder::fresh();
    const QString programFolder = folder.path();
    const QString dir = programFolder + QStringLiteral("mailbox/");
    if (!(input.mode & 1))
        folder.write(QStringLiteral("mailbox/m0.idx"), parts.first());
    if (parts.size() == 2)
        folder.write(QStringLiteral("mailbox/m0.mbx"), parts.last());
    QDir().mkpath(dir);

    const MailBoxCheck::Result before = MailBoxCheck::checkMailBox(dir, kBox);
    const QList<QByteArray> keep
        = intactMessages(before, folder.read(QStringLiteral("mailbox/m0.mbx")));
    if (input.mode & 128) {
        const QStringList catalogue { kBox, kOther };
        FolderCheck::checkFolder(programFolder, &catalogue);
    }

    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Inbox"), QStringLiteral("m1=Trash") });
    if (!attempt([&] { store.setMailBoxDirectory(dir); }))
        return 0;
    const bool recovered = !(input.mode & 2) && attempt([&] { store.RecoverMailBoxes(); });
    // Start-up recovery of a mailbox that has both its files leaves it undamaged, keeps every
    // message the checker found intact, byte for byte, and leaves the next start nothing to
    // do but the removal of leftovers.
    bool sound = false;
    if (recovered && before.idxExists && before.mbxExists) {
        const MailBoxCheck::Result after = MailBoxCheck::checkMailBox(dir, kBox);
        if (after.idxExists && after.mbxExists) {
            FUZZ_CHECK(!after.damaged());
            const QList<QByteArray> kept
                = intactMessages(after, folder.read(QStringLiteral("mailbox/m0.mbx")));
            FUZZ_CHECK(std::includes(kept.begin(), kept.end(), keep.begin(), keep.end()));
            TNMailBox next;
            next.setMailBoxes(store.MailBoxes());
            next.setMailBoxDirectory(dir);
            FUZZ_CHECK(next.RecoverMailBoxes().isEmpty());
            FUZZ_CHECK(clean(MailBoxCheck::checkMailBox(dir, kBox)));
            sound = true;
        }
    }
    if (!attempt([&] { readAll(store); }))
        return 0;

    if (input.mode & 4) {
        const QStringList text { QStringLiteral("From: a@example.org"),
            QStringLiteral("Subject: fuzz"), QString(), QStringLiteral("body") };
        attempt([&] {
            store.setCurrentMailBoxName(kBox);
            const int count = store.CurrentMailBoxMessages();
            store.setMsg_Text(text);
            store.setMsg_Subject(QStringLiteral("fuzz"));
            store.setMsg_Flag('U');
            store.AddMessage();
            FUZZ_CHECK(store.CurrentMailBoxMessages() == count + 1);
            store.setMsg_Number(count + 1);
            store.ReadMessage();
            FUZZ_CHECK(store.Msg_Text() == text && store.Msg_Subject() == QStringLiteral("fuzz"));
        });
    }
    if (input.mode & 8) {
        attempt([&] {
            store.setCurrentMailBoxName(kBox);
            store.setMsg_Number(1);
            store.SetFlag('R');
            store.DeleteMessage();
        });
    }
    if (input.mode & 16) {
        attempt([&] {
            store.setCurrentMailBoxName(kBox);
            store.MoveMessages({ 1, store.CurrentMailBoxMessages() }, kOther);
        });
    }
    if (input.mode & 32) {
        attempt([&] {
            store.setCurrentMailBoxName(kBox);
            store.setMsg_Number(store.CurrentMailBoxMessages());
            store.MoveMessage(kBox);
        });
    }
    if (input.mode & 64) {
        attempt([&] {
            store.setCurrentMailBoxName(kBox);
            store.CompactMailBox();
            // Damage met on the way is repaired instead, and the compaction waits for a later
            // run: the waste may hold what the damage cost.
            FUZZ_CHECK(store.CurrentNMailBoxTrash() == 0 || store.wasRepaired(kBox));
        });
    }
    // Changes to a sound mailbox leave both mailboxes sound.
    if (sound && (input.mode & (4 | 8 | 16 | 32 | 64))) {
        FUZZ_CHECK(clean(MailBoxCheck::checkMailBox(dir, kBox)));
        FUZZ_CHECK(clean(MailBoxCheck::checkMailBox(dir, kOther)));
        attempt([&] { readAll(store); });
    }
    return 0;
}
