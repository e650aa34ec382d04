/*
 * Tests the address selection dialog end to end: moving book entries into the To, cc and Bcc
 * lists, adding, editing and erasing entries, loading and saving list files, and remembering
 * settings. init() gives a test a fresh folder, a book file of five entries and a session opened
 * on it; makeForm() then builds and shows a dialog on that session's book and settings. File
 * choosers and entry dialogs are replaced by callbacks, and message boxes are caught, so that
 * nothing waits for a user. The checks look at the dialog, the files on disk, the settings store
 * and, in two tests, an address book window open on the same book. Recipients travel as
 * "address|name" lines, and the three lists are known by the tags 1 (To), 2 (cc) and 3 (Bcc).
 */
#include "addressbookfiles.h"
#include "core/addrbook/addressbook.h"
#include "core/session/mailsession.h"
#include "core/settings/settingsstore.h"
#include "filebytes.h"
#include "modalcloser.h"
#include "tempprogramfolder.h"
#include "ui/addrbook/addedit.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/addressbookwindow.h"
#include "ui/addrbook/addressform.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

using Sort = TAddressBookViewerSort;
using Lists = QList<QStringList>;
// Lets a test table hold a Lists column, as loadAccepted_data() does for "before" and "after". The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Lists)

namespace {

// The settings section under which the tests store values before the dialog opens and look for
// them after it closes.
const QString Section = u"AddressBook"_qs;

// Copies the lists with tags 1, 2, 3 to indexes 0, 1, 2, so that one QCOMPARE checks all three at
// once. A line that turned up in the wrong list is then noticed as well.
Lists listsOf(const TRecipientLists &r)
{
    return { r.list(1), r.list(2), r.list(3) };
}

// The reverse of listsOf(): index 0 goes to tag 1, and so on. value() gives an empty list for an
// index past the end, so a shorter Lists leaves the remaining recipient lists empty.
TRecipientLists fromLists(const Lists &l)
{
    TRecipientLists r;
    for (int tag = 1; tag <= 3; ++tag)
        r.list(tag) = l.value(tag - 1);
    return r;
}

// The lines the book entries written by init() are expected to give, as "address|first last". John
// Smith has a home and a work address and so gives two lines; Cy has a home address only, Al a
// work address only.
const QString JohnHome = u"john@h.example|John Smith"_qs;
const QString JohnWork = u"john@w.example|John Smith"_qs;
const QString Cy = u"cy@h.example|Cy Stone"_qs;
const QString Al = u"al@w.example|Al Avery"_qs;

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test and
// each row of its table. A slot whose name ends in _data fills the table for the test of the same
// name.
class TstRecipientSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionsAndHints();
    void displayText_data();
    void displayText();
    void settingsRead_data();
    void settingsRead();
    void settingsWritten_data();
    void settingsWritten();

    void moves();
    void movesIgnoreLetterCase();
    void entryWithoutFirstName();
    void drops();
    void recipientsInAndOut();
    void selectRunsModally();

    void eraseGoesThroughTheBook();
    void addAndEditGoThroughTheBook();

    void fileDialogs();
    void saveThenLoadIntoAnotherList();
    void saveAsksBeforeReplacing();
    void saveFails();
    void loadAccepted_data();
    void loadAccepted();
    void loadRefused_data();
    void loadRefused();

    void screenshot();

private:
    // Builds and shows a new dialog, which m_form owns. A second call in the same test destroys
    // the earlier dialog, so pointers to that one must not be used any more.
    TAddressForm *makeForm();
    SettingsStore &store() const { return m_session->settingsStore(); }
    TAddressBook &book() const { return m_session->addressBook(); }
    // Gives the full name of a file in the root of the test's own folder, so that list files from
    // one test are not found by another.
    QString path(const QString &name) const { return QDir(m_folder->root()).filePath(name); }

    // The dialog works on the session's book and settings, and the session on files in the folder.
    // The order of these members matters: they are destroyed from the last to the first, the same
    // order that cleanup() uses.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
    std::unique_ptr<TAddressForm> m_form;
    // The requests the dialog made to its file chooser, oldest first.
    QList<TFileRequest> m_requests;
    // The file name the chooser callback answers with. While it is empty, the chooser counts as
    // cancelled.
    QString m_chosen;
};

void TstRecipientSelection::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    // The order of these entries fixes the numbers used throughout the tests: 1 John Smith, 2 Sue
    // Adams, 3 Cy Stone, 4 Al Avery, 5 Sato. Inserting one in the middle would shift the numbers
    // passed to showEntry() and setSelectedEntry(). The file has to be there before the session
    // opens the book.
    QVERIFY(writeBookFile(m_folder->home(),
        { person("Smith", "John", "john@h.example", "john@w.example"),
            person("Adams", "Sue", "sue@h.example"), person("Stone", "Cy", "cy@h.example"),
            person("Avery", "Al", "", "al@w.example"), person("Sato", "", "sato@x.example") }));
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->openAddressBook();
    // Stops the test here if the book was not read, rather than letting it fail later on a missing
    // entry.
    QCOMPARE(book().NumEntries(), 5);
    // One test object serves the whole run, so what an earlier test left in these two must go.
    m_requests.clear();
    m_chosen.clear();
}

void TstRecipientSelection::cleanup()
{
    // The dialog goes first because it refers to the book and the settings store, which belong to
    // the session. The folder goes last, when the session no longer needs its files.
    m_form.reset();
    m_session.reset();
    m_folder.reset();
}

TAddressForm *TstRecipientSelection::makeForm()
{
    m_form = std::make_unique<TAddressForm>(book(), store());
    // Takes the place of the file dialog: it notes the request and answers at once. The callback
    // reads m_chosen when it is called, so a test may set the name after makeForm() and change it
    // between clicks.
    m_form->setFileChooser([this](QWidget *, const TFileRequest &request) {
        m_requests << request;
        return m_chosen;
    });
    m_form->show();
    return m_form.get();
}

void TstRecipientSelection::captionsAndHints()
{
    TAddressForm *f = makeForm();
    QCOMPARE(f->windowTitle(), u"Address Selection"_qs);
    QCOMPARE(f->helpTopic(), 27);
    QCOMPARE(f->isModal(), false); // shown here without exec(); select() runs it modally
    // One control with its caption and its status line hint. The caption is compared for push
    // buttons only; for the lists, the sort box and the viewer it is left empty.
    struct Expect
    {
        QWidget *widget;
        const char *text;
        const char *hint;
    };
    const QList<Expect> expected = {
        { f->ToBtn, "To >>", " Add the highlighted address to the list" },
        { f->ccBtn, "cc >>", " Add the highlighted address to the list" },
        { f->BccBtn, "Bcc >>", " Add the highlighted address to the list" },
        { f->ToRemoveBtn, "<<", " Remove the highlighted addres from the list" },
        { f->ccRemoveBtn, "<<", " Remove the highlighted addres from the list" },
        { f->BccRemoveBtn, "<<", " Remove the highlighted addres from the list" },
        { f->LoadToBtn, "Load", "Load recipient list from file" },
        { f->LoadccBtn, "Load", "Load cc list from file" },
        { f->LoadBccBtn, "Load", "Load Bcc list from file" },
        { f->SaveToBtn, "Save", "Save recipient list to file" },
        { f->SaveccBtn, "Save", "Save cc list to file" },
        { f->SaveBccBtn, "Save", "Save Bcc list to file" },
        { f->AddBtn, "Add", " Add a new entry to the address book" },
        { f->EditBtn, "Edit", " Edit the highlighted entry in the address book" },
        { f->DeleteBtn, "Erase", " Erase the highlighted entry from the address book" },
        { f->CompactBtn, "Compact", " Display the address book in compact form" },
        { f->ExpandedBtn, "Verbose", "  Display the address book in full" },
        { f->SortLB, "", " Select the sort order" },
        { f->ToList, "", " Click on an address to highlight it" },
        { f->ccList, "", " Click on an address to highlight it" },
        { f->BccList, "", " Click on an address to highlight it" },
        { f->AddressBookViewer, "", " Click on an address to highlight it" },
        { f->BitBtn1, "OK", "" },
        { f->BitBtn2, "Cancel", "" },
        { f->BitBtn3, "Help", "" },
    };
    for (const Expect &e : expected) {
        if (auto *b = qobject_cast<QPushButton *>(e.widget))
            QCOMPARE(b->text(), QString::fromUtf8(e.text));
        // The hints are compared character by character, so the blanks many of them start with are
        // part of what is expected.
        QCOMPARE(e.widget->statusTip(), QString::fromUtf8(e.hint));
    }
    // A hint without "|" is tooltip and status text both.
    QCOMPARE(f->LoadBccBtn->toolTip(), u"Load Bcc list from file"_qs);
    // This button has a hint for the status line but no tooltip, unlike the Load button checked
    // before it.
    QCOMPARE(f->ToBtn->toolTip(), QString());
    QCOMPARE(f->Label1->text(), u"Sort:"_qs);
    QStringList items;
    for (int i = 0; i < f->SortLB->count(); ++i)
        items << f->SortLB->itemText(i);
    QCOMPARE(items, QStringList({ u"Last Name"_qs, u"First Name"_qs, u"Address"_qs }));
    QVERIFY(f->BitBtn1->isDefault());
    // These tags are the numbers listsOf(), ListDragDrop() and LoadListClick() use to name a list,
    // so they must agree with the tags of TRecipientLists.
    QCOMPARE(f->ToList->tag(), 1);
    QCOMPARE(f->ccList->tag(), 2);
    QCOMPARE(f->BccList->tag(), 3);
    QVERIFY(f->ToList->rowHeight() >= 13);
    QCOMPARE(f->AddressBookViewer->AddressBook(), &book());
    QCOMPARE(f->AddressBookViewer->list()->statusTip(), u" Click on an address to highlight it"_qs);
    // Help shows the dialog's topic.
    QList<int> topics;
    // Collects the topic instead of opening help. The dialog must still be visible after the
    // click, since Help is not a way to close it.
    f->setHelpHandler([&topics](QWidget *, int topic) { topics << topic; });
    QTest::mouseClick(f->BitBtn3, Qt::LeftButton);
    QCOMPARE(topics, QList<int>({ 27 }));
    QVERIFY(f->isVisible());
    // Hovering a control puts its hint into the dialog's status line.
    QStatusTipEvent tip(f->ToBtn->statusTip());
    // sendEvent() delivers the event before it returns, so the status text can be read on the next
    // line.
    QCoreApplication::sendEvent(f, &tip);
    QCOMPARE(f->statusText(), u" Add the highlighted address to the list"_qs);
}

// The line is split at its first bar: "a1|B|C" has the address "a1" and the name "B|C" and is
// shown as "B|C (a1)". Without a bar the whole line stands in the name's place and the brackets
// stay empty, as in "a1 ()".
void TstRecipientSelection::displayText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("name and address") << u"a1|First Last"_qs << u"First Last (a1)"_qs;
    QTest::newRow("bare address: empty brackets") << u"a1"_qs << u"a1 ()"_qs;
    QTest::newRow("empty name") << u"a1|"_qs << u" (a1)"_qs;
    QTest::newRow("second bar is part of the name") << u"a1|B|C"_qs << u"B|C (a1)"_qs;
}

// Checks the conversion twice, first by calling it directly and then through the list's delegate.
// The model has to keep the raw line, because lines() hands it back and the "(…)" form is for
// drawing only.
void TstRecipientSelection::displayText()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QCOMPARE(TRecipientListBox::displayText(line), shown);
    // The list draws it so, and keeps the line itself.
    TAddressForm *f = makeForm();
    f->ToList->setLines({ line });
    QCOMPARE(f->ToList->lines(), QStringList({ line }));
    const QModelIndex index = f->ToList->model()->index(0, 0);
    // itemDelegate() returns the abstract base, which has no displayText(); the cast relies on the
    // list using a QStyledItemDelegate or a class derived from it.
    auto *delegate = static_cast<QStyledItemDelegate *>(f->ToList->itemDelegate());
    QCOMPARE(delegate->displayText(index.data(), QLocale()), shown);
    QCOMPARE(f->ToList->visualRect(index).height(), f->ToList->rowHeight());
}

void TstRecipientSelection::settingsRead_data()
{
    // The value -99 marks a key that is not stored at all, which is a different case from a key
    // with a bad value.
    QTest::addColumn<QList<int>>("stored"); // ViewOption, ViewerSortOrder, SelectedTab; none: -99
    QTest::addColumn<TAddressBookView>("view");
    QTest::addColumn<bool>("compactDown");
    QTest::addColumn<bool>("verboseDown");
    QTest::addColumn<int>("sortItem");
    QTest::addColumn<Sort>("sort");
    // Tabs count from 1: A is 1, S is 19 and "#" is 27.
    QTest::addColumn<int>("tab");
    QTest::newRow("nothing stored: verbose, by last name, on A")
        << QList<int> { -99, -99, -99 } << TAddressBookView::abvExpanded << false << true << 0
        << Sort::absLastName << 1;
    QTest::newRow("compact, by address, on S")
        << QList<int> { 0, 2, 19 } << TAddressBookView::abvCompact << true << false << 2
        << Sort::absEMail << 19;
    QTest::newRow("verbose, by first name, on #")
        << QList<int> { 1, 1, 27 } << TAddressBookView::abvExpanded << false << true << 1
        << Sort::absFirstName << 27;
    // Each of the three falls back in its own way: the view is verbose although neither button is
    // down, the sort box shows no item although the viewer sorts by last name, and the tab returns
    // to 1.
    QTest::newRow("values out of range: verbose, nothing pressed, no item, on A")
        << QList<int> { 7, 5, 40 } << TAddressBookView::abvExpanded << false << false << -1
        << Sort::absLastName << 1;
}

void TstRecipientSelection::settingsRead()
{
    QFETCH(QList<int>, stored);
    const QStringList keys = { u"ViewOption"_qs, u"ViewerSortOrder"_qs, u"SelectedTab"_qs };
    // The values must be in the store before makeForm(), since the dialog takes them over when it
    // opens. Keys marked -99 are skipped, so that the dialog meets them as missing.
    for (int i = 0; i < 3; ++i) {
        if (stored.at(i) != -99)
            store().writeInteger(Section, keys.at(i), stored.at(i));
    }
    TAddressForm *f = makeForm();
    QTEST(f->AddressBookViewer->View(), "view");
    QTEST(f->CompactBtn->isChecked(), "compactDown");
    QTEST(f->ExpandedBtn->isChecked(), "verboseDown");
    QTEST(f->SortLB->currentIndex(), "sortItem");
    QTEST(f->AddressBookViewer->SortOrder(), "sort");
    QTEST(f->AddressBookViewer->SelectedTab(), "tab");
    // Closing writes back what it read where nothing was changed.
    f->reject();
    QFETCH(int, tab);
    const QList<int> back = { store().readInteger(Section, keys.at(0), -1),
        store().readInteger(Section, keys.at(1), -1),
        store().readInteger(Section, keys.at(2), -1) };
    // What closing should store. With nothing stored this is { 1, 0, 1 }: verbose, last name, A.
    // With { 7, 5, 40 } it is { 7, 5, 1 }: the unusable view and sort values are kept as they
    // were, while the tab is written as the page really shown.
    const QList<int> expected
        = { stored.at(0) == -99 ? 1 : stored.at(0), stored.at(1) == -99 ? 0 : stored.at(1), tab };
    QCOMPARE(back, expected);
}

void TstRecipientSelection::settingsWritten_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("OK") << u"ok"_qs;
    QTest::newRow("Cancel") << u"cancel"_qs;
    QTest::newRow("Escape") << u"escape"_qs;
}

// Changes the view, the sort order and the page, closes the dialog in one of three ways, and
// expects the same three values in the store each time. Only the dialog's result tells OK from the
// others.
void TstRecipientSelection::settingsWritten()
{
    QFETCH(QString, close);
    TAddressForm *f = makeForm();
    QTest::mouseClick(f->CompactBtn, Qt::LeftButton);
    QCOMPARE(f->AddressBookViewer->View(), TAddressBookView::abvCompact);
    // QComboBox sends activated() only when a user picks an item, so the test sets the index and
    // then calls the handler itself.
    f->SortLB->setCurrentIndex(2);
    f->SortLBChange();
    QCOMPARE(f->AddressBookViewer->SortOrder(), Sort::absEMail);
    f->AddressBookViewer->setSelectedTab(19);
    // Nothing is written before the dialog closes.
    QCOMPARE(store().readInteger(Section, u"ViewOption"_qs, -1), -1);
    if (close == u"ok")
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    else if (close == u"cancel")
        QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
    else
        QTest::keyClick(f, Qt::Key_Escape);
    QVERIFY(!f->isVisible());
    QCOMPARE(f->result(), close == u"ok" ? QDialog::Accepted : QDialog::Rejected);
    QCOMPARE(store().readInteger(Section, u"ViewOption"_qs, -1), 0);
    QCOMPARE(store().readInteger(Section, u"ViewerSortOrder"_qs, -1), 2);
    QCOMPARE(store().readInteger(Section, u"SelectedTab"_qs, -1), 19);

    // The next dialog starts where this one was left; Verbose is remembered too.
    TAddressForm *next = makeForm();
    // From here on the first dialog no longer exists, as makeForm() has replaced it; f must not be
    // used below this point.
    QVERIFY(next->CompactBtn->isChecked());
    QCOMPARE(next->SortLB->currentText(), u"Address"_qs);
    QCOMPARE(next->AddressBookViewer->SelectedTab(), 19);
    QTest::mouseClick(next->ExpandedBtn, Qt::LeftButton);
    next->reject();
    QCOMPARE(store().readInteger(Section, u"ViewOption"_qs, -1), 1);
}

void TstRecipientSelection::moves()
{
    TAddressForm *f = makeForm();
    TAddressBookViewer *viewer = f->AddressBookViewer;
    // Nothing highlighted: nothing moves.
    QCOMPARE(viewer->SelectedEntry(), -1);
    // Without a highlighted entry SelectedEntry() is -1, and the button has to cope with that.
    QTest::mouseClick(f->ToBtn, Qt::LeftButton);
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, {}, {} }));

    // An entry with two addresses gives two lines, once however often it is pressed.
    QVERIFY(viewer->showEntry(1));
    QTest::mouseClick(f->ToBtn, Qt::LeftButton);
    QCOMPARE(f->ToList->lines(), QStringList({ JohnHome, JohnWork }));
    QTest::mouseClick(f->ToBtn, Qt::LeftButton);
    QCOMPARE(f->ToList->lines(), QStringList({ JohnHome, JohnWork }));
    // Into cc: both lines leave To.
    QTest::mouseClick(f->ccBtn, Qt::LeftButton);
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, { JohnHome, JohnWork }, {} }));
    // A work address only gives one line; the lists keep their order of adding.
    QVERIFY(viewer->showEntry(4));
    // Entries 4, 3 and 1 go in one after the other, which gives Al, Cy and then John's two lines.
    // The result follows the order of the clicks, not the order of the book, and John's lines
    // leave cc on the way.
    QTest::mouseClick(f->BccBtn, Qt::LeftButton);
    QVERIFY(viewer->showEntry(3));
    QTest::mouseClick(f->BccBtn, Qt::LeftButton);
    QVERIFY(viewer->showEntry(1));
    QTest::mouseClick(f->BccBtn, Qt::LeftButton);
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, {}, { Al, Cy, JohnHome, JohnWork } }));

    // "<<" takes the highlighted line only, and nothing without one.
    f->BccList->clearSelection();
    QTest::mouseClick(f->BccRemoveBtn, Qt::LeftButton);
    QCOMPARE(f->BccList->count(), 4);
    // Row 1 is Cy in the order Al, Cy, JohnHome, JohnWork, so the three other lines must remain in
    // their order.
    f->BccList->setCurrentRow(1);
    QTest::mouseClick(f->BccRemoveBtn, Qt::LeftButton);
    QCOMPARE(f->BccList->lines(), QStringList({ Al, JohnHome, JohnWork }));
    QTest::mouseClick(f->ToRemoveBtn, Qt::LeftButton); // an empty list
    QCOMPARE(f->ToList->count(), 0);
    // The book is not touched by any of it.
    QCOMPARE(readBookFile(m_folder->home()).size(), 5);
}

// A line counts as present whatever its letter case. To already holds the home line, so it is
// neither added again nor rewritten. The work line is new to To and arrives in the book's
// spelling, and its upper case twin is taken out of cc.
void TstRecipientSelection::movesIgnoreLetterCase()
{
    TAddressForm *f = makeForm();
    f->setRecipients(fromLists(
        { { u"JOHN@H.EXAMPLE|john smith"_qs }, { u"john@w.example|JOHN SMITH"_qs }, { Cy } }));
    QVERIFY(f->AddressBookViewer->showEntry(1));
    QTest::mouseClick(f->ToBtn, Qt::LeftButton);
    // The line To held stays as it was written; the other case of the work line leaves cc.
    QCOMPARE(listsOf(f->recipients()),
        Lists({ { u"JOHN@H.EXAMPLE|john smith"_qs, JohnWork }, {}, { Cy } }));
}

void TstRecipientSelection::entryWithoutFirstName()
{
    // A sender or an imported card may have no first name: the name has no stray blank.
    TAddressForm *f = makeForm();
    QVERIFY(f->AddressBookViewer->showEntry(5));
    QTest::mouseClick(f->ccBtn, Qt::LeftButton);
    QCOMPARE(f->ccList->lines(), QStringList({ u"sato@x.example|Sato"_qs }));
}

// Covers the drop handler by itself, with several sources, and then real drag events sent to a
// list. The first number given to ListDragDrop() is the tag of the list dropped on, the second
// argument the widget the drag came from.
void TstRecipientSelection::drops()
{
    TAddressForm *f = makeForm();
    QVERIFY(f->AddressBookViewer->showEntry(3));
    // From the viewer's list: as the list's button.
    f->ListDragDrop(2, f->AddressBookViewer->list());
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, { Cy }, {} }));
    // From anywhere else: nothing.
    f->ListDragDrop(1, f->BccList);
    f->ListDragDrop(1, nullptr);
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, { Cy }, {} }));

    // The lists take whatever is dragged over them; a drop from outside the program (no
    // source) adds nothing.
    QMimeData text;
    text.setText(u"someone@else.example"_qs);
    // An item view receives its drag and drop events on its viewport, not on the widget itself.
    QWidget *target = f->ToList->viewport();
    // Both events keep a pointer to the mime data without owning it, so the data has to outlive
    // them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    // The spy has to be connected before the drop is sent, or the signal would be missed.
    QSignalSpy dropped(f->ToList, &TRecipientListBox::dropped);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QCOMPARE(dropped.size(), 1);
    // An event made by hand has no drag behind it, so its source is null, just as for a drag from
    // another program.
    QCOMPARE(dropped.first().first().value<QObject *>(), nullptr);
    QCOMPARE(listsOf(f->recipients()), Lists({ {}, { Cy }, {} }));
}

void TstRecipientSelection::recipientsInAndOut()
{
    // The compose window's lists go in as they are (bare addresses too) and come back so.
    const Lists in = { { u"typed@x.example"_qs, JohnHome }, {}, { u"b@x.example|Bee"_qs } };
    TAddressForm *f = makeForm();
    // Setting the lists must not tidy them: the bare address gets no name, and the empty cc list
    // stays empty. Al, added afterwards, goes behind the lines that were already there.
    f->setRecipients(fromLists(in));
    QCOMPARE(f->ToList->count(), 2);
    QCOMPARE(listsOf(f->recipients()), in);
    QVERIFY(f->AddressBookViewer->showEntry(4));
    QTest::mouseClick(f->ToBtn, Qt::LeftButton);
    QCOMPARE(f->recipients().list(TRecipientLists::To),
        QStringList({ u"typed@x.example"_qs, JohnHome, Al }));
}

void TstRecipientSelection::selectRunsModally()
{
    // Plays the user while select() holds the program in its modal loop: it highlights Cy Stone,
    // presses Bcc and then closes with OK or Cancel, depending on ok.
    class Picker : public ModalCloser
    {
    public:
        bool ok = true;
        Picker() : ModalCloser(10) { }

    protected:
        bool respond(QWidget *modal) override
        {
            auto *form = qobject_cast<TAddressForm *>(modal);
            // Some other modal widget is left alone, and the false result tells that it was not
            // dealt with.
            if (!form)
                return false;
            form->AddressBookViewer->showEntry(3);
            form->BccBtn->click();
            (ok ? form->BitBtn1 : form->BitBtn2)->click();
            return true;
        }
    };
    const TRecipientLists in = fromLists({ { JohnHome }, {}, {} });
    {
        // The picker must exist before select() is called, because select() does not return until
        // the dialog has been closed.
        Picker picker;
        const std::optional<TRecipientLists> out = TAddressForm::select(book(), store(), in);
        QVERIFY(out);
        QCOMPARE(listsOf(*out), Lists({ { JohnHome }, {}, { Cy } }));
    }
    {
        Picker picker;
        picker.ok = false;
        // Cancel gives an empty optional, so the caller can tell it from OK with empty lists.
        QVERIFY(!TAddressForm::select(book(), store(), in));
    }
    // Cancel stored the settings all the same.
    QCOMPARE(store().readInteger(Section, u"SelectedTab"_qs, -1), 19);
}

// Erases an entry in the dialog while a second window shows the same book. Entries are known by
// their position, so erasing number 2 moves the later ones down by one, and the window must follow
// at once or its buttons would act on the wrong person.
void TstRecipientSelection::eraseGoesThroughTheBook()
{
    // The address book window is open beside the dialog, on "S" with Stone (entry 3)
    // highlighted.
    TAddressBookWindow window(book(), store());
    window.show();
    window.AddressBookViewer->setSelectedTab(19);
    QVERIFY(window.AddressBookViewer->setSelectedEntry(3));

    TAddressForm *f = makeForm();
    f->setRecipients(fromLists({ { u"sue@h.example|Sue Adams"_qs }, {}, {} }));
    QVERIFY(f->AddressBookViewer->showEntry(2)); // Adams, on "A"
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(f->DeleteBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts, QStringList()); // no question
    QCOMPARE(readBookFile(m_folder->home()),
        QList<TAddressEntry>({ person("Smith", "John", "john@h.example", "john@w.example"),
            person("Stone", "Cy", "cy@h.example"), person("Avery", "Al", "", "al@w.example"),
            person("Sato", "", "sato@x.example") }));
    // The lists keep their lines.
    QCOMPARE(f->ToList->lines(), QStringList({ u"sue@h.example|Sue Adams"_qs }));
    QCOMPARE(f->AddressBookViewer->rows().size(), 1);
    // Al Avery is now the one entry on the A page. He was number 4 and is 3 since Adams, number 2,
    // has gone.
    QCOMPARE(f->AddressBookViewer->rows().first().number, 3);

    // The window's rows carry the new numbers at once: its Edit opens Stone, not Avery.
    QList<int> numbers;
    for (const AddressFiling::Row &row : window.AddressBookViewer->rows())
        numbers << row.number;
    // The S page in order of last name: Sato was 5 and is 4, Smith is still 1, Stone was 3 and is
    // 2. The highlight stays on Stone and so changes from 3 to 2.
    QCOMPARE(numbers, QList<int>({ 4, 1, 2 }));
    QCOMPARE(window.AddressBookViewer->SelectedEntry(), 2);
    TAddressEntry shown;
    // Stands in for the edit dialog: it notes the entry the dialog was opened with and returns
    // false, as if cancelled, so the book stays as it is.
    window.setDialogRunner([&shown](TAddEdit &dialog) {
        shown = dialog.entry();
        return false;
    });
    QTest::mouseClick(window.EditBtn, Qt::LeftButton);
    QCOMPARE(shown, person("Stone", "Cy", "cy@h.example"));
    // And its Delete takes Stone.
    QTest::mouseClick(window.DeleteBtn, Qt::LeftButton);
    QCOMPARE(book().NumEntries(), 3);
    // With Stone gone, Avery moves from number 3 to 2. Had the window kept the old number 3, it
    // would have erased Avery instead.
    QCOMPARE(book().GetEntry(2), person("Avery", "Al", "", "al@w.example"));
}

void TstRecipientSelection::addAndEditGoThroughTheBook()
{
    TAddressBookWindow window(book(), store());
    window.show();
    window.AddressBookViewer->setSelectedTab(19);
    TAddressForm *f = makeForm();
    f->setRecipients(fromLists({ { JohnHome }, {}, {} }));
    QStringList captions;
    TAddressEntry typed = person("sanders", "ann", "ann@h.example");
    // Fills in the entry dialog and presses its OK button. typed is captured by reference, so the
    // value given to it later is what the Edit step types. The catcher answers a message box that
    // OK might bring up.
    f->setDialogRunner([&](TAddEdit &dialog) {
        captions << dialog.windowTitle();
        dialog.LastEdt->setText(typed.LastName);
        dialog.FirstEdt->setText(typed.FirstName);
        dialog.HomeEdt->setText(typed.HomeEMail);
        dialog.WorkEdt->setText(typed.WorkEMail);
        MessageBoxCatcher catcher(5);
        dialog.OkBtnClick();
        return dialog.result() == QDialog::Accepted;
    });
    QTest::mouseClick(f->AddBtn, Qt::LeftButton);
    QCOMPARE(book().NumEntries(), 6);
    // The names were typed as "sanders" and "ann" and are stored with capitals. The new entry is
    // the last in the file and gets number 6.
    QCOMPARE(readBookFile(m_folder->home()).last(), person("Sanders", "Ann", "ann@h.example"));
    // Shown highlighted in the dialog, and listed in the window's "S" page at once.
    QCOMPARE(f->AddressBookViewer->SelectedEntry(), 6);
    QCOMPARE(f->AddressBookViewer->SelectedTab(), 19);
    // Sato, Smith and Stone were on the page already; Sanders makes four.
    QCOMPARE(window.AddressBookViewer->rows().size(), 4);

    // Edit the highlighted entry: the same number is replaced.
    typed = person("Sanders", "Anne", "anne@h.example", "anne@w.example");
    // The highlight is still on entry 6 from the Add step, so Edit needs no selection of its own.
    QTest::mouseClick(f->EditBtn, Qt::LeftButton);
    QCOMPARE(captions, QStringList({ u"Add entry to address book"_qs, u"Edit entry"_qs }));
    QCOMPARE(book().GetEntry(6), typed);
    QCOMPARE(readBookFile(m_folder->home()).size(), 6);
    QCOMPARE(TAddressBookViewer::compactLine(book().GetEntry(6), Sort::absLastName),
        u"Sanders, Anne (anne@h.example, anne@w.example)"_qs);
    // The recipient lists are not changed by the book's commands.
    QCOMPARE(listsOf(f->recipients()), Lists({ { JohnHome }, {}, {} }));
}

// With m_chosen empty each chooser counts as cancelled. The six clicks must still give six
// requests in the order of the buttons, even for Save on the empty cc and Bcc lists, and must
// leave the recipients as they were.
void TstRecipientSelection::fileDialogs()
{
    TAddressForm *f = makeForm();
    f->ToList->setLines({ JohnHome });
    for (QPushButton *b :
        { f->LoadToBtn, f->LoadccBtn, f->LoadBccBtn, f->SaveToBtn, f->SaveccBtn, f->SaveBccBtn })
        QTest::mouseClick(b, Qt::LeftButton); // each chooser is cancelled
    QStringList titles;
    for (const TFileRequest &r : std::as_const(m_requests)) {
        titles << r.title;
        QCOMPARE(r.filter, u"Recipient list (*.rcp);;All Files (*)"_qs);
    }
    QCOMPARE(titles,
        QStringList({ u"Load Recipient List"_qs, u"Load cc List"_qs, u"Load Bcc List"_qs,
            u"Save Recipient List"_qs, u"Save cc List"_qs, u"Save Bcc List"_qs }));
    QCOMPARE(m_requests.at(0).mode, TFileRequest::Open);
    QCOMPARE(m_requests.at(5).mode, TFileRequest::Save);
    QCOMPARE(listsOf(f->recipients()), Lists({ { JohnHome }, {}, {} }));
}

void TstRecipientSelection::saveThenLoadIntoAnotherList()
{
    TAddressForm *f = makeForm();
    f->setRecipients(fromLists({ { Al }, { JohnHome, u"bare@x.example"_qs, Cy }, {} }));
    // No extension is added to the name given.
    m_chosen = path(u"friends"_qs);
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(f->SaveccBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts, QStringList());
    // One line per recipient in the order of the list, each ended by CR LF, the last one too. A
    // bare address is written without a bar.
    QCOMPARE(readAll(m_chosen),
        QByteArray("john@h.example|John Smith\r\nbare@x.example\r\ncy@h.example|Cy Stone\r\n"));
    QVERIFY(!QFile::exists(m_chosen + u".rcp"_qs));
    // Loaded into Bcc, the lines stand there in the file's order and leave cc: one recipient
    // stands in one list.
    QTest::mouseClick(f->LoadBccBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts, QStringList());
    QCOMPARE(
        listsOf(f->recipients()), Lists({ { Al }, {}, { JohnHome, u"bare@x.example"_qs, Cy } }));
}

void TstRecipientSelection::saveAsksBeforeReplacing()
{
    TAddressForm *f = makeForm();
    f->ToList->setLines({ JohnHome });
    m_chosen = path(u"old.rcp"_qs);
    QVERIFY(writeAll(m_chosen, "keep@x.example\r\n"));
    {
        // Each block has its own catcher, so that texts starts empty and answers holds the reply
        // for that one question.
        MessageBoxCatcher catcher(5);
        catcher.answers = { QMessageBox::No };
        QTest::mouseClick(f->SaveToBtn, Qt::LeftButton);
        QCOMPARE(catcher.texts,
            QStringList({ u"The file \""_qs + QDir::toNativeSeparators(m_chosen)
                + u"\" already exists.\nDo you want to replace it?"_qs }));
        // After No, the old content must still be there byte for byte.
        QCOMPARE(readAll(m_chosen), QByteArray("keep@x.example\r\n"));
    }
    {
        MessageBoxCatcher catcher(5);
        catcher.answers = { QMessageBox::Yes };
        QTest::mouseClick(f->SaveToBtn, Qt::LeftButton);
        QCOMPARE(catcher.texts.size(), 1);
        QCOMPARE(readAll(m_chosen), QByteArray("john@h.example|John Smith\r\n"));
    }
    // A new file is written without a question.
    m_chosen = path(u"new.rcp"_qs);
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(f->SaveToBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts, QStringList());
    QCOMPARE(readAll(m_chosen), QByteArray("john@h.example|John Smith\r\n"));
}

void TstRecipientSelection::saveFails()
{
    TAddressForm *f = makeForm();
    f->ToList->setLines({ JohnHome });
    // The folder in this name does not exist, so the file cannot be created. One message has to
    // name the file, and the list must keep its line so that the user can try again.
    m_chosen = path(u"no-such-folder/list.rcp"_qs);
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(f->SaveToBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts.size(), 1);
    QVERIFY2(catcher.texts.first().contains(u"list.rcp"_qs), qPrintable(catcher.texts.first()));
    QVERIFY(!QFile::exists(m_chosen));
    QCOMPARE(f->ToList->lines(), QStringList({ JohnHome }));
}

void TstRecipientSelection::loadAccepted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tag");
    QTest::addColumn<Lists>("before");
    QTest::addColumn<Lists>("after");
    // The starting lists for every row. Each list holds one line, so a row also shows whether the
    // lists it does not load into are left alone.
    const Lists some = { { Al }, { Cy }, { JohnHome } };
    QTest::newRow("replaces the list's lines")
        << QByteArray("a@x.example|Ann\r\nb@x.example\r\n") << 1 << some
        << Lists({ { u"a@x.example|Ann"_qs, u"b@x.example"_qs }, { Cy }, { JohnHome } });
    QTest::newRow("exact duplicates within the file once")
        << QByteArray("a@x.example|Ann\r\nb@x.example\r\na@x.example|Ann\r\n") << 2 << some
        << Lists({ { Al }, { u"a@x.example|Ann"_qs, u"b@x.example"_qs }, { JohnHome } });
    // Cy was in cc and John's home line in Bcc. Both are in the file loaded into To, so the other
    // two lists end up empty.
    QTest::newRow("a line of another list leaves it")
        << (Cy.toUtf8() + "\r\n" + JohnHome.toUtf8() + "\r\n") << 1 << some
        << Lists({ { Cy, JohnHome }, {}, {} });
    // A lone CR, a lone LF and CR LF each end a line. The empty lines between them are dropped,
    // and the last address counts although no line end follows it.
    QTest::newRow("CR, LF and empty lines")
        << QByteArray("a@x.example\rb@x.example\n\n\r\nc@x.example") << 3 << some
        << Lists({ { Al }, { Cy }, { u"a@x.example"_qs, u"b@x.example"_qs, u"c@x.example"_qs } });
    // The bytes F6 and FC are "ö" and "ü" in Windows-1252 but do not form valid UTF-8 here, so the
    // reader has to fall back to the older encoding.
    QTest::newRow("Windows-1252 when not UTF-8")
        << QByteArray("j@x.example|J\xf6rg M\xfcller\r\n") << 1 << some
        << Lists({ { u"j@x.example|Jörg Müller"_qs }, { Cy }, { JohnHome } });
    // The mark must not become part of the first address.
    QTest::newRow("UTF-8 with a byte order mark")
        << QByteArray("\xEF\xBB\xBFj@x.example|J\xC3\xB6rg\r\n") << 1 << some
        << Lists({ { u"j@x.example|Jörg"_qs }, { Cy }, { JohnHome } });
    const QByteArray longest = "a@x.example|" + QByteArray(1000 - 12, 'n');
    QTest::newRow("a line of 1000 bytes")
        << longest << 1 << some
        << Lists({ { QString::fromLatin1(longest) }, { Cy }, { JohnHome } });
    // An empty file is a valid list with no lines; it clears Bcc without a message.
    QTest::newRow("an empty file empties the list")
        << QByteArray() << 3 << some << Lists({ { Al }, { Cy }, {} });
}

void TstRecipientSelection::loadAccepted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tag);
    QFETCH(Lists, before);
    m_chosen = path(u"list.rcp"_qs);
    QVERIFY(writeAll(m_chosen, bytes));
    TAddressForm *f = makeForm();
    f->setRecipients(fromLists(before));
    MessageBoxCatcher catcher(5);
    // Called directly with the tag, so that one test body can load into whichever list the row
    // names.
    f->LoadListClick(tag);
    QCOMPARE(catcher.texts, QStringList());
    QTEST(listsOf(f->recipients()), "after");
}

void TstRecipientSelection::loadRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line"); // 0: the file cannot be read
    QTest::newRow("control character in line 2")
        << QByteArray("a@x.example|Ann\r\nb@x.example|B\x07\r\n") << 2;
    // The length 10 is given because the array would otherwise end at the first NUL. The literal
    // is in two parts since "E" is a hex digit and would be read as part of the \x7f escape.
    QTest::newRow("binary file (NUL)") << QByteArray("\x7f"
                                                     "ELF\x02\x01\x01\x00\x00\x00",
        10) << 1;
    QTest::newRow("line of 1001 bytes") << ("a@x.example|" + QByteArray(1001 - 12, 'n')) << 1;
    QTest::newRow("not an address") << QByteArray("a@x.example\r\nJust A Name\r\n") << 2;
    // The empty second line is skipped but still counted, so the bad line is reported as 3, the
    // number an editor would show.
    QTest::newRow("empty lines count") << QByteArray("a@x.example\r\n\r\n<b@x.example>\r\n") << 3;
    QTest::newRow("a message, not a list")
        << QByteArray("From: a@x.example\r\nSubject: hi\r\n") << 1;
    QTest::newRow("missing file") << QByteArray() << 0;
}

// A file is taken whole or not at all: even where the first line is good and a later one is bad,
// no list may change. One message must name the file, with the line number when the content is at
// fault.
void TstRecipientSelection::loadRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    m_chosen = path(u"list.rcp"_qs);
    if (line > 0)
        QVERIFY(writeAll(m_chosen, bytes));
    TAddressForm *f = makeForm();
    const Lists before = { { Al }, { Cy }, { JohnHome } };
    f->setRecipients(fromLists(before));
    MessageBoxCatcher catcher(5);
    QTest::mouseClick(f->LoadToBtn, Qt::LeftButton);
    QCOMPARE(catcher.texts.size(), 1);
    const QString shown = QDir::toNativeSeparators(m_chosen);
    if (line > 0) {
        QCOMPARE(catcher.texts.first(),
            u"This is not a recipient list: "_qs + shown + u", line "_qs + QString::number(line));
    } else {
        QVERIFY2(catcher.texts.first().startsWith(u"Could not read the file \""_qs + shown + u'"'),
            qPrintable(catcher.texts.first()));
    }
    // Every list keeps its lines.
    QCOMPARE(listsOf(f->recipients()), before);
}

// Fills the dialog with varied content and draws it. The drawing is checked in every run; a file
// is written only when the variable is set.
void TstRecipientSelection::screenshot()
{
    // With MAVREL_SCREENSHOT_DIR set, the dialog with filled lists goes there as a PNG file.
    book().AddEntry(person("Sánchez", "Ana", "ana@home.example", "", "Hospital Central", "Ani"));
    TAddressForm *f = makeForm();
    f->AddressBookViewer->setSelectedTab(19);
    QVERIFY(f->AddressBookViewer->showEntry(1));
    f->ToBtn->click();
    // Entry 6 is the one just added. To now holds John's two lines and Ana's, and row 1,
    // highlighted further down, is John's work line.
    QVERIFY(f->AddressBookViewer->showEntry(6));
    f->ToBtn->click();
    QVERIFY(f->AddressBookViewer->showEntry(3));
    f->ccBtn->click();
    f->BccList->setLines({ u"boss@work.example|The Boss"_qs, u"typed@x.example"_qs });
    f->ToList->setCurrentRow(1);
    QVERIFY(f->AddressBookViewer->showEntry(1));
    // Waits until the window system has really put the window on the screen before the picture is
    // taken.
    QVERIFY(QTest::qWaitForWindowExposed(f));
    const QImage shot = f->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString folder = qEnvironmentVariable("MAVREL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(shot.save(QDir(folder).filePath(u"recipientselection.png"_qs)));
}

// Makes the main() function, with a QApplication because widgets are used. The .moc include is
// needed because the Q_OBJECT class is defined in a .cpp file, and it must come after the class.
QTEST_MAIN(TstRecipientSelection)
#include "tst_recipientselection.moc"
