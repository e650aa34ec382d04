#include "core/net/dotstuffer.h"

QByteArray DotStuffer::feed(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 64 + 4);
    const char *p = data.data();
    const char *const end = p + data.size();
    while (p < end) {
        const char c = *p;
        if (m_pendingCr) {
            m_pendingCr = false;
            // CR LF, or a bare CR that ends its line as well (RFC 5321 section 2.3.8).
            out += "\r\n";
            m_atLineStart = true;
            if (c == '\n') {
                ++p;
                continue;
            }
        }
        if (c == '\r') {
            m_pendingCr = true;
            ++p;
            continue;
        }
        if (c == '\n') {
            out += "\r\n";
            m_atLineStart = true;
            ++p;
            continue;
        }
        if (m_atLineStart && c == '.')
            out += '.';
        m_atLineStart = false;
        // The rest of the line in one piece: a message is mostly long lines.
        const char *run = p + 1;
        while (run < end && *run != '\r' && *run != '\n')
            ++run;
        out.append(p, run - p);
        p = run;
    }
    return out;
}

QByteArray DotStuffer::finish()
{
    QByteArray out;
    if (m_pendingCr || !m_atLineStart)
        out += "\r\n";
    m_pendingCr = false;
    m_atLineStart = true;
    out += ".\r\n";
    return out;
}
