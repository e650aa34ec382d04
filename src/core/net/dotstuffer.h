#pragma once

// DotStuffer: message data on its way to the wire after DATA. Every line that starts with "."
// gets a second one (RFC 5321 section 4.5.2) and every line ends in CR LF, however the data is
// cut into blocks; finish() closes the last line and adds the final ".".

#include <QByteArray>
#include <QByteArrayView>

class DotStuffer
{
public:
    // The wire form of the next block. A CR at the block's end waits for the next block to
    // see whether an LF follows.
    QByteArray feed(QByteArrayView data);
    // What is still held, a line end when the data did not end with one, and ".\r\n".
    QByteArray finish();
    void reset() { *this = DotStuffer(); }

private:
    bool m_atLineStart = true;
    bool m_pendingCr = false;
};
