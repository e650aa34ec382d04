/*
 * Tests the address book window and its entry dialog, from the checks on typed names down to the
 * records on the disk. Most of the tests build the window on a session in a temporary program
 * folder, put a function in place of the dialog's run that types an entry and presses OK, and
 * click the window's buttons. What the dialogs showed is gathered in lists, and results are
 * largely read back from the book file, so that a change kept in memory alone is noticed. One test
 * starts the main window instead, twice, to see the address book reopened where it was.
 */
#include "addressbookfiles.h"
#include "core/addrbook/addressbook.h"
#include "core/session/mailsession.h"
#include "core/settings/settingsstore.h"
#include "fulldisk.h"
#include "mainwindowstarter.h"
#include "modalcloser.h"
#include "tempprogramfolder.h"
#include "ui/addrbook/addedit.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/addressbookwindow.h"
#include "ui/main/childwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using Sort = TAddressBookViewerSort;

namespace {

// Puts the values straight into the fields without key presses, so that OK judges the entry the
// test gives, leading blanks and tabs included.
void fill(TAddEdit &d, const TAddressEntry &e)
{
    d.LastEdt->setText(e.LastName);
    d.FirstEdt->setText(e.FirstName);
    d.OrgEdt->setText(e.Organization);
    d.HomeEdt->setText(e.HomeEMail);
    d.WorkEdt->setText(e.WorkEMail);
    d.NickEdt->setText(e.Nickname);
}

} // namespace

// The usual order in a test is makeWindow(), then answerDialog(), then the click. The answer has
// to be set first, because the dialog is run and answered within the click.
class TstAddressBookWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entryDialogChecks_data();
    void entryDialogChecks();
    void entryDialogFields();
    void entryDialogCancel();

    void shownAsTheWindowStarts();
    void addEditDelete();
    void addRefusedThenAccepted();
    void editFollowsTheEntry();
    void nothingHighlighted();
    void fullBook();
    void changeTheDiskRefuses_data();
    void changeTheDiskRefuses();
    void viewAndSortControls();
    void searchField();
    void secondViewerRefreshes();
    void mainWindowCommandAndReopening();
    void screenshots();

private:
    TAddressBookWindow *makeWindow();
    // Runs the next entry dialog with `entry` typed and OK pressed (or Cancel); the captions seen.
    void answerDialog(TAddressBookWindow *window, std::optional<TAddressEntry> entry);
    QString home() const { return m_folder->home(); }

    // The window uses the session's book and settings, and the session the folder's files. Members
    // are destroyed in reverse order, so this order also ends the window first and the folder
    // last.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
    std::unique_ptr<TAddressBookWindow> m_window;
    // Gains one caption for each dialog that answerDialog()'s function runs, so an empty list
    // proves that no dialog was opened.
    QStringList m_captions;
    QList<TAddressEntry> m_shown; // what each dialog showed when it opened
    // The texts of message boxes that came up while OK was pressed in a dialog, in order over the
    // whole test.
    QStringList m_messages;
};

// The folder comes before the session, which reads settings and book from it. The numbers follow
// the order written: Smith 1, Adams 2, Stone 3, Avery 4. By last name, A lists Adams and Avery,
// and S lists Smith and Stone. Avery has a work address only, which the sort and search tests make
// use of.
void TstAddressBookWindow::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY(writeBookFile(home(),
        { person("Smith", "John", "john@h.example", "john@w.example"),
            person("Adams", "Sue", "sue@h.example"), person("Stone", "Cy", "cy@h.example"),
            person("Avery", "Al", "", "al@w.example") }));
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->openAddressBook();
    QCOMPARE(m_session->addressBook().NumEntries(), 4);
    // One test object serves the whole run, so what an earlier test gathered has to go.
    m_captions.clear();
    m_shown.clear();
    m_messages.clear();
}

// The user goes before the used: the window was given the session's book and settings store, and
// the session works on files in the folder. In another order the window could still reach for
// objects that are gone.
void TstAddressBookWindow::cleanup()
{
    m_window.reset();
    m_session.reset();
    m_folder.reset();
}

// The fixture owns the window, so the returned pointer holds until cleanup() or the next
// makeWindow().
TAddressBookWindow *TstAddressBookWindow::makeWindow()
{
    m_window = std::make_unique<TAddressBookWindow>(
        m_session->addressBook(), m_session->settingsStore());
    m_window->show();
    return m_window.get();
}

void TstAddressBookWindow::answerDialog(
    TAddressBookWindow *window, std::optional<TAddressEntry> entry)
{
    // The entry is captured by value, because the function runs later, at the click, when the
    // parameter no longer exists. It stays in place for further dialogs until another call
    // replaces it.
    window->setDialogRunner([this, entry](TAddEdit &dialog) {
        m_captions << dialog.windowTitle();
        m_shown << dialog.entry();
        // No entry stands for Cancel: the dialog counts as not accepted and its fields are left
        // alone.
        if (!entry)
            return false;
        fill(dialog, *entry);
        // Has to exist before OkBtnClick(), since a refused entry puts up its message box within
        // that call.
        MessageBoxCatcher catcher(5);
        dialog.OkBtnClick();
        m_messages << catcher.texts;
        // After a refusal the result is not Accepted, so the window gets false and stores nothing.
        return dialog.result() == QDialog::Accepted;
    });
}

// A row with a message is refused, and `focus` names the field the user must be sent to. A row
// without one is accepted, and `last` and `first` are the names as the dialog hands them out. The
// refused rows cover both names and the address, so each check is reached with the earlier ones
// passed.
void TstAddressBookWindow::entryDialogChecks_data()
{
    QTest::addColumn<TAddressEntry>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("first");
    auto row = [](const char *name, const TAddressEntry &e, const char *message, const char *focus,
                   const char *last = "", const char *first = "") {
        QTest::newRow(name) << e << QString::fromUtf8(message) << QString::fromUtf8(focus)
                            << QString::fromUtf8(last) << QString::fromUtf8(first);
    };
    row("no last name", person("", "John", "h@x"), "You must specify a Last Name.", "LastEdt");
    row("last name starting with a blank", person(" Smith", "John", "h@x"),
        "The Last Name must start with a letter.", "LastEdt");
    row("last name starting with a tab", person("\tSmith", "John", "h@x"),
        "The Last Name must start with a letter.", "LastEdt");
    // A hex escape takes in whatever hex digits follow it. It ends before the S here, as it does
    // before the J of John below; a name starting with A to F would need the literal split in two.
    row("last name starting with a combining mark", person("\xCC\x81Smith", "John", "h@x"),
        "The Last Name must start with a letter.", "LastEdt");
    row("no first name", person("smith", "", "h@x"), "You must specify a First Name.", "FirstEdt");
    row("first name starting with a blank", person("Smith", " John", "h@x"),
        "The First Name must start with a letter.", "FirstEdt");
    row("first name starting with a zero-width space", person("Smith", "\xE2\x80\x8BJohn", "h@x"),
        "The First Name must start with a letter.", "FirstEdt");
    row("no address", person("Smith", "John"),
        "You must specify either a home or work e-mail address.", "HomeEdt");
    // Accepted, the first letters in capitals (any script's letters).
    row("small letters made capitals", person("smith", "john", "h@x"), "", "", "Smith", "John");
    row("work address only", person("Smith", "John", "", "w@x"), "", "", "Smith", "John");
    row("accented letter", person("émile", "zoé", "h@x"), "", "", "Émile", "Zoé");
    row("stroke letter", person("łukasz", "øle", "h@x"), "", "", "Łukasz", "Øle");
    // Digits and an apostrophe pass as first characters too. A capital is made of the first
    // character alone, where it has one, so 3M and the Han names stay as they are and 't Hooft
    // keeps its small t.
    row("digit", person("3M", "tape", "h@x"), "", "", "3M", "Tape");
    row("Cyrillic", person("иванов", "иван", "h@x"), "", "", "Иванов", "Иван");
    row("Han", person("山田", "太郎", "h@x"), "", "", "山田", "太郎");
    row("apostrophe", person("'t Hooft", "gerard", "h@x"), "", "", "'t Hooft", "Gerard");
}

void TstAddressBookWindow::entryDialogChecks()
{
    QFETCH(TAddressEntry, typed);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, last);
    QFETCH(QString, first);
    TAddEdit dialog(u"Add entry to address book"_qs);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    fill(dialog, typed);
    // In place before the click, because the message box comes up while the click is being
    // handled.
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    QTRY_COMPARE(catcher.texts.size(), message.isEmpty() ? 0 : 1);
    if (message.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.entry().LastName, last);
        QCOMPARE(dialog.entry().FirstName, first);
        QCOMPARE(dialog.entry().HomeEMail, typed.HomeEMail);
    } else {
        QCOMPARE(catcher.texts.first(), message);
        QVERIFY(dialog.isVisible());
        // focusWidget() gives the dialog's own focus field, whether or not the window system has
        // made the dialog the active window.
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
    }
}

void TstAddressBookWindow::entryDialogFields()
{
    TAddEdit dialog(u"Edit entry"_qs);
    QCOMPARE(dialog.windowTitle(), u"Edit entry"_qs);
    QCOMPARE(dialog.LastEdt->maxLength(), 40);
    QCOMPARE(dialog.FirstEdt->maxLength(), 40);
    QCOMPARE(dialog.OrgEdt->maxLength(), 60);
    QCOMPARE(dialog.HomeEdt->maxLength(), 60);
    QCOMPARE(dialog.WorkEdt->maxLength(), 60);
    QCOMPARE(dialog.NickEdt->maxLength(), 20);
    QVERIFY(dialog.OkBtn->isDefault());
    QCOMPARE(dialog.OkBtn->statusTip(), u" Save record"_qs);
    QCOMPARE(dialog.CancelBtn->statusTip(), u" Cancel changes"_qs);
    QCOMPARE(dialog.font().pointSize(), 8);
    QVERIFY(dialog.font().bold());
    QCOMPARE(dialog.LastEdt->palette().color(QPalette::Base), QColor(Qt::white));
    // A field takes what its record can hold in bytes: 20 letters of two bytes are 40 bytes.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.LastEdt->setFocus();
    for (int i = 0; i < 25; ++i) {
        // The event is built by hand so that it carries the letter as its text, which is what
        // QLineEdit inserts; the key code plays no part.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ж"));
        QApplication::sendEvent(dialog.LastEdt, &key);
    }
    // A maxLength() of 40 characters would let in the 25 letters typed. The limit in bytes stops
    // at 20 of them, since 20 * 2 = 40.
    QCOMPARE(dialog.LastEdt->text(), QString(20, QChar(u'ж')));
    const TAddressEntry e = person("Smith", "John", "h@x", "w@x", "Acme", "Jo");
    dialog.setEntry(e);
    // What setEntry() puts in has to come back unchanged, or editing one field would alter the
    // others.
    QCOMPARE(dialog.entry(), e);
}

// Both names are empty, which OK would refuse. Cancel has to close the dialog without running
// those checks, hence no message.
void TstAddressBookWindow::entryDialogCancel()
{
    TAddEdit dialog(u"Edit entry"_qs);
    dialog.setEntry(person("", ""));
    dialog.show();
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(catcher.texts.isEmpty());
}

void TstAddressBookWindow::shownAsTheWindowStarts()
{
    SettingsStore &store = m_session->settingsStore();
    // Set to false first and read with false as the default, so that the true below can only come
    // from the window having been opened.
    store.writeBool(u"AddressBook"_qs, u"AddressBookOpen"_qs, false);
    TAddressBookWindow *w = makeWindow();
    QVERIFY(store.readBool(u"AddressBook"_qs, u"AddressBookOpen"_qs, false));
    QCOMPARE(w->windowTitle(), u"Address Book"_qs);
    QCOMPARE(w->childKind(), ChildKind::AddressBookWindow);
    QCOMPARE(w->AddressBookViewer->AddressBook(), &m_session->addressBook());
    // A viewer on its own starts in the compact view, so this shows that the window has switched
    // it.
    QCOMPARE(w->AddressBookViewer->View(), TAddressBookView::abvExpanded);
    QCOMPARE(w->AddressBookViewer->SortOrder(), Sort::absLastName);
    QCOMPARE(w->AddressBookViewer->SelectedTab(), 1);
    QCOMPARE(w->SortLB->currentText(), u"Last Name"_qs);
    QVERIFY(w->ExpandedBtn->isChecked() && !w->CompactBtn->isChecked());
    QVERIFY(w->font().bold());
    // The window's bold font must not pass down to the viewer, whose row and tab sizes come from
    // its own font.
    QVERIFY(!w->AddressBookViewer->font().bold());
    QCOMPARE(w->AddBtn->text(), u"Add"_qs);
    QCOMPARE(w->AddBtn->statusTip(), u" Add a new address to the address book"_qs);
    QCOMPARE(w->EditBtn->statusTip(), u" Edit the highlighted address"_qs);
    QCOMPARE(w->DeleteBtn->statusTip(), u" Delete the highlighted address"_qs);
    QCOMPARE(w->CompactBtn->statusTip(), u" Display the address list in compact form"_qs);
    QCOMPARE(w->ExpandedBtn->text(), u"Verbose"_qs);
    QCOMPARE(w->ExpandedBtn->statusTip(), u" Display the address list in full"_qs);
    QCOMPARE(w->Label1->text(), u"Sort By:"_qs);
    QCOMPARE(w->SortLB->statusTip(), u" Select the sort order"_qs);
    QCOMPARE(w->AddressBookViewer->statusTip(), u" Click on an address to highlight it"_qs);
    QStringList items;
    for (int i = 0; i < w->SortLB->count(); ++i)
        items << w->SortLB->itemText(i);
    QCOMPARE(items, QStringList({ u"Last Name"_qs, u"First Name"_qs, u"Address"_qs }));
    // The book's file commands, in the menu bar's "Edit" place while the window is active.
    QCOMPARE(w->mergedMenus().size(), 1);
    QCOMPARE(w->mergedMenus().first().group, 1);
    QCOMPARE(w->mergedMenus().first().menu, w->AddressBook1);
    QCOMPARE(w->AddressBook1->title(), u"&Address Book"_qs);
    QCOMPARE(w->AddressBook1->actions(), QList<QAction *>({ w->Import1, w->Export1 }));
    QCOMPARE(w->Import1->text(), u"&Import..."_qs);
    QCOMPARE(w->Export1->text(), u"&Export..."_qs);
}

void TstAddressBookWindow::addEditDelete()
{
    TAddressBookWindow *w = makeWindow();
    TAddressBookViewer *viewer = w->AddressBookViewer;
    // Add: the new entry is in the file, and shown highlighted under its letter.
    answerDialog(w, person("zorn", "al", "al@z.example", "", "Zorn Ltd", "Z"));
    QTest::mouseClick(w->AddBtn, Qt::LeftButton);
    QCOMPARE(m_captions, QStringList({ u"Add entry to address book"_qs }));
    QCOMPARE(m_shown.first(), TAddressEntry());
    QCOMPARE(m_messages, QStringList());
    // Read from the disk, not from the book in memory: the add has to be written by the time the
    // click returns.
    QList<TAddressEntry> file = readBookFile(home());
    QCOMPARE(file.size(), 5);
    // The dialog has turned "zorn" and "al" into capitals before the entry was stored, which also
    // files it under Z, tab 26.
    QCOMPARE(file.last(), person("Zorn", "Al", "al@z.example", "", "Zorn Ltd", "Z"));
    QCOMPARE(viewer->SelectedTab(), 26);
    QCOMPARE(viewer->SelectedEntry(), 5);

    // Edit: the dialog shows the entry, OK replaces it in the file.
    viewer->setSelectedTab(19);
    QVERIFY(viewer->setSelectedEntry(3));
    answerDialog(w, person("Stone", "Cyril", "cy@h.example", "cy@w.example"));
    QTest::mouseClick(w->EditBtn, Qt::LeftButton);
    QCOMPARE(m_captions.last(), u"Edit entry"_qs);
    QCOMPARE(m_shown.last(), person("Stone", "Cy", "cy@h.example"));
    file = readBookFile(home());
    // The list counts from 0 and the book from 1, so entry 3 is at(2).
    QCOMPARE(file.at(2), person("Stone", "Cyril", "cy@h.example", "cy@w.example"));
    QCOMPARE(viewer->SelectedEntry(), 3);

    // Edit with Cancel changes nothing.
    answerDialog(w, std::nullopt);
    QTest::mouseClick(w->EditBtn, Qt::LeftButton);
    // The whole file is compared with the list read after the edit, so a write of any other record
    // would show too.
    QCOMPARE(readBookFile(home()), file);

    // Delete: at once, without a question; the next row takes the highlight.
    QVERIFY(viewer->setSelectedEntry(1)); // Smith, before Stone
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(w->DeleteBtn, Qt::LeftButton);
    // Gives a question box time to appear; an empty list straight after the click would prove
    // less.
    QTest::qWait(20);
    QVERIFY(catcher.texts.isEmpty());
    file = readBookFile(home());
    QCOMPARE(file.size(), 4);
    QCOMPARE(file.first(), person("Adams", "Sue", "sue@h.example"));
    // Stone was 3 and becomes 2 when Smith leaves. As the next row under S it also takes over the
    // highlight.
    QCOMPARE(viewer->SelectedEntry(), 2);
    QCOMPARE(m_session->addressBook().GetEntry(2).LastName, u"Stone"_qs);
}

void TstAddressBookWindow::addRefusedThenAccepted()
{
    // Every check of the entry dialog from the window; each refusal keeps the dialog open and
    // adds nothing.
    TAddressBookWindow *w = makeWindow();
    // One entry for each of the five refusals. "1" is accepted as a last name, so it is the
    // missing first name that stops the second entry, and "Ng", "Li" has valid names and fails for
    // want of an address.
    const QList<TAddressEntry> typed { person("", "x", "h@x"), person("1", "", "h@x"),
        person("Ng", "Li"), person(" x", "y", "h@x"), person("x", "\ty", "h@x") };
    for (const TAddressEntry &e : typed) {
        answerDialog(w, e);
        QTest::mouseClick(w->AddBtn, Qt::LeftButton);
    }
    // The messages come in the order of the entries typed, one for each, so a second box for the
    // same entry would show here.
    QCOMPARE(m_messages,
        QStringList({ u"You must specify a Last Name."_qs, u"You must specify a First Name."_qs,
            u"You must specify either a home or work e-mail address."_qs,
            u"The Last Name must start with a letter."_qs,
            u"The First Name must start with a letter."_qs }));
    QCOMPARE(readBookFile(home()).size(), 4);
    // A name of another script is filed under "#" and can be reached there.
    answerDialog(w, person("Иванов", "Иван", "ivan@x"));
    QTest::mouseClick(w->AddBtn, Qt::LeftButton);
    QCOMPARE(readBookFile(home()).size(), 5);
    QCOMPARE(w->AddressBookViewer->SelectedTab(), AddressFiling::OtherTab);
    QCOMPARE(w->AddressBookViewer->SelectedEntry(), 5);
}

void TstAddressBookWindow::editFollowsTheEntry()
{
    // While the entry dialog is open, a mail check adds a sender and someone deletes an entry
    // before the edited one: OK still changes the person that was edited.
    TAddressBookWindow *w = makeWindow();
    w->AddressBookViewer->setSelectedTab(19);
    QVERIFY(w->AddressBookViewer->setSelectedEntry(3)); // Stone
    TAddressBook &book = m_session->addressBook();
    // Stands in for the open dialog while the book changes beneath it. The sender is added as
    // entry 5; deleting Smith then leaves Adams 1, Stone 2, Avery 3 and the sender 4. If the
    // window had held on to number 3, OK would have overwritten Avery.
    w->setDialogRunner([&](TAddEdit &dialog) {
        book.AddSender(u"New Sender <new@x>"_qs);
        book.DeleteEntry(1);
        fill(dialog, person("Stone", "Cyrus", "cy@h.example"));
        dialog.OkBtnClick();
        return dialog.result() == QDialog::Accepted;
    });
    QTest::mouseClick(w->EditBtn, Qt::LeftButton);
    const QList<TAddressEntry> file = readBookFile(home());
    QCOMPARE(file.size(), 4);
    QCOMPARE(file.at(0).LastName, u"Adams"_qs);
    QCOMPARE(file.at(1), person("Stone", "Cyrus", "cy@h.example"));
    QCOMPARE(file.at(3).LastName, u"Sender"_qs);
    // The highlight has followed Stone from 3 to 2 as well.
    QCOMPARE(w->AddressBookViewer->SelectedEntry(), 2);
}

void TstAddressBookWindow::nothingHighlighted()
{
    TAddressBookWindow *w = makeWindow();
    QCOMPARE(w->AddressBookViewer->SelectedEntry(), -1);
    // An answer is ready although none should be needed: if Edit did open a dialog, its caption
    // would be recorded and the check below would fail.
    answerDialog(w, person("X", "Y", "h@x"));
    QTest::mouseClick(w->EditBtn, Qt::LeftButton);
    QTest::mouseClick(w->DeleteBtn, Qt::LeftButton);
    QVERIFY(m_captions.isEmpty());
    QCOMPARE(readBookFile(home()).size(), 4);
}

void TstAddressBookWindow::fullBook()
{
    QByteArray bytes;
    // A book file is plain records one after the other, so one encoded entry repeated Capacity
    // times makes a full book without thousands of separate writes.
    const QByteArray one = AddressEntryCodec::encode(person("Full", "Book", "f@x"));
    for (int i = 0; i < TAddressBook::Capacity; ++i)
        bytes += one;
    QFile f(QDir(home()).filePath(TAddressBook::FileName));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // Reads the file just written; the book that init() opened still held the four entries.
    m_session->openAddressBook();
    QCOMPARE(m_session->addressBook().NumEntries(), TAddressBook::Capacity);
    TAddressBookWindow *w = makeWindow();
    answerDialog(w, person("One", "More", "m@x"));
    // The typed entry is valid and passes the dialog. The refusal comes afterwards from the add
    // itself, so this outer catcher has to receive the message.
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(w->AddBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts, QStringList({ u"Index out of range"_qs }));
    // At 286 bytes a record, one entry more would have made the file 286 bytes longer.
    QCOMPARE(QFileInfo(f).size(), qint64(TAddressBook::Capacity) * 286);
}

void TstAddressBookWindow::changeTheDiskRefuses_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << u"add"_qs;
    QTest::newRow("edit") << u"edit"_qs;
    QTest::newRow("delete") << u"delete"_qs;
}

void TstAddressBookWindow::changeTheDiskRefuses()
{
    // A change the disk refuses is not shown as done: the user is told at once, the book
    // keeps the change in memory, and it reaches the file once the disk takes writes again.
    QFETCH(QString, command);
    TAddressBookWindow *w = makeWindow();
    TAddressBookViewer *viewer = w->AddressBookViewer;
    // The state of the file before the command, to be compared once the write has been refused.
    const QList<TAddressEntry> before = readBookFile(home());
    viewer->setSelectedTab(19);
    QVERIFY(viewer->setSelectedEntry(3)); // Stone
    answerDialog(w, person("Stone", "Cyril", "cy@h.example"));
    {
        // No file may grow, and a rewrite needs a new file as long as the book.
        FileSizeLimit limit(0);
        // The limit ends with this block, which is what lets the later SaveToFile() succeed. If it
        // were not in force, the write would go through and nothing would be tested.
        QVERIFY(limit.isActive());
        MessageBoxCatcher catcher(5);
        QAbstractButton *button = command == u"add"_qs ? static_cast<QAbstractButton *>(w->AddBtn)
            : command == u"edit"_qs                    ? w->EditBtn
                                                       : w->DeleteBtn;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(catcher.texts.size(), 1);
        // The beginning of the message alone is compared; the text after the colon is left open.
        QVERIFY2(catcher.texts.first().startsWith(
                     u"The address book could not be written to the disk: "_qs),
            qPrintable(catcher.texts.first()));
        // The book still counts as changed, so the refused write was not taken for a finished one.
        QVERIFY(m_session->addressBook().modified());
    }
    // The refused write must leave the old records whole, not cut short or half replaced.
    QCOMPARE(readBookFile(home()), before);
    // No new change is made here: saving again is enough to bring the earlier one into the file.
    QVERIFY(m_session->addressBook().SaveToFile());
    const QList<TAddressEntry> after = readBookFile(home());
    if (command == u"add"_qs)
        QCOMPARE(after.size(), before.size() + 1);
    else if (command == u"edit"_qs)
        QCOMPARE(after.at(2), person("Stone", "Cyril", "cy@h.example"));
    else
        QCOMPARE(after.size(), before.size() - 1);
}

void TstAddressBookWindow::viewAndSortControls()
{
    TAddressBookWindow *w = makeWindow();
    TAddressBookViewer *viewer = w->AddressBookViewer;
    QTest::mouseClick(w->CompactBtn, Qt::LeftButton);
    QCOMPARE(viewer->View(), TAddressBookView::abvCompact);
    QVERIFY(!w->ExpandedBtn->isChecked());
    QTest::mouseClick(w->ExpandedBtn, Qt::LeftButton);
    QCOMPARE(viewer->View(), TAddressBookView::abvExpanded);
    QVERIFY(!w->CompactBtn->isChecked());
    // Under "A": by last name Adams and Avery; by address al@ (Avery's work) and not Sue.
    QList<int> rows;
    for (const auto &r : viewer->rows())
        rows << r.number;
    QCOMPARE(rows, QList<int>({ 2, 4 }));
    w->SortLB->setCurrentIndex(2);
    // QComboBox sends activated() for a choice made by the user, not for setCurrentIndex() from
    // code, so the test sends it itself.
    Q_EMIT w->SortLB->activated(2);
    QCOMPARE(viewer->SortOrder(), Sort::absEMail);
    rows.clear();
    for (const auto &r : viewer->rows())
        rows << r.number;
    QCOMPARE(rows, QList<int>({ 4 }));
    w->SortLB->setCurrentIndex(1);
    Q_EMIT w->SortLB->activated(1);
    QCOMPARE(viewer->SortOrder(), Sort::absFirstName);
}

void TstAddressBookWindow::searchField()
{
    TAddressBookWindow *w = makeWindow();
    TAddressBookViewer *viewer = w->AddressBookViewer;
    viewer->setSelectedTab(19);
    QCOMPARE(viewer->rows().size(), 2);
    w->SearchEdt->setFocus();
    QTest::keyClicks(w->SearchEdt, u"W.EX"_qs); // Smith's work address
    QCOMPARE(viewer->rows().size(), 1);
    QCOMPARE(viewer->rows().first().number, 1);
    // The tabs stay the navigation: the filter holds within the selected tab.
    viewer->setSelectedTab(1);
    QCOMPARE(viewer->rows().size(), 1);
    QCOMPARE(viewer->rows().first().number, 4);
    viewer->setSelectedTab(19);
    // Enter opens the entry listed.
    answerDialog(w, std::nullopt);
    QTest::keyClick(w->SearchEdt, Qt::Key_Return);
    QCOMPARE(m_captions, QStringList({ u"Edit entry"_qs }));
    QCOMPARE(m_shown.first().LastName, u"Smith"_qs);
    w->SearchEdt->clear();
    QCOMPARE(viewer->rows().size(), 2);
    // Up and Down in the field move the highlight.
    QTest::keyClick(w->SearchEdt, Qt::Key_Down);
    // Stone is the second row under S, so the step starts from Smith, the entry that Enter opened.
    QCOMPARE(viewer->SelectedEntry(), 3);
    QTest::keyClick(w->SearchEdt, Qt::Key_Up);
    QCOMPARE(viewer->SelectedEntry(), 1);
    QTest::keyClicks(w->SearchEdt, u"nobody"_qs);
    // The filter leaves no row, so Enter has nothing to open and the count of dialogs stays at 1.
    QTest::keyClick(w->SearchEdt, Qt::Key_Return);
    QCOMPARE(m_captions.size(), 1);
}

void TstAddressBookWindow::secondViewerRefreshes()
{
    // Another viewer of the book (as the recipient selection holds one) hears of every change
    // the window makes, and the window of changes made elsewhere.
    TAddressBookWindow *w = makeWindow();
    TAddressBookViewer other;
    other.setAddressBook(&m_session->addressBook());
    other.setSelectedTab(19);
    QVERIFY(other.setSelectedEntry(3)); // Stone
    answerDialog(w, person("Sand", "Ed", "ed@x"));
    QTest::mouseClick(w->AddBtn, Qt::LeftButton);
    QList<int> rows;
    for (const auto &r : other.rows())
        rows << r.number;
    // Sand was added as entry 5 and stands before Smith 1 and Stone 3 by name.
    QCOMPARE(rows, QList<int>({ 5, 1, 3 }));
    // The add has turned the window from A to S, so Sand and then Smith can be highlighted there.
    QVERIFY(w->AddressBookViewer->setSelectedEntry(5));
    QTest::mouseClick(w->DeleteBtn, Qt::LeftButton);
    QVERIFY(w->AddressBookViewer->setSelectedEntry(1));
    QTest::mouseClick(w->DeleteBtn, Qt::LeftButton);
    // Deleting Sand, the last entry, moved no other number. Deleting Smith then took Stone from 3
    // to 2.
    QCOMPARE(other.SelectedEntry(), 2);
    QCOMPARE(m_session->addressBook().GetEntry(other.SelectedEntry()).LastName, u"Stone"_qs);
    // Erased in the other viewer's dialog: the window's highlighted entry is still Stone.
    m_session->addressBook().DeleteEntry(1);
    // Entry 1 was Adams by now, who is not on the window's tab. Stone still moves from 2 to 1, so
    // the window has to hear of deletions that change none of its names.
    QCOMPARE(w->AddressBookViewer->SelectedEntry(), 1);
    QCOMPARE(m_session->addressBook().GetEntry(1).LastName, u"Stone"_qs);
}

void TstAddressBookWindow::mainWindowCommandAndReopening()
{
    // The fixture's session ends before the stored settings are changed, and the main window then
    // brings a session of its own on the same folder.
    m_session.reset();
    changeStoredSettings([](TSettings &s) { s.SaveOpenWindows = true; });
    // Declared outside the two blocks so that it covers both starts of the main window.
    ModalCloser closer(20); // the setup dialogs of an unconfigured account
    {
        SessionWindow main = startMainWindow();
        QAction *command = nullptr;
        for (QAction *a : main->findChildren<QAction *>())
            if (a->objectName() == u"AddressBook1"_qs)
                command = a;
        QVERIFY(command && command->isEnabled());
        auto *button = main->findChild<QToolButton *>(u"AddressBookBtn"_qs);
        QVERIFY(button && button->isEnabled());
        main->AddressBook1Click();
        QMdiSubWindow *sub = main->findChildWindow(ChildKind::AddressBookWindow);
        QVERIFY(sub);
        QCOMPARE(sub->windowTitle(), u"Address Book"_qs);
        QVERIFY(!sub->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(sub->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal limits mean that the window cannot be resized.
        QCOMPARE(sub->minimumSize(), sub->maximumSize());
        auto *window = dynamic_cast<TAddressBookWindow *>(sub->widget());
        QVERIFY(window);
        QCOMPARE(&*window->AddressBookViewer->AddressBook(), &main.session().addressBook());
        // The window opens at tab A, which lists Adams and Avery.
        QCOMPARE(window->AddressBookViewer->rows().size(), 2);
        // Active, it puts its menu of the book's files into the menu bar.
        main->mdiArea()->setActiveSubWindow(sub);
        // Lets the main window handle the activation before its menu bar is looked at.
        QCoreApplication::processEvents();
        QVERIFY(main->menuBar()->actions().contains(window->AddressBook1->menuAction()));
        // Minimised it shrinks to its title; shown again it has its size back.
        const QSize size = sub->size();
        sub->showMinimized();
        QVERIFY(sub->isMinimized());
        QVERIFY(sub->height() < size.height() / 2);
        sub->showNormal();
        QCOMPARE(sub->size(), size);
        // A place that can be recognised after the restart; the second block expects the window
        // there.
        sub->move(40, 30);
        // The main window's close-down records it open.
        main->close();
        QCoreApplication::processEvents();
    }
    {
        // The first main window went away with the block above, so the window and its position can
        // only come back from what was stored when it closed.
        SessionWindow main = startMainWindow();
        QMdiSubWindow *sub = main->findChildWindow(ChildKind::AddressBookWindow);
        QVERIFY2(sub, "the address book window was not reopened");
        QCOMPARE(sub->pos(), QPoint(40, 30));
        // The command again while the window is active closes it.
        main->mdiArea()->setActiveSubWindow(sub);
        main->AddressBook1Click();
        // A closed window is deleted later, through a posted event that waits for the event loop.
        // Sending such events here makes sure the search below does not find a window that is
        // about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!main->findChildWindow(ChildKind::AddressBookWindow));
    }
}

// The variable decides about the saving alone. The two pictures are taken and compared in either
// case, so an ordinary run still checks that the compact button changes what is drawn.
void TstAddressBookWindow::screenshots()
{
    // With MAVREL_SCREENSHOT_DIR set, the window in both views goes there as PNG files.
    const QString folder = qEnvironmentVariable("MAVREL_SCREENSHOT_DIR");
    TAddressBookWindow *w = makeWindow();
    TAddressBook &book = m_session->addressBook();
    // The entries go straight into the book, and the viewer takes them up by itself. With Smith
    // and Stone, S then has five rows, some without an organization, a home or a work address.
    book.AddEntry(person("Sánchez", "Ana", "ana@home.example", "", "Hospital Central", "Ani"));
    book.AddEntry(
        person("Schulz", "Jörg", "joerg@example.de", "j.schulz@work.example", "Schulz GmbH"));
    book.AddEntry(person("Smithers", "Waylon", "", "waylon@plant.example"));
    w->AddressBookViewer->setSelectedTab(19);
    QVERIFY(w->AddressBookViewer->setSelectedEntry(1));
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QImage verbose = w->grab().toImage();
    QTest::mouseClick(w->CompactBtn, Qt::LeftButton);
    const QImage compact = w->grab().toImage();
    QVERIFY(verbose != compact);
    if (!folder.isEmpty()) {
        QVERIFY(verbose.save(QDir(folder).filePath(u"addressbook-verbose.png"_qs)));
        QVERIFY(compact.save(QDir(folder).filePath(u"addressbook-compact.png"_qs)));
    }
}

// QTEST_MAIN creates a QApplication because the test uses widgets; the window and the dialogs
// could not be built without one.
QTEST_MAIN(TstAddressBookWindow)
#include "tst_addressbookwindow.moc"
