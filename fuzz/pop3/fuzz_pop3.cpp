// libFuzzer harness: arbitrary bytes as what a POP3 server sends. Each line goes through the
// pure reply rules, and the whole stream, cut into chunks, drives GetMail over an in-memory
// socket, with the owner's answers picked by the first byte.

#include "common/fuzzlines.h"
#include "common/fuzzsession.h"
#include "core/net/getmail.h"
#include "core/net/pop3reply.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

using FuzzLines::check;

// Parses every line on its own, including those a session would never reach because the client had
// already stopped.
void pureRules(QByteArrayView stream)
{
    FuzzLines::forEach(stream, [](QByteArrayView line) {
        const Pop3Reply reply = Pop3Reply::parse(line);
        check(reply.line.size() == line.size());
        const Pop3::MultiLine ml = Pop3::multiLine(line);
        // A data line may lose one byte at most, the leading dot that POP3 doubles: "..a" stands
        // for ".a".
        check(ml.end || ml.data.size() >= line.size() - 1);
        check(Pop3::octets(line).size() <= 99);
        if (const auto count = Pop3::statCount(line))
            check(*count >= 0);
        const Pop3::UidlLine entry = Pop3::uidlLine(line);
        check(!entry.valid || entry.number > 0);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The session run processes posted events, which needs an application object; static keeps it
    // alive for every input.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzSession::Input in(data, size);
    if (!in.valid)
        return 0;
    const uint8_t mode = in.mode;
    pureRules(in.stream);

    auto *transport = new FakeTransport;
    transport->recordWritten = false;
    transport->onWrite = [](const QByteArray &data) {
        check(data.endsWith("\r\n") && data.size() <= 255);
        // The only CR and LF are the last two bytes, so a write holds exactly one command. A line
        // break inside it would make the server read two.
        check(data.indexOf('\r') == data.size() - 2 && data.indexOf('\n') == data.size() - 1);
    };
    GetMail mail(nullptr, transport);
    mail.connection().setMail_Server(QStringLiteral("127.0.0.1"));
    mail.setUser_ID(QStringLiteral("joe"));
    mail.setUser_Password(QStringLiteral("secret"));
    // FuzzSession::run tests the same two bits, so client and transport agree on when the
    // handshake happens.
    mail.connection().setSecurity(mode & 3);
    mail.connection().setIdleTimeout(0);
    if (mode & 4)
        mail.setUIDLList({ QStringLiteral("a"), QStringLiteral("B") });
    int loaded = 0;
    QObject::connect(&mail, &GetMail::OnMailError, &mail, [&](int code, const QString &) {
        check(code > 0 && code <= MailError::MessageTooLarge && code != 14);
    });
    QObject::connect(&mail, &GetMail::OnMailInfo, &mail, [&](int code, const QString &text) {
        // Changes the option from inside the signal, while the session is running.
        if (code == 8 && text == QStringLiteral("0") && (mode & 8))
            mail.setOpt_Preview(true);
        // Stops only after decide has seen a complete message.
        if (code == 4 && (mode & 64) && loaded > 0)
            mail.Stop();
    });
    // For headers, bit 16 wins over bit 32: a mode with both skips there, yet deletes a message
    // that arrives whole.
    mail.decide = [&](const TReceivedMessage &message) {
        if (message.headersOnly) {
            return (mode & 16) ? Pop3Decision::Skip
                : (mode & 32)  ? Pop3Decision::Delete
                               : Pop3Decision::Fetch;
        }
        ++loaded;
        return (mode & 32) ? Pop3Decision::Delete : Pop3Decision::Skip;
    };

    // With STARTTLS the handshake completes once, after the first chunk; run itself completes it
    // for immediate TLS.
    FuzzSession::run(mail, *transport, in, [&](qsizetype at) {
        if ((mode & 3) == SecurityStartTls && at == 0)
            transport->handshakeDone();
    });
    return 0;
}
