// The attachment chooser: its controls and texts, the ways of adding a file, the type list,
// "New type", the fields of each row, the limits of a message, viewing, and the list it hands
// back.

#include "core/mime/mimemanager.h"
#include "core/mime/outgoingmessage.h"
#include "filebytes.h"
#include "modalscript.h"
#include "recordingprogram.h"
#include "ui/compose/attachmentform.h"
#include "ui/main/helpwindow.h"
#include "ui/main/statusicons.h"
#include "ui/mime/mimeeditor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Compared in full with the message box text and with what refusal() returns, so a new wording or
// limit in the dialog has to be repeated here.
const QString tooMany = u"A message can have at most 50 attachments."_s;

// A widget without the property gives an invalid QVariant and so an empty string; a missing hint
// then shows as a failed comparison.
QString hintOf(const QWidget *w)
{
    return w->property("hint").toString();
}

// One comparison with the result checks the texts, their order and the number of rows together.
QStringList rowsOf(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Comparable with rowsOf(), because the text of a row is the full path kept in Location.
QStringList locations(const QList<TSendAttachment> &entries)
{
    QStringList out;
    for (const TSendAttachment &e : entries)
        out << e.Location;
    return out;
}

// Drags data over the list and drops it there, as a file manager or the file list does;
// whether the list took the drag.
bool dropOn(QListWidget *list, QMimeData *data)
{
    // The events go to the viewport, not to the list itself, because a Qt item view receives its
    // drag and mouse events there.
    const QPoint at = list->viewport()->rect().center();
    // The events only point to the data and do not take it over, so it has to outlive all three
    // and still belongs to the caller afterwards.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    // A refusal on entering or moving ends the gesture as it would for a real drag: no drop event
    // is sent after it.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    // Accepted means that the list took the data, not that a row was added. A drop of a file
    // already listed, or one over the limit, still returns true.
    return drop.isAccepted();
}

// Each path becomes a file: URL in the order given. Nothing is looked up on disk, so a folder or a
// path that does not exist can be passed too.
QMimeData *uriList(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and does so
// once per row where a matching _data slot supplies rows. A test may therefore change files and
// the type table freely. The helpers are plain private methods so that they are not run as tests.
class TstAttachmentForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAndTexts();
    void typeListIsTheTable();
    void addByButtonDoubleClickAndDrag();
    void dropFromDesktop();
    void entryOfAFile_data();
    void entryOfAFile();
    void duplicatesCompareExactPaths();
    void fiftyAttachmentsAtMost();
    void pathOver255BytesRefused_data();
    void pathOver255BytesRefused();
    void editsBelongToTheirRow_data();
    void editsBelongToTheirRow();
    void fieldsFollowTheSelection();
    void emptyDescriptionStaysEmpty();
    void newTypeForTheFile_data();
    void newTypeForTheFile();
    void removeMiddleKeepsOthers();
    void viewStartsTheTypesProgram();
    void chooseHandsBackTheList();
    void screenshotWithTwoAttachments();

private:
    // The default content serves the tests that need a file to exist but do not look at what is in
    // it.
    QString file(const QString &name, const QByteArray &bytes = "data");
    void waitForFiles(TAttachmentForm &form, int count);
    QModelIndex fileIndex(TAttachmentForm &form, const QString &path);

    // Declared before the table so that, if both are still set at destruction, the table goes
    // first and its directory after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The forms are built on a reference to this table. They are locals of the tests, so they are
    // gone before cleanup() resets it.
    std::unique_ptr<TMimeManager> m_table;
};

// The test files get a subfolder of their own, which keeps mime.def out of the folder shown in the
// file list; the counts given to waitForFiles() rely on that. A failed check here makes Qt Test
// skip the test function.
void TstAttachmentForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"files"_s));
    // No mime.def is written beforehand, so the types the tests count on, such as image/gif and
    // video/mpeg, have to come from the manager itself.
    m_table = std::make_unique<TMimeManager>(m_dir->filePath(u"mime.def"_s));
}

// The table is released first because the path it was given lies in the directory, which
// QTemporaryDir deletes together with its contents.
void TstAttachmentForm::cleanup()
{
    m_table.reset();
    m_dir.reset();
}

// A failed write is only logged, since QVERIFY contains a plain return and cannot be used in a
// function with a result. The path comes back either way, and the test then fails at its own
// checks.
QString TstAttachmentForm::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(u"files/"_s + name);
    if (!writeAll(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// QFileSystemModel reads a folder in the background, so the rows arrive some time after
// setFolder(). The macro runs the event loop until the count fits or its time is up. On a timeout
// it leaves only this helper, and the calling test goes on with the failure recorded.
void TstAttachmentForm::waitForFiles(TAttachmentForm &form, int count)
{
    QTRY_COMPARE(form.FileListBox1->model()->rowCount(form.FileListBox1->rootIndex()), count);
}

// Gives an invalid index if the list has another kind of model or the model does not know the
// path. Callers ask anew each time instead of keeping the index.
QModelIndex TstAttachmentForm::fileIndex(TAttachmentForm &form, const QString &path)
{
    auto *model = qobject_cast<QFileSystemModel *>(form.FileListBox1->model());
    return model ? model->index(path) : QModelIndex();
}

void TstAttachmentForm::controlsAndTexts()
{
    TAttachmentForm form(*m_table);
    QCOMPARE(form.windowTitle(), u"Message Attachments"_s);
    QCOMPARE(HelpContextOf(&form), 28);
    QCOMPARE(form.AddAttachmentBtn->text(), u"Add Attachment >>"_s);
    QCOMPARE(form.RemoveAttachmentBtn->text(), u"Remove Attachment <<"_s);
    QCOMPARE(form.ViewAttachmentBtn->text(), u"View Attachment"_s);
    QCOMPARE(form.NewTypeBtn->text(), u"New type"_s);
    QCOMPARE(form.BitBtn1->text(), u"OK"_s);
    QCOMPARE(form.BitBtn2->text(), u"Cancel"_s);
    QCOMPARE(form.BitBtn3->text(), u"Help"_s);
    QCOMPARE(form.GroupBox1->title(), u"Attachment Description"_s);
    QVERIFY(form.LocationEdt->isReadOnly());

    // The labels of the four fields, each naming its field.
    const QList<std::pair<QString, QWidget *>> labels = {
        { u"Location:"_s, form.LocationEdt },
        { u"MIME Type:"_s, form.MimeTypeLB },
        { u"Name:"_s, form.NameEdt },
        { u"Description:"_s, form.DescriptionEdt },
    };
    // Text and buddy must match on the same label. Other labels in the group box do no harm,
    // because one match is enough to set the flag.
    for (const auto &[text, field] : labels) {
        bool found = false;
        for (const QLabel *label : form.GroupBox1->findChildren<QLabel *>())
            found = found || (label->text() == text && label->buddy() == field);
        QVERIFY2(found, qPrintable(text));
    }

    const QList<std::pair<QWidget *, QString>> hints = {
        { form.DriveComboBox1, u"| Select the source drive"_s },
        { form.DirectoryListBox1, u"| Select the source dirctory"_s },
        { form.FileListBox1, u"|  Click on the file you wish to attach to this message"_s },
        { form.AddAttachmentBtn, u"| Add highlighted file to the attachments list"_s },
        { form.RemoveAttachmentBtn, u"| Remove the highlighted file from the attachments list"_s },
        { form.ViewAttachmentBtn, u"| View the selected attachment"_s },
        { form.LocationEdt, u"| Location of the currently highlighted attachement"_s },
        { form.MimeTypeLB, u"| Select the MIME type for the highlighted file"_s },
        { form.NewTypeBtn, u"| Add a new MIME type"_s },
        { form.NameEdt, u"| Attachment file name"_s },
        { form.DescriptionEdt, u"| Add a description of the attachment"_s },
    };
    for (const auto &[widget, hint] : hints) {
        // The part before the bar would be the tool tip and is empty in these hints. The status
        // tip is what follows the bar: mid(1) drops the bar alone, so "| View Attachment" would
        // become " View Attachment" with its leading space.
        QCOMPARE(hintOf(widget), hint);
        QCOMPARE(widget->toolTip(), QString());
        QCOMPARE(widget->statusTip(), hint.mid(1));
    }

    // No row: the fields are empty and all but Location disabled.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.AttList->count(), 0);
    // The casts give the braced list one element type; the fields are of different widget classes,
    // from which the compiler could not deduce it.
    for (QWidget *w :
        { static_cast<QWidget *>(form.NameEdt), static_cast<QWidget *>(form.MimeTypeLB),
            static_cast<QWidget *>(form.DescriptionEdt), static_cast<QWidget *>(form.NewTypeBtn) })
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // -1 is how QComboBox says that no item is current, so no type is suggested while there is no
    // row.
    QCOMPARE(form.MimeTypeLB->currentIndex(), -1);
    // A fixed border: the dialog cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The drive picker offers the root of the file system.
    QVERIFY(form.DriveComboBox1->findText(u"/"_s) >= 0);
}

void TstAttachmentForm::typeListIsTheTable()
{
    TMimeEntry own;
    // The capital Z makes the sort order visible. By character code "Zeta/own" would come before
    // "application/pdf", as 'Z' is less than 'a'; without regard to case it comes after
    // "video/mpeg".
    own.MimeType = u"Zeta/own"_s;
    QVERIFY(m_table->AddOrReplace(own));
    // Built after the entry was added, so that the drop-down is filled from a table that already
    // contains it.
    TAttachmentForm form(*m_table);
    form.show();
    QStringList expected;
    // Entries are numbered from 1, so the loop includes Count() itself.
    for (int n = 1; n <= m_table->Count(); ++n)
        expected << m_table->GetEntry(n).MimeType;
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList shown;
    for (int i = 0; i < form.MimeTypeLB->count(); ++i)
        shown << form.MimeTypeLB->itemText(i);
    QCOMPARE(shown, expected);
    QVERIFY(shown.indexOf(u"Zeta/own"_s) > shown.indexOf(u"video/mpeg"_s));
    // Each type with its icon: the image one for an image type, none for an unknown major.
    const int gif = form.MimeTypeLB->findText(u"image/gif"_s);
    QVERIFY(gif >= 0);
    // QIcon and QPixmap have no comparison by content, so both sides are turned into images and
    // compared pixel by pixel.
    QCOMPARE(form.MimeTypeLB->itemIcon(gif).pixmap(16, 16).toImage(),
        LoadStatusIcon(StatusIcon::MIME_IMAGE).toImage());
    // A null icon, not a general one, is what a type outside the known major groups gets.
    QVERIFY(form.MimeTypeLB->itemIcon(form.MimeTypeLB->findText(u"Zeta/own"_s)).isNull());
}

void TstAttachmentForm::addByButtonDoubleClickAndDrag()
{
    const QString a = file(u"a.txt"_s);
    const QString b = file(u"b.gif"_s);
    const QString c = file(u"c.pdf"_s);
    TAttachmentForm form(*m_table);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The folder is set after the files were written, and the wait for three rows keeps the
    // lookups below from meeting a half-loaded model.
    form.setFolder(m_dir->filePath(u"files"_s));
    waitForFiles(form, 3);

    // The button adds the selected file; with none selected it adds nothing.
    form.AddAttachmentBtn->click();
    QCOMPARE(form.AttList->count(), 0);
    form.FileListBox1->setCurrentIndex(fileIndex(form, a));
    QCOMPARE(form.selectedFile(), a);
    form.AddAttachmentBtn->click();
    QCOMPARE(rowsOf(form.AttList), QStringList { a });

    // A double click on a file.
    // (The model sorts its rows after loading them: an index is looked up when it is used.)
    QTRY_VERIFY(form.FileListBox1->visualRect(fileIndex(form, b)).isValid());
    const QPoint at = form.FileListBox1->visualRect(fileIndex(form, b)).center();
    // Makes sure the point really lies on b.gif before any click is sent, so that a failure
    // further down can only come from the handling of the double click.
    QCOMPARE(form.FileListBox1->indexAt(at).data().toString(), u"b.gif"_s);
    QWidget *port = form.FileListBox1->viewport();
    // A real double click arrives as press, release, double click, release. The first click is
    // needed: an item view takes a double click as one only if the same item was pressed before,
    // and otherwise treats it as a plain press.
    QTest::mouseClick(port, Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), port->mapToGlobal(QPointF(at)),
        Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(port, &twice);
    QTest::mouseRelease(port, Qt::LeftButton, {}, at);
    QCOMPARE(rowsOf(form.AttList), (QStringList { a, b }));

    // A drag from the file list carries what the list's model hands a drag.
    auto *model = qobject_cast<QFileSystemModel *>(form.FileListBox1->model());
    QVERIFY(model);
    // mimeData() of the model holds file: URLs, so a drag from the file list reaches the
    // attachment list in the same form as one from the desktop.
    QVERIFY(dropOn(form.AttList, model->mimeData({ fileIndex(form, c) })));
    QCOMPARE(rowsOf(form.AttList), (QStringList { a, b, c }));
    // The new row is selected and shown.
    QCOMPARE(form.AttList->currentRow(), 2);
    QCOMPARE(form.LocationEdt->text(), c);
    QCOMPARE(form.NameEdt->text(), u"c.pdf"_s);

    // The same file once more, by the button and by dragging: still one row.
    form.FileListBox1->setCurrentIndex(fileIndex(form, a));
    form.AddAttachmentBtn->click();
    // The drop is taken although nothing is added; the unchanged rows are what shows that the
    // duplicate was ignored.
    QVERIFY(dropOn(form.AttList, model->mimeData({ fileIndex(form, a) })));
    QCOMPARE(rowsOf(form.AttList), (QStringList { a, b, c }));
    QCOMPARE(locations(form.attachments()), (QStringList { a, b, c }));
}

void TstAttachmentForm::dropFromDesktop()
{
    const QString a = file(u"notes.txt"_s);
    const QString b = file(u"photo.gif"_s);
    TAttachmentForm form(*m_table);
    // A file manager's drop of two files and a folder: the files are added in order.
    QVERIFY(dropOn(form.AttList, uriList({ a, m_dir->filePath(u"files"_s), b })));
    QCOMPARE(rowsOf(form.AttList), (QStringList { a, b }));
    QCOMPARE(form.attachments().at(1).MimeType, u"image/gif"_s);

    // Drags with no local file are not taken.
    auto *text = new QMimeData;
    // The text is the path of an existing file, yet the drag is refused: a path counts only when
    // it comes as a URL.
    text->setText(a);
    QVERIFY(!dropOn(form.AttList, text));
    auto *web = new QMimeData;
    web->setUrls({ QUrl(u"https://example.org/x.gif"_s) });
    QVERIFY(!dropOn(form.AttList, web));
    // A URL of a local file is not enough; for a drag to be taken, at least one of the paths has
    // to exist.
    QVERIFY(!dropOn(form.AttList, uriList({ m_dir->filePath(u"missing.txt"_s) })));
    QCOMPARE(form.AttList->count(), 2);
    delete text;
    delete web;
}

void TstAttachmentForm::entryOfAFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("icon"); // -1: none

    QTest::newRow("gif: the table's type, the image icon")
        << u"picture.gif"_s << u"image/gif"_s << int(StatusIcon::MIME_IMAGE);
    // The extension is looked up without regard to case, while the name itself keeps its capitals.
    QTest::newRow("upper-case extension")
        << u"PICTURE.GIF"_s << u"image/gif"_s << int(StatusIcon::MIME_IMAGE);
    QTest::newRow("text") << u"readme.txt"_s << u"text/plain"_s << int(StatusIcon::MIME_TEXT);
    // A colon and a backslash are ordinary characters in a Unix file name. "a\b.txt" has to stay
    // whole in FileName and must not be cut down to "b.txt".
    QTest::newRow("colon is part of the name")
        << u"12:30 meeting.gif"_s << u"image/gif"_s << int(StatusIcon::MIME_IMAGE);
    QTest::newRow("backslash is part of the name")
        << u"a\\b.txt"_s << u"text/plain"_s << int(StatusIcon::MIME_TEXT);
}

void TstAttachmentForm::entryOfAFile()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, icon);
    const QString path = file(name);
    TAttachmentForm form(*m_table);
    form.show();
    QVERIFY(form.AddFile(path));
    const QList<TSendAttachment> entries = form.attachments();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].Location, path);
    // file() puts the name directly into the files folder, so the expected name is everything
    // after the last slash of the path.
    QCOMPARE(entries[0].FileName, name);
    QCOMPARE(entries[0].MimeType, type);
    // A new entry gets its path, name and type from the file and the table. Description and
    // disposition start empty and the encoding is left on automatic.
    QCOMPARE(entries[0].Description, QString());
    QCOMPARE(entries[0].Disposition, QString());
    QCOMPARE(entries[0].Encoding, TAttachmentEncoding::Automatic);
    QCOMPARE(form.MimeTypeLB->currentText(), type);
    QCOMPARE(form.NameEdt->text(), name);
    QVERIFY(form.NameEdt->isEnabled());
    // Asks the free function for the icon of the type directly; what the row itself paints is not
    // read here.
    QCOMPARE(AttachmentTypeIcon(type).pixmap(16, 16).toImage(),
        LoadStatusIcon(StatusIcon(icon)).toImage());
    // Rows are 16 pixels high.
    QCOMPARE(form.AttList->visualItemRect(form.AttList->item(0)).height(), 16);
}

void TstAttachmentForm::duplicatesCompareExactPaths()
{
    const QString lower = file(u"report.txt"_s);
    const QString upper = file(u"Report.txt"_s);
    MessageBoxCatcher boxes;
    TAttachmentForm form(*m_table);
    QVERIFY(form.AddFile(lower));
    QVERIFY(form.AddFile(upper));
    // The repeated path also returns true. False is kept for a refusal with a message, so a caller
    // cannot tell from true that a row was added.
    QVERIFY(form.AddFile(lower));
    QCOMPARE(rowsOf(form.AttList), (QStringList { lower, upper }));
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(TAttachmentForm::isListed(form.attachments(), upper));
    // toUpper() changes the folders as well as the name, and the comparison is by exact text, so
    // the path counts as not listed.
    QVERIFY(!TAttachmentForm::isListed(form.attachments(), lower.toUpper()));
}

void TstAttachmentForm::fiftyAttachmentsAtMost()
{
    QList<TSendAttachment> entries;
    // Only 49 entries are set at once, which leaves room to see the 50th accepted and the 51st
    // refused through AddFile().
    for (int i = 1; i <= 49; ++i)
        entries << TAttachmentForm::entryForFile(*m_table, file(u"f%1.txt"_s.arg(i)));
    MessageBoxCatcher boxes;
    TAttachmentForm form(*m_table);
    form.setAttachments(entries);
    QVERIFY(form.AddFile(file(u"f50.txt"_s)));
    QCOMPARE(form.AttList->count(), 50);
    QCOMPARE(boxes.texts, QStringList());
    // A file listed already is still ignored without a word.
    QVERIFY(form.AddFile(entries[3].Location));
    QCOMPARE(boxes.texts, QStringList());
    // The 51st is refused, by every way of adding.
    const QString extra = file(u"f51.txt"_s);
    QVERIFY(!form.AddFile(extra));
    QCOMPARE(boxes.texts, QStringList { tooMany });
    // Both dropped files are over the limit, and the list still accepts the drop itself.
    QVERIFY(dropOn(form.AttList, uriList({ extra, file(u"f52.txt"_s) })));
    // One message for the drop, not one a file.
    QCOMPARE(boxes.texts, (QStringList { tooMany, tooMany }));
    QCOMPARE(form.attachments().size(), 50);
    // refusal() is static and returns the reason as text, so the rule can be asked about without a
    // form and without a message box.
    QCOMPARE(TAttachmentForm::refusal(form.attachments(), extra), tooMany);
    // Room again after a removal.
    form.AttList->setCurrentRow(0);
    // Removing one of 50 leaves 49. The file refused before now fits and goes to the end of the
    // list.
    form.RemoveAttachmentBtn->click();
    QVERIFY(form.AddFile(extra));
    QCOMPARE(form.attachments().size(), 50);
    QCOMPARE(form.attachments().constLast().Location, extra);
}

void TstAttachmentForm::pathOver255BytesRefused_data()
{
    QTest::addColumn<QString>("tail"); // the last characters of the path
    QTest::addColumn<int>("bytes"); // the path's length in UTF-8
    QTest::addColumn<bool>("refused");

    QTest::newRow("255 bytes fit") << u"x.txt"_s << 255 << false;
    QTest::newRow("256 bytes refused") << u"x.txt"_s << 256 << true;
    // The letter is one character but two bytes in UTF-8. The 256-byte row below has only 255
    // characters, so a check that counted characters would let it through.
    QTest::newRow("two-byte letter ends at 255") << u"\u00e9.txt"_s << 255 << false;
    QTest::newRow("two-byte letter over 255 by one") << u"\u00e9.txt"_s << 256 << true;
    // Two characters of three bytes each: 258 bytes but 254 characters, again over the limit only
    // when bytes are counted.
    QTest::newRow("three-byte characters over 255") << u"\u65e5\u672c.txt"_s << 258 << true;
}

void TstAttachmentForm::pathOver255BytesRefused()
{
    QFETCH(QString, tail);
    QFETCH(int, bytes);
    QFETCH(bool, refused);
    // A path of the asked length: folders of "d" and a padded last name.
    QString path = u"/tmp/"_s;
    // The filler is one byte a character, which makes the length exact. For 255 bytes with the
    // tail "x.txt" it is 255 - 5 - 5 = 245 letters.
    const int fill = bytes - int(path.toUtf8().size()) - int(tail.toUtf8().size());
    QVERIFY(fill > 0);
    path += QString(fill, u'n') + tail;
    QCOMPARE(path.toUtf8().size(), bytes);

    MessageBoxCatcher boxes;
    TAttachmentForm form(*m_table);
    // No file is created at this path. AddFile() does not need one, unlike a drop, so the length
    // alone decides the result here.
    QCOMPARE(form.AddFile(path), !refused);
    QCOMPARE(form.AttList->count(), refused ? 0 : 1);
    QCOMPARE(boxes.texts,
        refused ? QStringList { TAttachmentForm::pathTooLongText(path) } : QStringList());
    if (refused) {
        // Reading element 0 relies on the comparison above: it leaves the test unless exactly one
        // message was shown.
        QVERIFY(boxes.texts[0].contains(u"longer than 255 bytes"_s));
        QVERIFY(boxes.texts[0].endsWith(path));
    }
}

void TstAttachmentForm::editsBelongToTheirRow_data()
{
    QTest::addColumn<QString>("field"); // the object name of the field edited
    QTest::addColumn<bool>("byClick"); // the next row picked by a mouse click, else the keyboard

    QTest::newRow("name, click") << u"NameEdt"_s << true;
    QTest::newRow("description, click") << u"DescriptionEdt"_s << true;
    QTest::newRow("name, selection by keyboard") << u"NameEdt"_s << false;
    QTest::newRow("type, click") << u"MimeTypeLB"_s << true;
}

void TstAttachmentForm::editsBelongToTheirRow()
{
    QFETCH(QString, field);
    QFETCH(bool, byClick);
    const QString first = file(u"first.txt"_s);
    const QString second = file(u"second.gif"_s);
    TAttachmentForm form(*m_table);
    form.show();
    // A widget gets the keyboard focus only in the active window, and the test depends on the
    // edited field really having it.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.AddFile(first));
    QVERIFY(form.AddFile(second));
    form.AttList->setCurrentRow(0);
    QCOMPARE(form.LocationEdt->text(), first);

    auto *edit = form.findChild<QWidget *>(field);
    QVERIFY(edit);
    edit->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    if (auto *line = qobject_cast<QLineEdit *>(edit)) {
        // With the old text selected, typing replaces it, so the expected value is exactly
        // "edited".
        line->selectAll();
        QTest::keyClicks(line, u"edited"_s);
    } else {
        form.MimeTypeLB->setCurrentIndex(form.MimeTypeLB->findText(u"application/pdf"_s));
    }
    // Pick the other row while the field still has the focus.
    if (byClick) {
        const QRect r = form.AttList->visualItemRect(form.AttList->item(1));
        QTest::mouseClick(form.AttList->viewport(), Qt::LeftButton, {}, r.center());
    } else {
        form.AttList->setCurrentRow(1);
    }
    QCOMPARE(form.AttList->currentRow(), 1);
    // The fields show the second entry, unchanged.
    QCOMPARE(form.LocationEdt->text(), second);
    QCOMPARE(form.NameEdt->text(), u"second.gif"_s);
    QCOMPARE(form.DescriptionEdt->text(), QString());
    QCOMPARE(form.MimeTypeLB->currentText(), u"image/gif"_s);

    const QList<TSendAttachment> entries = form.attachments();
    // A fresh entry with just the edited field changed is compared as a whole, which also shows
    // that the other fields of the row were left alone.
    TSendAttachment expectFirst = TAttachmentForm::entryForFile(*m_table, first);
    if (field == u"NameEdt")
        expectFirst.FileName = u"edited"_s;
    else if (field == u"DescriptionEdt")
        expectFirst.Description = u"edited"_s;
    else
        expectFirst.MimeType = u"application/pdf"_s;
    QCOMPARE(entries[0], expectFirst);
    QCOMPARE(entries[1], TAttachmentForm::entryForFile(*m_table, second));
    // The row draws the stored name and type.
    QCOMPARE(form.AttList->item(0)->text(), first);
}

void TstAttachmentForm::fieldsFollowTheSelection()
{
    // A name changed and then OK pressed with Return (no field left) is kept, and so is a
    // name changed before the row is removed from the selection by a click on the empty list.
    const QString a = file(u"a.txt"_s);
    TAttachmentForm form(*m_table);
    form.setAttachments({ TAttachmentForm::entryForFile(*m_table, a) });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AttList->setCurrentRow(0);
    QVERIFY(form.NameEdt->isEnabled());
    form.NameEdt->setText(u"renamed.txt"_s);
    // setText() emits textChanged but not editingFinished, and Return in the name field finishes
    // only that field. The description therefore has to reach the entry without such a signal.
    form.DescriptionEdt->setText(u"the notes"_s);
    QTest::keyClick(form.NameEdt, Qt::Key_Return);
    // Accepting only hides the dialog; the form object lives on, and the checks below keep using
    // it.
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.attachments()[0].FileName, u"renamed.txt"_s);
    QCOMPARE(form.attachments()[0].Description, u"the notes"_s);

    // With the selection cleared the fields are emptied and disabled; the entry keeps its texts.
    form.AttList->clearSelection();
    QCOMPARE(form.NameEdt->text(), QString());
    QVERIFY(!form.NameEdt->isEnabled());
    QVERIFY(!form.NewTypeBtn->isEnabled());
    QCOMPARE(form.MimeTypeLB->currentIndex(), -1);
    // The emptied fields must not be written back: with nothing selected they belong to no entry.
    QCOMPARE(form.attachments()[0].FileName, u"renamed.txt"_s);

    // A type that is not in the table leaves the drop-down without a selection, and the
    // entry keeps it when a field is left.
    TSendAttachment odd = TAttachmentForm::entryForFile(*m_table, a);
    odd.MimeType = u"x-odd/kind"_s;
    form.setAttachments({ odd });
    form.AttList->setCurrentRow(0);
    QCOMPARE(form.MimeTypeLB->currentIndex(), -1);
    // A drop-down without a selection means "no change" for the entry, not an empty type.
    QCOMPARE(form.attachments()[0].MimeType, u"x-odd/kind"_s);
    // A type in other letter case is found.
    odd.MimeType = u"IMAGE/GIF"_s;
    form.setAttachments({ odd });
    form.AttList->setCurrentRow(0);
    // The drop-down shows the spelling of the table, whatever the case in the entry.
    QCOMPARE(form.MimeTypeLB->currentText(), u"image/gif"_s);
}

void TstAttachmentForm::emptyDescriptionStaysEmpty()
{
    const QString a = file(u"plain.txt"_s);
    const QString b = file(u"described.txt"_s);
    std::optional<QList<TSendAttachment>> result;
    {
        // choose() blocks until its dialog is closed, so the steps have to be set up before the
        // call. The step is handed the open dialog and must close it.
        ModalScript script({ [&](QWidget *modal) {
            auto *form = qobject_cast<TAttachmentForm *>(modal);
            QVERIFY(form);
            QVERIFY(form->AddFile(a));
            QVERIFY(form->AddFile(b));
            // AddFile() selects the row it adds, so this text goes to the second file and the
            // first one stays without a description.
            form->DescriptionEdt->setText(u"two lines"_s);
            form->BitBtn1->click();
        } });
        result = TAttachmentForm::choose(nullptr, *m_table, {});
        // No step left over proves that the dialog did open and the checks inside were reached.
        // The scope then ends this script before the next one is made.
        QCOMPARE(script.stepsLeft(), 0);
    }
    QVERIFY(result);
    QCOMPARE(result->size(), 2);
    QCOMPARE(result->at(0).Description, QString());
    QCOMPARE(result->at(1).Description, u"two lines"_s);
    // What a drop-down of attachments draws.
    QCOMPARE(AttachmentRowText(result->at(0)), u"plain.txt (None)"_s);
    QCOMPARE(AttachmentRowText(result->at(1)), u"described.txt (two lines)"_s);
    // Opened again, the empty description shows empty, not as "None".
    ModalScript again({ [&](QWidget *modal) {
        auto *form = qobject_cast<TAttachmentForm *>(modal);
        QVERIFY(form);
        form->AttList->setCurrentRow(0);
        QCOMPARE(form->DescriptionEdt->text(), QString());
        form->BitBtn1->click();
    } });
    const auto second = TAttachmentForm::choose(nullptr, *m_table, *result);
    QCOMPARE(again.stepsLeft(), 0);
    QVERIFY(second);
    // Opening the dialog and pressing OK without an edit has to return equal entries, even though
    // a row was selected in between.
    QCOMPARE(*second, *result);
}

void TstAttachmentForm::newTypeForTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");

    // The proposal is "x-" followed by the extension, without the dot.
    QTest::newRow("xyz proposes x-xyz") << u"data.xyz"_s << u"x-xyz"_s;
    QTest::newRow("no extension proposes nothing") << u"Makefile"_s << QString();
    // Only the part after the last dot counts: "zst", not "tar.zst".
    QTest::newRow("last extension") << u"backup.tar.zst"_s << u"x-zst"_s;
}

void TstAttachmentForm::newTypeForTheFile()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    const QString path = file(name);
    const int before = m_table->Count();
    TAttachmentForm form(*m_table);
    form.show();
    QVERIFY(form.AddFile(path));
    const QString oldType = form.attachments()[0].MimeType;

    QString seenMajor;
    QString seenMinor;
    // Held by pointer so that it can be destroyed before the second script of this test is
    // created.
    auto script = std::make_unique<ModalScript>(QList<ModalScript::Step> { [&](QWidget *modal) {
        auto *dialog = qobject_cast<TNewMimeTypeForm *>(modal);
        QVERIFY(dialog);
        // The proposals are noted before the step overwrites them, and compared once the dialog
        // has closed.
        seenMajor = dialog->MajorLB->currentText();
        seenMinor = dialog->MinorEdt->text();
        dialog->MajorLB->setCurrentIndex(dialog->MajorLB->findText(u"text"_s));
        dialog->MinorEdt->setText(u"x-mine"_s);
        // The extension differs from those of the test files, so the entry can get the new type
        // only through the selection in the drop-down, not by a lookup of its extension.
        dialog->ExtensionEdt->setText(u"min"_s);
        dialog->DescriptionEdt->setText(u"My own text"_s);
        dialog->BitBtn1->click();
    } });
    form.NewTypeBtn->click();
    QCOMPARE(script->stepsLeft(), 0);
    script.reset();
    QCOMPARE(seenMajor, u"application"_s);
    QCOMPARE(seenMinor, proposed);

    // The table has the new type, without a program, and the list shows and selects it.
    QCOMPARE(m_table->Count(), before + 1);
    const TMimeEntry added = m_table->GetEntry(m_table->IndexOfType(u"text/x-mine"_s));
    QCOMPARE(added.MimeType, u"text/x-mine"_s);
    QCOMPARE(added.Extension, u"min"_s);
    QCOMPARE(added.Description, u"My own text"_s);
    QCOMPARE(added.Application, QString());
    QVERIFY(!added.Defined);
    QCOMPARE(form.MimeTypeLB->currentText(), u"text/x-mine"_s);
    // Equal counts show that the list was filled anew and not extended with doubles.
    QCOMPARE(form.MimeTypeLB->count(), m_table->Count());
    // The entry takes it once the drop-down is left (here: OK).
    QCOMPARE(form.attachments()[0].MimeType, u"text/x-mine"_s);
    // Makes sure the type did change; otherwise the check above could pass without the dialog
    // having had any effect.
    QVERIFY(oldType != u"text/x-mine"_s);

    // Cancel adds nothing.
    ModalScript cancel({ [](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); } });
    form.NewTypeBtn->click();
    QCOMPARE(cancel.stepsLeft(), 0);
    QCOMPARE(m_table->Count(), before + 1);
}

void TstAttachmentForm::removeMiddleKeepsOthers()
{
    QList<TSendAttachment> entries;
    for (const QString &n : { u"one.txt"_s, u"two.gif"_s, u"three.pdf"_s }) {
        TSendAttachment e = TAttachmentForm::entryForFile(*m_table, file(n));
        e.Description = u"about "_s + n;
        // A fresh entry has an empty disposition, so a form that rebuilt its entries from the
        // files would lose this value and fail the comparison below.
        e.Disposition = u"inline"_s;
        entries << e;
    }
    TAttachmentForm form(*m_table);
    form.show();
    form.setAttachments(entries);
    QCOMPARE(rowsOf(form.AttList), locations(entries));
    // setAttachments() leaves no row selected, so there is nothing for the button to act on.
    form.RemoveAttachmentBtn->click(); // no row selected: nothing
    QCOMPARE(form.attachments().size(), 3);
    form.AttList->setCurrentRow(1);
    form.RemoveAttachmentBtn->click();
    QCOMPARE(form.attachments(), (QList<TSendAttachment> { entries[0], entries[2] }));
    QCOMPARE(rowsOf(form.AttList), (QStringList { entries[0].Location, entries[2].Location }));
    // The selection does not move to the neighbour, so a second click on the button cannot remove
    // another file by accident.
    QVERIFY(form.AttList->selectedItems().isEmpty());
    QCOMPARE(form.LocationEdt->text(), QString());
    QVERIFY(!form.NameEdt->isEnabled());
}

void TstAttachmentForm::viewStartsTheTypesProgram()
{
    RecordingProgram viewer(m_dir->filePath(u"text viewer"_s));
    m_table->SetApplication(u"text/plain"_s, viewer.path());
    // The name holds a space, a semicolon and "$(x)", which a shell would split or expand. The
    // program has to receive the path as one unchanged argument.
    const QString a = file(u"notes; $(x).txt"_s, "hello");
    const QString b = file(u"other.txt"_s);
    MessageBoxCatcher boxes;
    TAttachmentForm form(*m_table);
    form.show();
    form.ViewAttachmentBtn->click(); // no row: nothing
    QVERIFY(form.AddFile(a));
    QVERIFY(form.AddFile(b));
    form.AttList->setCurrentRow(0);
    form.ViewAttachmentBtn->click();
    // The program runs as a process of its own, so its call is recorded some time after the click.
    QTRY_COMPARE(viewer.calls().size(), 1);
    QCOMPARE(viewer.calls().constFirst(), QStringList { a });
    QCOMPARE(boxes.texts, QStringList());

    // A viewer that cannot start is told as the viewer launching tells it.
    RecordingProgram broken(m_dir->filePath(u"broken"_s), false);
    m_table->SetApplication(u"text/plain"_s, broken.path());
    // The second file is text/plain as well, so it meets the program just set for that type.
    form.AttList->setCurrentRow(1);
    form.ViewAttachmentBtn->click();
    QTRY_COMPARE(
        boxes.texts, QStringList { u"An error occured while launching the viewer application."_s });
    // The count is still one: the earlier program is not used as a substitute when the new one
    // fails to start.
    QCOMPARE(viewer.calls().size(), 1);
}

void TstAttachmentForm::chooseHandsBackTheList()
{
    QList<TSendAttachment> current;
    for (const QString &n : { u"one.txt"_s, u"two.gif"_s })
        current << TAttachmentForm::entryForFile(*m_table, file(n));
    current[1].Description = u"picture"_s;
    const QString added = file(u"three.pdf"_s);

    // Cancel after changes: nothing comes back.
    {
        ModalScript cancel({ [&](QWidget *modal) {
            auto *form = qobject_cast<TAttachmentForm *>(modal);
            QVERIFY(form);
            QCOMPARE(rowsOf(form->AttList), locations(current));
            QVERIFY(form->AddFile(added));
            form->BitBtn2->click();
        } });
        // An empty optional stands for Cancel. It differs from an empty list, which would mean OK
        // with no attachments.
        QVERIFY(!TAttachmentForm::choose(nullptr, *m_table, current));
        QCOMPARE(cancel.stepsLeft(), 0);
    }

    // OK: the changed list in its order.
    ModalScript ok({ [&](QWidget *modal) {
        auto *form = qobject_cast<TAttachmentForm *>(modal);
        QVERIFY(form);
        // The dialog opens with no row selected, even when it is given entries.
        QVERIFY(form->AttList->selectedItems().isEmpty());
        form->AttList->setCurrentRow(0);
        form->RemoveAttachmentBtn->click();
        QVERIFY(form->AddFile(added));
        // The added file is the selected row here, so the new name goes to it and not to the entry
        // that was kept.
        form->NameEdt->setText(u"report.pdf"_s);
        form->BitBtn1->click();
    } });
    const auto result = TAttachmentForm::choose(nullptr, *m_table, current);
    QCOMPARE(ok.stepsLeft(), 0);
    QVERIFY(result);
    TSendAttachment third = TAttachmentForm::entryForFile(*m_table, added);
    third.FileName = u"report.pdf"_s;
    // Of one.txt and two.gif the first was removed and three.pdf was added at the end. The kept
    // entry still has its description "picture", and the new one differs from a fresh entry only
    // in its name.
    QCOMPARE(*result, (QList<TSendAttachment> { current[1], third }));
}

void TstAttachmentForm::screenshotWithTwoAttachments()
{
    file(u"holiday.gif"_s);
    file(u"letter.txt"_s);
    // Not attached; it is there so that the file list shows a file besides the two attachments.
    file(u"budget.pdf"_s);
    TAttachmentForm form(*m_table);
    TSendAttachment gif
        = TAttachmentForm::entryForFile(*m_table, m_dir->filePath(u"files/holiday.gif"_s));
    gif.Description = u"Us at the sea"_s;
    form.setAttachments(
        { gif, TAttachmentForm::entryForFile(*m_table, m_dir->filePath(u"files/letter.txt"_s)) });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.setFolder(m_dir->filePath(u"files"_s));
    waitForFiles(form, 3);
    form.AttList->setCurrentRow(0);
    // Let the folder tree load and scroll to the folder.
    QTest::qWait(300);
    form.DirectoryListBox1->scrollTo(form.DirectoryListBox1->currentIndex());
    QTest::qWait(100);
    // grab() has the form paint itself into a pixmap, so other windows on the screen do not get
    // into the picture.
    const QImage shot = form.grab().toImage();
    QVERIFY(!shot.isNull());
    // Without the variable the picture goes to the current directory. The folder has to exist
    // already, as save() does not create it and the test would fail.
    const QString dir = qEnvironmentVariable("MAVREL_SCREENSHOT_DIR", QDir::currentPath());
    const QString out = QDir(dir).filePath(u"attachmentchooser.png"_s);
    QVERIFY(shot.save(out, "PNG"));
    qInfo("screenshot: %s", qPrintable(out));
}

// Creates the QApplication that the widgets need and runs the slots. The .moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstAttachmentForm)
#include "tst_attachmentform.moc"
