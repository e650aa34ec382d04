// The clean close-down mark at the level of the mailbox folder: which changes after the mark
// make it vouch for nothing, and what a close-down cut short while writing it leaves behind.

#include "core/store/cleanclose.h"
#include "core/store/mailbox.h"
#include "core/store/mailboxcheck.h"
#include "core/store/messagerecord.h"
#include "tempstore.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class After
{
    Nothing,
    ByteChanged, // one byte of the message file written in place: same size
    TimesPutBack, // changed in place, then its times set back as a restore tool does
    CopiedBack, // the same bytes, written as a new file in its place
    ModeChanged, // only its permissions
};

void fill(TNMailBox &store)
{
    for (int i = 1; i <= 3; ++i) {
        MessageRecord record;
        record.Subject = u"Message %1"_s.arg(i);
        record.Text = { u"Subject: Message %1"_s.arg(i), QString(),
            QString(200, QLatin1Char(char('a' + i))) };
        store.append(PrimaryMailbox::Inbox, record);
    }
}

bool change(const QString &path, After what)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before;
    if (::stat(native.constData(), &before) != 0)
        return false;
    switch (what) {
    case After::Nothing:
        return true;
    case After::ByteChanged:
    case After::TimesPutBack: {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(10) || f.write("X") != 1)
            return false;
        f.close();
        if (what == After::ByteChanged)
            return true;
        const timespec times[2] = { before.st_atim, before.st_mtim };
        return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
    }
    case After::CopiedBack: {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        f.close();
        QFile copy(path + u".copy"_s);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
            return false;
        copy.close();
        const timespec times[2] = { before.st_atim, before.st_mtim };
        return ::utimensat(AT_FDCWD, QFile::encodeName(copy.fileName()).constData(), times, 0) == 0
            && ::rename(QFile::encodeName(copy.fileName()).constData(), native.constData()) == 0;
    }
    case After::ModeChanged:
        return ::chmod(native.constData(), 0400) == 0;
    }
    return false;
}

// A file system whose times are whole seconds (ext4 with small inodes), mounted over dir for as
// long as it lives. Needs root and a loop device.
class WholeSecondsMount
{
public:
    WholeSecondsMount(const QString &image, const QString &dir) : m_dir(dir)
    {
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(16 << 20)) {
            m_error = u"cannot make the image"_s;
            return;
        }
        img.close();
        if (QProcess::execute(u"mkfs.ext4"_s, { u"-q"_s, u"-F"_s, u"-I"_s, u"128"_s, image })
            != 0) {
            m_error = u"mkfs.ext4 -I 128 failed"_s;
            return;
        }
        if (QProcess::execute(u"mount"_s, { u"-o"_s, u"loop"_s, image, dir }) != 0) {
            m_error = u"mount -o loop failed"_s;
            return;
        }
        m_mounted = true;
    }
    ~WholeSecondsMount()
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, { u"-l"_s, m_dir });
    }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_dir;
    QString m_error;
    bool m_mounted = false;
};

} // namespace

class tst_CleanCloseMark : public QObject
{
    Q_OBJECT

private slots:
    void changeAfterTheMark_data();
    void changeAfterTheMark();
    void scratchCopiesGoAtStart_data();
    void scratchCopiesGoAtStart();
    void wholeSecondTimes_data();
    void wholeSecondTimes();
};

void tst_CleanCloseMark::changeAfterTheMark_data()
{
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("nothing: trusted") << int(After::Nothing) << true;
    QTest::newRow("a byte changed in place at once") << int(After::ByteChanged) << false;
    QTest::newRow("changed, times put back") << int(After::TimesPutBack) << false;
    QTest::newRow("copied back with its times") << int(After::CopiedBack) << false;
    QTest::newRow("mode changed") << int(After::ModeChanged) << false;
}

// Each change comes right after the mark, within the same tick of the file system's clock
// where the mark's write allows it: none may leave the mark vouching for the mailbox.
void tst_CleanCloseMark::changeAfterTheMark()
{
    QFETCH(int, after);
    QFETCH(bool, trusted);
    TempStore env;
    fill(*env.store);
    const QString name = env.store->fileName(PrimaryMailbox::Inbox);
    QVERIFY(CleanClose::write(env.dir, { name }));
    QVERIFY(change(env.dir + name + u".mbx"_s, After(after)));
    QCOMPARE(CleanClose::take(env.dir).contains(name), trusted);
    QVERIFY(!QFile::exists(env.dir + CleanClose::FileName));
}

void tst_CleanCloseMark::scratchCopiesGoAtStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("close-down mark") << CleanClose::FileName + u".tmp"_s;
    QTest::newRow("index") << u"m0.idx.tmp"_s;
    QTest::newRow("identifier file") << u"uidl.lst.tmp"_s;
    QTest::newRow("identifier file of an extra account") << u"uidl2.lst.tmp"_s;
    QTest::newRow("receive log") << u"uidl.jnl.tmp"_s;
    QTest::newRow("send queue job") << u"sendq.job.tmp"_s;
}

// A step killed while it wrote a file's new copy leaves the copy, complete or not (a
// close-down at its mark, a check at its identifier file). The start believes nothing of it
// and takes it away: the folder check then finds the folder as any start leaves it.
void tst_CleanCloseMark::scratchCopiesGoAtStart()
{
    QFETCH(QString, file);
    TempStore env;
    fill(*env.store);
    const QString name = env.store->fileName(PrimaryMailbox::Inbox);
    QVERIFY(CleanClose::write(env.dir, { name }));
    QVERIFY(QFile::copy(env.dir + CleanClose::FileName, env.dir + file));
    QVERIFY(QFile::remove(env.dir + CleanClose::FileName));

    env.reopen();
    QVERIFY(CleanClose::take(env.dir).isEmpty());
    env.store->RecoverMailBoxes();
    QVERIFY(!QFile::exists(env.dir + file));
    QStringList names;
    for (int n = 1; n <= int(env.store->MailBoxes().size()); ++n)
        names.append(env.store->GetMailBoxName(n));
    QStringList others;
    const QList<MailBoxCheck::Problem> problems
        = MailBoxCheck::checkFolder(env.dir, names, &others);
    QStringList texts;
    for (const MailBoxCheck::Problem &p : problems)
        texts.append(p.file + u": "_s + p.text);
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(u'\n')));
}

void tst_CleanCloseMark::wholeSecondTimes_data()
{
    QTest::addColumn<int>("pauseMs"); // between the last change and the mark
    QTest::addColumn<bool>("kept"); // the mark stays
    QTest::newRow("the mark at once: it goes") << 0 << false;
    QTest::newRow("the mark over a second later: kept") << 1100 << true;
}

// Where times are whole seconds, a write in the same second as an earlier one leaves a file's
// stamp as it was. A mark the close-down cannot tell apart from later writes so is not left
// behind; one it keeps must see every change made after it, even in its own second.
void tst_CleanCloseMark::wholeSecondTimes()
{
    QFETCH(int, pauseMs);
    QFETCH(bool, kept);
    if (::geteuid() != 0)
        QSKIP("mounting a file system with whole-second times needs root");
    TempStore env;
    WholeSecondsMount mount(env.tmp.path() + u"/fs.img"_s, env.home());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"no file system with whole-second times: "_s + mount.error()));
    env.reopen();
    fill(*env.store);
    const QString name = env.store->fileName(PrimaryMailbox::Inbox);
    const QString mbx = env.dir + name + u".mbx"_s;
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(mbx).constData(), &st) == 0);
    QCOMPARE(st.st_mtim.tv_nsec, 0L); // the times are whole seconds indeed

    // The last change early in its second, so that the mark made at once falls in it too.
    while (QDateTime::currentMSecsSinceEpoch() % 1000 > 100)
        QThread::msleep(1);
    MessageRecord record;
    record.Subject = u"Last"_s;
    record.Text = { u"Subject: Last"_s, QString(), u"last"_s };
    QVERIFY(env.store->append(PrimaryMailbox::Inbox, record) > 0);
    QThread::msleep(pauseMs);
    QCOMPARE(CleanClose::write(env.dir, { name }), kept);
    QCOMPARE(QFile::exists(env.dir + CleanClose::FileName), kept);
    // A change right after the mark, in place, the same size, within the mark's second.
    QVERIFY(change(mbx, After::ByteChanged));
    QVERIFY(!CleanClose::take(env.dir).contains(name));
}

QTEST_GUILESS_MAIN(tst_CleanCloseMark)
#include "tst_cleanclosemark.moc"
