// Hints on the status lines: shown while the pointer is over their control, gone when it
// leaves or the control goes away under it.

#include "mainwindowstarter.h"
#include "tempprogramfolder.h"
#include "ui/main/hints.h"
#include "ui/main/mainwindow.h"
#include "ui/setup/setupdialogbase.h"
#include "ui/store/mailboxform.h"
#include "ui/store/mailboxviewer.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Two fields with hints and one without, so a test can move from hint to hint and then to a place
// where the status line has to clear.
class FieldDialog : public TSetupDialog
{
public:
    FieldDialog() : TSetupDialog(nullptr, QStringLiteral("Fields"), 1)
    {
        first = new QLineEdit(this);
        second = new QLineEdit(this);
        // The status line shows the part after the bar, here "Enter your full name".
        setHint(first, QStringLiteral("Name|Enter your full name"));
        // Nothing before the bar, and a space after it that must survive: the test expects it in
        // the status text.
        setHint(second, QStringLiteral("| Enter the POP3 port number"));
        contentLayout()->addWidget(first);
        contentLayout()->addWidget(second);
        plain = new QLineEdit(this);
        contentLayout()->addWidget(plain);
    }
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QLineEdit *plain = nullptr; // no hint
};

// The pointer onto a widget as the window system moves it: enter events along the way.
void pointTo(QWidget *widget)
{
    QTest::mouseMove(widget, widget->rect().center());
    // Lets pending enter and leave events through before the caller reads the hint.
    QCoreApplication::processEvents();
}

} // namespace

class TestHints : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempProgramFolder> m_folder;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
        // Changes the stored settings before a test builds its window, so the folder made above
        // has to be in place first.
        changeStoredSettings([](TSettings &settings) {
            settings.Name = QStringLiteral("Ann Example");
            settings.ID = QStringLiteral("ann");
            settings.SMTPServer = QStringLiteral("127.0.0.1");
            settings.POP3Server = QStringLiteral("127.0.0.1");
        });
    }
    void cleanup() { m_folder.reset(); }

    void mailboxListHint_data();
    void mailboxListHint();
    void dialogFieldHint_data();
    void dialogFieldHint();
};

void TestHints::mailboxListHint_data()
{
    QTest::addColumn<QString>("away");
    QTest::newRow("the pointer leaves for the empty area") << QStringLiteral("leave");
    QTest::newRow("the window closed under the pointer") << QStringLiteral("close");
    QTest::newRow("the window minimised under the pointer") << QStringLiteral("minimise");
}

void TestHints::mailboxListHint()
{
    QFETCH(QString, away);
    auto main = makeMainWindow();
    main->resize(900, 700);
    showAndWaitForStartup(*main);
    // Closes the other child window, which could otherwise cover the list or the empty corner used
    // below.
    main->findChildWindow(ChildKind::MailboxManager)->close();
    main->OpenMailboxWindow(1);
    QCoreApplication::sendPostedEvents();
    QMdiSubWindow *sub = main->activeChild();
    auto *form = qobject_cast<TMailboxForm *>(sub->widget());
    QVERIFY(form);
    // At 400 by 300 in the top left of a 900 by 700 window, the child leaves the bottom right
    // corner free for the "leave" case.
    sub->move(0, 0);
    sub->resize(400, 300);
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    // The viewport is the widget that receives the pointer inside a scrolling list, so the move is
    // aimed at it.
    QWidget *list = form->Viewer->list()->viewport();
    pointTo(list);
    QCOMPARE(main->hintText(), QStringLiteral(" Double click on a message to view it"));

    if (away == u"leave") {
        QWidget *area = main->mdiArea()->viewport();
        QTest::mouseMove(area, QPoint(area->width() - 5, area->height() - 5));
        QCoreApplication::processEvents();
    } else if (away == u"close") {
        // The pointer stays where it is. The hint has to go because its window does, which is also
        // what the minimise branch checks.
        sub->close();
        QCoreApplication::processEvents();
    } else {
        sub->showMinimized();
        QCoreApplication::processEvents();
    }
    QCOMPARE(main->hintText(), QString());
}

void TestHints::dialogFieldHint_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("the pointer moves on to a field without hint") << false;
    QTest::newRow("the field hidden under the pointer") << true;
}

void TestHints::dialogFieldHint()
{
    QFETCH(bool, hide);
    FieldDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    pointTo(dialog.first);
    QCOMPARE(dialog.statusText(), QStringLiteral("Enter your full name"));
    // Straight from one hinted field to the next: the new text has to replace the old, and a late
    // leave from the first field must not clear it.
    pointTo(dialog.second);
    QCOMPARE(dialog.statusText(), QStringLiteral(" Enter the POP3 port number"));
    // Hiding removes the field without any pointer movement; the other case moves to a field that
    // has no hint. Both must end with an empty status line.
    if (hide)
        dialog.second->hide();
    else
        pointTo(dialog.plain);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.statusText(), QString());
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
