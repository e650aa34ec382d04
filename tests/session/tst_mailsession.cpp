// The session's store work without windows: what the start-up tells, what the close-down
// leaves alone, the progress it reports, and where the trusted certificates are kept.

#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/settings/settingsstore.h"
#include "core/store/mailbox.h"
#include "tempprogramfolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Problem
{
    QString text;
    bool failed = false;
};

// Keeps what the store work tells.
struct ProblemLog
{
    QList<Problem> problems;
    MailSession::ProblemSink sink()
    {
        return [this](const QString &text, bool failed) { problems.append({ text, failed }); };
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Problem &p : problems)
            out << (p.failed ? u"error: "_s : u"warning: "_s) + p.text;
        return out;
    }
};

// Appends a one-line message to mailbox n; with `remove` deletes it again, leaving its
// bytes as waste. Returns the mailbox's waste.
qint32 addMessage(TNMailBox &store, int n, int length, bool remove)
{
    store.setCurrentMailBoxNumber(n);
    store.setMsg_From(u"a@example.org"_s);
    store.setMsg_Subject(u"s"_s);
    store.setMsg_Date(u"d"_s);
    store.setMsg_Flag('U');
    store.setMsg_Text({ QString(length, u'x') });
    store.AddMessage();
    if (remove) {
        store.setMsg_Number(store.CurrentMailBoxMessages());
        store.DeleteMessage();
    }
    return store.CurrentNMailBoxTrash();
}

} // namespace

class TestMailSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unusableMailboxesToldOnceAndLeftAlone();
    void damagedMailboxNotToldAgainAsAnError();
    void compactionByWaste_data();
    void compactionByWaste();
    void certificatesInTheSettingsStore();

private:
    // A session on the program folder whose catalogue is the four primary mailboxes and
    // `extraLines` (a catalogue as the mailbox manager may leave it in memory), its store
    // opened as the start-up opens it.
    void startSession(const QStringList &extraLines = {});

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
    ProblemLog m_log;
};

void TestMailSession::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
    m_log = {};
}

void TestMailSession::cleanup()
{
    m_session.reset();
    m_folder.reset();
}

void TestMailSession::startSession(const QStringList &extraLines)
{
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->settings().Mailboxes += extraLines;
    m_session->setCatalogue();
    m_session->openMailboxes(m_log.sink());
}

void TestMailSession::unusableMailboxesToldOnceAndLeftAlone()
{
    startSession({ u"../up=Up a folder"_s, u"=Nameless"_s, u"work=Work"_s });
    QCOMPARE(m_session->mailboxDirectory(), ProgramFolder::filePath(u"mailbox"_s) + u'/');
    const QStringList told = m_log.texts();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].startsWith(u"error: "_s) && told[0].contains(u"\"../up\""_s),
        qPrintable(told.join(u'\n')));
    QCOMPARE(told[1],
        u"warning: The mailbox \"Nameless\" has no file name in the list of mailboxes; it "
        "cannot be opened."_s);

    TNMailBox &store = m_session->mailbox();
    addMessage(store, 3, 5, false);
    addMessage(store, 7, 2000, true);
    m_session->settings().Waste = 1;
    m_log = {};
    QList<std::pair<int, int>> heard;
    m_session->emptyTrashCan(m_log.sink());
    m_session->compactMailboxes(
        [&heard](int n, int count) {
            heard.append({ n, count });
        },
        m_log.sink());
    // Nothing told again at the close-down, and every mailbox heard of, the unusable ones too.
    QCOMPARE(m_log.texts(), QStringList());
    QList<std::pair<int, int>> every;
    for (int n = 1; n <= 7; ++n)
        every.append({ n, 7 });
    QCOMPARE(heard, every);
    store.setCurrentMailBoxNumber(3);
    QCOMPARE(store.CurrentMailBoxMessages(), 0);
    store.setCurrentMailBoxNumber(7);
    QCOMPARE(store.CurrentNMailBoxTrash(), 0);
}

void TestMailSession::damagedMailboxNotToldAgainAsAnError()
{
    // The inbox's index is lost beside its mail: the store tells the damage itself.
    startSession();
    addMessage(m_session->mailbox(), 1, 10, false);
    m_session.reset();
    QVERIFY(QFile::remove(ProgramFolder::filePath(u"mailbox/m0.idx"_s)));

    m_session = std::make_unique<MailSession>();
    QSignalSpy damage(&m_session->mailbox(), &TNMailBox::mailBoxDamaged);
    m_session->loadSettings();
    m_session->setCatalogue();
    m_log = {};
    m_session->openMailboxes(m_log.sink());
    QCOMPARE(damage.size(), 1);
    for (const QString &line : m_log.texts())
        QVERIFY2(!line.contains(u"m0"_s), qPrintable(line));
    m_session->emptyTrashCan(m_log.sink());
    m_session->compactMailboxes({}, m_log.sink());
    QCOMPARE(m_log.texts(), QStringList());
}

void TestMailSession::compactionByWaste_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("compacted");
    QTest::newRow("waste equal to the limit stays") << 0 << false;
    QTest::newRow("one byte more is compacted") << 1 << true;
}

void TestMailSession::compactionByWaste()
{
    QFETCH(int, extra);
    QFETCH(bool, compacted);
    startSession();
    TNMailBox &store = m_session->mailbox();
    // What one deleted one-line message adds to the waste beyond its line.
    const int overhead = addMessage(store, 1, 10, true) - 10;
    const int limit = 2 * 1024;
    QCOMPARE(addMessage(store, 2, limit + extra - overhead, true), limit + extra);
    m_session->settings().Waste = 2;
    m_session->compactMailboxes({}, m_log.sink());
    QCOMPARE(m_log.texts(), QStringList());
    store.setCurrentMailBoxNumber(2);
    QCOMPARE(store.CurrentNMailBoxTrash(), compacted ? 0 : limit);
    store.setCurrentMailBoxNumber(1);
    QCOMPARE(store.CurrentNMailBoxTrash(), 10 + overhead);
}

void TestMailSession::certificatesInTheSettingsStore()
{
    m_session = std::make_unique<MailSession>();
    const QByteArray digest = QByteArray(32, '\x5a');
    m_session->certificates().add(u"pop.example.org"_s, 995, digest);
    QCOMPARE(SettingsStore(m_folder->settingsFile())
                 .readString(u"Certificates"_s, u"pop.example.org:995"_s),
        QString::fromLatin1(digest.toHex()));
    QVERIFY(TrustedCertificates().contains(u"pop.example.org"_s, 995, digest));
    QVERIFY(!m_session->certificates().contains(u"pop.example.org"_s, 110, digest));
}

QTEST_GUILESS_MAIN(TestMailSession)
#include "tst_mailsession.moc"
