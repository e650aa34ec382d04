#include "core/net/dotstuffer.h"

QByteArray DotStuffer::feed(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 64 + 4);
    for (const char c : data) {
        if (m_pendingCr) {
            m_pendingCr = false;
            // CR LF, or a bare CR that ends its line as well (RFC 5321 section 2.3.8).
            out += "\r\n";
            m_atLineStart = true;
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            m_pendingCr = true;
            continue;
        }
        if (c == '\n') {
            out += "\r\n";
            m_atLineStart = true;
            continue;
        }
        if (m_atLineStart && c == '.')
            out += '.';
        out += c;
        m_atLineStart = false;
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
