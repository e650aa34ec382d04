// libFuzzer harness: arbitrary bytes as what an SMTP server sends. Each line goes through the
// reply parser and the address rules, the bytes through dot-stuffing cut at a point the input
// picks, and the whole stream, cut into chunks, drives SendMail over an in-memory socket.

#include "common/fuzzlines.h"
#include "common/fuzzsession.h"
#include "core/net/dotstuffer.h"
#include "core/net/sendmail.h"
#include "core/net/smtpreply.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

using FuzzLines::check;

void pureRules(QByteArrayView stream, qsizetype cut)
{
    FuzzLines::forEach(stream, [](QByteArrayView line) {
        const SmtpReply reply = SmtpReply::parse(line);
        check(reply.line.size() == line.size());
        check(reply.isMalformed() || (reply.code >= 200 && reply.code <= 559));
        check(reply.isMalformed() || reply.text.size() == std::max<qsizetype>(0, line.size() - 4));
        const QString address = QString::fromLatin1(line);
        if (!Smtp::addressProblem(address)) {
            for (const char c : line)
                check(c != '\r' && c != '\n' && c != '\0' && c != '<' && c != '>');
            check(line.contains('@'));
        }
    });

    // Stuffed data ends each line in CR LF, has no bare CR or LF, no lone "." before the end,
    // and un-stuffs to the data with its line ends made CR LF.
    DotStuffer stuffer;
    cut = std::min(cut, stream.size());
    QByteArray wire = stuffer.feed(stream.first(cut));
    wire += stuffer.feed(stream.sliced(cut));
    wire += stuffer.finish();
    check(wire.endsWith("\r\n.\r\n") || wire == ".\r\n");
    QByteArray unstuffed;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = wire.indexOf("\r\n", at);
        check(end >= 0);
        QByteArrayView line = QByteArrayView(wire).sliced(at, end - at);
        check(!line.contains('\r') && !line.contains('\n'));
        at = end + 2;
        if (line == ".") {
            check(at == wire.size());
            break;
        }
        if (line.startsWith('.'))
            line = line.sliced(1);
        unstuffed += line;
        unstuffed += "\r\n";
    }
    QByteArray normalized = stream.toByteArray().replace("\r\n", "\n");
    normalized.replace('\r', '\n');
    normalized.replace("\n", "\r\n");
    if (!normalized.isEmpty() && !normalized.endsWith("\r\n"))
        normalized += "\r\n";
    check(unstuffed == normalized);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzSession::Input in(data, size);
    if (!in.valid)
        return 0;
    const uint8_t mode = in.mode;
    pureRules(in.stream, in.chunking * 7);

    auto *transport = new FakeTransport;
    transport->recordWritten = false;
    bool inData = false;
    transport->onWrite = [&](const QByteArray &data) {
        if (inData)
            return;
        // Every command is one line of at most 512 bytes.
        check(data.endsWith("\r\n") && data.size() <= Smtp::maxCommandLine);
        check(data.indexOf('\r') == data.size() - 2 && data.indexOf('\n') == data.size() - 1);
        check(!data.contains("s3cret"));
        if (data == "DATA\r\n")
            inData = true;
    };
    SendMail mail(nullptr, transport);
    mail.setSMTP_Server(QStringLiteral("127.0.0.1"));
    mail.setFROM_Address(QStringLiteral("ann@example.org"));
    mail.setListTo({ QStringLiteral("a@x.org"), QStringLiteral("b@x.org|Bee") });
    if (mode & 4)
        mail.setListBcc({ QStringLiteral("c@x.org") });
    mail.setMailText({ QStringLiteral(".hello"), QStringLiteral("world") });
    mail.connection().setSecurity(mode & 3);
    mail.connection().setIdleTimeout(0);
    mail.setKeepConnectionOpen(mode & 64);
    if (mode & 8) {
        mail.setUser(QStringLiteral("joe"));
        mail.setPassword(QStringLiteral("s3cret"));
        mail.setAllowPlainAuth(true);
    }
    QObject::connect(&mail, &SendMail::OnMailError, &mail, [&](int code, const QString &) {
        check(code > 0 && code <= MailError::SmtpUnreadableAttachment && code != 14);
    });
    QObject::connect(&mail, &SendMail::OnMailInfo, &mail, [&](int code, const QString &text) {
        check(code != SendMailInfo::TextSent || !text.contains(QStringLiteral("s3cret")));
        if (code == SendMailInfo::RecipientNamed && (mode & 16))
            mail.cancel();
    });

    FuzzSession::run(mail, *transport, in, [&](qsizetype) {
        if ((mode & 32) && mail.isBusy())
            transport->acknowledge(1 << 20);
        if (mail.isBusy() && transport->calls.contains(QStringLiteral("tls 127.0.0.1"))
            && !transport->encryptedNow)
            transport->handshakeDone();
    });
    return 0;
}
