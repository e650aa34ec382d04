// Fetch rate of GetMail from a local dovecot: N messages of about S bytes, left on the server,
// every line through the MIME decoder. Prints messages per second.
//
//   bench_pop3_fetch [count=2000] [bytes=20000] [security=0|1|2] [runs=3]

#include "core/net/getmail.h"
#include "dovecotfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <cstdio>

// Fills a local dovecot once and then fetches the whole mailbox in each run with a new GetMail.
// The decide callback counts the messages and answers Skip, and an event loop carries the fetch
// until OnDone ends it. A run that reports an error or a wrong count prints its figures and then
// ends the program with exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() falls back to the default only when the argument is missing; text that is no number
    // becomes 0.
    const int count = args.value(1, QStringLiteral("2000")).toInt();
    const int bytes = args.value(2, QStringLiteral("20000")).toInt();
    const int security = args.value(3, QStringLiteral("0")).toInt();
    const int runs = args.value(4, QStringLiteral("3")).toInt();

    // The server outlives all the runs, so each one fetches the same messages.
    DovecotFixture dovecot;
    if (!dovecot.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
        return 1;
    }
    QElapsedTimer fill;
    fill.start();
    dovecot.addMessages(count, bytes);
    qint64 total = 0;
    // The message size asked for is only approximate, so the MB/s figure rests on the real file
    // sizes.
    for (const QString &file : dovecot.messageFiles())
        total += QFileInfo(file).size();
    std::printf("%d messages, %.1f MB in the maildir (filled in %.1f s), security %d\n", count,
        total / 1e6, fill.elapsed() / 1000.0, security);

    for (int run = 1; run <= runs; ++run) {
        GetMail mail;
        mail.connection().setMail_Server(dovecot.host());
        // Only SecurityTls connects to the port that speaks TLS from the first byte; the other two
        // values use the plain POP3 port.
        mail.connection().setMail_Port(
            security == SecurityTls ? dovecot.pop3sPort() : dovecot.pop3Port());
        mail.connection().setSecurity(security);
        mail.connection().setAcceptedFingerprints({ dovecot.certificateFingerprint() });
        mail.setUser_ID(dovecot.user());
        mail.setUser_Password(dovecot.password());
        int loaded = 0;
        int errors = 0;
        // The comma operator counts the message first and then returns the decision, so loaded
        // ends up as the number of messages GetMail asked about.
        mail.decide = [&](const TReceivedMessage &) { return ++loaded, Pop3Decision::Skip; };
        QObject::connect(&mail, &GetMail::OnMailError, &mail, [&](int code, const QString &text) {
            ++errors;
            std::fprintf(stderr, "error %d %s\n", code, qPrintable(text));
        });
        QEventLoop loop;
        // Connected before the fetch starts, so that its end is not missed; exec() then returns on
        // OnDone and the clock covers the time from start to done.
        QObject::connect(&mail, &GetMail::OnDone, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        mail.start();
        loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::printf("run %d: %d messages in %.2f s: %.0f messages/s, %.1f MB/s%s\n", run, loaded,
            seconds, loaded / seconds, total / 1e6 / seconds, errors ? " (errors)" : "");
        if (errors || loaded != count)
            return 1;
    }
    return 0;
}
