// The "Sending Message" window offscreen against the aiosmtpd peer, with the real encoder's
// events: the status texts and the bar from empty to full for the text and for a base64
// attachment, Stop in the middle of the attachment and after the final ".", the refused
// recipients box, and the login against the peer's user table.

#include "core/settings/certificates.h"
#include "filebytes.h"
#include "modalcloser.h"
#include "smtppeer.h"
#include "tempprogramfolder.h"
#include "ui/send/sendmailform.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The width of a full bar in pixels. The limits in emptyToFull() are fractions of it, so they
// follow when the window's constant changes.
constexpr int kFull = TSendMailForm::StatusBkWidth;

// What the window showed after it handled one event of its client.
struct Shown
{
    // The SendMailInfo code of the event; status and bar are read from the window's widgets right
    // after it.
    int code;
    QString status;
    int bar;
};

// The bar widths shown in one phase: from the event `from` (exclusive) up to the first `until`.
QList<int> widthsOf(const QList<Shown> &shown, int code, int from, int until)
{
    QList<int> widths;
    // A negative `from` means that the phase starts with the first event.
    bool in = from < 0;
    for (const Shown &s : shown) {
        if (s.code == from) {
            in = true;
            // When the start event comes again, what was collected is dropped, so the result
            // covers the last start before `until`.
            widths.clear();
            continue;
        }
        if (in && s.code == until)
            break;
        if (in && s.code == code)
            widths.append(s.bar);
    }
    return widths;
}

// Empty to full: starts short of full, never goes back, passes through the middle, ends full.
bool emptyToFull(const QList<int> &widths, QString *why)
{
    *why = u"widths: "_s;
    // The widths are written out before any check, so the caller has them for its message
    // whichever check fails.
    for (int w : widths)
        *why += QString::number(w) + u' ';
    // Start, middle and end need at least three widths. The size is tested first, which also keeps
    // first() and last() off an empty list.
    if (widths.size() < 3 || widths.first() >= kFull / 2 || widths.last() != kFull)
        return false;
    bool middle = false;
    for (qsizetype i = 1; i < widths.size(); ++i) {
        // Equal neighbours are allowed, since a small step of progress may not add a whole pixel.
        if (widths[i] < widths[i - 1])
            return false;
        middle = middle || (widths[i] > kFull / 4 && widths[i] < kFull * 3 / 4);
    }
    return middle;
}

} // namespace

// Each test starts its own peer and sends through a real window, then compares what the window
// showed with what the peer kept. The program folder and the folder for attachments are made anew
// for each test function and data row.
class TestSendMailFormPeer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusAndBarsEndToEnd();
    void stopDuringTheAttachment();
    void stopDisabledAfterTheFinalDot();
    void refusedRecipientsBox();
    void login_data();
    void login();

private:
    // The security mode is passed on as a number, so the values of SmtpPeer::Security have to
    // agree with those of the SMTPSecurity setting.
    TSettings settingsFor(const SmtpPeer &peer) const
    {
        TSettings s;
        s.SMTPServer = peer.host();
        s.SMTPPort = peer.port();
        s.SMTPSecurity = int(peer.options().security);
        return s;
    }
    // The subject is what tells one kept message from another. Text and recipients are defaults,
    // which a test can replace by setting them again before exec().
    void fill(TSendMailForm &form, const QString &subject)
    {
        form.SendMail1->setFROM_Address(u"ann@example.org"_s);
        form.SendMail1->setFROM_Name(u"Ann"_s);
        form.SendMail1->setSubject(subject);
        form.SendMail1->setMailText({ u"Hi."_s });
        form.SendMail1->setListTo({ u"a@x.org"_s });
    }
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_files->filePath(name);
        // QVERIFY returns without a value and so cannot be used in a function that returns a path;
        // qFatal ends the program instead of letting a test go on without its file.
        if (!writeAll(path, data))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    std::unique_ptr<TempProgramFolder> m_folder;
    // Holds the attachment files. They must last until the send is over, because the window is
    // given their path, not their contents.
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestSendMailFormPeer::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_files = std::make_unique<QTemporaryDir>();
}

void TestSendMailFormPeer::cleanup()
{
    m_files.reset();
    m_folder.reset();
}

void TestSendMailFormPeer::statusAndBarsEndToEnd()
{
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    TSendMailForm form(settingsFor(*peer), TrustedCertificates());
    fill(form, u"Bars"_s);
    // Each line has at least 58 characters, so with the line ends 4000 of them make about 240,000
    // bytes, enough for several progress events within the text.
    QStringList text;
    for (int i = 0; i < 4000; ++i)
        text << u"Line %1 of a text long enough to be sent in several blocks."_s.arg(i);
    form.SendMail1->setMailText(text);
    // 3,000,000 bytes become about 4,000,000 in base64, four characters for every three bytes,
    // which gives the bar many steps.
    const QByteArray data = randomBytes(3 * 1000 * 1000, 5);
    TSendAttachment a;
    a.Location = writeFile(u"data.bin"_s, data);
    form.SendMail1->AddAttachment(a);

    QList<Shown> shown;
    // Connected after the window's own handler, so it sees what the window made of each event.
    connect(form.SendMail1, &SendMail::OnMailInfo, this, [&](int code, const QString &) {
        shown.append({ code, form.Status->text(), form.StatusBar->width() });
    });
    QString firstStatus;
    // The zero timer fires once exec() runs its event loop, which is how the status before the
    // first answer of the server can be read.
    QTimer::singleShot(0, &form, [&] { firstStatus = form.Status->text(); });
    MessageBoxCatcher boxes;
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
    QCOMPARE(firstStatus, u"Connecting to 127.0.0.1"_s);

    // Progress events repeat the same status many times, so neighbouring equal texts are folded
    // into one.
    QStringList statuses;
    for (const Shown &s : std::as_const(shown)) {
        if (statuses.isEmpty() || statuses.last() != s.status)
            statuses << s.status;
    }
    const QStringList expected
        = { u"Connected to 127.0.0.1"_s, u"To: a@x.org"_s, u"Sending Message"_s,
              u"Sending attachment "_s + a.Location, u"Message sent"_s, u"Disconnected"_s };
    // Texts that are not expected are left out, but order and repeats stay: an expected status
    // that comes back after another one still makes the lists differ.
    QStringList seen = statuses;
    seen.removeIf([&](const QString &s) { return !expected.contains(s); });
    QCOMPARE(seen, expected);

    QString why;
    // The two phases are cut out by their events: the text runs from its size to the start of the
    // attachment, the attachment from its size to the acceptance of the message.
    QVERIFY2(emptyToFull(widthsOf(shown, SendMailInfo::TextProgress, SendMailInfo::TextSize,
                             SendMailInfo::AttachmentStarted),
                 &why),
        qPrintable(u"text: "_s + why));
    QVERIFY2(emptyToFull(widthsOf(shown, SendMailInfo::AttachmentProgress,
                             SendMailInfo::AttachmentSize, SendMailInfo::MessageAccepted),
                 &why),
        qPrintable(u"attachment: "_s + why));
    // The text has just filled the bar, so it must be empty again as soon as the attachment's size
    // is known.
    for (const Shown &s : std::as_const(shown)) {
        if (s.code == SendMailInfo::AttachmentSize)
            QCOMPARE(s.bar, 0);
    }

    QString error;
    const QList<SmtpPeer::Message> messages = peer->messages(&error);
    QVERIFY2(messages.size() == 1, qPrintable(error));
    // The peer sees CRLF between the lines and one more after the last line.
    QCOMPARE(messages[0].text, text.join(u"\r\n"_s) + u"\r\n"_s);
    QCOMPARE(messages[0].attachments.size(), 1);
    QCOMPARE(messages[0].attachments[0].filename, u"data.bin"_s);
    QVERIFY(messages[0].attachments[0].data == data);
}

// Stop in the middle of a 20 MB attachment: the window ends at once with Cancel and no box, and
// the server keeps nothing; a message sent after it is the only one kept.
void TestSendMailFormPeer::stopDuringTheAttachment()
{
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    {
        // The block destroys the stopped window before the next one is built, so the second send
        // starts with a client of its own.
        TSendMailForm form(settingsFor(*peer), TrustedCertificates());
        fill(form, u"Stopped"_s);
        TSendAttachment a;
        a.Location = writeFile(u"large.bin"_s, randomBytes(20 * 1000 * 1000, 9));
        form.SendMail1->AddAttachment(a);
        // Progress is reported many times; the flag makes sure that only the first report queues a
        // click and sets progressAtStop.
        bool clicked = false;
        qint64 progressAtStop = 0;
        connect(form.SendMail1, &SendMail::OnMailInfo, this, [&](int code, const QString &t) {
            if (code == SendMailInfo::AttachmentProgress && !clicked) {
                clicked = true;
                progressAtStop = t.toLongLong();
                QTimer::singleShot(0, form.Stop, &QPushButton::click);
            }
        });
        MessageBoxCatcher boxes;
        QCOMPARE(form.exec(), int(QDialog::Rejected));
        QVERIFY(clicked);
        QVERIFY(progressAtStop < 20 * 1000 * 1000);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QVERIFY(!form.SendMail1->Finished());
        QCOMPARE(form.SendMail1->lastError(), 14);
    }
    // A normal send afterwards shows that the peer still works, so the missing first message is
    // due to the stop and not to a dead server.
    TSendMailForm after(settingsFor(*peer), TrustedCertificates());
    fill(after, u"After"_s);
    QCOMPARE(after.exec(), int(QDialog::Accepted));
    QString error;
    const QList<SmtpPeer::Message> messages = peer->messages(&error);
    QVERIFY2(messages.size() == 1, qPrintable(error));
    QCOMPARE(messages[0].subject, u"After"_s);
}

// Once the server has accepted the final ".", Stop is grey and a stop all the same still ends
// with OK: the message was sent.
void TestSendMailFormPeer::stopDisabledAfterTheFinalDot()
{
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started();
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    TSendMailForm form(settingsFor(*peer), TrustedCertificates());
    fill(form, u"Accepted"_s);
    // Both flags start with the value that fails the checks below, so an event that never comes is
    // noticed too.
    bool enabledBefore = false;
    bool enabledAfter = true;
    connect(form.SendMail1, &SendMail::OnMailInfo, this, [&](int code, const QString &) {
        if (code == SendMailInfo::TextProgress)
            enabledBefore = form.Stop->isEnabled();
        if (code == SendMailInfo::MessageAccepted) {
            enabledAfter = form.Stop->isEnabled();
            // Calls the handler directly, because click() does nothing on a disabled button.
            form.StopClick();
        }
    });
    MessageBoxCatcher boxes;
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(enabledBefore);
    QVERIFY(!enabledAfter);
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(peer->messageCount(), 1);
}

void TestSendMailFormPeer::refusedRecipientsBox()
{
    SmtpPeer::Options options;
    // The peer refuses this one address and takes the others, so the send still counts as
    // successful and ends with OK.
    options.refusedRecipients = { u"b@x.org"_s };
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    TSendMailForm form(settingsFor(*peer), TrustedCertificates());
    fill(form, u"Partly"_s);
    form.SendMail1->setListTo({ u"a@x.org"_s, u"b@x.org|Bee"_s });
    form.SendMail1->setListcc({ u"c@x.org"_s });
    QStringList statuses;
    connect(form.SendMail1, &SendMail::OnMailInfo, this,
        [&](int, const QString &) { statuses << form.Status->text(); });
    MessageBoxCatcher boxes;
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts,
        QStringList { u"The server refused these recipients:\nb@x.org (550 5.1.1 <b@x.org>: "
                      "Recipient address rejected)"_s });
    QVERIFY(statuses.contains(u"Recipient b@x.org Rejected!"_s));
    QString error;
    const QList<SmtpPeer::Message> messages = peer->messages(&error);
    QVERIFY2(messages.size() == 1, qPrintable(error));
    // The envelope as the peer kept it: To before cc, and without the refused address.
    QCOMPARE(messages[0].envelope.recipients, (QStringList { u"a@x.org"_s, u"c@x.org"_s }));
}

void TestSendMailFormPeer::login_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");
    QTest::newRow("right password") << u"right one"_s << true;
    QTest::newRow("wrong password: the server's reason in the box") << u"wrong"_s << false;
}

// The login of the settings over STARTTLS, the certificate trusted by the fingerprint kept for
// the server.
void TestSendMailFormPeer::login()
{
    QFETCH(QString, password);
    QFETCH(bool, sent);
    SmtpPeer::Options options;
    options.security = SmtpPeer::Security::StartTls;
    options.users = { { u"ann"_s, u"right one"_s } };
    options.authRequired = true;
    const std::unique_ptr<SmtpPeer> peer = SmtpPeer::started(options);
    QVERIFY2(peer->isRunning(), qPrintable(peer->error()));
    // This has to come before the window runs. Without a stored fingerprint the certificate would
    // lead to a question instead of a login. The host and port must be the ones in the settings,
    // since the entry is kept for that pair.
    TrustedCertificates().add(
        peer->host(), peer->port(), peer->certificate().digest(QCryptographicHash::Sha256));
    TSettings settings = settingsFor(*peer);
    settings.SMTPUser = u"ann"_s;
    settings.SMTPPassword = password;
    TSendMailForm form(settings, TrustedCertificates());
    fill(form, u"Login"_s);
    MessageBoxCatcher boxes;
    QCOMPARE(form.exec(), int(sent ? QDialog::Accepted : QDialog::Rejected));
    if (sent) {
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u'\n')));
        QString error;
        const QList<SmtpPeer::Message> messages = peer->messages(&error);
        QVERIFY2(messages.size() == 1, qPrintable(error));
        QCOMPARE(messages[0].envelope.login, u"ann"_s);
    } else {
        QCOMPARE(boxes.texts.size(), 1);
        // A refused login is shown in the box for unexpected answers, with the peer's 535 reply
        // added at the end as the reason.
        QVERIFY2(boxes.texts[0].startsWith(u"An unexpected response was received"_s),
            qPrintable(boxes.texts[0]));
        QVERIFY2(
            boxes.texts[0].contains(u"The server answered: 535"_s), qPrintable(boxes.texts[0]));
        QCOMPARE(peer->messageCount(), 0);
    }
}

QTEST_MAIN(TestSendMailFormPeer)
#include "tst_sendmailform_peer.moc"
