// The "Getting Mail" window's progress bar: the pass tells how far the message has come, the
// window turns that into whole pixels of its 245-pixel bar.

#include "core/workflow/receiveaccounts.h"
#include "core/workflow/receivepass.h"
#include "fakepop3server.h"
#include "receivetestkit.h"
#include "ui/receive/getmailform.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

class TestGetMailBar : public QObject
{
    Q_OBJECT

private slots:
    void barFollowsTheMessage();
};

void TestGetMailBar::barFollowsTheMessage()
{
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { ReceiveTestKit::message(1, 20000), "u1" } });
    ReceiveStoreFixture env;
    TReceiveAccount account;
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = server.port();
    account.UserID = QStringLiteral("joe");
    account.Password = QStringLiteral("secret");
    account.UIDLFileName = UIDLFileNameFor(0);

    TReceivePass pass(account, env.mailbox(), env.attachments(), nullptr, {});
    TGetMailForm form(pass);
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

QTEST_MAIN(TestGetMailBar)
#include "tst_getmailbar.moc"
