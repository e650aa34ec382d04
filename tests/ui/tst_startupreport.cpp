// What the start-up work finds wrong is told in one message box, in the program's words; the
// close-down does not tell it again, and a problem later in the run still has its own box.

#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/catalogue.h"
#include "core/store/mailbox.h"
#include "sessionwindow.h"
#include "tempprogramfolder.h"
#include "ui/main/errorhandler.h"
#include "ui/main/mainwindow.h"
#include "ui/main/startupreport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Every message box as it is shown: its icon and texts; each is answered with OK at once.
class BoxRecorder : public QObject
{
public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString text;
        QString details;
    };
    QList<Box> boxes;

    BoxRecorder() { qApp->installEventFilter(this); }
    ~BoxRecorder() override { qApp->removeEventFilter(this); }

    QStringList texts() const
    {
        QStringList out;
        for (const Box &box : boxes)
            out << box.text;
        return out;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            boxes.append({ box->icon(), box->text(), box->detailedText() });
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// The folder dir made read-only by a bind mount of it over itself (root only), until the end.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &dir) : m_dir(QFile::encodeName(dir))
    {
        if (::mount(m_dir.constData(), m_dir.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        if (::mount(nullptr, m_dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
            != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ReadOnlyMount()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    // Empty once the folder is read-only.
    QString error() const { return m_error; }

private:
    QByteArray m_dir;
    QString m_error;
    bool m_mounted = false;
};

QString mailboxDir()
{
    return ProgramFolder::filePath(QStringLiteral("mailbox"));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// A program folder as a configured program leaves it (so no setup dialog comes up): the
// account, the catalogue with `extraLines` after the four primary mailboxes, their files, and
// one message in the inbox and one in the Trash Can.
void prepareFolder(const QStringList &extraLines = {})
{
    changeStoredSettings([&extraLines](TSettings &settings) {
        settings.Name = QStringLiteral("Ann Example");
        settings.ID = QStringLiteral("ann");
        settings.SMTPServer = QStringLiteral("127.0.0.1");
        settings.POP3Server = QStringLiteral("127.0.0.1");
        settings.Mailboxes += extraLines;
        settings.LastMailbox = int(settings.Mailboxes.size()) - 1;
    });
    TNMailBox store;
    store.setMailBoxes(MailBoxCatalogue::defaultCatalogue());
    store.setMailBoxDirectory(mailboxDir());
    for (int n : { 1, 3 }) {
        store.setCurrentMailBoxNumber(n);
        store.setMsg_From(QStringLiteral("bob@example.org"));
        store.setMsg_Subject(QStringLiteral("Hello"));
        store.setMsg_Date(QStringLiteral("Mon, 1 Jan 2024 10:00:00 +0000"));
        store.setMsg_Flag('U');
        store.setMsg_Text({ QStringLiteral("Subject: Hello"), QString(), QStringLiteral("Hi") });
        store.AddMessage();
    }
}

enum class Damage
{
    MissingInboxIndex,
    FileNamedMailbox,
    BadCatalogueNames,
    ReadOnlyFolder,
    Several,
};

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestStartupReport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempProgramFolder> m_folder;

    SessionWindow startWindow()
    {
        TMailMainForm::Options options;
        options.showSplash = false;
        SessionWindow window(options);
        window->show();
        [&] { QVERIFY(QTest::qWaitFor([&] { return window->startupDone(); }, 10000)); }();
        // A notice queued by the start-up work would show now.
        QCoreApplication::processEvents();
        return window;
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
    }

    void cleanup() { m_folder.reset(); }

    void oneBoxAtStart_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QStringList>("lines");
        const QString dir = QStringLiteral("<mailbox>");
        QTest::newRow("missing m0.idx beside its mail")
            << Damage::MissingInboxIndex << QStringList { QStringLiteral("m0.idx") };
        QTest::newRow("a file named mailbox")
            << Damage::FileNamedMailbox
            << QStringList { u'"' + dir
                   + QStringLiteral("\" is a file, not a folder; Mavrel needs a folder of that "
                                    "name to keep its mail.") };
        QTest::newRow("bad catalogue names")
            << Damage::BadCatalogueNames
            << QStringList { QStringLiteral("\"../up\" is not a mailbox file name."),
                   QStringLiteral("\"a/b\" is not a mailbox file name."),
                   QStringLiteral("\"..\" is not a mailbox file name.") };
        QTest::newRow("read-only mailbox folder")
            << Damage::ReadOnlyFolder
            << QStringList { QStringLiteral("The folder \"") + dir
                   + QStringLiteral("\" is read-only; Mavrel cannot save mail there.") };
        QTest::newRow("damaged settings, a bad name and a missing index together")
            << Damage::Several
            << QStringList { QStringLiteral("The settings file"),
                   QStringLiteral("\"../up\" is not a mailbox file name."),
                   QStringLiteral("m0.idx") };
    }

    // Each row: exactly one box at start-up, naming every problem; none at the close-down,
    // which would otherwise meet the same problems again (emptying the Trash Can, compacting).
    void oneBoxAtStart()
    {
        QFETCH(Damage, damage);
        QFETCH(QStringList, lines);
        const QStringList badNames { QStringLiteral("../up=Up a folder"),
            QStringLiteral("a/b=With a slash"), QStringLiteral("..=Two dots") };
        prepareFolder(damage == Damage::BadCatalogueNames ? badNames
                : damage == Damage::Several               ? QStringList { badNames.first() }
                                                          : QStringList {});
        const QString dir = mailboxDir();
        std::unique_ptr<ReadOnlyMount> readOnly;
        switch (damage) {
        case Damage::Several:
            writeFile(
                m_folder->settingsFile(), readFile(m_folder->settingsFile()) + "a broken line\n");
            [[fallthrough]];
        case Damage::MissingInboxIndex:
            QVERIFY(QFile::remove(dir + QStringLiteral("/m0.idx")));
            break;
        case Damage::FileNamedMailbox:
            QVERIFY(QDir(dir).removeRecursively());
            writeFile(dir, "not a folder");
            break;
        case Damage::BadCatalogueNames:
            break;
        case Damage::ReadOnlyFolder:
            if (::geteuid() != 0)
                QSKIP("A read-only folder needs a read-only mount, and mounting needs root "
                      "(root writes in a folder of mode 0500 all the same).");
            readOnly = std::make_unique<ReadOnlyMount>(dir);
            QVERIFY2(readOnly->error().isEmpty(), qPrintable(readOnly->error()));
            break;
        }
        const QByteArray inbox = readFile(dir + QStringLiteral("/m0.mbx"));
        const QByteArray trash = readFile(dir + QStringLiteral("/m2.mbx"));

        BoxRecorder recorder;
        auto window = startWindow();
        QCOMPARE(recorder.boxes.size(), 1);
        const QString text = recorder.boxes.first().text;
        for (QString line : std::as_const(lines)) {
            line.replace(QStringLiteral("<mailbox>"), dir);
            QVERIFY2(text.contains(line), qPrintable(text));
        }
        if (lines.size() > 1)
            QVERIFY2(text.startsWith(QStringLiteral("Mavrel found these problems while starting:")),
                qPrintable(text));
        else
            QVERIFY2(!text.contains(u'\u2022'), qPrintable(text));
        // No raw system words in place of the program's.
        for (const char *raw : { "Read-only file system", "Not a directory", "No such file" })
            QVERIFY2(!text.contains(QLatin1String(raw)), qPrintable(text));

        recorder.boxes.clear();
        QVERIFY(window->close());
        QVERIFY2(recorder.boxes.isEmpty(), qPrintable(recorder.texts().join(u'\n')));
        // Nothing the user was told about was changed behind the message.
        QCOMPARE(readFile(dir + QStringLiteral("/m0.mbx")), inbox);
        if (damage == Damage::FileNamedMailbox)
            QCOMPARE(readFile(dir), QByteArray("not a folder"));
        if (damage == Damage::ReadOnlyFolder)
            QCOMPARE(readFile(dir + QStringLiteral("/m2.mbx")), trash);
    }

    void soundFolderNoBox()
    {
        // The report holds nothing on a sound start: no box at all, and the Trash Can is
        // emptied at the close-down as always.
        prepareFolder();
        BoxRecorder recorder;
        auto window = startWindow();
        QVERIFY(window->close());
        QVERIFY2(recorder.boxes.isEmpty(), qPrintable(recorder.texts().join(u'\n')));
        QCOMPARE(readFile(mailboxDir() + QStringLiteral("/m2.mbx")), QByteArray());
    }

    void folderReadOnlyDuringTheRun()
    {
        // Found by the close-down, not the start-up: told there, once, in words.
        if (::geteuid() != 0)
            QSKIP("A read-only folder needs a read-only mount, and mounting needs root.");
        prepareFolder();
        BoxRecorder recorder;
        auto window = startWindow();
        QVERIFY2(recorder.boxes.isEmpty(), qPrintable(recorder.texts().join(u'\n')));
        ReadOnlyMount readOnly(mailboxDir());
        QVERIFY2(readOnly.error().isEmpty(), qPrintable(readOnly.error()));
        window->session().settings().Waste = 0; // every mailbox with waste would be compacted
        QVERIFY(window->close());
        QCOMPARE(recorder.texts(),
            QStringList { QStringLiteral("The folder \"") + mailboxDir()
                + QStringLiteral("\" is read-only; Mavrel cannot save mail there.") });
    }

    void laterProblemsHaveTheirOwnBox()
    {
        // Damage found during the run is shown when the store operation is over, in a box of
        // its own, as before.
        prepareFolder();
        BoxRecorder recorder;
        auto window = startWindow();
        QVERIFY(recorder.boxes.isEmpty());
        writeFile(mailboxDir() + QStringLiteral("/m1.idx"), QByteArray(100, 'x'));
        TNMailBox *store = &window->session().mailbox();
        store->setCurrentMailBoxNumber(2);
        QVERIFY(recorder.boxes.isEmpty()); // not from inside the operation
        QTRY_COMPARE(recorder.boxes.size(), 1);
        QVERIFY2(recorder.boxes.first().text.contains(QStringLiteral("Messages Sent")),
            qPrintable(recorder.boxes.first().text));
        QCOMPARE(recorder.boxes.first().icon, QMessageBox::Warning);
        // An error of a command during the run is not held back either.
        ShowError(StoreError(StoreError::FileError, QStringLiteral("a failed step")), window.get());
        QCOMPARE(recorder.boxes.size(), 2);
        QCOMPARE(recorder.boxes.last().icon, QMessageBox::Critical);
    }

    void reportGathers()
    {
        BoxRecorder recorder;
        {
            StartupReport report;
            QVERIFY(StartupReport::gathering());
            StartupReport::add(QStringLiteral("first"));
            StartupReport::add(QStringLiteral("first")); // the same cause, met twice
            StartupReport::add(QString()); // nothing to tell
            {
                // A report made meanwhile takes over until it ends.
                StartupReport inner(StartupReport::Work::CloseDown);
                StartupReport::addError(QStringLiteral("inner"));
                QCOMPARE(inner.lines(), QStringList { QStringLiteral("inner") });
                inner.show(nullptr);
                QCOMPARE(recorder.texts(), QStringList { QStringLiteral("inner") });
                QCOMPARE(recorder.boxes.last().icon, QMessageBox::Critical);
            }
            QVERIFY(StartupReport::gathering());
            StartupReport::add(QStringLiteral("second"));
            QCOMPARE(
                report.lines(), QStringList({ QStringLiteral("first"), QStringLiteral("second") }));
            report.show(nullptr);
            QVERIFY(!StartupReport::gathering());
        }
        QCOMPARE(recorder.boxes.size(), 2);
        QCOMPARE(recorder.boxes.last().text,
            QStringLiteral(
                "Mavrel found these problems while starting:\n\n\u2022 first\n\n\u2022 second"));
        QCOMPARE(recorder.boxes.last().icon, QMessageBox::Warning);
        // Outside a report a problem is shown at once.
        StartupReport::add(QStringLiteral("at once"));
        QCOMPARE(recorder.boxes.size(), 3);
        QCOMPARE(recorder.boxes.last().text, QStringLiteral("at once"));
    }

    void reportEndedEarlyStillTells()
    {
        // A start-up cut short by an exception loses nothing it gathered: the box follows.
        BoxRecorder recorder;
        {
            StartupReport report;
            StartupReport::add(QStringLiteral("found before the failure"));
        }
        QVERIFY(!StartupReport::gathering());
        QVERIFY(recorder.boxes.isEmpty());
        QTRY_COMPARE(recorder.texts(), QStringList { QStringLiteral("found before the failure") });
        // Dropped on purpose (the program is closing): no box, a line in the log.
        QTest::ignoreMessage(QtWarningMsg, "Not shown, the program is closing: dropped");
        {
            StartupReport report;
            StartupReport::add(QStringLiteral("dropped"));
            report.discard();
        }
        QCoreApplication::processEvents();
        QCOMPARE(recorder.boxes.size(), 1);
    }

    void longListKeepsTheBoxSmall()
    {
        QStringList lines;
        for (int i = 1; i <= StartupReport::maxShown + 3; ++i)
            lines << QStringLiteral("problem %1").arg(i);
        const QString text = StartupReport::boxText(StartupReport::Work::Startup, lines);
        QCOMPARE(text.count(u'\u2022'), StartupReport::maxShown);
        QVERIFY(text.endsWith(QStringLiteral("... and 3 more (see the details).")));
        BoxRecorder recorder;
        {
            StartupReport report;
            for (const QString &line : std::as_const(lines))
                StartupReport::add(line);
            report.show(nullptr);
        }
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.first().details, lines.join(QStringLiteral("\n\n")));
    }
};

QTEST_MAIN(TestStartupReport)
#include "tst_startupreport.moc"
