// The main window's start-up tells the user of a damaged attachment index, once, as it tells of
// a damaged mailbox.

#include "core/session/mailsession.h"
#include "core/settings/settings.h"
#include "core/store/attachmentrecord.h"
#include "tempprogramfolder.h"
#include "ui/main/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstStoreDamageBox : public QObject
{
    Q_OBJECT

private slots:
    void damagedAttachmentIndexIsTold();

private:
    // Starts a main window on the folder, answers every message box it shows and returns
    // their texts once the start-up is over and what it queued has run.
    QStringList startAndCollectBoxes();
};

QStringList TstStoreDamageBox::startAndCollectBoxes()
{
    QStringList texts;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&texts] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                texts.append(box->text());
                box->done(QMessageBox::Ok);
            }
        }
    });
    poll.start(10);
    TMailMainForm::Options options;
    options.showSplash = false;
    MailSession session;
    TMailMainForm window(session, options);
    window.show();
    [&] { QTRY_VERIFY(window.startupDone()); }();
    // The box is queued behind the start-up's own steps.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    [&] { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }();
    window.close();
    return texts;
}

void TstStoreDamageBox::damagedAttachmentIndexIsTold()
{
    TempProgramFolder folder;
    QVERIFY(folder.isValid());
    changeStoredSettings([](TSettings &settings) {
        settings.Name = u"Ann Example"_s;
        settings.ID = u"ann"_s;
        settings.SMTPServer = u"127.0.0.1"_s;
        settings.POP3Server = u"127.0.0.1"_s;
    });

    const QString index = folder.home() + u"/attach/attach.idx"_s;
    QVERIFY(QDir().mkpath(folder.home() + u"/attach"_s));
    {
        QFile f(index);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AttachmentRecord::encodeHeader(-3) + AttachmentRecord::encode(TMIMEAttachment()));
    }
    const QStringList texts = startAndCollectBoxes();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].contains(u"\""_s + index + u"\" is damaged: Count -3 is negative"_s),
        qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(u"kept as \""_s + index + u".damaged\""_s), qPrintable(texts[0]));

    // Set right, it is not told again.
    QCOMPARE(startAndCollectBoxes(), QStringList());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TstStoreDamageBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storedamagebox.moc"
