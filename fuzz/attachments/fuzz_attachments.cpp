// libFuzzer harness: arbitrary bytes as "attach.idx". The input is a mode byte, then the
// index. The checker looks at it, the store loads it and reads its records, and the mode
// picks which data files exist and whether a new attachment is added and released.
//
// Mode bits: 1..3 data files a1 up to a3 exist, 4 add an attachment, 8 release it again,
// 16 the checker runs again after the store is done.

#include "common/fuzzfiles.h"
#include "core/store/attachments.h"
#include "core/store/foldercheck.h"

#include <QFileInfo>
#include <cstdint>
#include <limits>

namespace {

// Reading every record of a large index would only repeat the same steps.
constexpr int kMaxReads = 64;
constexpr qint64 kMaxIndex = 16 << 20;

// A data file that releasing a record may delete must lie in the scratch folder: a record
// from the input may name any path, and the store deletes what an owned record names.
bool insideFolder(const QString &path, const QString &attachDir)
{
    return path.startsWith(attachDir) && !path.contains(QStringLiteral("/../"))
        && !path.contains(QStringLiteral("/./")) && !path.endsWith(QStringLiteral("/.."));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    const QByteArrayView index = input.bytes;
    const FuzzFiles::Folder &folder = FuzzFiles::Folder::fresh();
    const QString attachDir = folder.path() + QStringLiteral("attach/");
    folder.write(QStringLiteral("attach/attach.idx"), index);
    for (int n = 1; n <= (input.mode & 3); ++n)
        folder.write(QStringLiteral("attach/a") + QString::number(n), "data");

    QList<MailBoxCheck::Problem> problems;
    const int checked = FolderCheck::checkAttachments(attachDir, problems);
    FUZZ_CHECK(checked >= -1);
    for (const MailBoxCheck::Problem &p : std::as_const(problems))
        FUZZ_CHECK(!p.text.isEmpty() && p.record >= -1 && (checked < 0 || p.record <= checked));

    TAttachmentManager store(folder.path());
    FUZZ_CHECK(store.Count() >= 0);
    const int reads = qMin(store.Count(), kMaxReads);
    for (int n = 1; n <= reads; ++n) {
        TMIMEAttachment att;
        store.ReadAttachment(n, att);
    }
    TMIMEAttachment none;
    FUZZ_CHECK(!store.ReadAttachment(0, none));
    if (store.Count() < std::numeric_limits<int>::max())
        FUZZ_CHECK(!store.ReadAttachment(store.Count() + 1, none));

    if (input.mode & 4) {
        TMIMEAttachment att;
        att.FileName = QStringLiteral("note.txt");
        att.ContentType = QStringLiteral("text/plain");
        att.Size = 4;
        const int n = store.AddAttachment(att);
        if (n > 0) {
            FUZZ_CHECK(n == store.Count() && att.Owned && insideFolder(att.Location, attachDir));
            TMIMEAttachment back;
            FUZZ_CHECK(store.ReadAttachment(n, back) && back == att);
            if (input.mode & 8) {
                folder.write(att.Location.mid(folder.path().size()), "data");
                FUZZ_CHECK(store.ReleaseAttachment(n, QString()));
                FUZZ_CHECK(!QFile::exists(att.Location));
                FUZZ_CHECK(store.ReadAttachment(n, back) && !back.Owned && back.Location.isEmpty());
            }
        }
    }
    // An index the store made sparse, by adding after a Count far beyond its records, would be
    // read whole by the checker.
    if ((input.mode & 16)
        && QFileInfo(attachDir + QStringLiteral("attach.idx")).size() <= kMaxIndex) {
        problems.clear();
        FolderCheck::checkAttachments(attachDir, problems);
    }
    return 0;
}
