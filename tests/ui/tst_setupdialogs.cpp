// The setup and options dialogs: their checks and exact messages, the
// exchange with the settings (read afresh, written on OK only), window places
// and the damaged-settings notice.

#include "core/session/mailsession.h"
#include "core/settings/formposition.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"
#include "ui/main/formposition.h"
#include "ui/main/settingsnotice.h"
#include "ui/setup/advoptionsform.h"
#include "ui/setup/multipopsetupdlg.h"
#include "ui/setup/optionsform.h"
#include "ui/setup/setupdialogs.h"
#include "ui/setup/setupform.h"
#include "ui/setup/signatureform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Answers every message box as it opens and keeps its text.
class BoxCatcher : public QObject
{
public:
    // The timer also fires inside the event loop of a modal box, so a box that blocks the code
    // under test is answered from there and the code goes on. The catcher must therefore exist
    // before the action that may open a box.
    BoxCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                // done() hides the box, so one whose object lives on is not recorded again at the
                // next tick.
                if (box && box->isVisible()) {
                    texts.append(box->text());
                    box->done(QMessageBox::Ok);
                }
            }
        });
        m_timer.start(5);
    }
    // One entry per box, in the order they were answered. The list is not cleared between steps,
    // so later checks in a test count the earlier boxes too.
    QStringList texts;

private:
    QTimer m_timer;
};

// Runs `step` on the dialog of type D once it is shown (inside its exec()).
template<typename D> void whenShown(std::function<void(D *)> step)
{
    // Allocated on the heap because this function returns before the dialog exists. The caller
    // then starts the dialog, and its event loop drives the timer.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<D *>(widget); dialog && dialog->isVisible()) {
                // Deletion is deferred since the code is running in the timer's own signal. The
                // timer is stopped before the step, because a step that opens another event loop,
                // such as a message box, could otherwise be entered a second time.
                poll->deleteLater();
                poll->stop();
                step(dialog);
                return;
            }
        }
    });
    poll->start(5);
}

// Runs the check that leaving a field posts (and answers a box it opens), so that a test can
// then see whether there was one, without waiting for time to pass.
void runPostedFieldCheck()
{
    // Posted calls are delivered first, which runs the field check; a box it opens has its own
    // event loop in which a BoxCatcher answers. processEvents() then handles whatever the check
    // set off.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Looks the control up by object name and type, so a control of that name but another type counts
// as absent. qFatal ends the whole test program, which is why callers use the result without a
// null check.
template<typename W> W *child(QWidget *parent, const QString &name)
{
    W *widget = parent->findChild<W *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

// A dialog may have several button boxes; the first one holding the wanted button supplies it.
// qFatal does not return, so no value is needed after the loop.
QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    for (auto *box : dialog->findChildren<QDialogButtonBox *>()) {
        if (QPushButton *b = box->button(which))
            return b;
    }
    qFatal("no button");
}

// The text passed in must bring its own full stop: "your user ID." gives "You must specify your
// user ID. If you do not know this information, ...".
QString emptyMessage(const QString &what)
{
    return u"You must specify "_s + what
        + u" If you do not know this information, you should contact your Internet service provider."_s;
}

// The marker keeps a file that cannot be opened apart from an empty one, for which the result is
// an empty array. The signature rows use the same marker to ask for no file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is opened without the Text flag, so line ends reach the disk exactly as the test gives
// them on any platform. Truncating removes a longer earlier content.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The user ID and both servers are fields the network dialog refuses to have empty. With them set,
// a message can come from the one field a test spoils; the ports stay as TSettings has them.
void fillAccount(TSettings &s)
{
    s.Name = u"Ann"_s;
    s.ID = u"ann"_s;
    s.SMTPServer = u"smtp.example.org"_s;
    s.POP3Server = u"pop.example.org"_s;
}

} // namespace

// The tests work in two ways. Some build a dialog, load settings into it and press its buttons
// directly; others call the run functions, which block until the dialog closes, and so pass their
// steps to whenShown beforehand. What was saved is mostly read back through a new SettingsStore on
// the file, so a value that only reached memory does not pass.
class TestSetupDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void networkFieldChecks_data();
    void networkFieldChecks();
    void networkLeavingForCancelIsNoExit();
    void networkOkRefusesBadPort();
    void networkExchange();
    void networkCancelChangesNothing();
    void hintsAndHelp();
    void optionsMinutes_data();
    void optionsMinutes();
    void optionsExchange();
    void advancedWaste();
    void multiPOPFillAllFields();
    void multiPOPExchange();
    void signature_data();
    void signature();
    void signatureCancel();
    void formPositionTopLevel();
    void formPositionMaximised();
    void formPositionOffScreen();
    void formPositionMdiChild();
    void formPositionUnreadable();
    void damagedSettingsToldOnce_data();
    void damagedSettingsToldOnce();
    void onlyACloseBox_data();
    void onlyACloseBox();

private:
    // Declared before the session because members are destroyed in reverse order: the session goes
    // while its folder still exists.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
};

void TestSetupDialogs::init()
{
    // The old session has to go before its folder is replaced, and the new one is made only once
    // the new folder is in place.
    m_session.reset();
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    m_session = std::make_unique<MailSession>();
}

// An empty message column means that the field may be left with this text. Every row spoils or
// changes one field of an otherwise filled account.
void TestSetupDialogs::networkFieldChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("user ID empty") << u"UserEdt"_s << QString() << emptyMessage(u"your user ID."_s);
    QTest::newRow("SMTP server empty")
        << u"SMTPServerEdt"_s << QString()
        << emptyMessage(u"the name or address of your SMTP server."_s);
    QTest::newRow("SMTP port empty")
        << u"SMTPPortEdt"_s << QString() << emptyMessage(u"the port used by your SMTP server."_s);
    QTest::newRow("SMTP port abc")
        << u"SMTPPortEdt"_s << u"abc"_s
        << u"You must specify a number for the port used by your SMTP server."_s;
    // 70000 lies above 65535, the highest TCP port, and gets the same message as text that is no
    // number.
    QTest::newRow("SMTP port out of range")
        << u"SMTPPortEdt"_s << u"70000"_s
        << u"You must specify a number for the port used by your SMTP server."_s;
    QTest::newRow("POP3 server empty")
        << u"POP3Server"_s << QString()
        << emptyMessage(u"the name or address of your POP3 server."_s);
    QTest::newRow("POP3 port empty")
        << u"POP3Port"_s << QString() << emptyMessage(u"the port used by your POP3 server."_s);
    // A leading digit is not enough; the whole text has to be a number.
    QTest::newRow("POP3 port 1x")
        << u"POP3Port"_s << u"1x"_s
        << u"You must specify a number for the port used by your POP3 server."_s;
    // From here on the rows expect no message, which guards against checks on fields that may stay
    // empty.
    QTest::newRow("name may stay empty") << u"NameEdt"_s << QString() << QString();
    QTest::newRow("password may stay empty") << u"POP3PasswordEdt"_s << QString() << QString();
    QTest::newRow("return address unchecked") << u"ReturnAddressEdt"_s << QString() << QString();
    QTest::newRow("organization unchecked") << u"OrganizationEdt"_s << QString() << QString();
    QTest::newRow("good port passes") << u"POP3Port"_s << u"995"_s << QString();
}

void TestSetupDialogs::networkFieldChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    TSettings settings;
    fillAccount(settings);
    TSetupForm dialog;
    dialog.loadControls(settings);
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus is given only in an active window, so the focus steps below depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *edit = child<QLineEdit>(&dialog, field);
    edit->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    edit->setText(text);
    BoxCatcher catcher;
    // Tab moves the focus on, and that is what starts the check. The catcher above is already
    // running, so a box opened during the key press is answered.
    QTest::keyClick(edit, Qt::Key_Tab);
    if (message.isEmpty()) {
        // The check is posted, not run during the key press. Without this call the list would be
        // empty simply because nothing had been checked yet.
        runPostedFieldCheck();
        QCOMPARE(catcher.texts, QStringList());
        QVERIFY(QApplication::focusWidget() != edit);
        return;
    }
    QTRY_COMPARE(catcher.texts, QStringList({ message }));
    QTRY_COMPARE(QApplication::focusWidget(), edit); // the focus came back
    QVERIFY(edit->palette().color(QPalette::Base) != QColor(Qt::yellow));
    runPostedFieldCheck();
    QCOMPARE(catcher.texts.size(), 1); // no second message from the field it came back from
}

// The user ID is a field that is checked on leaving. Moving to Cancel must not count as leaving,
// or the user could not give up on the dialog without first filling the field in.
void TestSetupDialogs::networkLeavingForCancelIsNoExit()
{
    TSetupForm dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *user = child<QLineEdit>(&dialog, u"UserEdt"_s);
    user->setFocus(Qt::TabFocusReason);
    BoxCatcher catcher;
    // The mouse reason makes the focus change look like the one a click on the button causes.
    button(&dialog, QDialogButtonBox::Cancel)->setFocus(Qt::MouseFocusReason);
    runPostedFieldCheck();
    QCOMPARE(catcher.texts, QStringList());
}

void TestSetupDialogs::networkOkRefusesBadPort()
{
    TSettings settings;
    fillAccount(settings);
    TSetupForm dialog;
    dialog.loadControls(settings);
    dialog.show();
    // The text is set without the field ever having the focus, so no leaving check takes place and
    // OK has to find the bad port itself.
    child<QLineEdit>(&dialog, u"POP3Port"_s)->setText(u"pop"_s);
    BoxCatcher catcher;
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(catcher.texts,
        QStringList({ u"You must specify a number for the port used by your POP3 server."_s }));
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not finished, so this line proves the
    // refusal only together with the visibility check above.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The refusal must leave the dialog usable: with the port put right, the same dialog accepts.
    child<QLineEdit>(&dialog, u"POP3Port"_s)->setText(u"110"_s);
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSetupDialogs::networkExchange()
{
    // The dialog shows what the store holds, not what memory held.
    m_session->settings().Name = u"In memory only"_s;
    SettingsStore::instance().writeString(u"User"_s, u"Name"_s, u"Stored"_s);
    QString shownName;
    // Capturing the local by reference works because runNetworkSetupDialog does not return until
    // the dialog has closed.
    whenShown<TSetupForm>([&shownName](TSetupForm *dialog) {
        shownName = child<QLineEdit>(dialog, u"NameEdt"_s)->text();
        QCOMPARE(dialog->windowTitle(), u"Mavrel Setup"_s);
        child<QLineEdit>(dialog, u"NameEdt"_s)->setText(u"Ann Smith"_s);
        child<QLineEdit>(dialog, u"UserEdt"_s)->setText(u"ann"_s);
        child<QLineEdit>(dialog, u"ReturnAddressEdt"_s)->setText(u"ann@example.org"_s);
        child<QLineEdit>(dialog, u"OrganizationEdt"_s)->setText(u"Ostrik"_s);
        child<QLineEdit>(dialog, u"SMTPServerEdt"_s)->setText(u"smtp.example.org"_s);
        // Port 25 is entered before the security is chosen, so that the change to 587 below comes
        // from the choice and not from the field's first content.
        child<QLineEdit>(dialog, u"SMTPPortEdt"_s)->setText(u"25"_s);
        QVERIFY(child<QCheckBox>(dialog, u"SMTPAllowPlainAuthBox"_s)->isEnabled());
        child<QComboBox>(dialog, u"SMTPSecurityBox"_s)->setCurrentIndex(SecurityStartTls);
        // Submission with STARTTLS is what the dialog suggests; a plain login makes no sense.
        QCOMPARE(child<QLineEdit>(dialog, u"SMTPPortEdt"_s)->text(), u"587"_s);
        QVERIFY(!child<QCheckBox>(dialog, u"SMTPAllowPlainAuthBox"_s)->isEnabled());
        child<QLineEdit>(dialog, u"SMTPUserEdt"_s)->setText(u"ann@example.org"_s);
        child<QLineEdit>(dialog, u"SMTPPasswordEdt"_s)->setText(u"smtp secret"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"SMTPPasswordEdt"_s)->echoMode(), QLineEdit::Password);
        child<QLineEdit>(dialog, u"POP3Server"_s)->setText(u"pop.example.org"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"POP3Port"_s)->text(), u"110"_s);
        // The same rule on the POP3 side: choosing TLS moves the port from 110 to 995. The check
        // on 110 above makes sure that there is a change to see.
        child<QComboBox>(dialog, u"POP3SecurityBox"_s)->setCurrentIndex(SecurityTls);
        QCOMPARE(
            child<QLineEdit>(dialog, u"POP3Port"_s)->text(), u"995"_s); // the usual port follows
        QCOMPARE(child<QLineEdit>(dialog, u"POP3PasswordEdt"_s)->echoMode(), QLineEdit::Password);
        button(dialog, QDialogButtonBox::Ok)->click();
    });
    QVERIFY(runNetworkSetupDialog(*m_session, nullptr));
    QCOMPARE(shownName, u"Stored"_s);
    // A second store opened on the same file shows what was really written by the time the dialog
    // function returned.
    SettingsStore file(m_folder->settingsFile());
    QCOMPARE(file.readString(u"User"_s, u"Name"_s), u"Ann Smith"_s);
    QCOMPARE(file.readString(u"User"_s, u"RetAddress"_s), u"ann@example.org"_s);
    QCOMPARE(file.readString(u"User"_s, u"Organization"_s), u"Ostrik"_s);
    QCOMPARE(file.readInteger(u"SMTP"_s, u"Port"_s), 587);
    QCOMPARE(file.readInteger(u"SMTP"_s, u"Security"_s), int(SecurityStartTls));
    QCOMPARE(file.readString(u"SMTP"_s, u"User"_s), u"ann@example.org"_s);
    // The default passed is true, so false can only come from a stored value; a missing key would
    // fail the test.
    QCOMPARE(file.readBool(u"SMTP"_s, u"AllowPlainAuth"_s, true), false);
    QCOMPARE(m_session->settings().SMTPPassword, u"smtp secret"_s);
    // Memory holds the password as typed, but its plain text must not appear in the bytes kept in
    // the file.
    QVERIFY(!file.readBytes(u"SMTP"_s, u"Password"_s).contains("smtp secret"));
    QCOMPARE(file.readInteger(u"POP3"_s, u"Port"_s), 995);
    QCOMPARE(file.readInteger(u"POP3"_s, u"Security"_s), int(SecurityTls));
    QCOMPARE(m_session->settings().POP3Password, QString()); // an empty password is accepted
    QCOMPARE(m_session->settings().POP3Server, u"pop.example.org"_s);
}

// The settings are saved first, so that there is a file to compare. Comparing all its bytes
// catches any write during a cancelled dialog, even of a setting the user did not touch.
void TestSetupDialogs::networkCancelChangesNothing()
{
    m_session->loadSettings();
    fillAccount(m_session->settings());
    m_session->settings().POP3Security = SecurityStartTls;
    m_session->saveSettings();
    const QByteArray before = readFile(m_folder->settingsFile());
    whenShown<TSetupForm>([](TSetupForm *dialog) {
        // The saved STARTTLS choice has to appear in the box, which shows that loading maps the
        // stored number to the right entry.
        QCOMPARE(
            child<QComboBox>(dialog, u"POP3SecurityBox"_s)->currentIndex(), int(SecurityStartTls));
        child<QLineEdit>(dialog, u"NameEdt"_s)->setText(u"Changed"_s);
        button(dialog, QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(!runNetworkSetupDialog(*m_session, nullptr));
    QCOMPARE(readFile(m_folder->settingsFile()), before);
}

void TestSetupDialogs::hintsAndHelp()
{
    QList<int> topics;
    // Both forms that are asked for help share this handler, so the topics add up in one list in
    // the order they were requested.
    const HelpHandler record = [&topics](QWidget *, int topic) { topics.append(topic); };
    TSetupForm setup;
    setup.setHelpHandler(record);
    auto *name = child<QLineEdit>(&setup, u"NameEdt"_s);
    QCOMPARE(name->toolTip(), QString()); // a hint starting with "|" has no tooltip
    QCOMPARE(name->statusTip(), u" Enter your full name"_s);
    QCOMPARE(child<QLineEdit>(&setup, u"POP3Server"_s)->statusTip(),
        u" Enter the address of the POP3 server you use for sending messages"_s);
    // The event is sent by hand because no mouse pointer hovers over the field here. The dialog
    // has to pick it up and show the text in its own status line.
    QStatusTipEvent tip(name->statusTip());
    QApplication::sendEvent(name, &tip);
    QCOMPARE(setup.statusText(), u" Enter your full name"_s);
    // The button gives the topic of the whole dialog, 13, whereas F1 pressed in the name field
    // gives that field's own topic, 41.
    button(&setup, QDialogButtonBox::Help)->click();
    setup.show();
    setup.activateWindow();
    // F1 goes to the focused field, so the dialog must be active before setFocus() can take
    // effect.
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_F1);
    QCOMPARE(topics, QList<int>({ 13, 41 }));

    TMultiPOPSetupDlg multi;
    // This hint has no leading "|", so the same text serves as tooltip and as status tip.
    QCOMPARE(child<QLineEdit>(&multi, u"POP3UserID4"_s)->toolTip(),
        u"Enter your user ID for this server"_s);
    QCOMPARE(child<QLineEdit>(&multi, u"POP3UserID4"_s)->statusTip(),
        u"Enter your user ID for this server"_s);
    TOptionsForm options;
    options.setHelpHandler(record);
    QCOMPARE(child<QCheckBox>(&options, u"AutoCheckStart"_s)->statusTip(),
        u" Check the host for new mail each time the program starts"_s);
    button(&options, QDialogButtonBox::Help)->click();
    TSignatureForm signature;
    signature.setHelpHandler(record);
    QCOMPARE(
        child<QWidget>(&signature, u"SpeedButton1"_s)->toolTip(), u"Load signature from a filie"_s);
    // The options dialog adds 12. Help is not requested from the signature form, so the list ends
    // there.
    QCOMPARE(topics, QList<int>({ 13, 41, 12 }));
}

// In the rows that are not accepted, stored is -1 and is never compared, because the test returns
// before it gets that far.
void TestSetupDialogs::optionsMinutes_data()
{
    QTest::addColumn<bool>("autoCheck");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("stored");
    // With the periodic check off the minutes are not looked at: "abc" passes and 0 is stored.
    QTest::newRow("check off stores 0 minutes") << false << u"abc"_s << true << 0;
    QTest::newRow("check on with 15") << true << u"15"_s << true << 15;
    QTest::newRow("check on with 0 is accepted") << true << u"0"_s << true << 0;
    QTest::newRow("check on with text stays open") << true << u"abc"_s << false << -1;
    QTest::newRow("check on with empty stays open") << true << QString() << false << -1;
    // Zero is the lowest number accepted; -5 is turned down with the same message as text or an
    // empty field.
    QTest::newRow("check on with negative stays open") << true << u"-5"_s << false << -1;
}

void TestSetupDialogs::optionsMinutes()
{
    QFETCH(bool, autoCheck);
    QFETCH(QString, minutes);
    QFETCH(bool, accepted);
    QFETCH(int, stored);
    TOptionsForm dialog;
    dialog.loadControls(TSettings());
    dialog.show();
    child<QCheckBox>(&dialog, u"AutoCheckMail"_s)->setChecked(autoCheck);
    auto *edit = child<QLineEdit>(&dialog, u"MinutesEdt"_s);
    edit->setText(minutes);
    BoxCatcher catcher;
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // After a refusal there is nothing to store, so the test ends with the message and the dialog
    // still open.
    if (!accepted) {
        QCOMPARE(catcher.texts, QStringList({ u"You must specify the number of minutes."_s }));
        QVERIFY(dialog.isVisible());
        return;
    }
    QCOMPARE(catcher.texts, QStringList());
    // A fresh TSettings object receives the values, which shows what storeControls itself writes.
    TSettings result;
    dialog.storeControls(result);
    QCOMPARE(result.AutoCheckMinutes, stored);
    QCOMPARE(result.AutoCheckMail, autoCheck);
}

void TestSetupDialogs::optionsExchange()
{
    whenShown<TOptionsForm>([](TOptionsForm *dialog) {
        QCOMPARE(dialog->windowTitle(), u"Mavrel Options"_s);
        // The field shows 30 at first, yet 0 is stored further down, since the periodic check is
        // left off.
        QCOMPARE(child<QLineEdit>(dialog, u"MinutesEdt"_s)->text(), u"30"_s);
        QVERIFY(child<QCheckBox>(dialog, u"AutoAddAddress"_s)->isChecked());
        child<QCheckBox>(dialog, u"FullHeaders"_s)->setChecked(true);
        child<QCheckBox>(dialog, u"SaveSent"_s)->setChecked(false);
        child<QLineEdit>(dialog, u"BrowserEdt"_s)->setText(u"/usr/bin/firefox"_s);
        child<QLineEdit>(dialog, u"SoundEdit"_s)->setText(u"/usr/bin/arecord"_s);
        button(dialog, QDialogButtonBox::Ok)->click(); // periodic check off
    });
    QVERIFY(runOptionsDialog(*m_session, nullptr));
    SettingsStore file(m_folder->settingsFile());
    // The default of -1 tells a stored 0 from a missing key. The SaveSent check below uses an
    // opposite default for the same reason.
    QCOMPARE(file.readInteger(u"Options"_s, u"AutoCheckMinutes"_s, -1), 0);
    QCOMPARE(file.readBool(u"Options"_s, u"FullHeaders"_s), true);
    QCOMPARE(file.readBool(u"Options"_s, u"SaveSent"_s, true), false);
    QCOMPARE(file.readString(u"Options"_s, u"Browser"_s), u"/usr/bin/firefox"_s);
    // The control named SoundEdit is kept under the key "Recorder".
    QCOMPARE(file.readString(u"Options"_s, u"Recorder"_s), u"/usr/bin/arecord"_s);
}

void TestSetupDialogs::advancedWaste()
{
    SettingsStore::instance().writeInteger(u"Mailbox"_s, u"LastMailbox"_s, 3);
    // Zero is below the spin box's minimum of 25, so the dialog has to show 25 and, after OK,
    // store 25 in place of the zero.
    SettingsStore::instance().writeInteger(u"AdvOptions"_s, u"Waste"_s, 0);
    int shown = -1;
    whenShown<TAdvOptionsForm>([&shown](TAdvOptionsForm *dialog) {
        auto *waste = child<QSpinBox>(dialog, u"WasteEdt"_s);
        shown = waste->value();
        QCOMPARE(waste->minimum(), 25);
        QCOMPARE(waste->maximum(), 200);
        // One step is 5, so the value goes from 25 to 30. The step back makes 25 the value that OK
        // stores.
        waste->stepUp();
        QCOMPARE(waste->value(), 30);
        waste->stepDown();
        child<QCheckBox>(dialog, u"CheckBox1"_s)->setChecked(true);
        child<QCheckBox>(dialog, u"CheckBox3"_s)->setChecked(true);
        child<QCheckBox>(dialog, u"SaveOpenWindows"_s)->setChecked(false);
        button(dialog, QDialogButtonBox::Ok)->click();
    });
    QVERIFY(runAdvancedOptionsDialog(*m_session, nullptr));
    QCOMPARE(shown, 25);
    SettingsStore file(m_folder->settingsFile());
    QCOMPARE(file.readInteger(u"AdvOptions"_s, u"Waste"_s), 25);
    QCOMPARE(file.readBool(u"AdvOptions"_s, u"UseFilters"_s), true);
    // The default is true, so this proves that false was written for a box the step did not touch.
    QCOMPARE(file.readBool(u"AdvOptions"_s, u"CheckWhenSending"_s, true), false);
    QCOMPARE(file.readBool(u"AdvOptions"_s, u"UseKillFile"_s), true);
    QCOMPARE(file.readBool(u"AdvOptions"_s, u"SaveOpenWindows"_s, true), false);
}

void TestSetupDialogs::multiPOPFillAllFields()
{
    TMultiPOPSetupDlg dialog;
    dialog.loadControls(TSettings());
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>();
    QCOMPARE(tabs->count(), 5);
    // Tab indexes start at 0 but the captions and control names start at 1: "Server 2", with
    // controls such as POP3Server2, is tab 1.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->tabText(i), u"Server "_s + QString::number(i + 1));
    const QString fillAll = u"You must fill in all the fields to log onto the server"_s;
    BoxCatcher catcher;
    auto *use = child<QCheckBox>(&dialog, u"MultiPOPUse2"_s);
    child<QLineEdit>(&dialog, u"POP3Server2"_s)->setText(u"pop2.example.org"_s);
    child<QLineEdit>(&dialog, u"POP3UserID2"_s)->setText(u"ann"_s);
    // click() ticks the box as a user would, and the dialog then takes the tick back if any field
    // of that server is empty.
    use->click(); // the password is still empty
    QCOMPARE(catcher.texts, QStringList({ fillAll }));
    QVERIFY(!use->isChecked());
    child<QLineEdit>(&dialog, u"POP3Password2"_s)->setText(u"pw"_s);
    use->click();
    QVERIFY(use->isChecked());
    QCOMPARE(catcher.texts.size(), 1);

    // Emptied after ticking: OK shows the rule on that tab and stays open.
    tabs->setCurrentIndex(0);
    // The first tab is in front while the second server's port is emptied, so the later check on
    // index 1 proves that OK itself brought the faulty tab forward.
    child<QLineEdit>(&dialog, u"POP3Port2"_s)->clear();
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(catcher.texts, QStringList({ fillAll, fillAll }));
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(dialog.isVisible());
    use->click(); // switching it off needs no fields
    QCOMPARE(catcher.texts.size(), 2);
    // With the server switched off, the rule about filling in all fields no longer applies, but
    // the port must still be a number. An unused server with an empty port therefore keeps the
    // dialog open.
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(catcher.texts.last(),
        u"You must specify a number for the port used by your POP3 server."_s);
    child<QLineEdit>(&dialog, u"POP3Port2"_s)->setText(u"110"_s);
    button(&dialog, QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSetupDialogs::multiPOPExchange()
{
    whenShown<TMultiPOPSetupDlg>([](TMultiPOPSetupDlg *dialog) {
        QCOMPARE(dialog->windowTitle(), u"Multi POP3 setup"_s);
        // A server that was never set up starts with port 110 and with deleting from the host
        // ticked.
        QCOMPARE(child<QLineEdit>(dialog, u"POP3Port5"_s)->text(), u"110"_s);
        QVERIFY(child<QCheckBox>(dialog, u"DeleteFromHost5"_s)->isChecked());
        child<QLineEdit>(dialog, u"POP3Server3"_s)->setText(u"pop3.example.org"_s);
        child<QLineEdit>(dialog, u"POP3UserID3"_s)->setText(u"three"_s);
        child<QLineEdit>(dialog, u"POP3Password3"_s)->setText(u"geheim"_s);
        child<QComboBox>(dialog, u"POP3Security3"_s)->setCurrentIndex(SecurityStartTls);
        // This has to come after the server, user ID and password, because the dialog refuses the
        // tick while a field is empty.
        child<QCheckBox>(dialog, u"MultiPOPUse3"_s)->click();
        child<QCheckBox>(dialog, u"DeleteFromHost3"_s)->setChecked(false);
        button(dialog, QDialogButtonBox::Ok)->click();
    });
    QVERIFY(runMultiPOPSetupDialog(*m_session, nullptr));
    // Memory is wiped first, so everything compared below comes from the file.
    m_session->settings() = TSettings();
    m_session->loadSettings();
    // The index is the server number itself: entry 3 belongs to "Server 3", not to a fourth
    // server.
    const TMultiPOPEntry &entry = m_session->settings().MultiPOP[3];
    QCOMPARE(entry.Server, u"pop3.example.org"_s);
    QCOMPARE(entry.UserID, u"three"_s);
    QCOMPARE(entry.Password, u"geheim"_s);
    QCOMPARE(entry.Port, 110); // STLS stays on the POP3 port
    QCOMPARE(entry.Security, int(SecurityStartTls));
    QVERIFY(entry.Use);
    QVERIFY(!entry.DeleteFromHost);
    // The security is stored as a number, under a key that ends in the server number.
    QCOMPARE(SettingsStore(m_folder->settingsFile()).readInteger(u"MultiPOP"_s, u"Security3"_s), 1);
}

void TestSetupDialogs::signature_data()
{
    QTest::addColumn<QByteArray>("file"); // "<missing>" for none
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("shownTicked");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("typed"); // "-" keeps the text
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("written");
    // CR LF becomes a single line break in the editor and the final one is not shown as an empty
    // line. Saving adds it again, so the file comes out byte for byte as it was.
    QTest::newRow("unticking keeps the text")
        << QByteArray("-- \r\nAnn\r\n") << true << true << u"-- \nAnn"_s << u"-"_s << false << false
        << QByteArray("-- \r\nAnn\r\n");
    // The user ticks the box but leaves no text. The setting is stored as false and the file
    // becomes empty, so an empty signature is never in use.
    QTest::newRow("ticking an empty editor stores false")
        << QByteArray("old\r\n") << false << false << u"old"_s << QString() << true << false
        << QByteArray();
    // The stored setting is true, but without a file there is no text to use, so the box opens
    // unticked.
    QTest::newRow("missing file shows unticked")
        << QByteArray("<missing>") << true << false << QString() << u"Ann Smith\nOstrik"_s << true
        << true << QByteArray("Ann Smith\r\nOstrik\r\n");
    QTest::newRow("LF file read, CR LF written")
        << QByteArray("a\nb\n") << true << true << u"a\nb"_s << u"-"_s << true << true
        << QByteArray("a\r\nb\r\n");
    // The two bytes C3 B6 are the UTF-8 form of one letter. The blank line inside the text must
    // survive, unlike the line end at its close.
    QTest::newRow("utf-8 and blank lines kept")
        << QByteArray("J\xc3\xb6rg\r\n\r\n--\r\n") << false << false << u"Jörg\n\n--"_s << u"-"_s
        << true << true << QByteArray("J\xc3\xb6rg\r\n\r\n--\r\n");
}

void TestSetupDialogs::signature()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, stored);
    QFETCH(bool, shownTicked);
    QFETCH(QString, shownText);
    QFETCH(QString, typed);
    QFETCH(bool, tick);
    QFETCH(bool, result);
    QFETCH(QByteArray, written);
    // The path leads into the program folder of this test, the same place the dialog reads from
    // and writes to.
    const QString path = ProgramFolder::filePath(u"signatur.def"_s);
    if (file != "<missing>")
        writeFile(path, file);
    m_session->settings().UseSignature = stored;
    m_session->saveSettings();
    // Starts as the opposite of what is expected, so the comparison fails if the step never ran.
    bool ticked = !shownTicked;
    QString text;
    whenShown<TSignatureForm>([&](TSignatureForm *dialog) {
        QCOMPARE(dialog->windowTitle(), u"Message Signature"_s);
        ticked = child<QCheckBox>(dialog, u"UseSignature"_s)->isChecked();
        text = child<QPlainTextEdit>(dialog, u"Memo1"_s)->toPlainText();
        // The marker "-" leaves the loaded text alone, so these rows test a plain load and save
        // without any editing.
        if (typed != u"-")
            child<QPlainTextEdit>(dialog, u"Memo1"_s)->setPlainText(typed);
        child<QCheckBox>(dialog, u"UseSignature"_s)->setChecked(tick);
        button(dialog, QDialogButtonBox::Ok)->click();
    });
    // True means that OK was pressed. It says nothing about whether the signature is in use, which
    // the setting read at the end tells.
    QVERIFY(runSignatureDialog(*m_session, nullptr));
    QCOMPARE(ticked, shownTicked);
    QCOMPARE(text, shownText);
    QCOMPARE(readFile(path), written);
    // Written at once: the next reader of the settings sees the new value.
    QCOMPARE(
        SettingsStore(m_folder->settingsFile()).readBool(u"Options"_s, u"UseSignature"_s, !result),
        result);
}

// The editor is changed before Cancel, so the unchanged file proves that the text is written on OK
// and not while typing.
void TestSetupDialogs::signatureCancel()
{
    const QString path = ProgramFolder::filePath(u"signatur.def"_s);
    writeFile(path, "keep\r\n");
    whenShown<TSignatureForm>([](TSignatureForm *dialog) {
        child<QPlainTextEdit>(dialog, u"Memo1"_s)->setPlainText(u"changed"_s);
        button(dialog, QDialogButtonBox::Cancel)->click();
    });
    QVERIFY(!runSignatureDialog(*m_session, nullptr));
    QCOMPARE(readFile(path), QByteArray("keep\r\n"));
}

void TestSetupDialogs::formPositionTopLevel()
{
    QWidget window;
    window.move(50, 60);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SaveFormPosition(&window, u"MainForm"_s);
    // The stored text gives the state, then top, left, height and width. A client area at x 50, y
    // 60, 300 wide and 200 high reads "0 60 50 200 300".
    const QString stored = SettingsStore::instance().readString(u"Positions"_s, u"MainForm"_s);
    // The client area's place, which the restore sets again: not the frame's.
    QCOMPARE(stored, u"0 %1 %2 200 300"_s.arg(window.geometry().y()).arg(window.geometry().x()));

    // The position is restored to a window that has not been shown, so the stored values alone
    // decide its geometry.
    QWidget again;
    RestoreFormPosition(&again, u"MainForm"_s);
    QCOMPARE(again.geometry(), window.geometry());

    // Absent: the window stays where its layout put it.
    QWidget other;
    other.setGeometry(10, 20, 120, 130);
    RestoreFormPosition(&other, u"NeverStored"_s);
    QCOMPARE(other.geometry(), QRect(10, 20, 120, 130));
}

void TestSetupDialogs::formPositionMaximised()
{
    QWidget window;
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    SaveFormPosition(&window, u"MessageViewer"_s);
    // For a maximised window only the state number is kept, with no place or size after it.
    QCOMPARE(SettingsStore::instance().readString(u"Positions"_s, u"MessageViewer"_s), u"2"_s);

    QWidget again;
    again.setGeometry(10, 20, 200, 100);
    RestoreFormPosition(&again, u"MessageViewer"_s);
    // The state is set without showing the window, so it can be checked straight away.
    QVERIFY(again.windowState() & Qt::WindowMaximized);
    QCOMPARE(again.geometry(), QRect(10, 20, 200, 100)); // its normal bounds are left alone
}

void TestSetupDialogs::formPositionOffScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The numbers are top, left, height and width: the window is to be 400 wide and 300 high at x
    // 6000, y 5000. It must be moved onto the screen and keep that size.
    WriteFormPosition(u"AddressBook"_s, { FormPosition::Normal, 5000, 6000, 300, 400 });
    QWidget window;
    RestoreFormPosition(&window, u"AddressBook"_s);
    QVERIFY(screen.contains(QRect(window.pos(), window.size())));
    QCOMPARE(window.size(), QSize(400, 300));

    // Bigger than the screen: shrunk to fit.
    WriteFormPosition(u"AddressBook"_s, { FormPosition::Normal, -9000, -9000, 5000, 5000 });
    QWidget huge;
    RestoreFormPosition(&huge, u"AddressBook"_s);
    QVERIFY(screen.contains(QRect(huge.pos(), huge.size())));

    // Partly off the edge but grabbable: left where it was.
    WriteFormPosition(
        u"AddressBook"_s, { FormPosition::Normal, 100, screen.right() - 100, 300, 400 });
    QWidget edge;
    RestoreFormPosition(&edge, u"AddressBook"_s);
    // right() is the last column of the screen. If it is 799, the window starts at 699, so 101
    // columns stay visible and the other 299 lie beyond the edge.
    QCOMPARE(edge.pos(), QPoint(screen.right() - 100, 100));
}

void TestSetupDialogs::formPositionMdiChild()
{
    QMdiArea area;
    area.resize(600, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Created with new because addSubWindow hands the widget over to the MDI area, which deletes
    // it together with the sub-window.
    auto *inner = new QWidget;
    QMdiSubWindow *sub = area.addSubWindow(inner);
    sub->show();
    sub->move(30, 40);
    sub->resize(200, 150);
    SaveFormPosition(inner, u"Messages Received"_s); // the inner widget stands for its sub-window
    // Top and left are relative to the area, not to the screen, in the same order as for a
    // top-level window.
    QCOMPARE(SettingsStore::instance().readString(u"Positions"_s, u"Messages Received"_s),
        u"0 40 30 150 200"_s);

    // The sub-window is moved away first, so that finding it at 30, 40 again is the work of the
    // restore.
    sub->move(0, 0);
    RestoreFormPosition(inner, u"Messages Received"_s);
    QCOMPARE(sub->pos(), QPoint(30, 40));

    WriteFormPosition(u"Messages Received"_s, { FormPosition::Normal, 3000, 3000, 150, 200 });
    // This time the sub-window itself is passed; it works as well as the inner widget. The limit
    // is the widget it lies in, not the screen, so 3000, 3000 has to be brought inside that.
    RestoreFormPosition(sub, u"Messages Received"_s);
    QVERIFY(
        QRect(QPoint(0, 0), sub->parentWidget()->size()).contains(QRect(sub->pos(), sub->size())));
}

void TestSetupDialogs::formPositionUnreadable()
{
    // The texts are no number at all, too few numbers, a height and width of zero, and nothing.
    // Each must leave the place and the window state as they were.
    for (const QString &text : { u"abc"_s, u"0 1 2"_s, u"0 10 10 0 0"_s, QString() }) {
        SettingsStore::instance().writeString(u"Positions"_s, u"MailBoxManager"_s, text);
        QWidget window;
        window.setGeometry(10, 20, 120, 130);
        RestoreFormPosition(&window, u"MailBoxManager"_s);
        QCOMPARE(window.geometry(), QRect(10, 20, 120, 130));
        QVERIFY(!(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
    }
}

void TestSetupDialogs::damagedSettingsToldOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    // The file ends in the middle of the port's value. The 2 that is left must not be taken for a
    // port: the test expects 25.
    QTest::newRow("cut off, a broken line")
        << QByteArray("[User]\nName=Ann\nbroken line\n[SMTP]\nPort=dword:2");
    // Not a first start, so LoadSettings writes nothing back itself.
    const QByteArray catalogue = "[Mailbox]\nLastMailbox=dword:3\n[Mailboxes]\nm0=Messages "
                                 "Received\nm1=Messages Sent\nm2=Trash Can\nm3=Pending Messages\n";
    // Numbers are stored in the form "dword:...", so a bare 2525 is not read as one. It counts as
    // damage and the port is 25 again, although every line of the file is well formed.
    QTest::newRow("a number written as text")
        << catalogue + "[User]\nName=Ann\n[SMTP]\nPort=2525\n[POP3]\nPort=995\n";
    QTest::newRow("a broken line and a number written as text")
        << catalogue + "[User]\nName=Ann\nbroken line\n[SMTP]\nPort=2525\n";
}

void TestSetupDialogs::damagedSettingsToldOnce()
{
    QFETCH(QByteArray, content);
    const QString file = m_folder->settingsFile();
    // The file is placed by hand before any settings have been saved, so its folder may not exist
    // yet.
    QDir().mkpath(QFileInfo(file).path());
    writeFile(file, content);
    m_session->loadSettings();
    // The good line beside the damaged one is still read: the name survives while the port falls
    // back to 25.
    QCOMPARE(m_session->settings().Name, u"Ann"_s);
    QCOMPARE(m_session->settings().SMTPPort, 25);
    BoxCatcher catcher;
    ShowSettingsDamageNotice(nullptr);
    // The notice names both the settings file and the copy that keeps the damaged content.
    QCOMPARE(catcher.texts, QStringList({ SettingsDamageText(file, file + u".damaged"_s) }));
    QVERIFY(catcher.texts.first().contains(file));
    ShowSettingsDamageNotice(nullptr);
    // Loading again must not raise the notice a second time, and the check for ".damaged.2" below
    // makes sure that it sets aside no second copy either.
    m_session->loadSettings();
    ShowSettingsDamageNotice(nullptr);
    QCOMPARE(catcher.texts.size(), 1);
    // The copy is the damaged file byte for byte, so whatever the user had in it can still be
    // recovered by hand.
    QCOMPARE(readFile(file + u".damaged"_s), content);
    QVERIFY(!QFileInfo::exists(file + u".damaged.2"_s));
    // The next start reads the same settings from a sound file and says nothing.
    SettingsStore nextStart(file);
    TSettings next;
    LoadSettings(next, nextStart);
    QCOMPARE(next.Name, u"Ann"_s);
    QCOMPARE(next.SMTPPort, 25);
    QVERIFY(!nextStart.hasDamageReport());
}

void TestSetupDialogs::onlyACloseBox_data()
{
    QTest::addColumn<QString>("which");
    // These names have to match the comparisons in onlyACloseBox. Any name not found there falls
    // to the last branch and gets the signature form, so a new dialog needs a row here and a
    // branch there.
    for (const char *name :
        { "Network Setup", "Options", "Advanced Options", "Multi POP3 Setup", "Signature" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSetupDialogs::onlyACloseBox()
{
    // The window manager is told which buttons to draw only with CustomizeWindowHint; without
    // it, it adds minimise and maximise.
    QFETCH(QString, which);
    // The base class pointer lets one set of checks serve all five dialogs.
    std::unique_ptr<TSetupDialog> dialog;
    if (which == u"Network Setup")
        dialog = std::make_unique<TSetupForm>();
    else if (which == u"Options")
        dialog = std::make_unique<TOptionsForm>();
    else if (which == u"Advanced Options")
        dialog = std::make_unique<TAdvOptionsForm>();
    else if (which == u"Multi POP3 Setup")
        dialog = std::make_unique<TMultiPOPSetupDlg>();
    else
        dialog = std::make_unique<TSignatureForm>();
    // The flags are set by the time the constructor returns, so the dialog need not be shown.
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// Supplies main() with a QApplication, without which no widget can be created. The moc output is
// included because the test class is declared in this source file.
QTEST_MAIN(TestSetupDialogs)
#include "tst_setupdialogs.moc"
