// The main window: menus, toolbar, hints, command enabling, menu merging,
// start-up and close-down order, timer, notice panel, help, signals.

#include "core/addrbook/addressbook.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/mailbox.h"
#include "damagedfolder.h"
#include "mainwindowstarter.h"
#include "modalcloser.h"
#include "tempprogramfolder.h"
#include "ui/main/childwindow.h"
#include "ui/main/commandline.h"
#include "ui/main/decorations.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/mainwindow.h"
#include "ui/main/statusicons.h"
#include "ui/main/terminationsignals.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <memory>

namespace {

// Decodes the literals as UTF-8, so expected lists can be compared with the program's QString
// texts directly. Inside commandEnabling_data() the name is hidden by a local alias for
// QList<bool>, so a string list cannot be built with it there.
QStringList L(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Stand-ins for the child windows, recording the commands they receive.
class FakeChild : public QWidget, public ChildWindow
{
public:
    // Each pair is a menu bar group number and a title. The menus are parented to this widget and
    // die with it, while m_menus holds plain pointers to them. The title doubles as the object
    // name so that menuMerging() can find the child's own menu again, and the one item keeps the
    // menu from being empty.
    FakeChild(ChildKind kind, QList<std::pair<int, QString>> menus = {}) : m_kind(kind)
    {
        for (const auto &[group, title] : menus) {
            auto *menu = new QMenu(title, this);
            menu->setObjectName(title);
            menu->addAction(QStringLiteral("child item"));
            m_menus.append({ group, menu });
        }
    }
    ChildKind childKind() const override { return m_kind; }
    QList<MergedMenu> mergedMenus() const override { return m_menus; }

private:
    ChildKind m_kind;
    QList<MergedMenu> m_menus;
};

// Notes the name of each command it receives, in order. The tests compare the whole list, so a
// command delivered twice or to the wrong method shows up as clearly as one that does not arrive.
class FakeMessageWindow : public QWidget, public MessageWindowCommands
{
public:
    QStringList calls;
    void ShowNextMessage() override { calls << QStringLiteral("ShowNextMessage"); }
    void ShowPreviousMessage() override { calls << QStringLiteral("ShowPreviousMessage"); }
    void ReplyToMessage() override { calls << QStringLiteral("ReplyToMessage"); }
    void ForwardMessage() override { calls << QStringLiteral("ForwardMessage"); }
    void RedirectMessage() override { calls << QStringLiteral("RedirectMessage"); }
    void MoveToTrash() override { calls << QStringLiteral("MoveToTrash"); }
    void TransferMessage() override { calls << QStringLiteral("TransferMessage"); }
    void SaveMessageText() override { calls << QStringLiteral("SaveMessageText"); }
    void PrintMessage() override { calls << QStringLiteral("PrintMessage"); }
};

class FakeMailboxWindow : public QWidget, public MailboxWindowCommands
{
public:
    QStringList calls;
    // Mailbox 1 is the number that mailboxWindowCommands() later asks the main window to open,
    // which is how this fake gets recognised as the window already showing it.
    int mailboxNumber() const override { return 1; }
    void DeleteSelected() override { calls << QStringLiteral("DeleteSelected"); }
    void FileSelected() override { calls << QStringLiteral("FileSelected"); }
};

// Keeps the editor text as a plain list. setEditorLines() replaces the list as a whole, so after a
// load the test sees exactly what the main window passed in.
class FakeComposeWindow : public QWidget, public ComposeWindowCommands
{
public:
    QStringList lines;
    QStringList editorLines() const override { return lines; }
    void setEditorLines(const QStringList &l) override { lines = l; }
};

// Closes whatever modal dialog opens (setup dialogs of a first start, file
// dialogs, the about box) and remembers their classes.
class DialogCloser : public ModalCloser
{
public:
    // Class names in the order the dialogs were met. The name is noted before the answer is
    // chosen, so a file dialog that is given a file appears here just like a cancelled one. The
    // splash is left out.
    QStringList closed;
    // When set, a file dialog gets this file and OK instead of Cancel.
    QString fileToChoose;
    DialogCloser() : ModalCloser(20) { }

protected:
    // Returning true means the dialog has been dealt with here; returning false leaves it to the
    // base class. The splash gets true without being touched, because it ends by itself and the
    // tests that count dialogs must not see it.
    bool respond(QWidget *modal) override
    {
        if (qobject_cast<TSplashForm *>(modal))
            return true;
        closed << QString::fromLatin1(modal->metaObject()->className());
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (!files || fileToChoose.isEmpty())
            return false;
        // selectFile() leaves a focused name field alone: type the name.
        if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(fileToChoose);
        else
            files->selectFile(fileToChoose);
        // accept() is a protected slot of QFileDialog, so it cannot be called from here directly.
        // Invoking it by name through the meta-object gets round the access check and still runs
        // the dialog's own checks on the chosen name.
        QMetaObject::invokeMethod(files, "accept");
        return true;
    }
};

// Lists the entries in menu order with "-" for a separator, hidden and disabled entries included,
// so a comparison fixes the grouping as well as the wording.
QStringList menuEntries(const QMenu *menu)
{
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// Matches the full action text, ampersand included, and skips actions without a menu. A hidden
// group is found too, since visibility is not asked about. Gives null when no title matches.
QMenu *topMenu(QMainWindow *window, const QString &title)
{
    for (QAction *action : window->menuBar()->actions()) {
        if (action->text() == title && action->menu())
            return action->menu();
    }
    return nullptr;
}

// Goes down one menu level per part of the path. For "&Setup/Fonts/Mailbox list..." step 1 finds
// Fonts, which is not the last part, and moves into its submenu; step 2 finds the last part and
// returns that action. The result is null when the last part is not found. A path naming just a
// top menu also gives null, as the loop starts at the second part.
QAction *findItem(QMainWindow *window, const QString &path)
{
    // "&File/&Save..." or "&Setup/Fonts/Mailbox list..."
    const QStringList parts = path.split(u'/');
    QMenu *menu = topMenu(window, parts.first());
    for (int i = 1; menu && i < parts.size(); ++i) {
        for (QAction *action : menu->actions()) {
            if (action->text() == parts.at(i)) {
                if (i == parts.size() - 1)
                    return action;
                menu = action->menu();
                break;
            }
        }
    }
    return nullptr;
}

// Asks the actions rather than the menu bar widget, so the answer is right even for a window that
// has not been shown. Merged child menus appear here under the child's titles.
QStringList visibleMenuTitles(QMainWindow *window)
{
    QStringList titles;
    for (QAction *action : window->menuBar()->actions()) {
        if (action->isVisible())
            titles << action->text();
    }
    return titles;
}

// Fills in enough of an account for the start-up to skip the three setup dialogs, as the
// "configured" rows of startupOrder() check. Both servers are the local machine, so a mail check
// started by a test does not leave it.
void configureAccount(TSettings &settings)
{
    settings.Name = QStringLiteral("Ann Example");
    settings.ID = QStringLiteral("ann");
    settings.SMTPServer = QStringLiteral("127.0.0.1");
    settings.POP3Server = QStringLiteral("127.0.0.1");
}

} // namespace

// Each test builds its own main window inside a fresh program folder and judges it mostly by the
// step names the window emits through workStep. The folder, the dialog closer and the list of
// steps are shared members, renewed by init() before each test function and each of its data rows.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Has to exist before a window is made or stored settings are changed, and has to outlive the
    // window, which still writes its position while it is being destroyed.
    std::unique_ptr<TempProgramFolder> m_folder;
    // Answers modal dialogs while a test is blocked inside the call that opened them. A test that
    // wants to look at a dialog itself must reset this first, as printSetupKeepsTheChoice() does.
    std::unique_ptr<DialogCloser> m_closer;
    // Steps in the order they were emitted. startedWindow() empties the list after the start-up,
    // whereas makeWindow() leaves everything in it.
    QStringList m_steps;

    // Returns a window that has not been shown. The start-up begins with showing, so connecting
    // here catches its first step, and a test can still add its own connections before it calls
    // show().
    SessionWindow makeWindow(const QString &argument = QString())
    {
        auto window = makeMainWindow(argument);
        connect(window.get(), &TMailMainForm::workStep, this,
            [this](const QString &s) { m_steps << s; });
        return window;
    }

    // Returns a window whose start-up is over, with no children, no recorded steps and no recorded
    // dialogs. Without stored account settings this start-up opens the three setup dialogs, which
    // m_closer answers; that is why its list has to be cleared along with the steps.
    SessionWindow startedWindow(const QString &argument = QString())
    {
        auto window = makeWindow(argument);
        showAndWaitForStartup(*window);
        // Start from an empty desktop whatever the start-up reopened.
        window->mdiArea()->closeAllSubWindows();
        // Closing a child merely schedules its deletion, and that waits for the event loop.
        // Sending the deferred deletes by hand makes the children really gone before the test goes
        // on; the tests below repeat this after closing windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_steps.clear();
        m_closer->closed.clear();
        return window;
    }

    // Adds the form, makes it the active child and lets the events run, so that menu merging and
    // command enabling have followed the activation before the caller looks at them. The title is
    // set on the subwindow, which is where the Window menu test expects to see it.
    QMdiSubWindow *addChild(TMailMainForm *window, QWidget *form, const QString &title)
    {
        QMdiSubWindow *sub = window->addChildWindow(form);
        sub->setWindowTitle(title);
        sub->resize(200, 150);
        sub->show();
        window->mdiArea()->setActiveSubWindow(sub);
        QCoreApplication::processEvents();
        return sub;
    }

private slots:
    // Qt Test calls this before each data row too, so rows do not see each other's settings or
    // mailboxes.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
        m_closer = std::make_unique<DialogCloser>();
        m_steps.clear();
    }

    // Windows held in a test's local variables are already destroyed when this runs, so their last
    // writes went to a folder that still existed. The closer goes first so that it no longer looks
    // at dialogs while the folder is removed.
    void cleanup()
    {
        m_closer.reset();
        m_folder.reset();
    }

    // The window is not shown here, so these are the values it has straight from construction. The
    // timer is already running at that point, and its 10000 ms interval makes six ticks a minute,
    // the factor 6 in the countdown checks further down.
    void windowProperties()
    {
        auto window = makeWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Mavrel"));
        QCOMPARE(window->minimumSize(), QSize(500, 300));
        QCOMPARE(window->Gauge1()->minimum(), 0);
        QCOMPARE(window->Gauge1()->maximum(), 100);
        QVERIFY(window->Gauge1()->isHidden());
        QVERIFY(window->findChild<TClockPanel *>());
        auto *timer = window->findChild<QTimer *>(QStringLiteral("SystemTimer"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(timer->isActive());
        QCOMPARE(TMailMainForm::instance(), window.get());
        window.reset();
        // The instance pointer must be cleared by the destructor, or the next test's code could
        // reach a dead window through it.
        QCOMPARE(TMailMainForm::instance(), nullptr);
    }

    // The bar holds nine groups from the beginning, and "&Edit", "&Message" and "&Transfer" stay
    // hidden until a child fills them. Counting from 0, a group's place in this list is the number
    // children use for merging: 1 is "&Edit", 4 is "&Message" and 6 is "&Setup".
    void menuBarGroups()
    {
        auto window = makeWindow();
        QStringList all;
        for (QAction *action : window->menuBar()->actions())
            all << action->text();
        QCOMPARE(all,
            L({ "&File", "&Edit", "&Mail", "Mail&box", "&Message", "&Transfer", "&Setup", "&Window",
                "&Help" }));
        QCOMPARE(visibleMenuTitles(window.get()),
            L({ "&File", "&Mail", "Mail&box", "&Setup", "&Window", "&Help" }));
    }

    // An entry with a slash names a submenu. The "&Window" row lists the eight fixed entries; with
    // children open the menu gets more, which windowMenuListsChildren() covers.
    void menuContents_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("File") << "&File"
                              << L({ "&Save...", "-", "&Load from file...", "-", "&Print...",
                                     "Page Setup...", "Print Setup...", "-", "E&xit" });
        QTest::newRow("Mail") << "&Mail"
                              << L({ "Check &Mail", "New Message...", "-", "Send Queued" });
        QTest::newRow("Mailbox") << "Mail&box" << L({ "&Manager...", "Select..." });
        QTest::newRow("Setup") << "&Setup"
                               << L({ "Network Setup...", "Options...", "Advanced Options...",
                                      "MIME Setup...", "Signature...", "Address Book...",
                                      "Mailbox Filters...", "Kill List...", "Multi POP3 setup...",
                                      "Fonts" });
        QTest::newRow("Fonts") << "&Setup/Fonts"
                               << L({ "Mailbox list...", "Message editor...",
                                      "Message viewer..." });
        QTest::newRow("Window") << "&Window"
                                << L({ "&Tile", "&Cascade", "Close &All", "Arrange Icons", "&Next",
                                       "&Previous", "-", "&Close" });
        QTest::newRow("Help") << "&Help"
                              << L({ "&Contents", "Topic Search", "How to Use Help", "-",
                                     "Ostrik web site", "Frequently Asked Questions [FAQ]", "-",
                                     "&About..." });
    }

    // Compares the complete list of entries, so adding, moving or renaming a menu item means
    // changing the matching row as well.
    void menuContents()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        auto window = makeWindow();
        const QStringList path = menu.split(u'/');
        QMenu *m = topMenu(window.get(), path.first());
        // For a submenu the item itself is looked up by the full path and its menu taken, because
        // topMenu() sees no deeper than the bar.
        if (path.size() > 1)
            m = findItem(window.get(), menu)->menu();
        QVERIFY(m);
        QCOMPARE(menuEntries(m), entries);
    }

    // The hint is the raw text before it is split, leading blanks included. An empty handler means
    // the item is not triggered, and topic 0 means its help topic is not compared.
    void menuItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("topic");
        auto row = [](const char *item, const char *shortcut, const char *hint, const char *handler,
                       int topic = 0) {
            QTest::newRow(item) << QString::fromUtf8(item) << QString::fromUtf8(shortcut)
                                << QString::fromUtf8(hint) << QString::fromUtf8(handler) << topic;
        };
        row("&File/&Save...", "", " Save the current message to disk", "Save1Click");
        row("&File/&Load from file...", "", "", "Mergefromfile1Click");
        row("&File/&Print...", "", "Print the current message", "Print1Click");
        row("&File/Page Setup...", "", " Set the print margins", "");
        row("&File/Print Setup...", "", " Windows printer setup", "PrintSetup1Click");
        row("&File/E&xit", "", " Exit the program", "");
        row("&Mail/Check &Mail", "Ctrl+M", " Check the host for new mail", "CheckMail2Click", 8);
        row("&Mail/New Message...", "Ctrl+N", " Create a new message", "NewMessage1Click", 6);
        row("&Mail/Send Queued", "Ctrl+Q", "Send queued mail and check new mail",
            "SendQueued1Click");
        row("Mail&box/&Manager...", "", "", "Manager1Click", 30);
        row("Mail&box/Select...", "", "Select a mailbox from a list", "SelectMailBox1Click");
        row("&Setup/Network Setup...", "", " Setup your mail account information", "Setup1Click",
            13);
        row("&Setup/Options...", "", " Set mail preferences and web browser", "Options1Click", 12);
        row("&Setup/Advanced Options...", "", "", "AdvancedOptions1Click");
        row("&Setup/MIME Setup...", "", " Setup applications", "MIMESetup1Click", 14);
        row("&Setup/Signature...", "", " Create a signature to include at the end of your messages",
            "Signature1Click", 15);
        row("&Setup/Address Book...", "", " Edit the address book", "AddressBook1Click", 16);
        row("&Setup/Mailbox Filters...", "", "Set filters for incoming messages",
            "MailboxFilters1Click", 29);
        row("&Setup/Kill List...", "", "", "KillList1Click");
        row("&Setup/Multi POP3 setup...", "", "", "MultiPOP3setup1Click");
        row("&Setup/Fonts/Mailbox list...", "", "Change default program fonts.",
            "MailboxFontClick");
        row("&Setup/Fonts/Message editor...", "", "Change default program fonts.",
            "MessageeditorFontClick");
        row("&Setup/Fonts/Message viewer...", "", "Change default program fonts.",
            "ViewerFontClick");
        row("&Window/&Tile", "", " Tile the open windows", "Tile1Click");
        row("&Window/&Cascade", "", " Cascade the open windows", "Cascade1Click");
        row("&Window/Close &All", "", " Close all open windows", "CloseAll1Click");
        row("&Window/Arrange Icons", "", " Tidy up the icons on the program desktop",
            "ArrangeIcons1Click");
        row("&Window/&Next", "F6", " Next window", "Next1Click");
        row("&Window/&Previous", "Shift+F6", " Previous window", "Previous1Click");
        row("&Window/&Close", "", " Close the active window", "Close1Click");
        row("&Help/&Contents", "", "", "Contents1Click");
        row("&Help/Topic Search", "", "", "TopicSearch1Click");
        row("&Help/How to Use Help", "", "", "HowtouseHelp1Click");
        row("&Help/Ostrik web site", "", "", "Ostrikwebsite1Click");
        row("&Help/Frequently Asked Questions [FAQ]", "", "", "FrequentlyAskeQuestionsFAQ1Click");
        row("&Help/&About...", "", " About this program", "About1Click");
    }

    // Looks the item up by its path, compares shortcut, hint and help topic, then triggers it and
    // expects the handler's name among the recorded steps. Dialogs that the handler opens are
    // closed by m_closer, without which trigger() would not return.
    void menuItems()
    {
        QFETCH(QString, item);
        QFETCH(QString, shortcut);
        QFETCH(QString, hint);
        QFETCH(QString, handler);
        QFETCH(int, topic);
        auto window = makeWindow();
        QAction *action = findItem(window.get(), item);
        QVERIFY(action);
        QCOMPARE(action->shortcut().toString(), shortcut);
        QCOMPARE(action->property("hint").toString(), hint);
        QCOMPARE(action->statusTip(), SplitHint(hint).statusTip);
        if (topic)
            QCOMPARE(action->property("helpContext").toInt(), topic);
        // This item is expected to be present but disabled, so the test ends here before the line
        // below that enables items.
        if (item == u"&File/Page Setup...") {
            QVERIFY(!action->isEnabled());
            return;
        }
        // "E&xit" reaches this return with its empty handler, so the test does not close the
        // window it is still looking at.
        if (handler.isEmpty())
            return;
        // Items that need an active child are enabled here just to see them run.
        action->setEnabled(true);
        action->trigger();
        QVERIFY2(m_steps.contains(handler), qPrintable(m_steps.join(u',')));
    }

    // Compares the buttons with the table by position, so the order in the table is the order on
    // the bar. An empty hint, as for "CheckMailBtn", expects an empty tool tip and status tip as
    // well.
    void toolbar()
    {
        auto window = makeWindow();
        struct Button
        {
            const char *name, *caption, *hint;
            // Rows that leave this out expect the tool tip from their hint; a row with false would
            // expect "Not available yet" in its place, while its status tip still comes from the
            // hint.
            bool built = true;
        };
        const QList<Button> expected {
            { "DeleteBtn", "Trash", "Delete message(s)" },
            { "FileBtn", "Move", "Move message(s)" },
            { "SaveBtn", "Save", "Save text to file" },
            { "PrintBtn", "Print", "Print message text| Print the selected message text" },
            { "PreviousBtn", "Previous", "Previous message| View the previous message" },
            { "NextBtn", "Next", "Next message| View the next message" },
            { "NewBtn", "New", "New Message| Create a new message" },
            { "CheckMailBtn", "Check", "" },
            { "SendQueuedBtn", "Send Q", "Send Queued Mail| Send all pending messages" },
            { "ExplorerButton1", "Reply", "" },
            { "MailBoxMan", "Mailbox", "Open and toggle the mailbox manager" },
            { "AddressBookBtn", "Address", "Address book" },
            { "FilterBtn", "Filter", "Filter messages from inbox" },
        };
        auto *bar = window->findChild<QToolBar *>(QStringLiteral("Panel4"));
        QVERIFY(bar);
        QList<QToolButton *> buttons;
        // The bar also holds actions whose widget is not a tool button, such as separators. The
        // cast drops those, so the indexes below count buttons alone.
        for (QAction *action : bar->actions()) {
            if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action)))
                buttons << button;
        }
        QCOMPARE(buttons.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QToolButton *button = buttons.at(i);
            const QString hint = QString::fromUtf8(expected.at(i).hint);
            QCOMPARE(button->objectName(), QString::fromUtf8(expected.at(i).name));
            QCOMPARE(button->text(), QString::fromUtf8(expected.at(i).caption));
            QCOMPARE(button->toolTip(),
                expected.at(i).built ? SplitHint(hint).toolTip
                                     : QStringLiteral("Not available yet"));
            QCOMPARE(button->statusTip(), SplitHint(hint).statusTip);
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(!button->icon().isNull());
            QVERIFY(button->minimumWidth() >= 50 && button->minimumHeight() >= 45);
        }
        // Index 9 is "ExplorerButton1" in the table above. With InstantPopup a click opens the
        // menu at once, so the button has no command of its own and its three entries carry the
        // hints instead.
        QToolButton *reply = buttons.at(9);
        QCOMPARE(reply->popupMode(), QToolButton::InstantPopup);
        QVERIFY(reply->menu());
        QCOMPARE(menuEntries(reply->menu()), L({ "Reply", "Forward", "Redirect" }));
        QCOMPARE(reply->menu()->actions().at(0)->property("hint").toString(),
            QStringLiteral("Reply| Send a reply to the current message"));
        QCOMPARE(reply->menu()->actions().at(1)->property("hint").toString(),
            QStringLiteral(" Forward the current message "));
        QCOMPARE(reply->menu()->actions().at(2)->property("hint").toString(),
            QStringLiteral(" Redirect message"));
    }

    // Checks the pixels that were really drawn, since a button can have the right text and still
    // show nothing readable.
    void toolbarDrawsCaptions()
    {
        // A caption lost in its background (or drawn without a font) is a
        // button without a name.
        auto window = makeWindow();
        window->show();
        auto *button = window->findChild<QToolButton *>(QStringLiteral("CheckMailBtn"));
        QVERIFY(QFontMetrics(button->font()).inFont(u'C'));
        auto *bar = window->findChild<QToolBar *>(QStringLiteral("Panel4"));
        // Grabs the bar rather than the button, so the picture includes the background behind the
        // caption. The button's geometry is in the bar's coordinates and can be used as the
        // rectangle as it is.
        const QImage image = bar->grab(button->geometry()).toImage();
        // Weighted brightness in whole numbers. The weights add up to 1000, so white gives 255 and
        // black 0. The corner pixel must be above 160 to count as a light background, and a
        // caption pixel must be below 90 to count as dark.
        auto luminance
            = [](QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; };
        QVERIFY(luminance(image.pixel(1, 1)) > 160);
        int dark = 0;
        // The caption stands under the icon, so the bottom 16 rows are where its letters are. More
        // than 10 dark pixels are asked for, so that a few stray ones do not pass for text.
        for (int y = image.height() - 16; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                dark += luminance(image.pixel(x, y)) < 90;
        }
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
    }

    // The bar itself is dropped but the blank after it is kept, which is why so many expected
    // status texts in this file start with a space.
    void hintSplit_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusTip");
        QTest::newRow("both parts") << "Print message text| Print the selected"
                                    << "Print message text"
                                    << " Print the selected";
        QTest::newRow("no bar: whole in both") << "Address book"
                                               << "Address book"
                                               << "Address book";
        QTest::newRow("leading bar: status line only") << "| Double click"
                                                       << ""
                                                       << " Double click";
        QTest::newRow("first bar splits") << "a|b|c"
                                          << "a"
                                          << "b|c";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void hintSplit()
    {
        QFETCH(QString, hint);
        QFETCH(QString, toolTip);
        QFETCH(QString, statusTip);
        const HintParts parts = SplitHint(hint);
        QCOMPARE(parts.toolTip, toolTip);
        QCOMPARE(parts.statusTip, statusTip);
    }

    // Sends the status tip events directly, as hovering would, without depending on a real mouse
    // position. The first event goes to the button and has to come out as the main window's hint
    // text.
    void hintsReachStatusLine()
    {
        auto window = makeWindow();
        window->show();
        auto *print = window->findChild<QToolButton *>(QStringLiteral("PrintBtn"));
        QStatusTipEvent tip(print->statusTip());
        QCoreApplication::sendEvent(print, &tip);
        QCOMPARE(window->hintText(), QStringLiteral(" Print the selected message text"));

        // A dialog's hints come to the main window's status line too.
        QDialog dialog(window.get());
        auto *field = new QLabel(&dialog);
        SetHint(field, QStringLiteral("| Enter your full name"));
        QStatusTipEvent fieldTip(field->statusTip());
        dialog.show();
        // Qt hands an unhandled status tip event up through the parents no further than the window
        // they stand in, so a dialog's hints do not reach its owner by themselves. This checks
        // that the program passes them on.
        QCoreApplication::sendEvent(field, &fieldTip);
        QCOMPARE(window->hintText(), QStringLiteral(" Enter your full name"));
        // ... and go when the dialog closes.
        dialog.hide();
        QCOMPARE(window->hintText(), QString());
    }

    void printSetupKeepsTheChoice()
    {
        // "Print Setup..." only chooses the printer: its dialog prints nothing,
        // and its button says so.
        auto window = startedWindow();
        // The shared closer would cancel the dialog before it could be examined, so it is removed
        // and the timer below takes over the job of ending the dialog.
        m_closer.reset();
        QStringList okTexts;
        QTimer poll;
        // Runs inside the dialog's own event loop, because PrintSetup1Click() does not return
        // while the dialog is up. The timer is stopped first so that one dialog is examined once,
        // and reject() at the end lets the blocked call below return.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Print Setup"));
            for (auto *box : dialog->findChildren<QDialogButtonBox *>()) {
                // A button box may exist in the dialog without being on view, so just the OK
                // buttons that the user can see are noted.
                if (QPushButton *ok = box->button(QDialogButtonBox::Ok); ok && ok->isVisible())
                    okTexts << ok->text();
            }
            dialog->reject();
        });
        poll.start(5);
        window->PrintSetup1Click();
        // The exact list covers two things at once: the dialog did appear, since otherwise the
        // list would be empty, and it showed a single OK button labelled "OK".
        QCOMPARE(okTexts, QStringList({ QStringLiteral("OK") }));
    }

    void commandEnabling_data()
    {
        QTest::addColumn<int>("kind");
        // Trash, Move, Save button, Save item, Print button, Print item,
        // Previous, Next, Reply, Forward, Redirect, Load item
        QTest::addColumn<QList<bool>>("enabled");
        using L = QList<bool>;
        QTest::newRow("no child") << int(ChildKind::None)
                                  << L { false, false, false, false, false, false, false, false,
                                         false, false, false, false };
        QTest::newRow("mailbox window") << int(ChildKind::MailboxWindow)
                                        << L { true, true, false, false, false, false, false, false,
                                               false, false, false, false };
        QTest::newRow("message window")
            << int(ChildKind::MessageWindow)
            << L { true, true, true, true, true, true, true, true, true, true, true, false };
        QTest::newRow("compose window") << int(ChildKind::ComposeWindow)
                                        << L { false, false, true, true, false, false, false, false,
                                               false, false, false, true };
        QTest::newRow("address book") << int(ChildKind::AddressBookWindow)
                                      << L { false, false, false, false, false, false, false, false,
                                             false, false, false, false };
        QTest::newRow("mailbox manager") << int(ChildKind::MailboxManager)
                                         << L { false, false, false, false, false, false, false,
                                                false, false, false, false, false };
    }

    // The children are FakeChild objects that have a kind but take no commands, so the table
    // describes enabling by kind alone. The "no child" row adds nothing and looks at the empty
    // desktop.
    void commandEnabling()
    {
        QFETCH(int, kind);
        QFETCH(QList<bool>, enabled);
        auto window = startedWindow();
        if (kind != int(ChildKind::None))
            addChild(window.get(), new FakeChild(ChildKind(kind)), QStringLiteral("child"));
        auto button = [&](const char *name) {
            return window->findChild<QToolButton *>(QString::fromLatin1(name))->isEnabled();
        };
        auto reply = window->findChild<QToolButton *>(QStringLiteral("ExplorerButton1"))
                         ->menu()
                         ->actions();
        // The order here must follow the column order given above the table. Save and Print occur
        // twice, as button and as menu item, because the two have to agree.
        const QList<bool> actual { button("DeleteBtn"), button("FileBtn"), button("SaveBtn"),
            findItem(window.get(), QStringLiteral("&File/&Save..."))->isEnabled(),
            button("PrintBtn"),
            findItem(window.get(), QStringLiteral("&File/&Print..."))->isEnabled(),
            button("PreviousBtn"), button("NextBtn"), reply.at(0)->isEnabled(),
            reply.at(1)->isEnabled(), reply.at(2)->isEnabled(),
            findItem(window.get(), QStringLiteral("&File/&Load from file..."))->isEnabled() };
        QCOMPARE(actual, enabled);
        // Commands that do not depend on the child stay enabled; those not built stay disabled.
        QVERIFY(button("MailBoxMan") && button("CheckMailBtn") && button("FilterBtn")
            && button("AddressBookBtn"));
        QVERIFY(button("NewBtn") && button("SendQueuedBtn"));
    }

    // Compares the icon at four sizes with the picture files for those sizes, then checks that a
    // child window without an icon of its own shows the application's.
    void programIcon()
    {
        // The icon is drawn at each size rather than scaled from one, and the windows show it.
        const QIcon icon = ProgramIcon();
        for (int size : { 16, 32, 48, 64 }) {
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Comparing two QImages takes the pixel format into account, so the file's picture is
            // converted to the format the pixmap gave.
            QCOMPARE(image,
                QImage(QStringLiteral(":/icons/app/mavrel-%1.png").arg(size))
                    .convertToFormat(image.format()));
        }
        // All tests in this process share one application object. Its icon is remembered here and
        // put back at the end so that later tests find it unchanged.
        const QIcon before = QApplication::windowIcon();
        QApplication::setWindowIcon(icon);
        auto window = startedWindow();
        QMdiSubWindow *child
            = addChild(window.get(), new FakeChild(ChildKind::MailboxWindow), QStringLiteral("c"));
        QCOMPARE(child->windowIcon().pixmap(QSize(16, 16)).toImage(),
            icon.pixmap(QSize(16, 16)).toImage());
        QApplication::setWindowIcon(before);
    }

    // The compose window is added first and the message window second, so the message window is
    // active at the first check: Trash on, Load off. Activating the compose window must swap the
    // two.
    void enablingFollowsActivationAndClose()
    {
        auto window = startedWindow();
        auto *trash = window->findChild<QToolButton *>(QStringLiteral("DeleteBtn"));
        auto *load = findItem(window.get(), QStringLiteral("&File/&Load from file..."));
        QMdiSubWindow *compose
            = addChild(window.get(), new FakeComposeWindow, QStringLiteral("New Message"));
        QMdiSubWindow *message = addChild(window.get(), new FakeMessageWindow, QStringLiteral("-"));
        QVERIFY(trash->isEnabled() && !load->isEnabled());
        window->mdiArea()->setActiveSubWindow(compose);
        QVERIFY(!trash->isEnabled() && load->isEnabled());
        // A message window reporting itself while another child is active:
        // the rule is by the window passed, Trash also by the active child.
        window->mdiArea()->setActiveSubWindow(message);
        window->FormActivate(compose->widget());
        QVERIFY(trash->isEnabled() && load->isEnabled());
        // With both windows closed and their deferred deletes carried out, no active child is left
        // and both commands must go off. State left over from the last active child would show
        // here.
        message->close();
        compose->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!trash->isEnabled() && !load->isEnabled());
    }

    // Tool buttons are named by their object names; "Reply1", "Forward1" and "Redirect1" are the
    // actions in the Reply button's popup menu.
    void commandsReachActiveChild_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("call");
        QTest::newRow("Trash") << "DeleteBtn"
                               << "MoveToTrash";
        QTest::newRow("Move") << "FileBtn"
                              << "TransferMessage";
        QTest::newRow("Save") << "SaveBtn"
                              << "SaveMessageText";
        QTest::newRow("Print") << "PrintBtn"
                               << "PrintMessage";
        QTest::newRow("Previous") << "PreviousBtn"
                                  << "ShowPreviousMessage";
        QTest::newRow("Next") << "NextBtn"
                              << "ShowNextMessage";
        QTest::newRow("Reply") << "Reply1"
                               << "ReplyToMessage";
        QTest::newRow("Forward") << "Forward1"
                                 << "ForwardMessage";
        QTest::newRow("Redirect") << "Redirect1"
                                  << "RedirectMessage";
    }

    // Runs the same command twice against one message window, first with the filter flag set and
    // then without. The final list must hold the call exactly once.
    void commandsReachActiveChild()
    {
        QFETCH(QString, button);
        QFETCH(QString, call);
        auto window = startedWindow();
        auto *message = new FakeMessageWindow;
        addChild(window.get(), message, QStringLiteral("-"));
        // Looks for a tool button by the name first and takes the name for an action if there is
        // none, so one test body serves both kinds of row.
        auto run = [&] {
            if (auto *b = window->findChild<QToolButton *>(button))
                b->click();
            else
                window->findChild<QAction *>(button)->trigger();
        };
        // Guarded: nothing while the filter run is in progress.
        window->FilterRunning = true;
        run();
        QCOMPARE(message->calls, QStringList());
        window->FilterRunning = false;
        run();
        QCOMPARE(message->calls, QStringList { call });
    }

    // The same Trash and Move buttons that call MoveToTrash and TransferMessage on a message
    // window must call DeleteSelected and FileSelected on a mailbox window.
    void mailboxWindowCommands()
    {
        auto window = startedWindow();
        auto *mailbox = new FakeMailboxWindow;
        addChild(window.get(), mailbox, QStringLiteral("Messages Received"));
        window->findChild<QToolButton *>(QStringLiteral("DeleteBtn"))->click();
        window->findChild<QToolButton *>(QStringLiteral("FileBtn"))->click();
        QCOMPARE(mailbox->calls, L({ "DeleteSelected", "FileSelected" }));
        // A second open of the same mailbox brings the open window forward.
        addChild(window.get(), new FakeChild(ChildKind::Other), QStringLiteral("other"));
        // Another child has been made active first, so that this call has something to change. The
        // count of two afterwards, the mailbox and the other child, shows that no second window
        // was made for mailbox 1.
        window->OpenMailboxWindow(1);
        QCOMPARE(window->activeChild()->widget(), mailbox);
        QCOMPARE(window->mdiArea()->subWindowList().size(), 2);
    }

    // Writes the compose text to a file through the save dialog, then loads a differently formed
    // file through the open dialog. With fileToChoose empty both dialogs are cancelled, and the
    // three lines must remain.
    void saveAndLoadComposeText()
    {
        auto window = startedWindow();
        auto *compose = new FakeComposeWindow;
        compose->lines = { QStringLiteral("Hello"), QStringLiteral("caf\u00e9"), QString() };
        addChild(window.get(), compose, QStringLiteral("New Message"));
        // Cancel writes and reads nothing.
        window->SaveBtnClick();
        window->Mergefromfile1Click();
        QCOMPARE(m_closer->closed, L({ "QFileDialog", "QFileDialog" }));
        QCOMPARE(compose->lines.size(), 3);

        const QString file = m_folder->root() + QStringLiteral("/text.txt");
        m_closer->fileToChoose = file;
        window->SaveBtnClick();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Each line is written as UTF-8 and ended with CR LF, the last one too. The accented
        // letter takes two bytes, c3 a9, and the empty third line is a bare CR LF, which makes 7 +
        // 7 + 2 = 16 bytes.
        QCOMPARE(saved.readAll(), QByteArray("Hello\r\ncaf\xc3\xa9\r\n\r\n"));
        saved.close();

        QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Mixes both kinds of line end and leaves the last line without one. Loading must give
        // three lines with no stray CR and no empty fourth line, and they replace the text the
        // window had before.
        saved.write("one\r\ntwo\nthree");
        saved.close();
        window->Mergefromfile1Click();
        QCOMPARE(compose->lines, L({ "one", "two", "three" }));
    }

    // Menus come and go with the active child. The group numbers 1 and 4 fill the hidden "&Edit"
    // and "&Message" places, which raises the number of visible titles from six to eight.
    void menuMerging()
    {
        auto window = startedWindow();
        QMdiSubWindow *message = addChild(window.get(),
            new FakeChild(ChildKind::MessageWindow,
                { { 1, QStringLiteral("&Edit") }, { 4, QStringLiteral("&Message") } }),
            QStringLiteral("-"));
        QCOMPARE(visibleMenuTitles(window.get()),
            L({ "&File", "&Edit", "&Mail", "Mail&box", "&Message", "&Setup", "&Window", "&Help" }));
        QMenu *childEdit = message->widget()->findChild<QMenu *>(QStringLiteral("&Edit"));
        // Makes sure the bar holds the child's own menu action and not just one with the same
        // title, so that what the child does to its menu is seen in the bar.
        QVERIFY(window->menuBar()->actions().contains(childEdit->menuAction()));

        // Another child without menus takes them away; coming back brings them.
        QMdiSubWindow *other = addChild(
            window.get(), new FakeChild(ChildKind::MailboxWindow), QStringLiteral("box"));
        QCOMPARE(visibleMenuTitles(window.get()),
            L({ "&File", "&Mail", "Mail&box", "&Setup", "&Window", "&Help" }));
        window->mdiArea()->setActiveSubWindow(message);
        QCOMPARE(visibleMenuTitles(window.get()).size(), 8);

        // The filter run's menu switch covers merged menus; "&Help" stays.
        window->setMenusEnabled(false);
        for (QAction *action : window->menuBar()->actions())
            QCOMPARE(action->isEnabled(), action->text() == u"&Help");
        window->setMenusEnabled(true);

        // A child that merges into a group the main window fills replaces that menu.
        QMdiSubWindow *replacing = addChild(window.get(),
            new FakeChild(ChildKind::Other, { { 6, QStringLiteral("Child Setup") } }),
            QStringLiteral("c"));
        // "Child Setup" takes the place of "&Setup" because both belong to group 6. "&Edit" and
        // "&Message" are missing again, since the message window is no longer the active child.
        QCOMPARE(visibleMenuTitles(window.get()),
            L({ "&File", "&Mail", "Mail&box", "Child Setup", "&Window", "&Help" }));
        replacing->close();
        other->close();
        message->close();
        // The merged menus belong to the children and are destroyed with them here. The bar must
        // have let go of them and shown its own "&Setup" again by the time the titles are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(visibleMenuTitles(window.get()),
            L({ "&File", "&Mail", "Mail&box", "&Setup", "&Window", "&Help" }));
    }

    // The child serves as a marker: the pointer to it goes null when its window is deleted, which
    // tells a run that took place from one that was refused.
    void filterRun()
    {
        auto window = startedWindow();
        QPointer<QMdiSubWindow> child
            = addChild(window.get(), new FakeChild(ChildKind::Other), QStringLiteral("c"));
        auto *filter = window->findChild<QToolButton *>(QStringLiteral("FilterBtn"));
        // Guarded: a run already in progress starts no second one.
        window->FilterRunning = true;
        filter->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(child);
        window->FilterRunning = false;
        // The run closes the open windows, sorts the inbox and puts everything back.
        filter->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!child);
        QVERIFY(!window->FilterRunning);
        for (QAction *action : window->menuBar()->actions())
            QVERIFY2(action->isEnabled() || !action->isVisible(), qPrintable(action->text()));
    }

    void windowMenuListsChildren()
    {
        auto window = startedWindow();
        addChild(window.get(), new FakeChild(ChildKind::Other), QStringLiteral("First"));
        QMdiSubWindow *second
            = addChild(window.get(), new FakeChild(ChildKind::Other), QStringLiteral("Second"));
        QMenu *menu = topMenu(window.get(), QStringLiteral("&Window"));
        // The list of children is made when the menu is about to open. The menu is not really
        // popped up here, so the signal is emitted by hand.
        emit menu->aboutToShow();
        const QStringList entries = menuEntries(menu);
        // The fixed part of the menu takes indexes 0 to 7. The separator is therefore at 8, "&1
        // First" at 9 and "&2 Second" at 10. The second child was activated last, so the last
        // entry must carry the check mark.
        QCOMPARE(entries.mid(8), L({ "-", "&1 First", "&2 Second" }));
        QVERIFY(menu->actions().last()->isChecked());
        // Index 9 is "&1 First", so the first child becomes active, and the Close1Click() that
        // follows closes that one and leaves the second.
        menu->actions().at(9)->trigger();
        QVERIFY(window->activeChild() != second);
        window->Close1Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window->mdiArea()->subWindowList().size(), 1);
        window->CloseAll1Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window->mdiArea()->subWindowList().isEmpty());
    }

    // A notice must go away on a click anywhere in its panel. The first click lands on the label,
    // which does not use mouse clicks itself and lets them through to its parent; the second goes
    // to the panel itself, near its corner.
    void noticePanelClickClears()
    {
        auto window = startedWindow();
        window->setNotice(QStringLiteral("You have new mail waiting."));
        auto *panel = window->statusBar()->findChild<QFrame *>(QStringLiteral("Panel2"));
        auto *text = window->statusBar()->findChild<QLabel *>(QStringLiteral("NoticeText"));
        QCOMPARE(text->text(), QStringLiteral("You have new mail waiting."));
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(text->font().pixelSize(), 13);
        QVERIFY(panel->isAncestorOf(text));
        // A click on the text itself reaches the panel.
        QTest::mouseClick(text, Qt::LeftButton);
        QCOMPARE(window->notice(), QString());
        window->setNotice(QStringLiteral("again"));
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(window->notice(), QString());
    }

    // The tail holds the steps that come after the fixed head in startupOrder(). A mail check at
    // start runs before the open windows are restored, while composing to an address from the
    // command line comes after it.
    void startupOrder_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("checkAtStart");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("first start: the three setup dialogs")
            << false << false << QString()
            << L({ "RestoreOpenWindows", "SetupDialogs", "Setup1Click", "Options1Click",
                   "AdvancedOptions1Click" });
        QTest::newRow("configured: no dialogs")
            << true << false << QString() << L({ "RestoreOpenWindows" });
        QTest::newRow("check at start")
            << true << true << QString() << L({ "CheckMail2Click", "RestoreOpenWindows" });
        // The start-up work hands the address on to a compose window, as its last step.
        QTest::newRow("mailto argument reaches the compose step")
            << true << false << "mailto:ann@example.org"
            << L({ "RestoreOpenWindows", "CommandLineCompose" });
        QTest::newRow("argument without @ opens none")
            << true << false << "example.org" << L({ "RestoreOpenWindows" });
    }

    void startupOrder()
    {
        QFETCH(bool, configured);
        QFETCH(bool, checkAtStart);
        QFETCH(QString, argument);
        QFETCH(QStringList, tail);
        // For the first-start row nothing is stored, so the program finds no account and has to
        // ask for one. In the other rows the settings must be on disk before the window is made.
        if (configured || checkAtStart) {
            changeStoredSettings([&](TSettings &settings) {
                if (configured)
                    configureAccount(settings);
                settings.AutoCheckStart = checkAtStart;
                settings.AutoCheckMinutes = 7;
            });
        }
        auto window = makeWindow(argument);
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return window->startupDone(); }, 5000));
        const QStringList head = L({ "Splash", "CatalogueList", "LoadSettings", "MailboxCatalogue",
            "MailboxDirectory", "AddressBookDirectory", "Icons", "MimeTable", "CheckCountdown" });
        // Compares the complete sequence, so a step that is added, dropped or moved in the
        // start-up breaks each row. Later steps rely on earlier ones, such as the countdown on the
        // loaded settings.
        QCOMPARE(m_steps, head + tail);
        // Each setup dialog really opened, one after the other.
        if (!configured)
            QCOMPARE(m_closer->closed, L({ "TSetupForm", "TOptionsForm", "TAdvOptionsForm" }));
        // The countdown is kept in timer ticks, six to the minute: 7 stored minutes give 42 ticks,
        // and the 30 minutes of a first start give 180.
        QCOMPARE(window->CheckCountdown, (configured ? 7 : 30) * 6);
        // LoadSettings ran: a first start writes the default catalogue.
        QCOMPARE(window->session().settings().Mailboxes.size(), 4);
        QCOMPARE(window->Icon(StatusIcon::MAIL_UNREAD).size(), QSize(16, 16));
        QCOMPARE(window->session().addressBook().Directory(), ProgramFolder::path() + u'/');
    }

    // Hiding and showing the window again must not load the settings a second time.
    // startedWindow() has emptied the step list, so a count of 0 means no repeat.
    void startupRunsOnce()
    {
        auto window = startedWindow();
        window->hide();
        window->show();
        // A second start-up would be a queued call: run what is queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_steps.count(QStringLiteral("LoadSettings")), 0);
    }

    // The work is split in two. Closing the window stores the settings and tidies the mailboxes;
    // destroying it deletes the temporary files and saves the window position. The test checks
    // each half separately and then that a second close adds nothing.
    void closeDownOrder()
    {
        changeStoredSettings(configureAccount);
        auto window = startedWindow();
        addChild(window.get(), new FakeChild(ChildKind::Other), QStringLiteral("child"));
        // Starts at -1 so that an "EmptyTrash" step that does not come is told apart from one that
        // comes with no children open.
        int childrenAtEmptyTrash = -1;
        connect(window.get(), &TMailMainForm::workStep, this, [&](const QString &s) {
            if (s == u"EmptyTrash")
                childrenAtEmptyTrash = int(window->mdiArea()->subWindowList().size());
        });
        QTemporaryFile temp;
        // Qt would otherwise delete the file itself, and its absence at the end would say nothing
        // about the program.
        temp.setAutoRemove(false);
        QVERIFY(temp.open());
        const QString tempPath = temp.fileName();
        temp.close();
        // The second path does not exist, so the clean-up at destruction also has to get past a
        // file it cannot find.
        window->TempFiles << tempPath << QStringLiteral("/nonexistent/mavrel-view/x.txt");
        HelpContents();
        QVERIFY(HelpWindow());
        window->resize(640, 480);

        QVERIFY(window->close());
        QCOMPARE(m_steps,
            L({ "StoreOpenWindows", "SaveSettings", "CloseChildren", "EmptyTrash", "Compact",
                "Release" }));
        QCOMPARE(childrenAtEmptyTrash, 0);
        QCOMPARE(window->Gauge1()->value(), 100);
        QVERIFY(!HelpWindow());
        // The temporary files must survive the close; they go later, with the window object.
        QVERIFY(QFile::exists(tempPath));

        // Closing again does not run the work again.
        window->show();
        QVERIFY(window->close());
        QCOMPARE(m_steps.size(), 6);

        window.reset();
        // The first six entries are the steps of close(), so what follows them came from the
        // destructor. The step connection is still in place at that time because the signal is
        // sent while the object is being taken down.
        QCOMPARE(m_steps.mid(6), L({ "DeleteTempFiles", "SaveMainFormPosition" }));
        QVERIFY(!QFile::exists(tempPath));
        const QString place = SettingsStore::instance().readString(
            QStringLiteral("Positions"), QStringLiteral("MainForm"));
        // The stored place ends with the height and then the width, so a window resized to 640 by
        // 480 ends in "480 640".
        QVERIFY2(place.endsWith(QStringLiteral(" 480 640")), qPrintable(place));
    }

    void closeDuringSplashKeepsSettings()
    {
        // A close (a signal at log-out) while the splash is up comes before
        // LoadSettings: memory holds the defaults, the stored settings stay.
        changeStoredSettings([](TSettings &settings) {
            configureAccount(settings);
            // Makes five mailboxes out of the default four. If the defaults in memory were written
            // over the file, the count of 5 and the last mailbox 4 checked at the end would show
            // it.
            settings.Mailboxes.append(QStringLiteral("work=Work"));
            settings.LastMailbox = 4;
        });
        TMailMainForm::Options options;
        options.showSplash = true;
        // Built directly because makeWindow() takes no options, so the step connection has to be
        // made again here.
        SessionWindow window(options);
        connect(window.get(), &TMailMainForm::workStep, this,
            [this](const QString &s) { m_steps << s; });
        QTimer poll;
        // The closer leaves the splash alone, so it stays up until this timer finds it. Both calls
        // happen inside the splash's own event loop, in the middle of the start-up.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto *splash = qobject_cast<TSplashForm *>(QApplication::activeModalWidget())) {
                poll.stop();
                splash->reject(); // as the signal handler ends modal loops first
                window->close();
            }
        });
        poll.start(5);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_steps.contains(QStringLiteral("Release")), 5000);
        QVERIFY(!m_steps.contains(QStringLiteral("LoadSettings")));
        QVERIFY(!m_steps.contains(QStringLiteral("SaveSettings")));
        // Opens the settings file with a store of its own, so that the checks read what is on disk
        // and not values the program still has in memory.
        SettingsStore file(m_folder->settingsFile());
        QCOMPARE(file.readString(QStringLiteral("User"), QStringLiteral("Name")),
            QStringLiteral("Ann Example"));
        QCOMPARE(file.readSection(QStringLiteral("Mailboxes")).size(), 5);
        QCOMPARE(file.readInteger(QStringLiteral("Mailbox"), QStringLiteral("LastMailbox")), 4);
    }

    // The extra bytes are added to a limit of 1024. Waste of 1024 is kept and waste of 1025 is
    // compacted, so the comparison at exit has to be strictly greater.
    void trashAndCompactionAtExit_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("compacted");
        QTest::newRow("waste equal to the limit stays") << 0 << false;
        QTest::newRow("one byte more is compacted") << 1 << true;
    }

    // Prepares three mailboxes: 1 with a little waste, 2 with waste at the limit or one byte over,
    // and 3, the trash, with a message still in it. After the close, 1 must be unchanged, 2
    // compacted or not according to the row, and 3 empty.
    void trashAndCompactionAtExit()
    {
        QFETCH(int, extra);
        QFETCH(bool, compacted);
        auto window = startedWindow();
        TNMailBox *store = &window->session().mailbox();
        QVERIFY(store);
        QCOMPARE(
            store->MailBoxDirectory(), ProgramFolder::filePath(QStringLiteral("mailbox")) + u'/');
        // Adds one message of the given length to a mailbox and, if asked, deletes it again,
        // taking the message count as the number of the one just added. Returns the mailbox's
        // waste in bytes afterwards.
        auto addAndDelete = [store](int mailbox, int length, bool remove) {
            store->setCurrentMailBoxNumber(mailbox);
            store->setMsg_From(QStringLiteral("a@example.org"));
            store->setMsg_Subject(QStringLiteral("s"));
            store->setMsg_Date(QStringLiteral("d"));
            store->setMsg_Flag('U');
            store->setMsg_Text({ QString(length, u'x') });
            store->AddMessage();
            if (remove) {
                store->setMsg_Number(store->CurrentMailBoxMessages());
                store->DeleteMessage();
            }
            return store->CurrentNMailBoxTrash();
        };
        // What one deleted one-line message adds to the waste beyond its line.
        const int overhead = addAndDelete(1, 10, true) - 10;
        const int limit = 1024;
        QCOMPARE(addAndDelete(2, limit + extra - overhead, true), limit + extra);
        addAndDelete(3, 5, false);
        // The setting counts in units of 1024 bytes, so 1 stands for the limit used above. It is
        // set in memory after the start-up and takes effect at this window's close.
        window->session().settings().Waste = 1;

        window->close();
        // The store belongs to the session and is still usable after close(), because the window
        // object itself has not been destroyed yet.
        store->setCurrentMailBoxNumber(3);
        QCOMPARE(store->CurrentMailBoxMessages(), 0);
        store->setCurrentMailBoxNumber(2);
        QCOMPARE(store->CurrentNMailBoxTrash(), compacted ? 0 : limit);
        store->setCurrentMailBoxNumber(1);
        QCOMPARE(store->CurrentNMailBoxTrash(), 10 + overhead);
    }

    // The first run repairs the mailbox and must leave its file byte for byte alone at close; the
    // second run finds nothing to repair and compacts it.
    void repairedMailboxWaitsForALaterCompaction()
    {
        // 100 messages that a Count of 1 forgot, and 4 KB that no message claims.
        DamagedFolder damaged(m_folder->home());
        damaged.addMailbox(QStringLiteral("m0"), QStringLiteral("Messages Received"));
        damaged.addMessages(QStringLiteral("m0"), 100);
        damaged.editHeader(QStringLiteral("m0"), [](TMailBoxHeader &h) { h.Count = 1; });
        damaged.appendRaw(QStringLiteral("mailbox/m0.mbx"), QByteArray(4096, 'w'));
        const QByteArray before = damaged.fileBytes(QStringLiteral("mailbox/m0.mbx"));

        auto window = startedWindow();
        TNMailBox *store = &window.session().mailbox();
        store->setCurrentMailBoxNumber(1);
        QCOMPARE(store->CurrentMailBoxMessages(), 100);
        QCOMPARE(store->CurrentNMailBoxTrash(), 4096);
        // With this limit of 1024 bytes, 4096 bytes of waste would be compacted at an ordinary
        // close. That the file stays the same is therefore due to the repair and not to the limit.
        window.session().settings().Waste = 1;
        window->close();
        // The waste stays through this run's close-down: the user has only just been told.
        QCOMPARE(damaged.fileBytes(QStringLiteral("mailbox/m0.mbx")), before);
        // Destroys the first window before the second is made. Assigning the new one directly
        // would build it while the old one was still alive on the same folder.
        window.reset();

        // The next run's close-down compacts it as any other.
        window = startedWindow();
        store = &window.session().mailbox();
        window.session().settings().Waste = 1;
        window->close();
        store->setCurrentMailBoxNumber(1);
        QCOMPARE(store->CurrentMailBoxMessages(), 100);
        QCOMPARE(store->CurrentNMailBoxTrash(), 0);
        // The file shrinks by exactly the 4096 bytes that no message claimed, so the 100 recovered
        // messages kept all of theirs.
        QCOMPARE(damaged.fileBytes(QStringLiteral("mailbox/m0.mbx")).size(), before.size() - 4096);
    }

    // The countdown is in ticks. A 3 becomes 2 and nothing else happens; a 1 runs out and starts a
    // check. The 999999 is what the countdown is set to while the check runs, far too high for a
    // tick to use up. The -12 is what a stored value of -2 minutes would give.
    void systemTimer_data()
    {
        QTest::addColumn<bool>("autoCheck");
        QTest::addColumn<bool>("filterRunning");
        QTest::addColumn<int>("countdown");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("countdownAfter");
        QTest::newRow("off: nothing") << false << false << 1 << 0 << 1;
        QTest::newRow("filter run: nothing") << true << true << 1 << 0 << 1;
        QTest::newRow("counting down") << true << false << 3 << 0 << 2;
        QTest::newRow("last tick checks, no second check meanwhile")
            << true << false << 1 << 1 << 999999;
        QTest::newRow("zero minutes: the next tick checks") << true << false << 0 << 1 << 999999;
        QTest::newRow("negative minutes: the next tick checks")
            << true << false << -12 << 1 << 999999;
    }

    // Calls the timer's handler by hand instead of waiting ten seconds for a tick, with the
    // settings and the countdown placed in the state that the row describes.
    void systemTimer()
    {
        QFETCH(bool, autoCheck);
        QFETCH(bool, filterRunning);
        QFETCH(int, countdown);
        QFETCH(int, checks);
        QFETCH(int, countdownAfter);
        auto window = startedWindow();
        window->session().settings().AutoCheckMail = autoCheck;
        window->FilterRunning = filterRunning;
        window->CheckCountdown = countdown;
        // The countdown as the check starts (the check itself sets it anew
        // when it ends), and a tick arriving while the check runs.
        int countdownAtCheck = 0;
        connect(window.get(), &TMailMainForm::workStep, this, [&](const QString &step) {
            // Once countdownAtCheck has a value this returns early, so a second check would not
            // send the test into endless recursion. It would still be counted in m_steps and fail
            // the comparison below.
            if (step != u"CheckMail2Click" || countdownAtCheck)
                return;
            countdownAtCheck = window->CheckCountdown;
            window->SystemTimerTimer();
        });
        window->SystemTimerTimer();
        QCOMPARE(m_steps.count(QStringLiteral("CheckMail2Click")), checks);
        // When a check ran, the countdown has been set anew by the time the handler returns, so
        // the value caught at its start is compared. Otherwise the value left after the tick
        // counts.
        QCOMPARE(checks ? countdownAtCheck : window->CheckCountdown, countdownAfter);
    }

    void noAutomaticCheckBeforeCountdown()
    {
        // The start-up work can wait in a message box after LoadSettings (a
        // damaged settings file): a tick arriving then starts no check.
        changeStoredSettings([](TSettings &settings) {
            configureAccount(settings);
            settings.AutoCheckMail = true;
            settings.AutoCheckMinutes = 5;
        });
        auto window = makeWindow();
        // "MailboxCatalogue" comes after "LoadSettings" but before "CheckCountdown", so at this
        // moment automatic checking is already on while the countdown has not been set for it yet.
        connect(window.get(), &TMailMainForm::workStep, this, [&window](const QString &step) {
            if (step == u"MailboxCatalogue")
                window->SystemTimerTimer();
        });
        window->show();
        QVERIFY(QTest::qWaitFor([&] { return window->startupDone(); }, 5000));
        QVERIFY(window->session().settings().AutoCheckMail);
        QCOMPARE(m_steps.count(QStringLiteral("CheckMail2Click")), 0);
        // Five minutes make 30 ticks. The full value also shows that the early tick did not use up
        // part of the countdown.
        QCOMPARE(window->CheckCountdown, 5 * 6);
    }

    // The values given with --home contain an @ on purpose: if they were not skipped, they would
    // be taken for the address. An argument without an @ gives an empty result, and later
    // arguments are not tried in its place.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("to");
        QTest::newRow("plain address") << L({ "ann@example.org" }) << "ann@example.org";
        QTest::newRow("mailto link") << L({ "mailto:ann@example.org" }) << "ann@example.org";
        QTest::newRow("MAILTO in capitals") << L({ "MAILTO:ann@example.org" }) << "ann@example.org";
        QTest::newRow("mailto with header fields")
            << L({ "mailto:ann@example.org?subject=Hi" }) << "ann@example.org";
        QTest::newRow("mailto percent-escaped")
            << L({ "mailto:ann%40example.org" }) << "ann@example.org";
        QTest::newRow("mailto not at the start is kept")
            << L({ "Ann <mailto:ann@example.org>" }) << "Ann <mailto:ann@example.org>";
        QTest::newRow("no @: nothing") << L({ "example.org" }) << "";
        QTest::newRow("mailto without @: nothing") << L({ "mailto:ann" }) << "";
        QTest::newRow("--home and its value skipped")
            << L({ "--home", "/tmp/x@y", "ann@example.org" }) << "ann@example.org";
        QTest::newRow("--home= skipped")
            << L({ "--home=/tmp/a@b", "ann@example.org" }) << "ann@example.org";
        QTest::newRow("only the first argument counts")
            << L({ "example.org", "ann@example.org" }) << "";
        QTest::newRow("after -- an option-like argument counts")
            << L({ "--", "-ann@example.org" }) << "-ann@example.org";
        QTest::newRow("none") << QStringList {} << "";
    }

    // Runs the two functions in the order the program needs them: first the options are skipped to
    // find the one argument that counts, then the address is taken out of it.
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, to);
        QCOMPARE(AddressFromArgument(FirstNonOptionArgument(arguments)), to);
    }

    // The names are listed in the order of the enumeration, so inserting or moving a value in the
    // enumeration means changing this list to match. The picture for each must load at 16 by 16.
    void statusIcons()
    {
        const QStringList names = L({ "MAIL_READ", "MAIL_UNREAD", "MAIL_SENT", "MAIL_ATTACHMENT",
            "MAIL_QUEUED", "MIME_AUDIO", "MIME_APPLICATION", "MIME_IMAGE", "MIME_MESSAGE",
            "MIME_TEXT", "MIME_VIDEO" });
        QCOMPARE(StatusIconCount, int(names.size()));
        for (int i = 0; i < StatusIconCount; ++i) {
            QCOMPARE(StatusIconName(StatusIcon(i)), names.at(i));
            QCOMPARE(LoadStatusIcon(StatusIcon(i)).size(), QSize(16, 16));
        }
    }

    // Goes from topic numbers to pages and then from pages to the pages they link to. A topic
    // needs a page that has a title and keywords, or it could not be found in the help index.
    void helpPages()
    {
        // Every help topic number the program's windows and dialogs use.
        for (int topic :
            { 1, 3, 5, 6, 8, 12, 13, 14, 15, 16, 17, 27, 28, 29, 30, 31, 33, 39, 41 }) {
            const QUrl url = THelpWindow::topicUrl(topic);
            QVERIFY2(!url.isEmpty(), qPrintable(QString::number(topic)));
            bool titled = false;
            for (const HelpPage &page : THelpWindow::pages())
                titled |= page.url == url && !page.title.isEmpty() && !page.keywords.isEmpty();
            QVERIFY(titled);
        }
        // Help describes only what the program has: no link leads to a page left out.
        static const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)\""));
        for (const HelpPage &page : THelpWindow::pages()) {
            // A help page's address has a resource path; the colon in front turns that path into a
            // file name that QFile can open.
            QFile file(u':' + page.url.path());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page.url.toString()));
            const QString html = QString::fromUtf8(file.readAll());
            for (const auto &match : link.globalMatch(html)) {
                const QString target = QStringLiteral(":/help/") + match.captured(1);
                QVERIFY2(QFile::exists(target), qPrintable(page.url.toString() + u" -> " + target));
            }
        }
    }

    // The pages must come out by topic number, those without a topic last, and pages of one topic
    // in the order they had before. A sort that does not keep equal items in order can still look
    // right on a short list, hence the number of pages.
    void helpPagesInTopicOrder()
    {
        // Far more pages than a sort handles by insertion, many of each topic and many without.
        QList<HelpPage> pages;
        for (int i = 0; i < 120; ++i) {
            HelpPage page;
            page.title = QString::number(i);
            // Since 7 and 10 have no common factor, ten pages in a row get ten different topics:
            // 0, 7, 4, 1 and so on. With 120 pages that makes twelve for each topic and twelve
            // without one, so the expected titles begin with "3" and "13".
            page.topic = (i * 7) % 10; // 0: no topic
            pages.append(page);
        }
        QStringList expected;
        for (int topic : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0 }) {
            for (const HelpPage &page : std::as_const(pages)) {
                if (page.topic == topic)
                    expected << page.title;
            }
        }
        QStringList titles;
        for (const HelpPage &page : THelpWindow::inTopicOrder(pages))
            titles << page.title;
        QCOMPARE(titles, expected);
    }

    // One help window serves all the commands, and each command moves it to another page or tab. A
    // topic number that has no page, 9999 here, leads to the contents page.
    void helpCommands()
    {
        auto window = startedWindow();
        window->Contents1Click();
        QVERIFY(HelpWindow());
        QCOMPARE(HelpWindow()->currentPage().fileName(), QStringLiteral("contents.html"));
        QVERIFY(!HelpWindow()->browser()->toPlainText().isEmpty());
        window->TopicSearch1Click();
        QCOMPARE(HelpWindow()->currentTab(), QStringLiteral("Index"));
        window->HowtouseHelp1Click();
        QCOMPARE(HelpWindow()->currentPage().fileName(), QStringLiteral("helphelp.html"));
        HelpTopic(13);
        QCOMPARE(HelpWindow()->currentPage().fileName(), QStringLiteral("topic-13.html"));
        HelpTopic(9999);
        QCOMPARE(HelpWindow()->currentPage().fileName(), QStringLiteral("contents.html"));
        // F1 on the main window: its own topic.
        QTest::keyClick(window.get(), Qt::Key_F1);
        QCOMPARE(HelpWindow()->currentPage().fileName(), QStringLiteral("topic-1.html"));
        // The help window is closed explicitly and the pointer must be null afterwards, so that
        // the next test starts without one.
        CloseHelp();
        QVERIFY(!HelpWindow());
    }

    void helpWindowPlaceAndEscape_data()
    {
        QTest::addColumn<QRect>("mainPlace");
        QTest::newRow("centred on the main window") << QRect(60, 40, 700, 500);
        QTest::newRow("main window at the bottom right: kept on the screen")
            << QRect(500, 400, 640, 480);
    }

    // Checks two rules for the place of the help window: it lies wholly on the screen, and where
    // that allows it, it is centred on the main window.
    void helpWindowPlaceAndEscape()
    {
        QFETCH(QRect, mainPlace);
        auto window = startedWindow();
        const QRect area = window->screen()->availableGeometry();
        window->setGeometry(mainPlace);
        window->Contents1Click();
        // Escape may hide the window or delete it. The guarded pointer lets the check further down
        // accept either.
        QPointer<THelpWindow> help = HelpWindow();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowActive(help));
        const QRect place = help->geometry();
        QVERIFY2(area.contains(place),
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height())));
        // Works out where an exactly centred window would be and asks for centring only if that
        // place fits the screen. For the first row the main window's centre is (409, 289), for the
        // second (819, 639); on a screen where the latter does not fit, the containment check
        // above is what remains.
        if (area.contains(
                QRect(QPoint(), place.size())
                    .translated(mainPlace.center() - QRect(QPoint(), place.size()).center()))) {
            QCOMPARE(place.center(), mainPlace.center());
        }
        QTest::keyClick(help->browser(), Qt::Key_Escape);
        QVERIFY(!help || !help->isVisible());
        CloseHelp();
    }

    void aboutAndSplash()
    {
        auto window = startedWindow();
        window->About1Click();
        QCOMPARE(m_closer->closed, L({ "TAboutDialog" }));
        // The box is tall enough for its wrapped text (version line included).
        {
            TAboutDialog about;
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            int wrapped = 0;
            for (const QLabel *label : about.findChildren<QLabel *>()) {
                if (!label->wordWrap())
                    continue;
                ++wrapped;
                QVERIFY(label->text().contains(ProgramVersion()));
                // A label that wraps its text can be squeezed below the height it needs at its
                // width, which would cut off the last line. The count of 1 after the loop makes
                // sure that such a label was really examined.
                QVERIFY(label->height() >= label->heightForWidth(label->width()));
            }
            QCOMPARE(wrapped, 1);
        }
        // The splash closes itself.
        TSplashForm splash(50);
        QElapsedTimer clock;
        clock.start();
        splash.exec();
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!ProgramBuildDate().isEmpty());
    }

    void terminationSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("configured");
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGTERM during a first-start setup dialog") << int(SIGTERM) << false;
    }

    // A signal would hit the test program itself, so the window runs in a second process started
    // from the same executable. That process prints its steps, and the test reads them to follow
    // how it shuts down.
    void terminationSignal()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, configured);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The arguments must match what main() and runSignalChild() expect: the switch, the
        // program folder and "1" for a configured account. The child works in this test's folder,
        // in which the test itself opens no window.
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--signal-child"), m_folder->home(),
                configured ? QStringLiteral("1") : QStringLiteral("0") });
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Idle after its start-up, or with the first setup dialog on screen.
        const QByteArray ready = configured ? "ready\n" : "modal TSetupForm\n";
        // Output arrives in pieces of no fixed size, so it is gathered until the awaited line is
        // complete. Sending the signal sooner could hit the child before it has set up its
        // handling.
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                out += child.readAllStandardOutput();
                return out.contains(ready);
            },
            10000));
        ::kill(child.processId(), signalNumber);
        QVERIFY(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        // A process ended by the signal itself would count as crashed. A normal exit with code 0
        // shows that the signal was turned into an ordinary close.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString text = QString::fromUtf8(out);
        QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        const qsizetype start = lines.indexOf(QStringLiteral("StoreOpenWindows"));
        QVERIFY2(start > 0, qPrintable(text));
        // The same close-down steps as in closeDownOrder(). The "exit" line comes from the
        // callback that runs when the event loop has ended, and the last two steps follow it
        // because the window is destroyed after that.
        QCOMPARE(lines.mid(start),
            L({ "StoreOpenWindows", "SaveSettings", "CloseChildren", "EmptyTrash", "Compact",
                "Release", "exit", "DeleteTempFiles", "SaveMainFormPosition" }));
        // The interrupted start-up opened no further dialog.
        QVERIFY(!lines.contains(QStringLiteral("Options1Click")));
    }
};

// Child process of terminationSignal: a main window in a program folder,
// printing its steps, until a signal ends it.
static int runSignalChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramFolder::set(QString::fromLocal8Bit(argv[2]));
    if (qstrcmp(argv[3], "1") == 0)
        changeStoredSettings(configureAccount);
    auto print = [](const QString &line) {
        fputs(qPrintable(line + u'\n'), stdout);
        // Standard output is a pipe here and would be buffered in blocks. Without the flush the
        // parent would wait in vain for the line that tells it to send the signal.
        fflush(stdout);
    };
    // Each modal dialog as it comes up, so that the signal can be sent while it is up.
    QTimer modalWatch;
    // Keeps a dialog that stays up from being printed again every 10 ms. The pointer goes null
    // when the dialog is deleted, so a later dialog at the same address is still reported.
    QPointer<QWidget> lastModal;
    // The first callback gets the window in time to connect to its steps; the second reports that
    // the loop has ended. Both use local objects of this function by reference or copy, which
    // works because the call returns only after the window is done.
    return runSignalledMainWindow(
        [&](TMailMainForm &window) {
            QObject::connect(&window, &TMailMainForm::workStep, &app, print);
            QObject::connect(&window, &TMailMainForm::startupFinished, &app,
                [print] { print(QStringLiteral("ready")); });
            QObject::connect(&modalWatch, &QTimer::timeout, &app, [&] {
                QWidget *modal = QApplication::activeModalWidget();
                if (modal && modal != lastModal)
                    print(u"modal " + QString::fromLatin1(modal->metaObject()->className()));
                lastModal = modal;
            });
            modalWatch.start(10);
        },
        [print] { print(QStringLiteral("exit")); });
}

int main(int argc, char **argv)
{
    // Decided before Qt Test sees the arguments, as it would reject the unknown switch. The count
    // of four guarantees that argv[2] and argv[3] exist for runSignalChild().
    if (argc >= 4 && qstrcmp(argv[1], "--signal-child") == 0)
        return runSignalChild(argc, argv);
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
