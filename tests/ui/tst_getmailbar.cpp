// The "Getting Mail" window's progress bar: the pass tells how far the message has come, the
// window turns that into whole pixels of its 245-pixel bar; and how often the window updates.

#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"
#include "fakepop3server.h"
#include "receivetestkit.h"
#include "ui/receive/getmailform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace {

TReceiveAccount accountOf(const FakePop3Server &server)
{
    TReceiveAccount account;
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = server.port();
    account.UserID = QStringLiteral("joe");
    account.Password = QStringLiteral("secret");
    account.UIDLFileName = UIDLFileNameFor(0);
    return account;
}

} // namespace

class TestGetMailBar : public QObject
{
    Q_OBJECT

private slots:
    void barFollowsTheMessage();
    // At most 20 updates a second however fast the messages come, ending on the pass's exact
    // last word.
    void fastRunEndsExact_data();
    void fastRunEndsExact();
};

void TestGetMailBar::barFollowsTheMessage()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { ReceiveTestKit::message(1, 20000), "u1" } });
    ReceiveStoreFixture env;
    const TReceiveAccount account = accountOf(server);

    TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, {});
    TGetMailForm form(pass);
    // Every change of the pass shown at once, so each one's pixels can be checked.
    form.setUpdateInterval(0);
    QCOMPARE(TGetMailForm::StatusBkWidth, 245);
    struct Seen
    {
        TReceivePass::Fraction fraction;
        int width;
    };
    QList<Seen> seen;
    connect(form.pass(), &TReceivePass::viewChanged, this, [&] {
        seen.append({ form.pass()->StatusBarFraction(), form.StatusBar->width() });
    });
    form.exec();
    QVERIFY(form.pass()->completed());
    QCOMPARE(env.subjects(), QStringList { QStringLiteral("Message 1") });

    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().width, 0);
    QCOMPARE(seen.last().width, 245);
    int between = 0;
    int previous = 0;
    for (const Seen &s : std::as_const(seen)) {
        const qint64 part = s.fraction.part;
        const qint64 whole = s.fraction.whole;
        QVERIFY(whole > 0);
        // The bytes so far of the message's size in whole pixels, rounded down.
        QVERIFY2(qint64(s.width) * whole <= 245 * part && 245 * part < (s.width + 1) * whole,
            qPrintable(QStringLiteral("%1 of %2: %3 pixels").arg(part).arg(whole).arg(s.width)));
        QVERIFY(s.width >= previous); // one message: the bar only grows
        previous = s.width;
        between += s.width > 0 && s.width < 245 ? 1 : 0;
    }
    QVERIFY2(between >= 10, qPrintable(QString::number(between)));
}

void TestGetMailBar::fastRunEndsExact_data()
{
    QTest::addColumn<int>("stopAfter"); // Stop once at least this many are stored; 0: never
    QTest::newRow("every message") << 0;
    QTest::newRow("stopped part way") << 150;
}

void TestGetMailBar::fastRunEndsExact()
{
    QFETCH(int, stopAfter);
    constexpr int count = 400;
    FakePop3Server server;
    QVERIFY(server.start());
    QList<FakePop3Server::Message> messages;
    for (int i = 1; i <= count; ++i)
        messages.append({ ReceiveTestKit::message(i, 1500), "u" + QByteArray::number(i) });
    server.setMailbox(messages);
    ReceiveStoreFixture env;
    const TReceiveAccount account = accountOf(server);

    TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, {});
    TGetMailForm form(pass);
    int changes = 0;
    bool stopped = false;
    connect(&pass, &TReceivePass::viewChanged, this, [&] {
        ++changes;
        if (stopAfter > 0 && !stopped && pass.storedCount() >= stopAfter) {
            stopped = true;
            form.StopClick();
        }
    });
    const int updatesBefore = form.viewUpdates();
    QElapsedTimer clock;
    clock.start();
    form.exec();
    const qint64 elapsed = clock.elapsed();

    const int stored = pass.storedCount();
    QCOMPARE(env.subjects().size(), stored);
    if (stopAfter == 0) {
        QVERIFY(pass.completed());
        QCOMPARE(stored, count);
        QCOMPARE(form.MessagesLeft->text(), QString());
    } else {
        QVERIFY(stored >= stopAfter && stored < count);
        QCOMPARE(
            form.MessagesLeft->text(), QStringLiteral("Messages left: %1").arg(count - stored));
    }
    // The last word of the pass, not the one of the last update before it.
    QCOMPARE(form.MessagesLeft->text(), pass.MessagesLeft());
    QCOMPARE(form.Status->text(), pass.Status());
    QCOMPARE(form.Subject->text(), pass.Subject());
    QCOMPARE(form.StatusBar->width(), TGetMailForm::StatusBkWidth);

    // One update per 50 ms at most, and the last one at the end, while the pass changed its
    // view for every line.
    const int updates = form.viewUpdates() - updatesBefore;
    QVERIFY2(updates <= elapsed / 50 + 2,
        qPrintable(QStringLiteral("%1 updates in %2 ms").arg(updates).arg(elapsed)));
    QVERIFY2(updates >= 1 && changes > count,
        qPrintable(QStringLiteral("%1 updates, %2 changes").arg(updates).arg(changes)));
}

QTEST_MAIN(TestGetMailBar)
#include "tst_getmailbar.moc"
