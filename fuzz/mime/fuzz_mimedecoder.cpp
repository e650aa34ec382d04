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

// Keeps nothing and checks the order of the steps; the mode decides what it refuses.
class CheckingSink : public TMimePartSink
{
public:
    explicit CheckingSink(uint8_t mode) : m_mode(mode) { }
    bool beginPart(const TMIMEAttachment &part) override
    {
        check(!open);
        check(part.Size == 0 && part.Location.isEmpty() && !part.Owned);
        // Declining every part drops them all.
        open = (m_mode & 1) != 0;
        m_bytes = 0;
        return open;
    }
    bool write(QByteArrayView data) override
    {
        check(open && !data.isEmpty() && data.size() <= 256 * 1024);
        m_bytes += data.size();
        // A sink that fills up refuses the rest of a part.
        if ((m_mode & 16) && m_bytes > 512)
            open = false;
        return open;
    }
    bool endPart() override
    {
        check(open);
        open = false;
        return true;
    }
    QString errorText() const override { return {}; }

    bool open = false;

private:
    uint8_t m_mode;
    qint64 m_bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the owner behaves.
    const uint8_t mode = data[0];
    QByteArrayView in(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    TMimeDecoder dec;
    CheckingSink sink(mode);
    dec.setPartSink(&sink);
    int fulls = 0;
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
            check(!sink.open);
            return 0;
        }
        start = nl + 1;
    }
    dec.endMessage();
    check(!sink.open);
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
