#include "core/store/mailbox.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// Compaction keeps the old files open past its commit so that freeing their blocks is not part
// of the renames; they must still be closed, or the space of the old mailbox never comes back.

namespace {

// The files of folder that this process holds open although they have no name any more.
QStringList openDeletedFiles(const QString &folder)
{
    QStringList found;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
        fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(prefix) && target.endsWith(QLatin1String(" (deleted)")))
            found.append(target);
    }
    return found;
}

void fill(TNMailBox &store, int messages)
{
    for (int i = 0; i < messages; ++i) {
        MessageRecord record;
        record.Flag = 'U';
        record.Subject = QString::number(i);
        record.Text = { QString(2000, QLatin1Char('a' + i % 26)) };
        store.append(PrimaryMailbox::Inbox, record);
    }
}

} // namespace

class TestCompactRelease : public QObject
{
    Q_OBJECT

private slots:
    void oldFilesClosedAfterCommit();
};

void TestCompactRelease::oldFilesClosedAfterCommit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Messages Received") });
    store.setMailBoxDirectory(dir.path() + QLatin1Char('/'));
    fill(store, 40);
    QList<int> odd;
    for (int k = 1; k <= 40; k += 2)
        odd.append(k);
    store.remove(PrimaryMailbox::Inbox, odd);
    QVERIFY(store.compact(PrimaryMailbox::Inbox));
    // A second compaction while the first one's old files may still be closing.
    store.remove(PrimaryMailbox::Inbox, { 1, 2 });
    QVERIFY(store.compact(PrimaryMailbox::Inbox));
    QThreadPool::globalInstance()->waitForDone();

    const QStringList leftOpen = openDeletedFiles(dir.path());
    QVERIFY2(leftOpen.isEmpty(), qPrintable(leftOpen.join(u' ')));
    QCOMPARE(store.counters(PrimaryMailbox::Inbox).count, 18);
    QCOMPARE(store.counters(PrimaryMailbox::Inbox).waste, 0);
    const std::optional<MessageRecord> first = store.read(PrimaryMailbox::Inbox, 1);
    QVERIFY(first);
    QCOMPARE(first->Subject, QStringLiteral("5"));
    const std::optional<MessageRecord> last = store.read(PrimaryMailbox::Inbox, 18);
    QVERIFY(last);
    QCOMPARE(last->Text, QStringList { QString(2000, QLatin1Char('a' + 39 % 26)) });
    const QStringList scratch
        = QDir(dir.path()).entryList({ QStringLiteral("sjgafhge*") }, QDir::Files);
    QVERIFY2(scratch.isEmpty(), qPrintable(scratch.join(u' ')));
}

QTEST_GUILESS_MAIN(TestCompactRelease)
#include "tst_compactrelease.moc"
