#include "ui/main/mainwindow.h"

#include "core/session/mailsession.h"
#include "core/store/mailbox.h"
#include "ui/compose/newmessageform.h"
#include "ui/main/commandline.h"
#include "ui/main/decorations.h"
#include "ui/main/elidedlabel.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/settingsnotice.h"
#include "ui/main/startupreport.h"
#include "ui/receive/waveplayer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <functional>

// The steps, by the names workStep() reports:
//
// Start-up work, once, after the window is first on screen:
//   "Splash", "CatalogueList", "LoadSettings", "MailboxCatalogue",
//   "MailboxDirectory", "AddressBookDirectory", "Icons", "MimeTable",
//   "CheckCountdown", then "CheckMail2Click" (only with AutoCheckStart),
//   "RestoreOpenWindows", "SetupDialogs" (only while the account is not
//   configured) and "CommandLineCompose" (only with an address argument).
// Close-down, once, when the window closes:
//   "StoreOpenWindows", "SaveSettings", "CloseChildren", "EmptyTrash",
//   "Compact", "Release"; when the window is destroyed: "DeleteTempFiles",
//   "SaveMainFormPosition".
// Each menu item and toolbar button reports its handler's name as it runs.

namespace {

TMailMainForm *theMainForm = nullptr;

} // namespace

// Panel2: the red notice of the status bar, holding the progress bar Gauge1.
class TNoticePanel : public QFrame
{
public:
    explicit TNoticePanel(QWidget *parent, std::function<void()> onClick)
        : QFrame(parent), m_onClick(std::move(onClick))
    { }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onClick();
        QFrame::mousePressEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

TMailMainForm::TMailMainForm(MailSession &session, QWidget *parent)
    : TMailMainForm(session, Options {}, parent)
{ }

TMailMainForm::TMailMainForm(MailSession &session, const Options &options, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_options(options)
    , m_help([](QWidget *, int topic) { HelpTopic(topic); })
{
    theMainForm = this;
    InitProgramResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Mavrel"));
    setMinimumSize(500, 300);
    resize(760, 540);
    // The toolbar is fixed: no menu to hide it.
    setContextMenuPolicy(Qt::NoContextMenu);
    SetHelpContext(this, 1);
    m_messageViewFactory = [this](QWidget *) { return createMessageWindow(); };

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("ClientArea"));
    m_mdiArea->setBackground(palette().brush(QPalette::Dark));
    m_mdiArea->setActivationOrder(QMdiArea::StackingOrder);
    setCentralWidget(m_mdiArea);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &TMailMainForm::subWindowActivated);

    createMenus();
    createToolBar();
    createStatusBar();

    // Hints of every window of the program (dialogs too) go to the status line.
    qApp->installEventFilter(this);

    m_systemTimer = new QTimer(this);
    m_systemTimer->setObjectName(QStringLiteral("SystemTimer"));
    m_systemTimer->setInterval(10000);
    connect(m_systemTimer, &QTimer::timeout, this, &TMailMainForm::SystemTimerTimer);
    m_systemTimer->start();

    // A damaged mailbox is found inside a store operation: tell the user
    // once that operation is over (or in the one box of the start-up work).
    connect(&m_session.mailbox(), &TNMailBox::mailBoxDamaged, this,
        [this](const MailBoxDamage &damage) {
            if (StartupReport::gathering()) {
                StartupReport::add(damage.text(), this);
                return;
            }
            QMetaObject::invokeMethod(
                this, [this, text = damage.text()] { StartupReport::add(text, this); },
                Qt::QueuedConnection);
        });

    m_player = new TWavePlayer(this);
    m_player->setObjectName(QStringLiteral("MediaPlayer1"));

    DoFormActivate();
}

TMailMainForm::~TMailMainForm()
{
    qApp->removeEventFilter(this);
    m_closingDown = true;
    // Child windows go before the window (also when it is destroyed without having been
    // closed); the session's objects they borrow stay.
    m_mergedActions.clear();
    const QList<QMdiSubWindow *> children = m_mdiArea->subWindowList();
    for (QMdiSubWindow *child : children)
        delete child;
    destroyDown();
    CloseHelp();
    if (theMainForm == this)
        theMainForm = nullptr;
}

TMailMainForm *TMailMainForm::instance()
{
    return theMainForm;
}

QPixmap TMailMainForm::Icon(StatusIcon icon) const
{
    const auto index = static_cast<qsizetype>(icon);
    if (index < m_icons.size())
        return m_icons.at(index);
    return LoadStatusIcon(icon);
}

QPrinter *TMailMainForm::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    return m_printer.get();
}

void TMailMainForm::setMessageViewFactory(MessageViewFactory factory)
{
    m_messageViewFactory = std::move(factory);
}

void TMailMainForm::setHelpHandler(HelpHandler handler)
{
    m_help = std::move(handler);
}

void TMailMainForm::setReceiveClientSetup(std::function<void(GetMail *)> setup)
{
    m_receiveClientSetup = std::move(setup);
}

// ---------------------------------------------------------------- status bar

QFont TMailMainForm::programFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void TMailMainForm::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusPanel"));
    bar->setFont(programFont());
    bar->setSizeGripEnabled(true);

    // A long hint is cut at the right; it must not push the panels or widen the window.
    m_hint = new TElidedLabel(Qt::ElideRight, bar);
    m_hint->setObjectName(QStringLiteral("HintText"));
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_hint->setMinimumWidth(40);
    bar->addWidget(m_hint, 1);

    m_panel2 = new TNoticePanel(bar, [this] { Panel2Click(); });
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel2->setFrameShape(QFrame::Panel);
    m_panel2->setFrameShadow(QFrame::Sunken);
    m_panel2->setFixedWidth(240);
    auto *layout = new QHBoxLayout(m_panel2);
    layout->setContentsMargins(4, 0, 4, 0);
    m_noticeText = new QLabel(m_panel2);
    m_noticeText->setObjectName(QStringLiteral("NoticeText"));
    QFont noticeFont = programFont();
    noticeFont.setPixelSize(13);
    m_noticeText->setFont(noticeFont);
    QPalette red = m_noticeText->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_noticeText->setPalette(red);
    layout->addWidget(m_noticeText, 1);
    m_gauge = new QProgressBar(m_panel2);
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setMaximumHeight(14);
    m_gauge->hide();
    layout->addWidget(m_gauge, 1);
    bar->addPermanentWidget(m_panel2);

    bar->addPermanentWidget(new TClockPanel(bar));
}

QString TMailMainForm::notice() const
{
    return m_noticeText->text();
}

void TMailMainForm::setNotice(const QString &text)
{
    m_noticeText->setText(text);
}

QString TMailMainForm::hintText() const
{
    return m_hint->text();
}

void TMailMainForm::setHint(const QString &text)
{
    m_hint->setText(text);
}

void TMailMainForm::Panel2Click()
{
    setNotice(QString());
}

bool TMailMainForm::event(QEvent *event)
{
    // The long hint goes to our own panel, not to QStatusBar's message area
    // (which would cover the notice panel).
    if (event->type() == QEvent::StatusTip) {
        setHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TMailMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        setHint(static_cast<QStatusTipEvent *>(event)->tip());
    } else if (event->type() == QEvent::Hide && qobject_cast<QDialog *>(watched)
        && static_cast<QWidget *>(watched)->isWindow()) {
        // A closing dialog takes its hint along: nothing sends the empty one
        // for a control that goes away under the pointer.
        setHint(QString());
    } else if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier
        && watched->isWidgetType()) {
        // F1 opens the help topic of what has the focus; in an open menu, of
        // the highlighted item or the menu.
        auto *widget = static_cast<QWidget *>(watched);
        int topic = 0;
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            if (QAction *item = menu->activeAction())
                topic = item->property("helpContext").toInt();
            if (topic <= 0)
                topic = menu->property("helpContext").toInt();
        }
        if (topic <= 0) {
            QWidget *focus = QApplication::focusWidget();
            topic = HelpContextOf(focus ? focus : widget);
        }
        if (m_help)
            m_help(widget, topic > 0 ? topic : 1);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- start-up

void TMailMainForm::step(const QString &name)
{
    emit workStep(name);
}

void TMailMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    RestoreFormPosition(this, QStringLiteral("MainForm"));
    // The start-up work runs once the window is on screen and the event loop turns.
    QMetaObject::invokeMethod(this, &TMailMainForm::StartupWork, Qt::QueuedConnection);
}

void TMailMainForm::StartupWork()
{
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("Splash"));
    if (m_options.showSplash) {
        TSplashForm splash(2000, this);
        // Not exec(): a close that ends the splash while it is still being shown (a
        // signal handled inside show()) would leave exec() waiting on a hidden dialog.
        bool finished = false;
        QEventLoop loop;
        connect(&splash, &QDialog::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        splash.setModal(true);
        splash.show();
        if (!finished)
            loop.exec(QEventLoop::DialogExec);
        if (m_closingDown || m_closedDown)
            return;
    }

    // What the steps find wrong (damaged settings or mailboxes, a folder that cannot be
    // used) is told in one box once the windows are back, not in a box per step.
    StartupReport report;
    auto closing = [this, &report] {
        if (!m_closingDown && !m_closedDown)
            return false;
        report.discard();
        return true;
    };

    TSettings &settings = m_session.settings();
    step(QStringLiteral("CatalogueList"));
    settings.Mailboxes.clear();

    step(QStringLiteral("LoadSettings"));
    m_session.loadSettings();
    m_settingsLoaded = true;
    ShowSettingsDamageNotice(this);

    step(QStringLiteral("MailboxCatalogue"));
    m_session.setCatalogue();

    step(QStringLiteral("MailboxDirectory"));
    m_session.openMailboxes(
        [this](const QString &text, bool failed) { storeProblem(text, failed); });

    step(QStringLiteral("AddressBookDirectory"));
    m_session.openAddressBook();

    step(QStringLiteral("Icons"));
    m_icons.clear();
    for (int i = 0; i < StatusIconCount; ++i)
        m_icons.append(LoadStatusIcon(static_cast<StatusIcon>(i)));

    step(QStringLiteral("MimeTable"));
    m_session.loadMimeTable(
        [this](const QString &text, bool failed) { storeProblem(text, failed); });

    step(QStringLiteral("CheckCountdown"));
    CheckCountdown = AutoCheckTicks(settings);
    m_countdownSet = true;

    if (settings.AutoCheckStart) {
        step(QStringLiteral("CheckMail2Click"));
        CheckMail2Click(this);
        if (closing())
            return;
    }

    reportUnsentMessages();

    step(QStringLiteral("RestoreOpenWindows"));
    RestoreOpenWindows();
    // The restored lists took the indexes the start-up's check read; the rest may go.
    m_session.mailbox().releaseCheckedIndexes();
    if (closing())
        return;

    // Before the setup dialogs: damaged settings are why they may come up.
    report.show(this);
    if (m_closingDown || m_closedDown)
        return;

    if (settings.Name.isEmpty() || settings.ID.isEmpty() || settings.SMTPServer.isEmpty()
        || settings.POP3Server.isEmpty()) {
        step(QStringLiteral("SetupDialogs"));
        runSetupDialogs();
        if (m_closingDown || m_closedDown)
            return;
    }

    // Requests handed over from now on open at once.
    m_startupDone = true;
    openCommandLineCompose();

    emit startupFinished();
}

void TMailMainForm::runSetupDialogs()
{
    // Each opens whatever the one before returned.
    step(QStringLiteral("Setup1Click"));
    Setup1Click();
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("Options1Click"));
    Options1Click();
    if (m_closingDown || m_closedDown)
        return;
    step(QStringLiteral("AdvancedOptions1Click"));
    AdvancedOptions1Click();
}

void TMailMainForm::openCommandLineCompose()
{
    m_composeRequests = m_options.composeRequests + m_composeRequests;
    const QList<ComposeRequest> requests = std::exchange(m_composeRequests, {});
    for (const ComposeRequest &request : requests)
        openComposeRequest(request);
    if (m_options.addressArgument.isEmpty())
        return;
    const QString to = AddressFromArgument(m_options.addressArgument);
    if (to.isEmpty())
        return;
    step(QStringLiteral("CommandLineCompose"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A mailto: link fills the other fields it names too (never attachments).
    const std::optional<ComposeRequest> link = ParseMailtoUrl(m_options.addressArgument);
    QWidget *compose
        = link ? openComposeRequest(*link) : createComposeWindow(QStringLiteral("New Message"), to);
    if (compose)
        compose->setProperty("commandLineTo", to);
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- timer

void TMailMainForm::SystemTimerTimer()
{
    // Between LoadSettings and the countdown the start-up work can wait in a
    // message box (damaged settings, a mailbox that needs repair) while ticks
    // arrive: without this a check would start at once, before the stores are set up.
    if (!m_countdownSet || !m_session.settings().AutoCheckMail || FilterRunning)
        return;
    --CheckCountdown;
    if (CheckCountdown > 0)
        return;
    // No second automatic check starts while this one runs.
    CheckCountdown = 999999;
    step(QStringLiteral("CheckMail2Click"));
    CheckMail2Click(this);
}

// ---------------------------------------------------------------- close-down

void TMailMainForm::closeEvent(QCloseEvent *event)
{
    if (m_closingDown && !m_closedDown) {
        // Already closing (a second request while the work lets events run).
        event->ignore();
        return;
    }
    if (!m_closedDown) {
        // Exit and the window's close button ask each edited compose window first; Cancel
        // there keeps the program running.
        if (!confirmComposeWindows()) {
            event->ignore();
            return;
        }
        closeDown();
    }
    event->accept();
}

void TMailMainForm::closeDown()
{
    m_closingDown = true;
    m_systemTimer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Closed before the start-up work read the settings (a signal while the
    // splash is up): what memory holds are the defaults, and writing them
    // would wipe the stored account, options and mailbox catalogue.
    if (m_settingsLoaded) {
        step(QStringLiteral("StoreOpenWindows"));
        StoreOpenWindows();

        step(QStringLiteral("SaveSettings"));
        m_session.saveSettings();
    }

    step(QStringLiteral("CloseChildren"));
    m_mdiArea->closeAllSubWindows();
    QCoreApplication::processEvents();
    // The closed windows go now, before the stores they use change under them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    {
        // The store work of the close-down tells what fails in one box too.
        StartupReport report(StartupReport::Work::CloseDown);
        const auto problem
            = [this](const QString &text, bool failed) { storeProblem(text, failed); };
        step(QStringLiteral("EmptyTrash"));
        m_session.emptyTrashCan(problem);

        step(QStringLiteral("Compact"));
        int stepSize = 0;
        m_session.compactMailboxes(
            [this, &stepSize](int n, int count) {
                if (n == 1)
                    stepSize = (100 - m_gauge->value()) / count;
                if (m_gauge->value() < 100)
                    m_gauge->setValue(qMin(100, m_gauge->value() + stepSize));
                QCoreApplication::processEvents();
            },
            problem);
        if (!report.lines().isEmpty()) {
            QApplication::restoreOverrideCursor();
            report.show(this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }

    step(QStringLiteral("Release"));
    QApplication::restoreOverrideCursor();
    m_icons.clear();
    m_session.releaseMimeTable();
    CloseHelp();
    m_session.markClosedCleanly();
    m_gauge->setValue(100);

    m_closedDown = true;
}

void TMailMainForm::destroyDown()
{
    step(QStringLiteral("DeleteTempFiles"));
    QStringList files = TempFiles;
    files += m_session.tempFiles();
    for (const QString &file : std::as_const(files)) {
        if (QFile::exists(file))
            QFile::remove(file);
    }
    TempFiles.clear();

    step(QStringLiteral("SaveMainFormPosition"));
    SaveFormPosition(this, QStringLiteral("MainForm"));
}

void TMailMainForm::storeProblem(const QString &text, bool failed)
{
    if (failed)
        StartupReport::addError(text, this);
    else
        StartupReport::add(text, this);
}
