#pragma once

// The main window: the MDI frame with its menus, toolbar and status bar, the mail check timer, the
// start-up work and the close-down order. It works on the session main() made and lends it to
// every window and dialog it opens.
//
// Files follow the menus: mainwindow.cpp (frame, start-up, close-down, timer),
// mainwindow_menus.cpp (the menu and toolbar table, menu merging, command enabling),
// mainwindow_file.cpp, mainwindow_mail.cpp, mainwindow_mailbox.cpp, mainwindow_message.cpp,
// mainwindow_setup.cpp, mainwindow_window.cpp (with the child-window registry) and
// mainwindow_help.cpp.

#include "core/compose/composerequest.h"
#include "ui/main/childwindow.h"
#include "ui/main/helpwindow.h"
#include "ui/main/statusicons.h"
#include "ui/store/messageviewwindow.h"

#include <QList>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

class GetMail;
class MailSession;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QPrinter;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;
class TNoticePanel;
class TNewMessageForm;
class TWavePlayer;
struct ComposeFields;

class TMailMainForm : public QMainWindow
{
    Q_OBJECT

public:
    struct Options
    {
        // The first command-line argument that is not an option (see commandline.h).
        QString addressArgument;
        // The 2-second splash at start-up; tests switch it off.
        bool showSplash = true;
        // --compose: a window filled from these, opened once the start-up work is done.
        QList<ComposeRequest> composeRequests;
    };

    // `session` outlives the window.
    TMailMainForm(MailSession &session, const Options &options, QWidget *parent = nullptr);
    explicit TMailMainForm(MailSession &session, QWidget *parent = nullptr);
    ~TMailMainForm() override;

    // The one main window of the process (nullptr before it is made and after it is gone).
    static TMailMainForm *instance();

    // The settings and stores the window and every window it opens work on.
    MailSession &session() const { return m_session; }
    // One of the eleven status icons, as loaded at start-up (before that, from the resources).
    QPixmap Icon(StatusIcon icon) const;
    // Temporary copies of attachments made for viewing; deleted when the window is destroyed.
    QStringList TempFiles;
    // The printer chosen in "Print Setup..."; the print commands start from it.
    QPrinter *Printer();

    // Ticks of the system timer left before the next automatic check.
    int CheckCountdown = 0;
    // True only while the inbox filter run is in progress; guarded commands then do nothing.
    bool FilterRunning = false;

    // ---- What the window hands to the windows and dialogs it opens.
    // The message window the mailbox windows open; without one, opening a message does nothing.
    void setMessageViewFactory(MessageViewFactory factory);
    // Shows the help topics of the window and its dialogs (HelpTopic unless set otherwise).
    void setHelpHandler(HelpHandler handler);
    const HelpHandler &helpHandler() const { return m_help; }
    // Called with each receive client before its run (tests shorten its timers).
    void setReceiveClientSetup(std::function<void(GetMail *)> setup);

    // ---- Child windows (mainwindow_window.cpp).
    QMdiArea *mdiArea() const { return m_mdiArea; }
    // Puts `form` (a widget implementing ChildWindow, or a QMdiSubWindow that
    // does) into the MDI area, deleted on close; returns its sub-window
    // (not yet shown).
    QMdiSubWindow *addChildWindow(QWidget *form);
    // From front to back.
    QList<QMdiSubWindow *> childWindows() const;
    // The sub-window that has (or last had) the focus; nullptr when none.
    QMdiSubWindow *activeChild() const;
    ChildKind activeChildKind() const;
    // The first child window of that kind, else nullptr.
    QMdiSubWindow *findChildWindow(ChildKind kind) const;

    // ---- Compose windows (mainwindow_mail.cpp).
    // A new compose window with the opener's caption and fields, shown.
    TNewMessageForm *openComposeWindow(const QString &caption, const ComposeFields &fields);
    // A window filled as another program or the command line asked; before the start-up work
    // is done the request waits for its end (nullptr then).
    TNewMessageForm *openComposeRequest(const ComposeRequest &request);
    // From front to back.
    QList<TNewMessageForm *> composeWindows() const;
    // The close-down by a signal asks nothing: the text of every edited compose window is
    // kept as "unsent-N.txt" in the program folder (the next start names the files), and the
    // windows then close without their question. Returns the files written.
    QStringList saveUnsentMessages();

    // ---- The status bar.
    QString notice() const; // Panel2's text
    void setNotice(const QString &text);
    QProgressBar *Gauge1() const { return m_gauge; }
    QString hintText() const; // the long hint shown at the left

    // ---- Menus (mainwindow_menus.cpp).
    // Menu enabling of the filter run: "&File", "&Edit", "&Mail", "Mail&box",
    // "&Message", "&Transfer", "&Setup" and "&Window", merged menus included.
    void setMenusEnabled(bool enabled);
    // The menu actions of "&File", "&Edit", "&Mail", "Mail&box", "&Message",
    // "&Transfer", "&Setup" and "&Window" in the menu bar now (merged ones included).
    QList<QAction *> filterRunMenus() const;

    // Whether the start-up work has run to its end.
    bool startupDone() const { return m_startupDone; }

public slots:
    // A child window calls this with itself when it is activated or shown; the
    // MDI area's activation calls it too. Recomputes which commands are enabled.
    void FormActivate(QWidget *window);
    void DoFormActivate();

    // ---- "&File" (mainwindow_file.cpp).
    void SaveBtnClick();
    void Mergefromfile1Click();
    void PrintBtnClick();
    void PrintSetup1Click();
    void Exit1Click();

    // ---- "&Mail" (mainwindow_mail.cpp).
    // The check-mail command. `sender` is the menu item's QAction, the
    // toolbar's "Check" button, the main window (timer and start-up) or the
    // window that asks for it; only the menu item gives the no-mail feedback.
    void CheckMail2Click(QObject *sender);
    void NewBtnClick();
    void SendQueuedBtnClick();

    // ---- "Mail&box" and the toolbar's commands on mailboxes (mainwindow_mailbox.cpp).
    void Manager1Click();
    void SelectMailBox1Click();
    void MailBoxManClick();
    void DeleteBtnClick();
    void FileBtnClick();
    void FilterBtnClick();
    // Opens the mailbox window of mailbox N or brings the open one forward.
    void OpenMailboxWindow(int N);
    // The inbox filter run.
    void FilterInbox();

    // ---- "&Message": the toolbar's commands on the active message window
    // (mainwindow_message.cpp).
    void PreviousBtnClick();
    void NextBtnClick();
    void Reply1Click();
    void ForwardBtnClick();
    void RedirectBtnClick();

    // ---- "&Setup" (mainwindow_setup.cpp).
    void Setup1Click();
    void Options1Click();
    void AdvancedOptions1Click();
    void MIMESetup1Click();
    void Signature1Click();
    void AddressBook1Click();
    void MailboxFilters1Click();
    void KillList1Click();
    void MultiPOP3setup1Click();
    void MailboxFontClick();
    void MessageeditorFontClick();
    void ViewerFontClick();

    // ---- "&Window" (mainwindow_window.cpp).
    void Tile1Click();
    void Cascade1Click();
    void CloseAll1Click();
    void ArrangeIcons1Click();
    void Next1Click();
    void Previous1Click();
    void Close1Click();
    // The record of open windows.
    void StoreOpenWindows();
    void RestoreOpenWindows();

    // ---- "&Help" (mainwindow_help.cpp).
    void Contents1Click();
    void TopicSearch1Click();
    void HowtouseHelp1Click();
    void Ostrikwebsite1Click();
    void FrequentlyAskeQuestionsFAQ1Click();
    void About1Click();

    // ---- The status bar's notice.
    void Panel2Click();

    // One tick of the 10-second system timer.
    void SystemTimerTimer();

signals:
    // Each step of the start-up work and of the close-down as it begins, by
    // name (see mainwindow.cpp), and each command of a menu item or toolbar button.
    void workStep(const QString &step);
    void startupFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Command = void (TMailMainForm::*)();
    struct MenuRow;
    struct ButtonRow;
    class ChildrenHost;

    // The frame (mainwindow.cpp).
    // The bold small font of the toolbar and the status bar.
    static QFont programFont();
    void createStatusBar();
    void setHint(const QString &text);
    void step(const QString &name);
    void StartupWork();
    void runSetupDialogs();
    void openCommandLineCompose();
    void closeDown();
    void destroyDown();
    // The store work of the start-up and close-down tells its problems here.
    void storeProblem(const QString &text, bool failed);
    bool guarded() const { return FilterRunning; }

    // The menu and toolbar table (mainwindow_menus.cpp).
    void createMenus();
    void createToolBar();
    void addMenuRows(QMenu *menu, std::span<const MenuRow> rows);
    QAction *addItem(QMenu *menu, const MenuRow &row);
    QToolButton *addButton(const ButtonRow &row);
    void mergeChildMenus(QMdiSubWindow *child);
    void fillWindowMenu();
    // The check-mail command from its menu item and from its toolbar button.
    void checkMailFromMenu();
    void checkMailFromToolbar();

    // Child windows (mainwindow_window.cpp).
    void subWindowActivated(QMdiSubWindow *window);
    // The sub-window a newly made child form lives in, made when the form made none.
    QMdiSubWindow *subWindowOf(QWidget *form);
    // Runs a command of the active message window; nothing during a filter run or without one
    // (mainwindow_message.cpp).
    void runOnActiveMessage(void (MessageWindowCommands::*command)());
    // The active child's commands of that kind, else nullptr.
    template<class Commands> Commands *activeCommands() const
    {
        return dynamic_cast<Commands *>(childWindowOf(activeChild()));
    }

    // Windows the commands make.
    // A new message window in the area, the one the mailbox windows open unless a test sets
    // its own (mainwindow_message.cpp).
    QWidget *createMessageWindow();
    // A new compose window (mainwindow_mail.cpp); nullptr when none could be made.
    QWidget *createComposeWindow(const QString &caption, const QString &to);
    TNewMessageForm *makeComposeWindow();
    // Asks the close question of each edited compose window; false when one was answered
    // Cancel (the close-down stops).
    bool confirmComposeWindows();
    // The start-up names the texts a signal's close-down kept.
    void reportUnsentMessages();
    // Opens the mailbox window of mailbox n or brings the open one forward; throws when the
    // mailbox cannot be shown (mainwindow_mailbox.cpp), and no window is left behind then.
    void showMailboxWindow(int n);
    // A new mailbox manager child form, its edit panel shown or hidden (mainwindow_mailbox.cpp).
    QWidget *createMailboxManager(bool editPanel);
    void showMailboxManager(bool editPanel); // the three manager commands share it
    // The address book window, a child form (mainwindow_setup.cpp); nullptr when none.
    QWidget *createAddressBookWindow();
    // The browser hand-over of the web items (mainwindow_help.cpp).
    void openUrl(const QString &url);

    MailSession &m_session;
    Options m_options;
    std::unique_ptr<QPrinter> m_printer;
    QList<QPixmap> m_icons;
    MessageViewFactory m_messageViewFactory;
    HelpHandler m_help;
    std::function<void(GetMail *)> m_receiveClientSetup;
    // MediaPlayer1: the new-mail and no-mail sounds.
    QPointer<TWavePlayer> m_player;
    // A check is going on: the passes are modal, but the system timer keeps ticking and a
    // check started inside one (a manual check has no 999999 countdown) would work on the
    // same files at the same time.
    bool m_checking = false;

    QMdiArea *m_mdiArea = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_hint = nullptr;
    TNoticePanel *m_panel2 = nullptr;
    QLabel *m_noticeText = nullptr;
    QProgressBar *m_gauge = nullptr;
    QTimer *m_systemTimer = nullptr;

    // Top-level menus by group number, the placeholders 1, 4, 5 included.
    QList<QMenu *> m_menus;
    QMenu *m_windowMenu = nullptr;
    QList<QAction *> m_windowListActions;
    QList<QPointer<QAction>> m_mergedActions;
    QPointer<QMdiSubWindow> m_mergedFor;
    bool m_menusEnabled = true;

    // Commands switched by the kind of the active child.
    QToolButton *m_deleteBtn = nullptr;
    QToolButton *m_fileBtn = nullptr;
    QToolButton *m_saveBtn = nullptr;
    QToolButton *m_printBtn = nullptr;
    QToolButton *m_previousBtn = nullptr;
    QToolButton *m_nextBtn = nullptr;
    QToolButton *m_checkMailBtn = nullptr;
    QAction *m_checkMailItem = nullptr;
    QAction *m_saveItem = nullptr;
    QAction *m_loadItem = nullptr;
    QAction *m_printItem = nullptr;
    QAction *m_reply = nullptr;
    QAction *m_forward = nullptr;
    QAction *m_redirect = nullptr;

    bool m_shownOnce = false;
    bool m_startupDone = false;
    // The start-up work has read the settings: only then may the close-down write them.
    bool m_settingsLoaded = false;
    // The start-up work has set CheckCountdown; ticks before that start no check.
    bool m_countdownSet = false;
    bool m_closingDown = false;
    bool m_closedDown = false;
    // Compose requests that came before the start-up work was done.
    QList<ComposeRequest> m_composeRequests;
};
