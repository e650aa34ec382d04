// The "Sending Message" window offscreen: its status line and bar after each info code, each
// error box, and whole sends against the scripted SMTP server, with Stop before and after the
// server accepted the message.

#include "dovecotfixture.h"
#include "fakesmtpserver.h"
#include "modalcloser.h"
#include "tempprogramfolder.h"
#include "ui/send/sendmailform.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Records each message box (object name, caption, text) and closes it.
class BoxRecorder : public ModalCloser
{
public:
    // The recorder has to exist before exec() is called, since exec() does not return until the
    // send window has closed, and a box left open would keep the test waiting.
    BoxRecorder() : ModalCloser(10) { }
    QStringList boxes;

protected:
    // The return value tells the base class what to do: true leaves the widget as it is, false
    // hands the box back to be closed. Only message boxes are recorded, so the send window, itself
    // modal while exec() runs, stays open.
    bool respond(QWidget *modal) override
    {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return true; // the send window itself
        // One string per box, so that a test can compare the whole list or match a prefix such as
        // "SendErrorBox | Attachment Error | ". An unexpected box shows up as an extra entry.
        boxes << modal->objectName() + u" | "_s + box->windowTitle() + u" | "_s + box->text();
        return false;
    }
};

// Joins parts of a server script in the order given, so that ready-made pieces such as the
// greeting can stand beside lines written out in the test.
QStringList steps(std::initializer_list<QStringList> parts)
{
    QStringList all;
    for (const QStringList &p : parts)
        all += p;
    return all;
}

} // namespace

// Each test builds its own window and, where it needs one, its own server. What the tests share is
// the program folder, renewed around every test function and every data row, so nothing kept there
// by one row is found by the next.
class TestSendMailForm : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_folder = std::make_unique<TempProgramFolder>(); }
    void cleanup() { m_folder.reset(); }

    void layout();
    void infoCodes_data();
    void infoCodes();
    void errorBoxes_data();
    void errorBoxes();
    void sentWithARefusedRecipient();
    void refusedDataShowsTheServersReason();
    void stopBeforeTheFinalDot();
    void stopAfterTheServerAcceptedTheMessage();
    void unreadableAttachmentNamedNothingSent();
    void certificateQuestion_data();
    void certificateQuestion();

private:
    // Reads the port from the server, so the tests call start() first and ask for the settings
    // afterwards. The security setting keeps its default; a test that wants TLS changes it on the
    // returned copy.
    TSettings settingsFor(const FakeSmtpServer &server)
    {
        TSettings s;
        s.SMTPServer = u"127.0.0.1"_s;
        s.SMTPPort = server.port();
        return s;
    }
    void fill(TSendMailForm &form)
    {
        form.SendMail1->setFROM_Address(u"ann@example.org"_s);
        form.SendMail1->setFROM_Name(u"Ann"_s);
        form.SendMail1->setSubject(u"Hello"_s);
        form.SendMail1->setMailText({ u"Hi."_s });
    }

    std::unique_ptr<TempProgramFolder> m_folder;
};

// Checks a window built from default settings and never run, so these are the values in place
// before any event of a send arrives.
void TestSendMailForm::layout()
{
    TSendMailForm form { TSettings(), TrustedCertificates() };
    QCOMPARE(form.windowTitle(), u"Sending Message"_s);
    QCOMPARE(form.Stop->text(), u"Stop"_s);
    QVERIFY(form.font().bold());
    QCOMPARE(form.StatusBar->width(), 0);
    // The background is 2 pixels wider than the bar at its fullest, which is StatusBkWidth in the
    // rows of infoCodes_data().
    QCOMPARE(form.StatusBk->width(), TSendMailForm::StatusBkWidth + 2);
    QCOMPARE(form.SendMail1->SMTP_Port(), quint16(25));
    QVERIFY(!form.SendMail1->KeepConnectionOpen());
    QCOMPARE(form.SendMail1->connection().TimeoutConnect(), 100);
    QCOMPARE(form.SendMail1->connection().TimeoutArp(), 80);
    // The slot gets a path of 310 characters, 10 for the folder and 300 for the name. The window
    // must keep its width, however long the status text is.
    const int width = form.width();
    form.SendMail1MailInfo(SendMailInfo::AttachmentStarted, u"/home/ann/"_s + QString(300, u'x'));
    QCOMPARE(form.width(), width);
}

// Each row is a series of events fed to one window, followed by the status, the bar width in
// pixels and the state of Stop expected at the end. An empty status means that none of the events
// wrote a text.
void TestSendMailForm::infoCodes_data()
{
    QTest::addColumn<QStringList>("infos"); // "code addinfo"
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("stopEnabled");
    const int w = TSendMailForm::StatusBkWidth;
    QTest::newRow("0 connected") << QStringList { u"0 127.0.0.1"_s } << u"Connected to 127.0.0.1"_s
                                 << 0 << true;
    QTest::newRow("14 connecting")
        << QStringList { u"14 10.0.0.1"_s } << u"Connected to 10.0.0.1"_s << 0 << true;
    QTest::newRow("15 resolving") << QStringList { u"15 smtp.example.org"_s }
                                  << u"Resolving smtp.example.org"_s << 0 << true;
    // The blank after the code keeps the "code addinfo" form while leaving the additional text
    // empty.
    QTest::newRow("3 disconnected") << QStringList { u"3 "_s } << u"Disconnected"_s << 0 << true;
    // The one row that expects Stop to be disabled; after the other events the user can still
    // cancel.
    QTest::newRow("4 sent disables Stop")
        << QStringList { u"4 "_s } << u"Message sent"_s << 0 << false;
    QTest::newRow("5 attachment") << QStringList { u"5 /home/ann/report.pdf"_s }
                                  << u"Sending attachment /home/ann/report.pdf"_s << 0 << true;
    QTest::newRow("8 rejected") << QStringList { u"8 b@x.org"_s }
                                << u"Recipient b@x.org Rejected!"_s << 0 << true;
    QTest::newRow("9 named") << QStringList { u"9 b@x.org"_s } << u"To: b@x.org"_s << 0 << true;
    // Code 6 gives the total and code 7 the amount done. The product comes first because the
    // division is between integers: 500 / 1000 alone would be 0 and the expected width with it.
    QTest::newRow("6 and 7 half way")
        << QStringList { u"6 1000"_s, u"7 500"_s } << QString() << w * 500 / 1000 << true;
    QTest::newRow("6 and 7 full") << QStringList { u"6 1000"_s, u"7 1000"_s } << QString() << w
                                  << true;
    // 1003 of 1000 would give a bar wider than its background, so the width is held at w.
    QTest::newRow("7 beyond the size stays full")
        << QStringList { u"6 1000"_s, u"7 1003"_s } << QString() << w << true;
    // A new total starts a new count: the bar is full after 1000 of 1000 and must drop to 0 when
    // the next total arrives, before any progress is reported for it.
    QTest::newRow("6 empties the bar again")
        << QStringList { u"6 1000"_s, u"7 1000"_s, u"6 2000"_s } << QString() << 0 << true;
    // Codes 10 and 11 work as the pair 6 and 7 does, but also set the status. 2048 of 4096 is half
    // of the bar.
    QTest::newRow("10 and 11 the text")
        << QStringList { u"10 4096"_s, u"11 2048"_s } << u"Sending Message"_s << w / 2 << true;
    // Progress without a total before it leaves nothing to divide by. The status still changes,
    // but the bar stays where it was, here at 0.
    QTest::newRow("11 with no total leaves the bar")
        << QStringList { u"11 100"_s } << u"Sending Message"_s << 0 << true;
    // Neither number fits a signed 32-bit integer, whose limit is 2147483647, so total and
    // progress must be read and multiplied in 64 bits to come out at one half.
    QTest::newRow("above 2 GiB") << QStringList { u"6 6000000000"_s, u"7 3000000000"_s }
                                 << QString() << w / 2 << true;
    // The width is rounded down: one byte short of the total gives a little less than w, hence w -
    // 1. The bar is full only when the amount done reaches the total.
    QTest::newRow("above 4 GiB, nearly done")
        << QStringList { u"6 10000000000"_s, u"7 9999999999"_s } << QString() << w - 1 << true;
    QTest::newRow("other codes change nothing") << QStringList { u"1 250 OK"_s, u"2 QUIT"_s,
        u"12 /x"_s, u"13 "_s } << QString() << 0 << true;
}

// Calls the window's handler directly, without a server. The events of a row go to the same window
// in order, because a progress event depends on the total that came before it.
void TestSendMailForm::infoCodes()
{
    QFETCH(QStringList, infos);
    QFETCH(QString, status);
    QFETCH(int, bar);
    QFETCH(bool, stopEnabled);
    TSendMailForm form { TSettings(), TrustedCertificates() };
    // The first word is the code and everything after the first blank is the additional text, so
    // "1 250 OK" becomes code 1 with "250 OK", blanks included.
    for (const QString &info : infos)
        form.SendMail1MailInfo(info.section(u' ', 0, 0).toInt(), info.section(u' ', 1));
    QCOMPARE(form.Status->text(), status);
    QCOMPARE(form.StatusBar->width(), bar);
    QCOMPARE(form.Stop->isEnabled(), stopEnabled);
}

// Pairs each error code with the box it must produce. Rows 8 and 18 pass an additional text that
// must not appear in the box, while rows 13, 20, 22 and 23 expect it to be shown.
void TestSendMailForm::errorBoxes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("addinfo");
    QTest::addColumn<QString>("caption"); // empty: no box
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << QString() << u"Winsock Error"_s
                       << u"The winsock interface could not be initialized. Make sure that winsock "
                          "is installed on your system."_s;
    const QString network = u"The network is down. Make sure that you have established a "
                            "connection to the network."_s;
    // Codes that share a box still get a row each, named after the code, so a failure tells which
    // of them went wrong.
    for (int code : { 2, 10, 11, 19 })
        QTest::addRow("%d", code) << code << QString() << u"Network Down Error"_s << network;
    const QString name = u"Mavrel could not find your SMTP mail server. Check that you are "
                         "connected to your service provider and that your setup information "
                         "is correct."_s;
    for (int code : { 3, 16 })
        QTest::addRow("%d", code) << code << QString() << u"Name Resolution Error"_s << name;
    for (int code : { 4, 5, 15 })
        QTest::addRow("%d", code) << code << QString() << u"Unexpected Error"_s
                                  << u"An unexpected error occured"_s;
    for (int code : { 6, 7, 17 })
        QTest::addRow("%d", code)
            << code << QString() << u"Premature Disconnect Error"_s
            << u"The connection was unexpectedly closed by the remote server"_s;
    QTest::newRow("8") << 8 << u"Connection timed out"_s << u"Connect Timeout Error"_s
                       << u"The connection attempt to the server timed out."_s;
    QTest::newRow("9") << 9 << QString() << u"Out of Sockets Error"_s
                       << u"The winsock is out of sockets. Close a winsock application before "
                          "trying again."_s;
    QTest::newRow("12") << 12 << QString() << u"Connection Rejected Error"_s
                        << u"The mail server refused the connection. Make sure that you have "
                           "entered the correct value in setup for your SMTP server."_s;
    // The leading "Unexpected response: " is dropped and the rest goes after a blank line:
    // "Unexpected response: 530 5.7.0 Authentication required" ends the text as "The server
    // answered: 530 5.7.0 Authentication required".
    QTest::newRow("13 with the server's reason")
        << 13 << u"Unexpected response: 530 5.7.0 Authentication required"_s
        << u"Unexpected Response Error"_s
        << u"An unexpected response was received from the mail server. Make sure that you have "
           "entered the correct value in setup for your SMTP port.\n\nThe server answered: 530 "
           "5.7.0 Authentication required"_s;
    QTest::newRow("18") << 18 << u"Mail Destination Error"_s << u"No Recipients Error"_s
                        << u"No recipients were specified for the message."_s;
    QTest::newRow("20 says why") << 20 << u"The server does not offer STARTTLS."_s
                                 << u"Secure Connection Error"_s
                                 << u"The server does not offer STARTTLS."_s;
    QTest::newRow("22 names the address")
        << 22 << u"The recipient address \"x\" cannot be used"_s << u"Address Error"_s
        << u"The recipient address \"x\" cannot be used"_s;
    QTest::newRow("23 names the file")
        << 23 << u"The attachment /a/b cannot be read."_s << u"Attachment Error"_s
        << u"The attachment /a/b cannot be read."_s;
    QTest::newRow("0 no box") << 0 << QString() << QString() << QString();
    // 14 is also the error the client reports after a stop, see stopBeforeTheFinalDot(), so a user
    // who pressed Stop is not shown a box about it.
    QTest::newRow("14 no box") << 14 << QString() << QString() << QString();
    QTest::newRow("21 no box") << 21 << QString() << QString() << QString();
}

void TestSendMailForm::errorBoxes()
{
    QFETCH(int, code);
    QFETCH(QString, addinfo);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    // SendErrorBox() is static and only works out caption and text, so every code can be checked
    // without opening a window.
    const std::optional<TSendErrorBox> box = TSendMailForm::SendErrorBox(code, addinfo);
    // An empty caption in the row stands for no box. The comparison ends the test on a mismatch,
    // so the block below is skipped only for rows that expect nothing.
    QCOMPARE(box.has_value(), !caption.isEmpty());
    if (box) {
        QCOMPARE(box->caption, caption);
        QCOMPARE(box->text, text);
    }
}

// The message reached two of three recipients: OK for the owner, and a box naming the one
// refused.
void TestSendMailForm::sentWithARefusedRecipient()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setScript(steps({ FakeSmtpServer::greeting(),
        { u"C: MAIL FROM:<ann@example.org>"_s, u"S: 250 OK"_s, u"C: RCPT TO:<a@x.org>"_s,
            u"S: 250 OK"_s, u"C: RCPT TO:<b@x.org>"_s, u"S: 550 5.1.1 no such user"_s,
            u"C: RCPT TO:<c@x.org>"_s, u"S: 250 OK"_s },
        FakeSmtpServer::dataAndQuit() }));
    TSendMailForm form(settingsFor(server), TrustedCertificates());
    fill(form);
    // The part before the bar is the address and the part after it the name; only the address goes
    // into RCPT TO and into the box.
    form.SendMail1->setListTo({ u"a@x.org"_s, u"b@x.org|Bee"_s });
    form.SendMail1->setListcc({ u"c@x.org"_s });
    // Slots run in the order they were connected. The window connected its own handler first, so
    // the label already shows the text for the event when it is read here.
    QStringList statuses;
    connect(form.SendMail1, &SendMail::OnMailInfo, this,
        [&](int, const QString &) { statuses << form.Status->text(); });
    BoxRecorder boxes;
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(boxes.boxes,
        QStringList { u"RefusedRecipientsBox | Recipients Refused | The server refused these "
                      "recipients:\nb@x.org (550 5.1.1 no such user)"_s });
    QVERIFY(statuses.contains(u"Recipient b@x.org Rejected!"_s));
    QVERIFY(statuses.contains(u"To: c@x.org"_s));
    QVERIFY(statuses.contains(u"Message sent"_s));
    QVERIFY(server.scriptDone());
}

void TestSendMailForm::refusedDataShowsTheServersReason()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    // The server refuses at DATA, after accepting the sender and the recipient, and then falls
    // silent without closing. The window therefore has to end because of the 554 answer and not
    // because of a lost connection.
    server.setScript(steps({ FakeSmtpServer::greeting(),
        FakeSmtpServer::envelope(u"ann@example.org"_s, { u"a@x.org"_s }),
        { u"C: DATA"_s, u"S: 554 5.7.1 rejected by policy"_s, u"HANG"_s } }));
    TSendMailForm form(settingsFor(server), TrustedCertificates());
    fill(form);
    form.SendMail1->setListTo({ u"a@x.org"_s });
    BoxRecorder boxes;
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    // The count is checked first, because first() must not be called on an empty list.
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().startsWith(u"SendErrorBox | Unexpected Response Error | "_s),
        qPrintable(boxes.boxes.first()));
    QVERIFY(boxes.boxes.first().endsWith(u"The server answered: 554 5.7.1 rejected by policy"_s));
}

// Stop while the server keeps the client waiting: Cancel at once, no box, nothing delivered.
void TestSendMailForm::stopBeforeTheFinalDot()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    // RCPT TO is never answered, so the client is still waiting when Stop is clicked and cannot
    // have reached DATA.
    server.setScript(steps({ FakeSmtpServer::greeting(),
        { u"C: MAIL FROM:<ann@example.org>"_s, u"S: 250 OK"_s, u"C: RCPT TO:<a@x.org>"_s,
            u"HANG"_s } }));
    TSendMailForm form(settingsFor(server), TrustedCertificates());
    fill(form);
    form.SendMail1->setListTo({ u"a@x.org"_s });
    // The click is queued with a zero timer, so it arrives from the event loop after the client's
    // event has been handled, as a click of the user would.
    connect(form.SendMail1, &SendMail::OnMailInfo, this, [&](int code, const QString &) {
        if (code == SendMailInfo::RecipientNamed)
            QTimer::singleShot(0, form.Stop, &QPushButton::click);
    });
    BoxRecorder boxes;
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!form.SendMail1->Finished());
    // exec() may return while the client is still winding down, so the test waits up to 5 seconds
    // for it to be idle before it reads the error code.
    QVERIFY(QTest::qWaitFor([&] { return !form.SendMail1->isBusy(); }, 5000));
    QCOMPARE(form.SendMail1->lastError(), 14);
    QVERIFY(!server.received().contains(u"DATA"_s));
}

// The server has the message and the answer to QUIT never comes: Stop is disabled, and a stop
// all the same (the window closing) ends with OK, since the message was sent.
void TestSendMailForm::stopAfterTheServerAcceptedTheMessage()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    // QUIT is never answered, so the session does not end by itself. It is the stop in the handler
    // below that closes the window.
    server.setScript(steps({ FakeSmtpServer::greeting(),
        FakeSmtpServer::envelope(u"ann@example.org"_s, { u"a@x.org"_s }),
        { u"C: DATA"_s, u"S: 354 go"_s, u"DATA"_s, u"S: 250 queued"_s, u"C: QUIT"_s,
            u"HANG"_s } }));
    TSendMailForm form(settingsFor(server), TrustedCertificates());
    fill(form);
    form.SendMail1->setListTo({ u"a@x.org"_s });
    // Starts as true so that the check after exec() also fails if the event never comes.
    bool stopEnabledAfterAccept = true;
    connect(form.SendMail1, &SendMail::OnMailInfo, this, [&](int code, const QString &) {
        if (code == SendMailInfo::MessageAccepted) {
            // Inside the event, as a click queued before the button went grey would come.
            stopEnabledAfterAccept = form.Stop->isEnabled();
            form.StopClick();
        }
    });
    BoxRecorder boxes;
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(!stopEnabledAfterAccept);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(server.dataBodies().size(), 1);
}

// The file is never created. The client must find that out before it connects, so the server is
// started only to show that its connection count stays at 0.
void TestSendMailForm::unreadableAttachmentNamedNothingSent()
{
    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setScript(steps({ FakeSmtpServer::greeting(), { u"HANG"_s } }));
    TSendMailForm form(settingsFor(server), TrustedCertificates());
    fill(form);
    form.SendMail1->setListTo({ u"a@x.org"_s });
    TSendAttachment attachment;
    attachment.Location = m_folder->root() + u"/gone.pdf"_s;
    form.SendMail1->AddAttachment(attachment);
    BoxRecorder boxes;
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().startsWith(u"SendErrorBox | Attachment Error | "_s),
        qPrintable(boxes.boxes.first()));
    QVERIFY(boxes.boxes.first().contains(attachment.Location));
    QCOMPARE(server.connectionCount(), 0);
}

void TestSendMailForm::certificateQuestion_data()
{
    QTest::addColumn<bool>("trust");
    QTest::newRow("declined: no second box, Cancel") << false;
    QTest::newRow("trusted: kept for the server, sent again") << true;
}

// A server certificate that fails the checks is asked about once the run is over; trusting it
// keeps its fingerprint for host:port and starts the send again.
void TestSendMailForm::certificateQuestion()
{
    QFETCH(bool, trust);
    QTemporaryDir dir;
    QSslCertificate cert;
    QSslKey key;
    QString why;
    // The certificate is self-signed and nothing has been stored for this server, so the client's
    // checks fail and the question comes up.
    QVERIFY2(loadSelfSignedCertificate(dir.path(), &cert, &key, &why), qPrintable(why));
    FakeSmtpServer server;
    QVERIFY(server.start());
    server.setTlsCertificate(cert, key);
    // TLS is the first step, ahead of the 220 line, to match SecurityTls: the session is encrypted
    // from the start instead of being upgraded by a command.
    server.setScript(QStringList { u"TLS"_s, u"S: 220 ready"_s, u"HANG"_s });
    TSettings settings = settingsFor(server);
    settings.SMTPSecurity = SecurityTls;
    TSendMailForm form(settings, TrustedCertificates());
    fill(form);
    form.SendMail1->setListTo({ u"a@x.org"_s });

    // Answers Yes to the certificate question when told to. In the other case the question goes to
    // BoxRecorder, which records and closes it like any box, and closing it counts as declining.
    struct Answer : BoxRecorder
    {
        bool yes = false;
        bool respond(QWidget *modal) override
        {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (box && box->objectName() == u"TrustCertificateBox"_s && yes) {
                // Only the object name is stored here, while BoxRecorder stores name, caption and
                // text. The check after exec() therefore looks at the start of the string, which
                // is the same in both.
                boxes << box->objectName();
                box->button(QMessageBox::Yes)->click();
                // The click has already closed the box, so the base class is told to leave it
                // alone.
                return true;
            }
            return BoxRecorder::respond(modal);
        }
    } answer;
    answer.yes = trust;
    if (trust) {
        // The second connection gets no script: stop once it is made.
        QTimer *poll = new QTimer(&form);
        // Looks every 10 ms for the second connection, which shows that the send was started
        // again. The timer belongs to the form and goes away with it.
        connect(poll, &QTimer::timeout, &form, [&] {
            if (server.connectionCount() == 2)
                form.StopClick();
        });
        poll->start(10);
    }
    // Rejected in both rows, for different reasons: declining ends the send, and the trusted one
    // is stopped by the timer above.
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(answer.boxes.size(), 1);
    QVERIFY2(answer.boxes.first().startsWith(u"TrustCertificateBox"_s),
        qPrintable(answer.boxes.first()));
    // A newly made object finds the fingerprint, so it was stored and not just held by the copy
    // given to the window. It is looked up by host and port together.
    const QList<QByteArray> kept
        = TrustedCertificates().list(u"127.0.0.1"_s, quint16(server.port()));
    if (trust) {
        QCOMPARE(kept, QList<QByteArray> { cert.digest(QCryptographicHash::Sha256) });
        QCOMPARE(server.connectionCount(), 2);
    } else {
        QVERIFY(kept.isEmpty());
        QCOMPARE(server.connectionCount(), 1);
    }
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included at
// the end, after the class is complete.
QTEST_MAIN(TestSendMailForm)
#include "tst_sendmailform.moc"
