// The start-up after a clean close-down: the mark the close-down leaves lets the start check
// only the headers of the mailboxes it vouches for. Without the mark (a crash) the full check
// runs as ever; a mark that no longer fits the files (stale) is not believed; and a mark that
// does fit damaged files (planted: written after the damage) must still never cost a message
// that the full check would have kept.

#include "core/session/mailsession.h"
#include "core/settings/programfolder.h"
#include "core/store/cleanclose.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "folderdigest.h"
#include "tempprogramfolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Mark
{
    None, // the last run did not close down: a crash
    Stale, // a clean close-down, then the files changed
    Planted, // the mark written for the files as they are, damage and all
};

enum class Damage
{
    None,
    Terminator, // the last byte of message 3 is no longer its zero
    Overlap, // message 3's record points at message 2's bytes
    CountTooHigh, // the header counts a record the index does not hold
    MessageFileShort, // the message file lost its last message's bytes
};

QString mailboxFolder()
{
    return ProgramFolder::filePath(u"mailbox"_s) + u'/';
}

void patch(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

qint32 readLe32(const QString &path, qint64 at)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return -1;
    const QByteArray b = f.read(4);
    qint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b.at(i));
    return v;
}

void plant(Damage damage)
{
    using namespace MsgIndexRec;
    const QString idx = mailboxFolder() + u"m0.idx"_s;
    const QString mbx = mailboxFolder() + u"m0.mbx"_s;
    const auto at = [](int k, int field) { return qint64(k) * RecordSize + field; };
    switch (damage) {
    case Damage::None:
        break;
    case Damage::Terminator: {
        const qint32 offset = readLe32(idx, at(3, OffsetOffset));
        const qint32 size = readLe32(idx, at(3, SizeOffset));
        patch(mbx, offset + size - 1, "X");
        break;
    }
    case Damage::Overlap:
        patch(idx, at(3, OffsetOffset), le32(readLe32(idx, at(2, OffsetOffset))));
        break;
    case Damage::CountTooHigh: {
        QFile f(idx);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(CountOffset));
        const QByteArray count = f.read(2);
        QVERIFY(f.seek(CountOffset));
        f.write(QByteArray(1, char(quint8(count.at(0)) + 1)) + count.at(1));
        break;
    }
    case Damage::MessageFileShort: {
        QFile f(mbx);
        QVERIFY(f.resize(f.size() - 10));
        break;
    }
    }
}

} // namespace

class TestCleanStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markWrittenAtCloseTakenAtStart();
    void soundStoreSameEitherWay();
    void damage_data();
    void damage();
    void checkedIndexServesTheFirstListWhileUnchanged();
    void failedCloseDownLeavesNoMark();

private:
    // A start as the program's: settings, catalogue, the mailboxes opened.
    void start();
    // The close-down's last step, and the session gone.
    void closeCleanly();
    // Five messages in the inbox ("Message 1" to "5"), and the first deleted again so that
    // compaction has waste to give up; then a clean close-down.
    void fill();
    // The subjects and texts the inbox reads back, message by message.
    QStringList inboxContents();
    QStringList damagedMailboxes() const;

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<MailSession> m_session;
};

void TestCleanStart::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
}

void TestCleanStart::cleanup()
{
    m_session.reset();
    m_folder.reset();
}

void TestCleanStart::start()
{
    m_session = std::make_unique<MailSession>();
    m_session->loadSettings();
    m_session->setCatalogue();
    m_session->openMailboxes([](const QString &, bool) {});
}

void TestCleanStart::closeCleanly()
{
    m_session->markClosedCleanly();
    m_session.reset();
}

void TestCleanStart::fill()
{
    start();
    TNMailBox &store = m_session->mailbox();
    for (int i = 1; i <= 5; ++i) {
        MessageRecord record;
        record.Subject = u"Message %1"_s.arg(i);
        record.Text = { u"line one of %1"_s.arg(i), QString(300 + i, QLatin1Char('a' + i)) };
        store.append(PrimaryMailbox::Inbox, record);
    }
    store.remove(PrimaryMailbox::Inbox, { 1 });
    closeCleanly();
}

QStringList TestCleanStart::inboxContents()
{
    QStringList out;
    TNMailBox &store = m_session->mailbox();
    const int count = store.counters(PrimaryMailbox::Inbox).count;
    for (int n = 1; n <= count; ++n) {
        const std::optional<MessageRecord> m = store.read(PrimaryMailbox::Inbox, n);
        out.append(m ? m->Subject + u'|' + m->Text.join(u'/') : u"<none>"_s);
    }
    out.sort();
    return out;
}

QStringList TestCleanStart::damagedMailboxes() const
{
    QStringList names;
    for (const MailBoxDamage &d : m_session->mailbox().damageReports())
        names.append(d.mailBoxName);
    return names;
}

void TestCleanStart::markWrittenAtCloseTakenAtStart()
{
    fill();
    const QString mark = mailboxFolder() + CleanClose::FileName;
    QVERIFY(QFile::exists(mark));
    start();
    // Gone as soon as the start has read it: a crash in this run must find none.
    QVERIFY(!QFile::exists(mark));
    m_session.reset();
    start();
    QVERIFY(!QFile::exists(mark));
    QCOMPARE(inboxContents().size(), 4);
}

void TestCleanStart::soundStoreSameEitherWay()
{
    fill();
    const QString folder = mailboxFolder();
    QHash<QString, QByteArray> saved;
    for (const QString &file : QDir(folder).entryList(QDir::Files)) {
        QFile f(folder + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        saved.insert(file, f.readAll());
    }
    QVERIFY(saved.contains(CleanClose::FileName));

    // The mark believed: the trusted start.
    start();
    const QStringList trustedContents = inboxContents();
    const QStringList trustedDigest = folderDigest(folder);
    QVERIFY(damagedMailboxes().isEmpty());
    m_session.reset();

    // The same files rewritten (so no mark can fit them) and without the mark: the full check.
    for (const QString &file : QDir(folder).entryList(QDir::Files))
        QVERIFY(QFile::remove(folder + file));
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (it.key() == CleanClose::FileName)
            continue;
        QFile f(folder + it.key());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(it.value()), it.value().size());
    }
    start();
    QCOMPARE(inboxContents(), trustedContents);
    QCOMPARE(folderDigest(folder), trustedDigest);
    QVERIFY(damagedMailboxes().isEmpty());
    QCOMPARE(trustedContents.size(), 4);
}

void TestCleanStart::damage_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("headerShowsIt"); // the trusted start's header check finds it

    QTest::newRow("a message's zero byte overwritten") << Damage::Terminator << false;
    QTest::newRow("a record pointing at another message") << Damage::Overlap << false;
    QTest::newRow("Count beyond the records") << Damage::CountTooHigh << true;
    QTest::newRow("the message file cut short") << Damage::MessageFileShort << true;
}

// For each damage, three starts on the same files: after a crash (no mark), with a stale mark,
// with a planted one; each then reads every message and compacts the inbox as the close-down
// would. The first two must find the damage at start; none may end with fewer messages than
// the full check keeps.
void TestCleanStart::damage()
{
    QFETCH(Damage, damage);
    QFETCH(bool, headerShowsIt);

    QStringList kept; // what the start after a crash leaves, read back after the compaction
    for (const Mark how : { Mark::None, Mark::Stale, Mark::Planted }) {
        cleanup();
        init();
        fill();
        const QString mark = mailboxFolder() + CleanClose::FileName;
        QVERIFY(QFile::exists(mark));
        if (how == Mark::None)
            QVERIFY(QFile::remove(mark));
        plant(damage);
        if (how == Mark::Planted)
            QVERIFY(CleanClose::write(mailboxFolder(), { u"m0"_s }));
        if (QTest::currentTestFailed())
            return;

        start();
        const bool foundAtStart = damagedMailboxes().contains(u"m0"_s);
        if (how == Mark::Planted)
            QCOMPARE(foundAtStart, headerShowsIt); // the records were trusted
        else
            QVERIFY2(foundAtStart, how == Mark::None ? "no mark" : "stale mark");

        // Use, then the close-down's compaction: it gives up the bytes no record claims.
        inboxContents();
        m_session->settings().Waste = 0;
        m_session->emptyTrashCan([](const QString &, bool) {});
        m_session->compactMailboxes({}, [](const QString &, bool) {});
        closeCleanly();
        start();
        const QStringList after = inboxContents();
        if (how == Mark::None) {
            kept = after;
            QVERIFY(kept.size() >= 3); // the damage costs at most the one message
        } else {
            QCOMPARE(after, kept);
        }
        // A mailbox found damaged in a run vouches for nothing at its close-down.
        m_session.reset();
    }
}

// After a crash the full check reads each index whole; the first list of a mailbox takes
// those bytes instead of reading the file again, but never once the mailbox has changed.
void TestCleanStart::checkedIndexServesTheFirstListWhileUnchanged()
{
    using namespace MsgIndexRec;
    fill();
    QVERIFY(QFile::remove(mailboxFolder() + CleanClose::FileName));
    start();
    TNMailBox &store = m_session->mailbox();
    QVERIFY(store.setFlag(PrimaryMailbox::Inbox, 2, 'R'));
    const TMsgIndexRecords afterFlag = store.rows(PrimaryMailbox::Inbox);
    QCOMPARE(afterFlag.count(), 4);
    QCOMPARE(afterFlag.record(2)[FlagOffset], 'R');
    m_session.reset();

    // Unchanged: the rows are the file's records, byte for byte.
    start();
    QFile idx(mailboxFolder() + u"m0.idx"_s);
    QVERIFY(idx.open(QIODevice::ReadOnly));
    const QByteArray file = idx.readAll();
    const TMsgIndexRecords rows = m_session->mailbox().rows(PrimaryMailbox::Inbox);
    QCOMPARE(rows.bytes, file.sliced(RecordSize));
    // A message appended since the check: the list holds it.
    MessageRecord record;
    record.Subject = u"Message 6"_s;
    record.Text = { u"six"_s };
    m_session->mailbox().append(PrimaryMailbox::Inbox, record);
    QCOMPARE(m_session->mailbox().rows(PrimaryMailbox::Inbox).count(), 5);
}

// A close-down whose compaction failed may leave work for the next start: no mark.
void TestCleanStart::failedCloseDownLeavesNoMark()
{
    fill();
    start();
    // A link in the place of the compaction's scratch file is refused, and the compaction
    // fails.
    QVERIFY(QFile::link(m_folder->root(), mailboxFolder() + u"sjgafhge.mbx"_s));
    m_session->settings().Waste = 0;
    QStringList errors;
    m_session->compactMailboxes({}, [&errors](const QString &text, bool failed) {
        if (failed)
            errors.append(text);
    });
    QVERIFY2(!errors.isEmpty(), "the compaction did not fail");
    closeCleanly();
    QVERIFY(!QFile::exists(mailboxFolder() + CleanClose::FileName));
}

QTEST_GUILESS_MAIN(TestCleanStart)
#include "tst_cleanstart.moc"
