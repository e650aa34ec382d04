// Sending speed of SendMail beside the bare smtplib loop (smtp_baseline.py), both against the
// same discarding aiosmtpd sink in one run: one message with a 50 MB binary attachment (MB/s,
// peak RSS growth while sending) and 2000 messages of 20 KB (messages/s), one connection per
// message as the send window does, and over one kept connection.
//
//     bench_sendmail [--security 0|1|2] [--runs N] [--count N] [--attachment-mb N]
//                    [--no-baseline]

#include "../peakrss.h"
#include "core/mime/messageencoder.h"
#include "core/net/sendmail.h"
#include "smtppeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Takes the security mode from the peer's own options, so client and sink agree on it. The static
// keeps the fingerprint of the first peer passed in, which holds as long as the process uses a
// single peer, as main does.
void point(SendMail &mail, const SmtpPeer &peer)
{
    // Read once: the peer reads its certificate file each time it is asked.
    static const QString fingerprint = peer.certificateFingerprint();
    mail.setSMTP_Server(peer.host());
    mail.setSMTP_Port(peer.port());
    mail.connection().setSecurity(int(peer.options().security));
    mail.connection().setAcceptedFingerprints({ fingerprint });
    mail.setFROM_Address(QStringLiteral("sender@example.org"));
    mail.setFROM_Name(QStringLiteral("Sender"));
    mail.setListTo({ QStringLiteral("receiver@example.org|Receiver") });
}

// Sends what mail holds and waits for its end; false (with the error printed) when it failed.
bool send(SendMail &mail)
{
    QEventLoop loop;
    QString error;
    // A failure is just noted here and does not leave the loop, so the wait ends on OnDone in
    // either case.
    const auto onError = QObject::connect(
        &mail, &SendMail::OnMailError, &loop, [&](int code, const QString &text) {
            error = QStringLiteral("%1 %2").arg(code).arg(text);
        });
    const auto onDone = QObject::connect(&mail, &SendMail::OnDone, &loop, &QEventLoop::quit);
    // A quit() that came before exec() would be lost and the loop would go on waiting, so OnDone
    // has to arrive once the loop runs.
    mail.start();
    loop.exec();
    // The kept-connection loop passes the same client in again and again, and the error handler
    // writes to a local string, so both connections are cut before that string goes away.
    QObject::disconnect(onError);
    QObject::disconnect(onDone);
    if (!mail.Finished()) {
        std::fprintf(stderr, "send failed: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The text of a message of about `size` bytes, lines as the smtplib loop's.
QStringList textOf(int number, int size)
{
    QStringList lines;
    int length = 400; // about the header block Mavrel writes
    // A line counts as 76 bytes, its 74 characters and the CRLF. For size 20000 the loop stops
    // after 258 lines, at 400 + 258 * 76 = 20008.
    for (int line = 1; length < size; ++line) {
        // The filler alone is 84 characters, so the cut at 74 gives lines of equal length whatever
        // the numbers in front are.
        const QString text = QStringLiteral("Line %1 of message %2: ").arg(line).arg(number)
            + QStringLiteral("lorem ipsum ").repeated(7);
        lines << text.left(74);
        length += 76;
    }
    return lines;
}

// The bytes the encoder makes of the message mail holds.
qint64 encodedSize(const SendMail &mail, const QString &attachment)
{
    TOutgoingMessage m;
    m.fromAddress = mail.FROM_Address();
    m.to = { TRecipient::fromEntry(const_cast<SendMail &>(mail).ListTo().value(0)) };
    m.subject = mail.Subject();
    m.text = const_cast<SendMail &>(mail).MailText();
    if (!attachment.isEmpty())
        m.attachments = { { {}, TAttachmentEncoding::Automatic, {}, {}, {}, attachment } };
    qint64 total = 0;
    // The encoder hands out the message piece by piece and an empty piece ends it, so the size is
    // summed without joining the pieces.
    MessageEncoder enc(m, [](MessageEncoder::Event, const QString &) {});
    for (QByteArray piece; !(piece = enc.next()).isEmpty();)
        total += piece.size();
    return total;
}

// Asks for a single round, since main's run loop does the repeating and so lets the two senders
// take turns. The forwarded channels put the script's figures straight into this program's output.
void runBaseline(const SmtpPeer &peer, int security, int attachmentMb, int count)
{
    QProcess py;
    py.setProcessChannelMode(QProcess::ForwardedChannels);
    py.start(SmtpPeer::python(),
        { QStringLiteral(MAVREL_BENCH_SOURCE_DIR "/bench/smtp/smtp_baseline.py"),
            QStringLiteral("--port"), QString::number(peer.port()), QStringLiteral("--security"),
            QString::number(security), QStringLiteral("--runs"), QStringLiteral("1"),
            QStringLiteral("--attachment-mb"), QString::number(attachmentMb),
            QStringLiteral("--count"), QString::number(count) });
    // A failed or overlong baseline (30 minutes) is reported but does not end the benchmark; the
    // SendMail figures still follow.
    if (!py.waitForFinished(30 * 60 * 1000) || py.exitCode() != 0)
        std::fprintf(stderr, "the smtplib loop failed\n");
}

} // namespace

// An unknown option, or a last option lacking its value, is passed over. A value that is no number
// becomes 0, and a count or attachment size of 0 skips the matching SendMail part.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int security = 0;
    int runs = 3;
    int count = 2000;
    int attachmentMb = 50;
    bool baseline = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--security") && i + 1 < args.size())
            security = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--attachment-mb") && i + 1 < args.size())
            attachmentMb = args[++i].toInt();
        else if (args[i] == QLatin1String("--no-baseline"))
            baseline = false;
    }

    SmtpPeer::Options options;
    options.security = SmtpPeer::Security(security);
    options.discard = true;
    options.sizeLimit = 0;
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started(options);
    if (!peer->isRunning()) {
        std::fprintf(stderr, "the sink did not start: %s\n", qPrintable(peer->error()));
        return 1;
    }

    // Has to outlive the run loop, which attaches the same file in each run; the destructor
    // removes it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The fixed seed gives the same attachment bytes at each start of the program.
        QRandomGenerator random(1);
        QByteArray chunk(1000 * 1000, Qt::Uninitialized);
        for (int mb = 0; mb < attachmentMb; ++mb) {
            // The chunk of 1,000,000 bytes is filled as 250,000 words of 32 bits with no
            // remainder. MB is decimal here, as in the rates below.
            random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }

    for (int run = 1; run <= runs; ++run) {
        if (baseline)
            runBaseline(*peer, security, attachmentMb, count);
        std::printf("run %d (Mavrel, security %d, port %d)\n", run, security, peer->port());

        if (attachmentMb > 0) {
            SendMail mail;
            point(mail, *peer);
            mail.setSubject(QStringLiteral("A large attachment"));
            mail.setMailText({ QStringLiteral("The file is attached.") });
            mail.Attachments().append(path);
            // Done before the peak is reset and the clock started, so this extra encoding is not
            // timed.
            const qint64 wire = encodedSize(mail, path);
            if (!resetPeak())
                std::fprintf(stderr, "cannot reset the peak RSS: the growth is an upper bound\n");
            const qint64 before = peakKiB();
            QElapsedTimer t;
            t.start();
            if (!send(mail))
                return 1;
            const double s = t.nsecsElapsed() / 1e9;
            // Two rates, as the encoded message is not the size of its file: 68 MB carrying a 50
            // MB file in 2 s would print 34.0 and 25.0 MB/s.
            std::printf("  %d MB attachment: message %.1f MB; encode + send %.2f s: %.1f MB/s on "
                        "the wire, %.1f MB/s of attachment; peak RSS growth %.1f MB\n",
                attachmentMb, wire / 1e6, s, wire / 1e6 / s, attachmentMb / s,
                (peakKiB() - before) / 1024.0);
        }

        if (count > 0) {
            // Built ahead of both clocks, so making the texts is not part of either rate.
            QList<QStringList> texts;
            for (int i = 1; i <= count; ++i)
                texts << textOf(i, 20000);
            qint64 bytes = 0;
            {
                // Message 1 stands for all: the bodies are equally long, and the subject's number
                // adds at most 3 bytes up to message 2000.
                SendMail probe;
                point(probe, *peer);
                probe.setSubject(QStringLiteral("Message 1"));
                probe.setMailText(texts.first());
                bytes = encodedSize(probe, {});
            }
            // One connection per message, a new client each time, as the send window does.
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < count; ++i) {
                SendMail mail;
                point(mail, *peer);
                mail.setSubject(QStringLiteral("Message %1").arg(i + 1));
                mail.setMailText(texts[i]);
                if (!send(mail))
                    return 1;
            }
            double s = t.nsecsElapsed() / 1e9;
            std::printf("  %d messages of %lld bytes, a connection each: %.2f s: %.0f "
                        "messages/s (%.1f MB/s)\n",
                count, bytes, s, count / s, count * bytes / 1e6 / s);

            // One client over one kept connection.
            SendMail mail;
            point(mail, *peer);
            mail.setKeepConnectionOpen(true);
            t.start();
            for (int i = 0; i < count; ++i) {
                mail.setSubject(QStringLiteral("Message %1").arg(i + 1));
                mail.setMailText(texts[i]);
                // Dropped before the last send: with 2000 messages, i = 1999 gives 2000 < 2000, so
                // the connection is not asked to stay open with nothing left to send.
                mail.setKeepConnectionOpen(i + 1 < count);
                if (!send(mail))
                    return 1;
            }
            s = t.nsecsElapsed() / 1e9;
            std::printf("  %d messages of %lld bytes, one kept connection: %.2f s: %.0f "
                        "messages/s (%.1f MB/s)\n",
                count, bytes, s, count / s, count * bytes / 1e6 / s);
        }
        // The next run's smtplib process writes to the same output on its own; lines still
        // buffered here would come out after its figures.
        std::fflush(stdout);
    }
    peer->stop();
    const SmtpPeer::Stats stats = peer->discardedStats();
    // The sink serves both senders, so the totals include the smtplib loop's mail. SendMail's
    // share with the default options is 3 * (1 + 2000 + 2000) = 12003 messages.
    std::printf("sink: %lld messages, %.1f MB, %lld recipients\n", stats.messages,
        stats.bytes / 1e6, stats.recipients);
    return 0;
}
