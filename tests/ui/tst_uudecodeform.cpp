// The UU-decoder window: its texts before, during and after a run, its progress, and one run
// per command.

#include "ui/read/uudecodeform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Two lines of text, "begin", 3 lines of 45 bytes, one of 3, the zero line, "end": 9 lines.
QByteArray encoded(const QByteArray &name)
{
    // The first character of a line gives its byte count as an offset from 32: "M" is 77 - 32 =
    // 45, written as 60 characters (15 groups of 4 for 3 bytes each), and "#" is 35 - 32 = 3, one
    // group.
    const QByteArray full = "M" + QByteArray("86)C").repeated(15) + "\n";
    return "Some text first.\n\nbegin 644 " + name + "\n" + full + full + full + "#86)C\n`\nend\n";
}

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (const QLabel *label : labels)
        out << label->text();
    return out;
}

} // namespace

class TestUUDecodeForm : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Must stay above uucode, whose initializer reads root.path(); members are set up in the
        // order they are declared.
        QTemporaryDir root;
        QString uucode = root.path() + QStringLiteral("/uucode");
        void input(const QByteArray &text)
        {
            // The folder is not made here but by the constructor of TUUDecodeForm, so a test
            // builds its form before it calls input(). A failed QVERIFY leaves only this helper,
            // and the test goes on.
            QFile f(uucode + QStringLiteral("/mavreltemp.uue"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
    };

    // Labels of one status bar from left to right: 0 is the file names, 1 the progress, any other
    // value the status. The status bar has two panels and the others four, hence the two limits of
    // the loop.
    static QList<QLabel *> bar(const TUUDecodeForm &form, int which)
    {
        QList<QLabel *> labels;
        for (int i = 0; i < (which == 2 ? 2 : 4); ++i)
            labels << (which == 0 ? form.fileNamesPanel(i)
                    : which == 1  ? form.progressPanel(i)
                                  : form.statusPanel(i));
        return labels;
    }

private slots:
    void initialTexts()
    {
        Fixture f;
        TUUDecodeForm form(f.uucode);
        QCOMPARE(form.windowTitle(), QStringLiteral("UUdecode"));
        // Fixture only names this folder, so its existence shows that the constructor created it.
        QVERIFY(QFileInfo(f.uucode).isDir());
        // The mask keeps just the bit for reading by others, and the comparison with an empty set
        // demands that it is off.
        QCOMPARE(
            QFileInfo(f.uucode).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
        QCOMPARE(texts(bar(form, 0)),
            (QStringList { QStringLiteral("Input file: "), QStringLiteral("mavreltemp.uue"),
                QStringLiteral("Output file :"), QString() }));
        QCOMPARE(texts(bar(form, 1)),
            (QStringList { QStringLiteral("Lines: "), QStringLiteral("0"),
                QStringLiteral("Remaining: "), QStringLiteral("0") }));
        QCOMPARE(texts(bar(form, 2)),
            (QStringList { QStringLiteral("Status :"), QStringLiteral("OK") }));
        const QList<QStatusBar *> bars = form.findChildren<QStatusBar *>();
        QCOMPARE(bars.size(), 3);
        for (const QStatusBar *b : bars)
            QVERIFY(!b->isSizeGripEnabled());
        QCOMPARE(form.progressBar()->minimum(), 0);
        QCOMPARE(form.progressBar()->maximum(), 100);
        QCOMPARE(form.progressBar()->value(), 0);
        QVERIFY(!form.closeButton()->isEnabled());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));

        // Until its run is over, the window cannot be closed but with its button.
        form.show();
        // Escape in a QDialog ends in reject(), so this stands for the key as well.
        form.reject();
        QVERIFY(form.isVisible());
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("input"); // "-": no input file
        // Files that already lie in the folder when the run starts.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("output");
        // The line total shown after the run. It stays "0" in the rows that stop before an output
        // name is shown; "bad line" gets as far as its output "x" and so shows its 3 lines.
        QTest::addColumn<QString>("lines");

        QTest::newRow("finished") << encoded("pic.gif") << QStringList()
                                  << QStringLiteral("Finished") << QStringLiteral("pic.gif")
                                  << QStringLiteral("9");
        // A taken name gets a number before its extension, so the decoded file is looked for as
        // "pic (2).gif".
        QTest::newRow("name taken")
            << encoded("pic.gif") << QStringList { QStringLiteral("pic.gif") }
            << QStringLiteral("Finished") << QStringLiteral("pic (2).gif") << QStringLiteral("9");
        // Only the last part of the path counts: the 138 bytes must turn up as "passwd" inside the
        // uucode folder.
        QTest::newRow("path in the name")
            << encoded("../../etc/passwd") << QStringList() << QStringLiteral("Finished")
            << QStringLiteral("passwd") << QStringLiteral("9");
        QTest::newRow("no input") << QByteArray("-") << QStringList()
                                  << QStringLiteral("Error: could not open file mavreltemp.uue")
                                  << QString() << QStringLiteral("0");
        // "begin" alone does not make a header: no octal mode follows it here, so the run must
        // find nothing to decode.
        QTest::newRow("nothing to decode")
            << QByteArray("begin the day\nend\n") << QStringList()
            << QStringLiteral("Error: nothing to decode!") << QString() << QStringLiteral("0");
        // The two names differ only in case, so the comparison with the input's name has to ignore
        // case.
        QTest::newRow("same name as the input")
            << encoded("MAVRELTEMP.uue") << QStringList()
            << QStringLiteral("Error: output file has the same name as the input file") << QString()
            << QStringLiteral("0");
        // The last part is "..", which names a folder and not a file. The message quotes the name
        // as the header has it, not the shortened one.
        QTest::newRow("refused name") << encoded("a/..") << QStringList()
                                      << QStringLiteral("Error: could not open file : a/..")
                                      << QString() << QStringLiteral("0");
        // "M" announces 45 bytes, which need 60 characters, but only 4 follow.
        QTest::newRow("bad line") << QByteArray("begin 644 x\nM86)C\nend\n") << QStringList()
                                  << QStringLiteral("Error: decoding file") << QStringLiteral("x")
                                  << QStringLiteral("3");
    }

    void outcomes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, present);
        QFETCH(QString, status);
        QFETCH(QString, output);
        QFETCH(QString, lines);
        Fixture f;
        // Built before any file is written, because its constructor makes the folder.
        TUUDecodeForm form(f.uucode);
        if (input != "-")
            f.input(input);
        for (const QString &name : present) {
            QFile file(f.uucode + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString cwd = QDir::currentPath();
        form.show();
        // Returns only when the run is over, so the results can be read at once, without waiting
        // for events.
        form.DecodeClick();
        QCOMPARE(form.statusPanel(1)->text(), status);
        QCOMPARE(form.fileNamesPanel(3)->text(), output);
        QCOMPARE(form.progressPanel(1)->text(), lines);
        // Whatever the outcome, the remaining count and the bar are back at 0 after the run.
        QCOMPARE(form.progressPanel(3)->text(), QStringLiteral("0"));
        QCOMPARE(form.progressBar()->value(), 0);
        QVERIFY(form.closeButton()->isEnabled());
        QCOMPARE(QDir::currentPath(), cwd);
        // 3 lines of 45 bytes and one of 3 make 138.
        if (status == u"Finished")
            QCOMPARE(QFileInfo(f.uucode + u'/' + output).size(), 138);
        if (QByteArrayView(QTest::currentDataTag()) == "name taken") {
            const QString folder = qEnvironmentVariable("MAVREL_BINARY_DIR", QDir::tempPath())
                + QStringLiteral("/screenshots");
            QDir().mkpath(folder);
            QVERIFY(form.grab().save(folder + QStringLiteral("/uudecodeform.png")));
        }
    }

    void progress()
    {
        Fixture f;
        TUUDecodeForm form(f.uucode);
        f.input(encoded("pic.gif"));
        form.show();
        QStringList remaining;
        QList<int> values;
        // Called from inside DecodeClick() for each step, the only time the texts of a running
        // decode can be seen. A failed check here leaves the lambda, not the test, and the run
        // continues.
        form.onLineShown = [&](int left) {
            QCOMPARE(form.statusPanel(1)->text(), QStringLiteral("Working..."));
            QCOMPARE(form.fileNamesPanel(3)->text(), QStringLiteral("pic.gif"));
            QCOMPARE(form.progressPanel(1)->text(), QStringLiteral("9"));
            QCOMPARE(form.progressBar()->maximum(), 9);
            QVERIFY(!form.closeButton()->isEnabled());
            QCOMPARE(form.progressPanel(3)->text(), QString::number(left));
            remaining << form.progressPanel(3)->text();
            values << form.progressBar()->value();
        };
        form.DecodeClick();
        // One step for every line after the begin line, the end line too.
        QCOMPARE(remaining,
            (QStringList { QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"),
                QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3") }));
        // The bar counts up while the panel shows 9 minus its value: 9 - 1 = 8 at the first step,
        // 9 - 6 = 3 at the last. The three lines up to "begin" are not stepped through, so neither
        // gets to its end.
        QCOMPARE(values, (QList<int> { 1, 2, 3, 4, 5, 6 }));
        QCOMPARE(form.statusPanel(1)->text(), QStringLiteral("Finished"));
    }

    void oneRunPerCommand()
    {
        Fixture f;
        TUUDecodeForm form(f.uucode);
        f.input(encoded("pic.gif"));
        int closed = 0;
        QTimer closer;
        // decodeModal() blocks until the window is closed, so the click has to come from a timer
        // that fires in its event loop. The button is enabled only after the run, so a click
        // cannot cut the run short.
        connect(&closer, &QTimer::timeout, &form, [&] {
            if (form.isVisible() && form.closeButton()->isEnabled()) {
                ++closed;
                form.closeButton()->click();
            }
        });
        closer.start(5);
        QCOMPARE(form.decodeModal(), int(QDialog::Accepted));
        QCOMPARE(form.lastResult().outputName, QStringLiteral("pic.gif"));

        // Showing and activating the window again decodes nothing.
        closer.stop();
        form.show();
        form.activateWindow();
        QTest::qWait(20);
        form.hide();
        // entryList() sorts by name. A second decoding would have added "pic (2).gif" to the two
        // files.
        QCOMPARE(QDir(f.uucode).entryList(QDir::Files),
            (QStringList { QStringLiteral("mavreltemp.uue"), QStringLiteral("pic.gif") }));

        // The next command is the next run.
        closer.start(5);
        QCOMPARE(form.decodeModal(), int(QDialog::Accepted));
        // The input file is still there and "pic.gif" is taken by the first run, so the same data
        // gets the numbered name.
        QCOMPARE(form.lastResult().outputName, QStringLiteral("pic (2).gif"));
        // One click for each decodeModal(); the plain show() in between added none.
        QCOMPARE(closed, 2);
        QCOMPARE(QDir(f.uucode).entryList(QDir::Files).size(), 3);
    }
};

QTEST_MAIN(TestUUDecodeForm)
#include "tst_uudecodeform.moc"
