// The Mailbox Manager and the "File Message(s)" picker: texts, rules and their effect on both
// catalogue copies.

#include "core/settings/settings.h"
#include "core/store/catalogue.h"
#include "mailboxfixture.h"
#include "ui/main/hints.h"
#include "ui/store/mailboxmanager.h"
#include "ui/store/transferform.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// A manager over a store with the default catalogue, ready for a test to drive through its
// handlers. The catalogue exists twice, in settings.Mailboxes and in the store; both start equal,
// and a test that changes or refuses something checks both. The two callbacks write to members
// here through the captured this, so the fixture has to stay where it was built. Members are
// destroyed in reverse order, so the manager goes first, while the store, the settings and the
// modal handler it works with still exist.
struct ManagerFixture
{
    StoreFixture f { MailBoxCatalogue::defaultCatalogue() };
    TSettings settings;
    // Mailbox numbers passed to the open callback. They count from 1, so list row 1 arrives as 2.
    QList<int> opened;
    // Goes up by one for each save the manager asks for; a refused action must leave it unchanged.
    int saves = 0;
    std::unique_ptr<ModalHandler> modals = std::make_unique<ModalHandler>();
    std::unique_ptr<TMailBoxManager> manager;

    // Both catalogue copies are filled before the manager is built, so that its list and its
    // checks start from the same four mailboxes.
    ManagerFixture()
    {
        settings.Mailboxes = MailBoxCatalogue::defaultCatalogue();
        settings.LastMailbox = MailBoxCatalogue::DefaultLastMailbox;
        f.store->setMailBoxes(settings.Mailboxes);
        manager = std::make_unique<TMailBoxManager>(
            f.store.get(), settings, [this](int n) { opened.append(n); }, [this] { ++saves; });
    }

    // Descriptions in list order; row i belongs to mailbox i + 1.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < manager->MbxList->count(); ++i)
            out.append(manager->MbxList->item(i)->text());
        return out;
    }

    // Calls the click handler directly, so the window need not be shown and the button need not be
    // enabled. setText() bypasses the key handling of the file name field, which has its own test.
    void add(const QString &name, const QString &description)
    {
        manager->EditFilename->setText(name);
        manager->EditDescription->setText(description);
        manager->AddMailBoxClick();
    }

    // True when both the message file and the index are there. A false result may still mean that
    // one of them is left, so the deletion test looks for each file separately.
    bool filesExist(const QString &name) const
    {
        return QFile::exists(f.mailboxDir() + QLatin1Char('/') + name + QStringLiteral(".mbx"))
            && QFile::exists(f.mailboxDir() + QLatin1Char('/') + name + QStringLiteral(".idx"));
    }
};

} // namespace

class TestMailboxManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsAndControls();
    void addAMailbox();
    void addIsRefused_data();
    void addIsRefused();
    void changeIsRefused_data();
    void changeIsRefused();
    void fileNameFieldSwallowsOtherKeys();
    void deleteAMailbox();
    void primaryMailboxesStay();
    void changeADescription();
    void openAndDoubleClick();
    void pickerTexts();
    void pickerEndsOnlyWithARow();
};

void TestMailboxManager::textsAndControls()
{
    ManagerFixture m;
    TMailBoxManager &w = *m.manager;
    QCOMPARE(w.windowTitle(), QStringLiteral("Mailbox Manager"));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(m.rows(),
        (QStringList { QStringLiteral("Messages Received"), QStringLiteral("Messages Sent"),
            QStringLiteral("Trash Can"), QStringLiteral("Pending Messages") }));
    QCOMPARE(w.AddMailBox->text(), QStringLiteral("Add"));
    QCOMPARE(w.DeleteMailBox->text(), QStringLiteral("Delete"));
    QCOMPARE(w.ChangeMailBox->text(), QStringLiteral("Change"));
    QCOMPARE(w.OpenBtn->text(), QStringLiteral("Open"));
    QCOMPARE(w.OKBtn->text(), QStringLiteral("OK"));
    QCOMPARE(w.Cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(w.AddMailBox->toolTip(), QStringLiteral("Add a new mailbox"));
    QCOMPARE(w.DeleteMailBox->toolTip(), QStringLiteral("Delete the selected mailbox"));
    QCOMPARE(
        w.ChangeMailBox->toolTip(), QStringLiteral("Change the selected mailbox's description"));
    QCOMPARE(w.MbxList->toolTip(), QStringLiteral("Doubleclick to open"));
    // The limit is what cuts off the typed name in fileNameFieldSwallowsOtherKeys().
    QCOMPARE(w.EditFilename->maxLength(), 8);
    QCOMPARE(w.EditDescription->maxLength(), 80);
    QStringList labels;
    for (QLabel *label : w.Panel2->findChildren<QLabel *>())
        labels.append(label->text());
    QVERIFY(labels.contains(QStringLiteral("Filename:")));
    QVERIFY(labels.contains(QStringLiteral("Description:")));
    QCOMPARE(TMailBoxManager::minimumTrackingSize(), QSize(200, 160));
    // The window is not shown yet, so editPanelVisible() has to report the panel's own state.
    // QWidget::isVisible() would be false for a child of a hidden window, even after the panel was
    // switched on.
    w.setEditPanelVisible(false);
    QVERIFY(!w.editPanelVisible());
    w.setEditPanelVisible(true);
    QVERIFY(w.editPanelVisible());
    // OK and Cancel only close it.
    w.show();
    w.OKBtn->click();
    QVERIFY(!w.isVisible());
    // Closing with OK is no reason to save: the changes are saved at the moment they are made, as
    // addAMailbox() shows.
    QCOMPARE(m.saves, 0);
}

// Follows one successful addition through every place it has to reach: the settings, the store,
// the list, the save callback and the disk.
void TestMailboxManager::addAMailbox()
{
    ManagerFixture m;
    m.add(QStringLiteral("work"), QStringLiteral("Work mail"));
    QVERIFY(m.modals->texts.isEmpty());
    QCOMPARE(m.settings.Mailboxes.size(), 5);
    // An entry is the file name, an equals sign and the description; the list shows the part after
    // the sign.
    QCOMPARE(m.settings.Mailboxes.last(), QStringLiteral("work=Work mail"));
    QCOMPARE(m.f.store->MailBoxes().last(), QStringLiteral("work=Work mail"));
    // LastMailbox is an index from 0, so five mailboxes give 4, while the new mailbox has the
    // number 5.
    QCOMPARE(m.settings.LastMailbox, 4);
    QCOMPARE(m.rows().last(), QStringLiteral("Work mail"));
    QCOMPARE(m.saves, 1);
    QVERIFY(m.filesExist(QStringLiteral("work")));
    // The index is written at creation and has this size before it holds any message.
    QCOMPARE(QFileInfo(m.f.mailboxDir() + QStringLiteral("/work.idx")).size(), 267);
    // The fields keep their text.
    QCOMPARE(m.manager->EditFilename->text(), QStringLiteral("work"));
    QCOMPARE(m.manager->EditDescription->text(), QStringLiteral("Work mail"));
}

// Each row is a name and description to add, and the one message that must come back.
void TestMailboxManager::addIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file name")
        << QString() << "Work"
        << "You must fill in both the file name and description fields.";
    QTest::newRow("empty description")
        << "work" << QString() << "You must fill in both the file name and description fields.";
    // The fixture's store already has the files of m1, so the name is taken on disk.
    QTest::newRow("existing .mbx") << "m1"
                                   << "Again"
                                   << "A file with the name m1 already exists";
    // Where file names are case-sensitive, looking for M1.mbx would not find m1.mbx, so the check
    // has to ignore case itself. The message repeats the name as typed.
    QTest::newRow("existing .mbx in other letter case") << "M1"
                                                        << "Again"
                                                        << "A file with the name M1 already exists";
    // Spaces alone count as empty, so the text has to be trimmed before it is judged.
    QTest::newRow("blank description")
        << "work"
        << "   "
        << "You must fill in both the file name and description fields.";
    QTest::newRow("description of another mailbox")
        << "work"
        << "Trash Can"
        << "A mailbox with the description Trash Can already exists";
    QTest::newRow("description of another mailbox in other letter case")
        << "work"
        << "trash CAN"
        << "A mailbox with the description trash CAN already exists";
    // The name passes the other checks, but the store needs it for itself. The expected text is
    // taken from the catalogue, so a change of wording there does not break this row.
    QTest::newRow("the compaction's scratch name")
        << "sjgafhge"
        << "Scratch" << MailBoxCatalogue::reservedFileNameText(QStringLiteral("sjgafhge"));
}

// A refusal must stop before anything is changed, so all the state that addAMailbox() sees grow is
// checked here for staying as it was.
void TestMailboxManager::addIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, message);
    ManagerFixture m;
    m.add(name, description);
    // The whole list is compared, so a second message box would fail the test as well as a wrong
    // text.
    QTRY_COMPARE(m.modals->texts, QStringList { message });
    QCOMPARE(m.settings.Mailboxes.size(), 4);
    QCOMPARE(m.f.store->MailBoxes().size(), 4);
    // Still the index of the fourth mailbox.
    QCOMPARE(m.settings.LastMailbox, 3);
    QCOMPARE(m.rows().size(), 4);
    QCOMPARE(m.saves, 0);
}

// Descriptions that may not be given to the Trash Can, the mailbox in row 2, each with its
// message.
void TestMailboxManager::changeIsRefused_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << "You must fill in the description field.";
    QTest::newRow("blank") << "  \t "
                           << "You must fill in the description field.";
    // Messages Sent belongs to row 1, so for row 2 it is a clash.
    QTest::newRow("description of another mailbox")
        << "Messages Sent"
        << "A mailbox with the description Messages Sent already exists";
    QTest::newRow("description of another mailbox in other letter case")
        << "MESSAGES sent"
        << "A mailbox with the description MESSAGES sent already exists";
}

void TestMailboxManager::changeIsRefused()
{
    QFETCH(QString, description);
    QFETCH(QString, message);
    ManagerFixture m;
    // The row comes first: selecting it copies its description into the field and would overwrite
    // a text set earlier.
    m.manager->MbxList->setCurrentRow(2);
    m.manager->EditDescription->setText(description);
    m.manager->ChangeMailBoxClick();
    QTRY_COMPARE(m.modals->texts, QStringList { message });
    QCOMPARE(m.rows().at(2), QStringLiteral("Trash Can"));
    QCOMPARE(m.settings.Mailboxes.at(2), QStringLiteral("m2=Trash Can"));
    QCOMPARE(m.f.store->MailBoxes().at(2), QStringLiteral("m2=Trash Can"));
    QCOMPARE(m.saves, 0);
}

// Real key events are needed here, because setText() would not pass through the filter under test.
void TestMailboxManager::fileNameFieldSwallowsOtherKeys()
{
    ManagerFixture m;
    m.manager->show();
    // The dot and the space are dropped, the letters stay.
    QTest::keyClicks(m.manager->EditFilename, QStringLiteral("a.b c"));
    QCOMPARE(m.manager->EditFilename->text(), QStringLiteral("abc"));
    // The hyphen, the underscore and the 9 are accepted and the slash is dropped. With abc in
    // front, x and y fill the eighth place, and z, w and v no longer fit.
    QTest::keyClicks(m.manager->EditFilename, QStringLiteral("-_9/xyzwv"));
    QCOMPARE(m.manager->EditFilename->text(), QStringLiteral("abc-_9xy"));
    // Editing keys have to get through the filter, or a typing error could not be corrected.
    QTest::keyClick(m.manager->EditFilename, Qt::Key_Backspace);
    QCOMPARE(m.manager->EditFilename->text(), QStringLiteral("abc-_9x"));
}

// Takes one mailbox out of the middle, so that the renumbering of the one behind it can be seen.
// The rows are work in 4 and news in 5, their mailbox numbers 5 and 6.
void TestMailboxManager::deleteAMailbox()
{
    ManagerFixture m;
    m.add(QStringLiteral("work"), QStringLiteral("Work mail"));
    m.add(QStringLiteral("news"), QStringLiteral("News"));
    QCOMPARE(m.saves, 2);
    // No row selected: nothing.
    m.manager->DeleteMailBoxClick();
    QVERIFY(m.modals->texts.isEmpty());
    // Answered No: nothing.
    m.manager->MbxList->setCurrentRow(4);
    m.modals->answer = QMessageBox::No;
    m.manager->DeleteMailBoxClick();
    QCOMPARE(m.modals->texts,
        QStringList { QStringLiteral("Are you sure you want to delete the selected mailbox? All "
                                     "messages in this mailbox will be lost.") });
    QCOMPARE(m.rows().size(), 6);
    // Yes: mailbox 5 of 6 goes with its files; the former 6 is now 5.
    m.modals->answer = QMessageBox::Yes;
    // The row is still selected after the No, so the same call now deletes it.
    m.manager->DeleteMailBoxClick();
    QCOMPARE(m.rows().size(), 5);
    QCOMPARE(m.rows().last(), QStringLiteral("News"));
    QCOMPARE(m.settings.Mailboxes.at(4), QStringLiteral("news=News"));
    // GetMailBoxName() counts from 1 and the list above from 0: number 5 and index 4 are the same
    // entry.
    QCOMPARE(m.f.store->GetMailBoxName(5), QStringLiteral("news"));
    QCOMPARE(m.settings.LastMailbox, 4);
    QVERIFY(!QFile::exists(m.f.mailboxDir() + QStringLiteral("/work.mbx")));
    QVERIFY(!QFile::exists(m.f.mailboxDir() + QStringLiteral("/work.idx")));
    QVERIFY(m.filesExist(QStringLiteral("news")));
    // Two saves from the additions and one from the deletion; the call without a row and the one
    // answered No add none.
    QCOMPARE(m.saves, 3);
}

// The first four mailboxes are refused at once: the refusal is the sole text, so no question was
// asked before it.
void TestMailboxManager::primaryMailboxesStay()
{
    ManagerFixture m;
    for (int row = 0; row < 4; ++row) {
        // The handler collects texts, so each round has to start empty to compare with a single
        // message.
        m.modals->texts.clear();
        m.manager->MbxList->setCurrentRow(row);
        m.manager->DeleteMailBoxClick();
        QCOMPARE(m.modals->texts,
            QStringList { QStringLiteral("You cannot delete the primary mailboxes.") });
    }
    QCOMPARE(m.rows().size(), 4);
    QVERIFY(m.filesExist(QStringLiteral("m2")));
    QCOMPARE(m.saves, 0);
}

// Changes the same row several times, from no selection through a new text to an empty one.
void TestMailboxManager::changeADescription()
{
    ManagerFixture m;
    m.manager->ChangeMailBoxClick(); // no row: nothing
    QVERIFY(m.modals->texts.isEmpty());
    m.manager->MbxList->setCurrentRow(2);
    QCOMPARE(m.manager->EditDescription->text(), QStringLiteral("Trash Can")); // copied on click
    m.manager->EditDescription->setText(QStringLiteral("Rubbish"));
    m.manager->ChangeMailBoxClick();
    QCOMPARE(m.rows().at(2), QStringLiteral("Rubbish"));
    QCOMPARE(m.settings.Mailboxes.at(2), QStringLiteral("m2=Rubbish"));
    QCOMPARE(m.f.store->MailBoxes().at(2), QStringLiteral("m2=Rubbish"));
    // A change touches the description alone. The file name m2 stays, and so do the files and the
    // number 3.
    QCOMPARE(m.f.store->GetMailBoxName(3), QStringLiteral("m2")); // still the Trash Can
    QCOMPARE(m.saves, 1);
    // Its own description, in other letters, is no clash.
    m.manager->EditDescription->setText(QStringLiteral("RUBBISH"));
    m.manager->ChangeMailBoxClick();
    QVERIFY(m.modals->texts.isEmpty());
    QCOMPARE(m.settings.Mailboxes.at(2), QStringLiteral("m2=RUBBISH"));
    QCOMPARE(m.saves, 2);
    m.manager->EditDescription->clear();
    m.manager->ChangeMailBoxClick();
    QCOMPARE(
        m.modals->texts, QStringList { QStringLiteral("You must fill in the description field.") });
    QCOMPARE(m.rows().at(2), QStringLiteral("RUBBISH"));
}

// Opens once by mouse and once by the button's handler; both must report the mailbox number, not
// the row.
void TestMailboxManager::openAndDoubleClick()
{
    ManagerFixture m;
    m.manager->OpenBtnClick(); // no row: nothing
    QVERIFY(m.opened.isEmpty());
    // The click position is computed from the laid-out list, so the window must have its size and
    // be on screen first.
    m.manager->resize(300, 250);
    m.manager->show();
    QVERIFY(QTest::qWaitForWindowExposed(m.manager.get()));
    QListWidget *list = m.manager->MbxList;
    const QPoint row2 = list->visualItemRect(list->item(1)).center();
    // A double click: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row2);
    // One entry for the whole double click: neither the first click nor a repeated signal may open
    // the mailbox again.
    QCOMPARE(m.opened, QList<int> { 2 });
    QCOMPARE(m.manager->EditDescription->text(), QStringLiteral("Messages Sent"));
    list->setCurrentRow(3);
    m.manager->OpenBtnClick();
    QCOMPARE(m.opened, (QList<int> { 2, 4 }));
}

// Checks the fixed texts on a picker of its own, then the number that the static pick() returns.
void TestMailboxManager::pickerTexts()
{
    TTransferForm picker;
    QCOMPARE(picker.windowTitle(), QStringLiteral("File Message(s)"));
    QCOMPARE(picker.OkBtn->text(), QStringLiteral("OK"));
    QVERIFY(picker.OkBtn->isDefault());
    QCOMPARE(picker.BitBtn2->text(), QStringLiteral("Cancel"));
    QCOMPARE(picker.BitBtn2->statusTip(), QStringLiteral(" Cancel"));

    ModalHandler modals;
    // Set before the call, because pick() does not return until the dialog has ended and the
    // handler has to know its row by then. Row 2 gives mailbox 3.
    modals.pickRow = 2;
    QCOMPARE(
        TTransferForm::pick({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }), 3);
    QCOMPARE(modals.pickerRows,
        (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
    // With -1 the handler cancels. The result 0 cannot be mistaken for a mailbox, since numbers
    // start at 1.
    modals.pickRow = -1;
    QCOMPARE(TTransferForm::pick({ QStringLiteral("A") }), 0);
}

// The dialog is shown without exec(), so its visibility tells after each step whether it has
// ended.
void TestMailboxManager::pickerEndsOnlyWithARow()
{
    TTransferForm picker;
    picker.Mailboxes->addItems({ QStringLiteral("A"), QStringLiteral("B") });
    picker.resize(260, 280);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    // OK without a row keeps it open.
    picker.OkBtnClick();
    QVERIFY(picker.isVisible());
    // A double click below the rows does not end it.
    QWidget *vp = picker.Mailboxes->viewport();
    // Two short rows do not reach the bottom of a window this high, so a point 5 pixels above the
    // lower edge hits no item.
    const QPoint empty(10, vp->height() - 5);
    QTest::mouseClick(vp, Qt::LeftButton, {}, empty);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, empty);
    QVERIFY(picker.isVisible());
    // A double click on a row ends it with OK.
    const QPoint row = picker.Mailboxes->visualItemRect(picker.Mailboxes->item(1)).center();
    QTest::mouseClick(vp, Qt::LeftButton, {}, row);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, row);
    QVERIFY(!picker.isVisible());
    QCOMPARE(picker.result(), int(QDialog::Accepted));
    // The second row, index 1, is mailbox 2.
    QCOMPARE(picker.pickedMailboxNumber(), 2);
}

// Provides main(). The moc output is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestMailboxManager)
#include "tst_mailboxmanager.moc"
