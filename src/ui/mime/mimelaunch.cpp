/*
 * Opens an attachment in the program that its MIME type calls for. Stored attachments and files of
 * an outgoing message come in by two functions that differ in how the file is found; both go on to
 * view. That one asks for a program if the type has none, records the answer in the table, then
 * fetches the file and has the table launch it. A cancelled prompt stops all this before a program
 * is recorded or a copy made.
 */
#include "ui/mime/mimelaunch.h"

#include "core/mime/mimeattachment.h"
#include "core/mime/mimemanager.h"
#include "core/mime/outgoingmessage.h"
#include "core/store/attachments.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/mime/programchooser.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString launchError
    = QStringLiteral("An error occured while launching the viewer application.");

void showLaunchError(QWidget *parent)
{
    QMessageBox::critical(parent, QStringLiteral("Mavrel"), launchError);
}

// QFileInfo follows links, so a link to a program passes. isFile is needed beside the execute bit,
// which folders normally carry too. The whole text is one path: "/usr/bin/vi -R" is refused unless
// a file of that name exists.
bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// The common part of both views. viewFile gives the file to open once a program is
// confirmed (a copy is made only then); lookupName is the name the desktop's program is
// looked up by.
void view(QWidget *parent, TMimeManager &table, const QString &type, const QString &lookupName,
    const std::function<QString()> &viewFile)
{
    if (!table.IsDefined(type)) {
        // The program found here is only a proposal; the user may change it, and nothing is
        // recorded until OK.
        const QString suggested = TMimeManager::FindAssociatedApp(lookupName);
        TMimeLaunchForm prompt(parent);
        prompt.ApplicationEdt->setText(suggested);
        prompt.Prompt->setText(TMimeLaunchForm::promptText(type, !suggested.isEmpty()));
        if (prompt.exec() != QDialog::Accepted)
            return;
        // The form has already checked that this is a program. A failed save is only reported, and
        // the viewing goes on.
        table.SetApplication(type, prompt.ApplicationEdt->text());
        if (!table.saveError().isEmpty())
            QMessageBox::warning(parent, QStringLiteral("Mavrel"), table.saveError());
    }
    // An empty name ends the view without a message, so a viewFile that fails must report the
    // reason itself.
    const QString file = viewFile();
    if (file.isEmpty())
        return;
    if (!table.Launch(file, type))
        showLaunchError(parent);
}

} // namespace

TMimeLaunchForm::TMimeLaunchForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MimeLaunchForm"));
    setWindowTitle(QStringLiteral("MIME Viewer Apllication"));
    SetHelpContext(this, HelpTopic);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(8);
    setFont(bold);

    auto *layout = new QVBoxLayout(this);
    Prompt = new QLabel(this);
    Prompt->setObjectName(QStringLiteral("Prompt"));
    Prompt->setWordWrap(true);
    Prompt->setFixedSize(484, 45);
    Prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(Prompt);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Application:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    row->addWidget(label);
    ApplicationEdt = new QLineEdit(this);
    ApplicationEdt->setObjectName(QStringLiteral("ApplicationEdt"));
    // Typing is shut out: the path comes from the suggestion or from the Change button, and OK
    // checks either one.
    ApplicationEdt->setReadOnly(true);
    SetHint(ApplicationEdt, QStringLiteral("| Application associated with this MIME type"));
    label->setBuddy(ApplicationEdt);
    row->addWidget(ApplicationEdt, 1);
    ChangeBtn = new QPushButton(QStringLiteral("Change"), this);
    ChangeBtn->setObjectName(QStringLiteral("ChangeBtn"));
    ChangeBtn->setAutoDefault(false);
    SetHint(ChangeBtn, QStringLiteral("| Change the application associated with this MIME type"));
    row->addWidget(ChangeBtn);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    BitBtn3 = new QPushButton(QStringLiteral("Help"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TMimeLaunchForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [] { ::HelpTopic(TMimeLaunchForm::HelpTopic); });
    connect(ChangeBtn, &QPushButton::clicked, this, &TMimeLaunchForm::ChangeBtnClick);
}

QString TMimeLaunchForm::promptText(const QString &type, bool suggested)
{
    const QString head = QStringLiteral("No application has been defined for MIME type ");
    // The head has 46 characters and the full stop one, so 127 - 46 - 1 = 80 are left for the
    // type; a longer one is cut there. The advice added below does not count towards the 127.
    const QString sentence = head + type.left(127 - head.size() - 1) + u'.';
    if (suggested)
        return sentence
            + QStringLiteral(" It is suggested that you use the application below to view "
                             "this document. You may change this by pressing the Change button.");
    return sentence
        + QStringLiteral(" Please press the Change button to select a viewer application for "
                         "this MIME type");
}

void TMimeLaunchForm::BitBtn1Click()
{
    // Only a program is taken: a folder or a data file would fail at every view.
    if (isProgram(ApplicationEdt->text())) {
        accept();
        return;
    }
    QMessageBox::warning(
        this, windowTitle(), QStringLiteral("An invalid or no application was selected."));
}

void TMimeLaunchForm::ChangeBtnClick()
{
    // The chooser starts from the present program. Cancelling gives an empty path, and the field
    // then keeps what it had.
    const QString chosen = ChooseProgram(
        this, QStringLiteral("Select a viewer application"), ApplicationEdt->text());
    if (!chosen.isEmpty())
        ApplicationEdt->setText(chosen);
}

void ViewStoredAttachment(QWidget *parent, TAttachmentManager &store, TMimeManager &table, int n)
{
    TMIMEAttachment record;
    if (!store.ReadAttachment(n, record)) {
        QMessageBox::critical(parent, QStringLiteral("Mavrel"), store.errorString());
        return;
    }
    const QString type = record.ContentType;
    // The recorded name serves for the lookup, because the file itself is only fetched after the
    // prompt. The lambda borrows this function's locals, which works because view calls it before
    // returning.
    view(parent, table, type, record.FileName, [&]() -> QString {
        // An owned file is opened as a copy of its own, which the close-down deletes (the
        // store keeps the list); the user's own file is opened where it is.
        const QString file = store.GetViewFileName(n, table.ExtensionOfType(type));
        if (file.isEmpty())
            QMessageBox::critical(parent, QStringLiteral("Mavrel"), store.errorString());
        return file;
    });
}

void ViewFileAttachment(QWidget *parent, TMimeManager &table, const TSendAttachment &entry)
{
    // One path serves both as the name to look up and as the file to open; an empty Location ends
    // in view without a launch.
    view(parent, table, entry.MimeType, entry.Location, [&] { return entry.Location; });
}
