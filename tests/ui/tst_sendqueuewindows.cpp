// "Send Queued" through the main window and its "Sending Message" windows (offscreen), against
// the real SMTP server aiosmtpd: what arrives, read back with Python's email package, and
// what the store holds afterwards.

#include "core/compose/headerblock.h"
#include "core/session/mailsession.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "fakepop3server.h"
#include "mainwindowstarter.h"
#include "modalcloser.h"
#include "sessionwindow.h"
#include "smtppeer.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The tests compare the contents of these two boxes to see where a queued message ended up: a sent
// one moves from the first to the second, a refused one stays in the first.
const MailboxId Pending(PrimaryMailbox::Pending);
const MailboxId Sent(PrimaryMailbox::Sent);

// The match is on the exact visible text, so a changed caption gives null. commandIsThere tests
// for that; the other tests trigger the result directly.
QAction *sendQueuedItem(TMailMainForm *window)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == u"Send Queued"_s)
            return action;
    }
    return nullptr;
}

// Record numbers start at 1. The loop has no upper bound and ends at the first number for which
// readFields returns nothing, so an empty box gives an empty list and the subjects come in box
// order.
QStringList subjects(TNMailBox &store, const MailboxId &box)
{
    QStringList out;
    for (int k = 1;; ++k) {
        const std::optional<MessageRecord> r = store.readFields(box, k);
        if (!r)
            return out;
        out << r->Subject;
    }
}

} // namespace

// Each test starts its own SMTP server and a window set up for it, runs the command, then compares
// what the boxes said and, where it matters, what the store holds and what the server received.
// Messages are put straight into the pending box, so no compose window takes part.
class tst_SendQueueWindows : public QObject
{
    Q_OBJECT

private:
    // The settings and mail of one test live here. It must exist before startWindow saves any
    // settings.
    std::unique_ptr<TempProgramFolder> m_folder;

    // The settings are saved before the window is made, so that the window and its session start
    // with this account and these ports. With pop3Port left at 0 no mail check after sending is
    // set up.
    SessionWindow startWindow(const SmtpPeer &peer, quint16 pop3Port = 0)
    {
        TSettings s;
        s.Name = u"Joe Example"_s;
        s.ID = u"joe"_s;
        s.RetAddress = u"joe@example.org"_s;
        s.POP3Server = u"127.0.0.1"_s;
        s.SMTPServer = peer.host();
        s.SMTPPort = peer.port();
        s.Organization = u"Example Ltd"_s;
        if (pop3Port) {
            s.POP3Port = pop3Port;
            s.POP3Password = u"secret"_s;
            s.CheckWhenSending = true;
        }
        SaveSettings(s, SettingsStore::instance());
        SessionWindow window = makeMainWindow();
        showAndWaitForStartup(*window);
        return window;
    }

    // A pending message as Send later stores it, its files recorded in the attachment store.
    static void addPending(MailSession &session, const QString &subject,
        const QList<TRecipient> &to, const QList<TRecipient> &bcc, const QStringList &files)
    {
        HeaderBlockInput in = HeaderBlockFromSettings(session.settings());
        in.to = to;
        in.bcc = bcc;
        in.subject = subject;
        in.date = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        in.text = { u"Hello,"_s, u"this is "_s + subject + u'.', QString(), u"Joe"_s };
        MessageRecord record = StoredMessage(in, {});
        for (const QString &path : files) {
            TMIMEAttachment att;
            att.FileName = QFileInfo(path).fileName();
            att.ContentType = u"application/octet-stream"_s;
            att.Location = path;
            const int n = session.attachments().AddAttachment(att);
            QVERIFY(n > 0);
            // AttachStart keeps the first number and AttachEnd follows the last. If two files get
            // the numbers 4 and 5, the first pass sets both fields to 4 and the second moves only
            // AttachEnd to 5. With no files both stay as StoredMessage left them.
            if (!record.AttachStart)
                record.AttachStart = n;
            record.AttachEnd = n;
        }
        QVERIFY(session.mailbox().append(Pending, record) > 0);
    }

    // An empty path means that the file could not be opened or was written short. The QFile closes
    // as the function returns, so the bytes are on disk before anyone reads the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder->root() + u'/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    // Qt Test calls this before every test and every data row, so no queue or settings carry over
    // from the one before.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
    }
    // A test's local window and server are destroyed when its function returns, which is before
    // this runs; the folder therefore goes last.
    void cleanup() { m_folder.reset(); }

    void commandIsThere()
    {
        // Menu, Ctrl+Q and the toolbar button are enabled.
        auto peer = SmtpPeer::started();
        QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
        SessionWindow window = startWindow(*peer);
        QAction *item = sendQueuedItem(window.get());
        QVERIFY(item && item->isEnabled());
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        auto *button = window->findChild<QToolButton *>(u"SendQueuedBtn"_s);
        QVERIFY(button && button->isEnabled());
        // An empty queue: the information box and nothing sent.
        MessageBoxCatcher boxes;
        // click() returns after the command has finished, and the catcher answers the box
        // meanwhile, so the texts can be compared on the next line.
        button->click();
        QCOMPARE(boxes.texts, QStringList({ u"There are no pending messages to send"_s }));
        QCOMPARE(peer->messageCount(), 0);
    }

    // The second message carries the hard cases: a long subject, two To recipients, a Bcc and two
    // files. The plain messages around it show that order is kept and that nothing leaks from one
    // message into the next.
    void threeAccepted()
    {
        auto peer = SmtpPeer::started();
        QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
        SessionWindow window = startWindow(*peer);
        MailSession &session = window.session();
        QByteArray binary;
        // 7 and 256 share no factor, so 3000 steps produce every byte value, including zero, CR,
        // LF and those above 127; i = 37 gives 259 % 256 = 3. Any handling as text on the way
        // would show up as a difference.
        for (int i = 0; i < 3000; ++i)
            binary += char(i * 7 % 256);
        const QString picture = writeFile(u"picture.bin"_s, binary);
        // A colon and a space in a file name have to be quoted in a MIME header, so this name
        // tests the quoting.
        const QString notes = writeFile(u"notes: 1.txt"_s, "line one\r\nline two\r\n");
        addPending(session, u"first"_s, { { u"bob@example.org"_s, u"Bob Example"_s } }, {}, {});
        addPending(session, u"second, with files and a subject over forty characters"_s,
            { { u"carol@example.org"_s, {} }, { u"dave@example.org"_s, u"Dave"_s } },
            { { u"eve@example.org"_s, u"Eve"_s } }, { picture, notes });
        addPending(session, u"third"_s, { { u"bob@example.org"_s, u"Bob Example"_s } }, {}, {});
        // Read before the send, while the messages are still pending. The Sent box must later show
        // the same list, shortened subjects included.
        const QStringList order = subjects(session.mailbox(), Pending);
        // The index keeps 40 characters of a subject; the whole one is sent.
        const QStringList full { u"first"_s,
            u"second, with files and a subject over forty characters"_s, u"third"_s };

        MessageBoxCatcher boxes;
        sendQueuedItem(window.get())->trigger();
        // A run without errors shows no box at all.
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(subjects(session.mailbox(), Pending), QStringList());
        QCOMPARE(subjects(session.mailbox(), Sent), order);

        QString error;
        const QList<SmtpPeer::Message> got = peer->messages(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(got.at(i).subject, full.at(i));
            QCOMPARE(got.at(i).envelope.mailFrom, u"joe@example.org"_s);
            QCOMPARE(got.at(i).from,
                QList<SmtpPeer::Address>({ { u"Joe Example"_s, u"joe@example.org"_s } }));
            QVERIFY2(got.at(i).defects.isEmpty(), qPrintable(got.at(i).defects.join(u"; ")));
            // The lines of addPending arrive joined by CR LF, with the empty QString as the blank
            // line and a line end after the last: "Hello,", "this is first.", a blank line, "Joe".
            QCOMPARE(got.at(i).text, u"Hello,\r\nthis is "_s + full.at(i) + u".\r\n\r\nJoe\r\n"_s);
            QVERIFY(got.at(i).headerNames.contains(u"X-Mailer"_s));
            QVERIFY(got.at(i).dateValid);
        }
        const SmtpPeer::Message &second = got.at(1);
        // The envelope names the To recipients and then the Bcc one, while the checks below want
        // her left out of the To header and no Bcc header present.
        QCOMPARE(second.envelope.recipients,
            QStringList({ u"carol@example.org"_s, u"dave@example.org"_s, u"eve@example.org"_s }));
        QCOMPARE(second.to,
            QList<SmtpPeer::Address>(
                { { QString(), u"carol@example.org"_s }, { u"Dave"_s, u"dave@example.org"_s } }));
        QVERIFY(!second.hasBcc);
        QCOMPARE(second.attachments.size(), 2);
        QCOMPARE(second.attachments.at(0).filename, u"picture.bin"_s);
        QCOMPARE(second.attachments.at(0).data, binary);
        QCOMPARE(second.attachments.at(1).filename, u"notes: 1.txt"_s);
        QCOMPARE(second.attachments.at(1).data, QByteArray("line one\r\nline two\r\n"));
        QCOMPARE(got.at(0).envelope.recipients, QStringList({ u"bob@example.org"_s }));
    }

    // The checks column is the number of POP3 connections expected. In the last row one message is
    // refused and stays queued, so the queue never empties and the count is 0.
    void mailCheckAfterSending_data()
    {
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<int>("checks");
        QTest::newRow("empty queue: checked") << QStringList() << 1;
        QTest::newRow("all sent: checked")
            << QStringList({ u"bob@example.org"_s, u"carol@example.org"_s }) << 1;
        QTest::newRow("one refused: not checked")
            << QStringList({ u"bob@example.org"_s, u"nobody@example.org"_s }) << 0;
    }

    void mailCheckAfterSending()
    {
        // With CheckWhenSending on, the main account is checked once the queue is empty.
        QFETCH(QStringList, recipients);
        QFETCH(int, checks);
        SmtpPeer::Options options;
        options.refusedRecipients = { u"nobody@example.org"_s };
        auto peer = SmtpPeer::started(options);
        QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
        FakePop3Server pop;
        QVERIFY(pop.start());
        pop.setMailbox({});
        SessionWindow window = startWindow(*peer, pop.port());
        // One message is queued per recipient, so the row with an empty list runs the command on
        // an empty queue.
        for (const QString &to : recipients)
            addPending(window.session(), u"to "_s + to, { { to, {} } }, {}, {});
        MessageBoxCatcher boxes;
        sendQueuedItem(window.get())->trigger();
        // The command returns once the run and its check are over.
        QCOMPARE(pop.connectionCount(), checks);
        // Only the row with a refusal has its boxes compared; the other rows are judged by the
        // connection count.
        if (!checks)
            QCOMPARE(boxes.texts.last(), u"Error sending pending mail"_s);
    }

    void secondRefused()
    {
        // The server takes no recipient of the second message: the first is in Messages Sent,
        // the second and third wait, and the run says so after the send window's own box.
        SmtpPeer::Options options;
        options.refusedRecipients = { u"nobody@example.org"_s };
        auto peer = SmtpPeer::started(options);
        QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
        SessionWindow window = startWindow(*peer);
        MailSession &session = window.session();
        addPending(session, u"first"_s, { { u"bob@example.org"_s, {} } }, {}, {});
        addPending(session, u"second"_s, { { u"nobody@example.org"_s, {} } }, {}, {});
        addPending(session, u"third"_s, { { u"bob@example.org"_s, {} } }, {}, {});
        MessageBoxCatcher boxes;
        // This test goes through the keyboard shortcut, so the window must be able to receive
        // keys; the other tests use the menu item or the button.
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        // Checked first because last() must not be called on an empty list.
        QVERIFY(!boxes.texts.isEmpty());
        QCOMPARE(boxes.texts.last(), u"Error sending pending mail"_s);
        QCOMPARE(subjects(session.mailbox(), Sent), QStringList({ u"first"_s }));
        // The third message goes to an accepted address and still waits, which shows that the run
        // stops at the first failure instead of skipping it.
        QCOMPARE(subjects(session.mailbox(), Pending), QStringList({ u"second"_s, u"third"_s }));
        QCOMPARE(peer->messageCount(), 1);
    }
};

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_SendQueueWindows)
#include "tst_sendqueuewindows.moc"
