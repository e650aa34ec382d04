// Texts longer than their place: hints in the status lines, a long subject; and the Network Setup
// columns and the font sizes the font commands accept.

#include "core/settings/settings.h"
#include "mailboxfixture.h"
#include "mainwindowstarter.h"
#include "tempprogramfolder.h"
#include "ui/main/elidedlabel.h"
#include "ui/main/mainwindow.h"
#include "ui/setup/multipopsetupdlg.h"
#include "ui/setup/setupform.h"
#include "ui/store/windowgroup.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStatusTipEvent>
#include <QTest>

namespace {

// The text has 168 characters and no ellipsis of its own, so an ellipsis at the end of a shown
// text can only come from the cutting.
const QString LongHint = QStringLiteral(
    "Enter the password you use for logging onto the POP3 server for receiving e-mail, and "
    "then a great deal more text than any dialog of this program is wide enough to show");

// The setup dialogs of an unconfigured account stay away.
void configureAccount()
{
    changeStoredSettings([](TSettings &settings) {
        settings.Name = QStringLiteral("Ann Example");
        settings.ID = QStringLiteral("ann");
        settings.SMTPServer = QStringLiteral("127.0.0.1");
        settings.POP3Server = QStringLiteral("127.0.0.1");
    });
}

// sendEvent delivers the tip before it returns. processEvents then runs the layout work the new
// text may have posted, so a size compared afterwards would already show any growth.
void showHint(QWidget *dialog, const QString &tip)
{
    QStatusTipEvent event(tip);
    QApplication::sendEvent(dialog, &event);
    QApplication::processEvents();
}

} // namespace

// The hint and label tests compare the text kept, which stays whole, the text shown, which may be
// cut, and the sizes, which must not follow the text. The other tests check a column of fields and
// a range of font sizes. QtTest calls init and cleanup around each data row, so each row starts
// with a new folder.
class TestLongTexts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempProgramFolder> m_folder;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempProgramFolder>();
        QVERIFY(m_folder->isValid());
    }
    void cleanup() { m_folder.reset(); }

    void dialogKeepsItsWidthForALongHint_data();
    void dialogKeepsItsWidthForALongHint();
    void mainStatusBarCutsALongHint();
    void elidedLabelCuts_data();
    void elidedLabelCuts();
    void networkSetupFieldsInOneColumn();
    void fontSizeOutsideTheRangeRefused_data();
    void fontSizeOutsideTheRangeRefused();
};

void TestLongTexts::dialogKeepsItsWidthForALongHint_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("Network Setup") << QStringLiteral("setup");
    QTest::newRow("Multi POP3 Setup") << QStringLiteral("multipop");
}

void TestLongTexts::dialogKeepsItsWidthForALongHint()
{
    QFETCH(QString, which);
    std::unique_ptr<TSetupDialog> dialog;
    if (which == QStringLiteral("setup"))
        dialog = std::make_unique<TSetupForm>();
    else
        dialog = std::make_unique<TMultiPOPSetupDlg>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Taken only once the window is exposed, because placing and first layout may still change the
    // geometry.
    const QRect before = dialog->geometry();

    showHint(dialog.get(), LongHint);
    // The dialog keeps the whole hint; the cutting is left to the label.
    QCOMPARE(dialog->statusText(), LongHint);
    auto *line = dialog->findChild<TElidedLabel *>(QStringLiteral("StatusLine"));
    QVERIFY(line);
    // The line shows the start of the hint, cut at the right.
    QVERIFY(line->shownText().endsWith(QChar(0x2026)));
    QVERIFY(LongHint.startsWith(line->shownText().chopped(1)));
    // A bare ellipsis would pass both checks above, since any text starts with the empty string.
    QVERIFY(line->shownText().size() > 10);
    QCOMPARE(dialog->geometry(), before);

    if (which == QStringLiteral("setup")) {
        const QString out = QDir::temp().filePath(QStringLiteral("mavrel-network-setup-hint.png"));
        QVERIFY(dialog->grab().save(out));
        qInfo("screenshot: %s", qPrintable(out));
    }

    // A short hint after a long one must come back whole, without a leftover ellipsis.
    showHint(dialog.get(), QStringLiteral("Enter the SMTP port number"));
    QCOMPARE(line->shownText(), QStringLiteral("Enter the SMTP port number"));
    QCOMPARE(dialog->geometry(), before);
}

void TestLongTexts::mainStatusBarCutsALongHint()
{
    configureAccount();
    // Declared before the window so that it is destroyed after it.
    ModalHandler modals;
    auto main = makeMainWindow();
    main->resize(600, 400);
    showAndWaitForStartup(*main);
    const QSize before = main->size();
    // A label that asked for the width of its text would raise this minimum, and the window would
    // have to grow with it.
    const QSize minimum = main->minimumSizeHint();
    QString veryLong;
    // Twenty copies make 3360 characters, far more than a window 600 pixels wide can show.
    for (int i = 0; i < 20; ++i)
        veryLong += LongHint;
    showHint(main.get(), veryLong);
    QCOMPARE(main->hintText(), veryLong);
    QCOMPARE(main->size(), before);
    QCOMPARE(main->minimumSizeHint(), minimum);
    auto *hint = main->findChild<TElidedLabel *>(QStringLiteral("HintText"));
    QVERIFY(hint);
    QVERIFY(hint->shownText().endsWith(QChar(0x2026)));
    QVERIFY(veryLong.startsWith(hint->shownText().chopped(1)));
}

void TestLongTexts::elidedLabelCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("long subject, centred: cut at the right only") << QStringLiteral(
        "Re: Minutes of the meeting about the budget of the next three years "
        "and everything else we talked about on Tuesday") << true;
    QTest::newRow("short subject shown whole") << QStringLiteral("Lunch?") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestLongTexts::elidedLabelCuts()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    // As the "Getting Mail" window shows its subject.
    QWidget window;
    // The window is never shown, so shownText has to be right without a paint.
    TElidedLabel label(Qt::ElideRight, &window);
    label.setAlignment(Qt::AlignCenter);
    label.setGeometry(0, 0, 200, 20);
    label.setText(text);
    window.resize(200, 20);
    QCOMPARE(label.text(), text);
    if (cut) {
        QVERIFY(label.shownText().endsWith(QChar(0x2026)));
        QVERIFY(label.shownText().size() > 5);
        // Centred text could also lose its beginning. Matching the start of the full text proves
        // that the cut is at the right only.
        QVERIFY(text.startsWith(label.shownText().chopped(1)));
    } else {
        QCOMPARE(label.shownText(), text);
    }
    // Its text never asks for width.
    QVERIFY(label.sizeHint().width() < 20);
    QVERIFY(label.minimumSizeHint().width() < 20);
}

void TestLongTexts::networkSetupFieldsInOneColumn()
{
    TSetupForm dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList names { QStringLiteral("NameEdt"), QStringLiteral("UserEdt"),
        QStringLiteral("ReturnAddressEdt"), QStringLiteral("OrganizationEdt"),
        QStringLiteral("SMTPServerEdt"), QStringLiteral("SMTPPortEdt"),
        QStringLiteral("POP3Server"), QStringLiteral("POP3Port"),
        QStringLiteral("POP3PasswordEdt") };
    auto *first = dialog.findChild<QLineEdit *>(names.first());
    QVERIFY(first);
    // The fields may have different parents, so their own x() values could not be compared. mapTo
    // gives each position in the dialog's coordinates.
    const int x = first->mapTo(&dialog, QPoint(0, 0)).x();
    for (const QString &name : names) {
        auto *field = dialog.findChild<QLineEdit *>(name);
        QVERIFY2(field, qPrintable(name));
        QCOMPARE(field->mapTo(&dialog, QPoint(0, 0)).x(), x);
    }
}

// Both limits belong to the range: with 8 to 12, sizes 8 and 12 are taken, while 7 and 20 are
// refused.
void TestLongTexts::fontSizeOutsideTheRangeRefused_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("mailbox list: 20 refused") << 8 << 12 << 20 << false;
    QTest::newRow("mailbox list: 7 refused") << 8 << 12 << 7 << false;
    QTest::newRow("mailbox list: 12 taken") << 8 << 12 << 12 << true;
    QTest::newRow("mailbox list: 8 taken") << 8 << 12 << 8 << true;
    QTest::newRow("viewer: 13 taken") << 8 << 13 << 13 << true;
    QTest::newRow("editor: 24 taken") << 8 << 24 << 24 << true;
    QTest::newRow("editor: 25 refused") << 8 << 24 << 25 << false;
}

void TestLongTexts::fontSizeOutsideTheRangeRefused()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, size);
    QFETCH(bool, accepted);
    ModalHandler modals;
    QFont font = QApplication::font();
    font.setPointSize(size);
    TSizeLimitedFontDialog dialog(font, minimum, maximum);
    dialog.setCurrentFont(font);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The dialog holds even a size outside the range at this point, so the refusal below comes
    // from accept and not from an earlier correction.
    QCOMPARE(dialog.currentFont().pointSize(), size);
    dialog.accept();
    // Waits for the outcome the row expects: the dialog closing, or the text of a message arriving
    // in modals.texts.
    QTRY_VERIFY(accepted ? !dialog.isVisible() : !modals.texts.isEmpty());
    if (accepted) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedFont().pointSize(), size);
        QVERIFY(modals.texts.isEmpty());
    } else {
        QVERIFY(dialog.isVisible());
        // Comparing the whole list also proves that exactly one message appeared, for example with
        // "from 8 to 12 points".
        QCOMPARE(modals.texts,
            QStringList { QStringLiteral("Please choose a size from %1 to %2 points for this font.")
                              .arg(minimum)
                              .arg(maximum) });
    }
}

// The Q_OBJECT class is defined in this .cpp, so the .moc include below must stay.
QTEST_MAIN(TestLongTexts)
#include "tst_longtexts.moc"
