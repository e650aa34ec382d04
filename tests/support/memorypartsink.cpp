/*
 * Supplies messages to the MIME decoder and takes in the parts that come out. The sink follows one
 * part at a time through beginPart(), write() and endPart(), with m_open telling whether one is
 * under way. Breaches of that order are noted in violations, not asserted. A step made to fail
 * closes the part, so a further write() or endPart() for it counts as a breach.
 */
#include "memorypartsink.h"

#include "core/mime/mimedecoder.h"

#include <QFile>

namespace MimeFixtures {

QString folder()
{
    return qEnvironmentVariable("MAVREL_SOURCE_DIR") + QStringLiteral("/tests/mime/data/");
}

QByteArray read(const QString &name)
{
    QFile f(folder() + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QList<QByteArray> lines(const QByteArray &raw)
{
    // The final newline leaves an empty last piece, which is dropped: "a\r\nb\r\n" gives "a" and
    // "b". Empty input gives no lines.
    QList<QByteArray> out = raw.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QByteArray &l : out) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return out;
}

QList<QByteArray> largeThenSmall(const QByteArray &encoding, QByteArray &big)
{
    big = QByteArray(300 * 1024, '\0');
    // As 13 is odd, i * 13 runs through all 256 byte values before it repeats. Without base64 the
    // content is letters only, so no body line can look like a boundary.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(encoding == "base64" ? i * 13 : 'a' + i % 26);
    QList<QByteArray> msg { "Content-Type: multipart/mixed; boundary=q", "", "--q", "", "t", "--q",
        "Content-Type: application/octet-stream", "Content-Transfer-Encoding: " + encoding, "" };
    const QByteArray body = encoding == "base64" ? big.toBase64() : big;
    for (qsizetype i = 0; i < body.size(); i += 76)
        msg.append(body.mid(i, 76));
    msg += { "--q", "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "", "YWJj",
        "--q--" };
    return msg;
}

bool feed(TMimeDecoder &dec, const QList<QByteArray> &lines)
{
    dec.beginMessage();
    for (const QByteArray &l : lines) {
        // A refused line ends the run without endMessage().
        if (!dec.feedLine(l))
            return false;
    }
    dec.endMessage();
    return true;
}

} // namespace MimeFixtures

MemoryPartSink::Part *MemoryPartSink::open()
{
    if (!m_open || parts.isEmpty()) {
        violations.append(QStringLiteral("a step with no part open"));
        return nullptr;
    }
    // Points into parts, so it must not be kept across the next beginPart(), whose append may move
    // the elements.
    return &parts.last();
}

// Always returns false, so that a step can fail and return in one statement. The part stays in the
// list for the test to look at.
bool MemoryPartSink::fail(Part &p, const QString &why)
{
    m_open = false;
    p.failed = true;
    p.data.clear();
    m_error = why;
    return false;
}

bool MemoryPartSink::beginPart(const TMIMEAttachment &part)
{
    if (m_open)
        violations.append(QStringLiteral("part %1 begun while part %2 is open")
                              .arg(parts.size() + 1)
                              .arg(parts.size()));
    if (part.Size != 0 || !part.Location.isEmpty() || part.Owned)
        violations.append(
            QStringLiteral("part %1 begun with store fields set").arg(parts.size() + 1));
    m_error.clear();
    Part p;
    // Copies the attachment fields only; the sink's own counters and flags keep their defaults.
    static_cast<TMIMEAttachment &>(p) = part;
    parts.append(p);
    // A declined part is not a failed one: its failed flag stays false and errorText() stays
    // empty.
    if (declineAll) {
        m_open = false;
        return false;
    }
    // The part is already appended, so parts.size() is its number from 1, and a setting of 0
    // matches none.
    if (failBeginOf == parts.size())
        return fail(parts.last(), QStringLiteral("part %1 cannot begin").arg(parts.size()));
    parts.last().taken = true;
    m_open = true;
    return true;
}

bool MemoryPartSink::write(QByteArrayView data)
{
    Part *p = open();
    if (!p)
        return false;
    if (data.isEmpty())
        violations.append(QStringLiteral("an empty write"));
    ++p->writes;
    // Checked before the bytes are added: with a limit of 10 and 8 held, a write of 2 passes and
    // one of 3 fails.
    if (failWriteBeyond >= 0 && p->data.size() + data.size() > failWriteBeyond)
        return fail(*p, QStringLiteral("part %1 is full").arg(parts.size()));
    p->data += data;
    return true;
}

bool MemoryPartSink::endPart()
{
    Part *p = open();
    if (!p)
        return false;
    p->ended = true;
    if (failEndOf == parts.size())
        return fail(*p, QStringLiteral("part %1 cannot end").arg(parts.size()));
    p->Size = qint32(p->data.size());
    m_open = false;
    return true;
}
