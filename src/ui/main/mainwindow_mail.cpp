// The main window's "&Mail" commands: the check over all accounts, new messages and send-queued.

#include "core/base/textlines.h"
#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/messagerecord.h"
#include "core/workflow/receiverun.h"
#include "core/workflow/sendqueue.h"
#include "ui/compose/newmessageform.h"
#include "ui/main/mainwindow.h"
#include "ui/main/startupreport.h"
#include "ui/receive/getmailform.h"
#include "ui/receive/waveplayer.h"
#include "ui/send/sendmailform.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

namespace {

void playSound(TWavePlayer *player, const QString &name)
{
    if (player)
        player->play(ProgramFolder::filePath(name));
}

// What a check shows and asks: each pass in its "Getting Mail" window, the questions and boxes
// in front of that window, and what follows a pass in the main window.
class MainWindowReceiveView final : public TReceiveRunView
{
public:
    MainWindowReceiveView(TMailMainForm *window, TWavePlayer *player)
        : m_window(window), m_player(player)
    { }

    bool filterRunning() override { return m_window->FilterRunning; }
    void runPass(TReceivePass &pass) override
    {
        TGetMailForm form(pass, m_window);
        m_shown = &form;
        form.exec();
        m_shown = nullptr;
    }
    std::optional<QString> askPassword() override
    {
        return m_shown ? m_shown->askPassword() : QString();
    }
    bool askTrustCertificate(const TCertificateInfo &info) override
    {
        return m_shown && m_shown->askTrust(info);
    }
    void showErrorBox(const QString &caption, const QString &text) override
    {
        if (m_shown)
            m_shown->showErrorBox(caption, text);
    }
    void newMail() override
    {
        m_window->OpenMailboxWindow(int(PrimaryMailbox::Inbox));
        playSound(m_player, QStringLiteral("NewMail.wav"));
        m_window->setNotice(QStringLiteral("You have new mail waiting."));
    }
    void noNewMail() override
    {
        playSound(m_player, QStringLiteral("NoMail.wav"));
        m_window->setNotice(QStringLiteral("You have no new mail waiting."));
    }
    void passOver() override
    {
        m_window->CheckCountdown = AutoCheckTicks(m_window->session().settings());
        m_window->session().loadSettings();
    }
    void filterInbox() override { m_window->FilterInbox(); }

private:
    TMailMainForm *m_window;
    QPointer<TWavePlayer> m_player;
    // The window of the pass being run.
    QPointer<TGetMailForm> m_shown;
};

// What sending the queue shows: each message in its own "Sending Message" window, the boxes in
// front of the main window, and the check that follows.
class MainWindowSendQueueView final : public TSendQueueView
{
public:
    explicit MainWindowSendQueueView(TMailMainForm *window) : m_window(window) { }

    bool filterRunning() override { return m_window->FilterRunning; }
    void showInformation(const QString &text) override
    {
        QMessageBox::information(m_window, QStringLiteral("Mavrel"), text);
    }
    void showError(const QString &text) override
    {
        QMessageBox::critical(m_window, QStringLiteral("Mavrel"), text);
    }
    bool sendMessage(const TOutgoingMessage &message) override
    {
        MailSession &session = m_window->session();
        TSendMailForm form(session.settings(), session.certificates(), m_window);
        form.SendMail1->setMessage(message);
        return form.exec() == QDialog::Accepted;
    }
    void processEvents() override { QApplication::processEvents(); }
    void checkMail() override { m_window->CheckMail2Click(m_window); }

private:
    TMailMainForm *m_window;
};

} // namespace

void TMailMainForm::CheckMail2Click(QObject *sender)
{
    // The passes are modal, but the system timer keeps ticking: a check started inside one
    // would work on the same files at the same time.
    if (m_checking)
        return;
    m_checking = true;
    struct Done
    {
        bool &checking;
        ~Done() { checking = false; }
    } done { m_checking };

    // Only the menu item gives the no-mail feedback; the toolbar button, the timer, the
    // start-up check and the windows that ask for a check do not.
    const bool menuSender = qobject_cast<QAction *>(sender) != nullptr;
    MainWindowReceiveView view(this, m_player);
    TReceiveRun run(m_session.settings(), m_session.mailbox(), m_session.attachments(),
        &m_session.addressBook(), view);
    run.certificates = m_session.certificates();
    run.configureClient = m_receiveClientSetup;
    run.run(menuSender);
}

void TMailMainForm::NewBtnClick()
{
    if (guarded())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    createComposeWindow(QStringLiteral("New Message"), QString());
    QApplication::restoreOverrideCursor();
}

QWidget *TMailMainForm::createComposeWindow(const QString &caption, const QString &to)
{
    ComposeFields fields;
    fields.to = to;
    return openComposeWindow(caption, fields);
}

TNewMessageForm *TMailMainForm::makeComposeWindow()
{
    auto *form = new TNewMessageForm(m_session);
    form->setHelpHandler(m_help);
    connect(form, &TNewMessageForm::notice, this, &TMailMainForm::setNotice);
    QPointer<TNewMessageForm> guard(form);
    form->checkMail = [this, guard] { CheckMail2Click(guard ? guard.data() : nullptr); };
    addChildWindow(form);
    form->restorePlace();
    return form;
}

TNewMessageForm *TMailMainForm::openComposeWindow(
    const QString &caption, const ComposeFields &fields)
{
    TNewMessageForm *form = makeComposeWindow();
    form->open(caption, fields);
    subWindowOf(form)->show();
    return form;
}

TNewMessageForm *TMailMainForm::openComposeRequest(const ComposeRequest &request)
{
    if (!m_startupDone) {
        // Opened with the command line's own once the start-up work is done.
        m_composeRequests += request;
        return nullptr;
    }
    TNewMessageForm *form = makeComposeWindow();
    // Shown first: the refusals of files over the limits stand in front of it.
    subWindowOf(form)->show();
    form->open(TNewMessageForm::newMessageCaption(), request);
    return form;
}

QList<TNewMessageForm *> TMailMainForm::composeWindows() const
{
    QList<TNewMessageForm *> list;
    for (QMdiSubWindow *child : childWindows()) {
        if (auto *form = qobject_cast<TNewMessageForm *>(child->widget()))
            list += form;
    }
    return list;
}

bool TMailMainForm::confirmComposeWindows()
{
    const QList<TNewMessageForm *> forms = composeWindows();
    for (TNewMessageForm *form : forms) {
        if (!form->confirmClose())
            return false;
    }
    // Each was answered: closing the windows does not ask again.
    for (TNewMessageForm *form : forms)
        form->markSaved();
    return true;
}

namespace {

const QString UnsentPrefix = QStringLiteral("unsent-");

} // namespace

QStringList TMailMainForm::saveUnsentMessages()
{
    QStringList written;
    int n = 1;
    for (TNewMessageForm *form : composeWindows()) {
        if (!form->isModified())
            continue;
        // The next free number: an earlier close-down's files are the user's until removed.
        QString path;
        do {
            path = ProgramFolder::filePath(
                UnsentPrefix + QString::number(n++) + QStringLiteral(".txt"));
        } while (QFileInfo::exists(path));
        QString error;
        if (TextLines::write(path, form->unsentLines(), &error))
            written += path;
        else
            std::fprintf(stderr, "mavrel: the text of \"%s\" could not be kept in %s: %s\n",
                qPrintable(form->windowTitle()), qPrintable(path), qPrintable(error));
        // No question either way: nobody is there to answer it.
        form->markSaved();
    }
    return written;
}

void TMailMainForm::reportUnsentMessages()
{
    const QDir folder(ProgramFolder::path());
    const QStringList names = folder.entryList(
        { UnsentPrefix + QStringLiteral("*.txt") }, QDir::Files, QDir::Name | QDir::LocaleAware);
    if (names.isEmpty())
        return;
    QStringList paths;
    for (const QString &name : names)
        paths += folder.filePath(name);
    StartupReport::add(
        QStringLiteral(
            "Messages that were being written when the program was ended are kept "
            "in these files; open one with \"Load from file...\" in a new message and delete it "
            "once it is sent:\n")
        + paths.join(u'\n'));
}

void TMailMainForm::SendQueuedBtnClick()
{
    MainWindowSendQueueView view(this);
    TSendQueueRun run(m_session.settings(), m_session.mailbox(), m_session.attachments(), view);
    run.run();
}
