// The message window over a real store in the main window: the list's four calls, next and
// previous, delete and transfer, the attachment panel, the flag, saving, printing to PDF,
// UU-decoding, keys, links, the menus and texts, and the list's calls under an open dialog.

#include "core/mime/mimeattachment.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "mailboxfixture.h"
#include "mainwindowstarter.h"
#include "modalscript.h"
#include "tempprogramfolder.h"
#include "ui/compose/newmessageform.h"
#include "ui/main/helpwindow.h"
#include "ui/main/mainwindow.h"
#include "ui/read/printjob.h"
#include "ui/read/printprogress.h"
#include "ui/read/stringsviewer.h"
#include "ui/read/uudecodeform.h"
#include "ui/read/viewmailform.h"
#include "ui/store/mailboxform.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the main window over a store in a temporary folder and drives message windows as a user
// would, then checks the widgets, the store and the files written. A test calls start(), puts mail
// and attachments straight into the store, opens the mailbox window and gets a message window from
// openRow(). Commands that open a modal dialog block, so their answers are queued in a ModalScript
// beforehand. Closed windows are deleted later, so settle() has to run before a test checks that
// one is gone. Function members such as printLines and openLink are replaced where a test must not
// leave the program.
QStringList pdfText(const QString &file)
{
    QProcess tool;
    // The final dash sends the text to standard output, so no second file is needed.
    tool.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
            QStringLiteral("-") });
    // Waits at most 30 seconds. If the tool is missing the output is empty, and the callers'
    // comparisons fail.
    tool.waitForFinished(30000);
    QStringList lines;
    for (QString line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        // Trimming also removes the form feed that the tool puts between pages, which would
        // otherwise stick to the first line of the next page.
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// A file that cannot be opened and an empty file both give an empty array, so callers compare with
// contents that are not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// selectFile() leaves a focused name field alone: type the name, then OK.
void chooseFile(QFileDialog *files, const QString &path)
{
    // The name field is found by the object name it has in Qt's own file dialog. Where there is
    // none, the dialog's selection call is used instead.
    if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    else
        files->selectFile(path);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(files, "accept");
}

// Gives 0 when the file cannot be examined. Two results differ when the name leads to another file
// than before, even under the same path.
ino_t inodeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Each test function, and each data row of one, gets a new program folder from init() and loses
// window and folder in cleanup(). The helpers need the session of the main window, so start()
// comes before them.
class TestMessageWindow : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so that member destruction too takes the window down first and
    // the folder after it.
    std::unique_ptr<TempProgramFolder> m_folder;
    SessionWindow m_main;

    TNMailBox &store() const { return m_main.session().mailbox(); }

    // The settings are stored before the main window is made, so that it starts with them. The
    // servers named are the local machine.
    void start(bool fullHeaders = false)
    {
        changeStoredSettings([fullHeaders](TSettings &settings) {
            settings.Name = QStringLiteral("Ann Example");
            settings.ID = QStringLiteral("ann");
            settings.SMTPServer = QStringLiteral("127.0.0.1");
            settings.POP3Server = QStringLiteral("127.0.0.1");
            settings.FullHeaders = fullHeaders;
            settings.Mailboxes = workCatalogue();
        });
        m_main = makeMainWindow();
        m_main->resize(1000, 760);
        showAndWaitForStartup(*m_main);
        // The mailbox manager of a first run stays out of the way.
        for (QMdiSubWindow *sub : m_main->childWindows())
            sub->close();
        QCoreApplication::processEvents();
    }

    // Returns the number append() gives the message. attachStart and attachEnd are the first and
    // last attachment numbers, both included: 5 and 7 mean three attachments, 0 and 0 none.
    int addMail(int box, const QString &subject, char flag = 'U',
        const QStringList &text
        = { QStringLiteral("Subject: x"), QString(), QStringLiteral("body") },
        int attachStart = 0, int attachEnd = 0,
        const QString &from = QStringLiteral("Bob Sender <bob@example.org>"))
    {
        MessageRecord m;
        m.From = from;
        m.To = QStringLiteral("ann@example.org");
        m.Subject = subject;
        m.Date = QStringLiteral("Tue, 22 Dec 2026 10:00:00");
        m.Flag = flag;
        m.Text = text;
        m.AttachStart = attachStart;
        m.AttachEnd = attachEnd;
        return store().append(MailboxId::number(box), m);
    }

    // Registers the attachment first and writes its bytes afterwards, because the record read back
    // tells where the file belongs. The number returned is what addMail() takes as a range end.
    int addAttachment(const QString &name, const QString &type, const QByteArray &data,
        const QString &description = {})
    {
        TMIMEAttachment att;
        att.FileName = name;
        att.ContentType = type;
        att.Description = description;
        att.Size = qint32(data.size());
        TAttachmentManager &files = m_main.session().attachments();
        const int n = files.AddAttachment(att);
        TMIMEAttachment stored;
        files.ReadAttachment(n, stored);
        QFile f(stored.Location);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        return n;
    }

    // Opens the window and then finds it among the children by its mailbox number. Null means that
    // no such window came up.
    TMailboxForm *mailboxWindow(int box)
    {
        m_main->OpenMailboxWindow(box);
        for (QMdiSubWindow *sub : m_main->childWindows()) {
            auto *form = qobject_cast<TMailboxForm *>(sub->widget());
            if (form && form->mailboxNumber() == box)
                return form;
        }
        return nullptr;
    }

    QList<TViewMailForm *> messageWindows() const
    {
        QList<TViewMailForm *> out;
        for (QMdiSubWindow *sub : m_main->childWindows()) {
            if (auto *form = qobject_cast<TViewMailForm *>(sub->widget()))
                out.append(form);
        }
        return out;
    }

    // Opens the message of `row` as a double click on the row does.
    TViewMailForm *openRow(TMailboxForm *form, int row)
    {
        // An earlier selection is cleared, so that the row asked for is the one selected row when
        // the double click arrives.
        form->Viewer->list()->clearSelection();
        form->Viewer->setItemIndex(row);
        form->Viewer->list()->selectionModel()->select(form->Viewer->model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // What a double click on the row does.
        Q_EMIT form->Viewer->list()->doubleClicked(form->Viewer->model()->index(row, 1));
        QCoreApplication::processEvents();
        // The number is read from the list after the opening, and the window is found by that
        // number alone. No window of another mailbox showing the same number should be open, or it
        // could be returned instead.
        const int number = form->Viewer->MessageNumberOfRow(row);
        for (TViewMailForm *w : messageWindows()) {
            if (w->messageNumber() == number)
                return w;
        }
        return nullptr;
    }

    // processEvents() by itself leaves deferred deletions waiting when called outside an event
    // loop, so they are sent explicitly. Several rounds are made because handling one deletion or
    // event can post another.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
    }
    void cleanup()
    {
        // The window goes before the folder, since its session works on files in there.
        m_main.reset();
        m_folder.reset();
    }

    void loadShowsTheMessage_data();
    void loadShowsTheMessage();
    void openersFillTheComposeWindow_data();
    void openersFillTheComposeWindow();
    void editPendingKeepsTheOriginalUntilStored();
    void attachmentRows();
    void attachmentSizeText_data();
    void attachmentSizeText();
    void renumberAndCloseFromTheList();
    void nextAndPreviousThroughASortedList();
    void deleteAndTransfer();
    void listCallsUnderAnOpenDialog_data();
    void listCallsUnderAnOpenDialog();
    void saveAttachment();
    void saveMessageText();
    void printsToPdf();
    void uuDecodesTheMessage();
    void viewAttachmentAndHtmlOnlyMessage();
    void dragGivesTheAttachmentFile();
    void keysAndLinks();
    void menusAndTexts();
    void splitterResizesThePanel();
    void screenshot();
};

// Each row gives the mailbox, the stored flag and the header setting, then the caption, the flag
// after opening and the lines shown. Only the unread flag changes: 'U' becomes 'V', while 'R'
// stays.
void TestMessageWindow::loadShowsTheMessage_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<char>("flag");
    QTest::addColumn<bool>("fullHeaders");
    QTest::addColumn<QString>("fromCaption");
    QTest::addColumn<char>("flagAfter");
    QTest::addColumn<QStringList>("shown");
    const QStringList body { QStringLiteral("line one"), QStringLiteral("line two") };
    // With full headers the view shows the header lines, the blank line that ends them and then
    // the body.
    const QStringList all = QStringList {
        QStringLiteral("From: b"), QStringLiteral("To: a"), QStringLiteral("Subject: s"), QString()
    } + body;
    QTest::newRow("unread becomes read, headers hidden")
        << 1 << 'U' << false << "From:" << 'V' << body;
    QTest::newRow("read stays read") << 1 << 'V' << false << "From:" << 'V' << body;
    QTest::newRow("replied stays replied") << 1 << 'R' << false << "From:" << 'R' << body;
    QTest::newRow("full headers show every line") << 1 << 'V' << true << "From:" << 'V' << all;
    QTest::newRow("sent mail names the recipient") << 2 << 'V' << false << "To:" << 'V' << body;
}

void TestMessageWindow::loadShowsTheMessage()
{
    QFETCH(int, box);
    QFETCH(char, flag);
    QFETCH(bool, fullHeaders);
    QFETCH(QString, fromCaption);
    QFETCH(char, flagAfter);
    QFETCH(QStringList, shown);
    start(fullHeaders);
    const QStringList text { QStringLiteral("From: b"), QStringLiteral("To: a"),
        QStringLiteral("Subject: s"), QString(), QStringLiteral("line one"),
        QStringLiteral("line two") };
    // Every row stores the same six lines, so a difference in what is shown comes from the setting
    // and not from the text.
    const int n = addMail(box, QStringLiteral("Hello there"), flag, text);
    TViewMailForm *w = openRow(mailboxWindow(box), 0);
    QVERIFY(w);
    QCOMPARE(w->mailboxNumber(), box);
    QCOMPARE(w->messageNumber(), n);
    QCOMPARE(w->Label1->text(), fromCaption);
    QCOMPARE(w->From->text(), QStringLiteral("Bob Sender <bob@example.org>"));
    QCOMPARE(w->Date->text(), QStringLiteral("Tue, 22 Dec 2026 10:00:00"));
    QCOMPARE(w->Subject->text(), QStringLiteral("Hello there"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Hello there"));
    QCOMPARE(w->displayedLines(), shown);
    // The flag is read back from the store and not from the window, which proves that the change
    // was kept.
    QCOMPARE(store().readFields(MailboxId::number(box), n)->Flag, flagAfter);
    QVERIFY(!w->AttachmentPanel->isVisible());
    // The active message window's menus stand in the main window's bar.
    QCOMPARE(m_main->activeChild()->widget(), w);
    QVERIFY(m_main->menuBar()->actions().contains(w->MessageMenu->menuAction()));
    QVERIFY(m_main->menuBar()->actions().contains(w->EditMenu->menuAction()));
}

// One row for each command that opens a compose window from a message. The subject expected is the
// full one from the header, although the index keeps a shorter one. A redirect takes it unchanged,
// with the body locked.
void TestMessageWindow::openersFillTheComposeWindow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<bool>("readOnly");

    // The header's Reply-To names where the answer goes; the index From is cut short.
    QTest::newRow("reply: Reply-To, quoted text, no attachments")
        << u"ReplyToMessage"_s << u"Reply To Message"_s << u"Replies Desk"_s
        << u"Re: Quarterly figures and a subject longer than the index keeps"_s
        << QStringList { u"On Tue, 22 Dec 2026 10:00:00 +0000 Bob Sender <bob@example.org> wrote:"_s,
               QString(), u"> first line"_s, u"> second line"_s }
        << 0 << false;
    QTest::newRow("forward: original sender, every line, the attachment")
        << u"ForwardMessage"_s << u"Forward Message"_s << QString()
        << u"FWD: Quarterly figures and a subject longer than the index keeps"_s
        << QStringList { QString(), u"Original Sender:"_s, u"Bob Sender: bob@example.org"_s,
               u"first line"_s, u"second line"_s }
        << 1 << false;
    QTest::newRow("redirect: the body read-only, the attachment")
        << u"RedirectMessage"_s << u"Redirect Message"_s << QString()
        << u"Quarterly figures and a subject longer than the index keeps"_s
        << QStringList { u"first line"_s, u"second line"_s } << 1 << true;
}

void TestMessageWindow::openersFillTheComposeWindow()
{
    QFETCH(QString, command);
    QFETCH(QString, caption);
    QFETCH(QString, to);
    QFETCH(QString, subject);
    QFETCH(QStringList, text);
    QFETCH(int, attachments);
    QFETCH(bool, readOnly);

    start();
    const int att = addAttachment(u"figures.pdf"_s, u"application/pdf"_s, "%PDF-1.4 x");
    const QString longSubject = u"Quarterly figures and a subject longer than the index keeps"_s;
    // The record gets the first 40 characters of the subject while the header line holds all of
    // it. A compose window filled from the index would show the short one and fail.
    addMail(1, longSubject.left(40), 'V',
        { u"From: Bob Sender <bob@example.org>"_s, u"Reply-To: Replies Desk <desk@example.org>"_s,
            u"Subject: "_s + longSubject, u"Message-ID: <m1@example.org>"_s,
            u"Date: Tue, 22 Dec 2026 10:00:00 +0000"_s, QString(), u"first line"_s,
            u"second line"_s },
        att, att);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    // The compose windows are counted before the command, so that exactly one new window is
    // required and the last in the list is taken as the new one.
    const QList<TNewMessageForm *> before = m_main->composeWindows();
    // The call runs at once, as the window lives in the calling thread. The check passes when the
    // call could be made and says nothing of what the command did.
    QVERIFY(QMetaObject::invokeMethod(w, [w, command] {
        if (command == u"ReplyToMessage"_s)
            w->ReplyToMessage();
        else if (command == u"ForwardMessage"_s)
            w->ForwardMessage();
        else
            w->RedirectMessage();
    }));
    QCoreApplication::processEvents();
    const QList<TNewMessageForm *> after = m_main->composeWindows();
    QCOMPARE(after.size(), before.size() + 1);
    TNewMessageForm *c = after.last();
    QCOMPARE(c->windowTitle(), caption);
    QCOMPARE(c->ToEdt->text(), to);
    QCOMPARE(c->SubjectEdt->text(), subject);
    QCOMPARE(c->editorLines(), text);
    QCOMPARE(c->attachments().size(), attachments);
    // The first attachment is looked at only where one is expected: the reply row has none, and
    // first() needs a list that is not empty.
    if (attachments > 0) {
        QCOMPARE(c->attachments().first().FileName, u"figures.pdf"_s);
        QCOMPARE(c->attachments().first().MimeType, u"application/pdf"_s);
    }
    QCOMPARE(c->isRedirect(), readOnly);
    QCOMPARE(c->Memo1->isReadOnly(), readOnly);
    // Answering marks the message replied.
    QCOMPARE(store().readFields(MailboxId::number(1), 1)->Flag, 'R');
}

// Editing a pending message opens a copy, and the stored one stays until the copy is stored in
// turn. The draft stands between two other messages, so both its removal and the place of the new
// copy can be seen.
void TestMessageWindow::editPendingKeepsTheOriginalUntilStored()
{
    start();
    // The signature the message was stored with is in its text; it is not added again.
    {
        QFile sig(ProgramFolder::filePath(u"signatur.def"_s));
        QVERIFY(sig.open(QIODevice::WriteOnly));
        sig.write("-- \nAnn\n");
    }
    // Set on the running session, so the signature is in force when the draft is opened. Without
    // it, the check against a second signature would prove nothing.
    m_main.session().settings().UseSignature = true;
    const int att = addAttachment(u"plan.txt"_s, u"text/plain"_s, "plan");
    addMail(4, u"before"_s, 'V', { u"Subject: before"_s, QString(), u"x"_s });
    // The recipient is passed as the record's sender field here, as this message is waiting to go
    // out. The text already ends with the signature lines.
    addMail(4, u"Draft plan"_s, 'V',
        { u"To: bob@example.org"_s, u"cc: Carl <carl@example.org>"_s, u"Subject: Draft plan"_s,
            QString(), u"the plan"_s, u" "_s, u"-- "_s, u"Ann"_s },
        att, att, u"bob@example.org"_s);
    addMail(4, u"after"_s, 'V', { u"Subject: after"_s, QString(), u"y"_s });
    TMailboxForm *box = mailboxWindow(4);
    QVERIFY(box);
    int row = -1;
    // The row is looked up by message number 2, so the test does not depend on how the list is
    // ordered.
    for (int r = 0; r < 3; ++r) {
        if (box->Viewer->MessageNumberOfRow(r) == 2)
            row = r;
    }
    QVERIFY(row >= 0);
    TViewMailForm *w = openRow(box, row);
    QVERIFY(w);
    QVERIFY(w->EditMessage->isEnabled());
    w->EditMessage->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(m_main->composeWindows().size(), 1);
    TNewMessageForm *c = m_main->composeWindows().first();
    QCOMPARE(c->windowTitle(), u"Edit Pending Message"_s);
    QCOMPARE(c->SubjectEdt->text(), u"Draft plan"_s);
    QCOMPARE(c->ToEdt->text(), u"bob@example.org"_s);
    // The header has a name and an address, but the field shows only the name.
    QCOMPARE(c->ccEdt->text(), u"Carl"_s);
    // The line holding a single space has to survive as it is, and the signature must stand there
    // once.
    QCOMPARE(c->editorLines(), (QStringList { u"the plan"_s, u" "_s, u"-- "_s, u"Ann"_s }));
    QCOMPARE(c->attachments().size(), 1);
    // The window counts as changed from the start, although nothing has been typed yet.
    QVERIFY(c->isModified());
    // Opening it moved nothing: the original is still pending, nothing went to the Trash Can.
    QCOMPARE(store().counters(MailboxId::number(4)).count, 3);
    QCOMPARE(store().counters(MailboxId::number(3)).count, 0);

    c->SubjectEdt->setText(u"Final plan"_s);
    // Storing the copy is what removes the original. The window closes on the way, so events have
    // to settle before the store is examined.
    c->MailLaterBtnClick();
    settle();
    QStringList subjects;
    for (int n = 1; n <= store().counters(MailboxId::number(4)).count; ++n)
        subjects += store().readFields(MailboxId::number(4), n)->Subject;
    // The list has three entries again, with the new copy at the end and not in the old one's
    // place.
    QCOMPARE(subjects, (QStringList { u"before"_s, u"after"_s, u"Final plan"_s }));
    const std::optional<MessageRecord> copy = store().read(MailboxId::number(4), 3);
    QVERIFY(copy);
    // The signature separator is counted in the stored text, since a second signature could also
    // be added on storing.
    QCOMPARE(copy->Text.count(u"-- "_s), 1);
    // A first attachment number other than 0 means that the stored copy still has its attachment.
    QVERIFY(copy->AttachStart != 0);
}

void TestMessageWindow::attachmentRows()
{
    start();
    // Four attachments that belong to no message take the numbers 1 to 4. Those of the message are
    // then 5 to 7, and a row number cannot pass for an attachment number.
    for (int i = 1; i <= 4; ++i)
        addAttachment(QStringLiteral("other%1").arg(i), QStringLiteral("text/plain"), "x");
    const int a = addAttachment(QStringLiteral("photo.png"), QStringLiteral("image/png"), "png");
    addAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "notes");
    // An attachment without a file name still has to get its row.
    const int c = addAttachment(QString(), QStringLiteral("application/pdf"), "pdf");
    QCOMPARE(a, 5);
    QCOMPARE(c, 7);
    addMail(1, QStringLiteral("plain"));
    addMail(1, QStringLiteral("with files"), 'U', { QStringLiteral("see attached") }, 5, 7);
    TMailboxForm *box = mailboxWindow(1);
    // Newest first: row 0 is the message with attachments.
    TViewMailForm *w = openRow(box, 0);
    QVERIFY(w);
    QVERIFY(w->AttachmentPanel->isVisible());
    QCOMPARE(w->AttachList->count(), 3);
    // The text of an item is the attachment's number, not its file name.
    QCOMPARE(w->AttachList->item(0)->text(), QStringLiteral("5"));
    QCOMPARE(w->AttachList->item(1)->text(), QStringLiteral("6"));
    QCOMPARE(w->AttachList->item(2)->text(), QStringLiteral("7"));
    QCOMPARE(w->AttachList->visualItemRect(w->AttachList->item(0)).height(), 33);
    // The next message has none: the panel goes.
    w->ShowNextMessage();
    QCOMPARE(w->Subject->text(), QStringLiteral("plain"));
    QVERIFY(!w->AttachmentPanel->isVisible());
    QCOMPARE(w->AttachList->count(), 0);
}

// The sizes lie on both sides of each limit. The division drops the remainder: 1048575 bytes are
// just short of 1024 kilobytes and show as 1023K, not as 1M.
void TestMessageWindow::attachmentSizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023";
    QTest::newRow("a kilobyte") << qint64(1024) << "1K";
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1023K";
    QTest::newRow("a megabyte") << qint64(1048576) << "1M";
    QTest::newRow("zero") << qint64(0) << "0";
}

void TestMessageWindow::attachmentSizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(TAttachList::sizeText(size), text);
}

void TestMessageWindow::renumberAndCloseFromTheList()
{
    start();
    for (int i = 1; i <= 5; ++i)
        addMail(1, QStringLiteral("m%1").arg(i), 'V', { QStringLiteral("text %1").arg(i) });
    TMailboxForm *box = mailboxWindow(1);
    box->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    TViewMailForm *w4 = openRow(box, 3); // m4
    QVERIFY(w4);
    QCOMPARE(w4->messageNumber(), 4);
    // The pointer turns null when the window is deleted, which lets the test ask about the window
    // after it may be gone.
    QPointer<TViewMailForm> guard4(w4);
    // Messages ahead of the shown one go: the window follows its message, nothing reloaded.
    store().move(MailboxId::number(1), { 1, 2 }, PrimaryMailbox::Trash);
    QVERIFY(guard4);
    // With messages 1 and 2 gone, m3 to m5 are renumbered 1 to 3, so the window on m4 now has to
    // say 2.
    QCOMPARE(w4->messageNumber(), 2);
    QCOMPARE(w4->displayedLines(), QStringList { QStringLiteral("text 4") });
    // Its number now names its own message: the next one in the list's order (newest first
    // again after the change) is m3.
    w4->ShowNextMessage();
    QCOMPARE(w4->Subject->text(), QStringLiteral("m3"));
    // The list now reads m5, m4, m3, that is 3, 2, 1, so the step from m4 leads to message 1.
    QCOMPARE(w4->messageNumber(), 1);
    // Its message leaves the mailbox: the list closes it.
    store().move(MailboxId::number(1), { 1 }, PrimaryMailbox::Trash);
    settle();
    QVERIFY(!guard4);
    // The list goes away: every window it opened closes.
    QPointer<TViewMailForm> other(openRow(box, 0));
    QVERIFY(other);
    // Closing the mailbox window has to take the message window opened from it along.
    box->close();
    settle();
    QVERIFY(!other);
    QVERIFY(messageWindows().isEmpty());
}

void TestMessageWindow::nextAndPreviousThroughASortedList()
{
    start();
    addMail(1, QStringLiteral("banana"));
    addMail(1, QStringLiteral("cherry"));
    addMail(1, QStringLiteral("apple"));
    TMailboxForm *box = mailboxWindow(1);
    // Sorted by subject the order is apple, banana, cherry, with the message numbers 3, 1, 2.
    // Stepping by number instead of by row would give another sequence.
    box->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    TViewMailForm *w = openRow(box, 0);
    QVERIFY(w);
    QCOMPARE(w->Subject->text(), QStringLiteral("apple"));
    w->ShowPreviousMessage(); // the first row: nothing
    QCOMPARE(w->Subject->text(), QStringLiteral("apple"));
    w->ShowNextMessage();
    QCOMPARE(w->Subject->text(), QStringLiteral("banana"));
    QCOMPARE(w->messageNumber(), 1);
    // The key goes to the text view, as that is where the focus is while reading.
    QTest::keyClick(w->Memo, Qt::Key_F9);
    QCOMPARE(w->Subject->text(), QStringLiteral("cherry"));
    w->ShowNextMessage(); // the last row: nothing
    QCOMPARE(w->Subject->text(), QStringLiteral("cherry"));
    QTest::keyClick(w->Memo, Qt::Key_F10);
    QCOMPARE(w->Subject->text(), QStringLiteral("banana"));
    // Every message shown was marked read.
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(store().readFields(MailboxId::number(1), n)->Flag, 'V');
    // The toolbar's buttons run the same on the active message window.
    m_main->NextBtnClick();
    QCOMPARE(w->Subject->text(), QStringLiteral("cherry"));
    m_main->PreviousBtnClick();
    QCOMPARE(w->Subject->text(), QStringLiteral("banana"));
}

void TestMessageWindow::deleteAndTransfer()
{
    start();
    addMail(1, QStringLiteral("to trash"));
    addMail(1, QStringLiteral("to work"));
    TMailboxForm *box = mailboxWindow(1);
    // Ascending by subject puts "to trash" in row 0, ahead of the newer "to work".
    box->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    QPointer<TViewMailForm> w(openRow(box, 0));
    QVERIFY(w);
    QCOMPARE(w->Subject->text(), QStringLiteral("to trash"));
    w->MoveToTrash();
    settle();
    QVERIFY(!w);
    QCOMPARE(subjectsOf(store(), 3), QStringList { QStringLiteral("to trash") });
    QCOMPARE(subjectsOf(store(), 1), QStringList { QStringLiteral("to work") });

    // After the first message left, the other one is in row 0 and gets a window of its own.
    w = openRow(box, 0);
    QVERIFY(w);
    QStringList rows;
    // The answer is prepared before the command, because TransferMessage() does not return until
    // the picker is closed.
    ModalScript script({ [&](QWidget *modal) {
        auto *picker = qobject_cast<TTransferForm *>(modal);
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), QStringLiteral("File Message(s)"));
        for (int i = 0; i < picker->Mailboxes->count(); ++i)
            rows.append(picker->Mailboxes->item(i)->text());
        // Rows count from 0, so row 4 is the fifth mailbox, "Work mail", which is checked as
        // number 5 below.
        picker->Mailboxes->setCurrentRow(4);
        picker->OkBtn->click();
    } });
    w->TransferMessage();
    settle();
    QCOMPARE(rows,
        QStringList({ QStringLiteral("Messages Received"), QStringLiteral("Messages Sent"),
            QStringLiteral("Trash Can"), QStringLiteral("Pending Messages"),
            QStringLiteral("Work mail") }));
    QVERIFY(!w);
    QCOMPARE(subjectsOf(store(), 5), QStringList { QStringLiteral("to work") });
    QVERIFY(subjectsOf(store(), 1).isEmpty());
}

// closeIt chooses which message leaves while the dialog is open: the shown one or the one ahead of
// it. The last two columns are the subjects expected in mailbox 5 and in mailbox 1 at the end.
void TestMessageWindow::listCallsUnderAnOpenDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("closeIt");
    QTest::addColumn<QStringList>("workAfter");
    QTest::addColumn<QStringList>("inboxAfter");
    const QStringList none;
    const QStringList ac { QStringLiteral("a"), QStringLiteral("c") };
    QTest::newRow("closed under the transfer picker: nothing moves")
        << "transfer" << true << none << ac;
    // Message 1 goes to the trash, so b changes from number 2 to number 1 while the picker is
    // open. A number remembered from before would now name c and move the wrong message.
    QTest::newRow("renumbered under the transfer picker: its own message moves")
        << "transfer" << false << QStringList { QStringLiteral("b") }
        << QStringList { QStringLiteral("c") };
    QTest::newRow("closed under the save-text dialog") << "save" << true << none << ac;
    QTest::newRow("closed under the attachment's save dialog")
        << "attachment" << true << none << ac;
    QTest::newRow("closed under a dialog of the print command") << "print" << true << none << ac;
}

void TestMessageWindow::listCallsUnderAnOpenDialog()
{
    QFETCH(QString, dialog);
    QFETCH(bool, closeIt);
    QFETCH(QStringList, workAfter);
    QFETCH(QStringList, inboxAfter);
    start();
    const int att = addAttachment(QStringLiteral("f.bin"), QStringLiteral("application/x"), "f");
    addMail(1, QStringLiteral("a"));
    // Only b has an attachment, which the row for the attachment's save dialog needs.
    addMail(1, QStringLiteral("b"), 'U', { QStringLiteral("b") }, att, att);
    addMail(1, QStringLiteral("c"));
    TMailboxForm *box = mailboxWindow(1);
    box->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    QPointer<TViewMailForm> w(openRow(box, 1)); // b, message 2
    QVERIFY(w);
    QCOMPARE(w->messageNumber(), 2);
    const QString target = m_folder->root() + QStringLiteral("/out.txt");
    bool sawDialog = false;
    ModalScript script({ [&](QWidget *modal) {
        // Recorded so that a command that opens no dialog fails the test instead of passing it
        // with nothing tried.
        sawDialog = true;
        // Under the dialog the list removes a message: the shown one, or one ahead of it.
        store().move(MailboxId::number(1), { closeIt ? 2 : 1 }, PrimaryMailbox::Trash);
        // The list's call is delivered while the command still waits for its dialog. The window
        // must still exist afterwards, because the command returns into it.
        QCoreApplication::processEvents();
        QVERIFY(w);
        QVERIFY(modal->isVisible());
        // A file dialog is also a QDialog, so it is asked for before the general case. The picker
        // and the file dialog are accepted, so that a command that carried on would leave a trace.
        if (auto *picker = qobject_cast<TTransferForm *>(modal)) {
            picker->Mailboxes->setCurrentRow(4);
            picker->OkBtn->click();
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            chooseFile(files, target);
        } else if (auto *d = qobject_cast<QDialog *>(modal)) {
            d->reject();
        }
    } });
    if (dialog == QLatin1String("transfer")) {
        w->TransferMessage();
    } else if (dialog == QLatin1String("save")) {
        w->SaveMessageText();
    } else if (dialog == QLatin1String("attachment")) {
        w->AttachList->setCurrentRow(0);
        w->SaveAttachment();
    } else {
        // Printing is replaced by a plain dialog that belongs to the window. This gives the print
        // command a modal dialog without a printer.
        w->printLines = [&](const QStringList &, const QFont &) {
            QDialog question(w);
            question.exec();
        };
        w->PrintMessage();
    }
    QVERIFY(sawDialog);
    settle();
    // Closed in the end: its message went (or, renumbered, was moved by the command).
    QVERIFY(!w);
    QCOMPARE(subjectsOf(store(), 5), workAfter);
    QCOMPARE(subjectsOf(store(), 1), inboxAfter);
    // Nothing was written for a window whose message had gone.
    QVERIFY(!QFile::exists(target));
}

void TestMessageWindow::saveAttachment()
{
    start();
    // The length is given because of the zero byte inside: 16 characters of text and three more
    // bytes. A copy made as a C string would stop after the text.
    const QByteArray data("attachment bytes\0\x01\x02", 19);
    const int n
        = addAttachment(QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), data);
    // This name has parts that lead out of the folder, for the check on the suggested name further
    // down.
    const int unsafe
        = addAttachment(QStringLiteral("../../etc/x.txt"), QStringLiteral("text/plain"), "u");
    // The two attachments were added one after the other, so the range from the first to the
    // second covers exactly both.
    addMail(1, QStringLiteral("files"), 'U', { QStringLiteral("see") }, n, unsafe);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    const QString path = m_folder->root() + QStringLiteral("/report.pdf");
    StoreFixture::writeFile(path, "old contents");
    // A second name of the old file: a copy written in place would show through it.
    const QString link = m_folder->root() + QStringLiteral("/old-link");
    // A hard link gives the old file a second name, through which its contents stay readable after
    // the first name is taken over.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    const ino_t before = inodeOf(path);

    // No row selected: nothing.
    w->AttachList->clearSelection();
    w->SaveAttachment();

    QStringList suggested;
    ModalScript script;
    // This is the script's answer to message boxes, while the functions added to it handle the
    // dialogs. Changing it later changes the answer to the same question.
    script.answer = QMessageBox::No;
    const auto choose = [&](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        QVERIFY(files);
        QCOMPARE(files->windowTitle(), QStringLiteral("Save"));
        // The suggested name is read before chooseFile() replaces it with the full path.
        suggested.append(files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
        chooseFile(files, path);
    };
    // Asked before overwriting: No keeps the file and the dialog, which is then cancelled.
    script.add(choose);
    // After No the file dialog is still open, so a second step is needed to cancel it. Without it
    // the command would not return.
    script.add([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    w->AttachList->setCurrentRow(0);
    w->SaveAttachment();
    // Exactly one question was asked, and its text is kept by the script.
    QCOMPARE(script.texts.size(), 1);
    QVERIFY2(script.texts.first().contains(QStringLiteral("already exists")),
        qPrintable(script.texts.first()));
    QCOMPARE(fileBytes(path), QByteArray("old contents"));
    // A save that was cancelled leaves both rows in the list.
    QCOMPARE(w->AttachList->count(), 2);
    QCOMPARE(suggested, QStringList { QStringLiteral("report.pdf") });

    // Yes: the copy is written under another name and renamed over the old file.
    script.answer = QMessageBox::Yes;
    script.add(choose);
    w->AttachList->setCurrentRow(0);
    w->SaveAttachment();
    QCOMPARE(script.texts.size(), 2);
    QCOMPARE(fileBytes(path), data);
    // The old contents are still there under the second name, so the old file was replaced and not
    // written into.
    QCOMPARE(fileBytes(link), QByteArray("old contents"));
    QVERIFY(inodeOf(path) != before);
    // Once saved, the attachment leaves the list, and the remaining row shows the other
    // attachment's number.
    QCOMPARE(w->AttachList->count(), 1);
    QCOMPARE(w->AttachList->item(0)->text(), QString::number(unsafe));
    TMIMEAttachment record;
    QVERIFY(m_main.session().attachments().ReadAttachment(n, record));
    // The record now names the saved file as the attachment's location and no longer counts it as
    // owned.
    QCOMPARE(record.Location, path);
    QVERIFY(!record.Owned);
    // The pattern would also match a temporary copy named after the target, so nothing of that
    // kind may be left behind.
    QCOMPARE(QDir(m_folder->root()).entryList({ QStringLiteral("*report*") }, QDir::Files),
        QStringList { QStringLiteral("report.pdf") });

    // A stored name with folders is suggested as its last part only.
    script.add([&](QWidget *modal) {
        // Only the suggestion is of interest here, so the dialog is cancelled and the attachment
        // stays unsaved.
        suggested.append(modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
        qobject_cast<QDialog *>(modal)->reject();
    });
    // Row 0 is now the attachment whose name has folders, since the saved one is gone from the
    // list.
    w->AttachList->setCurrentRow(0);
    w->SaveAttachment();
    QCOMPARE(suggested.last(), QStringLiteral("x.txt"));

    // Loading the message again brings the saved row back.
    w->loadMessage(1, 1);
    QCOMPARE(w->AttachList->count(), 2);
}

void TestMessageWindow::saveMessageText()
{
    start();
    addMail(1, QStringLiteral("text"), 'V',
        { QStringLiteral("H: v"), QString(), QStringLiteral("first"), QStringLiteral("second") });
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    const QString path = m_folder->root() + QStringLiteral("/saved.txt");
    QString title;
    QStringList filters;
    ModalScript script({ [&](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        QVERIFY(files);
        title = files->windowTitle();
        filters = files->nameFilters();
        chooseFile(files, path);
    } });
    m_main->SaveBtnClick(); // the main window's save runs the active message window's
    QCOMPARE(title, QStringLiteral("Save Message Text"));
    QCOMPARE(filters, QStringList { QStringLiteral("Text (*.txt)") });
    // Only the body is saved, without the header and the blank line after it. Each line ends in a
    // carriage return and a line feed, the last one too.
    QCOMPARE(fileBytes(path), QByteArray("first\r\nsecond\r\n"));
}

void TestMessageWindow::printsToPdf()
{
    start();
    QStringList body;
    // 90 lines are more than one page holds, so the page break is tested as well.
    for (int i = 1; i <= 90; ++i)
        body.append(QStringLiteral("Body line %1").arg(i));
    addMail(1, QStringLiteral("Print me"), 'V',
        QStringList { QStringLiteral("H: v"), QString() } + body);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    QStringList handed;
    // The lines meant for the printer are caught here, which allows two print runs without any
    // output device.
    w->printLines = [&](const QStringList &lines, const QFont &) { handed = lines; };
    w->PrintMessage();
    const QStringList first = handed;
    w->PrintMessage();
    // Printing twice has to hand over the same lines. Headings added to the displayed text itself
    // would appear twice in the second run.
    QCOMPARE(handed, first);
    QCOMPARE(w->displayedLines(), body);
    // Three heading lines come first, then two lines of one space each. The body starts at index
    // 5.
    QCOMPARE(first.mid(0, 5),
        QStringList({ QStringLiteral("From:    Bob Sender <bob@example.org>"),
            QStringLiteral("Date:    Tue, 22 Dec 2026 10:00:00"),
            QStringLiteral("Subject: Print me"), QStringLiteral(" "), QStringLiteral(" ") }));
    QCOMPARE(first.mid(5), body);

    const QString pdf = m_folder->root() + QStringLiteral("/out.pdf");
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    // The progress window takes over the printer and is given the same lines as the print command,
    // but this time they are really drawn, into a PDF file.
    TPrintProgress progress(std::move(printer), w->linesToPrint(), w->Memo->font(), w);
    progress.printModal();
    QCOMPARE(progress.outcome(), TPrintProgress::Outcome::Printed);
    QVERIFY(progress.job().pages() >= 2);
    const QStringList text = pdfText(pdf);
    // pdfText() drops blank lines, so indexes 0 and 2 are the first and third heading lines.
    QCOMPARE(text.value(0), QStringLiteral("From:    Bob Sender <bob@example.org>"));
    QCOMPARE(text.value(2), QStringLiteral("Subject: Print me"));
    for (const QString &line : body)
        QVERIFY2(text.contains(line), qPrintable(line));
}

void TestMessageWindow::uuDecodesTheMessage()
{
    start();
    // The encoded block follows a header and a line of ordinary text, so the decoder has to find
    // its beginning by itself.
    addMail(1, QStringLiteral("uu"), 'V',
        { QStringLiteral("H: v"), QString(), QStringLiteral("Here it comes:"),
            QStringLiteral("begin 644 hello.txt"),
            QStringLiteral("82&5L;&\\L('5U96YC;V1E9\"!W;W)L9\"$*"), QStringLiteral("`"),
            QStringLiteral("end") });
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    // The current folder belongs to the whole process, so decoding into another folder must not
    // leave it changed.
    const QString before = QDir::currentPath();
    int runs = 0;
    ModalScript script({ [&](QWidget *modal) {
        auto *form = qobject_cast<TUUDecodeForm *>(modal);
        QVERIFY(form);
        // The close button is enabled only after a while, so the check keeps events running until
        // then. Clicking earlier would do nothing.
        QTRY_VERIFY(form->closeButton()->isEnabled());
        ++runs;
        form->closeButton()->click();
    } });
    w->UUDecodeMessage();
    QCOMPARE(runs, 1);
    const QString folder = ProgramFolder::filePath(QStringLiteral("uucode"));
    QCOMPARE(
        fileBytes(folder + QStringLiteral("/hello.txt")), QByteArray("Hello, uuencoded world!\n"));
    // The text handed to the decoder is kept beside the result, with its lines ended by a carriage
    // return and a line feed.
    QVERIFY(
        fileBytes(folder + QStringLiteral("/mavreltemp.uue")).contains("begin 644 hello.txt\r\n"));
    QCOMPARE(QDir::currentPath(), before);
}

void TestMessageWindow::viewAttachmentAndHtmlOnlyMessage()
{
    start();
    const int html
        = addAttachment(QStringLiteral("message.html"), QStringLiteral("text/html"), "<p>Hi</p>");
    addMail(1, QStringLiteral("html only"), 'U',
        { QStringLiteral("Content-Type: text/html"), QString(), QStringLiteral("Hi") }, html, html);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    // The readable text is shown, the page itself is offered through "View".
    QCOMPARE(w->displayedLines(), QStringList { QStringLiteral("Hi") });
    QList<int> viewed;
    // The replacement notes which attachment was asked for, so no outside viewer is started.
    w->viewAttachment = [&](int n) { viewed.append(n); };
    w->AttachList->clearSelection();
    // With no row selected the button has to do nothing.
    w->ViewBtn->click();
    QVERIFY(viewed.isEmpty());
    w->AttachList->setCurrentRow(0);
    w->ViewBtn->click();
    // What is passed on is the attachment's number and not its row, which would be 0.
    QCOMPARE(viewed, QList<int> { html });
}

void TestMessageWindow::dragGivesTheAttachmentFile()
{
    start();
    const int n = addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "drag me");
    addMail(1, QStringLiteral("drag"), 'U', { QStringLiteral("x") }, n, n);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    // This only shows that a drag may start. The data a drop would receive is asked of the model
    // directly, so no mouse drag has to be played through.
    QVERIFY(w->AttachList->dragEnabled());
    // What a drag takes: the list model asks its view.
    std::unique_ptr<QMimeData> data(
        w->AttachList->model()->mimeData({ w->AttachList->model()->index(0, 0) }));
    QVERIFY(data);
    QCOMPARE(data->urls().size(), 1);
    const QString file = data->urls().first().toLocalFile();
    // The file offered to the drop target must already hold the full contents when the data is
    // asked for.
    QCOMPARE(fileBytes(file), QByteArray("drag me"));
    TMIMEAttachment record;
    m_main.session().attachments().ReadAttachment(n, record);
    QVERIFY(file != record.Location); // a copy: the drop target cannot take the store's file
}

void TestMessageWindow::keysAndLinks()
{
    start();
    QStringList longText { QStringLiteral("H: v"), QString(),
        QStringLiteral("Visit https://example.org/page, please.") };
    // 200 lines make the text longer than the view, so that the space key has something to scroll
    // through.
    for (int i = 0; i < 200; ++i)
        longText.append(QStringLiteral("line %1").arg(i));
    addMail(1, QStringLiteral("b second"));
    addMail(1, QStringLiteral("a first"), 'U', longText);
    TMailboxForm *box = mailboxWindow(1);
    box->Viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    TViewMailForm *w = openRow(box, 0);
    QVERIFY(w);
    QStringList links;
    w->openLink = [&](const QString &url) { links.append(url); };
    w->Memo->setFocus();
    // The link areas are filled in after the text is loaded, so the check waits for the first of
    // them before it is clicked.
    QTRY_VERIFY(!w->Memo->linkRegions().isEmpty());
    const TSVLinkRegion link = w->Memo->linkRegions().first();
    // The click lands in the middle of the link's area and goes to the viewport, whose coordinates
    // the area uses.
    QTest::mouseClick(w->Memo->viewport(), Qt::LeftButton, {},
        QPoint((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2));
    // The comma after the address in the text is not part of the link.
    QCOMPARE(links, QStringList { QStringLiteral("https://example.org/page") });

    QScrollBar *bar = w->Memo->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(w->Memo, Qt::Key_Space);
    // The first press of the space key scrolls and must not change the message yet.
    QVERIFY(bar->value() > 0);
    QCOMPARE(w->Subject->text(), QStringLiteral("a first"));
    // Space is pressed until the bar stands at its end. Arriving there still shows the first
    // message, and only the next press moves on.
    while (bar->value() < bar->maximum())
        QTest::keyClick(w->Memo, Qt::Key_Space);
    QCOMPARE(w->Subject->text(), QStringLiteral("a first"));
    QTest::keyClick(w->Memo, Qt::Key_Space); // at the end: the next message
    QCOMPARE(w->Subject->text(), QStringLiteral("b second"));

    QPointer<TViewMailForm> guard(w);
    // The delete key in the text view moves the shown message to the trash, and the window closes
    // with it.
    QTest::keyClick(w->Memo, Qt::Key_Delete);
    settle();
    QVERIFY(!guard);
    QCOMPARE(subjectsOf(store(), 3), QStringList { QStringLiteral("b second") });
}

void TestMessageWindow::menusAndTexts()
{
    start();
    // Mailbox 4 holds pending messages, so the command to edit one should be enabled in the menu.
    addMail(4, QStringLiteral("pending"));
    TViewMailForm *w = openRow(mailboxWindow(4), 0);
    QVERIFY(w);
    const QList<MergedMenu> merged = w->mergedMenus();
    // The two menus are placed in the main window's bar by their group numbers, so these are
    // checked along with the titles.
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged[0].group, 1);
    QCOMPARE(merged[0].menu->title(), QStringLiteral("&Edit"));
    QCOMPARE(merged[1].group, 4);
    QCOMPARE(merged[1].menu->title(), QStringLiteral("&Message"));

    // Turns each action into one string of text, shortcut and status tip, ending in "on" when
    // enabled and in the tool tip when not. A separator becomes a dash, so the order of the groups
    // is compared too.
    const auto rows = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                out.append(QStringLiteral("-"));
                continue;
            }
            QString row = a->text() + u'|' + a->shortcut().toString() + u'|' + a->statusTip() + u'|'
                + (a->isEnabled() ? QStringLiteral("on") : a->toolTip());
            out.append(row);
        }
        return out;
    };
    QCOMPARE(rows(w->EditMenu),
        QStringList({ QStringLiteral("&Copy|Ctrl+C||on"), QStringLiteral("Select &All|||on") }));
    // A pending message: Edit Pending is on.
    QCOMPARE(rows(w->MessageMenu),
        QStringList({ QStringLiteral("&Next|F9||on"), QStringLiteral("&Previous|F10||on"),
            QStringLiteral("-"), QStringLiteral("&Reply...|Ctrl+R||on"),
            QStringLiteral("&Forward...|Ctrl+F||on"), QStringLiteral("Redirect...|||on"),
            QStringLiteral("-"), QStringLiteral("&Delete|Ctrl+D||on"),
            QStringLiteral("&Transfer...|Ctrl+T|Transfer to a different mailbox|on"),
            QStringLiteral("&Save...|Ctrl+S|Save message text to a file|on"),
            QStringLiteral("&Print...|||on"), QStringLiteral("-"),
            QStringLiteral("Edit Pending...||Edit pending message|on"),
            QStringLiteral("UUDecode message|||on") }));

    QCOMPARE(w->Label1->text(), QStringLiteral("From:"));
    QCOMPARE(w->Label2->text(), QStringLiteral("Date:"));
    QCOMPARE(w->Label3->text(), QStringLiteral("Subject:"));
    QCOMPARE(w->Panel2->height(), 54);
    QCOMPARE(w->Panel1->text(), QStringLiteral("Message Attachments"));
    QCOMPARE(w->Panel1->height(), 22);
    QCOMPARE(w->ViewBtn->text(), QStringLiteral("View"));
    QCOMPARE(w->SaveBtn->text(), QStringLiteral("Save"));
    QCOMPARE(w->minimumSize(), QSize(365, 300));
    QCOMPARE(HelpContextOf(w), 17);
    // The hints are stored as a property with two parts divided by a bar. For the attachment list,
    // the part before the bar is also its tool tip.
    const auto hint = [](QWidget *widget) { return widget->property("hint").toString(); };
    QCOMPARE(
        hint(w->Panel1), QStringLiteral("| Hold the left mouse button down to resize the panels"));
    QCOMPARE(hint(w->AttachList),
        QStringLiteral(
            " Click on an attachment to highlight it| Click on an attachment to highlight it"));
    QCOMPARE(hint(w->ViewBtn), QStringLiteral("| View the highlighted attachment"));
    QCOMPARE(hint(w->SaveBtn), QStringLiteral("| Save the highlighted attachment"));
    QCOMPARE(w->AttachList->toolTip(), QStringLiteral(" Click on an attachment to highlight it"));
    QCOMPARE(w->Memo->font().family(), QStringLiteral("Courier New"));
    // The size is set in pixels, so it does not vary with the resolution of the screen.
    QCOMPARE(w->Memo->font().pixelSize(), 13);
    // A new window before it loads anything.
    TViewMailForm fresh(m_main.session());
    QCOMPARE(fresh.windowTitle(), QStringLiteral("-"));
    // A window that was never shown has no visible children, so isVisible() would pass in any
    // case. Asking relative to the window tells whether the panel itself is hidden.
    QVERIFY(!fresh.AttachmentPanel->isVisibleTo(&fresh));
}

void TestMessageWindow::splitterResizesThePanel()
{
    start();
    const int n = addAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x");
    addMail(1, QStringLiteral("split"), 'U', { QStringLiteral("x") }, n, n);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    QCOMPARE(w->AttachmentPanel->height(), 119);
    QTest::mousePress(w->Panel1, Qt::LeftButton, {}, QPoint(50, 10));
    // The event is built by hand so that it carries the held left button. The move from 10 to -20
    // is 30 pixels up, and the panel grows from 119 to 149.
    QMouseEvent up(QEvent::MouseMove, QPointF(50, -20), w->Panel1->mapToGlobal(QPointF(50, -20)),
        Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w->Panel1, &up);
    QCOMPARE(w->AttachmentPanel->height(), 149);
    // Dragging far below the window would make the height negative, so it stops at 22, the height
    // of the bar.
    QMouseEvent down(QEvent::MouseMove, QPointF(50, 1000),
        w->Panel1->mapToGlobal(QPointF(50, 1000)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w->Panel1, &down);
    QCOMPARE(w->AttachmentPanel->height(), 22); // never below the bar itself
    QTest::mouseRelease(w->Panel1, Qt::LeftButton, {}, QPoint(50, 10));
    // Once the button is released a move carries no button and must leave the height alone.
    QMouseEvent after(QEvent::MouseMove, QPointF(50, -50), w->Panel1->mapToGlobal(QPointF(50, -50)),
        Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(w->Panel1, &after);
    QCOMPARE(w->AttachmentPanel->height(), 22);
}

void TestMessageWindow::screenshot()
{
    start();
    // The two large attachments are 250 kilobytes and 3 megabytes, so both units of the size text
    // appear in the picture.
    const int a = addAttachment(QStringLiteral("holiday photo.jpg"), QStringLiteral("image/jpeg"),
        QByteArray(250 * 1024, 'j'), QStringLiteral("The beach"));
    addAttachment(QStringLiteral("minutes.pdf"), QStringLiteral("application/pdf"),
        QByteArray(3 * 1048576, 'p'));
    const int c = addAttachment(QString(), QStringLiteral("text/plain"), "notes");
    addMail(1, QStringLiteral("Photos from the trip"), 'U',
        { QStringLiteral("H: v"), QString(), QStringLiteral("Hi Ann,"), QString(),
            QStringLiteral("the photos are attached; the rest are on"),
            QStringLiteral("https://photos.example.org/trip/2026 (album \"beach\")."), QString(),
            QStringLiteral("\tSee you soon,"), QStringLiteral("\tBob") },
        a, c);
    TViewMailForm *w = openRow(mailboxWindow(1), 0);
    QVERIFY(w);
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    QVERIFY(sub);
    sub->setGeometry(350, 0, 640, 520);
    w->AttachList->setCurrentRow(1);
    // The link's area is filled in later than the text, so the picture is taken only once it is
    // there.
    QTRY_VERIFY(!w->Memo->linkRegions().isEmpty());
    // Select the link as a user would drag over it.
    w->Memo->setSelection({ 3, 0 }, { 3, 32 });
    QCoreApplication::processEvents();
    const QImage shot = m_main->grab().toImage();
    QVERIFY(!shot.isNull());
    // Written to $MAVREL_SCREENSHOTS when set.
    const QString dir = qEnvironmentVariable("MAVREL_SCREENSHOTS");
    // Without the variable the picture is still made and checked, but no file is written.
    if (!dir.isEmpty()) {
        // Creates the folder with any parents it lacks, since saving the picture would fail
        // without it.
        QDir().mkpath(dir);
        QVERIFY(shot.save(QDir(dir).filePath(QStringLiteral("messagewindow.png"))));
    }
}

QTEST_MAIN(TestMessageWindow)
#include "tst_messagewindow.moc"
