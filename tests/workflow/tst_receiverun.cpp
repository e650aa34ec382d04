// A mail check over all accounts (TReceiveRun) with a view that records what it is asked to
// show: the accounts in order with the settings as they are before each pass, the questions
// and error boxes of the passes, and what follows each pass.

#include "core/settings/settings.h"
#include "core/workflow/receiverun.h"
#include "fakepop3server.h"
#include "receivetestkit.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ReceiveTestKit;

namespace {

class RecordingView final : public TReceiveRunView
{
public:
    QStringList calls;
    bool filtering = false;
    QString password = u"secret"_s;
    // Called after "over" is recorded, which lets a test change the settings between two passes.
    // Left empty, it is skipped.
    std::function<void()> onPassOver;

    // The question itself is not recorded, so a run that stops at it leaves calls empty.
    bool filterRunning() override { return filtering; }
    void runPass(TReceivePass &pass) override
    {
        calls << u"pass %1"_s.arg(pass.account().Number);
        // As the window does: started once shown, over when it says so.
        QSignalSpy finished(&pass, &TReceivePass::passFinished);
        // The start is queued, not called, so that it happens inside the event loop of wait(). A
        // pass that finished before wait() began would not be noticed there, and the wait would
        // run to its timeout.
        QTimer::singleShot(0, &pass, &TReceivePass::start);
        // A failed QVERIFY marks the test as failed but returns only from runPass; the run itself
        // carries on.
        QVERIFY(finished.wait(30000));
    }
    std::optional<QString> askPassword() override
    {
        calls << u"password"_s;
        return password;
    }
    // No expected list contains "trust", so an unexpected certificate question fails the
    // comparison.
    bool askTrustCertificate(const TCertificateInfo &) override
    {
        calls << u"trust"_s;
        return false;
    }
    // Only the caption is kept, which leaves the wording of the box text out of the comparison.
    void showErrorBox(const QString &caption, const QString &) override
    {
        calls << u"box "_s + caption;
    }
    void newMail() override { calls << u"new mail"_s; }
    void noNewMail() override { calls << u"no new mail"_s; }
    void passOver() override
    {
        calls << u"over"_s;
        if (onPassOver)
            onPassOver();
    }
    void filterInbox() override { calls << u"filter"_s; }
};

} // namespace

class tst_ReceiveRun : public QObject
{
    Q_OBJECT

private slots:
    void accountsInOrder_data();
    void accountsInOrder();
    void settingsReadBeforeEachPass();
    void passwordAndErrorBoxThroughTheView();
};

void tst_ReceiveRun::accountsInOrder_data()
{
    QTest::addColumn<bool>("tellNoMail");
    QTest::addColumn<bool>("useFilters");
    QTest::addColumn<bool>("filtering");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("timer's check: only new mail is told")
        << false << false << false
        << QStringList { u"pass 0"_s, u"over"_s, u"pass 2"_s, u"new mail"_s, u"over"_s };
    // "filter" comes once, after the last "over", and not after each pass with new mail.
    QTest::newRow("menu's check: no new mail is told too, filters after new mail")
        << true << true << false
        << QStringList { u"pass 0"_s, u"no new mail"_s, u"over"_s, u"pass 2"_s, u"new mail"_s,
               u"over"_s, u"filter"_s };
    QTest::newRow("a filter run going on: every account passed over")
        << true << true << true << QStringList();
}

void tst_ReceiveRun::accountsInOrder()
{
    QFETCH(bool, tellNoMail);
    QFETCH(bool, useFilters);
    QFETCH(bool, filtering);
    QFETCH(QStringList, expected);
    ReceiveStoreFixture env;
    // Account 0 gets the empty server and account 2 the full one, so one run shows both results.
    FakePop3Server empty, full;
    QVERIFY(empty.start());
    QVERIFY(full.start());
    empty.setMailbox({});
    full.setMailbox({ { message(1), "u1" }, { message(2), "u2" } });
    TSettings settings;
    settings.POP3Server = u"127.0.0.1"_s;
    settings.POP3Port = empty.port();
    settings.ID = u"joe"_s;
    settings.POP3Password = u"secret"_s;
    settings.UseFilters = useFilters;
    settings.MultiPOP[2].Use = true;
    settings.MultiPOP[2].Server = u"127.0.0.1"_s;
    settings.MultiPOP[2].Port = full.port();
    settings.MultiPOP[2].UserID = u"joe"_s;
    settings.MultiPOP[2].Password = u"secret"_s;
    settings.MultiPOP[4].Server = u"127.0.0.1"_s; // not switched on
    RecordingView view;
    view.filtering = filtering;
    TReceiveRun(settings, env.mailbox(), env.attachments(), nullptr, view).run(tellNoMail);
    QCOMPARE(view.calls, expected);
    const QStringList stored { u"Message 1"_s, u"Message 2"_s };
    // With a filter run going on nothing may be fetched, so the store must stay empty as well as
    // the call list.
    QCOMPARE(env.subjects(), filtering ? QStringList() : stored);
}

void tst_ReceiveRun::settingsReadBeforeEachPass()
{
    // The view loads the settings again after each pass; an account switched on meanwhile is
    // checked in the same run, one switched off is not.
    ReceiveStoreFixture env;
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { message(1), "u1" } });
    TSettings settings;
    settings.POP3Server = u"127.0.0.1"_s;
    settings.POP3Port = server.port();
    settings.ID = u"joe"_s;
    settings.POP3Password = u"secret"_s;
    settings.MultiPOP[1].Use = true;
    settings.MultiPOP[1].Server = u"127.0.0.1"_s;
    settings.MultiPOP[1].Port = server.port();
    // Account 3 is filled in completely but not switched on, so flipping Use later is enough to
    // have it checked.
    for (int i : { 1, 3 }) {
        settings.MultiPOP[i].Server = u"127.0.0.1"_s;
        settings.MultiPOP[i].Port = server.port();
        settings.MultiPOP[i].UserID = u"joe"_s;
        settings.MultiPOP[i].Password = u"secret"_s;
    }
    RecordingView view;
    // After pass 0 this turns account 1 off before its turn and account 3 on. It works because the
    // run sees changes to this same settings object.
    view.onPassOver = [&] {
        settings.MultiPOP[1].Use = false;
        settings.MultiPOP[3].Use = true;
    };
    TReceiveRun(settings, env.mailbox(), env.attachments(), nullptr, view).run(false);
    // Both accounts use one server with a single message. Pass 0 fetches it and pass 3 finds
    // nothing new, which run(false) does not report.
    QCOMPARE(
        view.calls, QStringList({ u"pass 0"_s, u"new mail"_s, u"over"_s, u"pass 3"_s, u"over"_s }));
}

void tst_ReceiveRun::passwordAndErrorBoxThroughTheView()
{
    ReceiveStoreFixture env;
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { message(1), "u1" } });
    // Listening briefly obtains a free port number; once closed, nothing answers there and the
    // connection is refused.
    QTcpServer refused;
    QVERIFY(refused.listen(QHostAddress::LocalHost));
    const quint16 closedPort = refused.serverPort();
    refused.close();
    TSettings settings;
    settings.POP3Server = u"127.0.0.1"_s;
    settings.POP3Port = server.port();
    settings.ID = u"joe"_s; // no stored password: the view is asked
    settings.MultiPOP[5].Use = true;
    settings.MultiPOP[5].Server = u"127.0.0.1"_s;
    settings.MultiPOP[5].Port = closedPort;
    settings.MultiPOP[5].UserID = u"joe"_s;
    settings.MultiPOP[5].Password = u"secret"_s;
    RecordingView view;
    TReceiveRun(settings, env.mailbox(), env.attachments(), nullptr, view).run(true);
    // The failed account still gets "no new mail" and "over" after its box, as run(true) reports
    // every pass without new mail.
    QCOMPARE(view.calls,
        QStringList({ u"pass 0"_s, u"password"_s, u"new mail"_s, u"over"_s, u"pass 5"_s,
            u"box Connection Rejected Error"_s, u"no new mail"_s, u"over"_s }));
    QCOMPARE(env.subjects(), QStringList({ u"Message 1"_s }));
}

QTEST_GUILESS_MAIN(tst_ReceiveRun)
#include "tst_receiverun.moc"
