// The program's start with 32767 messages in "Messages Received", whose window was open at the
// last close-down, beside the same start with an empty folder; splash off, the window shown,
// until its start-up work is done (the inbox window restored with its rows). Each folder is
// started once and closed down before the timed rounds; each round is a start and a close-down,
// only the start timed. "after a crash": the close-down's mark removed before each start. A
// start with a few more messages than the window shows tells what showing rows costs at all.
//
//   QT_QPA_PLATFORM=offscreen bench_startup [rounds=5] [empty|few|clean|crash]
//
// A start kind given as the second argument runs that kind alone (for a profiler).

#include "benchmailbox.h"
#include "benchspread.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/cleanclose.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int FewMessages = 60;

enum class Folder
{
    Empty,
    FewClean,
    FullClean,
    FullCrash,
};

// One start: the session and the window made, shown, its start-up work done; then the
// close-down. Returns the start's milliseconds.
double startOnce(bool openInbox)
{
    QElapsedTimer clock;
    clock.start();
    auto session = std::make_unique<MailSession>();
    TMailMainForm::Options options;
    options.showSplash = false;
    auto window = std::make_unique<TMailMainForm>(*session, options);
    window->show();
    if (!QTest::qWaitFor([&] { return window->startupDone(); }, 60000))
        qFatal("the start-up did not finish");
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (openInbox)
        window->OpenMailboxWindow(1);
    else if (window->findChildren<QMdiSubWindow *>().isEmpty())
        qFatal("the inbox window was not restored");
    window->close();
    window.reset();
    session.reset();
    return ms;
}

QList<double> run(Folder kind, int rounds)
{
    TempProgramFolder folder;
    changeStoredSettings([](TSettings &settings) {
        settings.Name = QStringLiteral("Joe Example");
        settings.ID = QStringLiteral("joe");
        settings.RetAddress = QStringLiteral("joe@example.org");
        settings.SMTPServer = QStringLiteral("127.0.0.1");
        settings.POP3Server = QStringLiteral("127.0.0.1");
        settings.AutoCheckStart = false;
        settings.SaveOpenWindows = true;
    });
    const QString mailbox = ProgramFolder::filePath(QStringLiteral("mailbox"));
    if (kind != Folder::Empty) {
        QDir().mkpath(mailbox);
        writeMailbox(mailbox, kind == Folder::FewClean ? FewMessages : 32767);
    }
    // The first start makes what is missing and opens the inbox window, which the close-down
    // records and every later start restores.
    startOnce(true);
    QList<double> times;
    for (int r = 0; r < rounds; ++r) {
        if (kind == Folder::FullCrash)
            QFile::remove(mailbox + QLatin1Char('/') + CleanClose::FileName);
        times.append(startOnce(false));
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    if (argc > 2) {
        const QByteArray only = argv[2];
        const Folder kind = only == "empty" ? Folder::Empty
            : only == "few"                 ? Folder::FewClean
            : only == "crash"               ? Folder::FullCrash
                                            : Folder::FullClean;
        std::printf("%s: %s ms\n", only.constData(), qPrintable(spread(run(kind, rounds), 1)));
        return 0;
    }
    const QList<double> empty = run(Folder::Empty, rounds);
    const QList<double> few = run(Folder::FewClean, rounds);
    const QList<double> clean = run(Folder::FullClean, rounds);
    const QList<double> crash = run(Folder::FullCrash, rounds);
    std::printf("start, min - median - max over %d rounds\n", rounds);
    std::printf("empty folder:                      %s ms\n", qPrintable(spread(empty, 1)));
    std::printf("%d messages, clean close-down:     %s ms (median %.2fx empty)\n", FewMessages,
        qPrintable(spread(few, 1)), median(few) / median(empty));
    std::printf(
        "32767 messages, clean close-down:  %s ms (median %.2fx empty, %.2fx %d messages)\n",
        qPrintable(spread(clean, 1)), median(clean) / median(empty), median(clean) / median(few),
        FewMessages);
    std::printf("32767 messages, after a crash:     %s ms (median %.2fx empty)\n",
        qPrintable(spread(crash, 1)), median(crash) / median(empty));
    return 0;
}
