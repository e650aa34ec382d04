// The attachment store as the decoder's part sink: records, data files, and what is left when
// a data file cannot be written whole.

#include "core/mime/mimedecoder.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "fulldisk.h"
#include "memorypartsink.h"
#include "storetestutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using StoreTest::readAll;

namespace {

// Makes a folder immutable while it lives: no entry can be made in it, while the files in it
// can still be written (root only, and a file system that knows the flag).
class ImmutableFolder
{
public:
    explicit ImmutableFolder(const QString &dir)
    {
        m_fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) != 0)
            return;
        int flags = m_flags | FS_IMMUTABLE_FL;
        m_active = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder()
    {
        if (m_active)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;
    bool isActive() const { return m_active; }

private:
    int m_fd = -1;
    int m_flags = 0;
    bool m_active = false;
};

// Records every step's outcome of the store's sink.
class WatchedSink : public TMimePartSink
{
public:
    explicit WatchedSink(TAttachmentManager &store) : sink(store) { }
    bool beginPart(const TMIMEAttachment &part) override { return note(sink.beginPart(part)); }
    bool write(QByteArrayView data) override { return note(sink.write(data)); }
    bool endPart() override { return note(sink.endPart()); }
    QString errorText() const override { return sink.errorText(); }

    TAttachmentSink sink;
    QStringList errors; // per part: the first error, empty when it was stored whole

private:
    bool note(bool ok)
    {
        if (!ok && errors.size() < sink.partNumber())
            errors.append(sink.errorText());
        return ok;
    }
};

} // namespace

class TstAttachmentSink : public QObject
{
    Q_OBJECT

private slots:
    void messageToStore();
    void fileFailures_data();
    void fileFailures();
    void openPartAtTheEnd();
};

void TstAttachmentSink::messageToStore()
{
    QTemporaryDir tmp;
    TAttachmentManager store(tmp.path());
    TAttachmentSink sink(store);
    TMimeDecoder dec;
    dec.setPartSink(&sink);
    QVERIFY(MimeFixtures::feed(
        dec, MimeFixtures::lines(MimeFixtures::read(u"nested_related_alternative_pdf.eml"_s))));
    QCOMPARE(sink.partNumber(), 3);
    QCOMPARE(store.Count(), 3);
    QCOMPARE(QFileInfo(tmp.path() + u"/attach/attach.idx"_s).size(), 4 * 928);
    for (int n = 1; n <= 3; ++n) {
        TMIMEAttachment rec;
        QVERIFY(store.ReadAttachment(n, rec));
        QCOMPARE(rec.Location, tmp.path() + u"/attach/a"_s + QString::number(n));
        QVERIFY(rec.Owned);
        const QByteArray want
            = MimeFixtures::read(u"nested_related_alternative_pdf.%1.bin"_s.arg(n));
        QCOMPARE(readAll(rec.Location), want);
        QCOMPARE(rec.Size, qint32(want.size()));
        QCOMPARE(QFileInfo(rec.Location).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
        if (n == 3)
            QCOMPARE(rec.FileName, u"report.pdf"_s);
    }
    QCOMPARE(sink.part().Size, qint32(QFileInfo(tmp.path() + u"/attach/a3"_s).size()));
}

void TstAttachmentSink::fileFailures_data()
{
    QTest::addColumn<QByteArray>("encoding"); // of the large part
    QTest::addColumn<qint64>("limit"); // file-size limit while decoding; 0: none
    QTest::addColumn<bool>("immutable"); // no file can be made in the attachment folder
    QTest::addColumn<QStringList>("errorParts"); // in the large part's error; empty: none
    QTest::newRow("written whole") << "base64"_ba << qint64(0) << false << QStringList();
    QTest::newRow("base64 part beyond a full disk")
        << "base64"_ba << qint64(20000) << false
        << QStringList { u"Could not write the file"_s, u"File too large"_s };
    QTest::newRow("text part beyond a full disk")
        << "7bit"_ba << qint64(20000) << false
        << QStringList { u"Could not write the file"_s, u"File too large"_s };
    QTest::newRow("file cannot be created")
        << "base64"_ba << qint64(0) << true << QStringList { u"Could not create the file"_s };
}

void TstAttachmentSink::fileFailures()
{
    QFETCH(QByteArray, encoding);
    QFETCH(qint64, limit);
    QFETCH(bool, immutable);
    QFETCH(QStringList, errorParts);
    QTemporaryDir tmp;
    TAttachmentManager store(tmp.path());
    QByteArray big;
    const QList<QByteArray> msg = MimeFixtures::largeThenSmall(encoding, big);

    WatchedSink sink(store);
    TMimeDecoder dec;
    dec.setPartSink(&sink);
    {
        std::unique_ptr<FileSizeLimit> full;
        if (limit > 0) {
            full = std::make_unique<FileSizeLimit>(limit);
            QVERIFY(full->isActive());
        }
        std::unique_ptr<ImmutableFolder> locked;
        if (immutable) {
            if (geteuid() != 0)
                QSKIP("making the folder immutable needs root");
            locked = std::make_unique<ImmutableFolder>(store.AttachmentDirectory());
            QVERIFY2(locked->isActive(), "the file system does not take the immutable flag");
        }
        QVERIFY(MimeFixtures::feed(dec, msg));
    }
    // Each part has its record, also one whose file could not be written.
    QCOMPARE(store.Count(), 2);
    TMIMEAttachment large;
    QVERIFY(store.ReadAttachment(1, large));
    const QString location = store.AttachmentDirectory() + u"a1"_s;
    QCOMPARE(large.Location, location);
    if (errorParts.isEmpty()) {
        QCOMPARE(sink.errors, QStringList());
        QCOMPARE(large.Size, qint32(big.size()));
        QVERIFY(readAll(location) == big);
    } else {
        QVERIFY(!sink.errors.isEmpty());
        const QString error = sink.errors[0];
        for (const QString &part : std::as_const(errorParts))
            QVERIFY2(error.contains(part), qPrintable(error));
        QVERIFY2(error.contains(location), qPrintable(error));
        // Nothing of it is kept in part.
        QCOMPARE(large.Size, 0);
        QVERIFY(!QFileInfo::exists(location));
    }
    TMIMEAttachment small;
    QVERIFY(store.ReadAttachment(2, small));
    QCOMPARE(small.Size, immutable ? 0 : 3);
    QCOMPARE(sink.errors.size(), (errorParts.isEmpty() ? 0 : 1) + (immutable ? 1 : 0));
    if (!immutable)
        QCOMPARE(readAll(small.Location), "abc"_ba);
}

void TstAttachmentSink::openPartAtTheEnd()
{
    // A sink that goes away with a part open leaves no file of it.
    QTemporaryDir tmp;
    TAttachmentManager store(tmp.path());
    QString location;
    {
        TAttachmentSink sink(store);
        QVERIFY(sink.beginPart(TMIMEAttachment()));
        QVERIFY(sink.write("half"));
        location = sink.part().Location;
        QVERIFY(QFileInfo::exists(location));
    }
    QVERIFY(!QFileInfo::exists(location));
    TMIMEAttachment rec;
    QVERIFY(store.ReadAttachment(1, rec));
    QCOMPARE(rec.Size, 0);
    // No step after the part ended reaches the store.
    TAttachmentSink sink(store);
    QVERIFY(!sink.write("x"));
    QVERIFY(!sink.endPart());
    QCOMPARE(store.Count(), 1);
}

QTEST_GUILESS_MAIN(TstAttachmentSink)
#include "tst_attachmentsink.moc"
