// A check of N messages of about S bytes (a third with an attachment) from a local dovecot
// into an empty inbox, through the main window's Check command with the "Getting Mail"
// window shown (offscreen), side by side with fetchmail delivering the same mailbox with
// --mda to a file and with a bare RETR loop (pop3_baseline.py, Python's poplib).
//
//   bench_receive [count=2000] [bytes=20000] [runs=2]

#include "core/session/mailsession.h"
#include "core/settings/settings.h"
#include "core/store/mailbox.h"
#include "dovecotfixture.h"
#include "receivetestkit.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"
#include "ui/receive/getmailform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Times the "Getting Mail" windows from shown to hidden.
class PassClock : public QObject
{
public:
    // The sum over all windows seen, so a check that opens several of them is covered too.
    qint64 nanoseconds = 0;

protected:
    // Installed on the application, it sees the events of each object in the main thread. It
    // returns false so that the events still reach their targets.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (qobject_cast<TGetMailForm *>(watched)) {
            if (event->type() == QEvent::Show)
                m_clock.start();
            else if (event->type() == QEvent::Hide && m_clock.isValid())
                nanoseconds += m_clock.nsecsElapsed();
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
};

// The outcome of one run. passSeconds is the part of the time a "Getting Mail" window was shown;
// the other programs have no such part and set it equal to seconds. The zeros remain when a run
// could not be started.
struct Result
{
    double seconds = 0;
    double passSeconds = 0;
    int messages = 0;
};

// Runs one check in a program folder of its own, so each run starts with an empty inbox. The
// settings are stored before the session is created, so that it finds the account in place.
// addSenders switches AutoAddAddress, which shows what collecting the senders costs.
Result runMavrel(const DovecotFixture &dovecot, bool addSenders)
{
    Result r;
    TempProgramFolder folder;
    changeStoredSettings([&](TSettings &settings) {
        settings.Name = QStringLiteral("Joe Example");
        settings.ID = dovecot.user();
        settings.RetAddress = QStringLiteral("joe@example.org");
        settings.SMTPServer = dovecot.host();
        settings.POP3Server = dovecot.host();
        settings.POP3Port = dovecot.pop3Port();
        settings.POP3Password = dovecot.password();
        settings.DeleteFromHost = false; // the same mailbox serves every run
        settings.AutoAddAddress = addSenders;
    });
    MailSession session;
    TMailMainForm::Options options;
    options.showSplash = false;
    TMailMainForm window(session, options);
    window.show();
    // Waits up to 20 s while events are handled, so that the work of starting up does not fall
    // into the timed check. If the start does not finish, the result stays all zeros.
    if (!QTest::qWaitFor([&] { return window.startupDone(); }, 20000))
        return r;
    PassClock passClock;
    // Installed only now, so that just the windows of this check are timed.
    qApp->installEventFilter(&passClock);
    auto *button = window.findChild<QToolButton *>(QStringLiteral("CheckMailBtn"));
    QElapsedTimer clock;
    clock.start();
    // The clock is read as soon as click() returns, so the figure relies on the Check command
    // running to its end inside the click.
    button->click();
    r.seconds = clock.nsecsElapsed() / 1e9;
    qApp->removeEventFilter(&passClock);
    r.passSeconds = passClock.nanoseconds / 1e9;
    // The count comes from the mailbox itself, so it shows what was stored and not just what was
    // fetched.
    session.mailbox().setCurrentMailBoxNumber(1);
    r.messages = session.mailbox().CurrentMailBoxMessages();
    return r;
}

// Lets fetchmail deliver the mailbox to a file through cat, with a configuration written for this
// run. The result covers the whole process, its start included, and the messages are counted in
// the delivered file afterwards.
Result runFetchmail(const QString &program, const DovecotFixture &dovecot)
{
    Result r;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("delivered.mbox"));
    const QString rc = dir.filePath(QStringLiteral("fetchmailrc"));
    QFile f(rc);
    if (!f.open(QIODevice::WriteOnly))
        return r;
    // "keep" leaves the messages on the server for the next run, and "fetchall" also takes those
    // the server marks as seen, so that later runs do not come back empty. The empty sslproto
    // keeps the connection from being upgraded to TLS.
    f.write("set no syslog\n"
            "poll "
        + dovecot.host().toUtf8() + " port " + QByteArray::number(dovecot.pop3Port())
        + " protocol pop3 no dns\n"
          "  user \""
        + dovecot.user().toUtf8() + "\" there with password \"" + dovecot.password().toUtf8()
        + "\" is \"root\" here\n"
          "  options keep fetchall sslproto ''\n");
    f.close();
    // fetchmail refuses a configuration file that others may read, since it can hold a password.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point to the temporary folder, so that the user's own fetchmail files are
    // neither used nor changed.
    env.insert(QStringLiteral("FETCHMAILHOME"), dir.path());
    env.insert(QStringLiteral("HOME"), dir.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    // With --nodetach fetchmail stays in the foreground; otherwise the process could end, and the
    // clock stop, before the mail is delivered.
    p.start(program,
        { QStringLiteral("--fetchmailrc"), rc, QStringLiteral("--nodetach"),
            QStringLiteral("--silent"), QStringLiteral("--mda"), QStringLiteral("cat >> ") + out });
    p.waitForFinished(600000);
    r.seconds = clock.nsecsElapsed() / 1e9;
    r.passSeconds = r.seconds;
    // A failure is reported but the result is kept, so the message count still shows how far
    // fetchmail came.
    if (p.exitCode() != 0)
        std::fprintf(stderr, "fetchmail exit %d: %s\n", p.exitCode(), p.readAll().constData());
    QFile mbox(out);
    if (mbox.open(QIODevice::ReadOnly)) {
        const QByteArray data = mbox.readAll();
        // Counts the test messages by their Message-ID line. One at the very start of the file has
        // no newline before it and is added separately: a file that begins with the header and
        // holds two more gives 2 + 1 = 3.
        r.messages = static_cast<int>(
            data.count("\nMessage-ID: <m") + (data.startsWith("Message-ID: <m") ? 1 : 0));
    }
    return r;
}

// STAT and RETR of every message and QUIT, nothing kept: what the protocol itself costs.
Result runBareLoop(const DovecotFixture &dovecot)
{
    Result r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The python3 first on the PATH may be a build of its own.
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(MAVREL_BENCH_SOURCE_DIR "/bench/receive/pop3_baseline.py"),
            QStringLiteral("--host"), dovecot.host(), QStringLiteral("--port"),
            QString::number(dovecot.pop3Port()), QStringLiteral("--user"), dovecot.user(),
            QStringLiteral("--password"), dovecot.password() });
    p.waitForFinished(600000);
    const QByteArray out = p.readAll();
    // "N messages, B bytes in S s": the script times connect .. QUIT itself.
    const QList<QByteArray> words = out.trimmed().split(' ');
    // "2000 messages, 41000000 bytes in 3.2 s" splits into seven words, with the count at index 0
    // and the seconds at index 5. As stderr is merged in, a warning changes the number of words
    // and the run is rejected.
    if (p.exitCode() != 0 || words.size() != 7) {
        std::fprintf(stderr, "the RETR loop failed: %s\n", out.constData());
        return r;
    }
    r.messages = words.at(0).toInt();
    // The script's own time is used, so the start of the Python interpreter does not count.
    r.seconds = words.at(5).toDouble();
    r.passSeconds = r.seconds;
    return r;
}

void print(const char *who, int run, const Result &r)
{
    std::printf("%-20s run %d: %5d messages in %6.2f s: %6.0f messages/s", who, run, r.messages,
        r.seconds, r.seconds > 0 ? r.messages / r.seconds : 0.0);
    // Shown only where the two times differ, which leaves it out for fetchmail and the bare loop,
    // whose passSeconds is a copy of seconds.
    if (r.passSeconds != r.seconds)
        std::printf("  (passes alone %.2f s, %.0f messages/s)", r.passSeconds,
            r.passSeconds > 0 ? r.messages / r.passSeconds : 0.0);
    std::printf("\n");
    // Each line appears as soon as its run is over, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

// min - median - max of the values (the median of an even count is the mean of the middle two).
void printSpread(const char *who, QList<double> seconds, const char *unit = "s")
{
    // A program that never ran, such as a fetchmail that is not installed, gets no line at all.
    if (seconds.isEmpty())
        return;
    std::sort(seconds.begin(), seconds.end());
    const qsizetype n = seconds.size();
    // The values 1, 2 and 3 give 2; the values 1, 2, 3 and 10 give (2 + 3) / 2 = 2.5.
    const double median
        = n % 2 ? seconds.at(n / 2) : (seconds.at(n / 2 - 1) + seconds.at(n / 2)) / 2;
    std::printf("%-20s %.2f - %.2f - %.2f %s over %lld runs\n", who, seconds.first(), median,
        seconds.last(), unit, static_cast<long long>(n));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin when it is created. A
    // value already set is kept, so the windows can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.value(1, QStringLiteral("2000")).toInt();
    const int bytes = args.value(2, QStringLiteral("20000")).toInt();
    const int runs = args.value(3, QStringLiteral("2")).toInt();

    DovecotFixture dovecot;
    if (!dovecot.start()) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
        return 1;
    }
    // Numbered from 1, so that the integer division count / 3 printed below matches the
    // attachments made here: 2000 messages have 666.
    for (int i = 1; i <= count; ++i)
        dovecot.addMessage(ReceiveTestKit::message(i, bytes, i % 3 == 0));
    qint64 total = 0;
    for (const QString &file : dovecot.messageFiles())
        total += QFileInfo(file).size();
    std::printf("%d messages (%d with an attachment), %.1f MB in the maildir\n", count, count / 3,
        total / 1e6);
    const QString fetchmail = QStandardPaths::findExecutable(QStringLiteral("fetchmail"));
    if (fetchmail.isEmpty())
        std::printf("fetchmail is not installed\n");
    QList<double> mavrel, noSenders, fetched, bare, toBare, toFetchmail;
    // Each round runs all the programs one after the other, so that the ratios compare times taken
    // close together.
    for (int run = 1; run <= runs; ++run) {
        const Result m = runMavrel(dovecot, true);
        print("Mavrel", run, m);
        const Result q = runMavrel(dovecot, false);
        print("(no AutoAddAddress)", run, q);
        // Stays at zero seconds without fetchmail, and the test further down then leaves out both
        // its time and its ratio.
        Result f;
        if (!fetchmail.isEmpty()) {
            f = runFetchmail(fetchmail, dovecot);
            print("fetchmail", run, f);
        }
        const Result b = runBareLoop(dovecot);
        print("bare RETR loop", run, b);
        mavrel.append(m.seconds);
        noSenders.append(q.seconds);
        if (f.seconds > 0) {
            fetched.append(f.seconds);
            // Above 1 means the check took longer: 4 s against 2 s gives 2.00 x. The test for more
            // than zero seconds also keeps the division valid.
            toFetchmail.append(m.seconds / f.seconds);
        }
        if (b.seconds > 0) {
            bare.append(b.seconds);
            toBare.append(m.seconds / b.seconds);
        }
    }
    printSpread("Mavrel", mavrel);
    printSpread("(no AutoAddAddress)", noSenders);
    printSpread("fetchmail", fetched);
    printSpread("bare RETR loop", bare);
    // Ratios of the same run, so that the machine's drift between runs cancels out.
    printSpread("Mavrel / bare loop", toBare, "x");
    printSpread("Mavrel / fetchmail", toFetchmail, "x");
    return 0;
}
