#pragma once

// The main window: the MDI frame with the menus, toolbar and status bar, the mail check timer,
// the start-up work and the close-down order, and owner of the objects all windows share.

#include "ui/app/childwindow.h"
#include "ui/app/statusicons.h"

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;

class TAddressBook;
class TAttachmentManager;
class TMimeManager;
class TNMailBox;
class TNoticePanel;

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
    };

    explicit TMailMainForm(const Options &options, QWidget *parent = nullptr);
    explicit TMailMainForm(QWidget *parent = nullptr);
    ~TMailMainForm() override;

    // The one main window of the process (nullptr before it is made and after it is gone).
    static TMailMainForm *instance();

    // ---- Shared objects; child windows and dialogs borrow them, never free them.
    TNMailBox *Mailbox() const { return m_mailbox.get(); }
    TAttachmentManager *AttachmentManager() const { return m_attachmentManager.get(); }
    TAddressBook *AddressBook2() const { return m_addressBook.get(); }
    TMimeManager *MimeManager() const { return m_mimeManager.get(); }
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

    // ---- Child windows.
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

    // ---- The status bar.
    QString notice() const; // Panel2's text
    void setNotice(const QString &text);
    QProgressBar *Gauge1() const { return m_gauge; }
    QString hintText() const; // the long hint shown at the left

    // Menu enabling of the filter run: "&File", "&Edit", "&Mail", "Mail&box",
    // "&Message", "&Transfer", "&Setup" and "&Window", merged menus included.
    void setMenusEnabled(bool enabled);

    // The store's mailbox folder (ends in "/"); before the store has one,
    // the folder "mailbox" of the program folder.
    QString MailBoxDirectory() const;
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

    // ---- Commands, in the order of the menus.
    void SaveBtnClick();
    void Mergefromfile1Click();
    void PrintBtnClick();
    void PrintSetup1Click();
    void Exit1Click();
    // The check-mail command. `sender` is the menu item's QAction, the
    // toolbar's "Check" button, the main window (timer and start-up) or the
    // window that asks for it; only the menu item gives the no-mail feedback.
    void CheckMail2Click(QObject *sender);
    void NewBtnClick();
    void SendQueuedBtnClick();
    void Manager1Click();
    void SelectMailBox1Click();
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
    void Tile1Click();
    void Cascade1Click();
    void CloseAll1Click();
    void ArrangeIcons1Click();
    void Next1Click();
    void Previous1Click();
    void Close1Click();
    void Contents1Click();
    void TopicSearch1Click();
    void HowtouseHelp1Click();
    void Ostrikwebsite1Click();
    void FrequentlyAskeQuestionsFAQ1Click();
    void About1Click();
    // ---- Toolbar commands that have no menu item.
    void DeleteBtnClick();
    void FileBtnClick();
    void PreviousBtnClick();
    void NextBtnClick();
    void Reply1Click();
    void ForwardBtnClick();
    void RedirectBtnClick();
    void MailBoxManClick();
    void FilterBtnClick();
    void Panel2Click();

    // ---- Child windows as a group.
    // Opens the mailbox window of mailbox N or brings the open one forward.
    void OpenMailboxWindow(int N);
    void StoreOpenWindows();
    void RestoreOpenWindows();
    // The inbox filter run.
    void FilterInbox();

    // One tick of the 10-second system timer.
    void SystemTimerTimer();

signals:
    // Each step of the start-up work and of the close-down as it begins, by
    // name (see mainwindow.cpp), and each call into a later piece's command.
    void workStep(const QString &step);
    void startupFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenus();
    void createToolBar();
    void createStatusBar();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, const QString &hint,
        void (TMailMainForm::*handler)());
    QToolButton *addButton(const QString &name, const QString &caption, const QString &icon,
        const QString &hint, void (TMailMainForm::*handler)(), const QString &handlerName = {});
    void setHint(const QString &text);
    void step(const QString &name);
    void mergeChildMenus(QMdiSubWindow *child);
    void subWindowActivated(QMdiSubWindow *window);
    void fillWindowMenu();
    void StartupWork();
    void closeDown();
    void destroyDown();
    void runSetupDialogs();
    void openCommandLineCompose();
    bool guarded() const { return FilterRunning; }
    template<class Commands> Commands *activeCommands() const;

    // ---- Steps and commands that belong to other pieces of the program. Each
    // group lives in its own file (mainwindow_<piece>.cpp) so that the piece
    // can fill it without touching this class's other files.
    // mainwindow_store.cpp: the mailbox store and attachment store.
    void storeCreate(); // with the window
    void storeCatalogue(); // the catalogue into the store
    void storeDirectory(); // the mailbox folder (creates missing mailboxes)
    // A new mailbox manager child form, its edit panel shown or hidden.
    QWidget *createMailboxManager(bool editPanel);
    void showMailboxManager(bool editPanel); // the three manager commands share it
    void emptyTrashCan(); // close-down: empty mailbox 3
    void compactMailboxes(); // close-down: compaction pass, moves Gauge1
    QStringList storeTempFiles() const; // temporary view copies the stores made
    // mainwindow_addrbook.cpp
    void addressBookCreate(); // with the window
    void addressBookStartup(); // its directory := the program folder
    QWidget *createAddressBookWindow(); // the address book window (a child form)
    // mainwindow_mime.cpp
    void mimeCreate(); // with the window
    void mimeStartup(); // the MIME type table from "mime.def"
    void mimeRelease(); // close-down: release (and so write) the table
    void openUrl(const QString &url); // the browser hand-over of the web items
    // mainwindow_compose.cpp: compose and message windows, UU-decoder.
    void composeCreate(); // with the window; makes the hidden UU-decoder window
    QWidget *createComposeWindow(const QString &caption, const QString &to);
    // mainwindow_receive.cpp
    void receiveCreate(); // with the window (sound player)
    // mainwindow_filters.cpp
    void filtersCreate(); // with the window
    // mainwindow_setup.cpp
    void setupCreate(); // with the window

    // State a piece keeps in the main window: each struct is defined, and
    // made in the piece's create step, in the piece's own file.
    struct StorePart;
    struct ReceivePart;
    struct AddressBookPart;
    struct MimePart;
    struct ComposePart;

    // Deleters of the shared objects and parts, each defined beside the
    // object's creation, so this header needs only their names.
    struct SharedDeleter
    {
        void operator()(TNMailBox *p) const;
        void operator()(TAttachmentManager *p) const;
        void operator()(TAddressBook *p) const;
        void operator()(TMimeManager *p) const;
        void operator()(StorePart *p) const;
        void operator()(ReceivePart *p) const;
        void operator()(AddressBookPart *p) const;
        void operator()(MimePart *p) const;
        void operator()(ComposePart *p) const;
    };

    Options m_options;
    std::unique_ptr<TNMailBox, SharedDeleter> m_mailbox;
    std::unique_ptr<TAttachmentManager, SharedDeleter> m_attachmentManager;
    std::unique_ptr<TAddressBook, SharedDeleter> m_addressBook;
    std::unique_ptr<TMimeManager, SharedDeleter> m_mimeManager;
    std::unique_ptr<StorePart, SharedDeleter> m_storePart;
    std::unique_ptr<ReceivePart, SharedDeleter> m_receivePart;
    std::unique_ptr<AddressBookPart, SharedDeleter> m_addressBookPart;
    std::unique_ptr<MimePart, SharedDeleter> m_mimePart;
    std::unique_ptr<ComposePart, SharedDeleter> m_composePart;
    std::unique_ptr<QPrinter> m_printer;
    QList<QPixmap> m_icons;

    QMdiArea *m_mdiArea = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_hint = nullptr;
    TNoticePanel *m_panel2 = nullptr;
    QLabel *m_noticeText = nullptr;
    QProgressBar *m_gauge = nullptr;
    QTimer *m_systemTimer = nullptr;

    // Top-level menus by group number, and the placeholders 1, 4, 5.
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
};
