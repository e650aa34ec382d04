/*
 * Runs the mail program's main window: an MDI area for the child windows, with the menus, toolbar
 * and status bar around it. A command finds the active child, asks it for the command interface it
 * needs and does nothing when the child lacks it. Showing the window for the first time queues
 * StartupWork, closing it runs closeDown, and the destructor deletes the remaining children before
 * the objects they borrow. Since dialogs and event processing can let a close request in halfway,
 * m_closingDown and m_closedDown record how far the close-down has come and the longer sequences
 * test them.
 */
#include "ui/app/mainwindow.h"

#include "core/base/textlines.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "ui/app/commandline.h"
#include "ui/app/decorations.h"
#include "ui/app/formposition.h"
#include "ui/app/helpwindow.h"
#include "ui/app/hints.h"
#include "ui/app/settingsnotice.h"
#include "ui/app/signatureform.h"
#include "ui/app/startupreport.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

// The steps, by the names workStep() reports:
//
// Start-up work, once, after the window is first on screen:
//   "Splash", "CatalogueList", "LoadSettings", "MailboxCatalogue",
//   "MailboxDirectory", "AddressBookDirectory", "Icons", "MimeTable",
//   "CheckCountdown", then "CheckMail2Click" (only with AutoCheckStart),
//   "RestoreOpenWindows", "SetupDialogs" (only while the account is not
//   configured) and "CommandLineCompose" (only with an address argument).
// Close-down, once, when the window closes:
//   "StoreOpenWindows", "SaveSettings", "CloseChildren", "EmptyTrash",
//   "Compact", "Release"; when the window is destroyed: "DeleteTempFiles",
//   "SaveMainFormPosition".
// Each menu item and toolbar button reports its handler's name as it runs.

namespace {

// Set by the constructor and handed out by instance(); null before a main window exists and again
// after it is destroyed. The window is not owned through this pointer.
TMailMainForm *theMainForm = nullptr;

// Menu groups: the place of each top-level menu, and which a child may merge into.
enum MenuGroup
{
    // The values rise from left to right along the menu bar. mergeChildMenus inserts before the
    // first larger value and disabledInFilterRun takes everything up to WindowGroup, so
    // renumbering or adding a group changes both.
    FileGroup = 0,
    EditGroup = 1,
    MailGroup = 2,
    MailboxGroup = 3,
    MessageGroup = 4,
    TransferGroup = 5,
    SetupGroup = 6,
    WindowGroup = 7,
    HelpGroup = 8,
};

// Dynamic properties set on the menus' actions. The group is put on the main window's menus and on
// merged child menus alike, so the bar can be searched without knowing who owns a menu; the
// placeholder mark is set just on menus of the main window.
constexpr const char *groupProperty = "menuGroup";
constexpr const char *placeholderProperty = "menuPlaceholder";

int groupOf(const QAction *action)
{
    // An action without the property counts as HelpGroup + 1, that is 9. It therefore sorts behind
    // Help when a child menu is inserted, and a filter run does not disable it.
    const QVariant group = action->property(groupProperty);
    return group.isValid() ? group.toInt() : HelpGroup + 1;
}

// The menus a filter run disables (every group but "&Help").
bool disabledInFilterRun(int group)
{
    return group <= WindowGroup;
}

QFont programFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8, QFont::Bold);
    // The hint steers Qt to another sans serif face when no family of that name is installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// Panel2: the red notice of the status bar, holding the progress bar Gauge1.
class TNoticePanel : public QFrame
{
public:
    // onClick must hold a function, because a left press calls it without a test and an empty
    // std::function would throw.
    explicit TNoticePanel(QWidget *parent, std::function<void()> onClick)
        : QFrame(parent), m_onClick(std::move(onClick))
    { }

protected:
    // Acts on the press, not on the release. The label and the gauge inside the panel do not take
    // mouse presses themselves, so a press on them arrives here as well.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onClick();
        QFrame::mousePressEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// Panel4: the raised toolbar panel; its picture is a soft shade stretched to the panel.
class TToolPanel : public QToolBar
{
public:
    using QToolBar::QToolBar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The base class is not called, so this is the whole background; the buttons are child
        // widgets and still paint themselves. The gradient ends at height(), so it fits whatever
        // height the layout gives the bar.
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0xf6, 0xf8, 0xfa));
        shade.setColorAt(1, QColor(0xc6, 0xd1, 0xdc));
        painter.fillRect(rect(), shade);
        // A light line along the top and a dark one along the bottom give the raised edge. The
        // last pixel row is height() - 1; drawing at height() would fall outside the widget.
        painter.setPen(QColor(0xff, 0xff, 0xff));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(QColor(0x8a, 0x97, 0xa3));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
};

TMailMainForm::TMailMainForm(QWidget *parent) : TMailMainForm(Options {}, parent) { }

// Builds the widgets before the parts, and reads no settings: that waits for StartupWork, after
// the window is shown. Code called from here must therefore not count on stored values being in
// Settings yet.
TMailMainForm::TMailMainForm(const Options &options, QWidget *parent)
    : QMainWindow(parent), m_options(options)
{
    theMainForm = this;
    InitProgramResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Mavrel"));
    setMinimumSize(500, 300);
    resize(760, 540);
    // The toolbar is fixed: no menu to hide it.
    setContextMenuPolicy(Qt::NoContextMenu);
    SetHelpContext(this, 1);

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("ClientArea"));
    m_mdiArea->setBackground(palette().brush(QPalette::Dark));
    // Next1Click and Previous1Click step through the children in this order, so F6 goes by
    // stacking and not by the order in which the windows were opened.
    m_mdiArea->setActivationOrder(QMdiArea::StackingOrder);
    setCentralWidget(m_mdiArea);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &TMailMainForm::subWindowActivated);

    createMenus();
    createToolBar();
    createStatusBar();

    // Hints of every window of the program (dialogs too) go to the status line.
    qApp->installEventFilter(this);

    m_systemTimer = new QTimer(this);
    m_systemTimer->setObjectName(QStringLiteral("SystemTimer"));
    // One tick is ten seconds, and CheckCountdown counts in these ticks: six of them make a
    // minute. The timer already runs before the settings are read, which is why SystemTimerTimer
    // tests m_countdownSet.
    m_systemTimer->setInterval(10000);
    connect(m_systemTimer, &QTimer::timeout, this, &TMailMainForm::SystemTimerTimer);
    m_systemTimer->start();

    storeCreate();
    addressBookCreate();
    mimeCreate();
    receiveCreate();
    filtersCreate();
    setupCreate();
    composeCreate();

    // Comes last because it switches the toolbar buttons and menu items made above; it puts them
    // in the state they have while no child window is open.
    DoFormActivate();
}

TMailMainForm::~TMailMainForm()
{
    // Events sent during the teardown below no longer pass through eventFilter, which would
    // otherwise go on writing hints and answering F1 for a window that is going away.
    qApp->removeEventFilter(this);
    m_closingDown = true;
    // Child windows go before the objects they borrow (also when the window
    // is destroyed without having been closed).
    m_mergedActions.clear();
    // The loop walks a copy of the list, since deleting a child also takes it out of the area's
    // own list.
    const QList<QMdiSubWindow *> children = m_mdiArea->subWindowList();
    for (QMdiSubWindow *child : children)
        delete child;
    // Runs while the members reset below still exist, because it asks storeTempFiles() for file
    // names and emits workStep. The resets are written out so that their order is fixed here and
    // does not hang on the order in which the members are declared.
    destroyDown();
    CloseHelp();
    m_composePart.reset();
    m_receivePart.reset();
    m_mimePart.reset();
    m_mimeManager.reset();
    m_addressBookPart.reset();
    m_addressBook.reset();
    m_storePart.reset();
    m_attachmentManager.reset();
    m_mailbox.reset();
    // Leaves the pointer alone when a main window made later has taken it over.
    if (theMainForm == this)
        theMainForm = nullptr;
}

TMailMainForm *TMailMainForm::instance()
{
    return theMainForm;
}

QPixmap TMailMainForm::Icon(StatusIcon icon) const
{
    // The enum value is the index into m_icons. The list is empty before the "Icons" step and
    // after the close-down has cleared it, and shorter while it is being filled; in those cases
    // the icon is loaded directly, so callers get one at any time.
    const auto index = static_cast<qsizetype>(icon);
    if (index < m_icons.size())
        return m_icons.at(index);
    return LoadStatusIcon(icon);
}

QPrinter *TMailMainForm::Printer()
{
    // Made at the first request and then kept, so what is chosen in Print Setup still holds for
    // the next user of the printer. The main window owns the object; callers must not delete it.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    return m_printer.get();
}

// ---------------------------------------------------------------- menus

QAction *TMailMainForm::addItem(QMenu *menu, const QString &name, const QString &caption,
    const QString &hint, void (TMailMainForm::*handler)())
{
    // A null handler gives an item that is not connected to anything, as with PageSetup1, which
    // createMenus then disables.
    auto *action = menu->addAction(caption);
    action->setObjectName(name);
    SetHint(action, hint);
    if (handler) {
        connect(action, &QAction::triggered, this, [this, handler, name] {
            // The reported step is the object name with "Click" added, so Exit1 reports
            // "Exit1Click". It is reported before the handler runs, and thus also when the handler
            // returns early or opens a dialog that stays up for long.
            step(name + QStringLiteral("Click"));
            (this->*handler)();
        });
    }
    return action;
}

void TMailMainForm::createMenus()
{
    QMenuBar *bar = menuBar();
    // Makes a top-level menu, tags its action with the group and enters it in m_menus. That list
    // is what mergeChildMenus goes through to hide a menu that a child replaces and to show it
    // again afterwards, so a menu added to the bar by another way would not take part.
    auto topMenu = [this, bar](const QString &name, const QString &title, int group,
                       bool placeholder = false) {
        auto *menu = bar->addMenu(title);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        menu->menuAction()->setProperty(groupProperty, group);
        // A placeholder starts hidden and stays so: mergeChildMenus passes over marked menus when
        // it shows the main window's menus again. Without the mark an empty menu would appear on
        // the bar after the first merge.
        if (placeholder) {
            menu->menuAction()->setProperty(placeholderProperty, true);
            menu->menuAction()->setVisible(false);
        }
        m_menus.append(menu);
        return menu;
    };

    QMenu *file = topMenu(QStringLiteral("File1"), QStringLiteral("&File"), FileGroup);
    m_saveItem = addItem(file, QStringLiteral("Save1"), QStringLiteral("&Save..."),
        QStringLiteral(" Save the current message to disk"), &TMailMainForm::SaveBtnClick);
    file->addSeparator();
    m_loadItem = addItem(file, QStringLiteral("Mergefromfile1"),
        QStringLiteral("&Load from file..."), QString(), &TMailMainForm::Mergefromfile1Click);
    file->addSeparator();
    m_printItem = addItem(file, QStringLiteral("Print1"), QStringLiteral("&Print..."),
        QStringLiteral("Print the current message"), &TMailMainForm::PrintBtnClick);
    QAction *pageSetup = addItem(file, QStringLiteral("PageSetup1"),
        QStringLiteral("Page Setup..."), QStringLiteral(" Set the print margins"), nullptr);
    pageSetup->setEnabled(false);
    addItem(file, QStringLiteral("PrintSetup1"), QStringLiteral("Print Setup..."),
        QStringLiteral(" Windows printer setup"), &TMailMainForm::PrintSetup1Click);
    file->addSeparator();
    addItem(file, QStringLiteral("Exit1"), QStringLiteral("E&xit"),
        QStringLiteral(" Exit the program"), &TMailMainForm::Exit1Click);

    // Edit, Message and Transfer get no items here. They are placeholders for groups whose menus a
    // child window can supply.
    topMenu(QStringLiteral("Edit1"), QStringLiteral("&Edit"), EditGroup, true);

    QMenu *mail = topMenu(QStringLiteral("Mail1"), QStringLiteral("&Mail"), MailGroup);
    SetHelpContext(mail, 5);
    QAction *check = mail->addAction(QStringLiteral("Check &Mail"));
    check->setObjectName(QStringLiteral("CheckMail2"));
    check->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // eventFilter reads this property when F1 is pressed with the item highlighted. An item
    // without it gives 0, and the search goes on with the menu's own property.
    check->setProperty("helpContext", 8);
    SetHint(check, QStringLiteral(" Check the host for new mail"));
    // Connected by hand because CheckMail2Click takes an object, which addItem's handlers do not.
    // The menu item passes itself, the toolbar button passes itself, and the timer and the
    // start-up work pass the main window.
    connect(check, &QAction::triggered, this, [this, check] {
        step(QStringLiteral("CheckMail2Click"));
        CheckMail2Click(check);
    });
    QAction *newMessage
        = addItem(mail, QStringLiteral("NewMessage1"), QStringLiteral("New Message..."),
            QStringLiteral(" Create a new message"), &TMailMainForm::NewBtnClick);
    newMessage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newMessage->setProperty("helpContext", 6);
    mail->addSeparator();
    QAction *sendQueued = addItem(mail, QStringLiteral("SendQueued1"),
        QStringLiteral("Send Queued"), QStringLiteral("Send queued mail and check new mail"),
        &TMailMainForm::SendQueuedBtnClick);
    sendQueued->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *mailbox = topMenu(QStringLiteral("Mailbox1"), QStringLiteral("Mail&box"), MailboxGroup);
    addItem(mailbox, QStringLiteral("Manager1"), QStringLiteral("&Manager..."), QString(),
        &TMailMainForm::Manager1Click)
        ->setProperty("helpContext", 30);
    addItem(mailbox, QStringLiteral("SelectMailBox1"), QStringLiteral("Select..."),
        QStringLiteral("Select a mailbox from a list"), &TMailMainForm::SelectMailBox1Click);

    topMenu(QStringLiteral("Message1"), QStringLiteral("&Message"), MessageGroup, true);
    topMenu(QStringLiteral("Transfer1"), QStringLiteral("&Transfer"), TransferGroup, true);

    QMenu *setup = topMenu(QStringLiteral("Setup2"), QStringLiteral("&Setup"), SetupGroup);
    addItem(setup, QStringLiteral("Setup1"), QStringLiteral("Network Setup..."),
        QStringLiteral(" Setup your mail account information"), &TMailMainForm::Setup1Click)
        ->setProperty("helpContext", 13);
    addItem(setup, QStringLiteral("Options1"), QStringLiteral("Options..."),
        QStringLiteral(" Set mail preferences and web browser"), &TMailMainForm::Options1Click)
        ->setProperty("helpContext", 12);
    addItem(setup, QStringLiteral("AdvancedOptions1"), QStringLiteral("Advanced Options..."),
        QString(), &TMailMainForm::AdvancedOptions1Click);
    addItem(setup, QStringLiteral("MIMESetup1"), QStringLiteral("MIME Setup..."),
        QStringLiteral(" Setup applications"), &TMailMainForm::MIMESetup1Click)
        ->setProperty("helpContext", 14);
    addItem(setup, QStringLiteral("Signature1"), QStringLiteral("Signature..."),
        QStringLiteral(" Create a signature to include at the end of your messages"),
        &TMailMainForm::Signature1Click)
        ->setProperty("helpContext", 15);
    addItem(setup, QStringLiteral("AddressBook1"), QStringLiteral("Address Book..."),
        QStringLiteral(" Edit the address book"), &TMailMainForm::AddressBook1Click)
        ->setProperty("helpContext", 16);
    addItem(setup, QStringLiteral("MailboxFilters1"), QStringLiteral("Mailbox Filters..."),
        QStringLiteral("Set filters for incoming messages"), &TMailMainForm::MailboxFilters1Click)
        ->setProperty("helpContext", 29);
    addItem(setup, QStringLiteral("KillList1"), QStringLiteral("Kill List..."), QString(),
        &TMailMainForm::KillList1Click);
    addItem(setup, QStringLiteral("MultiPOP3setup1"), QStringLiteral("Multi POP3 setup..."),
        QString(), &TMailMainForm::MultiPOP3setup1Click);
    QMenu *fonts = setup->addMenu(QStringLiteral("Fonts"));
    fonts->setObjectName(QStringLiteral("Fonts1"));
    SetHint(fonts->menuAction(), QStringLiteral("Change default program fonts."));
    const QString fontHint = QStringLiteral("Change default program fonts.");
    addItem(fonts, QStringLiteral("MailboxFont"), QStringLiteral("Mailbox list..."), fontHint,
        &TMailMainForm::MailboxFontClick);
    addItem(fonts, QStringLiteral("MessageeditorFont"), QStringLiteral("Message editor..."),
        fontHint, &TMailMainForm::MessageeditorFontClick);
    addItem(fonts, QStringLiteral("ViewerFont"), QStringLiteral("Message viewer..."), fontHint,
        &TMailMainForm::ViewerFontClick);

    m_windowMenu = topMenu(QStringLiteral("Window1"), QStringLiteral("&Window"), WindowGroup);
    addItem(m_windowMenu, QStringLiteral("Tile1"), QStringLiteral("&Tile"),
        QStringLiteral(" Tile the open windows"), &TMailMainForm::Tile1Click);
    addItem(m_windowMenu, QStringLiteral("Cascade1"), QStringLiteral("&Cascade"),
        QStringLiteral(" Cascade the open windows"), &TMailMainForm::Cascade1Click);
    addItem(m_windowMenu, QStringLiteral("CloseAll1"), QStringLiteral("Close &All"),
        QStringLiteral(" Close all open windows"), &TMailMainForm::CloseAll1Click);
    addItem(m_windowMenu, QStringLiteral("ArrangeIcons1"), QStringLiteral("Arrange Icons"),
        QStringLiteral(" Tidy up the icons on the program desktop"),
        &TMailMainForm::ArrangeIcons1Click);
    addItem(m_windowMenu, QStringLiteral("Next1"), QStringLiteral("&Next"),
        QStringLiteral(" Next window"), &TMailMainForm::Next1Click)
        ->setShortcut(QKeySequence(Qt::Key_F6));
    addItem(m_windowMenu, QStringLiteral("Previous1"), QStringLiteral("&Previous"),
        QStringLiteral(" Previous window"), &TMailMainForm::Previous1Click)
        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    m_windowMenu->addSeparator();
    addItem(m_windowMenu, QStringLiteral("Close1"), QStringLiteral("&Close"),
        QStringLiteral(" Close the active window"), &TMailMainForm::Close1Click);
    // The list of open windows is built afresh each time the menu opens, so opening, closing or
    // renaming a child needs no update of the menu.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMailMainForm::fillWindowMenu);

    QMenu *help = topMenu(QStringLiteral("Help1"), QStringLiteral("&Help"), HelpGroup);
    addItem(help, QStringLiteral("Contents1"), QStringLiteral("&Contents"), QString(),
        &TMailMainForm::Contents1Click);
    addItem(help, QStringLiteral("TopicSearch1"), QStringLiteral("Topic Search"), QString(),
        &TMailMainForm::TopicSearch1Click);
    addItem(help, QStringLiteral("HowtouseHelp1"), QStringLiteral("How to Use Help"), QString(),
        &TMailMainForm::HowtouseHelp1Click);
    help->addSeparator();
    addItem(help, QStringLiteral("Ostrikwebsite1"), QStringLiteral("Ostrik web site"), QString(),
        &TMailMainForm::Ostrikwebsite1Click);
    addItem(help, QStringLiteral("FrequentlyAskeQuestionsFAQ1"),
        QStringLiteral("Frequently Asked Questions [FAQ]"), QString(),
        &TMailMainForm::FrequentlyAskeQuestionsFAQ1Click);
    help->addSeparator();
    addItem(help, QStringLiteral("About1"), QStringLiteral("&About..."),
        QStringLiteral(" About this program"), &TMailMainForm::About1Click);
}

void TMailMainForm::fillWindowMenu()
{
    // Deleting an action also takes it out of the menu. The entries made last time, their
    // separator included, have to go first or they would pile up with each opening.
    for (QAction *action : std::as_const(m_windowListActions))
        delete action;
    m_windowListActions.clear();
    // Creation order keeps a window's number steady while the user switches between windows; it
    // changes when an earlier window closes.
    const QList<QMdiSubWindow *> children = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty())
        return;
    m_windowListActions.append(m_windowMenu->addSeparator());
    QMdiSubWindow *active = activeChild();
    int number = 0;
    for (QMdiSubWindow *child : children) {
        ++number;
        const QString title = child->windowTitle();
        // The first nine entries get their digit as the access key, so a window titled Inbox in
        // first place reads "&1 Inbox". From 10 on there is no access key, as "&10" would claim
        // the 1 a second time.
        const QString caption = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                            : QStringLiteral("%1 %2").arg(number).arg(title);
        QAction *action = m_windowMenu->addAction(caption);
        action->setCheckable(true);
        action->setChecked(child == active);
        // The child is the context object of the connection, so the connection ends with the child
        // and the captured pointer is not used after the window is gone.
        connect(action, &QAction::triggered, child, [this, child] {
            // Activating a minimised child does not bring it back to size, so it is restored
            // first.
            if (child->isMinimized())
                child->showNormal();
            m_mdiArea->setActiveSubWindow(child);
        });
        m_windowListActions.append(action);
    }
}

QList<QAction *> TMailMainForm::filterRunMenus() const
{
    QList<QAction *> menus;
    // Goes through the actions on the bar and not through m_menus, so that the menus merged from
    // the active child are disabled in a filter run too.
    for (QAction *action : menuBar()->actions()) {
        if (disabledInFilterRun(groupOf(action)))
            menus.append(action);
    }
    return menus;
}

void TMailMainForm::setMenusEnabled(bool enabled)
{
    // Remembered because a child's menus may be merged while the others are disabled;
    // mergeChildMenus then gives the newcomers the same state.
    m_menusEnabled = enabled;
    for (QAction *action : filterRunMenus())
        action->setEnabled(enabled);
}

void TMailMainForm::mergeChildMenus(QMdiSubWindow *child)
{
    // The same child is reported again, for instance when the main window regains the focus, and
    // its menus are then already in place. A child that merged nothing goes through the steps
    // below again, with the same result.
    if (child == m_mergedFor && !m_mergedActions.isEmpty())
        return;
    QMenuBar *bar = menuBar();
    // The actions belong to the child's menus and may have died with the child; the QPointer is
    // null in that case. removeAction takes a living action off the bar without deleting it.
    for (const QPointer<QAction> &action : std::as_const(m_mergedActions)) {
        if (action)
            bar->removeAction(action);
    }
    m_mergedActions.clear();
    // Bring back the main window's own menus that the previous child had replaced, before the new
    // child hides those of its groups.
    for (QMenu *menu : std::as_const(m_menus)) {
        if (!menu->menuAction()->property(placeholderProperty).toBool())
            menu->menuAction()->setVisible(true);
    }
    m_mergedFor = child;

    // With no child, or with one that is not a ChildWindow, the bar is left with just the main
    // window's menus.
    ChildWindow *window = childWindowOf(child);
    if (!window)
        return;
    for (const MergedMenu &merged : window->mergedMenus()) {
        if (!merged.menu)
            continue;
        QAction *action = merged.menu->menuAction();
        // The tag makes the child's menu count like one of the main window's when the next menu
        // looks for its place and when filterRunMenus collects the menus to disable.
        action->setProperty(groupProperty, merged.group);
        // The menu goes in front of the first action of a higher group. One of MessageGroup, 4,
        // lands before Transfer, 5, even though that placeholder is hidden. When no group is
        // higher, before stays null and insertAction appends at the end.
        QAction *before = nullptr;
        for (QAction *existing : bar->actions()) {
            if (groupOf(existing) > merged.group) {
                before = existing;
                break;
            }
        }
        bar->insertAction(before, action);
        // A child's menu takes the place of the main window's menu of its group.
        for (QMenu *menu : std::as_const(m_menus)) {
            if (groupOf(menu->menuAction()) == merged.group)
                menu->menuAction()->setVisible(false);
        }
        // The state is set in both directions, since the menu may have been off the bar when
        // setMenusEnabled last ran and can carry the wrong one from an earlier merge. Help is left
        // out, as in a filter run.
        if (disabledInFilterRun(merged.group))
            action->setEnabled(m_menusEnabled && !FilterRunning);
        m_mergedActions.append(action);
    }
}

// ---------------------------------------------------------------- toolbar

QToolButton *TMailMainForm::addButton(const QString &name, const QString &caption,
    const QString &icon, const QString &hint, void (TMailMainForm::*handler)(),
    const QString &handlerName)
{
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(QIcon(QStringLiteral(":/icons/toolbar/%1.png").arg(icon)));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumSize(50, 45);
    // A click must not take the keyboard focus from the child window, or typing in an editor would
    // stop after each use of the toolbar.
    button->setFocusPolicy(Qt::NoFocus);
    if (!hint.isEmpty())
        SetHint(button, hint);
    if (handler) {
        // By default the step name is made from the button's name. A button that shares a menu
        // item's handler can pass the name itself: AddressBookBtn reports "AddressBook1Click", the
        // same step as the menu item.
        const QString traced = handlerName.isEmpty() ? name + QStringLiteral("Click") : handlerName;
        connect(button, &QToolButton::clicked, this, [this, handler, traced] {
            step(traced);
            (this->*handler)();
        });
    }
    m_toolBar->addWidget(button);
    return button;
}

void TMailMainForm::createToolBar()
{
    m_toolBar = new TToolPanel(this);
    m_toolBar->setObjectName(QStringLiteral("Panel4"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setFont(programFont());
    m_toolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    m_deleteBtn
        = addButton(QStringLiteral("DeleteBtn"), QStringLiteral("Trash"), QStringLiteral("trash"),
            QStringLiteral("Delete message(s)"), &TMailMainForm::DeleteBtnClick);
    m_fileBtn = addButton(QStringLiteral("FileBtn"), QStringLiteral("Move"), QStringLiteral("move"),
        QStringLiteral("Move messages(s)"), &TMailMainForm::FileBtnClick);
    m_saveBtn = addButton(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("save"),
        QStringLiteral("Save text to file"), &TMailMainForm::SaveBtnClick);
    m_printBtn
        = addButton(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("print"),
            QStringLiteral("Print message text| Print the selected message text"),
            &TMailMainForm::PrintBtnClick);
    m_previousBtn = addButton(QStringLiteral("PreviousBtn"), QStringLiteral("Previous"),
        QStringLiteral("previous"), QStringLiteral("Previous message| View the previous mesage"),
        &TMailMainForm::PreviousBtnClick);
    m_nextBtn = addButton(QStringLiteral("NextBtn"), QStringLiteral("Next"), QStringLiteral("next"),
        QStringLiteral("Next message| View the next mesage"), &TMailMainForm::NextBtnClick);
    addButton(QStringLiteral("NewBtn"), QStringLiteral("New"), QStringLiteral("new"),
        QStringLiteral("New Message| Create a new message"), &TMailMainForm::NewBtnClick);
    // No handler is passed, as CheckMail2Click needs to be told which object asked; the connection
    // below does that and reports the step itself.
    m_checkMailBtn = addButton(QStringLiteral("CheckMailBtn"), QStringLiteral("Check"),
        QStringLiteral("check"), QString(), nullptr);
    connect(m_checkMailBtn, &QToolButton::clicked, this, [this] {
        step(QStringLiteral("CheckMail2Click"));
        CheckMail2Click(m_checkMailBtn);
    });
    addButton(QStringLiteral("SendQueuedBtn"), QStringLiteral("Send Q"), QStringLiteral("sendq"),
        QStringLiteral("Send Queued Mail| Send all pending messages"),
        &TMailMainForm::SendQueuedBtnClick);

    QToolButton *reply = addButton(QStringLiteral("ExplorerButton1"), QStringLiteral("Reply"),
        QStringLiteral("reply"), QString(), nullptr);
    auto *popup = new QMenu(reply);
    popup->setObjectName(QStringLiteral("ReplyPopup"));
    m_reply = addItem(popup, QStringLiteral("Reply1"), QStringLiteral("Reply"),
        QStringLiteral("Reply| Send a reply to the current message"), &TMailMainForm::Reply1Click);
    m_forward = addItem(popup, QStringLiteral("Forward1"), QStringLiteral("Forward"),
        QStringLiteral(" Forward the current message "), &TMailMainForm::ForwardBtnClick);
    m_redirect = addItem(popup, QStringLiteral("Redirect1"), QStringLiteral("Redirect"),
        QStringLiteral(" Redirect message"), &TMailMainForm::RedirectBtnClick);
    reply->setMenu(popup);
    // A press on the button just opens the popup, so the button has no handler of its own.
    // FormActivate enables and disables the three items and leaves the button as it is; without a
    // message window the menu still opens, with its items grey.
    reply->setPopupMode(QToolButton::InstantPopup);

    addButton(QStringLiteral("MailBoxMan"), QStringLiteral("Mailbox"), QStringLiteral("mailbox"),
        QStringLiteral("Open and toggle the mailbox manager"), &TMailMainForm::MailBoxManClick);
    addButton(QStringLiteral("AddressBookBtn"), QStringLiteral("Address"),
        QStringLiteral("address"), QStringLiteral("Address book"),
        &TMailMainForm::AddressBook1Click, QStringLiteral("AddressBook1Click"));
    addButton(QStringLiteral("FilterBtn"), QStringLiteral("Filter"), QStringLiteral("filter"),
        QStringLiteral("Filter messages from inbox"), &TMailMainForm::FilterBtnClick);
}

// ---------------------------------------------------------------- status bar

void TMailMainForm::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusPanel"));
    bar->setFont(programFont());
    bar->setSizeGripEnabled(true);

    m_hint = new QLabel(bar);
    m_hint->setObjectName(QStringLiteral("HintText"));
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without a minimum of its own the label would ask for the full width of its text, and a long
    // hint would force the whole window wider. So the text is cut off instead.
    m_hint->setMinimumWidth(40);
    bar->addWidget(m_hint, 1);

    m_panel2 = new TNoticePanel(bar, [this] { Panel2Click(); });
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel2->setFrameShape(QFrame::Panel);
    m_panel2->setFrameShadow(QFrame::Sunken);
    m_panel2->setFixedWidth(240);
    auto *layout = new QHBoxLayout(m_panel2);
    layout->setContentsMargins(4, 0, 4, 0);
    m_noticeText = new QLabel(m_panel2);
    m_noticeText->setObjectName(QStringLiteral("NoticeText"));
    QFont noticeFont = programFont();
    // The pixel size replaces the 8 points set by programFont, so the notice keeps its height in
    // the bar whatever the screen's resolution.
    noticeFont.setPixelSize(13);
    m_noticeText->setFont(noticeFont);
    QPalette red = m_noticeText->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_noticeText->setPalette(red);
    layout->addWidget(m_noticeText, 1);
    m_gauge = new QProgressBar(m_panel2);
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    // Values are percentages of the work being shown. The gauge starts hidden and shares the panel
    // evenly with the notice text once it is shown, as both have stretch 1.
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setMaximumHeight(14);
    m_gauge->hide();
    layout->addWidget(m_gauge, 1);
    // Permanent widgets stand at the right end and are not covered by temporary messages of the
    // status bar.
    bar->addPermanentWidget(m_panel2);

    bar->addPermanentWidget(new TClockPanel(bar));
}

QString TMailMainForm::notice() const
{
    return m_noticeText->text();
}

void TMailMainForm::setNotice(const QString &text)
{
    m_noticeText->setText(text);
}

QString TMailMainForm::hintText() const
{
    return m_hint->text();
}

void TMailMainForm::setHint(const QString &text)
{
    m_hint->setText(text);
}

void TMailMainForm::Panel2Click()
{
    setNotice(QString());
}

bool TMailMainForm::event(QEvent *event)
{
    // The long hint goes to our own panel, not to QStatusBar's message area
    // (which would cover the notice panel).
    if (event->type() == QEvent::StatusTip) {
        setHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Installed on the application, so it sees the events of every object in the GUI thread before
// their receivers do. It must stay cheap, and must return true just for what it has dealt with
// completely.
bool TMailMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // The event is not swallowed here: it goes on to its receiver, and on its way up inside
        // the main window it also reaches event(), which sets the same text again. For a dialog,
        // which is a window of its own, this is the place that passes the hint on.
        setHint(static_cast<QStatusTipEvent *>(event)->tip());
    } else if (event->type() == QEvent::Hide && qobject_cast<QDialog *>(watched)
        && static_cast<QWidget *>(watched)->isWindow()) {
        // A closing dialog takes its hint along: nothing sends the empty one
        // for a control that goes away under the pointer.
        setHint(QString());
    } else if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier
        && watched->isWidgetType()) {
        // F1 opens the help topic of what has the focus; in an open menu, of
        // the highlighted item or the menu.
        auto *widget = static_cast<QWidget *>(watched);
        // The first topic above 0 wins: the highlighted menu item, then the menu, then whatever
        // has the focus, or the receiver itself when nothing has it. With "Check &Mail"
        // highlighted that is 8. The widget test in the condition above is needed for the cast,
        // since key events also pass through window objects that are not widgets.
        int topic = 0;
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            if (QAction *item = menu->activeAction())
                topic = item->property("helpContext").toInt();
            if (topic <= 0)
                topic = menu->property("helpContext").toInt();
        }
        if (topic <= 0) {
            QWidget *focus = QApplication::focusWidget();
            topic = HelpContextOf(focus ? focus : widget);
        }
        // Topic 1, which the constructor also gives the main window, is the fallback, so F1 opens
        // a topic in any case. Returning true then keeps the key from the widget and from its
        // parents, where it would be handled once more.
        HelpTopic(topic > 0 ? topic : 1);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- child windows

QMdiSubWindow *TMailMainForm::addChildWindow(QWidget *form)
{
    // The form may already be a subwindow, which is added as it is; another widget is wrapped in a
    // new subwindow by the area. childWindowOf accepts both shapes.
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form);
    if (sub)
        m_mdiArea->addSubWindow(sub);
    else
        sub = m_mdiArea->addSubWindow(form);
    // Closing a child deletes it later, from the event loop. Whoever keeps a pointer to a child
    // must therefore expect it to go away, or hold it in a QPointer.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    return sub;
}

QList<QMdiSubWindow *> TMailMainForm::childWindows() const
{
    // StackingOrder lists from back to front.
    QList<QMdiSubWindow *> list = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    // Turned round so that the frontmost window comes first, which findChildWindow depends on.
    std::reverse(list.begin(), list.end());
    return list;
}

QMdiSubWindow *TMailMainForm::activeChild() const
{
    // activeSubWindow() is null while the main window is not the active one; the current subwindow
    // then still names the child that commands should go to.
    QMdiSubWindow *child = m_mdiArea->activeSubWindow();
    return child ? child : m_mdiArea->currentSubWindow();
}

ChildKind TMailMainForm::activeChildKind() const
{
    return childKindOf(activeChild());
}

QMdiSubWindow *TMailMainForm::findChildWindow(ChildKind kind) const
{
    // When several windows of the kind are open, the frontmost is returned.
    for (QMdiSubWindow *child : childWindows()) {
        if (childKindOf(child) == kind)
            return child;
    }
    return nullptr;
}

template<class Commands> Commands *TMailMainForm::activeCommands() const
{
    // Casts sideways from ChildWindow to a command interface that the same object may also
    // implement. The result is null when there is no active child or the child does not offer
    // these commands, so callers have to test it.
    return dynamic_cast<Commands *>(childWindowOf(activeChild()));
}

void TMailMainForm::subWindowActivated(QMdiSubWindow *window)
{
    // The area reports nullptr also when the whole main window loses the
    // focus (a dialog opens); the child is still the active one then.
    if (!window)
        window = m_mdiArea->currentSubWindow();
    mergeChildMenus(window);
    if (window)
        FormActivate(window);
    else
        DoFormActivate();
}

void TMailMainForm::FormActivate(QWidget *window)
{
    const ChildKind w = childKindOf(window);
    const ChildKind active = activeChildKind();
    const bool message = w == ChildKind::MessageWindow;
    // This button looks at the active child as well as at the window passed in, while the others
    // go by the window alone. For a compose window Save and Load are enabled and printing, moving,
    // replying and stepping are not; for a mailbox window just Delete and Move are.
    m_deleteBtn->setEnabled(w == ChildKind::MailboxWindow || active == ChildKind::MessageWindow);
    m_saveBtn->setEnabled(message || w == ChildKind::ComposeWindow);
    m_saveItem->setEnabled(message || w == ChildKind::ComposeWindow);
    m_printBtn->setEnabled(message);
    m_printItem->setEnabled(message);
    m_previousBtn->setEnabled(message);
    m_nextBtn->setEnabled(message);
    m_fileBtn->setEnabled(w == ChildKind::MailboxWindow || message);
    m_reply->setEnabled(message);
    m_forward->setEnabled(message);
    m_redirect->setEnabled(message);
    m_loadItem->setEnabled(w == ChildKind::ComposeWindow);
}

void TMailMainForm::DoFormActivate()
{
    FormActivate(this);
}

// ---------------------------------------------------------------- start-up

void TMailMainForm::step(const QString &name)
{
    emit workStep(name);
}

void TMailMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again when the window returns after being hidden. The position and the
    // start-up work belong to the first one; otherwise the window would jump back and the settings
    // would be read a second time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    RestoreFormPosition(this, QStringLiteral("MainForm"));
    // The start-up work runs once the window is on screen and the event loop turns.
    QMetaObject::invokeMethod(this, &TMailMainForm::StartupWork, Qt::QueuedConnection);
}

void TMailMainForm::StartupWork()
{
    // The call was queued, so a close may have been handled since the window was shown. Further
    // down the same flags are tested after the splash, the automatic check, the restored windows,
    // the report and the setup dialogs; each early return leaves startupFinished unsent.
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("Splash"));
    if (m_options.showSplash) {
        TSplashForm splash(2000, this);
        // Not exec(): a close that ends the splash while it is still being shown (a
        // signal handled inside show()) would leave exec() waiting on a hidden dialog.
        bool finished = false;
        QEventLoop loop;
        // The loop is the context object and is destroyed before the splash form, so a late
        // finished signal cannot reach the local variables after they are gone.
        connect(&splash, &QDialog::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        splash.setModal(true);
        splash.show();
        if (!finished)
            loop.exec(QEventLoop::DialogExec);
        if (m_closingDown || m_closedDown)
            return;
    }

    // What the steps find wrong (damaged settings or mailboxes, a folder that cannot be
    // used) is told in one box once the windows are back, not in a box per step.
    StartupReport report;
    // Used for the steps before report.show(): leaving early must also drop the collected lines,
    // as the window they would be shown over is closing. Once the report has been shown, the plain
    // test of the flags is enough.
    auto closing = [this, &report] {
        if (!m_closingDown && !m_closedDown)
            return false;
        report.discard();
        return true;
    };

    step(QStringLiteral("CatalogueList"));
    Settings.Mailboxes.clear();

    step(QStringLiteral("LoadSettings"));
    LoadSettings();
    // Allows closeDown to write the settings, as memory now holds the stored values. It is set
    // before the notice, whose box may let a close request through.
    m_settingsLoaded = true;
    ShowSettingsDamageNotice(this);

    step(QStringLiteral("MailboxCatalogue"));
    storeCatalogue();

    step(QStringLiteral("MailboxDirectory"));
    storeDirectory();

    step(QStringLiteral("AddressBookDirectory"));
    addressBookStartup();

    step(QStringLiteral("Icons"));
    // Filled in the order of the StatusIcon values, since Icon() uses the value as the index.
    m_icons.clear();
    for (int i = 0; i < StatusIconCount; ++i)
        m_icons.append(LoadStatusIcon(static_cast<StatusIcon>(i)));

    step(QStringLiteral("MimeTable"));
    mimeStartup();

    step(QStringLiteral("CheckCountdown"));
    // The countdown is set before the flag, so that a tick never counts down from a value that has
    // not been worked out from the settings.
    CheckCountdown = AutoCheckTicks(Settings);
    m_countdownSet = true;

    if (Settings.AutoCheckStart) {
        step(QStringLiteral("CheckMail2Click"));
        CheckMail2Click(this);
        if (closing())
            return;
    }

    step(QStringLiteral("RestoreOpenWindows"));
    RestoreOpenWindows();
    if (closing())
        return;

    // Before the setup dialogs: damaged settings are why they may come up.
    report.show(this);
    if (m_closingDown || m_closedDown)
        return;

    // One missing value is enough: an account with name, ID and SMTP server but no POP3 server
    // still brings up the dialogs. The test comes after LoadSettings, as before it the fields do
    // not hold the stored account.
    if (Settings.Name.isEmpty() || Settings.ID.isEmpty() || Settings.SMTPServer.isEmpty()
        || Settings.POP3Server.isEmpty()) {
        step(QStringLiteral("SetupDialogs"));
        runSetupDialogs();
        if (m_closingDown || m_closedDown)
            return;
    }

    openCommandLineCompose();

    // Set before the signal, so a slot that asks finds the start-up already finished.
    m_startupDone = true;
    emit startupFinished();
}

void TMailMainForm::runSetupDialogs()
{
    // Each opens whatever the one before returned.
    step(QStringLiteral("Setup1Click"));
    // The handlers are called directly and not through the menu items, so the steps that the items
    // would report are reported here. A close during one dialog stops the sequence before the next
    // opens.
    Setup1Click();
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("Options1Click"));
    Options1Click();
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("AdvancedOptions1Click"));
    AdvancedOptions1Click();
}

void TMailMainForm::openCommandLineCompose()
{
    if (m_options.addressArgument.isEmpty())
        return;
    const QString to = AddressFromArgument(m_options.addressArgument);
    // An argument that yields no address opens no window, and "CommandLineCompose" is not
    // reported.
    if (to.isEmpty())
        return;
    step(QStringLiteral("CommandLineCompose"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window may be null, in which case there is nothing to mark. The override cursor is
    // restored either way; Qt keeps these cursors on a stack, so each set needs its own restore.
    if (QWidget *compose = createComposeWindow(QStringLiteral("New Message"), to))
        compose->setProperty("commandLineTo", to);
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- timer

void TMailMainForm::SystemTimerTimer()
{
    // Between LoadSettings and the countdown the start-up work can wait in a
    // message box (damaged settings, a mailbox that needs repair) while ticks
    // arrive: without this a check would start at once, before the stores are set up.
    if (!m_countdownSet || !Settings.AutoCheckMail || FilterRunning)
        return;
    // With a countdown of 3 the ticks leave 2, 1 and 0, and the check starts on the third, about
    // 30 seconds after counting began. While automatic checking is off or a filter run is going
    // on, the count stands still and later resumes where it was.
    --CheckCountdown;
    if (CheckCountdown > 0)
        return;
    // No second automatic check starts while this one runs.
    CheckCountdown = 999999;
    step(QStringLiteral("CheckMail2Click"));
    CheckMail2Click(this);
}

// ---------------------------------------------------------------- close-down

void TMailMainForm::closeEvent(QCloseEvent *event)
{
    // A close has three states. The first request runs closeDown; one that arrives while that is
    // still working is refused here, so the work is not entered twice; once m_closedDown is set a
    // further close is accepted at once.
    if (m_closingDown && !m_closedDown) {
        // Already closing (a second request while the work lets events run).
        event->ignore();
        return;
    }
    if (!m_closedDown)
        closeDown();
    event->accept();
}

void TMailMainForm::closeDown()
{
    m_closingDown = true;
    // Stopped first, because events are processed below and a tick could otherwise start a mail
    // check while the windows and stores are being closed.
    m_systemTimer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Closed before the start-up work read the settings (a signal while the
    // splash is up): what memory holds are the defaults, and writing them
    // would wipe the stored account, options and mailbox catalogue.
    if (m_settingsLoaded) {
        step(QStringLiteral("StoreOpenWindows"));
        // Has to run while the children are still open; after "CloseChildren" there would be
        // nothing left to record.
        StoreOpenWindows();

        step(QStringLiteral("SaveSettings"));
        SaveSettings();
    }

    step(QStringLiteral("CloseChildren"));
    // A child can refuse to close and then stays in the area. The close-down goes on all the same,
    // and the destructor deletes that child.
    m_mdiArea->closeAllSubWindows();
    // Lets the effects of closing run. processEvents does not carry out deferred deletions, which
    // is why they are sent explicitly below.
    QCoreApplication::processEvents();
    // The closed windows go now, before the stores they use change under them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    {
        // The store work of the close-down tells what fails in one box too.
        StartupReport report(StartupReport::Work::CloseDown);
        step(QStringLiteral("EmptyTrash"));
        emptyTrashCan();

        step(QStringLiteral("Compact"));
        compactMailboxes();
        if (!report.lines().isEmpty()) {
            // The wait cursor is taken off while the box waits for the user, then set again so
            // that the restore after the "Release" step still has its partner.
            QApplication::restoreOverrideCursor();
            report.show(this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }

    step(QStringLiteral("Release"));
    QApplication::restoreOverrideCursor();
    m_icons.clear();
    mimeRelease();
    CloseHelp();
    m_gauge->setValue(100);

    // Set last: until here closeEvent turns away further requests, and from here on it accepts
    // them without repeating the work.
    m_closedDown = true;
}

void TMailMainForm::destroyDown()
{
    step(QStringLiteral("DeleteTempFiles"));
    // Works on a joined copy of the two lists, those in TempFiles and those from storeTempFiles().
    // A file that is already gone is skipped, and one that cannot be removed is passed over
    // silently.
    QStringList files = TempFiles;
    files += storeTempFiles();
    for (const QString &file : std::as_const(files)) {
        if (QFile::exists(file))
            QFile::remove(file);
    }
    TempFiles.clear();

    step(QStringLiteral("SaveMainFormPosition"));
    // The same key as in showEvent, so the next start finds the position. This runs from the
    // destructor, and so also when the window is destroyed without having been closed.
    SaveFormPosition(this, QStringLiteral("MainForm"));
}

// ---------------------------------------------------------------- commands

void TMailMainForm::SaveBtnClick()
{
    if (guarded())
        return;
    // A message window saves its own text, file dialog included. For a compose window the file is
    // asked for and written here, from the lines of its editor; with any other child nothing
    // happens.
    if (auto *message = activeCommands<MessageWindowCommands>()) {
        message->SaveMessageText();
        return;
    }
    auto *compose = activeCommands<ComposeWindowCommands>();
    if (!compose)
        return;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Message Text"), QString(), QStringLiteral("Text (*.txt)"));
    if (fileName.isEmpty())
        return;
    QString error;
    // A failed write is told with the path and the reason, and the editor's lines stay as they
    // are.
    if (!TextLines::write(fileName, compose->editorLines(), &error, 0666,
            AtomicFile::TempName::Unique, AtomicFile::Place::UserFile)) {
        QMessageBox::critical(
            this, QStringLiteral("Mavrel"), tr("Could not write %1: %2").arg(fileName, error));
    }
}

void TMailMainForm::Mergefromfile1Click()
{
    auto *compose = activeCommands<ComposeWindowCommands>();
    if (!compose)
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Save Message Text"), QString(), QStringLiteral("Text (*.txt)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, QStringLiteral("Mavrel"),
            tr("Could not read %1: %2").arg(fileName, file.errorString()));
        return;
    }
    // The file is read as bytes and decoded as UTF-8, so line ends arrive unchanged. "a\r\nb\r\n"
    // splits into "a\r", "b\r" and an empty piece; dropping that piece and the carriage returns
    // leaves "a" and "b".
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Just one empty piece is dropped, so a blank line before the final line end is kept. An empty
    // file splits into a single empty piece and ends as no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    compose->setEditorLines(lines);
}

void TMailMainForm::PrintBtnClick()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->PrintMessage();
}

void TMailMainForm::PrintSetup1Click()
{
    // Works on the shared printer of Printer(), so the choice made here is there for later
    // printing.
    QPrintDialog dialog(Printer(), this);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    // Replaces the whole set of options, which leaves out page ranges and other choices that
    // belong to a single print job.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    // The print dialog stands in for a printer setup dialog here: its button
    // only keeps the choice, it must not promise to print.
    for (QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>()) {
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    }
    dialog.exec();
}

void TMailMainForm::Exit1Click()
{
    // Goes through closeEvent, so leaving by the menu does the same close-down work as the
    // window's close button.
    close();
}

void TMailMainForm::NewBtnClick()
{
    if (guarded())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    createComposeWindow(QStringLiteral("New Message"), QString());
    QApplication::restoreOverrideCursor();
}

void TMailMainForm::PreviousBtnClick()
{
    if (guarded())
        return;
    // Like the other message commands, it does nothing unless the active child offers
    // MessageWindowCommands, so it is harmless when it arrives with another kind of window in
    // front.
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->ShowPreviousMessage();
}

void TMailMainForm::NextBtnClick()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->ShowNextMessage();
}

void TMailMainForm::Reply1Click()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->ReplyToMessage();
}

void TMailMainForm::ForwardBtnClick()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->ForwardMessage();
}

void TMailMainForm::RedirectBtnClick()
{
    if (guarded())
        return;
    if (auto *message = activeCommands<MessageWindowCommands>())
        message->RedirectMessage();
}

void TMailMainForm::Tile1Click()
{
    m_mdiArea->tileSubWindows();
}

void TMailMainForm::Cascade1Click()
{
    m_mdiArea->cascadeSubWindows();
}

void TMailMainForm::CloseAll1Click()
{
    m_mdiArea->closeAllSubWindows();
}

void TMailMainForm::ArrangeIcons1Click()
{
    // Minimised children in a row along the bottom of the area.
    const QRect area = m_mdiArea->viewport()->rect();
    // x is the left edge of the next icon and y the lowest pixel row of the current line of icons.
    // In an area 500 wide and 300 high, with icons of 200 by 30, two fit at y 270 and the third
    // starts a new line above them at 240.
    int x = 0;
    int y = area.bottom();
    for (QMdiSubWindow *child : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        // The test for x > 0 keeps an icon that is wider than the area in the line where it
        // starts; without it such an icon would leave an empty line below.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        // y is the last row that belongs to the icon, hence the + 1: with y 299 and a height of 30
        // it covers the rows 270 to 299.
        child->move(x, y - size.height() + 1);
        x += size.width();
    }
}

void TMailMainForm::Next1Click()
{
    m_mdiArea->activateNextSubWindow();
}

void TMailMainForm::Previous1Click()
{
    m_mdiArea->activatePreviousSubWindow();
}

void TMailMainForm::Close1Click()
{
    if (QMdiSubWindow *child = activeChild())
        child->close();
}

void TMailMainForm::Contents1Click()
{
    HelpContents();
}

void TMailMainForm::TopicSearch1Click()
{
    HelpKeywordSearch(QString());
}

void TMailMainForm::HowtouseHelp1Click()
{
    HelpOnHelp();
}

void TMailMainForm::About1Click()
{
    TAboutDialog about(this);
    about.exec();
}

// ---------------------------------------------------------------- child window lookup

ChildWindow *childWindowOf(QWidget *widget)
{
    // Accepts null, the form itself or the subwindow around it, so callers can pass on whatever
    // the area gives them. The form is tried first, which also covers a subwindow that is itself a
    // ChildWindow; an empty subwindow gives null.
    if (!widget)
        return nullptr;
    if (auto *window = dynamic_cast<ChildWindow *>(widget))
        return window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(widget))
        return dynamic_cast<ChildWindow *>(sub->widget());
    return nullptr;
}

ChildKind childKindOf(QWidget *widget)
{
    // None stands for no window as well as for a widget that is not a ChildWindow, so callers can
    // compare kinds without testing for null first.
    ChildWindow *window = childWindowOf(widget);
    return window ? window->childKind() : ChildKind::None;
}
