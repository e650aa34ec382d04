/*
 * Runs ApplyFiltersToInbox on mailbox stores in temporary folders and checks which messages leave
 * mailbox 1, where they arrive and in what order. Most cases are table rows of compact strings:
 * run() turns a row into filter files and inbox messages, then compares one string per mailbox
 * with the expected ones. Two more tests share a fixture with fixed filters: in one, listeners
 * change the selected mailbox during the run, in the other an index file is missing. The store
 * keeps a current mailbox and a current message as shared state, so the helpers select what they
 * need before each access.
 */
#include "core/store/mailbox.h"
#include "core/workflow/filterrun.h"
#include "core/workflow/wordlist.h"
#include "tempstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sets the current message field by field and appends it with AddMessage. The store stays on
// `mailbox` afterwards.
void addMessage(
    TNMailBox &store, int mailbox, const QString &from, const QString &subject, const QString &date)
{
    store.setCurrentMailBoxNumber(mailbox);
    store.setMsg_From(from);
    store.setMsg_To(QStringLiteral("me@here"));
    store.setMsg_Subject(subject);
    store.setMsg_Date(date);
    store.setMsg_Flag('U');
    store.setMsg_AttachStart(0);
    store.setMsg_AttachEnd(0);
    // The text repeats the subject in full, even when the stored Subject field is cut. The row
    // with the 40-character subject relies on this: its word is in the text but must not match.
    store.setMsg_Text({ QStringLiteral("Subject: ") + subject, QString(), QStringLiteral("body") });
    store.AddMessage();
}

// "N=subject,subject" for mailbox N, subjects in index order.
QString contents(TNMailBox &store, int mailbox)
{
    // Moves the store's selection and does not put it back, so a caller has to select its own
    // mailbox again.
    store.setCurrentMailBoxNumber(mailbox);
    QStringList subjects;
    // Message numbers start at 1, so the count itself is the last valid one. An empty mailbox
    // gives just "5=".
    for (int k = 1; k <= store.CurrentMailBoxMessages(); ++k) {
        store.setMsg_Number(k);
        subjects << store.Msg_Subject();
    }
    return QString::number(mailbox) + QLatin1Char('=') + subjects.join(QLatin1Char(','));
}

// A follower of one mailbox that selects another mailbox in the store each time it hears of a
// change, and counts the messages the changes name.
class MeddlingViewer
{
public:
    MeddlingViewer(TNMailBox &store, const QString &box)
    {
        // The lambda keeps `this` and a reference to the store, so a viewer must stay alive and in
        // place while the store can still report changes.
        QObject::connect(&store, &TNMailBox::changed,
            [this, &store, box](const QString &changed, MailboxChange, const QList<int> &numbers) {
                if (changed != box)
                    return;
                messages += int(numbers.size());
                // Mailbox 2 is neither source nor target here. A run that relied on the current
                // selection after a notice would go on in the wrong mailbox.
                store.setCurrentMailBoxNumber(2);
            });
    }
    int messages = 0;
};

// Mailboxes "work" and "news" (5 and 6) with filter files "W" and "N".
struct WorkAndNews : TempStore
{
    WorkAndNews()
        : TempStore(primaryCatalogue()
            + QStringList { QStringLiteral("work=Work"), QStringLiteral("news=News") })
    {
        // The result is kept for the test to check, because a QVERIFY in here would leave only the
        // constructor and the test would carry on.
        filtersWritten
            = WordList::write(filterFileName(dir, QStringLiteral("work")), { QStringLiteral("W") })
            && WordList::write(
                filterFileName(dir, QStringLiteral("news")), { QStringLiteral("N") });
    }
    bool filtersWritten = false;
};

} // namespace

class TstFilterRun : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void notices_reselect_nothing_lost();
    void storeFailureReachesCaller();
};

void TstFilterRun::run_data()
{
    // mailboxes: catalogue lines from number 5 on. filters: "key=word|word" written to
    // key.fil (any key, in or out of the catalogue). messages: "from|subject|date",
    // appended to the inbox in order. expected: "N=subjects" of mailboxes 1, 5, 6, ...
    QTest::addColumn<QStringList>("mailboxes");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("expected");

    // Builds a list from UTF-8 literals; the rows with Ö and ß need that decoding.
    const auto l = [](std::initializer_list<const char *> t) {
        QStringList r;
        for (const char *s : t)
            r << QString::fromUtf8(s);
        return r;
    };
    const QStringList two = l({ "work=Work", "news=News" });

    // Both words occur in "Weekly report"; "work" stands before "news" in the catalogue, so
    // mailbox 5 gets the message.
    QTest::newRow("first mailbox in catalogue order wins")
        << two << l({ "work=REPORT", "news=report" }) << l({ "a@x|Weekly report|Mon, 1 Jan 1996" })
        << l({ "1=", "5=Weekly report", "6=" });
    QTest::newRow("within a file any word, in any letter case")
        << two << l({ "work=zzz|ReP" }) << l({ "a@x|weekly REPORT|d" })
        << l({ "1=", "5=weekly REPORT", "6=" });
    // "hello" matches by its sender, "in 1996" by its subject and "old" by its date. Message 4
    // reaches mailbox 5 before message 2, hence "old,in 1996".
    QTest::newRow("word found in From, Subject or Date")
        << two << l({ "work=1996", "news=alice" })
        << l({ "Alice <a@x>|hello|Tue, 2 Jan 1997", "bob@x|in 1996|Wed, 3 Jan 2001",
               "carol@x|nothing|Wed, 3 Jan 2001", "dave@x|old|Mon, 1 Jan 1996 10:00" })
        << l({ "1=nothing", "5=old,in 1996", "6=hello" });
    // Taking a message out lowers the numbers above it. Moving 3 first leaves 2 where it was,
    // while moving 2 first would turn 3 into 2.
    QTest::newRow("consecutive matches both move, highest number first")
        << two << l({ "work=move" })
        << l({ "a|stay 1|d", "b|move 2|d", "c|move 3|d", "d|stay 4|d" })
        << l({ "1=stay 1,stay 4", "5=move 3,move 2", "6=" });
    QTest::newRow("every message moves")
        << two << l({ "work=x" }) << l({ "x|a|d", "x|b|d", "x|c|d" })
        << l({ "1=", "5=c,b,a", "6=" });
    // Words match in any letter case, so the sender letters, the date "d" and "stay" must contain
    // neither w nor n.
    QTest::newRow("interleaved targets")
        << two << l({ "work=W", "news=N" })
        << l({ "a|W1|d", "b|N2|d", "c|stay|d", "d|W4|d", "e|N5|d" })
        << l({ "1=stay", "5=W4,W1", "6=N5,N2" });
    // "work" is left out of the catalogue, so "news" becomes number 5, and work.fil lies in the
    // folder with a word that would match.
    QTest::newRow("filter file of a deleted mailbox is not read")
        << l({ "news=News" }) << l({ "work=hello" }) << l({ "a|hello|d" })
        << l({ "1=hello", "5=" });
    QTest::newRow("filter file of the inbox is not read")
        << two << l({ "m0=hello" }) << l({ "a|hello|d" }) << l({ "1=hello", "5=", "6=" });
    // The target is not among the mailboxes compared, so the move shows only as an empty inbox and
    // in result.moved.
    QTest::newRow("primary mailbox with a filter file")
        << two << l({ "m1=sent" }) << l({ "a|sent|d" }) << l({ "1=", "5=", "6=" });
    // Every text contains the empty string, so an empty word that was not skipped would move the
    // whole inbox.
    QTest::newRow("empty lines and empty files match nothing")
        << two << l({ "work=|", "news=" }) << l({ "a|hello|d" }) << l({ "1=hello", "5=", "6=" });
    // "straße" has to find "STRASSE", where one letter stands against two, so comparing character
    // by character is not enough. "Ol" stays because O is not Ö.
    QTest::newRow("non-ASCII letters in other case")
        << two << l({ "work=ÖL", "news=straße" }) << l({ "a|öl-preise|d", "b|STRASSE|d", "c|Ol|d" })
        << l({ "1=Ol", "5=öl-preise", "6=STRASSE" });
    QTest::newRow("a word beyond the stored 40 characters of the subject")
        << two << l({ "work=hidden" })
        << l({ "a|0123456789012345678901234567890123456789hidden|d" })
        << l({ "1=0123456789012345678901234567890123456789", "5=", "6=" });
    QTest::newRow("no filter files")
        << two << QStringList() << l({ "a|x|d" }) << l({ "1=x", "5=", "6=" });
}

void TstFilterRun::run()
{
    QFETCH(QStringList, mailboxes);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, expected);

    TempStore folder(primaryCatalogue() + mailboxes);
    QVERIFY(folder.tmp.isValid());
    TNMailBox &store = *folder.store;
    for (const QString &f : filters) {
        // Splits at the first '=': "work=zzz|ReP" gives the key "work" and the words "zzz" and
        // "ReP".
        const qsizetype eq = f.indexOf(QLatin1Char('='));
        QVERIFY(WordList::write(
            filterFileName(folder.dir, f.left(eq)), f.mid(eq + 1).split(QLatin1Char('|'))));
    }
    // "|" alone stands for a file of one empty line; "key=" for an empty file.
    for (const QString &f : filters) {
        // Splitting the nothing after "news=" still yields one empty word, so the file just
        // written is cut to zero bytes here.
        if (f.endsWith(QLatin1Char('='))) {
            QFile file(filterFileName(folder.dir, f.chopped(1)));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
    }

    for (const QString &m : messages) {
        const QStringList f = m.split(QLatin1Char('|'));
        addMessage(store, 1, f.at(0), f.at(1), f.at(2));
    }

    const TFilterRunResult result = ApplyFiltersToInbox(store);
    // Messages that stay count as examined too, even when there is no filter file at all.
    QCOMPARE(result.examined, messages.size());

    QStringList actual { contents(store, 1) };
    // Mailboxes 2 to 4 are not compared.
    for (int n = 5; n <= store.MailBoxes().size(); ++n)
        actual << contents(store, n);
    QCOMPARE(actual, expected);
    int stayed = 0;
    // contents() left the store on the last mailbox it listed.
    store.setCurrentMailBoxNumber(1);
    stayed = store.CurrentMailBoxMessages();
    // With four messages of which two stayed, moved must be 2.
    QCOMPARE(result.moved, messages.size() - stayed);
}

void TstFilterRun::notices_reselect_nothing_lost()
{
    // Code that follows the change signal may select other mailboxes; the run names its
    // mailboxes itself and must still take every message from the inbox and put it where it
    // belongs, with each moved message announced once for its source and once for its target.
    WorkAndNews folder;
    QVERIFY(folder.filtersWritten);
    TNMailBox &store = *folder.store;
    for (const char *s : { "W1", "N2", "x3", "W4", "N5", "W6" })
        addMessage(store, 1, QStringLiteral("a@x"), QString::fromLatin1(s), QStringLiteral("d"));

    // Connected only after the inbox was filled, so the additions above are not counted.
    MeddlingViewer inbox(store, QStringLiteral("m0")), work(store, QStringLiteral("work")),
        news(store, QStringLiteral("news"));

    const TFilterRunResult result = ApplyFiltersToInbox(store);
    QCOMPARE(result.moved, 5);
    QCOMPARE(contents(store, 1), QStringLiteral("1=x3"));
    QCOMPARE(contents(store, 5), QStringLiteral("5=W6,W4,W1"));
    QCOMPARE(contents(store, 6), QStringLiteral("6=N5,N2"));
    // The five removals from the inbox match three arrivals in "work" plus two in "news".
    QCOMPARE(inbox.messages, 5);
    QCOMPARE(work.messages, 3);
    QCOMPARE(news.messages, 2);
}

void TstFilterRun::storeFailureReachesCaller()
{
    WorkAndNews folder;
    QVERIFY(folder.filtersWritten);
    TNMailBox &store = *folder.store;
    for (const char *s : { "W1", "N2", "x3" })
        addMessage(store, 1, QStringLiteral("a@x"), QString::fromLatin1(s), QStringLiteral("d"));
    // Without its index, "news" cannot take N2, while "work" is still intact.
    QVERIFY(QFile::remove(folder.dir + QStringLiteral("news.idx")));

    // W1 is expected to have moved although N2 has the higher number: the moves go target by
    // target in catalogue order, and only within one target from the highest number down.
    QVERIFY_THROWS_EXCEPTION(StoreError, ApplyFiltersToInbox(store));
    // The move made before the failure stays; the rest is still in the inbox.
    QCOMPARE(contents(store, 1), QStringLiteral("1=N2,x3"));
    QCOMPARE(contents(store, 5), QStringLiteral("5=W1"));
}

// Runs without a GUI application, so no display is needed. The .moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstFilterRun)
#include "tst_filterrun.moc"
