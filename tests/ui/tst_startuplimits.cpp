// Start-up with a hand-edited settings file whose integers lie at the ends of
// their range: window counts, the check period, window places and a font
// height. Start-up finishes, and every window it places can be seen.

#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "sessionwindow.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"
#include "ui/store/mailboxform.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <climits>

namespace {

// Goes in front of every row's entries, which open sections of their own and so can simply be
// appended. The m keys count from 0 while the OpenMBWindow values count from 1: window 1 is m0,
// Messages Received, and window 3 is m2, Trash Can.
const QByteArray kConfigured = "[User]\nName=Ann Example\nID=ann\n"
                               "[SMTP]\nServer=127.0.0.1\n[POP3]\nServer=127.0.0.1\n"
                               "[Mailbox]\nLastMailbox=dword:3\nMailBoxManagerOpen=dword:0\n"
                               "[Mailboxes]\nm0=Messages Received\nm1=Messages Sent\n"
                               "m2=Trash Can\nm3=Pending Messages\n";

// The number is written in signed decimal, so -1 becomes "dword:-1".
QByteArray dword(int value)
{
    return "dword:" + QByteArray::number(value);
}

// "state top left height width"
QByteArray place(int state, int top, int left, int height, int width)
{
    // Height comes before width, the reverse of QSize and QRect: place(0, 10, 10, 200, INT_MAX) is
    // 200 high and as wide as an int allows.
    return QByteArray::number(state) + ' ' + QByteArray::number(top) + ' '
        + QByteArray::number(left) + ' ' + QByteArray::number(height) + ' '
        + QByteArray::number(width);
}

// Any modal window that start-up shows (it should show none) is recorded and closed.
class ModalRecorder : public QObject
{
public:
    QStringList shown;
    ModalRecorder()
    {
        // A modal dialog runs its own event loop, in which this timer still fires. Without it an
        // unexpected dialog would hold up start-up and the row would hang instead of failing with
        // the dialog's class name.
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            shown << QString::fromLatin1(modal->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer->start(20);
    }
};

// The top edge of `place` shows inside `area`, and `place` is no larger than the desktop.
void verifyVisible(const QRect &place, const QRect &area, const char *what)
{
    // The virtual size spans all screens of the desktop, so the size limit is wider than `area`
    // when there are several.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    const QString text = QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                             .arg(QLatin1String(what))
                             .arg(place.x())
                             .arg(place.y())
                             .arg(place.width())
                             .arg(place.height())
                             .arg(area.width())
                             .arg(area.height());
    // Only the one-pixel strip along the top counts. A window 200 high at y = -10 overlaps an area
    // starting at 0, yet its strip lies above it and the check fails. Sideways, a partial overlap
    // is enough. A failure returns from this helper only; the caller carries on.
    QVERIFY2(area.intersects(QRect(place.topLeft(), QSize(place.width(), 1))), qPrintable(text));
    QVERIFY2(
        place.width() <= desktop.width() && place.height() <= desktop.height(), qPrintable(text));
}

} // namespace

class TestStartupLimits : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, so no row sees settings or mail left by another.
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
    }
    // The window is local to the test function, so it is already gone when its folder is removed.
    void cleanup() { m_folder.reset(); }

    void startupFinishes_data();
    void startupFinishes();

private:
    std::unique_ptr<TempProgramFolder> m_folder;
};

void TestStartupLimits::startupFinishes_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QList<int>>("windows"); // mailbox windows open after start-up, front first
    QTest::addColumn<int>("countdown");
    const QList<int> ends = { INT_MAX, INT_MIN, -1 };
    // Only INT_MAX is above zero, so `n > 0` separates the value cut down to a limit from the two
    // taken as none.
    for (const int n : ends) {
        // Two windows recorded: a count beyond the catalogue still reopens them.
        QTest::addRow("NrOfOpenMailboxes %d", n)
            << "[SavedChildWindows]\nNrOfOpenMailboxes=" + dword(n)
                + "\nOpenMBWindow1=dword:1\nOpenMBWindow2=dword:3\n"
            << (n > 0 ? QList<int> { 1, 3 } : QList<int>()) << 30 * 6;
        // One window is recorded, but its number matches none of the four mailboxes, so none is
        // expected to open.
        QTest::addRow("OpenMBWindow1 %d", n)
            << "[SavedChildWindows]\nNrOfOpenMailboxes=dword:1\nOpenMBWindow1=" + dword(n) + "\n"
            << QList<int>() << 30 * 6;
        // The countdown runs at six to the minute. INT_MAX is held at MaxAutoCheckMinutes, a
        // negative period gives 0, and rows without this entry expect 30 * 6 = 180.
        QTest::addRow("AutoCheckMinutes %d", n) << "[Options]\nAutoCheckMinutes=" + dword(n)
                + "\n" << QList<int>() << (n > 0 ? MaxAutoCheckMinutes * 6 : 0);
        QTest::addRow("MailboxViewerFont height %d", n)
            << "[SavedChildWindows]\nNrOfOpenMailboxes=dword:1\nOpenMBWindow1=dword:1\n"
               "[Fonts]\nMailboxViewerFont=0|"
                + QByteArray::number(n) + "|DejaVu Sans|0|96|0|nnnn\n"
            << QList<int> { 1 } << 30 * 6;
    }
    // Window places: each of the four numbers at either end, and all of them at once.
    struct Place
    {
        const char *name;
        QByteArray text;
    };
    // With left at INT_MAX and a width of 300, a right edge found by plain int addition would
    // overflow; the far bottom-right row covers that.
    const QList<Place> places = {
        { "all smallest", place(0, INT_MIN, INT_MIN, INT_MIN, INT_MIN) },
        { "all largest", place(0, INT_MAX, INT_MAX, INT_MAX, INT_MAX) },
        { "all -1", place(0, -1, -1, -1, -1) },
        { "far top-left, largest size", place(0, INT_MIN, INT_MIN, INT_MAX, INT_MAX) },
        { "far bottom-right", place(0, INT_MAX, INT_MAX, 200, 300) },
        { "far left, minimised", place(1, 10, INT_MIN, 200, 300) },
        { "far top", place(0, INT_MIN, 10, 200, 300) },
        { "on screen, largest size", place(0, 0, 0, INT_MAX, INT_MAX) },
        { "largest width only", place(0, 10, 10, 200, INT_MAX) },
    };
    // Each place is tried on the main window and on a mailbox window, whose place is stored under
    // the mailbox's name.
    for (const Place &p : places) {
        QTest::addRow("main window place %s", p.name) << "[Positions]\nMainForm=" + p.text + "\n"
                                                      << QList<int>() << 30 * 6;
        QTest::addRow("mailbox window place %s", p.name)
            << "[SavedChildWindows]\nNrOfOpenMailboxes=dword:1\nOpenMBWindow1=dword:1\n"
               "[Positions]\nMessages Received="
                + p.text + "\n"
            << QList<int> { 1 } << 30 * 6;
    }
}

void TestStartupLimits::startupFinishes()
{
    QFETCH(QByteArray, entries);
    QFETCH(QList<int>, windows);
    QFETCH(int, countdown);
    const QString file = m_folder->settingsFile();
    // QFile creates the file but not its folder.
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    {
        // The inner scope closes the file, so everything is on disk before the window is built.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(kConfigured + entries);
    }
    // Made before the window, so that its timer is already running when start-up begins.
    ModalRecorder modals;
    TMailMainForm::Options options;
    options.showSplash = false;
    SessionWindow window(options);
    window->show();
    // Waiting runs the event loop, which lets both start-up and the recorder's timer proceed.
    QVERIFY(QTest::qWaitFor([&] { return window->startupDone(); }, 10000));
    QCOMPARE(modals.shown, QStringList());
    QCOMPARE(window->CheckCountdown, countdown);

    // A place is stored as the frame's corner and the inner size.
    verifyVisible(QRect(window->frameGeometry().topLeft(), window->size()),
        QGuiApplication::primaryScreen()->availableGeometry(), "main window");
    QList<int> open;
    // Stacking order lists the front window last, so prepending gives front first: 3 behind 1
    // arrives as 3, 1 and ends as { 1, 3 }. Subwindows that hold no mailbox form are skipped.
    for (QMdiSubWindow *sub : window->mdiArea()->subWindowList(QMdiArea::StackingOrder)) {
        if (auto *form = qobject_cast<TMailboxForm *>(sub->widget())) {
            open.prepend(form->mailboxNumber());
            // A subwindow's geometry is relative to the viewport, hence the viewport's own
            // rectangle as the area.
            verifyVisible(sub->geometry(), window->mdiArea()->viewport()->rect(), "mailbox window");
        }
    }
    QCOMPARE(open, windows);
    QVERIFY(window->close());
}

QTEST_MAIN(TestStartupLimits)
#include "tst_startuplimits.moc"
