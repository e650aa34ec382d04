// Mailbox windows in the main window: opening, the count, keys and toolbar
// commands, the record of open windows and the display fonts.

#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "mailboxfixture.h"
#include "mainwindowstarter.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"
#include "ui/store/mailboxform.h"
#include "ui/store/mailboxmanager.h"
#include "ui/store/windowgroup.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// A stand-in for the address book window, which is not part of these windows.
class FakeAddressBook : public QWidget, public ChildWindow
{
public:
    // This answer is what marks the otherwise plain widget as the address book among the child
    // windows.
    ChildKind childKind() const override { return ChildKind::AddressBookWindow; }
};

// The mailbox windows from front to back, in the order of childWindows(). The cast leaves out
// other children, such as the Mailbox Manager.
QList<TMailboxForm *> mailboxWindows(TMailMainForm &main)
{
    QList<TMailboxForm *> out;
    for (QMdiSubWindow *sub : main.childWindows()) {
        if (auto *form = qobject_cast<TMailboxForm *>(sub->widget()))
            out.append(form);
    }
    return out;
}

// Null when no child is active and also when the active one is of another kind, so a test can use
// it to check that a mailbox window is in front.
TMailboxForm *activeMailboxWindow(TMailMainForm &main)
{
    QMdiSubWindow *sub = main.activeChild();
    return sub ? qobject_cast<TMailboxForm *>(sub->widget()) : nullptr;
}

// Mailbox numbers of the open windows, the front one first: with 1 opened after 3 the result is 1,
// 3.
QList<int> windowMailboxes(TMailMainForm &main)
{
    QList<int> out;
    for (TMailboxForm *form : mailboxWindows(main))
        out.append(form->mailboxNumber());
    return out;
}

// Read through the model row by row, so the result has the order on screen, with the newest
// message first unless the list is sorted.
QStringList shownSubjects(TMailboxForm *form)
{
    QStringList out;
    for (int r = 0; r < form->Viewer->model()->Count(); ++r)
        out.append(
            form->Viewer->model()->index(r, MessageListModel::SubjectColumn).data().toString());
    return out;
}

// Rows are positions on screen, not message numbers: with five messages, rows 0, 1 and 3 are
// messages 5, 4 and 2. The rows are added to what is already selected. The first one given becomes
// the focused row; an empty list gives -1, which means none.
void selectRows(TMailboxForm *form, const QList<int> &rows)
{
    auto *selection = form->Viewer->list()->selectionModel();
    for (int row : rows)
        selection->select(form->Viewer->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->Viewer->setItemIndex(rows.value(0, -1));
}

// The record of open windows over a plain MDI area, with a fake address book.
class AreaHost : public ChildWindowsHost
{
public:
    QMdiArea area;
    // Not owned. It has to be set before the host is used, since mailboxCount() and
    // openMailboxWindow() work on it.
    TNMailBox *store = nullptr;
    // Numbers in the order they were asked for, which shows the sequence of reopening apart from
    // the final stacking.
    QList<int> opened;
    int addressBooksOpened = 0;
    int managerToggles = 0;

    QList<QMdiSubWindow *> childWindows() const override
    {
        QList<QMdiSubWindow *> list = area.subWindowList(QMdiArea::StackingOrder);
        // Qt lists the stacking order from the bottom up; the host's contract wants the front
        // window first.
        std::reverse(list.begin(), list.end());
        return list;
    }
    QMdiSubWindow *activeChild() const override { return area.activeSubWindow(); }
    QProgressBar *gauge() const override { return nullptr; }
    // Asked of the store at each call, so it follows a catalogue that changes.
    int mailboxCount() const override { return int(store->MailBoxes().size()); }
    // Notes the number, then builds the window in the area, fills it and brings it to the front.
    // The last window opened therefore ends up on top, which the order of reopening relies on.
    void openMailboxWindow(int n) override
    {
        opened.append(n);
        auto *form = new TMailboxForm(store);
        // The area's new subwindow takes the form over, so both go when the host is destroyed.
        QMdiSubWindow *sub = area.addSubWindow(form);
        form->showMailbox(n, {});
        sub->show();
        area.setActiveSubWindow(sub);
    }
    // Counts the call and hands back the new subwindow, so that the caller can bring it forward.
    QMdiSubWindow *openAddressBook() override
    {
        ++addressBooksOpened;
        QMdiSubWindow *sub = area.addSubWindow(new FakeAddressBook);
        sub->show();
        return sub;
    }
    // Counts the call and opens nothing; the caller has to cope with the null result.
    QMdiSubWindow *toggleMailboxManager() override
    {
        ++managerToggles;
        return nullptr;
    }
};

} // namespace

class TestMailboxWindows : public QObject
{
    Q_OBJECT

private:
    // The program folder of one test. Windows started in the same test share it, and this is how a
    // restart finds the stored settings and mailboxes again.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<ModalHandler> m_modals;

    // Starts the program window as a user would and waits until the startup is done. The size is
    // fixed before showing, so that child windows get a comparable area. Texts collected during
    // the startup are dropped, so a test sees only the messages it caused. A second call in one
    // test acts as a restart on the same folder.
    SessionWindow startedWindow()
    {
        auto window = makeMainWindow();
        window->resize(900, 700);
        showAndWaitForStartup(*window);
        m_modals->texts.clear();
        return window;
    }

    // The setup dialogs of an unconfigured account stay away.
    static void configureAccount()
    {
        // Writes into the stored settings, so it has to run after the folder exists and before a
        // window is started. Both servers are the local machine.
        changeStoredSettings([](TSettings &settings) {
            settings.Name = QStringLiteral("Ann Example");
            settings.ID = QStringLiteral("ann");
            settings.SMTPServer = QStringLiteral("127.0.0.1");
            settings.POP3Server = QStringLiteral("127.0.0.1");
        });
    }

private Q_SLOTS:
    // Runs before each test, and before each data row. The new folder makes the first start in a
    // test a first run, without a record of open windows.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
        m_modals = std::make_unique<ModalHandler>();
        configureAccount();
    }
    // Undoes init() in reverse order; the folder goes last.
    void cleanup()
    {
        m_modals.reset();
        m_folder.reset();
    }

    void firstRunOpensOnlyTheManager();
    void messagesSentHeadingsAndIcons();
    void secondOpenBringsTheFirstForward();
    void countPanelAndNewestFirst();
    void firstPlaceShowsEveryColumn_data();
    void firstPlaceShowsEveryColumn();
    void deleteKey();
    void toolbarTrashAndMove();
    void moveIntoTheSameMailbox();
    void newMessageUndoesASort();
    void recordAndReopenAcrossARestart();
    void recordAndReopenWithAddressBook();
    void reopeningStopsAtAMissingMailbox();
    void managerSentBackLeavesTheFrontWindowActive();
    void saveOpenWindowsOff();
    void managerCommands();
    void mailboxFontCommand();
    void deletedMailboxKeepsItsWindowApart();
    void screenshots();
};

// Without a record, the start opens the Mailbox Manager alone, with its edit panel hidden.
void TestMailboxWindows::firstRunOpensOnlyTheManager()
{
    auto main = startedWindow();
    const QList<QMdiSubWindow *> children = main->childWindows();
    QCOMPARE(children.size(), 1);
    auto *manager = qobject_cast<TMailBoxManager *>(children.first()->widget());
    QVERIFY(manager);
    QVERIFY(!manager->editPanelVisible());
    QCOMPARE(manager->MbxList->count(), 4);
    QCOMPARE(manager->MbxList->item(0)->text(), QStringLiteral("Messages Received"));
}

// Icons and headings depend on the mailbox shown. The three kinds are compared: sent mail, the
// inbox and pending mail.
void TestMailboxWindows::messagesSentHeadingsAndIcons()
{
    auto main = startedWindow();
    addMessage(main->session().mailbox(), 2,
        { QStringLiteral("to@example.org"), QStringLiteral("u"), {}, 'U' });
    addMessage(main->session().mailbox(), 2,
        { QStringLiteral("to@example.org"), QStringLiteral("v"), {}, 'V' });
    addMessage(main->session().mailbox(), 2,
        { QStringLiteral("to@example.org"), QStringLiteral("r"), {}, 'R' });
    main->OpenMailboxWindow(2);
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Messages Sent"));
    QCOMPARE(form->Viewer->SectionNames(),
        (QStringList { QStringLiteral("Status"), QStringLiteral("To"), QStringLiteral("Date"),
            QStringLiteral("Size"), QStringLiteral("Subject") }));
    QCOMPARE(form->Viewer->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
        QStringLiteral("To"));
    // The widths of a window that has no stored ones yet.
    QCOMPARE(form->Viewer->columnWidth(MessageListModel::FromColumn), 150);
    QCOMPARE(form->Viewer->columnWidth(MessageListModel::DateColumn), 150);
    QVERIFY(!form->Viewer->DropEnabled());
    // Copies of one Qt image share the cache key, so equal keys mean the very same icon and no
    // pixels need comparing.
    const qint64 sent = main->Icon(StatusIcon::MAIL_SENT).cacheKey();
    // In Messages Sent the flag makes no difference: each of the three gets the sent icon.
    for (const char flag : { 'U', 'V', 'R' })
        QCOMPARE(form->Viewer->statusBitmapForFlag(QLatin1Char(flag)).cacheKey(), sent);
    QCOMPARE(form->Viewer->AttachmentBitmap().cacheKey(),
        main->Icon(StatusIcon::MAIL_ATTACHMENT).cacheKey());

    // The inbox keeps its own icons and headings.
    main->OpenMailboxWindow(1);
    TMailboxForm *inbox = activeMailboxWindow(*main);
    QVERIFY(inbox && inbox != form);
    QCOMPARE(inbox->Viewer->SectionNames().at(1), QStringLiteral("From"));
    QCOMPARE(inbox->Viewer->statusBitmapForFlag(QLatin1Char('U')).cacheKey(),
        main->Icon(StatusIcon::MAIL_UNREAD).cacheKey());
    QCOMPARE(inbox->Viewer->statusBitmapForFlag(QLatin1Char('V')).cacheKey(),
        main->Icon(StatusIcon::MAIL_READ).cacheKey());
    // A replied message in the inbox uses the same icon as sent mail, although U and V differ
    // there.
    QCOMPARE(inbox->Viewer->statusBitmapForFlag(QLatin1Char('R')).cacheKey(), sent);
    main->OpenMailboxWindow(4);
    TMailboxForm *pending = activeMailboxWindow(*main);
    QCOMPARE(pending->Viewer->SectionNames().at(1), QStringLiteral("To"));
    // The flag U has a third meaning here: unread in the inbox, sent in mailbox 2, queued in
    // mailbox 4.
    QCOMPARE(pending->Viewer->statusBitmapForFlag(QLatin1Char('U')).cacheKey(),
        main->Icon(StatusIcon::MAIL_QUEUED).cacheKey());
}

// Opening a mailbox that already has a window must reuse it. Three calls for two mailboxes leave
// two windows, with the one asked for last in front.
void TestMailboxWindows::secondOpenBringsTheFirstForward()
{
    auto main = startedWindow();
    main->OpenMailboxWindow(2);
    TMailboxForm *first = activeMailboxWindow(*main);
    main->OpenMailboxWindow(1);
    QVERIFY(activeMailboxWindow(*main) != first);
    main->OpenMailboxWindow(2);
    QCOMPARE(activeMailboxWindow(*main), first);
    QCOMPARE(mailboxWindows(*main).size(), 2);
    QCOMPARE(main->childWindows().first()->widget(), first);
}

// The list runs from the newest message down, so with 12 messages row 0 is number 12. That row
// also has the focus when the window opens.
void TestMailboxWindows::countPanelAndNewestFirst()
{
    auto main = startedWindow();
    addNumbered(main->session().mailbox(), 1, 12);
    main->OpenMailboxWindow(1);
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    QCOMPARE(form->MessageCount->text(), QStringLiteral(" 12 message(s)"));
    QCOMPARE(form->MessageCount->height(), 21);
    QCOMPARE(form->Viewer->MessageNumberOfRow(0), 12);
    QCOMPARE(form->Viewer->ItemIndex(), 0);
    // Arrives while the window is open; the count and the list have to follow without reopening.
    addNumbered(main->session().mailbox(), 1, 1, QStringLiteral("late"));
    QCOMPARE(form->MessageCount->text(), QStringLiteral(" 13 message(s)"));
    QCOMPARE(shownSubjects(form).first(), QStringLiteral("late1"));
}

// The key works on the selected rows but needs a focused row to start. The five messages stand as
// s5 to s1 in rows 0 to 4.
void TestMailboxWindows::deleteKey()
{
    auto main = startedWindow();
    addNumbered(main->session().mailbox(), 1, 5);
    main->OpenMailboxWindow(1);
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    QWidget *list = form->Viewer->list();

    // No focused row: nothing is asked, nothing moves.
    form->Viewer->setItemIndex(-1);
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(m_modals->texts.isEmpty());

    // Three rows (messages 5, 4 and 2), answered No: nothing changes.
    selectRows(form, { 0, 1, 3 });
    m_modals->answer = QMessageBox::No;
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(m_modals->texts, QStringList { TMailboxForm::deleteQuestion() });
    QCOMPARE(form->Viewer->model()->Count(), 5);

    // Yes: the three go to the Trash Can.
    m_modals->answer = QMessageBox::Yes;
    // The selection survived the No, so the same three rows are deleted now.
    QTest::keyClick(list, Qt::Key_Delete);
    // The texts were not cleared: one question from the No and one from the Yes.
    QCOMPARE(m_modals->texts.size(), 2);
    QCOMPARE(form->Viewer->model()->Count(), 2);
    QCOMPARE(form->MessageCount->text(), QStringLiteral(" 2 message(s)"));
    QCOMPARE(subjectsOf(main->session().mailbox(), 1),
        (QStringList { QStringLiteral("s1"), QStringLiteral("s3") }));
    // The messages arrive in the order of the rows, top first, and not in the order of their
    // numbers.
    QCOMPARE(subjectsOf(main->session().mailbox(), 3),
        (QStringList { QStringLiteral("s5"), QStringLiteral("s4"), QStringLiteral("s2") }));
    // Any key clears the new-mail notice.
    main->setNotice(QStringLiteral("New mail"));
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(main->notice().isEmpty());
}

// The toolbar acts on the active mailbox window. Its delete button moves to the Trash Can without
// asking, unlike the Delete key, and the file button asks for a target with the picker.
void TestMailboxWindows::toolbarTrashAndMove()
{
    auto main = startedWindow();
    // A mailbox of the user's own as number 5.
    main->session().settings().Mailboxes.append(QStringLiteral("work=Work mail"));
    // The catalogue is kept in the settings and in the store, so a mailbox added by hand has to be
    // put into both, and its files created, before it can be a target.
    main->session().mailbox().setMailBoxes(main->session().settings().Mailboxes);
    main->session().mailbox().CreateMailBox(QStringLiteral("work"));
    addNumbered(main->session().mailbox(), 1, 4);
    main->OpenMailboxWindow(1);
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    selectRows(form, { 0 }); // message 4
    main->DeleteBtnClick(); // no question from the toolbar
    QVERIFY(m_modals->texts.isEmpty());
    QCOMPARE(subjectsOf(main->session().mailbox(), 3), QStringList { QStringLiteral("s4") });

    // Message 4 is gone, so rows 0, 1 and 2 are now messages 3, 2 and 1.
    selectRows(form, { 0, 2 }); // messages 3 and 1
    // Row 4 of the picker is mailbox 5. It is set before the click, which does not return until
    // the picker has closed.
    m_modals->pickRow = 4;
    main->FileBtnClick();
    QCOMPARE(m_modals->pickerRows,
        (QStringList { QStringLiteral("Messages Received"), QStringLiteral("Messages Sent"),
            QStringLiteral("Trash Can"), QStringLiteral("Pending Messages"),
            QStringLiteral("Work mail") }));
    QCOMPARE(subjectsOf(main->session().mailbox(), 5),
        (QStringList { QStringLiteral("s3"), QStringLiteral("s1") }));
    QCOMPARE(shownSubjects(form), QStringList { QStringLiteral("s2") });

    // Cancel in the picker moves nothing.
    selectRows(form, { 0 });
    m_modals->pickRow = -1;
    main->FileBtnClick();
    QCOMPARE(form->Viewer->model()->Count(), 1);
}

// Deleting in the Trash Can moves a message to where it already is. It must not be lost or
// doubled: it goes to the end of the mailbox and so to the top of the list.
void TestMailboxWindows::moveIntoTheSameMailbox()
{
    auto main = startedWindow();
    addNumbered(main->session().mailbox(), 3, 3);
    main->OpenMailboxWindow(3);
    TMailboxForm *form = activeMailboxWindow(*main);
    selectRows(form, { 2 }); // message 1, the oldest
    form->DeleteSelected(); // the window shows the Trash Can itself
    QCOMPARE(subjectsOf(main->session().mailbox(), 3),
        (QStringList { QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s1") }));
    QCOMPARE(shownSubjects(form).first(), QStringLiteral("s1"));
    // The trash figure is that of the current mailbox, so this has to be chosen first. It is above
    // zero because the moved message leaves its old place behind.
    main->session().mailbox().setCurrentMailBoxNumber(3);
    QVERIFY(main->session().mailbox().CurrentNMailBoxTrash() > 0);
}

// A sort holds only until the next message arrives. Ascending by subject puts s1 first; after the
// arrival the list is back to newest first, with new1 on top.
void TestMailboxWindows::newMessageUndoesASort()
{
    auto main = startedWindow();
    addNumbered(main->session().mailbox(), 1, 3);
    main->OpenMailboxWindow(1);
    TMailboxForm *form = activeMailboxWindow(*main);
    form->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    QCOMPARE(shownSubjects(form).first(), QStringLiteral("s1"));
    addNumbered(main->session().mailbox(), 1, 1, QStringLiteral("new"));
    QCOMPARE(shownSubjects(form),
        (QStringList { QStringLiteral("new1"), QStringLiteral("s3"), QStringLiteral("s2"),
            QStringLiteral("s1") }));
}

// Each row gives the mailbox, the width of the main window and whether the manager stays open
// beside it.
void TestMailboxWindows::firstPlaceShowsEveryColumn_data()
{
    QTest::addColumn<int>("mailbox");
    QTest::addColumn<int>("mainWidth");
    QTest::addColumn<bool>("withManager");
    QTest::newRow("Messages Received") << 1 << 900 << false;
    QTest::newRow("Messages Sent, its To column") << 2 << 900 << false;
    // At this width the columns cannot all fit, so the test ends after checking the place.
    QTest::newRow("a narrow main window: no wider than its area") << 1 << 360 << false;
    QTest::newRow("beside the open Mailbox Manager: moved into the area") << 1 << 760 << true;
    // The test reads the start of this name to choose the low height; renaming the row would turn
    // it into an ordinary case.
    QTest::newRow("a low main window beside the manager: no taller than its area")
        << 1 << 900 << true;
}

// A window without a stored place has to lie wholly inside the area and show its columns without
// scrolling. After that the test gives it a place by hand and checks that this one is used.
void TestMailboxWindows::firstPlaceShowsEveryColumn()
{
    QFETCH(int, mailbox);
    QFETCH(int, mainWidth);
    QFETCH(bool, withManager);
    auto main = startedWindow();
    // The first start opens the manager, so the rows without it have to close it.
    if (!withManager)
        main->findChildWindow(ChildKind::MailboxManager)->close();
    const bool low = QByteArray(QTest::currentDataTag()).startsWith("a low");
    main->resize(mainWidth, low ? 330 : 600);
    // Delivers the pending resize and layout events, so the area has its final size before the
    // window is placed in it.
    QCoreApplication::sendPostedEvents();
    // Child windows are placed in the viewport's coordinates, so its size is the limit, not that
    // of the whole area widget.
    const QWidget *area = main->mdiArea()->viewport();
    main->OpenMailboxWindow(mailbox);
    QCoreApplication::sendPostedEvents();
    QMdiSubWindow *sub = main->activeChild();
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    // On failure the message gives the window's position and size and the size of the area.
    QVERIFY2(QRect(QPoint(0, 0), area->size()).contains(sub->geometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                       .arg(sub->x())
                       .arg(sub->y())
                       .arg(sub->width())
                       .arg(sub->height())
                       .arg(area->width())
                       .arg(area->height())));
    // What follows holds only where the area is wide enough for the columns.
    if (mainWidth < 500)
        return;
    // Every column at its width, the last one with room to show something.
    const QHeaderView *header = form->Viewer->header();
    // A maximum of 0 means there is nothing to scroll sideways.
    QCOMPARE(form->Viewer->list()->horizontalScrollBar()->maximum(), 0);
    // Subject must begin at least 52 pixels before the right edge: in a viewport 600 wide, at 548
    // or further left.
    QVERIFY2(header->sectionViewportPosition(MessageListModel::SubjectColumn) + 52
            <= header->viewport()->width(),
        qPrintable(QString::number(sub->width())));

    // A stored place wins over the first one.
    sub->setGeometry(10, 20, 300, 200);
    sub->close();
    // Carries out the postponed deletion now. Otherwise the closed window could still exist, and
    // the next call might not build a new one that reads the stored place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->OpenMailboxWindow(mailbox);
    QCOMPARE(main->activeChild()->geometry(), QRect(10, 20, 300, 200));
}

// A full round trip through the main window: two mailboxes are left open, the program closes, and
// the second start has to bring back their order, the active one and its position.
void TestMailboxWindows::recordAndReopenAcrossARestart()
{
    {
        auto main = startedWindow();
        main->OpenMailboxWindow(3);
        main->OpenMailboxWindow(1); // in front
        main->findChildWindow(ChildKind::MailboxManager)->close(); // opened by the first start
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(windowMailboxes(*main), (QList<int> { 1, 3 }));
        // The form sits inside its subwindow, so the parent is what has to be moved. The first in
        // the list is mailbox 1, the front one.
        mailboxWindows(*main).first()->parentWidget()->move(40, 30);
        // Closing writes the record. The block then destroys this window before the second one is
        // started on the same folder.
        main->close();
    }
    SettingsStore &store = SettingsStore::instance();
    QCOMPARE(
        store.readInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("NrOfOpenMailboxes")),
        2);
    // The record counts from 1, beginning with the front window.
    QCOMPARE(
        store.readInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("OpenMBWindow1")), 1);
    QCOMPARE(
        store.readInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("OpenMBWindow2")), 3);
    // The fallback is true, so this passes only if false was really written.
    QVERIFY(!store.readBool(QStringLiteral("MailBox"), QStringLiteral("MailBoxManagerOpen"), true));
    // The place is kept under the mailbox's description, not its number.
    QVERIFY(store.contains(QStringLiteral("Positions"), QStringLiteral("Messages Received")));

    auto main = startedWindow();
    QCOMPARE(windowMailboxes(*main), (QList<int> { 1, 3 }));
    QCOMPARE(activeMailboxWindow(*main)->mailboxNumber(), 1);
    QCOMPARE(activeMailboxWindow(*main)->parentWidget()->pos(), QPoint(40, 30));
    QVERIFY(!main->findChildWindow(ChildKind::MailboxManager));
}

// Tests storing and restoring without the main window, on a host of its own and a separate
// settings file. The first host is gone before the second reads the record, so nothing but the
// file connects them.
void TestMailboxWindows::recordAndReopenWithAddressBook()
{
    StoreFixture f;
    SettingsStore store(f.tmp.path() + QStringLiteral("/record.ini"));
    {
        AreaHost host;
        host.store = f.store.get();
        host.openMailboxWindow(2);
        host.openMailboxWindow(1);
        QMdiSubWindow *book = host.openAddressBook();
        host.area.setActiveSubWindow(book); // the address book is in front
        StoreOpenWindows(host, store);
    }
    QVERIFY(store.readBool(QStringLiteral("AddressBook"), QStringLiteral("AddressBookOpen")));
    QVERIFY(store.readBool(QStringLiteral("AddressBook"), QStringLiteral("AddressBookOnTop")));
    // With true as the fallback, a missing entry would fail here; the state of a closed manager
    // has to be written too.
    QVERIFY(!store.readBool(QStringLiteral("MailBox"), QStringLiteral("MailBoxManagerOpen"), true));

    AreaHost host;
    host.store = f.store.get();
    RestoreOpenWindows(host, store);
    // The one nearer the front opens last; the address book comes in front of both.
    QCOMPARE(host.opened, (QList<int> { 2, 1 }));
    QCOMPARE(host.addressBooksOpened, 1);
    QCOMPARE(host.managerToggles, 0);
    const QList<QMdiSubWindow *> order = host.childWindows();
    QCOMPARE(order.size(), 3);
    QVERIFY(dynamic_cast<FakeAddressBook *>(order.at(0)->widget()));
    QCOMPARE(qobject_cast<TMailboxForm *>(order.at(1)->widget())->mailboxNumber(), 1);
    QCOMPARE(qobject_cast<TMailboxForm *>(order.at(2)->widget())->mailboxNumber(), 2);
}

// The manager was open behind a mailbox window. Restoring has to open it again and put it back
// there, without leaving it active.
void TestMailboxWindows::managerSentBackLeavesTheFrontWindowActive()
{
    {
        auto main = startedWindow(); // the first start opens the manager
        main->OpenMailboxWindow(1); // in front of it
        main->close();
    }
    QVERIFY(SettingsStore::instance().readBool(
        QStringLiteral("MailBox"), QStringLiteral("MailBoxManagerOpen")));
    QVERIFY(!SettingsStore::instance().readBool(
        QStringLiteral("MailBox"), QStringLiteral("MailBoxManagerOnTop")));

    auto main = startedWindow();
    const QList<QMdiSubWindow *> order = main->childWindows();
    QCOMPARE(order.size(), 2);
    QVERIFY(qobject_cast<TMailBoxManager *>(order.at(1)->widget())); // at the back
    // The window in front takes the keys and the commands, not the manager behind it.
    QCOMPARE(main->activeChild(), order.at(0));
    QCOMPARE(activeMailboxWindow(*main)->mailboxNumber(), 1);
    // The toolbar button being enabled shows that the commands follow the mailbox window in front.
    auto *trash = main->findChild<QToolButton *>(QStringLiteral("DeleteBtn"));
    QVERIFY(trash);
    QVERIFY(trash->isEnabled());
}

// The record names mailboxes 1, 9 and 2, but there are only four. Working from the end, 2 is
// opened, 9 does not exist and stops the loop, and 1 is not reached.
void TestMailboxWindows::reopeningStopsAtAMissingMailbox()
{
    StoreFixture f;
    SettingsStore store(f.tmp.path() + QStringLiteral("/record.ini"));
    store.writeInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("NrOfOpenMailboxes"), 3);
    store.writeInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("OpenMBWindow1"), 1);
    store.writeInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("OpenMBWindow2"), 9);
    store.writeInteger(QStringLiteral("SavedChildWindows"), QStringLiteral("OpenMBWindow3"), 2);
    store.writeBool(QStringLiteral("MailBox"), QStringLiteral("MailBoxManagerOpen"), true);
    AreaHost host;
    host.store = f.store.get();
    RestoreOpenWindows(host, store);
    QCOMPARE(host.opened, QList<int> { 2 });
    // The manager step still runs.
    QCOMPARE(host.managerToggles, 1);
}

// With the option off, closing must leave no record, even though a mailbox window is open.
void TestMailboxWindows::saveOpenWindowsOff()
{
    {
        auto main = startedWindow();
        main->session().settings().SaveOpenWindows = false;
        // The changed option has to be stored as well, or the second start would not read it.
        main->session().saveSettings();
        main->OpenMailboxWindow(1);
        main->close();
    }
    QVERIFY(!SettingsStore::instance().contains(
        QStringLiteral("SavedChildWindows"), QStringLiteral("NrOfOpenMailboxes")));
    auto main = startedWindow();
    // Not even the manager opens, unlike in a first run.
    QVERIFY(main->childWindows().isEmpty());
}

// Three commands reach the same manager window. Two show or hide the edit panel, the third opens
// the window without the panel.
void TestMailboxWindows::managerCommands()
{
    auto main = startedWindow();
    QMdiSubWindow *sub = main->findChildWindow(ChildKind::MailboxManager);
    QVERIFY(sub);
    auto *manager = qobject_cast<TMailBoxManager *>(sub->widget());
    QCOMPARE(manager->windowTitle(), QStringLiteral("Mailbox Manager"));
    QCOMPARE(sub->minimumSize(), QSize(200, 160));
    main->MailBoxManClick(); // toggles the edit panel
    QVERIFY(manager->editPanelVisible());
    // The window takes this size when the panel appears, so the list and the panel both have room.
    QCOMPARE(sub->size(), QSize(540, 294));
    main->SelectMailBox1Click();
    QVERIFY(!manager->editPanelVisible());
    main->Manager1Click();
    QVERIFY(manager->editPanelVisible());
    // The commands reused the one window instead of adding others.
    QCOMPARE(main->childWindows().size(), 1);

    // Open and double click open the mailbox window of the selected row.
    manager->MbxList->setCurrentRow(2);
    // Row 2 is mailbox 3, whose window comes to the front.
    manager->OpenBtnClick();
    QCOMPARE(activeMailboxWindow(*main)->mailboxNumber(), 3);
    QCOMPARE(activeMailboxWindow(*main)->windowTitle(), QStringLiteral("Trash Can"));

    // Its place is kept under "MailBoxManager".
    sub->move(17, 19);
    sub->close();
    // The closed manager has to be really gone, so that the next command builds a new one from the
    // stored place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->SelectMailBox1Click();
    QMdiSubWindow *again = main->findChildWindow(ChildKind::MailboxManager);
    QVERIFY(again);
    QCOMPARE(again->pos(), QPoint(17, 19));
}

// The function passed in takes the part of the font dialog: it notes the limits it is offered and
// returns a font beyond them. The command itself has to bring 20 down to 12, then apply and store
// it.
void TestMailboxWindows::mailboxFontCommand()
{
    auto main = startedWindow();
    main->OpenMailboxWindow(1);
    main->OpenMailboxWindow(2);
    QFont wanted(QStringLiteral("DejaVu Sans"));
    wanted.setPointSize(20); // above the command's limit of 12
    int shownMin = 0, shownMax = 0;
    const bool ok = RunFontCommand(
        DisplayFont::MailboxList, SettingsStore::instance(),
        [&](const QFont &, int minimumSize, int maximumSize) -> std::optional<QFont> {
            shownMin = minimumSize;
            shownMax = maximumSize;
            return wanted;
        },
        main->childWindows());
    QVERIFY(ok);
    QCOMPARE(shownMin, 8);
    QCOMPARE(shownMax, 12);
    // The command has to reach every open mailbox window, not just the active one.
    for (TMailboxForm *form : mailboxWindows(*main))
        QCOMPARE(form->Viewer->font().pointSize(), 12);
    const QString stored = SettingsStore::instance().readString(
        QStringLiteral("Fonts"), QStringLiteral("MailboxViewerFont"));
    // The stored text must hold the limited size, or a window opened later would read 20.
    QVERIFY(stored.contains(QStringLiteral("|12|")));
    // A window opened later reads it too.
    main->OpenMailboxWindow(3);
    QCOMPARE(activeMailboxWindow(*main)->Viewer->font().pointSize(), 12);
    // Cancel changes nothing.
    QVERIFY(!RunFontCommand(
        DisplayFont::MailboxList, SettingsStore::instance(),
        [](const QFont &, int, int) -> std::optional<QFont> { return std::nullopt; },
        main->childWindows()));
    // The limits differ between the fonts, so the 12 above holds for the mailbox list alone.
    QCOMPARE(displayFontInfo(DisplayFont::MessageEditor).maximumSize, 24);
    QCOMPARE(displayFontInfo(DisplayFont::MessageViewer).maximumSize, 13);
}

// Mailbox numbers shift when one before them is deleted, and an open window has to follow its
// mailbox. Here a is number 5 and b is 6; without a, b becomes 5.
void TestMailboxWindows::deletedMailboxKeepsItsWindowApart()
{
    auto main = startedWindow();
    QMdiSubWindow *sub = main->findChildWindow(ChildKind::MailboxManager);
    auto *manager = qobject_cast<TMailBoxManager *>(sub->widget());
    main->Manager1Click();
    for (const char *name : { "a", "b" }) {
        manager->EditFilename->setText(QString::fromLatin1(name));
        manager->EditDescription->setText(QStringLiteral("Box ") + QString::fromLatin1(name));
        manager->AddMailBoxClick();
    }
    addNumbered(main->session().mailbox(), 6, 2);
    main->OpenMailboxWindow(6); // "b"
    TMailboxForm *b = activeMailboxWindow(*main);
    QCOMPARE(b->mailboxNumber(), 6);
    // Deleting "a" makes "b" mailbox 5; its window follows.
    manager->MbxList->setCurrentRow(4);
    m_modals->answer = QMessageBox::Yes;
    manager->DeleteMailBoxClick();
    QCOMPARE(b->mailboxNumber(), 5);
    main->OpenMailboxWindow(5);
    // Asking for number 5 finds the window that was opened as 6, so no second one appears for the
    // same mailbox.
    QCOMPARE(activeMailboxWindow(*main), b);
    addNumbered(main->session().mailbox(), 5, 1, QStringLiteral("more"));
    // Two messages from before and the new one. It was added to number 5, so the window listens
    // under its new number.
    QCOMPARE(b->MessageCount->text(), QStringLiteral(" 3 message(s)"));
}

// Pictures of a mailbox window with a row of every flag and attachments, and
// of the manager; written to $MAVREL_SCREENSHOTS when set.
void TestMailboxWindows::screenshots()
{
    auto main = startedWindow();
    TNMailBox &store = main->session().mailbox();
    const struct
    {
        char flag;
        const char *from;
        const char *subject;
        // The size of the message, varied to show short and long entries in the Size column.
        int bytes;
        // The number of attachments; any above zero should show the attachment mark.
        int attach;
    } rows[] = {
        { 'U', "\"Ann Example\" <ann@example.org>", "Unread: lunch on Friday?", 900, 0 },
        { 'V', "bob@example.net", "Read: the minutes of Monday", 2500, 0 },
        { 'R', "Carol <carol@example.com>", "Replied: travel plans", 5000, 0 },
        { 'Q', "queue@example.org", "Queued (shown, never stored)", 300, 0 },
        { 'u', "dave@example.org", "lower-case u is unread too", 120, 0 },
        { 'v', "erin@example.org", "lower-case v is read", 40000, 1 },
        { 'X', "frank@example.org", "An unknown flag has no icon", 1500, 0 },
        { 'U', "grace@example.org", "Photos from the trip (with attachments)", 250000, 3 },
    };
    int n = 0;
    for (const auto &r : rows) {
        ++n;
        addMessage(store, 1,
            { QString::fromUtf8(r.from), QString::fromUtf8(r.subject),
                QStringLiteral("Tue, %1 Mar 2024 09:%2:00 +0100").arg(n).arg(10 + n), r.flag,
                r.bytes, r.attach });
    }
    main->OpenMailboxWindow(1);
    TMailboxForm *form = activeMailboxWindow(*main);
    QVERIFY(form);
    QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    sub->resize(760, 260);
    // The list is newest first, so row 2 is message 6, the one with the lower-case v and one
    // attachment.
    form->Viewer->list()->selectRow(2);
    // Lets the resize and the selection take effect before the picture is taken.
    QCoreApplication::processEvents();
    const QImage window = sub->grab().toImage();
    QVERIFY(!window.isNull());
    // The status icon of row 0 (message 8, unread) is drawn: not all one colour.
    const QRect iconRect = form->Viewer->list()->visualRect(form->Viewer->model()->index(0, 0));
    const QImage cell = form->Viewer->list()->viewport()->grab(iconRect).toImage();
    // An empty cell could still show its background and one line colour, so more than two colours
    // are asked for as proof of a drawn icon.
    QSet<QRgb> colours;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            colours.insert(cell.pixel(x, y));
    QVERIFY(colours.size() > 2);

    QMdiSubWindow *managerSub = main->findChildWindow(ChildKind::MailboxManager);
    QVERIFY(managerSub);
    main->Manager1Click();
    QCoreApplication::processEvents();
    const QImage manager = managerSub->grab().toImage();
    QVERIFY(!manager.isNull());

    // Empty when the variable is not set. The checks above run in either case; the files are
    // written only on request.
    const QString dir = qEnvironmentVariable("MAVREL_SCREENSHOTS");
    if (!dir.isEmpty()) {
        QVERIFY(window.save(dir + QStringLiteral("/mailbox-window.png")));
        QVERIFY(manager.save(dir + QStringLiteral("/mailbox-manager.png")));
        // Done last, because the maximized window covers the others; the two single pictures were
        // taken before.
        sub->showMaximized();
        QCoreApplication::processEvents();
        QVERIFY(main->grab().toImage().save(dir + QStringLiteral("/main-window.png")));
    }
}

// Provides main() for this test program. The moc output below is needed since the test class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestMailboxWindows)
#include "tst_mailboxwindows.moc"
