// libFuzzer harness: arbitrary bytes as the lines of one received message.

#include "core/mime/mimedecoder.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the owner behaves.
    const uint8_t mode = data[0];
    QByteArrayView in(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    TMimeDecoder dec;
    int open = 0;
    int fulls = 0;
    dec.OnAttachmentGetLocation = [&](TMIMEAttachment *a) {
        check(open == 0);
        ++open;
        // Writing to /dev/null keeps the run in memory; an empty Location drops the part.
        if (mode & 1)
            a->Location = QStringLiteral("/dev/null");
    };
    dec.OnAttachmentStored = [&](TMIMEAttachment *a) {
        check(open == 1);
        --open;
        check(a->Size >= 0);
    };
    if (mode & 2) {
        dec.setMailTextLimit(64);
        dec.OnMailTextFull = [&]() {
            ++fulls;
            return (mode & 4) != 0;
        };
    }

    dec.beginMessage();
    qsizetype start = 0;
    const qsizetype abortAt = (mode & 8) ? in.size() / 2 : -1;
    while (start <= in.size()) {
        qsizetype nl = in.indexOf('\n', start);
        if (nl < 0)
            nl = in.size();
        QByteArrayView line = in.sliced(start, nl - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!dec.feedLine(line))
            break;
        if (abortAt >= 0 && nl >= abortAt) {
            dec.abortMessage();
            check(open == 0);
            return 0;
        }
        start = nl + 1;
    }
    dec.endMessage();
    check(open == 0);
    qsizetype units = 0;
    for (const QString &l : dec.Mail_Text()) {
        check(!l.contains(QChar(0)));
        units += l.size() + 2;
    }
    if (mode & 2)
        check(dec.failed() || units <= 64 + 2 * 1024 * 1024 + 2);
    // A second message on the same decoder starts from nothing.
    dec.beginMessage();
    dec.feedLine("Subject: x");
    dec.endMessage();
    check(dec.Mail_Text().size() == 2 && dec.Mail_UIDL().isEmpty() && !dec.failed());
    return 0;
}
