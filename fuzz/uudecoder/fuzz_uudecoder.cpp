// libFuzzer harness: arbitrary bytes as the text the UU-decoder is given, line by line and as
// a whole run on a scratch "uucode" folder.

#include "common/fuzzfiles.h"
#include "core/base/textlines.h"
#include "core/mime/uudecoder.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzFiles::Input input(data, size);
    if (!input.valid)
        return 0;
    for (const QByteArrayView line : TextLines::split(input.bytes)) {
        if (const std::optional<QByteArray> bytes = UUDecode::decodeLine(line)) {
            // A line gives at most what its length character declares.
            FUZZ_CHECK(bytes->size() <= 63);
            FUZZ_CHECK(bytes->isEmpty() || bytes->size() == ((line.front() - ' ') & 63));
        }
        QByteArray raw;
        if (UUDecode::parseBeginLine(line, &raw)) {
            FUZZ_CHECK(!raw.isEmpty());
            const QString name = UUDecode::outputName(raw);
            FUZZ_CHECK(!name.contains(u'/') && !name.contains(u'\\'));
            FUZZ_CHECK(name != u"." && name != u"..");
        }
    }
    if ((input.mode & 1) == 0)
        return 0;

    // The whole run: whatever the text, nothing is written outside the folder, nothing is
    // left but the input and at most one output, and that only when the run finished.
    const FuzzFiles::Folder &folder = FuzzFiles::Folder::fresh();
    folder.write(QStringLiteral("uucode/mavreltemp.uue"), input.bytes);
    if (input.mode & 2)
        folder.write(QStringLiteral("uucode/x"), "taken");
    const QString uucode = folder.path() + QStringLiteral("uucode");
    const UUDecode::Result result = UUDecode::decodeFile(uucode);
    const QStringList top
        = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    FUZZ_CHECK(top == QStringList { QStringLiteral("uucode") });
    QStringList inside
        = QDir(uucode).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    inside.removeAll(QStringLiteral("mavreltemp.uue"));
    if (input.mode & 2)
        FUZZ_CHECK(inside.removeAll(QStringLiteral("x")) == 1
            && folder.read(QStringLiteral("uucode/x")) == "taken");
    if (result.status == UUDecode::Status::Finished) {
        FUZZ_CHECK(inside == QStringList { result.outputName });
        FUZZ_CHECK(result.outputPath == uucode + u'/' + result.outputName);
    } else {
        FUZZ_CHECK(inside.isEmpty());
    }
    return 0;
}
