// The MIME type table and the web pages in the running program: the table read at start-up
// (damage told once), the "MIME Setup..." command and the Help menu's web pages.

#include "core/mime/mimeattachment.h"
#include "core/mime/mimemanager.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "filebytes.h"
#include "modalscript.h"
#include "recordingprogram.h"
#include "sessionwindow.h"
#include "tempprogramfolder.h"
#include "ui/mime/mimeeditor.h"
#include "ui/mime/mimelaunch.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Finds a command by comparing the menu and item texts exactly, so an "&" in the title has to be
// given as well. Submenus are not searched. A missing command gives nullptr, which the tests check
// before they use the action.
QAction *menuItem(QMainWindow *window, const QString &menuText, const QString &itemText)
{
    for (QAction *top : window->menuBar()->actions()) {
        if (top->text() != menuText || !top->menu())
            continue;
        for (QAction *item : top->menu()->actions()) {
            if (item->text() == itemText)
                return item;
        }
    }
    return nullptr;
}

} // namespace

// Each test starts the whole main window on a folder of its own. Whatever the window is to read at
// start-up, such as a damaged table, a browser or a changed address, therefore has to be stored
// before startWindow() is called.
class TstMimeMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_folder.reset(); }
    void damagedTableToldOnce();
    void mimeSetupOpensTheEditor();
    void viewCopiesGoAtCloseDown();
    void webPages_data();
    void webPages();

private:
    SessionWindow startWindow()
    {
        TMailMainForm::Options options;
        options.showSplash = false;
        SessionWindow window(options);
        window->show();
        // QVERIFY leaves its function with a plain return, which a function returning a
        // SessionWindow cannot have, hence the lambda. A timeout after 10 seconds is recorded as a
        // failure, but startWindow() still goes on and returns the window.
        [&] { QVERIFY(QTest::qWaitFor([&] { return window->startupDone(); }, 10000)); }();
        QCoreApplication::processEvents();
        return window;
    }
    QString defFile() const { return ProgramFolder::filePath(u"mime.def"_s); }
    // Made anew in init() and dropped in cleanup(), so no table, setting or attachment passes from
    // one test or data row to the next.
    std::unique_ptr<TempProgramFolder> m_folder;
};

void TstMimeMainWindow::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    // A configured account, so that no setup dialog comes up.
    changeStoredSettings([](TSettings &settings) {
        settings.Name = u"Ann Example"_s;
        settings.ID = u"ann"_s;
        settings.SMTPServer = u"127.0.0.1"_s;
        settings.POP3Server = u"127.0.0.1"_s;
    });
}

void TstMimeMainWindow::damagedTableToldOnce()
{
    QByteArray table;
    for (const TMimeEntry &e : TMimeManager::builtInTable())
        table += MimeEntryCodec::encode(e);
    // The entries stay whole and only the 40 bytes after the last one make no entry, so the table
    // still loads with its full count.
    const QByteArray damaged = table + QByteArray(40, 'x');
    QVERIFY(writeAll(defFile(), damaged));
    {
        // Set up before the window starts, because the message is expected during start-up.
        ModalScript boxes;
        auto window = startWindow();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.constFirst().contains(u"could not be read whole"_s),
            qPrintable(boxes.texts.constFirst()));
        QVERIFY(boxes.texts.constFirst().contains(defFile() + u".damaged"_s));
        QCOMPARE(window.session().mimeTable()->Count(), 23);
        QVERIFY(window->close());
    }
    // The bad file is kept byte for byte under the new name, while mime.def is written again
    // without the tail. That is why the second start below has nothing to tell.
    QCOMPARE(readAll(defFile() + u".damaged"_s), damaged);
    QCOMPARE(readAll(defFile()), table);
    ModalScript boxes;
    auto window = startWindow();
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(window->close());
}

void TstMimeMainWindow::mimeSetupOpensTheEditor()
{
    auto window = startWindow();
    QAction *item = menuItem(window.get(), u"&Setup"_s, u"MIME Setup..."_s);
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    // Stays -1 if the dialog that opens is not the MIME editor, so the comparison below fails.
    int rows = -1;
    ModalScript script({ [&rows](QWidget *modal) {
        auto *editor = qobject_cast<TMimeEditor *>(modal);
        if (editor)
            rows = editor->ListBox->count();
        // Closed whatever its type, so that a wrong dialog ends in a failed comparison and not in
        // a test that hangs.
        modal->close();
    } });
    item->trigger();
    QCOMPARE(script.stepsLeft(), 0);
    QCOMPARE(rows, window.session().mimeTable()->Count());
    // The fixed count also catches a list and a table that agree with each other but are both
    // short.
    QCOMPARE(rows, 23);
    QVERIFY(window->close());
}

void TstMimeMainWindow::viewCopiesGoAtCloseDown()
{
    // Set before the window starts, so that run-time files go into the test's own folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->root()));
    // The blank in the name checks that a program path with a space is started as one path.
    RecordingProgram viewer(m_folder->root() + u"/gif viewer"_s);
    auto window = startWindow();
    TAttachmentManager &store = window.session().attachments();
    TMimeManager &table = *window.session().mimeTable();
    table.SetApplication(u"image/gif"_s, viewer.path());
    TMIMEAttachment a;
    a.FileName = u"picture.gif"_s;
    a.ContentType = u"image/gif"_s;
    const int n = store.AddAttachment(a);
    QVERIFY(n > 0);
    // The location is known only after AddAttachment(), and the test itself puts the content
    // there.
    QVERIFY(writeAll(a.Location, "GIF89a"));
    ViewStoredAttachment(window.get(), store, table, n);
    ViewStoredAttachment(window.get(), store, table, n);
    // The viewer runs as a separate process, so its two calls are waited for.
    QTRY_COMPARE(viewer.calls().size(), 2);
    QStringList copies;
    // The first argument is the path handed to the viewer; a call without arguments gives an empty
    // string, which fails the check for existence.
    for (const QStringList &call : viewer.calls())
        copies << call.value(0);
    for (const QString &copy : std::as_const(copies))
        QVERIFY(QFile::exists(copy));
    QVERIFY(window->close());
    // The copies are checked only once the window object is gone too. The references store and
    // table are not used past this point.
    window.reset();
    for (const QString &copy : std::as_const(copies))
        QVERIFY2(!QFile::exists(copy), qPrintable(copy));
    // The stored file itself stays.
    QVERIFY(QFile::exists(a.Location));
    qunsetenv("XDG_RUNTIME_DIR");
}

void TstMimeMainWindow::webPages_data()
{
    // An empty "setting" stands for the built-in address; otherwise "address" is first stored
    // under that key and then expected back from the command.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("address");
    QTest::newRow("web site") << u"Ostrik web site"_s << QString()
                              << u"https://mavrel.example.org/"_s;
    QTest::newRow("FAQ") << u"Frequently Asked Questions [FAQ]"_s << QString()
                         << u"https://mavrel.example.org/faq.html"_s;
    QTest::newRow("web site from the settings")
        << u"Ostrik web site"_s << u"HomePage"_s << u"https://www.example.com/home"_s;
    QTest::newRow("FAQ from the settings")
        << u"Frequently Asked Questions [FAQ]"_s << u"FAQPage"_s << u"http://example.com/faq"_s;
}

void TstMimeMainWindow::webPages()
{
    QFETCH(QString, item);
    QFETCH(QString, setting);
    QFETCH(QString, address);
    RecordingProgram browser(m_folder->root() + u"/browser"_s);
    changeStoredSettings([&browser](TSettings &settings) { settings.Browser = browser.path(); });
    if (!setting.isEmpty())
        SettingsStore::instance().writeString(u"Options"_s, setting, address);
    auto window = startWindow();
    QAction *action = menuItem(window.get(), u"&Help"_s, item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    ModalScript boxes;
    action->trigger();
    QCOMPARE(boxes.texts, QStringList());
    QTRY_COMPARE(browser.calls().size(), 1);
    // The browser gets the address as its one and only argument.
    QCOMPARE(browser.calls().constFirst(), QStringList { address });
    QVERIFY(window->close());
}

QTEST_MAIN(TstMimeMainWindow)
#include "tst_mimemainwindow.moc"
