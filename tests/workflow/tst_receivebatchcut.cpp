// A receive pass cut by a power cut before each of its flushes in turn: the program folder is
// set back to what was flushed by then (files as of their last flush, folders with the names
// of their last flush, nothing written after), the server to what its last QUIT committed,
// and then the start-up recovery and a second check must leave every message stored once,
// every attachment whole and no data file that no message names.
//
// The flushes are watched by defining fdatasync and fsync in this program: the store's
// libraries are linked in, so their calls come here first.

#include "core/net/uidlmanager.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "core/store/foldercheck.h"
#include "core/store/mailbox.h"
#include "core/workflow/receivejournal.h"
#include "fakepop3server.h"
#include "fulldisk.h"
#include "passrunner.h"
#include "receivetestkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace ReceiveTestKit;
using namespace Qt::StringLiterals;

namespace {

// What a power cut leaves of a folder tree: each file's bytes as of its last flush, each
// folder's names as of its last flush (or as they were when watching began).
class PowerCut
{
public:
    static PowerCut *active;

    explicit PowerCut(const QString &root) : m_root(QFileInfo(root).canonicalFilePath())
    {
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        noteFolder(m_root);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.isDir() && !info.isSymLink())
                noteFolder(info.filePath());
            else if (info.isFile() && !info.isSymLink())
                noteFile(info.filePath());
        }
    }

    // The power goes just before flush number cutAt (0 = the first); -1: it stays on.
    void watch(int cutAt, std::function<void()> onCut)
    {
        m_cutAt = cutAt;
        m_onCut = std::move(onCut);
        active = this;
    }
    void stop() { active = nullptr; }

    bool cut() const { return m_cut; }
    const QStringList &flushes() const { return m_flushes; }

    // Sets the tree to what the cut left: every file goes, then what was flushed comes back.
    void restore() const
    {
        QDirIterator it(
            m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::remove(it.next());
        for (auto folder = m_names.cbegin(); folder != m_names.cend(); ++folder) {
            QDir().mkpath(folder.key());
            for (auto name = folder->cbegin(); name != folder->cend(); ++name) {
                const QString path = folder.key() + u'/' + name.key();
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly))
                    continue;
                f.write(m_content.value(name.value()));
                f.close();
                ::chmod(QFile::encodeName(path).constData(), m_modes.value(name.value(), 0600));
            }
        }
    }

    void flushed(int fd)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const QString path = QFileInfo(QString::fromLocal8Bit(link)).canonicalFilePath();
        if (!path.startsWith(m_root + u'/') && path != m_root)
            return;
        if (m_cut)
            return;
        if (m_flushes.size() == m_cutAt) {
            m_cut = true;
            if (m_onCut)
                m_onCut();
            return;
        }
        m_flushes.append(path.mid(m_root.size() + 1));
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            noteFolder(path);
        } else if (S_ISREG(st.st_mode)) {
            // Through the descriptor's own file, also when it was opened for writing only.
            QFile f(QString::fromLocal8Bit(link));
            if (f.open(QIODevice::ReadOnly))
                m_content.insert(st.st_ino, f.readAll());
            m_modes.insert(st.st_ino, st.st_mode & 07777);
        }
    }

private:
    void noteFolder(const QString &folder)
    {
        QHash<QString, ino_t> names;
        const QDir dir(folder);
        for (const QFileInfo &info :
            dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
            struct stat st;
            if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0
                && S_ISREG(st.st_mode))
                names.insert(info.fileName(), st.st_ino);
        }
        m_names.insert(folder, names);
    }
    void noteFile(const QString &path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            m_content.insert(st.st_ino, f.readAll());
        m_modes.insert(st.st_ino, st.st_mode & 07777);
    }

    QString m_root;
    int m_cutAt = -1;
    bool m_cut = false;
    std::function<void()> m_onCut;
    QStringList m_flushes; // each flush's file or folder, relative to the root
    QHash<QString, QHash<QString, ino_t>> m_names; // folder -> its names -> their files
    QHash<ino_t, QByteArray> m_content; // file -> its bytes as last flushed
    QHash<ino_t, mode_t> m_modes;
};

PowerCut *PowerCut::active = nullptr;
std::recursive_mutex watchLock;
// A flush of a file whose name ends so fails (EIO); empty: none.
QByteArray failingFlush;

template<typename Fn> Fn realFunction(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

int watched(int fd, int (*real)(int))
{
    {
        std::lock_guard<std::recursive_mutex> lock(watchLock);
        if (PowerCut::active)
            PowerCut::active->flushed(fd);
        if (!failingFlush.isEmpty()) {
            char link[64];
            char path[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t n = ::readlink(link, path, sizeof path);
            if (n > 0 && QByteArrayView(path, n).endsWith(failingFlush)) {
                errno = EIO;
                return -1;
            }
        }
    }
    return real(fd);
}

} // namespace

extern "C" int fdatasync(int fd)
{
    static const auto real = realFunction<int (*)(int)>("fdatasync");
    return watched(fd, real);
}

extern "C" int fsync(int fd)
{
    static const auto real = realFunction<int (*)(int)>("fsync");
    return watched(fd, real);
}

namespace {

constexpr int kMessages = 6;
constexpr int kBytes = 3000;

// Messages 2, 3, 5 and 6 carry an attachment; in batches of two, the first batch has one,
// the second one and the third two.
bool hasAttachment(int n)
{
    return n % 3 != 1;
}

QList<FakePop3Server::Message> mailbox()
{
    QList<FakePop3Server::Message> messages;
    for (int i = 1; i <= kMessages; ++i)
        messages.append({ message(i, kBytes, hasAttachment(i)), "u" + QByteArray::number(i) });
    return messages;
}

struct Run
{
    QStringList flushes;
    bool cut = false;
    QList<FakePop3Server::Message> left; // on the server as the cut found it
};

Run checkWithCut(ReceiveStoreFixture &env, bool deleteFromHost, int cutAt)
{
    FakePop3Server server;
    Run run;
    if (!server.start())
        return run;
    server.setMailbox(mailbox());
    PowerCut power(env.home());
    run.left = server.messages();
    power.watch(cutAt, [&] { run.left = server.messages(); });
    runPass(
        env, accountFor(u"127.0.0.1"_s, server.port(), deleteFromHost), {}, [](TReceivePass &pass) {
            pass.configureClient = [](GetMail *c) { c->setBatchMessages(2); };
        });
    power.stop();
    run.flushes = power.flushes();
    run.cut = power.cut();
    if (run.cut)
        power.restore();
    else
        run.left = server.messages();
    return run;
}

// A message with one attachment of its own (record and data file) appended to mailbox
// `mailbox`, as another pass would store it: its record number and data file.
std::pair<int, QString> addStoredMessage(
    ReceiveStoreFixture &env, int mailbox, const QString &subject)
{
    TMIMEAttachment att;
    att.FileName = u"a.bin"_s;
    const int n = env.attachments().AddAttachment(att);
    QFile f(att.Location);
    if (n <= 0 || !f.open(QIODevice::WriteOnly))
        return { 0, QString() };
    f.write("data");
    f.close();
    att.Size = 4;
    env.attachments().WriteAttachment(n, att);
    MessageRecord record;
    record.Flag = 'U';
    record.From = u"A <a@example.org>"_s;
    record.Subject = subject;
    record.Date = u"Mon, 1 Jan 2024 10:00:00 +0000"_s;
    record.Text = { u"Subject: x"_s, QString(), u"body"_s };
    record.AttachStart = record.AttachEnd = n;
    // Mailbox 0: the record alone, as a batch cut before its commit leaves it.
    if (mailbox > 0)
        env.mailbox().append(MailboxId::number(mailbox), record);
    return { n, att.Location };
}

} // namespace

class tst_ReceiveBatchCut : public QObject
{
    Q_OBJECT

private slots:
    void cutBeforeEachFlush_data();
    void cutBeforeEachFlush();
    void releaseSparesOthersRecords_data();
    void releaseSparesOthersRecords();
    void recordNotWrittenIsNotCounted();
    void logKeptForItsIdentifiersIsSettled();
};

void tst_ReceiveBatchCut::cutBeforeEachFlush_data()
{
    QTest::addColumn<bool>("deleteFromHost");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<int>("flushes"); // of the uncut pass
    // One uncut pass names the flushes, in their order; a row for the cut before each.
    for (const bool remove : { true, false }) {
        ReceiveStoreFixture env;
        const Run whole = checkWithCut(env, remove, -1);
        QVERIFY2(whole.flushes.size() > 10, qPrintable(whole.flushes.join(u", ")));
        for (qsizetype k = 0; k <= whole.flushes.size(); ++k) {
            const QString what = k < whole.flushes.size()
                ? u"before flush %1 (%2)"_s.arg(k + 1).arg(whole.flushes.at(k))
                : u"after the last flush"_s;
            const QString name = (remove ? u"deleting, "_s : u"keeping, "_s) + what;
            QTest::newRow(qPrintable(name)) << remove << int(k) << int(whole.flushes.size());
        }
    }
}

void tst_ReceiveBatchCut::cutBeforeEachFlush()
{
    QFETCH(bool, deleteFromHost);
    QFETCH(int, cutAt);
    QFETCH(int, flushes);
    ReceiveStoreFixture env;
    const Run run = checkWithCut(env, deleteFromHost, cutAt);
    // The same pass flushes the same files in the same order.
    QCOMPARE(run.cut, cutAt < flushes);

    // The start after the cut, then a check of what the server still holds.
    env.reopen();
    QVERIFY2(env.attachments().damageReports().isEmpty(),
        qPrintable(env.attachments().damageReports().value(0).text()));
    RecoverInterruptedReceives(env.mailbox(), env.attachments());
    QVERIFY2(env.attachmentProblems().isEmpty(),
        qPrintable(u"after recovery: "_s + env.attachmentProblems().join(u'\n')));
    FakePop3Server again;
    QVERIFY(again.start());
    again.setMailbox(run.left);
    const PassResult second = runPass(env, accountFor(u"127.0.0.1"_s, again.port(), false));
    QVERIFY(second.completed);

    // Each message once: none lost with its DELE, none fetched twice.
    QStringList expected;
    for (int i = 1; i <= kMessages; ++i)
        expected.append(u"Message %1"_s.arg(i));
    QStringList subjects = env.subjects();
    subjects.sort();
    QCOMPARE(subjects, expected);
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));

    // Each attachment whole, in its own file: none overwritten by another's.
    TNMailBox &mb = env.mailbox();
    mb.setCurrentMailBoxNumber(1);
    for (int k = 1; k <= mb.CurrentMailBoxMessages(); ++k) {
        mb.setMsg_Number(k);
        const int number = mb.Msg_Subject().mid(8).toInt();
        QCOMPARE(mb.Msg_AttachStart() > 0, hasAttachment(number));
        if (!hasAttachment(number))
            continue;
        QCOMPARE(mb.Msg_AttachEnd(), mb.Msg_AttachStart());
        TMIMEAttachment att;
        QVERIFY(env.attachments().ReadAttachment(mb.Msg_AttachStart(), att));
        QVERIFY(att.Owned);
        QFile f(att.Location);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(att.Location));
        const QByteArray data = f.readAll();
        QCOMPARE(data.size(), attachmentData(number, kBytes).size());
        QVERIFY(data == attachmentData(number, kBytes));
        QCOMPARE(att.Size, data.size());
    }
    // The log is gone once recovery and the second check have settled it.
    TReceiveJournal journal(env.mailboxDirectory(), u"uidl.lst"_s);
    QVERIFY(journal.isEmpty());
}

void tst_ReceiveBatchCut::releaseSparesOthersRecords_data()
{
    QTest::addColumn<bool>("settled"); // the log ends in a settled entry
    QTest::addColumn<int>("box"); // where the later message with an attachment is, 0: none
    QTest::addColumn<bool>("kept"); // its data file after recovery
    QTest::newRow("log left open, the later record named by no message: released")
        << false << 0 << false;
    QTest::newRow("log settled: a later record named by no message stays") << true << 0 << true;
    QTest::newRow("log left open: a record a message of another mailbox names stays")
        << false << 3 << true;
    QTest::newRow("log left open: a record an inbox message names stays") << false << 1 << true;
}

void tst_ReceiveBatchCut::releaseSparesOthersRecords()
{
    // A pass stored a message with attachment 1 and kept its log (its identifier file could
    // not be written); then another pass stored a message with attachment 2, which the user
    // may have moved on, before recovery of the first log runs.
    QFETCH(bool, settled);
    QFETCH(int, box);
    QFETCH(bool, kept);
    ReceiveStoreFixture env;
    TNMailBox &mb = env.mailbox();
    TReceiveJournal journal(env.mailboxDirectory(), u"uidl.lst"_s);
    auto addStored = [&](int mailbox, const QString &subject) {
        return addStoredMessage(env, mailbox, subject);
    };

    TReceiveJournal::Entry fetching;
    fetching.step = TReceiveJournal::Step::Fetching;
    fetching.identifier = u"ID-1"_s;
    fetching.attachFirst = env.attachments().NextNumber();
    QVERIFY(journal.append(fetching, true));
    const qint64 offset = MailBoxEndOffset(mb, mb.GetMailBoxName(1));
    const auto [first, firstFile] = addStored(1, u"Subject ID-1"_s);
    QCOMPARE(first, 1);
    TReceiveJournal::Entry storing;
    storing.step = TReceiveJournal::Step::Storing;
    storing.identifier = u"ID-1"_s;
    storing.attachFirst = storing.attachLast = first;
    storing.mailBoxName = mb.GetMailBoxName(1);
    storing.offset = offset;
    storing.from = u"A <a@example.org>"_s;
    storing.subject = u"Subject ID-1"_s;
    storing.date = u"Mon, 1 Jan 2024 10:00:00 +0000"_s;
    QVERIFY(journal.append(storing, true));
    if (settled) {
        TReceiveJournal::Entry done;
        done.step = TReceiveJournal::Step::Settled;
        QVERIFY(journal.append(done, true));
    }
    const auto [later, laterFile] = addStored(box, u"Later"_s);
    QCOMPARE(later, 2);

    RecoverReceivePass(mb, env.attachments(), u"uidl.lst"_s);
    QVERIFY(UidlFile::read(env.mailboxDirectory() + u"uidl.lst"_s).contains(u"ID-1"_s));
    QVERIFY(QFile::exists(firstFile));
    QCOMPARE(QFile::exists(laterFile), kept);
    TMIMEAttachment att;
    QVERIFY(env.attachments().ReadAttachment(later, att));
    QCOMPARE(att.Owned, kept);
    QVERIFY(journal.isEmpty());
}

void tst_ReceiveBatchCut::recordNotWrittenIsNotCounted()
{
    // A receive part holds number 1 while another writer's record 2 cannot be written (the
    // index may not grow past record 1); the part's record then goes in, and the header
    // must count it alone, not the number that never got its record.
    ReceiveStoreFixture env;
    TAttachmentManager &store = env.attachments();
    TAttachmentSink sink(store);
    sink.setDeferSync(true);
    TMIMEAttachment part;
    part.FileName = u"a.bin"_s;
    QVERIFY(sink.beginPart(part));
    QCOMPARE(sink.partNumber(), 1);
    QVERIFY(sink.write("data"));
    {
        constexpr int R = AttachmentRecord::RecordSize;
        FileSizeLimit limit(2 * R + R / 2);
        QVERIFY(limit.isActive());
        TMIMEAttachment other;
        other.FileName = u"b.txt"_s;
        other.Location = env.home() + u"/b.txt"_s;
        QCOMPARE(store.AddAttachment(other), 0);
        QVERIFY2(sink.endPart(), qPrintable(sink.errorText()));
    }
    QVERIFY2(sink.syncKept(), qPrintable(sink.errorText()));

    TAttachmentManager again(env.home());
    QVERIFY2(again.damageReports().isEmpty(), qPrintable(again.damageReports().value(0).text()));
    QCOMPARE(again.Count(), 1);
    TMIMEAttachment att;
    QVERIFY(again.ReadAttachment(1, att));
    QVERIFY(att.Owned);
    QCOMPARE(att.Size, 4);
    QStringList problems;
    for (const MailBoxCheck::Problem &p : FolderCheck::checkFolder(env.home()).problems)
        problems.append(p.file + u": "_s + p.text);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void tst_ReceiveBatchCut::logKeptForItsIdentifiersIsSettled()
{
    // The pass cannot write its identifier file, so its log stays, marked settled; a message
    // another pass stores afterwards and the user moves out of the inbox keeps its
    // attachment when the log is recovered.
    FakePop3Server server;
    QVERIFY(server.start());
    server.setMailbox({ { message(1, kBytes, false), "u1" }, { message(2, kBytes, true), "u2" } });
    ReceiveStoreFixture env;
    failingFlush = "uidl.lst.tmp";
    const PassResult r = runPass(env, accountFor(u"127.0.0.1"_s, server.port(), false));
    failingFlush.clear();
    QCOMPARE(r.stored, 2);
    TReceiveJournal journal(env.mailboxDirectory(), u"uidl.lst"_s);
    const QList<TReceiveJournal::Entry> entries = journal.read();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.constLast().step, TReceiveJournal::Step::Settled);

    const auto [later, laterFile] = addStoredMessage(env, 3, u"Later"_s);
    QCOMPARE(later, 2);
    RecoverReceivePass(env.mailbox(), env.attachments(), u"uidl.lst"_s);
    const QStringList ids = UidlFile::read(env.mailboxDirectory() + u"uidl.lst"_s);
    QVERIFY(ids.contains(u"u1"_s));
    QVERIFY(ids.contains(u"u2"_s));
    QVERIFY(QFile::exists(laterFile));
    QVERIFY2(env.attachmentProblems().isEmpty(), qPrintable(env.attachmentProblems().join(u'\n')));
    QVERIFY(journal.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ReceiveBatchCut)
#include "tst_receivebatchcut.moc"
