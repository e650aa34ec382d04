// The hand-over of a compose request to the program already running on the same program
// folder: two objects in one test (the sender on a thread of its own, as a second process
// would block), and the real program started a second time.

#include "core/compose/composehandover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A request picked to show damage on the way: a quoted name with a comma in it, which splitting at
// commas would tear apart, text outside ASCII in a name, the subject and a path, and an empty line
// between two lines of text.
ComposeRequest sample()
{
    ComposeRequest r;
    r.to = { u"\"Smith, J\" <j@x>"_s, u"a@b"_s };
    r.cc = { u"Jürgen <j@y>"_s };
    r.subject = u"Grüße"_s;
    r.text = { u"one"_s, QString(), u"three"_s };
    r.attachments = { u"/tmp/ü.pdf"_s };
    return r;
}

// Runs `work` on a thread of its own while this thread's event loop serves the listener.
template<typename Work> auto offThread(Work work)
{
    // Starts as a default value, so the result type must be default constructible and assignable.
    decltype(work()) result {};
    bool done = false;
    std::thread thread([&] {
        result = work();
        done = true;
    });
    // qWait() runs the event loop in short turns. Going straight to join() would block the loop,
    // and the listener would never see the connection.
    while (!done)
        QTest::qWait(5);
    thread.join();
    return result;
}

} // namespace

// One object runs all the tests, so both temporary folders last for the whole run and socket paths
// come up again: several tests listen on folder "one". Each listener is a local of its test and is
// gone before the next one starts.
class TestComposeHandover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void requestReachesTheRunningInstance();
    void socketIsPrivateAndPerFolder();
    void noInstance();
    void noRuntimeFolder();
    void staleSocketIsReplaced();
    void secondListenerOnOneFolderFails();
    void damagedRequestIsRefused_data();
    void damagedRequestIsRefused();
    void secondProgramHandsOverAndExits_data();
    void secondProgramHandsOverAndExits();
    void secondProgramWithBadOptions();

private:
    // Only builds the path and creates nothing. Tests that start the real program make the folder
    // themselves.
    QString folder(const QString &name) const { return m_home.filePath(name); }

    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QByteArray m_savedRuntime;
};

// Runs before every test and every data row. Socket paths follow XDG_RUNTIME_DIR, so pointing it
// at a temporary folder keeps the tests apart from a program running in the user's own session.
void TestComposeHandover::init()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_home.isValid());
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
}

void TestComposeHandover::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

void TestComposeHandover::requestReachesTheRunningInstance()
{
    ComposeHandover running;
    QVERIFY2(running.listen(folder(u"one"_s)), qPrintable(running.errorString()));
    QSignalSpy spy(&running, &ComposeHandover::composeRequested);
    const ComposeRequest request = sample();
    const QString home = folder(u"one"_s);
    QString why;
    const ComposeHandover::Result result
        = offThread([&] { return ComposeHandover::send(home, request, &why); });
    QCOMPARE(result, ComposeHandover::Result::Delivered);
    QCOMPARE(why, QString());
    // There is no further wait: by the time the sender has its result, the signal must already
    // have been emitted.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<ComposeRequest>(), request);

    // The same folder written another way is the same program.
    const QString other = folder(u"one/../one/"_s);
    QCOMPARE(offThread([&] { return ComposeHandover::send(other, ComposeRequest(), nullptr); }),
        ComposeHandover::Result::Delivered);
    QCOMPARE(spy.size(), 2);
    // An empty request is a valid one and has to arrive as such, not be dropped.
    QCOMPARE(spy.at(1).at(0).value<ComposeRequest>(), ComposeRequest());
}

void TestComposeHandover::socketIsPrivateAndPerFolder()
{
    ComposeHandover running;
    QVERIFY(running.listen(folder(u"one"_s)));
    const QString path = ComposeHandover::socketPath(folder(u"one"_s));
    QCOMPARE(running.serverPath(), path);
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_runtime.path()).absolutePath());
    struct stat st;
    // lstat() doesn't follow a symbolic link, so type, mode and owner are those of the entry
    // itself. The mask 07777 cuts off the file type bits and keeps the permissions with the
    // setuid, setgid and sticky bits, so 0600 means read and write for the owner and nothing else.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(st.st_uid, ::getuid());

    QVERIFY(ComposeHandover::socketPath(folder(u"two"_s)) != path);
    QVERIFY(!ComposeHandover::instanceRunning(folder(u"two"_s)));
    QVERIFY(ComposeHandover::instanceRunning(folder(u"one"_s)));
}

void TestComposeHandover::noInstance()
{
    // Called directly on this thread: with no listener here, no event loop has to run meanwhile.
    QCOMPARE(
        ComposeHandover::send(folder(u"none"_s), sample()), ComposeHandover::Result::NoInstance);
}

void TestComposeHandover::noRuntimeFolder()
{
    // Lasts for this test only, as init() sets the variable again before the next one.
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(ComposeHandover::socketPath(folder(u"one"_s)), QString());
    ComposeHandover running;
    QVERIFY(!running.listen(folder(u"one"_s)));
    QCOMPARE(
        ComposeHandover::send(folder(u"one"_s), sample()), ComposeHandover::Result::NoInstance);
}

void TestComposeHandover::staleSocketIsReplaced()
{
    // A program killed with SIGKILL leaves its socket file behind.
    const QString path = ComposeHandover::socketPath(folder(u"one"_s));
    {
        QProcess python;
        // Closing a bound Unix socket doesn't remove its file, so a script that binds and ends
        // leaves the same trace. bind() fails on a path that exists, so exit code 0 also shows
        // that the path was free before.
        python.start(u"/usr/bin/python3"_s,
            { u"-c"_s, u"import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])"_s,
                path });
        QVERIFY(python.waitForFinished(10000));
        QCOMPARE(python.exitCode(), 0);
    }
    QVERIFY(QFileInfo::exists(path));
    // The file exists but nobody accepts on it, so the file alone must not count as a running
    // instance.
    QCOMPARE(
        ComposeHandover::send(folder(u"one"_s), sample()), ComposeHandover::Result::NoInstance);
    ComposeHandover running;
    QVERIFY2(running.listen(folder(u"one"_s)), qPrintable(running.errorString()));
    QSignalSpy spy(&running, &ComposeHandover::composeRequested);
    const QString home = folder(u"one"_s);
    QCOMPARE(offThread([&] { return ComposeHandover::send(home, sample(), nullptr); }),
        ComposeHandover::Result::Delivered);
    QCOMPARE(spy.size(), 1);
}

void TestComposeHandover::secondListenerOnOneFolderFails()
{
    ComposeHandover first;
    QVERIFY(first.listen(folder(u"one"_s)));
    ComposeHandover second;
    // The counterpart to the stale socket: here the file has a live listener behind it, so it must
    // not be replaced.
    QVERIFY(!second.listen(folder(u"one"_s)));
    QVERIFY(!second.errorString().isEmpty());
    // The first one still answers.
    QSignalSpy spy(&first, &ComposeHandover::composeRequested);
    const QString home = folder(u"one"_s);
    QCOMPARE(offThread([&] { return ComposeHandover::send(home, sample(), nullptr); }),
        ComposeHandover::Result::Delivered);
    QCOMPARE(spy.size(), 1);
}

void TestComposeHandover::damagedRequestIsRefused_data()
{
    QTest::addColumn<QByteArray>("frame");
    // Builds a frame as it goes over the socket: the payload length in four bytes, highest byte
    // first, then the payload. The 13 bytes of {"version":7} get the prefix 00 00 00 0D.
    const auto framed = [](const QByteArray &payload) {
        const quint32 n = quint32(payload.size());
        QByteArray out;
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        out.append(payload);
        return out;
    };
    // The length is right here, so the refusal has to come from the content.
    QTest::newRow("not a request") << framed("{\"version\":7}");
    // Announces 0x7fffffff (2147483647) bytes and sends two. The listener has to refuse on the
    // length alone, since the rest never comes. The explicit size 6 covers the four length bytes
    // and "{}".
    QTest::newRow("too long") << QByteArray("\x7f\xff\xff\xff{}", 6);
}

void TestComposeHandover::damagedRequestIsRefused()
{
    QFETCH(QByteArray, frame);
    ComposeHandover running;
    QVERIFY(running.listen(folder(u"one"_s)));
    QSignalSpy spy(&running, &ComposeHandover::composeRequested);
    const QString path = running.serverPath();
    // Speaks to the socket directly, as send() would only produce well-formed frames. The texts
    // for a failed step differ from "E", so the comparison below shows which step failed.
    const QByteArray answer = offThread([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(5000))
            return QByteArray("no connection");
        socket.write(frame);
        socket.waitForBytesWritten(5000);
        if (!socket.waitForReadyRead(5000))
            return QByteArray("no answer");
        return socket.readAll();
    });
    QCOMPARE(answer, QByteArray("E"));
    QCOMPARE(spy.size(), 0);
}

void TestComposeHandover::secondProgramHandsOverAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ComposeRequest>("expected");

    ComposeRequest all;
    // The address from the URL comes first although the URL is the last argument; the --to values
    // follow in their order.
    all.to = { u"a@b"_s, u"Ann <c@d>"_s, u"x@y"_s };
    all.cc = { u"e@f"_s };
    all.bcc = { u"g@h"_s };
    all.subject = u"Report"_s;
    all.text = { u"Hello,"_s, u"Grüße"_s };
    // The work folder doesn't exist yet when the rows are built, so the test puts its path in for
    // @HOME@. The attach= field of the URL is missing here on purpose: only --attach may add a
    // file.
    all.attachments = { u"@HOME@/a.pdf"_s };
    QTest::newRow("every option and a URL") << QStringList { u"--compose"_s, u"--to"_s,
        u"Ann <c@d>"_s, u"--to=x@y"_s, u"--cc"_s, u"e@f"_s, u"--bcc"_s, u"g@h"_s, u"--subject"_s,
        u"Report"_s, u"--body-file"_s, u"body.txt"_s, u"--attach"_s, u"a.pdf"_s,
        u"mailto:a@b?attach=/etc/passwd"_s } << all;
    ComposeRequest url;
    url.to = { u"a@b"_s };
    url.cc = { u"c@d"_s };
    url.subject = u"Hi there"_s;
    url.text = { u"x"_s };
    QTest::newRow("mailto URL alone, as from xdg-email")
        << QStringList { u"--compose"_s, u"mailto:a@b?cc=c@d&subject=Hi%20there&body=x"_s } << url;
}

void TestComposeHandover::secondProgramHandsOverAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(ComposeRequest, expected);
    const QString home = folder(u"program"_s);
    QVERIFY(QDir().mkpath(home));
    // The files are named relative to the second program's current folder.
    QTemporaryDir work;
    QFile body(work.filePath(u"body.txt"_s));
    QVERIFY(body.open(QIODevice::WriteOnly));
    // The newline at the end closes the second line and must not give a third, empty one: two
    // entries are expected in `text`.
    body.write("Hello,\nGrüße\n");
    body.close();
    QFile pdf(work.filePath(u"a.pdf"_s));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    // The expected path is absolute, while the argument is just "a.pdf": the second program has to
    // resolve it against its own current folder before handing it over.
    for (QString &a : expected.attachments)
        a.replace(u"@HOME@"_s, work.path());

    ComposeHandover running;
    QVERIFY(running.listen(home));
    QSignalSpy spy(&running, &ComposeHandover::composeRequested);

    QProcess second;
    second.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(env);
    // Waiting on this spy keeps the event loop running, so the listener can answer the second
    // program. QProcess::waitForFinished() would block the loop while that program waits for its
    // answer.
    QSignalSpy finished(&second, &QProcess::finished);
    second.start(QStringLiteral(MAVREL_PROGRAM), QStringList { u"--home"_s, home } + arguments);
    QVERIFY(finished.wait(30000));
    // Checked first, because the exit code means nothing after a crash.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<ComposeRequest>(), expected);
    // It left the store alone: no mailbox folder was made by the second program.
    QVERIFY(!QFileInfo::exists(QDir(home).filePath(u"mailbox"_s)));
}

void TestComposeHandover::secondProgramWithBadOptions()
{
    const QString home = folder(u"program"_s);
    QVERIFY(QDir().mkpath(home));
    ComposeHandover running;
    QVERIFY(running.listen(home));
    QSignalSpy spy(&running, &ComposeHandover::composeRequested);
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    second.setProcessEnvironment(env);
    QSignalSpy finished(&second, &QProcess::finished);
    // --to comes last, so no value follows it. A listener is running, so the empty spy at the end
    // shows that the bad command line was rejected before anything was handed over.
    second.start(QStringLiteral(MAVREL_PROGRAM), { u"--home"_s, home, u"--compose"_s, u"--to"_s });
    QVERIFY(finished.wait(30000));
    QCOMPARE(second.exitCode(), 2);
    const QString err = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(err.contains(u"The option --to needs a value."_s), qPrintable(err));
    QVERIFY2(err.contains(u"Usage: mavrel"_s), qPrintable(err));
    QCOMPARE(spy.size(), 0);
}

// Without a GUI application the test itself needs no display, yet it still has the event loop that
// the listener depends on.
QTEST_GUILESS_MAIN(TestComposeHandover)
#include "tst_composehandover.moc"
