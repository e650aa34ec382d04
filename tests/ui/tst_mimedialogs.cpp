// The MIME type editor and its type dialog, the viewer prompt, viewing attachments with
// recording fake viewers, and the program chooser.

#include "core/mime/mimeattachment.h"
#include "core/mime/mimemanager.h"
#include "core/mime/outgoingmessage.h"
#include "core/store/attachments.h"
#include "filebytes.h"
#include "modalscript.h"
#include "recordingprogram.h"
#include "ui/main/statusicons.h"
#include "ui/mime/mimeeditor.h"
#include "ui/mime/mimelaunch.h"
#include "ui/mime/programchooser.h"
#include "ui/setup/optionsform.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Compared character for character with the message boxes that ModalScript records, so a change to
// the program's wording has to be repeated here.
const QString launchError = u"An error occured while launching the viewer application."_s;
const QString invalidApp = u"An invalid or no application was selected."_s;

// Casts the modal window to the type a step expects. For another window it warns with the real
// class name and returns null, so a step that goes on to use the result has to test it first.
// modal itself must not be null, because the warning reads its meta object.
template<typename T> T *as(QWidget *modal)
{
    auto *w = qobject_cast<T *>(modal);
    if (!w)
        qWarning("unexpected modal window %s", modal->metaObject()->className());
    return w;
}

// A step that fills the type dialog and presses OK.
ModalScript::Step typeDialog(
    int major, const QString &minor, const QString &extension, const QString &description)
{
    // The step runs later, when the dialog is up, so the captures are copies: the reference
    // parameters may refer to temporaries that are gone by then.
    return [=](QWidget *modal) {
        if (auto *form = as<TNewMimeTypeForm>(modal)) {
            // A major of -2 leaves the combo box as the dialog preset it, while -1 would clear the
            // selection. Thus editorEdit passes -2 to keep "image", and editorNew passes 2, the
            // index at which it expects "image".
            if (major >= -1)
                form->MajorLB->setCurrentIndex(major);
            form->MinorEdt->setText(minor);
            form->ExtensionEdt->setText(extension);
            form->DescriptionEdt->setText(description);
            form->BitBtn1->click();
        } else {
            // An unexpected window is closed so that it does not stay up waiting for input that no
            // step will give.
            modal->close();
        }
    };
}

// A step that types path into the program chooser and presses OK.
ModalScript::Step choose(const QString &path)
{
    // OK does not always close the chooser: when the path is refused the window stays, and
    // promptChoosesProgram relies on that to try again with the next step.
    return [=](QWidget *modal) {
        if (auto *chooser = as<TProgramChooser>(modal)) {
            chooser->FileNameEdt->setText(path);
            chooser->OkBtn->click();
        } else {
            modal->close();
        }
    };
}

// A step that works on the viewer prompt.
ModalScript::Step prompt(std::function<void(TMimeLaunchForm *)> work)
{
    // Checks the window type once, so work always receives a valid form. The function object is
    // copied into the step and lives as long as the step does; whatever it captured by reference
    // must still exist when the prompt appears.
    return [=](QWidget *modal) {
        if (auto *form = as<TMimeLaunchForm>(modal))
            work(form);
        else
            modal->close();
    };
}

// A step that puts program into the viewer prompt and presses OK.
ModalScript::Step acceptProgram(const QString &program)
{
    // The field is read-only for the user, but setText still changes it. This lets a test put in a
    // program without going through the chooser.
    return prompt([program](TMimeLaunchForm *form) {
        form->ApplicationEdt->setText(program);
        form->BitBtn1->click();
    });
}

// Finds the first row that starts with prefix. Rows read type|extension|program|number, so callers
// end the prefix with a bar: "image/gif|" cannot match a longer type name that merely begins with
// image/gif. Without a match the result is -1, which setCurrentRow takes as no selection.
int rowOf(const TMimeEditor &editor, const QString &prefix)
{
    const QStringList rows = editor.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

// Runs the dialogs against a real table file in a temporary folder. A test queues steps in a
// ModalScript, then clicks a button or calls a view function; the steps work the modal windows in
// order while that call is still running, and message box texts collect in script.texts.
// Afterwards the test checks the table, the file on disk and the calls noted by the fake programs.
class TstMimeDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // table changes made by another.
    void init();

    void editorRows();
    void editorNew();
    void editorEdit();
    void editorEditUnknownMajor();
    // Qt Test pairs the functions by name: editorDelete_data fills the rows, then editorDelete
    // runs once for each of them and reads its row with QFETCH.
    void editorDelete_data();
    void editorDelete();
    void editorBrowse();
    void editorFullTable();

    void viewDefinedType();
    void viewNamesArriveWhole_data();
    void viewNamesArriveWhole();
    void promptChoosesProgram();
    void promptRefusesNonPrograms_data();
    void promptRefusesNonPrograms();
    void promptUnknownType();
    void promptFirstEntryAsksEveryTime();
    void promptTextLength();
    void desktopDefaultThroughXdgOpen();

    void chooserListsEverything();
    void chooserRefusesNonPrograms();

    void typeIcons();
    void screenshots();

private:
    // Builds a path in the current test's folder without creating anything there. It needs m_dir,
    // so it can be used only once init has made the folder.
    QString path(const QString &name) const { return m_dir->path() + u'/' + name; }
    // Declared before m_table, so that at destruction the table goes first and the folder holding
    // its file afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMimeManager> m_table;
};

void TstMimeDialogs::init()
{
    // The old table goes before the next line replaces m_dir, since that assignment deletes the
    // previous folder together with the mime.def the table was using.
    m_table.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The desktop's defaults and the view folder of this test only.
    QDir().mkpath(path(u"data"_s));
    QDir().mkpath(path(u"config"_s));
    // The XDG base directory specification asks for a runtime folder that only its owner can
    // enter, and mkpath alone would leave the mode to the umask; hence the chmod to 0700 that
    // follows.
    QDir().mkpath(path(u"run"_s));
    ::chmod(QFile::encodeName(path(u"run"_s)).constData(), 0700);
    // The variables are set before the table is made, and child processes such as xdg-open and
    // xdg-mime inherit them. They stay set after the test, until the next init points them at a
    // new folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(u"data"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(u"run"_s)));
    // No mime.def exists in the fresh folder, so the table starts with its 23 built-in entries.
    // The counts in the tests below build on that number.
    m_table = std::make_unique<TMimeManager>(path(u"mime.def"_s));
}

void TstMimeDialogs::editorRows()
{
    // Mixed case on purpose: the editor's rows and its program label are expected to show this
    // path in lower case.
    m_table->SetApplication(u"image/gif"_s, u"/Opt/GifView"_s);
    TMimeEditor editor(*m_table);
    QCOMPARE(editor.windowTitle(), u"Mime Types"_s);
    QCOMPARE(editor.Header->sectionSize(0), 200);
    QCOMPARE(editor.Header->sectionSize(1), 70);
    const QStringList rows = editor.rows();
    QCOMPARE(rows.size(), 23);
    // Sorting a copy with QString's own comparison, which goes by code unit and not by locale,
    // fixes the order the editor has to keep.
    QStringList sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(rows, sorted);
    // An entry without a program keeps its empty field between two bars, and the last field is the
    // number of the entry in the table: this one is entry 15 although it stands in the first row.
    QCOMPARE(rows.constFirst(), u"application/msword|doc||15"_s);
    QVERIFY(rows.contains(u"image/gif|gif|/opt/gifview|2"_s));
    // The first row is selected and shown.
    QCOMPARE(editor.ListBox->currentRow(), 0);
    QCOMPARE(editor.MIMEType->text(), u"application/msword"_s);
    QCOMPARE(editor.Description->text(), u"Microsoft Word Document"_s);
    QCOMPARE(editor.Extension->text(), u"doc"_s);
    // A click shows the entry; the program in lower case.
    editor.ListBox->setCurrentRow(rowOf(editor, u"image/gif|"_s));
    QCOMPARE(editor.MIMEType->text(), u"image/gif"_s);
    QCOMPARE(editor.MIMEApplication->text(), u"/opt/gifview"_s);
    // The number in the table, not the row. It stays 2 wherever sorting puts the entry, and it is
    // what GetEntry takes.
    QCOMPARE(editor.selectedNumber(), 2);
}

void TstMimeDialogs::editorNew()
{
    TMimeEditor editor(*m_table);
    ModalScript script;
    // OK without a minor type is refused, and the dialog stays.
    script.add([](QWidget *modal) {
        auto *form = as<TNewMimeTypeForm>(modal);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), u"Define new MIME type"_s);
        QCOMPARE(form->MajorLB->currentText(), u"application"_s);
        QCOMPARE(form->MinorEdt->text(), QString());
        QCOMPARE(form->MinorEdt->maxLength(), 25);
        QCOMPARE(form->DescriptionEdt->maxLength(), 30);
        QCOMPARE(form->ExtensionEdt->maxLength(), 3);
        form->BitBtn1->click();
        // The click has already shown the refusal and had it answered by the script, so what is
        // checked here is the dialog after the message has gone.
        QVERIFY(form->isVisible());
        QCOMPARE(form->focusWidget(), form->MinorEdt);
    });
    // Works on the same dialog as the first step, which is still open after the refusal. One click
    // on New therefore uses up both steps.
    script.add(typeDialog(2, u"png"_s, u"png"_s, u"Portable Network Graphics"_s));
    editor.NewBtn->click();
    QCOMPARE(script.texts, QStringList { u"You must specify a MIME minor type"_s });
    QCOMPARE(script.stepsLeft(), 0);
    // The 23 built-in entries and the new one, which is appended as number 24 whatever its place
    // in the sorted list.
    QCOMPARE(m_table->Count(), 24);
    const TMimeEntry added = m_table->GetEntry(24);
    QCOMPARE(added.MimeType, u"image/png"_s);
    QCOMPARE(added.Extension, u"png"_s);
    QCOMPARE(added.Description, u"Portable Network Graphics"_s);
    // The type dialog asks for no program, so a new type begins without one and is not marked as
    // defined.
    QVERIFY(!added.Defined);
    QCOMPARE(added.Application, QString());
    // At its alphabetical place with an empty program, and on disk already.
    const int row = rowOf(editor, u"image/png|"_s);
    QCOMPARE(editor.rows().at(row), u"image/png|png||24"_s);
    QVERIFY(editor.rows().at(row - 1) < editor.rows().at(row));
    // The file is a plain run of records of 333 bytes with nothing before or after them: 24
    // entries make 7992 bytes.
    QCOMPARE(readAll(path(u"mime.def"_s)).size(), 24 * 333);

    // Cancel adds nothing.
    ModalScript cancel({ [](QWidget *modal) { as<TNewMimeTypeForm>(modal)->BitBtn2->click(); } });
    editor.NewBtn->click();
    QCOMPARE(m_table->Count(), 24);
}

void TstMimeDialogs::editorEdit()
{
    m_table->SetApplication(u"image/gif"_s, u"/usr/bin/gifview"_s);
    TMimeEditor editor(*m_table);
    editor.ListBox->setCurrentRow(rowOf(editor, u"image/gif|"_s));
    {
        // The block ends this script before the second edit sets up its own, so the two do not
        // compete for the same dialog.
        ModalScript script;
        script.add([](QWidget *modal) {
            auto *form = as<TNewMimeTypeForm>(modal);
            QCOMPARE(form->MajorLB->currentText(), u"image"_s);
            QCOMPARE(form->MinorEdt->text(), u"gif"_s);
            QCOMPARE(form->ExtensionEdt->text(), u"gif"_s);
            QCOMPARE(form->DescriptionEdt->text(), u"CIS Graphic Interchange Format"_s);
            form->DescriptionEdt->setText(u"Animated pictures"_s);
            form->BitBtn1->click();
        });
        editor.EditBtn->click();
    }
    // Same type and extension: the entry itself, with its program and mark.
    QCOMPARE(m_table->Count(), 23);
    // Still number 2: an edit that keeps type and extension replaces the entry in place, and the
    // count does not grow.
    TMimeEntry gif = m_table->GetEntry(2);
    QCOMPARE(gif.Description, u"Animated pictures"_s);
    QVERIFY(gif.Defined);
    QCOMPARE(gif.Application, u"/usr/bin/gifview"_s);

    // Another extension: a new entry beside the old one.
    editor.ListBox->setCurrentRow(rowOf(editor, u"image/gif|"_s));
    {
        // Minor type and description repeat what is there and -2 keeps the major type, so the
        // extension alone differs, gfa instead of gif.
        ModalScript script({ typeDialog(-2, u"gif"_s, u"gfa"_s, u"Animated pictures"_s) });
        editor.EditBtn->click();
    }
    // Type and extension together identify an entry. The pair image/gif with gfa is new, so it
    // becomes entry 24 and takes the program over from the entry being edited, while entry 2 keeps
    // its gif.
    QCOMPARE(m_table->Count(), 24);
    QCOMPARE(m_table->GetEntry(24).Extension, u"gfa"_s);
    QCOMPARE(m_table->GetEntry(24).Application, u"/usr/bin/gifview"_s);
    QCOMPARE(m_table->GetEntry(2).Extension, u"gif"_s);
}

void TstMimeDialogs::editorEditUnknownMajor()
{
    TMimeEntry odd;
    // The major type "model" is not among the dialog's choices, which is the case this test needs;
    // the entry becomes number 24.
    odd.MimeType = u"model/vrml"_s;
    odd.Extension = u"wrl"_s;
    QVERIFY(m_table->AddOrReplace(odd));
    TMimeEditor editor(*m_table);
    editor.ListBox->setCurrentRow(rowOf(editor, u"model/vrml|"_s));
    ModalScript script;
    script.add([](QWidget *modal) {
        auto *form = as<TNewMimeTypeForm>(modal);
        // Nothing is selected, so the combo box has no text from which the type could be rebuilt.
        // The editor has to take the major part from the entry itself.
        QCOMPARE(form->MajorLB->currentIndex(), -1);
        form->DescriptionEdt->setText(u"World"_s);
        form->BitBtn1->click();
    });
    editor.EditBtn->click();
    // Not chosen: the major type stays what it was.
    QCOMPARE(m_table->GetEntry(24).MimeType, u"model/vrml"_s);
    QCOMPARE(m_table->GetEntry(24).Description, u"World"_s);
}

void TstMimeDialogs::editorDelete_data()
{
    // The row column is a prefix for rowOf, and count is the number of entries expected after the
    // question has been answered.
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("count");
    QTest::newRow("last built-in entry, yes: gone") << u"audio/x-wave|"_s << true << 22;
    QTest::newRow("answer no: stays") << u"audio/x-wave|"_s << false << 23;
    // These two rows answer yes and still expect 23 entries: the question is asked, but the entry
    // stays in the table.
    QTest::newRow("entry 5 is kept") << u"message/rfc822|"_s << true << 23;
    QTest::newRow("entry 22 is kept") << u"video/x-msvideo|"_s << true << 23;
}

void TstMimeDialogs::editorDelete()
{
    QFETCH(QString, row);
    QFETCH(bool, yes);
    QFETCH(int, count);
    TMimeEditor editor(*m_table);
    editor.ListBox->setCurrentRow(rowOf(editor, row));
    ModalScript script;
    // The script gives this answer to the confirmation box. No step is queued, because a message
    // box is handled by the answer and not by a step.
    script.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    editor.DeleteBtn->click();
    QCOMPARE(script.texts, QStringList { u"Delete the selected MIME type?"_s });
    QCOMPARE(m_table->Count(), count);
    QCOMPARE(editor.rows().size(), count);
    // The row must still be found exactly when nothing was deleted. A count of 23 stands for that
    // case and 22 for the other.
    QCOMPARE(rowOf(editor, row) >= 0, count == 23);
    // Also holds where nothing was deleted: the file then has all 23 records, 7659 bytes, and
    // after a deletion 22 records, 7326 bytes.
    QCOMPARE(readAll(path(u"mime.def"_s)).size(), count * 333);
}

void TstMimeDialogs::editorBrowse()
{
    RecordingProgram viewer(path(u"pdf viewer"_s));
    TMimeEditor editor(*m_table);
    editor.ListBox->setCurrentRow(rowOf(editor, u"application/pdf|"_s));
    ModalScript script;
    // Closing the chooser without a choice must leave the type undefined.
    script.add([](QWidget *modal) {
        QCOMPARE(modal->windowTitle(), u"Select a viewer application"_s);
        modal->close();
    });
    editor.BrowseBtn->click();
    QVERIFY(!m_table->IsDefined(u"application/pdf"_s));

    editor.ListBox->setCurrentRow(rowOf(editor, u"application/pdf|"_s));
    script.add(choose(viewer.path()));
    editor.BrowseBtn->click();
    QVERIFY(m_table->IsDefined(u"application/pdf"_s));
    QCOMPARE(m_table->ApplicationOfType(u"application/pdf"_s), viewer.path());
    QCOMPARE(m_table->Count(), 23);
    // The whole expected row is lowered because the editor shows it so, and the temporary folder's
    // name may contain capitals. The table itself keeps the path's case, as the comparison before
    // this one shows.
    QVERIFY(
        editor.rows().contains((u"application/pdf|pdf|"_s + viewer.path() + u"|14"_s).toLower()));
}

void TstMimeDialogs::editorFullTable()
{
    // Fills the numbers from 24 up to the limit, 1977 entries. Each type name contains its number,
    // so each call adds an entry and none replaces another.
    for (int i = m_table->Count() + 1; i <= TMimeManager::MaxEntries; ++i) {
        TMimeEntry e;
        e.MimeType = u"x-test/t"_s + QString::number(i);
        m_table->AddOrReplace(e);
    }
    QCOMPARE(m_table->Count(), 2000);
    TMimeEditor editor(*m_table);
    // The dialog accepts this input, since a minor type is given. It is the table that has no
    // room, so the message comes after the dialog's OK.
    ModalScript script({ typeDialog(4, u"one-more"_s, {}, {}) });
    editor.NewBtn->click();
    QCOMPARE(script.texts,
        QStringList { u"The table holds 2000 MIME types, as many as it can; delete one before "
                      "adding another."_s });
    QCOMPARE(m_table->Count(), 2000);
}

void TstMimeDialogs::viewDefinedType()
{
    RecordingProgram viewer(path(u"gif viewer"_s));
    m_table->SetApplication(u"image/gif"_s, viewer.path());
    TAttachmentManager store(path(u"home"_s));
    TMIMEAttachment a;
    a.FileName = u"picture.gif"_s;
    a.ContentType = u"image/gif"_s;
    // Attachment numbers start at 1, and the call also fills in a.Location, the place where the
    // stored content is then written.
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "GIF89a"));
    QWidget parent;
    ModalScript script;
    ViewStoredAttachment(&parent, store, *m_table, 1);
    ViewStoredAttachment(&parent, store, *m_table, 1);
    QCOMPARE(script.texts, QStringList());
    // The viewers are separate processes that note their calls a little later, so the check is
    // repeated until both have arrived or the time runs out.
    QTRY_COMPARE(viewer.calls().size(), 2);
    // Two views, two copies of their own, each 0600 in the 0700 view folder, and both to be
    // deleted at close-down.
    QStringList files;
    for (const QStringList &call : viewer.calls()) {
        // One argument for each call: the file name must reach the viewer undivided and with
        // nothing beside it.
        QCOMPARE(call.size(), 1);
        files << call.constFirst();
    }
    QVERIFY(files.at(0) != files.at(1));
    for (const QString &file : files) {
        QCOMPARE(QFileInfo(file).absolutePath(), path(u"run/mavrel"_s));
        // The copy has a name of its own but keeps the extension, from which many viewers tell the
        // file type.
        QVERIFY(file.endsWith(u".gif"_s));
        QCOMPARE(readAll(file), "GIF89a"_ba);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask drops the file type bits of st_mode, leaving the permissions to compare.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(store.TempFiles().contains(file));
    }
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path(u"run/mavrel"_s)).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // A viewer that is gone: the launch failure message, and the type keeps its program.
    m_table->SetApplication(u"image/gif"_s, path(u"gone viewer"_s));
    ViewStoredAttachment(&parent, store, *m_table, 1);
    QCOMPARE(script.texts, QStringList { launchError });
    QCOMPARE(m_table->ApplicationOfType(u"image/gif"_s), path(u"gone viewer"_s));
    // A copy that cannot be made: the file step's own words, and no program started.
    m_table->SetApplication(u"image/gif"_s, viewer.path());
    QVERIFY(QFile::remove(a.Location));
    script.texts.clear();
    ViewStoredAttachment(&parent, store, *m_table, 1);
    QCOMPARE(script.texts.size(), 1);
    QVERIFY2(script.texts.constFirst().contains(a.Location), qPrintable(script.texts.constFirst()));
    // Something that must not happen cannot be waited for, so a wrongly started viewer gets 200 ms
    // to show itself. The count has to stay at the 2 calls from before.
    QTest::qWait(200);
    QCOMPARE(viewer.calls().size(), 2);
}

void TstMimeDialogs::viewNamesArriveWhole_data()
{
    // Names that a shell would split, expand or run as commands, one that looks like an option,
    // and one beyond ASCII. They have to reach the viewer unchanged.
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << u"my holiday photo.txt"_s;
    QTest::newRow("quotes") << u"it's \"quoted\".txt"_s;
    QTest::newRow("semicolon") << u"a;touch injected.txt"_s;
    QTest::newRow("command substitution") << u"$(touch injected).txt"_s;
    QTest::newRow("backquotes") << u"`touch injected`.txt"_s;
    QTest::newRow("leading dash") << u"-rf.txt"_s;
    QTest::newRow("non-ascii") << u"Grüße Żółw 日本.txt"_s;
}

void TstMimeDialogs::viewNamesArriveWhole()
{
    QFETCH(QString, name);
    // The program's own path has a blank, a semicolon and a substitution too, so it must be
    // started as one name and not as a command line.
    RecordingProgram viewer(path(u"viewer; $(x)"_s));
    m_table->SetApplication(u"text/plain"_s, viewer.path());
    QVERIFY(writeAll(path(name), "text"));
    TSendAttachment entry;
    entry.MimeType = u"text/plain"_s;
    entry.Location = path(name);
    QWidget parent;
    ModalScript script;
    const QString before = QDir::currentPath();
    // A command run from one of the names would create its file in the current folder. Making that
    // the test's folder puts such a file where the checks below look for it.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    ViewFileAttachment(&parent, *m_table, entry);
    // Set back before the checks, since a failing check returns at once and would leave the
    // process in a folder that is about to be deleted.
    QDir::setCurrent(before);
    QCOMPARE(script.texts, QStringList());
    QTRY_COMPARE(viewer.calls().size(), 1);
    // The viewer gets the path of the file itself. ViewStoredAttachment differs here: it hands
    // over a copy made for the view.
    QCOMPARE(viewer.calls().constFirst(), QStringList { path(name) });
    // Run by a shell, "$(touch injected).txt" would leave a file called injected.
    QVERIFY(!QFile::exists(path(u"injected"_s)));
    QVERIFY(!QFile::exists(path(u"touch"_s)));
}

void TstMimeDialogs::promptChoosesProgram()
{
    RecordingProgram viewer(path(u"pdf viewer"_s));
    const QString data = path(u"not a program.txt"_s);
    QVERIFY(writeAll(data, "data"));
    TSendAttachment entry;
    entry.MimeType = u"application/pdf"_s;
    entry.Location = path(u"paper.pdf"_s);
    QVERIFY(writeAll(entry.Location, "%PDF-1.4"));
    QWidget parent;
    ModalScript script;
    // Four steps for one view: the prompt, the chooser twice, and the prompt again. The Change
    // click in the first step opens the chooser on top of the prompt, and the last step finds the
    // prompt filled with the choice.
    script.add(prompt([](TMimeLaunchForm *form) {
        QCOMPARE(form->windowTitle(), u"MIME Viewer Apllication"_s);
        QCOMPARE(form->Prompt->text(),
            u"No application has been defined for MIME type application/pdf. Please press the "
            "Change button to select a viewer application for this MIME type"_s);
        QCOMPARE(form->ApplicationEdt->text(), QString());
        QVERIFY(form->ApplicationEdt->isReadOnly());
        // OK with no program: refused, the prompt stays.
        form->BitBtn1->click();
        QVERIFY(form->isVisible());
        form->ChangeBtn->click();
    }));
    // The chooser: a data file is refused and the chooser stays; then the program.
    script.add([data](QWidget *modal) {
        QCOMPARE(modal->windowTitle(), u"Select a viewer application"_s);
        // The step made by choose is called directly, so that the chooser can be checked after its
        // refusal and before the next step takes over.
        choose(data)(modal);
        QVERIFY(modal->isVisible());
    });
    script.add(choose(viewer.path()));
    script.add(prompt([&viewer](TMimeLaunchForm *form) {
        QCOMPARE(form->ApplicationEdt->text(), viewer.path());
        form->BitBtn1->click();
    }));
    ViewFileAttachment(&parent, *m_table, entry);
    QCOMPARE(script.stepsLeft(), 0);
    // The messages in the order they came: the prompt's refusal of an empty program, then the
    // chooser's refusal of the data file. The outer parentheses keep the macro from splitting the
    // list at its comma.
    QCOMPARE(script.texts, (QStringList { invalidApp, TProgramChooser::notProgramText(data) }));
    QVERIFY(m_table->IsDefined(u"application/pdf"_s));
    QCOMPARE(m_table->ApplicationOfType(u"application/pdf"_s), viewer.path());
    QTRY_COMPARE(viewer.calls().size(), 1);
    QCOMPARE(viewer.calls().constFirst(), QStringList { entry.Location });
    // The next view asks nothing.
    bool asked = false;
    // Catches a prompt that should not come. It closes the window, so that a failure shows in
    // asked instead of leaving the test stuck.
    ModalScript again({ [&asked](QWidget *modal) {
        asked = true;
        modal->close();
    } });
    ViewFileAttachment(&parent, *m_table, entry);
    QTRY_COMPARE(viewer.calls().size(), 2);
    QVERIFY(!asked);
    QCOMPARE(again.texts, QStringList());
}

void TstMimeDialogs::promptRefusesNonPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("pressOk");
    // Names without a leading slash are placed in the test's folder by the test function; the
    // empty one and the absolute ones are used as they are.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("missing") << u"/nonexistent/viewer"_s << true;
    QTest::newRow("a folder") << u"/usr/bin"_s << true;
    QTest::newRow("a data file") << u"data.txt"_s << true;
    QTest::newRow("a script without its executable bit") << u"plain"_s << true;
    QTest::newRow("a program, but Cancel") << u"viewer"_s << false;
}

void TstMimeDialogs::promptRefusesNonPrograms()
{
    QFETCH(QString, program);
    QFETCH(bool, pressOk);
    QVERIFY(writeAll(path(u"data.txt"_s), "data"));
    // The second argument leaves out the executable bit, so this differs from the viewer below in
    // its permissions.
    RecordingProgram plain(path(u"plain"_s), false);
    RecordingProgram viewer(path(u"viewer"_s));
    if (!program.isEmpty() && !program.startsWith(u'/'))
        program = path(program);
    TSendAttachment entry;
    entry.MimeType = u"image/gif"_s;
    entry.Location = path(u"data.txt"_s);
    QWidget parent;
    ModalScript script({ prompt([program, pressOk](TMimeLaunchForm *form) {
        form->ApplicationEdt->setText(program);
        if (pressOk) {
            form->BitBtn1->click();
            QVERIFY(form->isVisible());
        }
        // After a refused OK the prompt is still open, and Cancel has to end it. In the last row
        // Cancel is pressed with a valid program in the field, which must not be stored either.
        form->BitBtn2->click();
    }) });
    ViewFileAttachment(&parent, *m_table, entry);
    QCOMPARE(script.stepsLeft(), 0);
    QCOMPARE(script.texts, pressOk ? QStringList { invalidApp } : QStringList());
    // Nothing stored, nothing started.
    QVERIFY(!m_table->IsDefined(u"image/gif"_s));
    QCOMPARE(m_table->ApplicationOfType(u"image/gif"_s), QString());
    QTest::qWait(200);
    QCOMPARE(plain.calls().size(), 0);
    QCOMPARE(viewer.calls().size(), 0);
}

void TstMimeDialogs::promptUnknownType()
{
    RecordingProgram viewer(path(u"viewer"_s));
    TSendAttachment entry;
    // A type with no entry in the table, so there is nowhere to keep the program chosen in the
    // prompt.
    entry.MimeType = u"image/x-never-heard"_s;
    entry.Location = path(u"a.nhd"_s);
    QVERIFY(writeAll(entry.Location, "?"));
    QWidget parent;
    // Both rounds expect the prompt, then the launch message even though the program exists. The
    // second round shows that nothing was remembered from the first.
    for (int view = 0; view < 2; ++view) {
        ModalScript script({ acceptProgram(viewer.path()) });
        ViewFileAttachment(&parent, *m_table, entry);
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(script.texts, QStringList { launchError });
    }
    QCOMPARE(m_table->Count(), 23);
    QCOMPARE(viewer.calls().size(), 0);
}

void TstMimeDialogs::promptFirstEntryAsksEveryTime()
{
    RecordingProgram viewer(path(u"hex viewer"_s));
    TAttachmentManager store(path(u"home"_s));
    TMIMEAttachment a;
    a.FileName = u"blob"_s;
    a.ContentType = u"application/octet-stream"_s;
    QCOMPARE(store.AddAttachment(a), 1);
    QVERIFY(writeAll(a.Location, "\x01\x02"));
    QWidget parent;
    // The first round stores the program in entry 1 without marking it as defined. The second
    // therefore has to prompt again, and after each round the viewer's call count equals the round
    // number.
    for (int view = 1; view <= 2; ++view) {
        ModalScript script({ acceptProgram(viewer.path()) });
        ViewStoredAttachment(&parent, store, *m_table, 1);
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(script.texts, QStringList());
        QTRY_COMPARE(viewer.calls().size(), view);
    }
    QCOMPARE(m_table->GetEntry(1).Application, viewer.path());
    QVERIFY(!m_table->GetEntry(1).Defined);
}

void TstMimeDialogs::promptTextLength()
{
    // 162 characters, long enough for the prompt to cut the type short.
    const QString type = u"application/"_s + QString(150, u'x');
    const QString plain = TMimeLaunchForm::promptText(type, false);
    const qsizetype stop = plain.indexOf(u". "_s);
    // The full stop is the 127th character. The words before the type take 46 characters, so 80 of
    // the type's 162 remain: "application/" and 68 times x.
    QCOMPARE(stop + 1, 127);
    QVERIFY(plain.startsWith(u"No application has been defined for MIME type application/xxx"_s));
    // With true the text speaks of a suggested program, the form used when the prompt opens with
    // one already filled in.
    QCOMPARE(TMimeLaunchForm::promptText(u"image/gif"_s, true),
        u"No application has been defined for MIME type image/gif. It is suggested that you use "
        "the application below to view this document. You may change this by pressing the "
        "Change button."_s);
}

void TstMimeDialogs::desktopDefaultThroughXdgOpen()
{
    const QString xdgOpen = QStandardPaths::findExecutable(u"xdg-open"_s);
    const QString xdgMime = QStandardPaths::findExecutable(u"xdg-mime"_s);
    QVERIFY2(!xdgOpen.isEmpty() && !xdgMime.isEmpty(), "xdg-utils is not installed");
    // xdg-open asks the desktop's defaults only when there is a display to show on.
    qputenv("WAYLAND_DISPLAY", "mavrel-test");
    // A plain desktop: xdg-utils then asks no session bus which desktop it is.
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
    // Only the test's own desktop entries count; the MIME database is loaded before that.
    QVERIFY(QMimeDatabase().mimeTypeForFile(u"notes.txt"_s, QMimeDatabase::MatchExtension).name()
        == u"text/plain"_s);
    QVERIFY(QDir().mkpath(path(u"system"_s)));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path(u"system"_s)));
    // Runs on every way out of the function, including the early return of a failed check, so
    // later tests do not inherit this environment. An empty old value is treated as unset.
    const auto restore = qScopeGuard([dataDirs] {
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_CURRENT_DESKTOP");
        if (dataDirs.isEmpty())
            qunsetenv("XDG_DATA_DIRS");
        else
            qputenv("XDG_DATA_DIRS", dataDirs);
    });
    // Neither notes.txt nor picture.png is ever created, so the lookup has to go by the name. No
    // default is registered yet, and the answer is empty.
    QCOMPARE(TMimeManager::FindAssociatedApp(path(u"notes.txt"_s)), QString());
    // xdg-open splits Exec at blanks, quoted or not.
    RecordingProgram viewer(path(u"desktop-viewer"_s));
    // The applications folder under XDG_DATA_HOME, where desktop entries of the user are looked
    // up; init pointed that variable at the data folder.
    const QString apps = path(u"data/applications"_s);
    QVERIFY(QDir().mkpath(apps));
    QVERIFY(writeAll(apps + u"/mavrel-test-viewer.desktop"_s,
        "[Desktop Entry]\nType=Application\nName=Test viewer\nExec="
            + QFile::encodeName(viewer.path()) + " %f\nMimeType=text/plain;\n"));
    // xdg-mime inherits the variables set above, so it registers the default for this test and not
    // for the real desktop. An exit code of 0 also proves that it could be started.
    QCOMPARE(QProcess::execute(
                 xdgMime, { u"default"_s, u"mavrel-test-viewer.desktop"_s, u"text/plain"_s }),
        0);
    // With a default registered the answer is xdg-open itself, not the viewer behind it: which
    // program opens the file is left to the desktop at the time of the view.
    QCOMPARE(TMimeManager::FindAssociatedApp(path(u"notes.txt"_s)), xdgOpen);
    QCOMPARE(TMimeManager::FindAssociatedApp(path(u"picture.png"_s)), QString());

    TSendAttachment entry;
    entry.MimeType = u"text/plain"_s;
    entry.Location = path(u"my notes.txt"_s);
    QVERIFY(writeAll(entry.Location, "hello"));
    QWidget parent;
    ModalScript script({ prompt([&xdgOpen](TMimeLaunchForm *form) {
        QCOMPARE(form->ApplicationEdt->text(), xdgOpen);
        QVERIFY(form->Prompt->text().contains(u"It is suggested"_s));
        form->BitBtn1->click();
    }) });
    ViewFileAttachment(&parent, *m_table, entry);
    QCOMPARE(script.stepsLeft(), 0);
    QCOMPARE(script.texts, QStringList());
    QCOMPARE(m_table->ApplicationOfType(u"text/plain"_s), xdgOpen);
    // xdg-open works between this process and the viewer and may start further programs, so it
    // gets 20 seconds instead of the macro's usual 5.
    QTRY_COMPARE_WITH_TIMEOUT(viewer.calls().size(), 1, 20000);
    QCOMPARE(viewer.calls().constFirst(), QStringList { entry.Location });
}

void TstMimeDialogs::chooserListsEverything()
{
    {
        // An empty start path opens the chooser in /usr/bin.
        TProgramChooser chooser(nullptr, u"Web Browser"_s, QString());
        QCOMPARE(chooser.folder(), u"/usr/bin"_s);
        // The System flag brings in broken links and special files as well, and hidden names are
        // left out. The chooser must list by the same rule for the counts to agree.
        const QStringList expected
            = QDir(u"/usr/bin"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        // Makes sure the comparison is made on a well-filled folder and does not pass because both
        // lists are nearly empty.
        QVERIFY(expected.size() > 50);
        QCOMPARE(chooser.FileList->count(), expected.size());
        QVERIFY(!chooser.FileList->findItems(u"env"_s, Qt::MatchExactly).isEmpty());
        QVERIFY(!chooser.FileList->findItems(u"sh"_s, Qt::MatchExactly).isEmpty());
    }
    RecordingProgram program(path(u"tools/prog"_s));
    QVERIFY(QDir().mkpath(path(u"tools/sub"_s)));
    QVERIFY(writeAll(path(u"tools/data.txt"_s), "x"));
    // A start path that names a file opens the folder containing it.
    TProgramChooser chooser(nullptr, u"Sound recorder"_s, program.path());
    QCOMPARE(chooser.folder(), path(u"tools"_s));
    QStringList shown;
    for (int i = 0; i < chooser.FileList->count(); ++i)
        shown << chooser.FileList->item(i)->text();
    // Folders first; files whatever their bits.
    QCOMPARE(shown, (QStringList { u"prog.calls/"_s, u"sub/"_s, u"data.txt"_s, u"prog"_s }));
    // A folder is entered; Up goes back.
    emit chooser.FileList->itemActivated(chooser.FileList->item(1));
    QCOMPARE(chooser.folder(), path(u"tools/sub"_s));
    chooser.UpBtn->click();
    QCOMPARE(chooser.folder(), path(u"tools"_s));
}

void TstMimeDialogs::chooserRefusesNonPrograms()
{
    RecordingProgram program(path(u"tools/prog"_s));
    RecordingProgram plain(path(u"tools/plain"_s), false);
    QVERIFY(writeAll(path(u"tools/data.txt"_s), "x"));
    for (const QString &name : { u"data.txt"_s, u"plain"_s, u"missing"_s }) {
        // The trailing slash makes the start path a folder, so the chooser opens in tools itself.
        TProgramChooser chooser(nullptr, u"Select a viewer application"_s, path(u"tools/"_s));
        ModalScript script;
        // Shown without a modal loop, so the test can work the chooser directly; the script is
        // left to deal with the message box.
        chooser.show();
        chooser.FileNameEdt->setText(name);
        chooser.OkBtn->click();
        // The message gives the full path, so a bare name has been taken as relative to the folder
        // on show.
        QCOMPARE(script.texts,
            QStringList { TProgramChooser::notProgramText(path(u"tools/"_s + name)) });
        // Rejected is also a dialog's result before it is closed, so this shows that OK did not
        // accept. The empty chosen() shows that the refused name was not kept.
        QCOMPARE(chooser.result(), int(QDialog::Rejected));
        QCOMPARE(chooser.chosen(), QString());
    }
    // The options dialog's two Browse buttons use it, from /usr/bin.
    TOptionsForm options;
    // The names are object names for findChild. The caption is used inside the lambda below, and
    // capturing such a structured binding needs C++20.
    for (auto [button, edit, caption] :
        { std::tuple { u"BrowseBtn"_s, u"BrowserEdt"_s, u"Web Browser"_s },
            std::tuple { u"SoundBrn"_s, u"SoundEdit"_s, u"Sound recorder"_s } }) {
        auto *browse = options.findChild<QPushButton *>(button);
        auto *field = options.findChild<QLineEdit *>(edit);
        QVERIFY(browse && field);
        // The chooser starts from the field's content, so an empty field is what leads to
        // /usr/bin.
        field->clear();
        ModalScript script({ [&](QWidget *modal) {
            auto *chooser = as<TProgramChooser>(modal);
            QVERIFY(chooser);
            QCOMPARE(chooser->windowTitle(), caption);
            QCOMPARE(chooser->folder(), u"/usr/bin"_s);
            QVERIFY(chooser->FileList->count() > 50);
            chooser->FileNameEdt->setText(program.path());
            chooser->OkBtn->click();
        } });
        browse->click();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(field->text(), program.path());
    }
}

void TstMimeDialogs::typeIcons()
{
    // QIcon has no comparison of its own, so two icons count as equal when they draw the same 16
    // by 16 pixels.
    auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    // The capitals check that the major type is matched without regard to case.
    QCOMPARE(image(MimeTypeIcon(u"Audio/X-Wave"_s)),
        image(QIcon(LoadStatusIcon(StatusIcon::MIME_AUDIO))));
    QCOMPARE(image(MimeTypeIcon(u"application/pdf"_s)),
        image(QIcon(LoadStatusIcon(StatusIcon::MIME_APPLICATION))));
    QCOMPARE(
        image(MimeTypeIcon(u"video/mpeg"_s)), image(QIcon(LoadStatusIcon(StatusIcon::MIME_VIDEO))));
    // Where the program has none, the desktop theme's icon of the type.
    const QString themes = path(u"icons"_s);
    QVERIFY(QDir().mkpath(themes + u"/mavrel-test/16x16/mimetypes"_s));
    QVERIFY(writeAll(themes + u"/mavrel-test/index.theme"_s,
        "[Icon Theme]\nName=Test\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\n"
        "Context=MimeTypes\nType=Fixed\n"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The theme's name for a type is the type with a dash for the slash: font/ttf becomes
    // font-ttf.
    QVERIFY(red.save(themes + u"/mavrel-test/16x16/mimetypes/font-ttf.png"_s));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes });
    QIcon::setThemeName(u"mavrel-test"_s);
    // A theme icon follows the theme: look at it while the test's theme is set.
    const QIcon font = MimeTypeIcon(u"font/ttf"_s);
    // The results are collected here and checked after the old theme is back, because a failing
    // check returns at once and would leave the test's theme set for later tests.
    const bool fontFound = !font.isNull();
    const QColor fontColour = font.pixmap(16, 16).toImage().pixelColor(8, 8);
    // True if an icon was found for a type that neither the program nor the theme knows, hence the
    // negated check at the end.
    const bool noneFound = !MimeTypeIcon(u"x-nothing/known"_s).isNull();
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    QVERIFY(fontFound);
    QCOMPARE(fontColour, QColor(Qt::red));
    QVERIFY(!noneFound);
}

void TstMimeDialogs::screenshots()
{
    // Outside the test's own folder, which is deleted afterwards, so that the pictures can still
    // be looked at. Without the variable they go to the system's temporary folder.
    const QString folder
        = qEnvironmentVariable("MAVREL_BINARY_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QVERIFY(QDir().mkpath(folder));
    m_table->SetApplication(u"image/gif"_s, u"/usr/bin/eog"_s);
    TMimeEntry odd;
    odd.MimeType = u"model/vrml"_s;
    odd.Extension = u"wrl"_s;
    odd.Description = u"Virtual world"_s;
    m_table->AddOrReplace(odd);
    TMimeEditor editor(*m_table);
    editor.show();
    // Waits until the window is really on the screen before anything is grabbed from it.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.ListBox->setCurrentRow(rowOf(editor, u"image/gif|"_s));
    QVERIFY(editor.grab().save(folder + u"/mime-editor.png"_s));

    TMimeLaunchForm form;
    form.Prompt->setText(TMimeLaunchForm::promptText(u"application/pdf"_s, false));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.grab().save(folder + u"/no-viewer.png"_s));

    TProgramChooser chooser(nullptr, u"Select a viewer application"_s, QString());
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    QVERIFY(chooser.grab().save(folder + u"/program-chooser.png"_s));
    qInfo("screenshots in %s", qPrintable(folder));
}

// Supplies main with an application object for the widgets. The class is defined in a source file
// and not in a header, so its moc output is included after it.
QTEST_MAIN(TstMimeDialogs)
#include "tst_mimedialogs.moc"
