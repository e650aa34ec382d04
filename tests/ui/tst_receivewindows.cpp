// The check-mail command through the real windows on the offscreen platform: the passes over
// the accounts, the "Getting Mail" window, sounds and notices, the kill file, Stop, the
// password prompt, the error boxes, certificates and the filter run afterwards.

#include "core/addrbook/addressbook.h"
#include "core/net/getmail.h"
#include "core/net/uidlmanager.h"
#include "core/settings/passwords.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/workflow/wordlist.h"
#include "dovecotfixture.h"
#include "fakepop3server.h"
#include "mainwindowstarter.h"
#include "modalcloser.h"
#include "receivetestkit.h"
#include "sessionwindow.h"
#include "tempprogramfolder.h"
#include "tempstore.h"
#include "ui/main/childwindow.h"
#include "ui/main/mainwindow.h"
#include "ui/receive/getmailform.h"
#include "ui/receive/passworddlg.h"
#include "ui/receive/waveplayer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace ReceiveTestKit;

namespace {

// Answers every modal window of a check without blocking the test: watches the "Getting
// Mail" windows, types the password, records and closes the message boxes.
class ModalWatcher : public ModalCloser
{
public:
    // One "Getting Mail" window as the watcher saw it. The lists take a new entry when the shown
    // text changes, so a status that is repainted with the same words counts once.
    struct Pass
    {
        // Number of the account the pass belongs to: 0 is the main account, 1 and up are extra
        // accounts. It stays -1 until watch() fills it in.
        int account = -1;
        QStringList statuses;
        QStringList left;
        bool sawCaption = false;
    };
    // Passes in the order their windows were shown. startWindow() does not clear this list, so a
    // pass run during start-up would add to the sizes the tests compare.
    QList<Pass> passes;
    // Tests compare these strings whole or by their start, so caption and text have to stay joined
    // by a single bar, as respond() writes them.
    QStringList boxes; // "caption|text"
    QString password; // typed into TPasswordDlg
    enum class PasswordAnswer
    {
        OK,
        Escape,
        Close
    };
    PasswordAnswer passwordAnswer = PasswordAnswer::OK;
    int passwordPrompts = 0;
    // Answer for the certificate question: Yes when true, No when false. Other message boxes are
    // closed with OK whatever this says.
    bool trustCertificates = false;
    // Emptied at the moment Stop is pressed, so a test can check for an empty string to prove that
    // the press took place.
    QString stopAtSubject; // press Stop once the window shows this subject

    // The filter sits on the application object because the check creates its windows itself, out
    // of the test's reach. Filtering there shows the watcher the Show event of any widget.
    ModalWatcher() : ModalCloser(5) { qApp->installEventFilter(this); }
    ~ModalWatcher() override { qApp->removeEventFilter(this); }

protected:
    // Every "Getting Mail" window is seen as it is shown, however short its pass.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show is delivered before the pass can finish and the window go away, so even a pass over
        // an empty mailbox gets recorded.
        if (event->type() == QEvent::Show) {
            // Passes follow one another in the same place: mark the window, not its address.
            auto *form = qobject_cast<TGetMailForm *>(watched);
            // The property lives and dies with the window. A new window that reuses a freed
            // address has no mark and is watched, while a window shown a second time is not
            // recorded twice.
            if (form && !form->property("watched").toBool()) {
                form->setProperty("watched", true);
                watch(form);
            }
        }
        // Returning false lets the event go on to its receiver. Returning true would swallow it
        // and the window would not be shown properly.
        return false;
    }

    bool respond(QWidget *modal) override
    {
        // Counted as answered but left open: this window ends with its pass, and closing it here
        // would disturb the check under test.
        if (qobject_cast<TGetMailForm *>(modal))
            return true;
        // The text is typed before the answer is given, so OK sends whatever the test put in
        // password, including an empty string. The prompt is counted for all three answers.
        if (auto *dlg = qobject_cast<TPasswordDlg *>(modal)) {
            ++passwordPrompts;
            dlg->Password->setText(password);
            if (passwordAnswer == PasswordAnswer::Escape)
                QTest::keyClick(dlg->Password, Qt::Key_Escape);
            else if (passwordAnswer == PasswordAnswer::Close)
                dlg->close();
            else
                dlg->OKBtn->click();
            return true;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Recorded before the click, since the click ends the box's modal loop and the box may
            // be gone soon after.
            boxes << box->windowTitle() + u'|' + box->text();
            // The certificate question is told apart by its object name, because it offers Yes and
            // No where the other boxes are expected to have an OK button. A box without the
            // expected button would give a null pointer here.
            if (box->objectName() == QLatin1String("TrustCertificateBox"))
                box->button(trustCertificates ? QMessageBox::Yes : QMessageBox::No)->click();
            else
                box->button(QMessageBox::Ok)->click();
            return true;
        }
        return false;
    }

private:
    void watch(TGetMailForm *form)
    {
        passes.append(Pass());
        // The lambda below keeps the index and not the reference p: appending a later pass may
        // move the list's elements, which would leave a stored reference dangling.
        const qsizetype index = passes.size() - 1;
        Pass &p = passes[index];
        p.account = form->pass()->account().Number;
        p.sawCaption = form->windowTitle() == QLatin1String("Getting Mail")
            && form->Stop->text() == QLatin1String("Stop");
        // Every change of the pass shown at once, so that each status can be seen.
        form->setUpdateInterval(0);
        // Using this as the context object drops the connection when the watcher is destroyed, so
        // the lambda cannot run on a dead watcher.
        connect(form->pass(), &TReceivePass::viewChanged, this, [this, form, index] {
            Pass &q = passes[index];
            // Only a text that differs from the last one is added. "A, A, B, A" is therefore kept
            // as "A, B, A", which preserves the order of changes.
            if (q.statuses.isEmpty() || q.statuses.constLast() != form->Status->text())
                q.statuses << form->Status->text();
            if (q.left.isEmpty() || q.left.constLast() != form->MessagesLeft->text())
                q.left << form->MessagesLeft->text();
            if (!stopAtSubject.isEmpty() && form->Subject->text() == stopAtSubject) {
                // Cleared before the click because the click may itself change the view and enter
                // this lambda again. With the subject still set, Stop would be pressed a second
                // time.
                stopAtSubject.clear();
                form->Stop->click();
            }
        });
    }
};

// A player program on the PATH that ends with exitCode.
class FakePlayers
{
public:
    // Puts a small shell script named pw-play in a temporary folder and that folder at the head of
    // the PATH, so a lookup by name finds the script before an installed player.
    explicit FakePlayers(int exitCode = 0)
    {
        m_oldPath = qgetenv("PATH");
        QFile f(program());
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n");
            f.close();
        }
        // Without the owner's execute permission the script could not be started, and the tests
        // would see a failed start instead of the chosen exit code.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + m_oldPath);
    }
    // The destructor body runs before the members are destroyed, so the PATH is restored while the
    // folder still exists.
    ~FakePlayers() { qputenv("PATH", m_oldPath); }

    // Full path of the script, which is also what soundsStarted() expects as the program of a
    // start.
    QString program() const { return dir.filePath(QStringLiteral("pw-play")); }

    // Initialised before the constructor body runs, which is why program() can already be used
    // there.
    QTemporaryDir dir;

private:
    QByteArray m_oldPath;
};

// The sound files the window's player started a program for, in order; a start through any
// program but `player` is marked. Taken from the player's own signal, not from what the
// programs did: each sound stops the program of the one before, which under load may not
// have run at all by then.
QStringList soundsStarted(const QSignalSpy &started, const QString &player)
{
    // A start through another program adds an extra entry after the file name. A list expected to
    // hold just "NewMail.wav" then fails the comparison and shows which program was used.
    QStringList names;
    for (const QList<QVariant> &call : started) {
        names << QFileInfo(call.at(0).toString()).fileName();
        if (call.at(1).toString() != player)
            names << QStringLiteral("(through %1)").arg(call.at(1).toString());
    }
    return names;
}

// The files hold a few header bytes and no sound. That is enough here, because the script of
// FakePlayers exits without reading them.
void writeSounds()
{
    for (const char *name : { "NewMail.wav", "NoMail.wav" }) {
        QFile f(ProgramFolder::filePath(QLatin1String(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write("RIFF....WAVEfmt ");
    }
}

// Found by object name, so renaming the action in the window makes this return null and the tests
// that trigger it crash.
QAction *checkMailItem(TMailMainForm *window)
{
    return window->findChild<QAction *>(QStringLiteral("CheckMail2"));
}

QToolButton *checkMailButton(TMailMainForm *window)
{
    return window->findChild<QToolButton *>(QStringLiteral("CheckMailBtn"));
}

// Mailbox 1 is the inbox; the filter test passes 5 to read the mailbox it adds. Subjects come back
// in the mailbox's own order, which the callers compare exactly.
QStringList inboxSubjects(TMailMainForm *window, int n = 1)
{
    return subjectsOf(window->session().mailbox(), n);
}

// Looks through the child windows for one that shows mailbox 1. The cast gives null for child
// windows that do not show a mailbox, and these are passed over.
bool inboxWindowOpen(TMailMainForm *window)
{
    for (QMdiSubWindow *sub : window->childWindows()) {
        auto *commands = dynamic_cast<MailboxWindowCommands *>(childWindowOf(sub));
        if (commands && commands->mailboxNumber() == 1)
            return true;
    }
    return false;
}

// The user "joe" and the default password "secret" also appear in the scripts of
// errorBoxes_data(), so a change here must be made there too. An empty password makes the check
// open the prompt.
void setMainAccount(TSettings &settings, const QString &host, quint16 port,
    bool deleteFromHost = true, const QString &password = QStringLiteral("secret"))
{
    settings.Name = QStringLiteral("Joe Example");
    settings.ID = QStringLiteral("joe");
    settings.RetAddress = QStringLiteral("joe@example.org");
    settings.SMTPServer = QStringLiteral("127.0.0.1");
    settings.POP3Server = host;
    settings.POP3Port = port;
    settings.POP3Password = password;
    settings.DeleteFromHost = deleteFromHost;
}

// The index i is also the account number a pass reports and the number in its list file: extra
// account 2 gives Pass::account 2 and uidl2.lst.
void setExtraAccount(TSettings &settings, int i, const QString &host, quint16 port, bool use = true)
{
    TMultiPOPEntry &e = settings.MultiPOP[i];
    e.Use = use;
    e.Server = host;
    e.Port = port;
    e.UserID = QStringLiteral("joe");
    e.Password = QStringLiteral("secret");
    e.DeleteFromHost = true;
}

} // namespace

class tst_ReceiveWindows : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and mail folders of one test. It is made anew in init(), so stored
    // messages and lists of seen mail do not carry over to the next test.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<ModalWatcher> m_watcher;
    // What the test sets before the window starts, saved as it starts.
    TSettings m_settings;
    // Called with each receive client of the window before its run.
    std::function<void(GetMail *)> m_clientSetup;

    // The main window after its start-up work, with the settings saved before it starts.
    SessionWindow startWindow()
    {
        // The window reads its settings from the store, so changes made to m_settings after this
        // call do not reach it. Tests must set up accounts before calling startWindow().
        SaveSettings(m_settings, SettingsStore::instance());
        SessionWindow window = makeMainWindow();
        // Handed over before the window is shown, so that a receive client created during the
        // start-up work would get the setup as well.
        window->setReceiveClientSetup(m_clientSetup);
        showAndWaitForStartup(*window);
        // Boxes closed during start-up are forgotten, and the tests count just those that the
        // check itself brings up.
        m_watcher->boxes.clear();
        return window;
    }

private slots:
    // Runs before each test and each data row. When the folder is not valid, QVERIFY fails and Qt
    // Test skips the test function itself.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
        m_watcher = std::make_unique<ModalWatcher>();
        m_settings = TSettings();
        m_clientSetup = {};
    }

    // The main window is a local of the test function and is already destroyed here, so the folder
    // is not removed from under a window that may still write to it.
    void cleanup()
    {
        m_watcher.reset();
        m_folder.reset();
    }

    void theWindowsLook()
    {
        ReceiveStoreFixture env;
        TReceiveAccount account;
        account.Server = QStringLiteral("127.0.0.1");
        // The pass is built but not run, so no server is needed. The checks below see the form as
        // it looks at the very start.
        TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, {});
        TGetMailForm form(pass);
        QCOMPARE(form.windowTitle(), QStringLiteral("Getting Mail"));
        QCOMPARE(form.Status->text(), QStringLiteral("Connecting to 127.0.0.1"));
        QVERIFY(form.Status->font().bold());
        QCOMPARE(form.StatusBk->width() - 2, 245);
        // The bar has no width before the first progress, while its background already has its
        // full size.
        QCOMPARE(form.StatusBar->width(), 0);
        QCOMPARE(form.Stop->text(), QStringLiteral("Stop"));
        // Without a close button the user ends a pass through Stop, which lets the current message
        // be finished first.
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        TPasswordDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Password"));
        QCOMPARE(dlg.Password->echoMode(), QLineEdit::Password);
        QVERIFY(dlg.findChild<QLabel *>()->text() == QStringLiteral("Please enter your password:"));
    }

    // Three servers serve four configured accounts: main, 2, 3 and 4. Account 3 shares its server
    // with account 4 but is switched off, so a pass made for it by mistake would show up as a
    // fourth pass and a uidl3.lst.
    void mainAndExtraAccountsTwoAndFour()
    {
        auto a = DovecotFixture::started(), b = DovecotFixture::started(),
             c = DovecotFixture::started();
        for (const auto *d : { a.get(), b.get(), c.get() })
            QVERIFY2(d->isRunning(), qPrintable(d->error()));
        a->addMessage(message(1, 3000));
        a->addMessage(message(2, 9000, true));
        b->addMessage(message(3, 3000));
        c->addMessage(message(4, 3000));
        c->addMessage(message(5, 3000, false, "Mary Q. Public <mary@example.org>"));
        setMainAccount(m_settings, a->host(), a->pop3Port());
        setExtraAccount(m_settings, 2, b->host(), b->pop3Port());
        setExtraAccount(m_settings, 3, c->host(), c->pop3Port(), false); // configured, not in use
        setExtraAccount(m_settings, 4, c->host(), c->pop3Port());
        m_settings.AutoCheckMinutes = 7;
        writeSounds();
        FakePlayers players;
        auto window = startWindow();
        const int bookBefore = window->session().addressBook().NumEntries();
        // Made after start-up, so that the list holds the sounds of the check alone.
        QSignalSpy sounds(window->findChild<TWavePlayer *>(QStringLiteral("MediaPlayer1")),
            &TWavePlayer::started);

        // The check runs to its end inside trigger(), with the watcher answering windows from
        // within the nested event loops. The results can be compared as soon as it returns.
        checkMailItem(window.get())->trigger();

        QVERIFY2(m_watcher->boxes.isEmpty(), qPrintable(m_watcher->boxes.join(u'\n')));
        QCOMPARE(m_watcher->passes.size(), 3);
        QCOMPARE(m_watcher->passes[0].account, 0);
        QCOMPARE(m_watcher->passes[1].account, 2);
        QCOMPARE(m_watcher->passes[2].account, 4);
        QVERIFY(m_watcher->passes[0].sawCaption);
        QVERIFY(m_watcher->passes[0].statuses.contains(QStringLiteral("Logged in to server.")));
        QVERIFY(m_watcher->passes[0].statuses.contains(QStringLiteral("Getting Message")));
        // The label is blank before the count is known, then reads 2 and 1 for the two messages on
        // the first server, and is blank again at the end instead of showing 0.
        QCOMPARE(m_watcher->passes[0].left,
            QStringList({ QString(), QStringLiteral("Messages left: 2"),
                QStringLiteral("Messages left: 1"), QString() }));
        QCOMPARE(inboxSubjects(window.get()),
            QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 2"),
                QStringLiteral("Message 3"), QStringLiteral("Message 4"),
                QStringLiteral("Message 5") }));
        const QString dir = window->session().mailbox().MailBoxDirectory();
        for (const char *name : { "uidl.lst", "uidl2.lst", "uidl4.lst" })
            QVERIFY2(QFile::exists(dir + QLatin1String(name)), name);
        QVERIFY(!QFile::exists(dir + QStringLiteral("uidl3.lst")));
        // All three accounts in use delete from the host, so the five messages must be gone from
        // the servers once they are stored.
        QCOMPARE(a->messageCount() + b->messageCount() + c->messageCount(), 0);
        QVERIFY(inboxWindowOpen(window.get()));
        QCOMPARE(window->notice(), QStringLiteral("You have new mail waiting."));
        // The sound is given once per pass with new mail, not once per message: five messages in
        // three passes make three sounds.
        QCOMPARE(soundsStarted(sounds, players.program()),
            QStringList({ QStringLiteral("NewMail.wav"), QStringLiteral("NewMail.wav"),
                QStringLiteral("NewMail.wav") }));
        // The countdown restarts with six counts for each minute of AutoCheckMinutes: 7 minutes
        // give 42.
        QCOMPARE(window->CheckCountdown, 7 * 6);
        // Every sender with a first and a last name went to the address book.
        QCOMPARE(window->session().addressBook().NumEntries(), bookBefore + 5);
        // The last word is taken as the last name and the rest as the first name, so "Mary Q.
        // Public" is filed as "Mary Q." and "Public".
        QVERIFY(window->session().addressBook().FindEntry(QStringLiteral("Mary Q."),
                    QStringLiteral("Public"), QStringLiteral("mary@example.org"))
            > 0);
    }

    // The sender passed to the check decides whether an empty result is reported. Just the menu
    // item, an explicit request by the user, gives the sound and the notice.
    void noMailFeedback_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("feedback");
        QTest::newRow("menu item: NoMail.wav and the notice after each pass") << "menu" << true;
        QTest::newRow("toolbar button: neither") << "toolbar" << false;
        QTest::newRow("timer / start-up (main window): neither") << "window" << false;
    }

    void noMailFeedback()
    {
        QFETCH(QString, sender);
        QFETCH(bool, feedback);
        // Nothing new anywhere: the main account, extra accounts 1 and 5.
        FakePop3Server a, b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        a.setMailbox({});
        b.setMailbox({});
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), a.port());
        setExtraAccount(m_settings, 1, QStringLiteral("127.0.0.1"), b.port());
        // Accounts 1 and 5 use the same server, which is enough because both find it empty. With
        // the main account that makes three passes and, for the menu item, three sounds.
        setExtraAccount(m_settings, 5, QStringLiteral("127.0.0.1"), b.port());
        writeSounds();
        FakePlayers players;
        auto window = startWindow();
        QSignalSpy sounds(window->findChild<TWavePlayer *>(QStringLiteral("MediaPlayer1")),
            &TWavePlayer::started);
        if (sender == QLatin1String("menu"))
            checkMailItem(window.get())->trigger();
        else if (sender == QLatin1String("toolbar"))
            checkMailButton(window.get())->click();
        else
            window->CheckMail2Click(window.get());
        QCOMPARE(m_watcher->passes.size(), 3);
        QVERIFY(m_watcher->boxes.isEmpty());
        QVERIFY(!inboxWindowOpen(window.get()));
        // The check has ended: every sound it was to give has been started by now.
        if (feedback) {
            QCOMPARE(soundsStarted(sounds, players.program()),
                QStringList({ QStringLiteral("NoMail.wav"), QStringLiteral("NoMail.wav"),
                    QStringLiteral("NoMail.wav") }));
            QCOMPARE(window->notice(), QStringLiteral("You have no new mail waiting."));
        } else {
            // The silence covers the notice too: it stays empty and does not say that there is no
            // mail.
            QCOMPARE(soundsStarted(sounds, players.program()), QStringList());
            QCOMPARE(window->notice(), QString());
        }
    }

    // In the first row the player would succeed, so the beep can come only from the missing file.
    // In the second the file exists and the player exits with 1.
    void soundFallsBackToBeep_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("playerExit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing NewMail.wav") << false << 0 << "no such file";
        QTest::newRow("player fails") << true << 1 << "the player failed";
    }

    void soundFallsBackToBeep()
    {
        QFETCH(bool, withFile);
        QFETCH(int, playerExit);
        QFETCH(QString, reason);
        FakePop3Server server;
        QVERIFY(server.start());
        server.setMailbox({ { message(1, 1000), "u1" } });
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), server.port());
        if (withFile)
            writeSounds();
        FakePlayers players(playerExit);
        auto window = startWindow();
        auto *player = window->findChild<TWavePlayer *>(QStringLiteral("MediaPlayer1"));
        QVERIFY(player);
        QSignalSpy beeps(player, &TWavePlayer::beeped);
        checkMailButton(window.get())->click();
        QCOMPARE(inboxSubjects(window.get()).size(), 1);
        // A missing file can beep during the check, but a failed player is noticed after its
        // process ends. The size is tested first because wait() reports new signals and would time
        // out on one that has already arrived.
        QVERIFY(beeps.size() == 1 || beeps.wait(5000));
        QCOMPARE(
            QFileInfo(beeps.first().at(0).toString()).fileName(), QStringLiteral("NewMail.wav"));
        QCOMPARE(beeps.first().at(1).toString(), reason);
        QCOMPARE(window->notice(), QStringLiteral("You have new mail waiting."));
    }

    // A killed message is deleted only where the server gives UIDLs. Otherwise it is skipped and
    // stays on the server.
    void killFile_data()
    {
        QTest::addColumn<bool>("uidlServer");
        QTest::newRow("UIDL server (dovecot): deleted, not stored") << true;
        QTest::newRow("server without UIDL: left on the server") << false;
    }

    void killFile()
    {
        QFETCH(bool, uidlServer);
        std::unique_ptr<DovecotFixture> d;
        FakePop3Server fake;
        // The address has PILLS in capitals and the kill word below has EXAMPLE in capitals, so
        // they match only when case is ignored.
        const QByteArray spam
            = message(2, 4000, true, "Cheap Pills <offers@PILLS.example>", "X-UIDL: k2\r\n");
        if (uidlServer) {
            d = DovecotFixture::started();
            QVERIFY2(d->isRunning(), qPrintable(d->error()));
            d->addMessage(message(1, 2000));
            d->addMessage(spam);
            // The account keeps its mail on the server, so the deletion seen below is the work of
            // the kill file and not of the account's setting.
            setMainAccount(m_settings, d->host(), d->pop3Port(), false);
        } else {
            QVERIFY(fake.start());
            fake.setMailbox(
                { { message(1, 2000, false, {}, "X-UIDL: k1\r\n"), "k1" }, { spam, "k2" } }, false);
            setMainAccount(m_settings, QStringLiteral("127.0.0.1"), fake.port(), false);
        }
        m_settings.UseKillFile = true;
        auto window = startWindow();
        // Written after the window has started, since its path comes from the window's mailbox
        // folder. The check therefore has to pick up the list as it is at that time.
        QVERIFY(WordList::write(killFileName(window->session().mailbox().MailBoxDirectory()),
            { QStringLiteral("pills.EXAMPLE") }));
        checkMailItem(window.get())->trigger();
        QVERIFY(m_watcher->boxes.isEmpty());
        QCOMPARE(inboxSubjects(window.get()), QStringList({ QStringLiteral("Message 1") }));
        // value(0) gives an empty Pass when no pass took place, so the test fails on the missing
        // status instead of reading past the end of the list.
        const QStringList statuses = m_watcher->passes.value(0).statuses;
        if (uidlServer) {
            QVERIFY(statuses.contains(QStringLiteral("Deleting unwanted garbage")));
            QCOMPARE(d->messageCount(), 1); // message 1 stays (kept on the server), the spam went
        } else {
            QVERIFY(statuses.contains(QStringLiteral("Skipping unwanted garbage")));
            QCOMPARE(fake.messages().size(), 2);
            // No RETR for message 2 means that it was recognised without being fetched whole.
            QVERIFY(!fake.received().contains(QStringLiteral("RETR 2")));
        }
        // No attachment file of the spam stays behind.
        const QStringList files
            = QDir(window->session().attachments().AttachmentDirectory()).entryList(QDir::Files);
        // The index file is the one file expected in the folder, so a leftover from the spam's
        // attachment would show as a second name.
        QCOMPARE(files, QStringList({ QStringLiteral("attach.idx") }));
    }

    // The second check finds the same three messages on the server, recognises them and stores
    // nothing. The notice follows what is new to the program, not what the server holds.
    void leftOnServerNotFetchedTwice()
    {
        auto d = DovecotFixture::started();
        QVERIFY2(d->isRunning(), qPrintable(d->error()));
        d->addMessages(3, 2000);
        setMainAccount(m_settings, d->host(), d->pop3Port(), false);
        auto window = startWindow();
        checkMailItem(window.get())->trigger();
        QCOMPARE(inboxSubjects(window.get()).size(), 3);
        QCOMPARE(window->notice(), QStringLiteral("You have new mail waiting."));
        checkMailItem(window.get())->trigger();
        QCOMPARE(inboxSubjects(window.get()).size(), 3);
        QCOMPARE(d->messageCount(), 3);
        QCOMPARE(window->notice(), QStringLiteral("You have no new mail waiting."));
    }

    // The messages are large so that message 2 is still arriving when its subject appears and the
    // watcher presses Stop. Of four messages, two are stored and deleted and two remain.
    void stopDuringFetch()
    {
        auto d = DovecotFixture::started();
        QVERIFY2(d->isRunning(), qPrintable(d->error()));
        for (int i = 1; i <= 4; ++i)
            d->addMessage(message(i, 300000));
        setMainAccount(m_settings, d->host(), d->pop3Port(), true);
        auto window = startWindow();
        m_watcher->stopAtSubject = QStringLiteral("Message 2");
        checkMailItem(window.get())->trigger();
        QVERIFY(m_watcher->stopAtSubject.isEmpty());
        // The message being fetched was finished and stored, the others stay on the server.
        QCOMPARE(inboxSubjects(window.get()),
            QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 2") }));
        QCOMPARE(d->messageCount(), 2);
        QVERIFY(m_watcher->boxes.isEmpty());
        // stopAtSubject is now empty, so this check runs through and fetches the remaining two
        // without storing the first two again.
        checkMailItem(window.get())->trigger();
        QCOMPARE(inboxSubjects(window.get()).size(), 4);
        QCOMPARE(d->messageCount(), 0);
    }

    void passwordPromptAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("loginTried");
        QTest::newRow("Escape cancels the account's check")
            << int(ModalWatcher::PasswordAnswer::Escape) << false;
        QTest::newRow("closing the prompt cancels the account's check")
            << int(ModalWatcher::PasswordAnswer::Close) << false;
        QTest::newRow("OK with an empty password sends it")
            << int(ModalWatcher::PasswordAnswer::OK) << true;
    }

    // Cancelling the prompt ends the check of that account alone. Two passes are expected in all
    // rows, so the cancelled account has its window too, and the next account is still checked.
    void passwordPromptAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, loginTried);
        // The main account has no stored password; extra account 1 has one and is checked
        // whatever the prompt's answer.
        FakePop3Server a, b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        a.setMailbox({});
        b.setMailbox({});
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), a.port(), true, QString());
        setExtraAccount(m_settings, 1, QStringLiteral("127.0.0.1"), b.port());
        auto window = startWindow();
        m_watcher->password = QString();
        // The row carries the answer as an int, which is turned back into the enum here.
        m_watcher->passwordAnswer = ModalWatcher::PasswordAnswer(answer);
        checkMailItem(window.get())->trigger();
        QCOMPARE(m_watcher->passwordPrompts, 1);
        QCOMPARE(m_watcher->passes.size(), 2);
        const auto sentPass = [](const QStringList &lines) {
            for (const QString &line : lines) {
                if (line.startsWith(QLatin1String("PASS"), Qt::CaseInsensitive))
                    return true;
            }
            return false;
        };
        QCOMPARE(sentPass(a.received()), loginTried);
        if (!loginTried) {
            // Nothing at all was received, not even USER: the prompt comes before the first
            // command, and cancelling it leaves the server untouched.
            QVERIFY(a.received().isEmpty());
            QVERIFY(m_watcher->boxes.isEmpty());
        }
        QVERIFY(sentPass(b.received()));
    }

    void typedPasswordNotStored()
    {
        auto d = DovecotFixture::started();
        QVERIFY2(d->isRunning(), qPrintable(d->error()));
        d->addMessages(1, 2000);
        setMainAccount(m_settings, d->host(), d->pop3Port(), true, QString());
        auto window = startWindow();
        m_watcher->password = d->password();
        checkMailItem(window.get())->trigger();
        QCOMPARE(m_watcher->passwordPrompts, 1);
        QCOMPARE(inboxSubjects(window.get()).size(), 1);
        MailSession &session = window->session();
        // The typed password was good for the login but is not copied into the settings held in
        // memory, so a later save has nothing to write.
        QVERIFY(session.settings().POP3Password.isEmpty());
        // Whatever is saved later, the typed password is not in the settings file.
        session.saveSettings();
        QFile file(m_folder->settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The file is searched for the password as plain text and as the hex form of its scrambled
        // bytes, made with the session's own key. Looking for the plain text alone would miss a
        // scrambled copy.
        QVERIFY(!text.contains(d->password().toUtf8()));
        QVERIFY(!text.contains(
            ScramblePassword(d->password().toUtf8(), session.settings().ScrambleKey).toHex()));
        session.loadSettings();
        QVERIFY(session.settings().POP3Password.isEmpty());
    }

    // A script is a list of steps split at the bars: "S:" is a line from the server, "C:" one
    // expected from the client, CLOSE and HANG end the talk. The expected value has the
    // "caption|text" form that the watcher records.
    void errorBoxes_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("security");
        QTest::addColumn<QString>("expected");
        QTest::newRow("12 connection refused")
            << "refused" << 0
            << "Connection Rejected Error|The mail server refused the connection. Make sure that "
               "you have entered the correct value in setup for your POP3 server.";
        QTest::newRow("19 wrong password")
            << "S: +OK hi|C: USER joe|S: +OK|C: PASS secret|S: -ERR no" << 0
            << "Access Denied Error|The server rejected the login either because the user ID or "
               "password you "
               "specified is incorrect, or your account is being accessed by another program.";
        // The refused UIDL is not yet an error: the client falls back to STAT, and the box comes
        // from the refusal of that.
        QTest::newRow("13 unexpected response")
            << "S: +OK hi|C: USER joe|S: +OK|C: PASS secret|S: +OK|C: UIDL|S: -ERR|C: STAT|S: -ERR "
               "broken"
            << 0
            << "Unexpected Response Error|An unexpected response was received from the mail "
               "server. Make sure "
               "that you have entered the correct value in setup for your POP3 port.";
        QTest::newRow("17 premature disconnect")
            << "S: +OK hi|C: USER joe|CLOSE" << 0
            << "Premature Disconnect Error|The connection was unexpectedly closed by the "
               "remote server";
        QTest::newRow("8 server stops answering")
            << "S: +OK hi|C: USER joe|HANG" << 0
            << "Connect Timeout Error|The connection attempt to the server timed out.";
        QTest::newRow("20 STLS refused")
            << "S: +OK hi|C: STLS|S: -ERR not here" << 1
            << "Secure Connection Error|The server does not offer a secure connection.";
    }

    void errorBoxes()
    {
        QFETCH(QString, peer);
        QFETCH(int, security);
        QFETCH(QString, expected);
        FakePop3Server server;
        quint16 port = 0;
        if (peer == QLatin1String("refused")) {
            // Listening on an automatically chosen port finds a free one. The probe is closed at
            // the end of this block, so nothing answers there when the check connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        } else {
            QVERIFY(server.start());
            server.setScript(peer.split(u'|'));
            port = server.port();
        }
        // A short idle timeout makes the row with the silent server end soon instead of waiting
        // for the client's normal limit.
        m_clientSetup = [](GetMail *client) { client->connection().setIdleTimeout(300); };
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), port);
        m_settings.POP3Security = security;
        writeSounds();
        FakePlayers players;
        auto window = startWindow();
        checkMailItem(window.get())->trigger();
        QCOMPARE(m_watcher->passes.size(), 1);
        // Exactly one box is expected, so a failure that was reported twice, or followed by a
        // second error, would fail here.
        QCOMPARE(m_watcher->boxes, QStringList({ expected }));
        // Neither the "Getting Mail" window nor a box may be left over, since a modal window would
        // block the main window.
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(window->notice(), QStringLiteral("You have no new mail waiting."));
    }

    // A message must not be deleted from the server before it is stored. The account deletes from
    // the host, yet no DELE may be sent when writing fails.
    void storeFailureBox()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        server.setMailbox({ { message(1, 1000), "u1" }, { message(2, 1000), "u2" } });
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), server.port(), true);
        auto window = startWindow();
        // The inbox's message file cannot be written: a folder stands in its place.
        const QString mbx = window->session().mailbox().MailBoxDirectory()
            + window->session().mailbox().GetMailBoxName(1) + QStringLiteral(".mbx");
        // The file has to exist and be removed first, because a folder cannot be created under the
        // name of an existing file.
        QVERIFY(QFile::remove(mbx));
        QVERIFY(QDir().mkpath(mbx));
        checkMailItem(window.get())->trigger();
        // One box for two messages: the pass ends at the first failed store and does not report
        // the same trouble for each message.
        QCOMPARE(m_watcher->boxes.size(), 1);
        QVERIFY2(m_watcher->boxes.first().startsWith(QLatin1String("Mavrel|")),
            qPrintable(m_watcher->boxes.first()));
        QCOMPARE(server.messages().size(), 2);
        QVERIFY(!server.received().contains(QStringLiteral("DELE 1")));
        QCOMPARE(window->notice(), QStringLiteral("You have no new mail waiting."));
    }

    // Answering Yes lets the check go on and is remembered: the next check with the same window
    // connects without asking.
    void untrustedCertificateAskedOnce()
    {
        auto d = DovecotFixture::started();
        QVERIFY2(d->isRunning(), qPrintable(d->error()));
        d->addMessages(2, 2000);
        setMainAccount(m_settings, d->host(), d->pop3sPort(), true);
        m_settings.POP3Security = SecurityTls;
        auto window = startWindow();
        m_watcher->trustCertificates = true;
        checkMailItem(window.get())->trigger();
        QCOMPARE(m_watcher->boxes.size(), 1);
        QVERIFY(m_watcher->boxes.first().startsWith(QLatin1String(
            "Secure Connection Error|The server's certificate could not be verified: ")));
        // The fingerprint in the text is what lets the user compare the certificate before
        // accepting it.
        QVERIFY2(m_watcher->boxes.first().contains(d->certificateFingerprint()),
            qPrintable(m_watcher->boxes.first()));
        QCOMPARE(inboxSubjects(window.get()).size(), 2);
        d->addMessages(1, 2000);
        // Emptied so that the check for no boxes covers the second connection alone.
        m_watcher->boxes.clear();
        checkMailItem(window.get())->trigger();
        QVERIFY(m_watcher->boxes.isEmpty());
        QCOMPARE(inboxSubjects(window.get()).size(), 3);
    }

    void noPassWhileFilterRunOrCheck()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        server.setMailbox({ { message(1, 1000), "u1" } });
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), server.port(), true);
        auto window = startWindow();
        // Set by hand to stand for a filter run in progress. The check must then return without
        // opening a pass.
        window->FilterRunning = true;
        checkMailItem(window.get())->trigger();
        QCOMPARE(m_watcher->passes.size(), 0);
        window->FilterRunning = false;
        // A check asked for while one runs (the system timer keeps ticking) does nothing.
        int nested = 0;
        // Queued before the trigger because that call returns only after the check has ended. The
        // timer fires in the check's own event loop, waits for the first pass to appear and then
        // asks for another check.
        QTimer::singleShot(0, window.get(), [&] {
            QVERIFY(QTest::qWaitFor([&] { return !m_watcher->passes.isEmpty(); }, 5000));
            window->CheckMail2Click(window.get());
            ++nested;
        });
        checkMailItem(window.get())->trigger();
        // Proves that the second request was really made. A failing QVERIFY in the lambda leaves
        // only the lambda, so nested would stay 0 and this line would catch it.
        QCOMPARE(nested, 1);
        QCOMPARE(m_watcher->passes.size(), 1);
        QCOMPARE(inboxSubjects(window.get()).size(), 1);
    }

    void filtersRunAfterNewMail()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        server.setMailbox(
            { { message(1, 1000), "u1" }, { message(2, 1000), "u2" }, { message(3, 1000), "u3" } });
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), server.port(), true);
        m_settings.UseFilters = true;
        LoadSettings(m_settings, SettingsStore::instance());
        setMainAccount(m_settings, QStringLiteral("127.0.0.1"), server.port(), true);
        m_settings.UseFilters = true;
        // The part before the equals sign is the name used for the filter file below, and the part
        // after it is the title. The entry becomes mailbox 5, which is read at the end.
        m_settings.Mailboxes.append(QStringLiteral("work=Work"));
        auto window = startWindow();
        QVERIFY(WordList::write(
            filterFileName(window->session().mailbox().MailBoxDirectory(), QStringLiteral("work")),
            { QStringLiteral("message 2") }));
        // The filter runs as part of the check, so message 2 has already moved when trigger()
        // returns. Its word is in lower case while the subject has a capital.
        checkMailItem(window.get())->trigger();
        QVERIFY(m_watcher->boxes.isEmpty());
        QCOMPARE(inboxSubjects(window.get()),
            QStringList({ QStringLiteral("Message 1"), QStringLiteral("Message 3") }));
        QCOMPARE(inboxSubjects(window.get(), 5), QStringList({ QStringLiteral("Message 2") }));
        // The flag has to be cleared after the run, as a check does nothing while it is set.
        QVERIFY(!window->FilterRunning);
        QVERIFY(inboxWindowOpen(window.get()));
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The class is
// declared in a .cpp file, so its generated meta-object code has to be included at the end.
QTEST_MAIN(tst_ReceiveWindows)
#include "tst_receivewindows.moc"
