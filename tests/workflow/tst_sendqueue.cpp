// Sending the pending messages (TSendQueueRun) with a view that records what it is asked to show
// and answers each send as the test says, over a store in a temporary folder.

#include "core/compose/headerblock.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/workflow/sendqueue.h"
#include "tempstore.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Runs the sending of pending messages with a view that stands in for both the send window and the
// user. Fixture ties together a temporary store, the attachment records, the settings and the
// view; a test queues messages, sets the view's behaviour and calls run(). The outcome, the
// recorded calls and the subjects left in the two mailboxes are then compared. The view's answers
// decide whether a send is accepted, and its hook changes the store while a send is under way.
// Messages in a mailbox are numbered from 1, while the lists kept by the tests start at 0.
const MailboxId Pending(PrimaryMailbox::Pending);
const MailboxId Sent(PrimaryMailbox::Sent);

class RecordingView final : public TSendQueueView
{
public:
    QStringList calls;
    // Every message handed over is kept, refused ones too, so that its attachments and the number
    // of sends can be checked.
    QList<TOutgoingMessage> sent;
    bool filtering = false;
    // The answers of the sends in turn; true once they are used up.
    QList<bool> answers;
    // Runs inside each send, as other windows may while the send window is shown.
    std::function<void(int send)> duringSend;

    // Leaves no entry in calls, so a run stopped by a filter shows an empty list.
    bool filterRunning() override { return filtering; }
    void showInformation(const QString &text) override { calls << u"info "_s + text; }
    void showError(const QString &text) override { calls << u"error "_s + text; }
    // The message is logged and added to sent before the hook runs, so the hook gets 1 for the
    // first send. The answer is taken after the hook: with { true, false } the first send is
    // accepted and the second refused.
    bool sendMessage(const TOutgoingMessage &message) override
    {
        calls << u"send "_s + message.subject;
        sent << message;
        if (duringSend)
            duringSend(int(sent.size()));
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void processEvents() override { calls << u"events"_s; }
    void checkMail() override { calls << u"check"_s; }
};

TSettings userSettings()
{
    TSettings s;
    s.Name = u"Ann Example"_s;
    s.ID = u"ann"_s;
    s.POP3Server = u"pop.example.org"_s;
    s.Organization = u"Example Ltd"_s;
    return s;
}

// The date is fixed, and the subject is repeated in the text, so messages with different subjects
// differ in their bodies too. Comparisons of whole records rely on that to tell them apart.
HeaderBlockInput message(const QString &subject)
{
    HeaderBlockInput in = HeaderBlockFromSettings(userSettings());
    in.to = { { u"bob@example.org"_s, u"Bob"_s } };
    in.subject = subject;
    in.date = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12));
    in.text = { u"Text of "_s + subject, u"second line"_s };
    return in;
}

struct Fixture
{
    TempStore ts;
    // Members are built in the order they are declared, and this one needs ts.home(), so ts has to
    // stay above it.
    TAttachmentManager attachments { ts.home() };
    TSettings settings = userSettings();
    RecordingView view;

    // A pending message as Send later stores it, with records for the files named.
    int addPending(const HeaderBlockInput &in, const QStringList &files = {})
    {
        // The C locale keeps the stored text independent of the machine's language settings.
        MessageRecord record = StoredMessage(in, {}, QLocale::c());
        for (const QString &path : files) {
            TMIMEAttachment att;
            att.FileName = QFileInfo(path).fileName();
            att.ContentType = u"text/plain"_s;
            att.Description = u"about "_s + att.FileName;
            att.Location = path;
            const int n = attachments.AddAttachment(att);
            // AttachStart and AttachEnd are an inclusive range of record numbers, and a start of 0
            // means none yet. Two files stored as records 4 and 5 give start 4 and end 5; the
            // start is set once, the end moves with each file.
            if (!record.AttachStart)
                record.AttachStart = n;
            record.AttachEnd = n;
        }
        return ts.store->append(Pending, record);
    }
    // Returns a null string if the file cannot be opened or is not written in full. The QFile
    // closes on return, so the bytes are on disk before a test uses the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = ts.tmp.path() + u'/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // The run is created here and not with the fixture, so the settings, answers and hook a test
    // has set by then are in place when it starts.
    TSendQueueRun::Outcome run()
    {
        TSendQueueRun r(settings, *ts.store, attachments, view);
        return r.run();
    }
    QStringList subjects(PrimaryMailbox box) { return ts.subjects(int(box)); }
};

using Outcome = TSendQueueRun::Outcome;

} // namespace

class tst_SendQueue : public QObject
{
    Q_OBJECT

private slots:
    void allAccepted_data()
    {
        QTest::addColumn<bool>("saveSent");
        QTest::addColumn<bool>("checkWhenSending");
        QTest::newRow("kept in Messages Sent, then a check") << true << true;
        QTest::newRow("kept in Messages Sent, no check") << true << false;
        // The check stays on here, which shows that it does not depend on the sent messages being
        // kept.
        QTest::newRow("SaveSent off: removed from Pending Messages") << false << true;
    }

    void allAccepted()
    {
        // Oldest first; each accepted message leaves Pending Messages with its index entry
        // whole, and the check follows only the emptied queue.
        QFETCH(bool, saveSent);
        QFETCH(bool, checkWhenSending);
        Fixture f;
        f.settings.SaveSent = saveSent;
        f.settings.CheckWhenSending = checkWhenSending;
        const QString file = f.writeFile(u"notes.txt"_s, "attached bytes\n");
        f.addPending(message(u"first"_s));
        f.addPending(message(u"second"_s), { file });
        f.addPending(message(u"third"_s));
        // Read before the run, because afterwards the messages are gone from Pending Messages and
        // there would be nothing to compare with.
        QList<MessageRecord> before;
        for (int k = 1; k <= 3; ++k)
            before << *f.ts.store->read(Pending, k);

        QCOMPARE(f.run(), Outcome::Emptied);
        // Events are processed after each accepted send, between one message and the next.
        QStringList expected { u"send first"_s, u"events"_s, u"send second"_s, u"events"_s,
            u"send third"_s, u"events"_s };
        if (checkWhenSending)
            expected << u"check"_s;
        QCOMPARE(f.view.calls, expected);
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList());
        if (saveSent) {
            QCOMPARE(f.subjects(PrimaryMailbox::Sent),
                QStringList({ u"first"_s, u"second"_s, u"third"_s }));
            // Whole records are compared, not just subjects, so a changed field is noticed as
            // well. Message 1 in Messages Sent corresponds to before.at(0).
            for (int k = 1; k <= 3; ++k)
                QCOMPARE(*f.ts.store->read(Sent, k), before.at(k - 1));
        } else {
            QCOMPARE(f.subjects(PrimaryMailbox::Sent), QStringList());
        }

        // Automatic encoding and the "attachment" disposition are not set by addPending; the
        // remaining values come from the record it wrote.
        const TSendAttachment expectedAttachment { u"notes.txt"_s, TAttachmentEncoding::Automatic,
            u"text/plain"_s, u"attachment"_s, u"about notes.txt"_s, file };
        // Index 1 is "second", the only message queued with a file; "first" must not pick up its
        // attachment.
        QCOMPARE(f.view.sent.at(1).attachments, QList<TSendAttachment>({ expectedAttachment }));
        QVERIFY(f.view.sent.at(0).attachments.isEmpty());
    }

    void secondRefused()
    {
        // The first is sent and moved; the refused one and those after it stay, in order,
        // and no check runs although one was asked for.
        Fixture f;
        f.settings.CheckWhenSending = true;
        for (const QString &s : { u"first"_s, u"second"_s, u"third"_s })
            f.addPending(message(s));
        // Two answers are enough: the refusal ends the run, so "third" is never offered. If it
        // were, the used-up list would accept it and the test would fail.
        f.view.answers = { true, false };
        QCOMPARE(f.run(), Outcome::NotAccepted);
        // The refused send is followed by the error box at once, without "events" in between.
        QCOMPARE(f.view.calls,
            QStringList({ u"send first"_s, u"events"_s, u"send second"_s,
                u"error Error sending pending mail"_s }));
        QCOMPARE(f.subjects(PrimaryMailbox::Sent), QStringList({ u"first"_s }));
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList({ u"second"_s, u"third"_s }));
    }

    void emptyQueue_data()
    {
        QTest::addColumn<bool>("checkWhenSending");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("CheckWhenSending on: the box, then a check")
            << true << QStringList({ u"info There are no pending messages to send"_s, u"check"_s });
        QTest::newRow("CheckWhenSending off: the box alone")
            << false << QStringList({ u"info There are no pending messages to send"_s });
    }

    // An empty queue counts as Emptied, the same outcome as after successful sends. The box tells
    // the two apart for the user, and the check still follows if it is switched on.
    void emptyQueue()
    {
        QFETCH(bool, checkWhenSending);
        QFETCH(QStringList, calls);
        Fixture f;
        f.settings.CheckWhenSending = checkWhenSending;
        QCOMPARE(f.run(), Outcome::Emptied);
        QCOMPARE(f.view.calls, calls);
    }

    // The run gives up before it shows or sends anything. CheckWhenSending is on so that the empty
    // call list also proves that no mail check was started.
    void filterRunning()
    {
        Fixture f;
        f.settings.CheckWhenSending = true;
        f.addPending(message(u"first"_s));
        f.view.filtering = true;
        QCOMPARE(f.run(), Outcome::FilterRunning);
        QCOMPARE(f.view.calls, QStringList());
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList({ u"first"_s }));
    }

    void outgoingMessage()
    {
        // The recipients, subject and text come from the header block; the sender and the
        // extra header lines from the settings as they are now.
        HeaderBlockInput in
            = message(u"A subject that is much longer than forty characters in all"_s);
        in.to = { { u"bob@example.org"_s, u"Bob Example"_s }, { u"carol@example.org"_s, {} } };
        in.cc = { { u"dave@example.org"_s, u"Dave"_s } };
        in.bcc = { { u"eve@example.org"_s, u"Eve"_s } };
        // The text itself holds an empty line and a line starting with "To:". Only the first empty
        // line of the stored message ends the header, so both must come through as text and add no
        // recipient.
        in.text = { u"Dear Bob,"_s, QString(), u"To: not a header"_s };
        // The two signature lines are joined to the text when the message is stored, so they are
        // expected at the end of m.text.
        QStringList text = StoredMessage(in, { u"-- "_s, u"Ann"_s }, QLocale::c()).Text;
        // A line that only looks like cc is not a recipient line.
        text.insert(1, u"Cc: frank@example.org"_s);
        // These settings differ from those the header block was made with: Organization is now
        // empty. The expected "Organization: " line without a value shows that the current
        // settings are used, not the stored header.
        TSettings settings = userSettings();
        settings.Organization.clear();
        const TOutgoingMessage m = TSendQueueRun::OutgoingMessage(settings, text);
        QCOMPARE(m.fromAddress, u"ann@pop.example.org"_s);
        QCOMPARE(m.fromName, u"Ann Example"_s);
        QCOMPARE(m.headers, QStringList({ u"Organization: "_s, u"X-Mailer: Mavrel"_s }));
        // The subject has 58 characters and must come back whole, neither cut nor left with a
        // break from the header block.
        QCOMPARE(m.subject, in.subject);
        QCOMPARE(m.to,
            QList<TRecipient>(
                { { u"bob@example.org"_s, u"Bob Example"_s }, { u"carol@example.org"_s, {} } }));
        QCOMPARE(m.cc, QList<TRecipient>({ { u"dave@example.org"_s, u"Dave"_s } }));
        QCOMPARE(m.bcc, QList<TRecipient>({ { u"eve@example.org"_s, u"Eve"_s } }));
        QCOMPARE(m.text,
            QStringList({ u"Dear Bob,"_s, QString(), u"To: not a header"_s, u"-- "_s, u"Ann"_s }));

        // A return address that is set takes precedence over the one made of ID and POP3Server.
        settings.RetAddress = u"ann@home.example"_s;
        QCOMPARE(TSendQueueRun::OutgoingMessage(settings, text).fromAddress, u"ann@home.example"_s);
        // Without an empty line every line is a header line.
        const TOutgoingMessage bare = TSendQueueRun::OutgoingMessage(
            settings, { u"To: bob@example.org"_s, u"Subject: s"_s });
        QCOMPARE(bare.text, QStringList());
        QCOMPARE(bare.to, QList<TRecipient>({ { u"bob@example.org"_s, {} } }));
    }

    void changedDuringSend_data()
    {
        // What the user does in Pending Messages while the first message is being sent.
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("pendingAfter");
        QTest::addColumn<QStringList>("sentAfter");
        QTest::addColumn<bool>("runEnds");
        // The names exist only inside this function. changedDuringSend switches on the plain
        // numbers 0 to 5, so a value inserted or moved here needs the same change there.
        enum
        {
            Edit,
            Delete,
            ToTrash,
            ToItself,
            DeleteOther,
            AppendOne
        };
        // The edited copy is a new message at the end of the queue. It must not be taken for the
        // one just sent, so it stays pending and nothing goes to Messages Sent.
        QTest::newRow("edited: a new copy replaces it")
            << int(Edit) << QStringList({ u"second"_s, u"first, edited"_s }) << QStringList()
            << true;
        QTest::newRow("deleted") << int(Delete) << QStringList({ u"second"_s }) << QStringList()
                                 << true;
        QTest::newRow("moved to the Trash Can")
            << int(ToTrash) << QStringList({ u"second"_s }) << QStringList() << true;
        // The subject is still pending but in another place, after "second". The run treats this
        // like a removal and stops, although the content is the same.
        QTest::newRow("moved within Pending Messages")
            << int(ToItself) << QStringList({ u"second"_s, u"first"_s }) << QStringList() << true;
        // Only message 2 is removed, so message 1 is still the one being sent and is moved as
        // usual. Nothing is left after it, and the run ends as emptied.
        QTest::newRow("another one deleted: the one sent still moves")
            << int(DeleteOther) << QStringList() << QStringList({ u"first"_s }) << false;
        // "late" arrives after the run has started and is still sent, so the queue is not fixed at
        // the start.
        QTest::newRow("one added: it is sent too")
            << int(AppendOne) << QStringList()
            << QStringList({ u"first"_s, u"second"_s, u"late"_s }) << false;
    }

    void changedDuringSend()
    {
        QFETCH(int, change);
        QFETCH(QStringList, pendingAfter);
        QFETCH(QStringList, sentAfter);
        QFETCH(bool, runEnds);
        Fixture f;
        f.settings.CheckWhenSending = true;
        f.addPending(message(u"first"_s));
        f.addPending(message(u"second"_s));
        TNMailBox &store = *f.ts.store;
        f.view.duringSend = [&](int send) {
            // The change is made during the first send only. Without this guard, case 5 would add
            // another message at every send and the queue would never become empty.
            if (send != 1)
                return;
            switch (change) {
            case 0: {
                MessageRecord edited = StoredMessage(message(u"first, edited"_s), {}, QLocale::c());
                // Number 1 is the message being sent. Removing it makes "second" number 1, and the
                // edited copy is appended behind it.
                store.remove(Pending, { 1 });
                store.append(Pending, edited);
                break;
            }
            case 1:
                store.remove(Pending, { 1 });
                break;
            case 2:
                store.move(Pending, { 1 }, MailboxId(PrimaryMailbox::Trash));
                break;
            case 3:
                store.move(Pending, { 1 }, Pending);
                break;
            case 4:
                store.remove(Pending, { 2 });
                break;
            case 5:
                store.append(Pending, StoredMessage(message(u"late"_s), {}, QLocale::c()));
                break;
            }
        };
        const Outcome outcome = f.run();
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), pendingAfter);
        QCOMPARE(f.subjects(PrimaryMailbox::Sent), sentAfter);
        if (runEnds) {
            QCOMPARE(outcome, Outcome::PendingChanged);
            // The send was accepted and events were processed before the error. There is no second
            // send and no check, although the check is switched on.
            QCOMPARE(f.view.calls,
                QStringList({ u"send first"_s, u"events"_s,
                    u"error "_s + TSendQueueRun::PendingChangedText() }));
        } else {
            QCOMPARE(outcome, Outcome::Emptied);
            // The rows that reach this branch differ in their number of sends, one against three,
            // so only the closing check is compared.
            QCOMPARE(f.view.calls.last(), u"check"_s);
        }
    }

    void interruptedMove_data()
    {
        // What a run killed during the move of "first" left, and what the next run does.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("sentAfter");
        QTest::addColumn<bool>("alone");
        const QStringList both { u"send first"_s, u"events"_s, u"send second"_s, u"events"_s };
        const QStringList secondOnly { u"send second"_s, u"events"_s };
        // "first" is already in Messages Sent, so the run only takes it out of Pending Messages
        // and goes on with "second". Sending it again would give the recipient the message twice.
        QTest::newRow("copy made: not sent again")
            << u"copy"_s << secondOnly << QStringList({ u"first"_s, u"second"_s }) << false;
        QTest::newRow("no copy made yet: sent")
            << u"note"_s << both << QStringList({ u"first"_s, u"second"_s }) << false;
        // The copy placed beforehand is of "second", which does not prove that "first" was moved.
        // Both are therefore sent, and "second" ends up in Messages Sent twice.
        QTest::newRow("a copy of another message there: sent")
            << u"other copy"_s << both << QStringList({ u"second"_s, u"first"_s, u"second"_s })
            << false;
        QTest::newRow("torn note: sent")
            << u"torn"_s << both << QStringList({ u"first"_s, u"second"_s }) << false;
        // Completing the move empties the queue before any send, so the user gets the same box as
        // for a queue that was empty from the start.
        QTest::newRow("copy made of the only one: nothing is pending")
            << u"copy"_s << QStringList({ u"info There are no pending messages to send"_s })
            << QStringList({ u"first"_s }) << true;
    }

    void interruptedMove()
    {
        QFETCH(QString, left);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, sentAfter);
        QFETCH(bool, alone);
        Fixture f;
        f.addPending(message(u"first"_s));
        if (!alone)
            f.addPending(message(u"second"_s));
        TNMailBox &store = *f.ts.store;
        // The note identifies the message by the offset and size in its index entry, so these are
        // read from row 1 of Pending Messages, which is "first".
        const TMsgIndexRecords rows = store.rows(Pending);
        TMsgIndexRec first;
        QVERIFY(
            MsgIndexRec::decode(QByteArrayView(rows.record(1), MsgIndexRec::RecordSize), first));
        const TSendQueueRun::MoveJob job { first.Offset, first.Size, 0 };
        QByteArray note = job.encode();
        // Messages Sent is empty up to here, so the added message becomes number 1 there. "other
        // copy" reads message 2 and needs the second message, which is why it is not combined with
        // alone.
        if (left == u"copy"_s)
            QVERIFY(store.append(Sent, *store.read(Pending, 1)) > 0);
        else if (left == u"other copy"_s)
            QVERIFY(store.append(Sent, *store.read(Pending, 2)) > 0);
        else if (left == u"torn"_s)
            note.chop(1);
        const QString notePath = f.ts.dir + TSendQueueRun::MoveJobFileName();
        QFile file(notePath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(note) == note.size());
        // Closed before the run so that the note is completely written when the run looks for it.
        file.close();
        // Makes sure the prepared copy really equals the pending message; otherwise the row would
        // test a different case from the one it names.
        if (left == u"copy"_s)
            QCOMPARE(*store.read(Sent, 1), *store.read(Pending, 1));

        QCOMPARE(f.run(), Outcome::Emptied);
        QCOMPARE(f.view.calls, calls);
        QCOMPARE(f.subjects(PrimaryMailbox::Sent), sentAfter);
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList());
        // The note has to be gone in every row, the torn one included, or a later run would find
        // it again.
        QVERIFY(!QFile::exists(notePath));
    }

    void unreadableAttachment_data()
    {
        QTest::addColumn<bool>("recordMissing");
        QTest::newRow("file gone") << false;
        QTest::newRow("record gone") << true;
    }

    void unreadableAttachment()
    {
        // The message is not sent without the file the user attached: it stays pending with
        // the later ones, the box names the file (or the record), and no check follows.
        QFETCH(bool, recordMissing);
        Fixture f;
        f.settings.CheckWhenSending = true;
        const QString kept = f.writeFile(u"kept.txt"_s, "kept\n");
        // The file has to exist when its record is added and is deleted only afterwards, as when a
        // user removes a file after choosing Send later.
        const QString gone = f.writeFile(u"gone.txt"_s, "gone\n");
        QString expected;
        QString named;
        if (recordMissing) {
            // A record range that runs past the end of the attachment index.
            MessageRecord r = StoredMessage(message(u"first"_s), {}, QLocale::c());
            TMIMEAttachment att;
            att.FileName = u"kept.txt"_s;
            att.Location = kept;
            const int n = f.attachments.AddAttachment(att);
            QVERIFY(n > 0);
            // Record n exists and n + 1 does not, so the range starts well and fails at its second
            // record.
            r.AttachStart = n;
            r.AttachEnd = n + 1;
            f.ts.store->append(Pending, r);
            TMIMEAttachment probe;
            // The probe confirms that the record is missing and also leaves its reason in
            // errorString(), which the expected text uses on the next line. Another call on
            // attachments in between could replace that reason.
            QVERIFY(!f.attachments.ReadAttachment(n + 1, probe));
            expected = TSendQueueRun::AttachmentRecordText(n + 1, f.attachments.errorString());
            named = u"record "_s + QString::number(n + 1);
        } else {
            f.addPending(message(u"first"_s), { kept, gone });
            QVERIFY(QFile::remove(gone));
            expected = TSendQueueRun::AttachmentFileText(gone, u"No such file or directory"_s);
            named = gone;
        }
        f.addPending(message(u"second"_s));
        QCOMPARE(f.run(), Outcome::AttachmentUnreadable);
        // The box is the only call: kept.txt is readable, yet no send is begun, so the files are
        // looked at before the message is handed to the view.
        QCOMPARE(f.view.calls, QStringList({ u"error "_s + expected }));
        // The expected text is built by the same functions the run offers, so this checks
        // separately that it names the file or record.
        QVERIFY(f.view.calls.first().contains(named));
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList({ u"first"_s, u"second"_s }));
        QCOMPARE(f.subjects(PrimaryMailbox::Sent), QStringList());
    }

    void failedMove_data()
    {
        QTest::addColumn<bool>("saveSent");
        QTest::newRow("into Messages Sent") << true;
        QTest::newRow("SaveSent off: out of Pending Messages") << false;
    }

    void failedMove()
    {
        // The server has the message but the store cannot let it go: the user is told why,
        // and the run stops rather than send it again.
        QFETCH(bool, saveSent);
        Fixture f;
        f.settings.SaveSent = saveSent;
        f.settings.CheckWhenSending = true;
        f.addPending(message(u"first"_s));
        f.addPending(message(u"second"_s));
        // A link in place of a file of the mailbox the step writes is refused by the store.
        const QString victim = f.ts.dir + (saveSent ? u"m1.mbx"_s : u"m3.idx"_s);
        // The real file is kept outside the mailbox folder, so that it can be put back unchanged
        // after the run.
        const QString aside = f.ts.tmp.path() + u"/aside"_s;
        // The swap waits until the send, so the run has already read the message and only the step
        // after it meets the link. A failed QVERIFY here leaves just the lambda, but still fails
        // the test.
        f.view.duringSend = [&](int) {
            QVERIFY(QFile::rename(victim, aside));
            QVERIFY(QFile::link(aside, victim));
        };
        QCOMPARE(f.run(), Outcome::MoveFailed);
        // The three calls are the send, the events and the error box; a second send or a check
        // would make it more.
        QCOMPARE(f.view.calls.size(), 3);
        const QString prefix = saveSent
            ? u"error The message was sent but could not be moved to Messages Sent: "_s
            : u"error The message was sent but could not be removed from Pending Messages: "_s;
        QVERIFY2(f.view.calls.at(2).startsWith(prefix), qPrintable(f.view.calls.at(2)));
        // More than five characters must follow the fixed sentence, so the box also has to give a
        // reason, whose wording is left open.
        QVERIFY2(f.view.calls.at(2).size() > prefix.size() + 5, qPrintable(f.view.calls.at(2)));
        QCOMPARE(f.view.sent.size(), 1);
        // This removes the link and not the file behind it, which the next line moves back into
        // place.
        QVERIFY(QFile::remove(victim));
        QVERIFY(QFile::rename(aside, victim));
        // The store is opened afresh on the restored files, so the subjects below show what is on
        // disk and not what was held in memory. Both messages are still pending, the sent one too.
        f.ts.reopen();
        QCOMPARE(f.subjects(PrimaryMailbox::Pending), QStringList({ u"first"_s, u"second"_s }));
        QCOMPARE(f.subjects(PrimaryMailbox::Sent), QStringList());
    }
};

// Provides a main() with a QCoreApplication only, so the test runs without a display. The moc file
// is included below because the test class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_SendQueue)
#include "tst_sendqueue.moc"
