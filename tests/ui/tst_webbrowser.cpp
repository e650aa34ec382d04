// Links and Help pages handed to the web browser: which program gets what, and what a
// failure says.

#include "modalscript.h"
#include "recordingprogram.h"
#include "ui/mime/webbrowser.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;
using WebBrowser::Source;

// Lets addColumn and QFETCH carry a Source in a data row. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(WebBrowser::Source)

namespace {

const QString ddeMessage = u"Error opening browser. You browser\nmay not support DDE"_s;
const QString noBrowserMessage = u"You have not configured a web browser. Use the Setup|Options "
                                 "menu choice to configure one."_s;

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot: QDesktopServices finds it by the name "openUrl" given to setUrlHandler().
    void openUrl(const QUrl &url) { urls.append(url); }
};

} // namespace

class TstWebBrowser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void names_data();
    void names();
    void browserGetsTheAddress_data();
    void browserGetsTheAddress();
    void failures_data();
    void failures();
    void servicePathIsNeverStarted();
    void onlyWebAddresses_data();
    void onlyWebAddresses();
    void mailtoHandler();
    void desktopBrowserWithoutSetting();

private:
    // Runs one ShowWebPage() and returns the texts of the boxes it showed; an empty list means
    // that none appeared. The catcher must exist before the call, since a modal box would
    // otherwise wait for a user. The result of the call goes to handed if the caller passes one.
    QStringList open(
        const QString &browser, const QString &url, Source source, bool *handed = nullptr)
    {
        ModalScript catcher;
        const bool ok = WebBrowser::ShowWebPage(&m_parent, browser, url, source);
        if (handed)
            *handed = ok;
        return catcher.texts;
    }
    // A pointer, so that init() can put a new folder in its place; the old one is deleted with the
    // programs in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QWidget m_parent;
};

// QTest calls this before every test function and every data row. The mailto handler is shared by
// the whole process, so one set by an earlier test has to be cleared here.
void TstWebBrowser::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    WebBrowser::setMailtoHandler({});
}

void TstWebBrowser::names_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("explorer");
    QTest::newRow("windows netscape") << u"C:/Web/netscape.exe"_s << u"netscape"_s << false;
    QTest::newRow("explorer") << u"C:/Web/iexplore.exe"_s << u"iexplore"_s << true;
    // The service name keeps its capitals, but both the cut of ".exe" and the test for the
    // explorer ignore case.
    QTest::newRow("explorer in capitals") << u"/opt/IEXPLORE.EXE"_s << u"IEXPLORE"_s << true;
    QTest::newRow("linux path keeps its name") << u"/usr/bin/firefox"_s << u"firefox"_s << false;
    // "w3m" is shorter than ".exe" and "lynx" just as long, so cutting four characters without
    // looking at them would leave nothing of either name.
    QTest::newRow("short name is no explorer") << u"/usr/bin/w3m"_s << u"w3m"_s << false;
    QTest::newRow("four letters is no explorer") << u"/usr/bin/lynx"_s << u"lynx"_s << false;
    // The whole name is not needed: "xplore" without its first letter already counts as the
    // explorer.
    QTest::newRow("part of explorer's name") << u"/opt/xplore"_s << u"xplore"_s << true;
}

void TstWebBrowser::names()
{
    QFETCH(QString, browser);
    QFETCH(QString, service);
    QFETCH(bool, explorer);
    QCOMPARE(WebBrowser::serviceName(browser), service);
    QCOMPARE(WebBrowser::isExplorer(browser), explorer);
}

void TstWebBrowser::browserGetsTheAddress_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QString>("url");
    QTest::addColumn<Source>("source");
    QTest::newRow("explorer, link") << u"iexplore"_s << u"http://example.org/a"_s << Source::Link;
    QTest::newRow("other browser, help page")
        << u"w3m"_s << u"https://example.org/faq.html"_s << Source::HelpPage;
    // The space in the program's name must not split the path, and the characters of the address
    // must not reach a shell.
    QTest::newRow("shell characters stay in the one argument")
        << u"my browser"_s << u"http://example.org/a;b?q=$(touch%20x)&r='x'"_s << Source::Link;
    QTest::newRow("ftp") << u"firefox"_s << u"ftp://ftp.example.org/pub/"_s << Source::Link;
    // The address must arrive as the same text, "ä" included, not percent-encoded.
    QTest::newRow("non-ascii") << u"navigateur-é"_s << u"http://example.org/päge"_s << Source::Link;
}

void TstWebBrowser::browserGetsTheAddress()
{
    QFETCH(QString, programName);
    QFETCH(QString, url);
    QFETCH(Source, source);
    RecordingProgram browser(m_dir->path() + u'/' + programName);
    bool handed = false;
    QCOMPARE(open(browser.path(), url, source, &handed), QStringList());
    QVERIFY(handed);
    // The browser is a process of its own and records its call some time after ShowWebPage() has
    // returned, so this polls.
    QTRY_COMPARE(browser.calls().size(), 1);
    QCOMPARE(browser.calls().constFirst(), QStringList { url });
    // A file "x" in the current folder is what "touch x" from the shell row would leave if the
    // address were decoded and run.
    QVERIFY(!QFile::exists(QDir::current().filePath(u"x"_s)));
}

void TstWebBrowser::failures_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("message"); // empty: none; "*": the platform's words
    // Silent only towards the user: the call still returns false, which failures() checks for
    // every row.
    QTest::newRow("explorer missing, link: silent")
        << u"/nonexistent/iexplore.exe"_s << Source::Link << QString();
    QTest::newRow("explorer missing, help page: the reason")
        << u"/nonexistent/iexplore"_s << Source::HelpPage << u"*"_s;
    QTest::newRow("other missing, link") << u"/nonexistent/w3m"_s << Source::Link << ddeMessage;
    QTest::newRow("other missing, help page")
        << u"/nonexistent/firefox"_s << Source::HelpPage << ddeMessage;
    // The path exists but cannot be run as a program, and must fail like a missing browser.
    QTest::newRow("a folder") << u"/usr/bin"_s << Source::Link << ddeMessage;
}

void TstWebBrowser::failures()
{
    QFETCH(QString, browser);
    QFETCH(Source, source);
    QFETCH(QString, message);
    // Starts as true, so that the false expected below can only come from the call.
    bool handed = true;
    const QStringList texts = open(browser, u"http://example.org/"_s, source, &handed);
    QVERIFY(!handed);
    if (message.isEmpty()) {
        QCOMPARE(texts, QStringList());
    } else if (message == u"*") {
        QCOMPARE(texts.size(), 1);
        // The platform's wording varies, so only the browser's path is looked for in it.
        QVERIFY2(texts.constFirst().contains(browser), qPrintable(texts.constFirst()));
    } else {
        // One box, not two.
        QCOMPARE(texts, QStringList { message });
    }
}

void TstWebBrowser::servicePathIsNeverStarted()
{
    // "/x/fire" is what cutting four characters off "/x/firefox" would start.
    RecordingProgram cut(m_dir->path() + u"/fire"_s);
    // "firefox" does not exist yet while "fire" does, so the failure message shows that the
    // shortened path was not tried instead.
    QCOMPARE(open(m_dir->path() + u"/firefox"_s, u"http://example.org/"_s, Source::Link),
        QStringList { ddeMessage });
    RecordingProgram firefox(m_dir->path() + u"/firefox"_s);
    QCOMPARE(open(firefox.path(), u"http://example.org/"_s, Source::Link), QStringList());
    QTRY_COMPARE(firefox.calls().size(), 1);
    // A non-executable browser is not run either.
    RecordingProgram plain(m_dir->path() + u"/plain"_s, false);
    QCOMPARE(
        open(plain.path(), u"http://example.org/"_s, Source::Link), QStringList { ddeMessage });
    QTest::qWait(200); // what a wrongly started program would have written by now
    QCOMPARE(cut.calls().size(), 0);
    QCOMPARE(plain.calls().size(), 0);
}

void TstWebBrowser::onlyWebAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << u"file:///etc/passwd"_s;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s;
    // A browser would take this as a command-line option rather than an address.
    QTest::newRow("an option") << u"--new-window"_s;
    QTest::newRow("no scheme") << u"example.org"_s;
    QTest::newRow("empty") << QString();
}

void TstWebBrowser::onlyWebAddresses()
{
    QFETCH(QString, url);
    RecordingProgram browser(m_dir->path() + u"/firefox"_s);
    const QStringList texts = open(browser.path(), url, Source::Link);
    // Checked first, because constFirst() needs a list that is not empty.
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.constFirst(),
        u"\"%1\" is not a web address (http, https or ftp) or a mail address (mailto), so it "
        "is not opened."_s.arg(url));
    // That nothing starts cannot be polled for, so the test allows a started program time to write
    // its record.
    QTest::qWait(200);
    QCOMPARE(browser.calls().size(), 0);
}

void TstWebBrowser::mailtoHandler()
{
    RecordingProgram browser(m_dir->path() + u"/firefox"_s);
    // Without a compose window the browser gets it as any address.
    QCOMPARE(open(browser.path(), u"mailto:someone@example.org"_s, Source::Link), QStringList());
    QTRY_COMPARE(browser.calls().size(), 1);
    QCOMPARE(browser.calls().constFirst(), QStringList { u"mailto:someone@example.org"_s });
    QStringList handled;
    // The handler keeps a reference to the local list and outlives this function; init() removes
    // it before the next test runs.
    WebBrowser::setMailtoHandler([&handled](const QString &url) { handled << url; });
    // The scheme is matched without regard to case, and the handler gets the address unchanged.
    QCOMPARE(open(browser.path(), u"MAILTO:other@example.org"_s, Source::Link), QStringList());
    QCOMPARE(handled, QStringList { u"MAILTO:other@example.org"_s });
    QTest::qWait(200);
    // Still the one call from before the handler was set: the second address went to the handler
    // alone.
    QCOMPARE(browser.calls().size(), 1);
}

void TstWebBrowser::desktopBrowserWithoutSetting()
{
    UrlCatcher desktop;
    // Applies to the whole process and to https only. It is taken back below while the catcher
    // still exists, and ftp never goes through it.
    QDesktopServices::setUrlHandler(u"https"_s, &desktop, "openUrl");
    bool handed = false;
    // An empty browser setting hands the address to the desktop.
    QCOMPARE(
        open(QString(), u"https://example.org/page"_s, Source::HelpPage, &handed), QStringList());
    QVERIFY(handed);
    QCOMPARE(desktop.urls, QList<QUrl> { QUrl(u"https://example.org/page"_s) });
    QDesktopServices::unsetUrlHandler(u"https"_s);
    // The desktop has no browser for ftp here: the failure message.
    QCOMPARE(open(QString(), u"ftp://example.org/"_s, Source::Link, &handed),
        QStringList { noBrowserMessage });
    QVERIFY(!handed);
}

QTEST_MAIN(TstWebBrowser)
#include "tst_webbrowser.moc"
