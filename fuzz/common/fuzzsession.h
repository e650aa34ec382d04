#pragma once

// What the mail-client harnesses share: the input that stands for one session with a server,
// and the run that feeds it to a client over an in-memory socket.

#include "common/fuzzlines.h"
#include "core/net/lineconnection.h"
#include "faketransport.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <cstdint>

namespace FuzzSession {

// A byte that picks the owner's answers (its two low bits the security), a byte that picks how
// the server's bytes are cut into chunks, then those bytes.
struct Input
{
    Input(const uint8_t *data, size_t size)
    {
        if (size < 2)
            return;
        mode = data[0];
        chunking = data[1];
        stream = QByteArrayView(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
        valid = true;
    }
    bool valid = false;
    uint8_t mode = 0;
    uint8_t chunking = 0;
    QByteArrayView stream;
};

// Starts client, feeds it the server's bytes in chunks while it is busy (afterChunk(at) after
// each), then ends the session as a server that hangs up (mode bit 128) or an owner who
// cancels would. The client must have reported its end exactly once, with one error at most.
template<typename Client, typename AfterChunk>
void run(Client &client, FakeTransport &transport, const Input &in, AfterChunk &&afterChunk)
{
    int done = 0;
    int errors = 0;
    QObject::connect(&client, &Client::OnDone, &client, [&] { ++done; });
    QObject::connect(&client, &Client::OnMailError, &client, [&] { ++errors; });

    client.start();
    transport.accept();
    if ((in.mode & 3) == SecurityTls)
        transport.handshakeDone();
    const QByteArrayView stream = in.stream;
    const qsizetype step = 1 + in.chunking % 97 * (in.chunking > 200 ? 100 : 1);
    for (qsizetype at = 0; at < stream.size() && client.isBusy(); at += step) {
        transport.feed(stream.sliced(at, std::min(step, stream.size() - at)));
        afterChunk(at);
    }
    if (client.isBusy() && (in.mode & 128))
        transport.serverClose();
    if (client.isBusy())
        client.cancel();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    FuzzLines::check(done == 1);
    FuzzLines::check(errors <= 1);
}

} // namespace FuzzSession
