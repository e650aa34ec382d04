/*
 * Drives the filter and kill file dialogs through their widgets and checks list rows, edit fields
 * and the bytes on disk, then runs FilterInbox() with recording steps to check its order and
 * clean-up. Each test starts from a new program folder, mailbox directory and session made by
 * init(); the filter dialog tests then call setCatalogue() to choose the user mailboxes. Filter
 * words reach their file as soon as a button changes the list, while kill lines wait for OK, so
 * the two groups read the files at different moments. Blocking dialogs are operated from a timer
 * callback queued beforehand.
 */
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/workflow/wordlist.h"
#include "filebytes.h"
#include "modalcloser.h"
#include "ui/filters/filterinbox.h"
#include "ui/filters/filtersdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Keeps the display order, so comparing the result checks the sorting as well as the content.
QStringList rows(const QListWidget *list)
{
    QStringList r;
    for (int i = 0; i < list->count(); ++i)
        r << list->item(i)->text();
    return r;
}

// An empty string stands for no selection.
QString selectedText(const QListWidget *list)
{
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

// Decodes the literals as UTF-8, so words such as "Müller" compare as characters and not as single
// bytes.
QStringList u8(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// Clicks a button and lets a message box that it opens be caught and closed.
QStringList click(QPushButton *button)
{
    // Has to exist before the click: a modal box would hold up mouseClick(), and nothing after
    // that line could close it. An empty result means that no box was caught.
    MessageBoxCatcher catcher;
    QTest::mouseClick(button, Qt::LeftButton);
    return catcher.texts;
}

// The row must exist, since item() returns null outside the list. Scrolling comes first because a
// row out of view has no clickable place, and the click goes to the viewport because
// visualItemRect() uses its coordinates.
void clickRow(QListWidget *list, int row)
{
    list->scrollToItem(list->item(row));
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

} // namespace

class TstFilterDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void filtersShowUserMailboxes();
    void filtersAdd();
    void filtersDeleteAndUpdate();
    void filtersWithoutUserMailboxes();
    void filtersOkStoresUseFilters();

    void killLoadAddAndCase();
    void killModifyDeleteNew();
    void killOkWritesCancelDoesNot();
    void killEnterInFieldAdds_data();
    void killEnterInFieldAdds();

    void filterInboxSteps();
    void filterInboxFailure();

private:
    void setCatalogue(const QStringList &userMailboxes);
    // The key is the part of a catalogue entry before the equals sign, "work" for "work=Work
    // things".
    QString fil(const QString &key) const { return filterFileName(m_mailboxDir, key); }

    // Shared by the whole run, unlike m_home, which init() replaces for each test.
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_home;
    // Declared after m_home, so it is destroyed first and its folder still exists at that point.
    std::unique_ptr<MailSession> m_session;
    QString m_mailboxDir;
};

void TstFilterDialogs::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before the first init() touches the program folder, so lookups through this variable
    // lead to the temporary directory and not to the user's own configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The sorted lists follow the user's language; fix one for the expected orders.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TstFilterDialogs::init()
{
    // The old session goes first, because assigning m_home below deletes the directory it was
    // working with.
    m_session.reset();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(ProgramFolder::set(m_home->path()));
    m_mailboxDir = m_home->filePath(QStringLiteral("mailbox")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_mailboxDir));
    // Created last, when the program folder is set and the mailbox directory exists.
    m_session = std::make_unique<MailSession>();
}

void TstFilterDialogs::setCatalogue(const QStringList &userMailboxes)
{
    m_session->loadSettings(); // first run: the four primary mailboxes
    // Keeps the first four entries and replaces whatever followed them, so repeated calls do not
    // pile up user mailboxes.
    m_session->settings().Mailboxes = m_session->settings().Mailboxes.mid(0, 4) + userMailboxes;
    // The index of the last entry: two user mailboxes make six entries and give 5, none gives 3.
    m_session->settings().LastMailbox = int(m_session->settings().Mailboxes.size()) - 1;
    // Saved as well as set, because some tests call loadSettings() again and would otherwise lose
    // the catalogue.
    m_session->saveSettings();
}

void TstFilterDialogs::filtersShowUserMailboxes()
{
    setCatalogue(u8({ "work=Work things", "news=News" }));
    // Written unsorted and in mixed case: the list has to show Alpha, beta, zeta, while plain
    // character codes would also accept an order with all capitals first.
    QVERIFY(WordList::write(fil(QStringLiteral("work")), u8({ "zeta", "Alpha", "beta" })));
    QVERIFY(WordList::write(fil(QStringLiteral("news")), u8({ "daily" })));

    TFiltersForm form(*m_session);
    QCOMPARE(form.windowTitle(), QStringLiteral("Filters Setup"));
    // The four primary mailboxes are left out, so row 0 of the box is the fifth catalogue entry.
    QCOMPARE(form.MailBoxNames->count(), 2);
    QCOMPARE(form.MailBoxNames->itemText(0), QStringLiteral("Work things"));
    QCOMPARE(form.MailBoxNames->itemText(1), QStringLiteral("News"));
    QCOMPARE(form.MailBoxNames->currentIndex(), 0);
    QCOMPARE(form.FilterFileName(), fil(QStringLiteral("work")));
    QCOMPARE(rows(form.FiltersList), u8({ "Alpha", "beta", "zeta" }));

    // Changing the mailbox has to switch the file name and reload the list together; otherwise
    // later edits would go to the wrong file.
    form.MailBoxNames->setCurrentIndex(1);
    QCOMPARE(form.FilterFileName(), fil(QStringLiteral("news")));
    QCOMPARE(rows(form.FiltersList), u8({ "daily" }));
    QCOMPARE(form.UseFiltersCB->text(), QStringLiteral("Use mailbox filters when retrieving mail"));
}

void TstFilterDialogs::filtersAdd()
{
    setCatalogue(u8({ "work=Work" }));
    TFiltersForm form(*m_session);
    form.show();

    // Nothing without text.
    QVERIFY(click(form.AddBtn).isEmpty());
    // An Add that is refused must not create the file either.
    QVERIFY(!QFile::exists(fil(QStringLiteral("work"))));

    // A leading space is refused with a message, unlike the empty field above, which is passed
    // over silently.
    form.Edit1->setText(QStringLiteral(" lead"));
    QCOMPARE(click(form.AddBtn), QStringList { filterSpaceMessage() });
    QCOMPARE(form.FiltersList->count(), 0);
    QVERIFY(!QFile::exists(fil(QStringLiteral("work"))));

    form.Edit1->setText(QStringLiteral("report"));
    QVERIFY(click(form.AddBtn).isEmpty());
    form.Edit1->setText(QStringLiteral("Müller"));
    click(form.AddBtn);
    form.Edit1->setText(QStringLiteral("ALPHA"));
    click(form.AddBtn);
    // The words were added as report, Müller, ALPHA, so this order shows that each new word is
    // sorted in.
    QCOMPARE(rows(form.FiltersList), u8({ "ALPHA", "Müller", "report" }));
    // The file follows the list's order, with CRLF after each line including the last, and UTF-8
    // text: ü is the two bytes C3 BC.
    QCOMPARE(
        readAll(fil(QStringLiteral("work"))), QByteArray("ALPHA\r\nM\xC3\xBCller\r\nreport\r\n"));
    QVERIFY(form.Edit1->text().isEmpty());

    // The field is left empty, so the next word typed into it goes in.
    QTest::keyClicks(form.Edit1, QStringLiteral("next"));
    QVERIFY(click(form.AddBtn).isEmpty());
    QCOMPARE(rows(form.FiltersList), u8({ "ALPHA", "Müller", "next", "report" }));
    QVERIFY(form.Edit1->text().isEmpty());
    // A second Add without typing finds nothing to add.
    QVERIFY(click(form.AddBtn).isEmpty());
    QCOMPARE(form.FiltersList->count(), 4);
}

void TstFilterDialogs::filtersDeleteAndUpdate()
{
    setCatalogue(u8({ "work=Work" }));
    QVERIFY(WordList::write(fil(QStringLiteral("work")), u8({ "alpha", "beta", "gamma" })));
    TFiltersForm form(*m_session);
    form.show();

    // No row selected: Delete and Update change nothing.
    form.Edit1->setText(QStringLiteral("x"));
    QVERIFY(click(form.DeleteBtn).isEmpty());
    QVERIFY(click(form.UpdateBtn).isEmpty());
    QCOMPARE(form.FiltersList->count(), 3);

    // Clicking a row copies it into the field.
    clickRow(form.FiltersList, 1);
    QCOMPARE(form.Edit1->text(), QStringLiteral("beta"));

    // A selected row but an empty field: nothing.
    form.Edit1->clear();
    QVERIFY(click(form.DeleteBtn).isEmpty());
    QCOMPARE(form.FiltersList->count(), 3);

    form.Edit1->setText(QStringLiteral("beta"));
    click(form.DeleteBtn);
    QCOMPARE(rows(form.FiltersList), u8({ "alpha", "gamma" }));
    QCOMPARE(readAll(fil(QStringLiteral("work"))), QByteArray("alpha\r\ngamma\r\n"));
    QVERIFY(form.Edit1->text().isEmpty());
    // The removed row took the selection with it: a second Delete does nothing.
    QVERIFY(form.FiltersList->selectedItems().isEmpty());
    // The field is empty here too, so both conditions for Delete are missing.
    click(form.DeleteBtn);
    QCOMPARE(form.FiltersList->count(), 2);

    // Row 1 is now "gamma", as "beta" has been removed.
    clickRow(form.FiltersList, 1);
    form.Edit1->setText(QStringLiteral(" gamma"));
    QCOMPARE(click(form.UpdateBtn), QStringList { filterSpaceMessage() });
    QCOMPARE(rows(form.FiltersList), u8({ "alpha", "gamma" }));

    // The replacement is sorted in anew: "gamma" was the second row, and "Aardvark" takes its
    // place as the first. The file is rewritten in the same order.
    form.Edit1->setText(QStringLiteral("Aardvark"));
    click(form.UpdateBtn);
    QCOMPARE(rows(form.FiltersList), u8({ "Aardvark", "alpha" }));
    QCOMPARE(readAll(fil(QStringLiteral("work"))), QByteArray("Aardvark\r\nalpha\r\n"));
    QVERIFY(form.Edit1->text().isEmpty());
    // A typed leading space is still refused.
    clickRow(form.FiltersList, 0);
    // A single space counts as text with a leading space, not as an empty field, so the message
    // appears.
    form.Edit1->setText(QStringLiteral(" "));
    QCOMPARE(click(form.UpdateBtn), QStringList { filterSpaceMessage() });
}

void TstFilterDialogs::filtersWithoutUserMailboxes()
{
    setCatalogue({});
    TFiltersForm form(*m_session);
    form.show();
    QCOMPARE(form.MailBoxNames->count(), 0);
    // With no mailbox there is no file to write to, and the buttons below must do nothing even
    // though the field has text.
    QVERIFY(form.FilterFileName().isEmpty());
    form.Edit1->setText(QStringLiteral("word"));
    click(form.AddBtn);
    click(form.UpdateBtn);
    click(form.DeleteBtn);
    QCOMPARE(form.FiltersList->count(), 0);
    // Looks at the directory and not at one path, so a file created under an unexpected name is
    // noticed too.
    QCOMPARE(QDir(m_mailboxDir).entryList(QDir::Files), QStringList());
}

void TstFilterDialogs::filtersOkStoresUseFilters()
{
    setCatalogue(u8({ "work=Work" }));
    m_session->settings().UseFilters = false;
    m_session->saveSettings();

    // Closing with the close box keeps the setting, though words added stay written.
    QTimer::singleShot(0, this, [this] {
        auto *form = qobject_cast<TFiltersForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        QVERIFY(!form->UseFiltersCB->isChecked());
        form->UseFiltersCB->setChecked(true);
        form->Edit1->setText(QStringLiteral("kept"));
        form->AddBtnClick();
        form->close();
    });
    QVERIFY(!runFiltersDialog(*m_session, nullptr));
    // Reloaded from disk, so the check covers what was stored and not just the settings in memory.
    m_session->loadSettings();
    QVERIFY(!m_session->settings().UseFilters);
    QCOMPARE(WordList::read(fil(QStringLiteral("work"))), QStringList { QStringLiteral("kept") });

    QTimer::singleShot(0, this, [] {
        auto *form = qobject_cast<TFiltersForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        form->UseFiltersCB->setChecked(true);
        QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    });
    QVERIFY(runFiltersDialog(*m_session, nullptr));
    // Memory is set to the opposite value first, so a true after loading can only have come from
    // the file.
    m_session->settings().UseFilters = false;
    m_session->loadSettings();
    QVERIFY(m_session->settings().UseFilters);
}

void TstFilterDialogs::killLoadAddAndCase()
{
    // Stored out of order and in mixed case; the form sorts the lines without changing their
    // letters.
    QVERIFY(WordList::write(killFileName(m_mailboxDir), u8({ "spam", "MÜLLER", "Bulk" })));
    TKillFileForm form(m_mailboxDir);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Kill File Setup"));
    QCOMPARE(rows(form.KillListBox), u8({ "Bulk", "MÜLLER", "spam" }));

    // Nothing with an empty field or a line already listed in another letter case.
    form.Edit1->clear();
    click(form.AddBtn);
    form.Edit1->setText(QStringLiteral("Spam"));
    click(form.AddBtn);
    // The duplicate check has to fold letters beyond ASCII: "müller" equals "MÜLLER".
    form.Edit1->setText(QStringLiteral("müller"));
    click(form.AddBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "Bulk", "MÜLLER", "spam" }));

    form.Edit1->setText(QStringLiteral("ads@"));
    click(form.AddBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "ads@", "Bulk", "MÜLLER", "spam" }));
    // The kill form selects the new line and leaves it in the field, whereas the filters form
    // clears its field after Add.
    QCOMPARE(selectedText(form.KillListBox), QStringLiteral("ads@"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("ads@"));

    // Row 2 is "MÜLLER" now that "ads@" has moved the others down by one.
    clickRow(form.KillListBox, 2);
    QCOMPARE(form.Edit1->text(), QStringLiteral("MÜLLER"));
}

void TstFilterDialogs::killModifyDeleteNew()
{
    QVERIFY(WordList::write(killFileName(m_mailboxDir), u8({ "alpha", "spam", "zed" })));
    TKillFileForm form(m_mailboxDir);
    form.show();

    // No row selected: Modify does nothing.
    form.Edit1->setText(QStringLiteral("new"));
    click(form.ModifyBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "alpha", "spam", "zed" }));

    clickRow(form.KillListBox, 1);
    // Differs from the selected row only in letter case. This must go through, although Add would
    // refuse the same text as a duplicate.
    form.Edit1->setText(QStringLiteral("SPAM"));
    click(form.ModifyBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "alpha", "SPAM", "zed" }));
    QCOMPARE(selectedText(form.KillListBox), QStringLiteral("SPAM"));

    // An empty field: Modify does nothing.
    form.Edit1->clear();
    click(form.ModifyBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "alpha", "SPAM", "zed" }));

    // Delete takes the selected row, then selects the first and copies it.
    clickRow(form.KillListBox, 2);
    click(form.DeleteBtn);
    QCOMPARE(rows(form.KillListBox), u8({ "alpha", "SPAM" }));
    QCOMPARE(selectedText(form.KillListBox), QStringLiteral("alpha"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("alpha"));
    // Two clicks empty the list without another row being chosen, because each Delete selects the
    // first remaining row and copies it into the field. That satisfies the next click.
    click(form.DeleteBtn);
    click(form.DeleteBtn);
    QCOMPARE(form.KillListBox->count(), 0);
    QVERIFY(form.Edit1->text().isEmpty());
    click(form.DeleteBtn); // nothing left: nothing happens

    form.Edit1->setText(QStringLiteral("typed"));
    click(form.NewBtn);
    QVERIFY(form.Edit1->text().isEmpty());
}

void TstFilterDialogs::killOkWritesCancelDoesNot()
{
    const QString path = killFileName(m_mailboxDir);
    QVERIFY(WordList::write(path, u8({ "spam" })));
    // Raw bytes, so even a rewrite with the same words but another layout would show up.
    const QByteArray before = readAll(path);

    QTimer::singleShot(0, this, [] {
        auto *form = qobject_cast<TKillFileForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        form->Edit1->setText(QStringLiteral("junk"));
        form->AddClick();
        // Add left "junk" selected, so this removes that line. The sequence makes both kinds of
        // edit before Cancel throws them away.
        form->DeleteClick();
        form->Edit1->setText(QStringLiteral("more"));
        form->AddClick();
        QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
    });
    QVERIFY(!runKillFileDialog(nullptr, m_mailboxDir));
    QCOMPARE(readAll(path), before);

    // Escape is Cancel too.
    QTimer::singleShot(0, this, [] {
        auto *form = qobject_cast<TKillFileForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        form->Edit1->setText(QStringLiteral("junk"));
        form->AddClick();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    QVERIFY(!runKillFileDialog(nullptr, m_mailboxDir));
    QCOMPARE(readAll(path), before);

    // Starts the last round without a file, so the result holds only the four lines typed below,
    // and OK has to create the file.
    QVERIFY(QFile::remove(path));
    QTimer::singleShot(0, this, [] {
        auto *form = qobject_cast<TKillFileForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        for (const char *line : { "Zed", "ärger", "Ärger2", "bulk" }) {
            form->Edit1->setText(QString::fromUtf8(line));
            form->AddClick();
        }
        QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    });
    QVERIFY(runKillFileDialog(nullptr, m_mailboxDir));
    // The German order puts ä beside a and ignores case, so both umlaut words come before "bulk".
    // By character code "Zed" would be first. C3 A4 is ä and C3 84 is Ä.
    QCOMPARE(readAll(path), QByteArray("\xC3\xA4rger\r\n\xC3\x84rger2\r\nbulk\r\nZed\r\n"));
}

void TstFilterDialogs::killEnterInFieldAdds_data()
{
    QTest::addColumn<int>("key");
    // Qt reports the main key and the keypad key as different codes, so each gets a row; the test
    // adds the keypad modifier for the second.
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TstFilterDialogs::killEnterInFieldAdds()
{
    QFETCH(int, key);
    const QString path = killFileName(m_mailboxDir);
    QVERIFY(WordList::write(path, u8({ "spam" })));
    const QByteArray before = readAll(path);

    // Filled in by the callback and compared after the dialog has closed. A failed check inside
    // the callback would only leave the callback, with the dialog still open.
    bool stayedOpen = false;
    QStringList rowsAfterEnter;
    QByteArray fileAfterEnter;
    QTimer::singleShot(0, this, [&] {
        auto *form = qobject_cast<TKillFileForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        form->Edit1->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(form->Edit1, QStringLiteral("ads@"));
        QTest::keyClick(
            form->Edit1, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Still open and nothing written: the item went into the list.
        stayedOpen = form->isVisible();
        rowsAfterEnter = form->lines();
        // Read while the dialog is still open, to tell a line added by the key from one saved by
        // OK.
        fileAfterEnter = readAll(path);
        QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    });
    QVERIFY(runKillFileDialog(nullptr, m_mailboxDir));
    QVERIFY(stayedOpen);
    QCOMPARE(rowsAfterEnter, u8({ "ads@", "spam" }));
    QCOMPARE(fileAfterEnter, before);
    QCOMPARE(readAll(path), QByteArray("ads@\r\nspam\r\n"));
}

void TstFilterDialogs::filterInboxSteps()
{
    QStringList log;
    QAction file(QStringLiteral("&File")), window(QStringLiteral("&Window"));
    QWidget gauge;
    // Shown first, so that the later hiding can be observed.
    gauge.show();
    bool running = false;
    TSettings settings;
    // Starts false because FilterInbox() turns it on for the run; a value of true would hide a
    // missing restore at the end.
    settings.SaveOpenWindows = false;

    FilterInboxSteps steps;
    steps.menus = { &file, &window };
    steps.gauge = &gauge;
    // Records the state at the moment a step runs. menus=1 would mean that at least one of the two
    // actions is still enabled.
    const auto note = [&](const char *step) {
        log << QStringLiteral("%1 running=%2 menus=%3 save=%4 gauge=%5")
                   .arg(QLatin1String(step))
                   .arg(running)
                   .arg(file.isEnabled() || window.isEnabled())
                   .arg(settings.SaveOpenWindows)
                   .arg(gauge.isVisible());
    };
    steps.storeOpenWindows = [&] { note("store"); };
    steps.closeChildWindows = [&] { note("close"); };
    steps.openInboxAndApplyFilters = [&] { note("inbox"); };
    steps.restoreOpenWindows = [&] { note("restore"); };

    FilterInbox(running, settings, steps);
    // The flag, the menus and the setting must be switched before the first step. The gauge is
    // still visible while windows are stored and hidden by the time they are closed.
    QCOMPARE(log,
        (QStringList { QStringLiteral("store running=1 menus=0 save=1 gauge=1"),
            QStringLiteral("close running=1 menus=0 save=1 gauge=0"),
            QStringLiteral("inbox running=1 menus=0 save=1 gauge=0"),
            QStringLiteral("restore running=1 menus=0 save=1 gauge=0") }));
    QVERIFY(!running);
    QVERIFY(file.isEnabled() && window.isEnabled());
    QVERIFY(!settings.SaveOpenWindows);
}

void TstFilterDialogs::filterInboxFailure()
{
    QAction menu(QStringLiteral("&Mail"));
    bool running = false;
    bool restored = false;
    TSettings settings;
    settings.SaveOpenWindows = false;
    // The store and close steps and the gauge are left unset, so this run also needs FilterInbox()
    // to manage without them.
    FilterInboxSteps steps;
    steps.menus = { &menu };
    steps.openInboxAndApplyFilters = [] { throw std::runtime_error("disk full"); };
    steps.restoreOpenWindows = [&] { restored = true; };

    // Worked out inside the handler, so it covers the state the caller sees when the exception
    // arrives, and stays false if none does.
    bool caught = false;
    try {
        FilterInbox(running, settings, steps);
    } catch (const std::runtime_error &) {
        // The caller's error handler reports it, with the run already wound up.
        caught = !running && menu.isEnabled() && !settings.SaveOpenWindows;
    }
    QVERIFY(caught);
    // The exception must end the sequence: the step after the failed one is not run.
    QVERIFY(!restored);
}

QTEST_MAIN(TstFilterDialogs)
#include "tst_filterdialogs.moc"
