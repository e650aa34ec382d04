// The compose window, offscreen, in a main window on a temporary program folder: its controls
// and texts, Send now against aiosmtpd with the copy in "Messages Sent", Send later into
// "Pending Messages", the signature, the close question, the recipient fields, attachments
// dropped or named on the command line, and the close-down with an edited window.

#include "core/addrbook/addressbook.h"
#include "core/base/textlines.h"
#include "core/compose/composecommandline.h"
#include "core/session/mailsession.h"
#include "core/settings/fontstring.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "mainwindowstarter.h"
#include "modalcloser.h"
#include "smtppeer.h"
#include "tempprogramfolder.h"
#include "ui/addrbook/addressform.h"
#include "ui/compose/attachmentform.h"
#include "ui/compose/newmessageform.h"
#include "ui/main/hints.h"
#include "ui/main/mainwindow.h"
#include "ui/send/sendmailform.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The stored organization and the expected "Organization: " header lines both take this one
// constant, so a change here keeps settings and expectations in step.
const QString Org = u"Ostrik Test"_s;

// Day and month names are matched as \S+ because they depend on the system language, and the day
// may have one or two digits. The closing $ is what refuses a zone: a line that ends in "10:00:00
// +0100" does not match.
QString sentDateLinePattern()
{
    // "ddd, d mmm yyyy hh:nn:ss", no zone.
    return u"^Date: \\S+, \\d{1,2} \\S+ \\d{4} \\d{2}:\\d{2}:\\d{2}$"_s;
}

} // namespace

// Each test runs configure(), then start(), then opens a window and acts on it. The results are
// read in up to three places: the message boxes caught by MessageBoxCatcher, the messages the SMTP
// peer received, and the mailboxes read by stored(). The order matters, since the settings must be
// on disk before the main window starts. A catcher must exist before the action whose boxes it is
// to collect.
class TestComposeWindow : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the window goes first, then the
    // peer, then the folder, which is the order cleanup() uses as well.
    std::unique_ptr<TempProgramFolder> m_folder;
    // May be null for a while: failedDeliveryKeepsTheWindow drops it to leave the port without a
    // listener, and configure() copes with its absence.
    std::unique_ptr<SmtpPeer> m_peer;
    // Gives access to the main window through -> and to its mail session through session(). It
    // stays empty until start() fills it, so stored() and newWindow() can be used only after
    // start().
    SessionWindow m_main;

    // Writes a working account to the stored settings. No return address is set, so the sender is
    // built as ID@POP3Server, which sendNowOneAddressBookEntry expects on the wire. `more` runs
    // last and can therefore override any value written before it.
    void configure(const std::function<void(TSettings &)> &more = {})
    {
        // The port is copied at this moment. A peer started later listens on a port of its own and
        // is not reached with these settings until configure() runs again. Without a peer the
        // standard SMTP port is stored.
        const quint16 port = m_peer ? m_peer->port() : 25;
        changeStoredSettings([&](TSettings &s) {
            s.Name = u"Ann Example"_s;
            s.ID = u"ann"_s;
            s.POP3Server = u"pop.example.org"_s;
            s.SMTPServer = u"127.0.0.1"_s;
            s.SMTPPort = port;
            s.Organization = Org;
            if (more)
                more(s);
        });
    }
    // Replaces m_main by a new session and window and returns once startup has finished, so
    // windows requested through `options` can be inspected straight after the call. The options
    // are copied because the splash screen is switched off for every test.
    void start(const TMailMainForm::Options &options = {})
    {
        TMailMainForm::Options o = options;
        o.showSplash = false;
        m_main = SessionWindow(o);
        showAndWaitForStartup(*m_main);
    }
    // Goes through the handler of the New button and returns the first window in the list, or null
    // if none is open. Tests that open two windows in a row rely on the list beginning with the
    // newest one; otherwise both of their pointers would name the same window.
    TNewMessageForm *newWindow()
    {
        m_main->NewBtnClick();
        const QList<TNewMessageForm *> list = m_main->composeWindows();
        return list.isEmpty() ? nullptr : list.constFirst();
    }
    // Message numbers start at 1 and run without gaps, so the first number that cannot be read
    // ends the loop. Message 1 becomes index 0 of the list, and an empty mailbox gives an empty
    // list. The records come from the running session's store, not from a second reader on the
    // files.
    QList<MessageRecord> stored(PrimaryMailbox box)
    {
        QList<MessageRecord> list;
        TNMailBox &store = m_main.session().mailbox();
        for (int n = 1;; ++n) {
            const std::optional<MessageRecord> r = store.read(box, n);
            if (!r)
                break;
            list += *r;
        }
        return list;
    }
    // The keys of the window's shortcuts reach it only in the active window.
    void activate(TNewMessageForm *form)
    {
        m_main->activateWindow();
        // QVERIFY returns from this helper only. If the window does not become active, the test is
        // marked as failed, the focus is not set, and control goes back to the caller.
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        form->Memo1->setFocus();
    }
    // A redirect to d@x.example of `text` from `name` <`address`>.
    TNewMessageForm *openRedirect(const QString &text, const QString &name, const QString &address)
    {
        // The envelope sender and the extra headers keep their defaults here. That is why the
        // tests using this helper expect the original author in MAIL FROM, while
        // redirectGoesWithResentFields sets both fields itself and expects the user there.
        return m_main->openComposeWindow(TNewMessageForm::redirectCaption(),
            ComposeFields { .to = u"d@x.example"_s,
                .text = { text },
                .redirect = true,
                .redirectFromName = name,
                .redirectFromAddress = address });
    }
    // A closed window is deleted through a deferred delete event, which normally waits for the
    // event loop. Sending these events now carries out the deletion, and the QPointer turns null
    // if the form was among the deleted objects. Callers must take the QPointer before the action,
    // because a plain pointer cannot show that its object has gone.
    bool windowGone(QPointer<TNewMessageForm> form)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form.isNull();
    }
    // Puts the signature file into the program folder of the current test. A test that leaves this
    // call out runs with no signature file, which is the case signatureMissing needs.
    void writeSignature(const QStringList &lines)
    {
        QVERIFY(TextLines::write(ProgramFolder::filePath(u"signatur.def"_s), lines));
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so mailboxes,
    // settings and the peer's message count start empty every time. The folder comes first because
    // configure() writes into it.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
        m_peer = SmtpPeer::started();
        QVERIFY2(m_peer->isRunning(), qPrintable(m_peer->error()));
    }
    // Also runs after a failed test. The window must go before the folder, as its session still
    // has the mailboxes and settings there in use.
    void cleanup()
    {
        m_main.reset();
        m_peer.reset();
        m_folder.reset();
    }

    void controlsAndTexts()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QVERIFY(form);
        // The form is the inner widget of an MDI sub window, so its parent is the frame. Geometry
        // and closing are handled on that frame in the other tests too.
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QVERIFY(sub && m_main->mdiArea()->subWindowList().contains(sub));
        QCOMPARE(m_main->activeChildKind(), ChildKind::ComposeWindow);
        QCOMPARE(form->windowTitle(), u"New Message"_s);
        QCOMPARE(form->minimumSize(), QSize(365, 300));

        // The "hint" property keeps the whole text, including the bar that divides it. Only the
        // part SplitHint returns as statusTip is expected in the button's status tip, and buttons
        // with an empty hint are not checked for one.
        const QList<std::tuple<QToolButton *, QString, QString>> buttons {
            { form->AddBookBtn, u"Address"_s, u"Select recipient(s) address(es)"_s },
            { form->AttachBtn, u"Attachments"_s,
                u" Select files to attach to the message| Select files to attach to the message"_s },
            { form->MailNowBtn, u"Send now"_s, u"| Send the message now"_s },
            { form->MailLaterBtn, u"Send later"_s, u"| Sent the message later"_s },
            { form->RecordBtn, u"Recorder"_s, u"Run the recorder for voice mail"_s },
            { form->CloseBtn, u"Cancel"_s, QString() },
            { form->ExplorerButton1, u"Help"_s, QString() },
        };
        for (const auto &[button, text, hint] : buttons) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->property("hint").toString(), hint);
            if (!hint.isEmpty())
                QCOMPARE(button->statusTip(), SplitHint(hint).statusTip);
        }
        // The address selection and the attachment chooser open from here.
        QVERIFY(form->AddBookBtn->isEnabled() && form->AttachBtn->isEnabled());
        // The tool tips must name the same keys that sendLaterToAndBccTypedByHand and
        // saveSentOffKeepsNoCopy press.
        QVERIFY(form->MailNowBtn->toolTip().contains(u"Ctrl+Return"_s));
        QVERIFY(form->MailLaterBtn->toolTip().contains(u"Ctrl+Shift+Return"_s));

        for (QLineEdit *edit : { form->ToEdt, form->ccEdt, form->BccEdt })
            QCOMPARE(edit->property("hint").toString(),
                u"| Click on Address Book button to add recipients"_s);
        QCOMPARE(
            form->SubjectEdt->property("hint").toString(), u"| Enter the message subject here"_s);
        QCOMPARE(form->AttachmentsLB->property("hint").toString(),
            u"| Click on the Attachments button to attach files to the message"_s);
        QCOMPARE(form->AttachmentsLB->maxVisibleItems(), 16);
        QCOMPARE(form->AddSig->text(), u" Add Signature to end of message"_s);
        QCOMPARE(form->Panel3->toolTip(), u"Drag to resize edit window"_s);
        QVERIFY(form->Memo1->font().fixedPitch());
        QCOMPARE(form->Memo1->font().styleHint(), QFont::TypeWriter);
        // Tab has to insert a tab character in the message text instead of moving on to the next
        // control.
        QVERIFY(!form->Memo1->tabChangesFocus());

        // Collects the texts of all labels below the header panel, so the check depends neither on
        // object names nor on the order of the labels.
        QStringList labels;
        for (QLabel *label : form->HeaderPanel->findChildren<QLabel *>())
            labels += label->text();
        for (const char *label : { "To:", "cc:", "Bcc:", "Subject:", "Attachments:" })
            QVERIFY2(labels.contains(QString::fromLatin1(label)), label);

        // The menu bar's Edit menu and the context menu must offer the same items. Each action
        // becomes "text=shortcut" and a separator becomes "-"; an action without a shortcut ends
        // in the bare equals sign, as in "Select &All=".
        for (QMenu *menu : { form->EditMenu, form->PopupMenu }) {
            QStringList items;
            for (QAction *a : menu->actions())
                items += a->isSeparator() ? u"-"_s : a->text() + u'=' + a->shortcut().toString();
            QCOMPARE(items,
                QStringList(
                    { u"Undo=Ctrl+Z"_s, u"Cu&t=Ctrl+X"_s, u"&Copy=Ctrl+C"_s, u"&Paste=Ctrl+V"_s,
                        u"&Delete=Ctrl+Del"_s, u"-"_s, u"Select &All="_s, u"Spell="_s }));
            // The last action is Spell. It has to be present in the list above and yet hidden from
            // the user.
            QVERIFY(!menu->actions().constLast()->isVisible());
        }
        QCOMPARE(form->EditMenu->title(), u"&Edit"_s);
        QCOMPARE(form->PopupMenu->title(), u"Edit"_s);
        // The window's Edit menu stands in the menu bar while it is active.
        QStringList bar;
        for (QAction *a : m_main->menuBar()->actions())
            if (a->isVisible())
                bar += a->text();
        QVERIFY2(bar.contains(u"&Edit"_s), qPrintable(bar.join(u',')));
    }

    void editorFontFromTheSettings()
    {
        configure();
        start();
        QFont chosen(u"DejaVu Sans"_s, 17);
        // The font is stored after startup but before the compose window opens. The test therefore
        // passes only if each new window reads the setting itself and does not use a value
        // remembered from the start.
        SettingsStore::instance().writeString(u"Fonts"_s, u"EditorFont"_s, FontToString(chosen));
        TNewMessageForm *form = newWindow();
        QCOMPARE(form->Memo1->font().family(), chosen.family());
        QCOMPARE(form->Memo1->font().pointSize(), 17);
    }

    void editMenuFollowsSelectionAndClipboard()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        // The clipboard belongs to the whole application, so text left there by an earlier test
        // would enable Paste and break the first check.
        QApplication::clipboard()->clear();
        form->Memo1->setPlainText(u"hello world"_s);
        // Which items are enabled is worked out in this call, so the test repeats it after each
        // change of selection or clipboard before looking at the actions.
        form->UpdateEditMenu();
        QVERIFY(!form->editItems.copy->isEnabled() && !form->editItems.paste->isEnabled());
        QTextCursor c = form->Memo1->textCursor();
        c.setPosition(0);
        // The anchor stays at 0 while the position moves to 5, which selects "hello". Cutting it
        // leaves " world" with its leading blank.
        c.setPosition(5, QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(c);
        form->Memo1->setFocus();
        form->UpdateEditMenu();
        // One item is taken from each menu on purpose: a single update has to serve the menu bar's
        // set and the context menu's set.
        QVERIFY(form->editItems.cut->isEnabled() && form->popupItems.del->isEnabled());
        form->editItems.cut->trigger();
        QCOMPARE(form->Memo1->toPlainText(), u" world"_s);
        form->UpdateEditMenu();
        // Nothing but the cut has filled the clipboard since it was cleared, so Paste becoming
        // available shows that the cut text arrived there.
        QVERIFY(form->popupItems.paste->isEnabled());
        form->editItems.undo->trigger();
        QCOMPARE(form->Memo1->toPlainText(), u"hello world"_s);
    }

    void splitterResizesHeader()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        // The sub window gets a size with room to spare, so that the editor can give up the height
        // the header gains. Events are then processed so that the layout is settled before the
        // height is measured.
        sub->resize(600, 500);
        QCoreApplication::processEvents();
        const int before = form->HeaderPanel->height();
        QTest::mousePress(form->Panel3, Qt::LeftButton, {}, QPoint(10, 2));
        // The move event is built by hand so that it reads as a drag: no button has changed, but
        // the left one is held down. The pointer goes from y = 2 to y = 32, so the header must
        // grow by exactly 30 pixels.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 32),
            form->Panel3->mapToGlobal(QPointF(10, 32)), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form->Panel3, &move);
        QTest::mouseRelease(form->Panel3, Qt::LeftButton, {}, QPoint(10, 32));
        QCOMPARE(form->HeaderPanel->height(), before + 30);
    }

    void placeAndSizeKept()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        sub->setGeometry(20, 30, 480, 420);
        QVERIFY(sub->close());
        // Destroys the first window before the next one opens. The second window can then take its
        // geometry only from what was kept at closing, not from a window still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form = newWindow();
        sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QCOMPARE(sub->geometry(), QRect(20, 30, 480, 420));
    }

    // The columns give the caption to open with, whether the fields describe a redirect, and
    // whether the text counts as edited from the start.
    void openersCaptionsAndFields_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<bool>("modified");
        QTest::newRow("reply") << TNewMessageForm::replyCaption() << false << false;
        QTest::newRow("forward") << TNewMessageForm::forwardCaption() << false << false;
        QTest::newRow("redirect: text read-only")
            << TNewMessageForm::redirectCaption() << true << false;
        QTest::newRow("edit pending: starts edited")
            << TNewMessageForm::editPendingCaption() << false << true;
    }
    void openersCaptionsAndFields()
    {
        QFETCH(QString, caption);
        QFETCH(bool, redirect);
        QFETCH(bool, modified);
        configure();
        start();
        ComposeFields fields;
        fields.to = u"Bo"_s;
        fields.toList = { u"bo@example.org|Bo"_s };
        fields.subject = u"Re: x"_s;
        // The empty last line is deliberate: editorLines() must give back exactly the same list,
        // so a trailing empty line may not get lost on its way through the editor.
        fields.text = { u"> quoted"_s, QString() };
        fields.redirect = redirect;
        // The redirect sender is filled in for every row, so the rows also show that it is the
        // redirect flag and not these names that makes the text read-only.
        fields.redirectFromName = u"Carl"_s;
        fields.redirectFromAddress = u"carl@example.org"_s;
        fields.modified = modified;
        TNewMessageForm *form = m_main->openComposeWindow(caption, fields);
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->ToEdt->text(), u"Bo"_s);
        QCOMPARE(form->SubjectEdt->text(), u"Re: x"_s);
        QCOMPARE(form->editorLines(), fields.text);
        QCOMPARE(form->Memo1->isReadOnly(), redirect);
        // Filling the fields from the program is not an edit. Only the `modified` flag may mark
        // the window as changed, otherwise closing an untouched reply would raise the save
        // question.
        QCOMPARE(form->isModified(), modified);
        QCOMPARE(qobject_cast<QMdiSubWindow *>(form->parentWidget())->windowTitle(), caption);
    }

    void sendNowOneAddressBookEntry()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        // The field shows just the name, and the list entry "address|name" supplies the address
        // behind it. The envelope therefore holds the address, while the To header holds both.
        form->open(TNewMessageForm::newMessageCaption(),
            ComposeFields { .to = u"Ann"_s,
                .toList = { u"a@x.example|Ann"_s },
                .subject = u"Hi"_s,
                .text = { u"Hello,"_s, u"there."_s } });
        QPointer<TNewMessageForm> guard(form);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        // An empty list means that no message box appeared; on failure the texts of the boxes are
        // printed, which usually tells the cause.
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QVERIFY(windowGone(guard));

        QString error;
        // The error is asked for separately, so that a problem in reading the peer's results is
        // reported as such and not mistaken for a message that was never delivered.
        const QList<SmtpPeer::Message> sent = m_peer->messages(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sent.size(), 1);
        const SmtpPeer::Message &m = sent.constFirst();
        QCOMPARE(m.envelope.mailFrom, u"ann@pop.example.org"_s);
        QCOMPARE(m.envelope.recipients, QStringList { u"a@x.example"_s });
        QCOMPARE(m.to, QList<SmtpPeer::Address>({ { u"Ann"_s, u"a@x.example"_s } }));
        QCOMPARE(m.subject, u"Hi"_s);
        QCOMPARE(m.text, u"Hello,\r\nthere.\r\n"_s);
        QVERIFY(m.defects.isEmpty());

        const QList<MessageRecord> copies = stored(PrimaryMailbox::Sent);
        QCOMPARE(copies.size(), 1);
        const MessageRecord &c = copies.constFirst();
        // In a stored outgoing message the record's From holds the recipient. The sender stands
        // only in the "From:" line of the text, checked below.
        QCOMPARE(c.From, u"Ann <a@x.example>"_s);
        QCOMPARE(c.Flag, 'U');
        // Zero means that the record has no attachments; attachmentSentAndRecorded shows the
        // opposite case with a start above zero.
        QCOMPARE(c.AttachStart, 0);
        QCOMPARE(c.Subject, u"Hi"_s);
        // The nine lines are From, To, Date, Subject, Organization, X-Mailer, the empty line that
        // ends the header, and two lines of body.
        QCOMPARE(c.Text.size(), 9);
        QCOMPARE(c.Text.mid(0, 2),
            QStringList(
                { u"From: Ann Example <ann@pop.example.org>"_s, u"To: Ann <a@x.example>"_s }));
        QVERIFY2(QRegularExpression(sentDateLinePattern()).match(c.Text.at(2)).hasMatch(),
            qPrintable(c.Text.at(2)));
        QCOMPARE(c.Text.at(2), u"Date: "_s + c.Date);
        QCOMPARE(c.Text.mid(3),
            QStringList({ u"Subject: Hi"_s, u"Organization: "_s + Org, u"X-Mailer: Mavrel 1.0"_s,
                QString(), u"Hello,"_s, u"there."_s }));
        // The copy and the message sent carry the same moment.
        const QDateTime copyTime
            = QLocale::system().toDateTime(c.Date, u"ddd, d MMM yyyy HH:mm:ss"_s);
        // The copy's date has no zone and is read as local time, whereas the header on the wire
        // carries an offset. Both are therefore compared as seconds since the epoch, which does
        // not depend on how the time is written.
        const QDateTime sentTime = QDateTime::fromString(m.date, Qt::RFC2822Date);
        QVERIFY2(copyTime.isValid() && sentTime.isValid(), qPrintable(c.Date + u" / " + m.date));
        QCOMPARE(copyTime.toSecsSinceEpoch(), sentTime.toSecsSinceEpoch());
        // Nothing waits in the queue.
        QVERIFY(stored(PrimaryMailbox::Pending).isEmpty());
    }

    void emptySubjectLeavesTheLineOut()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        form->ToEdt->setText(u"b@x.example"_s);
        form->Memo1->setPlainText(u"no subject"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        const QList<MessageRecord> copies = stored(PrimaryMailbox::Sent);
        QCOMPARE(copies.size(), 1);
        for (const QString &line : copies.constFirst().Text)
            QVERIFY2(!line.startsWith(u"Subject:"_s), qPrintable(line));
        // From, To and Date take indexes 0 to 2. With no subject, Organization must follow
        // directly at index 3, without an empty "Subject:" line in between.
        QCOMPARE(copies.constFirst().Text.mid(3),
            QStringList({ u"Organization: "_s + Org, u"X-Mailer: Mavrel 1.0"_s, QString(),
                u"no subject"_s }));
        QCOMPARE(m_peer->messageCount(), 1);
    }

    void sendLaterToAndBccTypedByHand()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QPointer<TNewMessageForm> guard(form);
        form->ToEdt->setText(u"a@x.example"_s);
        form->BccEdt->setText(u"b@x.example"_s);
        form->SubjectEdt->setText(u"later"_s);
        form->Memo1->setPlainText(u"queued text"_s);
        MessageBoxCatcher boxes;
        // Ctrl+Shift+Return is Send later.
        activate(form);
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QVERIFY(windowGone(guard));
        const QList<MessageRecord> pending = stored(PrimaryMailbox::Pending);
        QCOMPARE(pending.size(), 1);
        const MessageRecord &p = pending.constFirst();
        // The recipient was typed without a name, so there are two blanks: one after the colon and
        // one between the empty name and the address. The record's From starts with a blank for
        // the same reason.
        QVERIFY(p.Text.contains(u"To:  <a@x.example>"_s));
        // The queued copy keeps its Bcc line, unlike a message on the wire, where
        // recipientFieldsThroughTheWindow checks that the header is absent.
        QVERIFY(p.Text.contains(u"Bcc:  <b@x.example>"_s));
        QCOMPARE(p.From, u" <a@x.example>"_s);
        // The blind recipient may appear in its own line only; a To line that named it would show
        // it to the other recipients.
        for (const QString &line : p.Text)
            QVERIFY(!(line.startsWith(u"To:"_s) && line.contains(u"b@x.example"_s)));
        QCOMPARE(p.Text.constLast(), u"queued text"_s);
        QCOMPARE(m_peer->messageCount(), 0);
        QVERIFY(stored(PrimaryMailbox::Sent).isEmpty());
    }

    void storedFromIsTheReturnAddress()
    {
        // The sender the user set is the one in the copy and on the wire.
        configure([](TSettings &s) { s.RetAddress = u"me@home.example"_s; });
        start();
        TNewMessageForm *form = newWindow();
        form->ToEdt->setText(u"a@x.example"_s);
        form->Memo1->setPlainText(u"x"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        const QList<MessageRecord> copies = stored(PrimaryMailbox::Sent);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.constFirst().Text.constFirst(), u"From: Ann Example <me@home.example>"_s);
        QCOMPARE(m_peer->messages().constFirst().envelope.mailFrom, u"me@home.example"_s);
    }

    void ccOnlyGivesTheIndexFrom()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        form->ccEdt->setText(u"Cy <c@x.example>"_s);
        form->Memo1->setPlainText(u"x"_s);
        MessageBoxCatcher boxes;
        form->MailLaterBtnClick();
        const QList<MessageRecord> pending = stored(PrimaryMailbox::Pending);
        QCOMPARE(pending.size(), 1);
        // With the To field empty, the record's From is taken from the cc field, so the message
        // still shows a recipient in the mailbox list.
        QCOMPARE(pending.constFirst().From, u"Cy <c@x.example>"_s);
        QVERIFY(pending.constFirst().Text.contains(u"cc: Cy <c@x.example>"_s));
    }

    void signatureOn()
    {
        configure([](TSettings &s) { s.UseSignature = true; });
        writeSignature({ u"-- "_s, u"Ann"_s });
        start();
        TNewMessageForm *form = newWindow();
        QVERIFY(form->AddSig->isChecked());
        form->ToEdt->setText(u"a@x.example"_s);
        form->Memo1->setPlainText(u"body"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        // A line holding a single blank separates the body from the signature. The blank after the
        // two dashes in the signature file has to survive as well, both on the wire and in the
        // stored copy.
        QCOMPARE(m_peer->messages().constFirst().text, u"body\r\n \r\n-- \r\nAnn\r\n"_s);
        const QStringList text = stored(PrimaryMailbox::Sent).constFirst().Text;
        QCOMPARE(text.mid(text.size() - 4), QStringList({ u"body"_s, u" "_s, u"-- "_s, u"Ann"_s }));
    }

    void signatureMissing()
    {
        configure([](TSettings &s) { s.UseSignature = true; });
        start();
        TNewMessageForm *form = newWindow();
        // This second window is opened before the first one sends, so that the checks below can
        // show that a missing signature file in one window leaves the others as they were.
        TNewMessageForm *other = newWindow();
        QVERIFY(form->AddSig->isChecked() && other->AddSig->isChecked());
        form->ToEdt->setText(u"a@x.example"_s);
        form->Memo1->setPlainText(u"body"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        // The separator line belongs to the signature, so it is left out too and the text ends
        // with the body.
        QCOMPARE(m_peer->messages().constFirst().text, u"body\r\n"_s);
        QCOMPARE(stored(PrimaryMailbox::Sent).constFirst().Text.constLast(), u"body"_s);
        // Said in the status line; only that message went without: the setting, the other
        // window and windows opened later keep the signature.
        QVERIFY2(m_main->notice().contains(u"signatur.def"_s), qPrintable(m_main->notice()));
        QVERIFY(m_main.session().settings().UseSignature);
        QVERIFY(other->AddSig->isChecked() && other->useSignature());
        QVERIFY(newWindow()->AddSig->isChecked());
    }

    void signatureChoiceIsPerWindow()
    {
        configure([](TSettings &s) { s.UseSignature = true; });
        writeSignature({ u"sig"_s });
        start();
        TNewMessageForm *first = newWindow();
        TNewMessageForm *second = newWindow();
        // A real click does two things: it changes this window's choice and it stores the setting
        // that later windows start from.
        second->AddSig->click();
        QVERIFY(!second->useSignature());
        // The first keeps its own choice; the setting, for new windows, follows the click.
        QVERIFY(first->useSignature());
        QVERIFY(!m_main.session().settings().UseSignature);
        QVERIFY(!newWindow()->AddSig->isChecked());
        first->ToEdt->setText(u"a@x.example"_s);
        first->Memo1->setPlainText(u"b"_s);
        MessageBoxCatcher boxes;
        first->MailNowBtnClick();
        // The setting is off by now, yet the signature is added. Sending must look at the window's
        // own choice and not at the shared setting.
        QCOMPARE(m_peer->messages().constFirst().text, u"b\r\n \r\nsig\r\n"_s);
    }

    // The two send commands refuse with different texts, so each row pairs a command with the
    // wording it must show.
    void noRecipient_data()
    {
        QTest::addColumn<bool>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("send now") << true << u"You must supply at least one recipient"_s;
        QTest::newRow("send later") << false << u"You have not specified any recipients"_s;
    }
    void noRecipient()
    {
        QFETCH(bool, now);
        QFETCH(QString, text);
        configure();
        start();
        TNewMessageForm *form = newWindow();
        // The field is not empty but contains only a separator and blanks. The parts between the
        // commas come out empty, so the refusal has to rest on the parsed recipients and not on
        // the field's raw text.
        form->ToEdt->setText(u" , "_s);
        form->Memo1->setPlainText(u"x"_s);
        MessageBoxCatcher boxes;
        now ? form->MailNowBtnClick() : form->MailLaterBtnClick();
        QCOMPARE(boxes.texts, QStringList { text });
        QCOMPARE(m_main->composeWindows().size(), 1);
        QVERIFY(
            stored(PrimaryMailbox::Sent).isEmpty() && stored(PrimaryMailbox::Pending).isEmpty());
        QCOMPARE(m_peer->messageCount(), 0);
    }

    void redirectRefusedForSendLater()
    {
        configure();
        start();
        TNewMessageForm *form = openRedirect(u"original"_s, u"Carl"_s, u"carl@x.example"_s);
        MessageBoxCatcher boxes;
        // The refusal must leave the window open and usable, because the same form is sent with
        // Send now a few lines further on.
        form->MailLaterBtnClick();
        QCOMPARE(
            boxes.texts, QStringList { u"You must select Send Now for redirected messages."_s });
        QVERIFY(stored(PrimaryMailbox::Pending).isEmpty());
        // Send now goes out in the name of the original sender.
        form->MailNowBtnClick();
        QCOMPARE(m_peer->messages().constFirst().envelope.mailFrom, u"carl@x.example"_s);
        QCOMPARE(m_peer->messages().constFirst().from,
            QList<SmtpPeer::Address>({ { u"Carl"_s, u"carl@x.example"_s } }));
    }

    void redirectSenderIsPerWindow()
    {
        configure();
        start();
        TNewMessageForm *first = openRedirect(u"one"_s, u"Carl"_s, u"carl@x.example"_s);
        // Opened only to be the latest redirect. If the sender were kept in one shared place, the
        // first message would now go out under the second name.
        openRedirect(u"two"_s, u"Dora"_s, u"dora@x.example"_s);
        MessageBoxCatcher boxes;
        first->MailNowBtnClick();
        QCOMPARE(m_peer->messages().constFirst().envelope.mailFrom, u"carl@x.example"_s);
    }

    // Entries in "picked" have the form "address|name". The "envelope" column lists the expected
    // recipients in order, with those of the To field before those of the Bcc field.
    void recipientFieldsThroughTheWindow_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<QStringList>("envelope");
        QTest::addColumn<QString>("invalid"); // the box's text; then nothing is sent
        QTest::newRow("typed, two with a comma")
            << u"Bo <bo@x.example>, cy@x.example"_s << QStringList() << QString()
            << QStringList({ u"bo@x.example"_s, u"cy@x.example"_s }) << QString();
        // The first part of the field matches a picked name and turns into that entry's address;
        // the second matches none and is read as an address itself.
        QTest::newRow("picked and typed beside it")
            << u"Ann, cy@x.example"_s << QStringList({ u"a@x.example|Ann"_s }) << QString()
            << QStringList({ u"a@x.example"_s, u"cy@x.example"_s }) << QString();
        // The text of the field decides who receives the message. A picked entry whose name no
        // longer stands there is ignored, even though it is still in the list.
        QTest::newRow("a picked name deleted from the field is not sent")
            << u"cy@x.example"_s << QStringList({ u"a@x.example|Ann"_s }) << QString()
            << QStringList({ u"cy@x.example"_s }) << QString();
        // The comma belongs to the quoted name, so the To field gives one recipient and not two.
        // The Bcc address then follows it in the envelope.
        QTest::newRow("comma inside quotes")
            << u"\"Smith, John\" <j@x.example>"_s << QStringList() << u"b@x.example"_s
            << QStringList({ u"j@x.example"_s, u"b@x.example"_s }) << QString();
        // The first part is a valid address, but it may not receive the message on its own: all
        // parts are checked before anything is sent.
        QTest::newRow("an invalid part stops everything")
            << u"ok@x.example, not an address"_s << QStringList() << QString() << QStringList()
            << u"This is not a valid address: not an address"_s;
    }
    void recipientFieldsThroughTheWindow()
    {
        QFETCH(QString, to);
        QFETCH(QStringList, picked);
        QFETCH(QString, bcc);
        QFETCH(QStringList, envelope);
        QFETCH(QString, invalid);
        configure();
        start();
        TNewMessageForm *form = m_main->openComposeWindow(TNewMessageForm::newMessageCaption(),
            ComposeFields { .to = to, .bcc = bcc, .toList = picked, .text = { u"t"_s } });
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        if (!invalid.isEmpty()) {
            QCOMPARE(boxes.texts, QStringList { invalid });
            QCOMPARE(m_peer->messageCount(), 0);
            QVERIFY(stored(PrimaryMailbox::Sent).isEmpty());
            QCOMPARE(m_main->composeWindows().size(), 1);
            // For an invalid part the row ends here, after showing that nothing was delivered or
            // stored and that the window is still open for correction.
            return;
        }
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QCOMPARE(m_peer->messages().constFirst().envelope.recipients, envelope);
        // Bcc addresses are passed in the envelope only, so the message must arrive without such a
        // header even in the row that has a blind recipient.
        QVERIFY(!m_peer->messages().constFirst().hasBcc);
    }

    // The Address button hands the picked lists to the selection and takes its answer back:
    // the fields name the picked people, and the message goes to their addresses. The
    // Attachments button does the same with the chooser's list.
    void addressAndAttachmentsButtons()
    {
        configure();
        start();
        m_main.session().addressBook().AddEntry(
            { u"Smith"_s, u"John"_s, u"john@h.example"_s, {}, {}, {} });
        TNewMessageForm *form = newWindow();
        QVERIFY(form);
        form->Memo1->setPlainText(u"hello"_s);

        // The two buttons open modal dialogs, and click() returns only when the dialog has closed.
        // The answers must therefore come from within the dialog's own loop. respond() returns
        // true for the two dialogs it handles and false for any other window.
        struct Picker : ModalCloser
        {
            Picker() : ModalCloser(10) { }
            bool respond(QWidget *modal) override
            {
                if (auto *select = qobject_cast<TAddressForm *>(modal)) {
                    // Starts from the lists the compose window handed over and adds one Bcc entry,
                    // so recipients already present are returned along with the new one.
                    TRecipientLists lists = select->recipients();
                    lists.list(TRecipientLists::Bcc) += u"john@h.example|John Smith"_s;
                    select->setRecipients(lists);
                    select->accept();
                    return true;
                }
                if (auto *chooser = qobject_cast<TAttachmentForm *>(modal)) {
                    TSendAttachment a;
                    a.Location = file;
                    a.FileName = u"notes.txt"_s;
                    a.MimeType = u"text/plain"_s;
                    chooser->setAttachments({ a });
                    chooser->accept();
                    return true;
                }
                return false;
            }
            QString file;
        } picker;
        QTemporaryDir dir;
        // The picker reads this path only while the attachment dialog is open, so it has to be set
        // before AttachBtn is clicked.
        picker.file = dir.filePath(u"notes.txt"_s);
        QFile f(picker.file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("some notes\n") > 0);
        f.close();

        // Typed before the address selection opens, to show that text entered by hand outlives the
        // exchange with the dialog; the address has to turn up in the envelope next to the picked
        // one.
        form->ToEdt->setText(u"typed@x.example"_s);
        form->AddBookBtn->click();
        QCOMPARE(form->BccEdt->text(), u"John Smith"_s);
        form->AttachBtn->click();
        QCOMPARE(form->attachments().size(), 1);
        // The attachment has no description, and the row says "(None)" in its place.
        QCOMPARE(form->AttachmentsLB->itemText(0), u"notes.txt (None)"_s);

        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        const QList<SmtpPeer::Message> sent = m_peer->messages();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().envelope.recipients,
            QStringList({ u"typed@x.example"_s, u"john@h.example"_s }));
        QVERIFY(!sent.constFirst().hasBcc);
        QCOMPARE(sent.constFirst().attachments.size(), 1);
        QCOMPARE(sent.constFirst().attachments.constFirst().filename, u"notes.txt"_s);
        // The file has a bare line feed, but it is sent as text/plain and arrives with CRLF. A
        // binary file must arrive byte for byte, as attachmentSentAndRecorded checks.
        QCOMPARE(sent.constFirst().attachments.constFirst().data, QByteArray("some notes\r\n"));
    }

    // A redirect goes out in its author's name with the original Date and Message-ID, told
    // apart by its Resent- fields, and the envelope names the user (servers refuse a foreign
    // MAIL FROM).
    void redirectGoesWithResentFields()
    {
        configure([](TSettings &s) { s.RetAddress = u"ann@home.example"_s; });
        start();
        ComposeFields fields;
        fields.to = u"bob@x.example"_s;
        fields.subject = u"Plans"_s;
        fields.text = { u"The original text."_s };
        fields.redirect = true;
        fields.redirectFromName = u"Carl Author"_s;
        fields.redirectFromAddress = u"carl@author.example"_s;
        // Two senders are in play: this one goes into MAIL FROM, while the redirect name and
        // address set above become the From header.
        fields.envelopeSender = u"ann@home.example"_s;
        fields.headers = { u"Date: Mon, 21 Dec 2026 10:00:00 +0100"_s,
            u"Message-ID: <original.1@author.example>"_s };
        TNewMessageForm *form = m_main->openComposeWindow(u"Redirect Message"_s, fields);
        QVERIFY(form);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        const QList<SmtpPeer::Message> sent = m_peer->messages();
        QCOMPARE(sent.size(), 1);
        const SmtpPeer::Message &m = sent.constFirst();
        QCOMPARE(m.envelope.mailFrom, u"ann@home.example"_s);
        QCOMPARE(m.envelope.recipients, QStringList { u"bob@x.example"_s });
        QCOMPARE(m.from.size(), 1);
        QCOMPARE(m.from.constFirst().address, u"carl@author.example"_s);
        QCOMPARE(m.messageId, u"<original.1@author.example>"_s);
        // Counts header fields by name without regard to case. A count of exactly 1 for Date and
        // Message-ID means that the original values were kept and that no newly generated ones
        // were added beside them.
        const auto fieldsNamed = [&](const QString &name) {
            return std::count_if(m.headerNames.begin(), m.headerNames.end(),
                [&](const QString &n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
        };
        QCOMPARE(fieldsNamed(u"Date"_s), 1);
        QCOMPARE(fieldsNamed(u"Message-ID"_s), 1);
        for (const QString &name : { u"Resent-From"_s, u"Resent-To"_s, u"Resent-Date"_s })
            QVERIFY2(m.headerNames.contains(name, Qt::CaseInsensitive), qPrintable(name));
        const QByteArray raw = m_peer->rawMessage(0);
        QVERIFY(raw.contains("Resent-From:"));
        QVERIFY(raw.contains("ann@home.example"));
        QVERIFY(m.text.startsWith(u"The original text."_s));
    }

    void saveSentOffKeepsNoCopy()
    {
        configure([](TSettings &s) { s.SaveSent = false; });
        start();
        TNewMessageForm *form = newWindow();
        QPointer<TNewMessageForm> guard(form);
        form->ToEdt->setText(u"a@x.example"_s);
        form->Memo1->setPlainText(u"x"_s);
        MessageBoxCatcher boxes;
        activate(form);
        // Ctrl+Return is Send now.
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        // Switching off the copy must not affect anything else: the message is still delivered and
        // the window still closes.
        QCOMPARE(m_peer->messageCount(), 1);
        QVERIFY(stored(PrimaryMailbox::Sent).isEmpty());
        QVERIFY(windowGone(guard));
    }

    void failedDeliveryKeepsTheWindow()
    {
        configure();
        start();
        // Done after configure() has stored the port, so the connection is attempted at an address
        // where nothing answers.
        m_peer.reset(); // nobody listens on the port now
        TNewMessageForm *form = newWindow();
        form->ToEdt->setText(u"a@x.example"_s);
        // Keystrokes mark the text as modified, which setPlainText() does not. The later check of
        // isModified() needs this, as it shows that the unsent text still counts as unsaved.
        QTest::keyClicks(form->Memo1, u"x"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY(!boxes.texts.isEmpty());
        QCOMPARE(m_main->composeWindows().size(), 1);
        QVERIFY(form->isModified());
        QVERIFY(stored(PrimaryMailbox::Sent).isEmpty());
        m_peer = SmtpPeer::started(); // for cleanup's order
    }

    // "checks" is the expected number of mail checks. A check follows Send now whether or not the
    // delivery succeeded, provided the setting is on. In the Send later row "delivered" only means
    // that the message is stored and the window closes.
    void checkWhenSending_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("now");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("checks");
        QTest::newRow("send now, setting on") << true << true << true << 1;
        QTest::newRow("send now failed, setting on") << true << true << false << 1;
        QTest::newRow("send now, setting off") << false << true << true << 0;
        QTest::newRow("send later never checks") << true << false << true << 0;
    }
    void checkWhenSending()
    {
        QFETCH(bool, setting);
        QFETCH(bool, now);
        QFETCH(bool, delivered);
        QFETCH(int, checks);
        configure([&](TSettings &s) { s.CheckWhenSending = setting; });
        start();
        TNewMessageForm *form = newWindow();
        int checked = 0;
        form->checkMail = [&] { ++checked; };
        // Takes the place of the send window, so no connection is made and the row alone decides
        // the outcome. checkMail is replaced in the same way and merely counts its calls.
        form->runSendWindow = [&](TSendMailForm &) { return delivered; };
        form->ToEdt->setText(u"a@x.example"_s);
        QTest::keyClicks(form->Memo1, u"x"_s);
        MessageBoxCatcher boxes;
        now ? form->MailNowBtnClick() : form->MailLaterBtnClick();
        QCOMPARE(checked, checks);
        // Only a delivered message is stored and closes the window.
        QCOMPARE(
            stored(now ? PrimaryMailbox::Sent : PrimaryMailbox::Pending).size(), delivered ? 1 : 0);
        QCOMPARE(m_main->composeWindows().isEmpty(), delivered);
    }

    // "chooseFile" matters only after Yes: the save dialog then returns either a file or nothing.
    // Closing goes ahead for No, and for Yes with a file.
    void closeQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("chooseFile");
        QTest::addColumn<bool>("closes");
        QTest::newRow("No discards") << int(QMessageBox::No) << false << true;
        QTest::newRow("Cancel keeps the window") << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("Yes, dialog cancelled: stays") << int(QMessageBox::Yes) << false << false;
        QTest::newRow("Yes, a file: saved and closed") << int(QMessageBox::Yes) << true << true;
    }
    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, chooseFile);
        QFETCH(bool, closes);
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QPointer<TNewMessageForm> guard(form);
        // Not edited: no question.
        int asked = 0;
        // Replaces the message box with the row's answer. The counter shows that one close asks
        // exactly once.
        form->askCloseQuestion = [&] {
            ++asked;
            return QMessageBox::StandardButton(answer);
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(u"saved.txt"_s);
        // An empty string stands for a cancelled save dialog. Nothing may be written then, and the
        // window has to stay so that the text is not lost.
        form->chooseSaveFile = [&] { return chooseFile ? file : QString(); };
        QTest::keyClicks(form->Memo1, u"typed"_s);
        QVERIFY(form->isModified());
        form->CloseBtnClick();
        QCOMPARE(asked, 1);
        QCOMPARE(windowGone(guard), closes);
        QCOMPARE(QFile::exists(file), chooseFile);
        if (chooseFile) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The saved file uses CRLF line ends, and the last line is terminated too.
            QCOMPARE(f.readAll(), QByteArray("typed\r\n"));
        }
    }

    void unchangedWindowClosesWithoutQuestion()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QPointer<TNewMessageForm> guard(form);
        bool asked = false;
        // The answer would be Cancel, so a question asked by mistake shows up twice: in the flag
        // and in a window that stays open.
        form->askCloseQuestion = [&] {
            asked = true;
            return QMessageBox::Cancel;
        };
        form->CloseBtnClick();
        QVERIFY(!asked);
        QVERIFY(windowGone(guard));
    }

    void exitAsksEachEditedWindow()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QTest::keyClicks(form->Memo1, u"draft"_s);
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        int asked = 0;
        // Captures `answer` by reference, so the change to No further down applies to the second
        // attempt without setting the handler again.
        form->askCloseQuestion = [&] {
            ++asked;
            return answer;
        };
        m_main->Exit1Click();
        QCOMPARE(asked, 1);
        // Cancel stops the close-down: the program runs on with the text.
        QVERIFY(m_main->isVisible());
        QCOMPARE(m_main->composeWindows().size(), 1);
        answer = QMessageBox::No;
        m_main->Exit1Click();
        QCOMPARE(asked, 2);
        QVERIFY(!m_main->isVisible());
    }

    void attachmentsDroppedAndLimited()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        QTemporaryDir dir;
        // Writes a small file into the temporary folder and returns its full path. The QFile
        // closes at the end of the call, so the data is on disk before the path is used.
        auto make = [&](const QString &name, const QByteArray &data) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(data);
            return f.fileName();
        };
        // The colon in the name must come through unchanged, both in the attachment's file name
        // and in the list.
        const QString first = make(u"a:b.bin"_s, "\x01\x02\x03");
        // A drop from a file manager.
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(first) });
        // Drag and drop delivers an enter event first, and a drop follows only if that was
        // accepted, so the test sends both in this order.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &drop);
        QCOMPARE(form->attachments().size(), 1);
        QCOMPARE(form->attachments().constFirst().FileName, u"a:b.bin"_s);
        QCOMPARE(form->attachments().constFirst().MimeType, u"application/octet-stream"_s);
        QVERIFY(form->attachments().constFirst().Description.isEmpty());
        QCOMPARE(form->AttachmentsLB->itemText(0), u"a:b.bin (None)"_s);
        QCOMPARE(form->AttachmentsLB->itemData(0).toString(), first);
        // The row's icon is the one of its kind of type.
        QVERIFY(!form->AttachmentsLB->itemIcon(0).isNull());

        MessageBoxCatcher boxes;
        // The name is sized so that the whole path has 261 characters: with a folder path of 20
        // characters it gets 240, and the slash adds one more.
        const QString longName = dir.filePath(QString(260 - dir.path().size(), u'n'));
        // The return value is the number of files newly added. The refusal has to name the file so
        // that the user can tell which one was left out.
        QCOMPARE(form->addAttachmentFiles({ longName }), 0);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.constFirst().contains(longName));
        boxes.texts.clear();
        // A file listed already is no second attachment and no refusal.
        QCOMPARE(form->addAttachmentFiles({ first }), 0);
        QVERIFY(boxes.texts.isEmpty());
        QStringList many;
        for (int i = 0; i < 50; ++i)
            many += make(u"f%1.bin"_s.arg(i), "x");
        // One attachment is in the list already, so of these 50 files only 49 fit before the limit
        // of 50 is reached. The last one is turned away, and a single box reports it.
        QCOMPARE(form->addAttachmentFiles(many), 49);
        QCOMPARE(boxes.texts, QStringList { u"A message can have at most 50 attachments."_s });
        QCOMPARE(form->attachments().size(), 50);
    }

    void attachmentSentAndRecorded()
    {
        configure();
        start();
        QTemporaryDir dir;
        QFile f(dir.filePath(u"data.bin"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. It counts two binary bytes, one blank and the seven letters of "payload", 10
        // in all, the same number as the recorded size below.
        f.write(QByteArray("\x00\xff payload", 10));
        f.close();
        TNewMessageForm *form = newWindow();
        form->addAttachmentFiles({ f.fileName() });
        form->ToEdt->setText(u"a@x.example"_s);
        form->Memo1->setPlainText(u"see attached"_s);
        MessageBoxCatcher boxes;
        form->MailNowBtnClick();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        const SmtpPeer::Message m = m_peer->messages().constFirst();
        QCOMPARE(m.attachments.size(), 1);
        QCOMPARE(m.attachments.constFirst().filename, u"data.bin"_s);
        QCOMPARE(m.attachments.constFirst().data, QByteArray("\x00\xff payload", 10));
        // An empty description stays off the wire.
        QVERIFY(m.attachments.constFirst().description.isNull());
        const MessageRecord copy = stored(PrimaryMailbox::Sent).constFirst();
        QVERIFY(copy.AttachStart > 0);
        // Start and end are both inclusive record numbers, so equal values describe exactly one
        // attachment.
        QCOMPARE(copy.AttachEnd, copy.AttachStart);
        TMIMEAttachment att;
        QVERIFY(m_main.session().attachments().ReadAttachment(copy.AttachStart, att));
        QCOMPARE(att.FileName, u"data.bin"_s);
        QCOMPARE(att.ContentType, u"application/octet-stream"_s);
        QCOMPARE(att.Disposition, u"attachment"_s);
        QVERIFY(att.Description.isEmpty());
        // The record refers to the file the user attached, at its original place, and Owned is
        // false to match: the program made no copy that it would have to look after.
        QCOMPARE(att.Location, f.fileName());
        QCOMPARE(att.Size, 10);
        QVERIFY(!att.Owned);
    }

    void composeCommandLineOpensAFilledWindow()
    {
        configure();
        QTemporaryDir dir;
        QFile body(dir.filePath(u"body.txt"_s));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write("line one\nline two\n");
        body.close();
        QFile attach(dir.filePath(u"file.pdf"_s));
        QVERIFY(attach.open(QIODevice::WriteOnly));
        attach.write("%PDF");
        attach.close();
        // Uses the real command line parser, so the test covers the way from the arguments through
        // the request to the filled window.
        const CommandLineRequest line = ParseCommandLine({ u"--compose"_s, u"--to"_s,
            u"a@x.example"_s, u"--cc"_s, u"c@x.example"_s, u"--subject"_s, u"From the shell"_s,
            u"--body-file"_s, body.fileName(), u"--attach"_s, attach.fileName() });
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        TMailMainForm::Options options;
        options.composeRequests = { line.request };
        start(options);
        const QList<TNewMessageForm *> windows = m_main->composeWindows();
        QCOMPARE(windows.size(), 1);
        TNewMessageForm *form = windows.constFirst();
        QCOMPARE(form->windowTitle(), u"New Message"_s);
        QCOMPARE(form->ToEdt->text(), u"a@x.example"_s);
        QCOMPARE(form->ccEdt->text(), u"c@x.example"_s);
        QCOMPARE(form->SubjectEdt->text(), u"From the shell"_s);
        // Compares only the first two lines, because the newline at the end of the body file may
        // leave an empty line after them.
        QCOMPARE(form->editorLines().mid(0, 2), QStringList({ u"line one"_s, u"line two"_s }));
        QCOMPARE(form->attachments().size(), 1);
        QCOMPARE(form->attachments().constFirst().Location, attach.fileName());
        // A request handed over later opens a window at once.
        ComposeRequest later;
        // Only the recipient is set; the other parts of a request may stay empty.
        later.to = { u"z@x.example"_s };
        QVERIFY(m_main->openComposeRequest(later));
        QCOMPARE(m_main->composeWindows().size(), 2);
    }

    void mailtoArgumentFillsTheWindow()
    {
        configure();
        // In the link %20 stands for a blank and %0D%0A for a line break, so the body becomes two
        // editor lines.
        TMailMainForm::Options options;
        options.addressArgument
            = u"mailto:ann@x.example?cc=c@x.example&subject=Hi%20there&body=L1%0D%0AL2&attach=/etc/passwd"_s;
        start(options);
        const QList<TNewMessageForm *> windows = m_main->composeWindows();
        QCOMPARE(windows.size(), 1);
        TNewMessageForm *form = windows.constFirst();
        QCOMPARE(form->windowTitle(), u"New Message"_s);
        QCOMPARE(form->ToEdt->text(), u"ann@x.example"_s);
        QCOMPARE(form->ccEdt->text(), u"c@x.example"_s);
        QCOMPARE(form->SubjectEdt->text(), u"Hi there"_s);
        QCOMPARE(form->editorLines(), QStringList({ u"L1"_s, u"L2"_s }));
        // The link also has an "attach" part, which must have no effect: a mailto link may fill in
        // fields and text but may not add files.
        QVERIFY(form->attachments().isEmpty());
    }

    void recorderAndHelp()
    {
        configure();
        start();
        TNewMessageForm *form = newWindow();
        {
            // The block ends this catcher's life before the second one is created, so the later
            // check sees only boxes from the second call.
            MessageBoxCatcher boxes;
            form->RecordBtnClick();
            QCOMPARE(boxes.texts,
                QStringList { u"You have not configured a sound recorder. Use the Setup|Options "
                              "menu choice to configure one."_s });
        }
        // The program is started as set, without a shell and without waiting for it.
        QTemporaryDir dir;
        const QString marker = dir.filePath(u"started"_s);
        // The blank in the name is intended. Were the setting split at blanks or handed to a
        // shell, the program would not be found.
        const QString script = dir.filePath(u"rec er"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes its number of arguments to the marker file, and "0" is expected
        // because the recorder is started with none.
        file.write("#!/bin/sh\necho $# > '" + marker.toUtf8() + "'\n");
        // The file has to be closed before it is run, since Linux refuses to execute a file that
        // is still open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        m_main.session().settings().Recorder = script;
        MessageBoxCatcher boxes;
        form->RecordBtnClick();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
        QVERIFY(boxes.texts.isEmpty());
        // The shell creates the marker when it sets up the redirection and writes to it only
        // afterwards. The file may thus exist while still empty, so the content is polled instead
        // of being read once.
        QTRY_COMPARE(TextLines::read(marker, AtomicFile::Place::UserFile), QStringList { u"0"_s });

        int topic = 0;
        form->setHelpHandler([&](QWidget *, int t) { topic = t; });
        form->ExplorerButton1->click();
        QCOMPARE(topic, 6);
    }

    void newMessageCommandEnabled()
    {
        configure();
        start();
        // Looks the button up by its object name and clicks it, so the connection from the button
        // to the command is tested; newWindow() skips that step by calling the handler directly.
        QToolButton *button = m_main->findChild<QToolButton *>(u"NewBtn"_s);
        QVERIFY(button && button->isEnabled());
        button->click();
        QCOMPARE(m_main->composeWindows().size(), 1);
    }

    void signalKeepsEditedTexts()
    {
        // The signal's close-down in a child process; the next start names the files.
        QProcess child;
        // Passes the child's error output straight through, so its messages appear in the test
        // log, while standard output stays readable here for the "ready" line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program again. main() recognises the first argument, and
        // runSignalChild() reads the folder and the port from the next two, in this order.
        child.start(QCoreApplication::applicationFilePath(),
            { u"--signal-child"_s, ProgramFolder::path(), QString::number(m_peer->port()) });
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                child.waitForReadyRead(50);
                // Output can arrive in pieces, so it is gathered until the whole line is there.
                // Sending the signal earlier could hit the child before its windows exist or
                // before the text has been typed.
                out += child.readAllStandardOutput();
                return out.contains("ready\n");
            },
            20000));
        ::kill(child.processId(), SIGTERM);
        QVERIFY(child.waitForFinished(10000));
        // A zero exit code shows that the program handled the signal and closed down in the
        // regular way, and that the abort in the child's close question was not reached.
        QCOMPARE(child.exitCode(), 0);
        const QString file = ProgramFolder::filePath(u"unsent-1.txt"_s);
        QVERIFY2(QFile::exists(file), out.constData());
        QCOMPARE(TextLines::read(file),
            QStringList({ u"To: a@x.example"_s, u"Subject: draft"_s, QString(), u"unsaved"_s }));
        // Only the edited window was kept.
        QVERIFY(!QFile::exists(ProgramFolder::filePath(u"unsent-2.txt"_s)));

        MessageBoxCatcher boxes;
        // configure() is not called in this test, because the child has already stored settings in
        // the same program folder. This start then finds the file the child left behind.
        start();
        QVERIFY(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 5000));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.constFirst().contains(file), qPrintable(boxes.texts.join(u'\n')));
    }

    void screenshot()
    {
        configure();
        start();
        m_main->resize(900, 680);
        TNewMessageForm *form = m_main->openComposeWindow(TNewMessageForm::newMessageCaption(),
            ComposeFields { .to = u"Ann, bo@x.example"_s,
                .cc = u"Cy <c@x.example>"_s,
                .toList = { u"a@x.example|Ann"_s },
                .subject = u"Minutes of Tuesday"_s,
                .text = { u"Hello all,"_s, QString(), u"the minutes are attached."_s, QString(),
                    u"Ann"_s } });
        // The folder has to exist first, since opening a QFile does not create missing
        // directories.
        QDir().mkpath(ProgramFolder::filePath(u"files"_s));
        const QString attached = ProgramFolder::filePath(u"files/minutes.pdf"_s);
        QFile f(attached);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        form->addAttachmentFiles({ attached });
        QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        sub->setGeometry(10, 10, 600, 460);
        // Lets the pending layout and resize events take effect, so that the picture shows the
        // window in its final size.
        QCoreApplication::processEvents();
        const QString out = qEnvironmentVariable("MAVREL_SCREENSHOT_DIR");
        const QImage image = m_main->grab().toImage();
        QVERIFY(!image.isNull());
        // The picture is written only if the environment variable names a folder; otherwise the
        // test just checks that the window can be drawn.
        if (!out.isEmpty())
            QVERIFY(image.save(out + u"/compose.png"_s));
    }
};

// Child process of signalKeepsEditedTexts: a main window with an edited compose window and an
// unedited one, until a signal ends it.
static int runSignalChild(char **argv)
{
    // Must come before the settings are changed, so that they are written to the parent's
    // temporary folder, where the parent later looks for the kept file.
    ProgramFolder::set(QString::fromLocal8Bit(argv[2]));
    changeStoredSettings([&](TSettings &s) {
        s.Name = u"Ann"_s;
        s.ID = u"ann"_s;
        s.POP3Server = u"pop.example.org"_s;
        s.SMTPServer = u"127.0.0.1"_s;
        s.SMTPPort = quint16(QByteArray(argv[3]).toInt());
    });
    return runSignalledMainWindow([](TMailMainForm &window) {
        // Waits for the end of startup, so both compose windows open in a main window that is
        // ready and the "ready" line cannot be printed too early.
        QObject::connect(&window, &TMailMainForm::startupFinished, &window, [&window] {
            window.NewBtnClick();
            TNewMessageForm *edited = window.openComposeWindow(TNewMessageForm::newMessageCaption(),
                ComposeFields { .to = u"a@x.example"_s, .subject = u"draft"_s });
            // Typing marks the window as edited, which decides that its text is kept. The window
            // opened just before stays untouched, so no second file may appear.
            QTest::keyClicks(edited->Memo1, u"unsaved"_s);
            // A question would wait for ever: none may come.
            edited->askCloseQuestion = [] {
                // An abort gives an abnormal exit, which the parent notices. The return below it
                // is never reached, but it gives the lambda the return type the handler needs.
                std::abort();
                return QMessageBox::Cancel;
            };
            fputs("ready\n", stdout);
            // Standard output to a pipe is buffered in blocks. Without the flush the line would
            // stay in the child and the parent would wait until its time limit.
            fflush(stdout);
        });
    });
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked before Qt Test sees the arguments, as the switch is not one of its options. At least
    // four are required because runSignalChild() reads argv[2] and argv[3] without checking them
    // again.
    if (argc >= 4 && qstrcmp(argv[1], "--signal-child") == 0)
        return runSignalChild(argv);
    TestComposeWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_composewindow.moc"
