/*
 * Lets the user walk through folders and choose a file that can be run. The folder field, an
 * activated row and the OK button all lead to pick, which enters a folder, refuses what is not a
 * program, or keeps the path and accepts. setFolder changes the current folder and refills the
 * list with it, so the two stay in step. ChooseProgram runs the dialog and gives an empty string
 * when it is cancelled.
 */
#include "ui/mime/programchooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The item's absolute path; its visible text is just a name, with a "/" added for folders.
constexpr int PathRole = Qt::UserRole;

} // namespace

TProgramChooser::TProgramChooser(QWidget *parent, const QString &caption, const QString &current)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgramChooser"));
    setWindowTitle(caption);
    resize(520, 420);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Look in:"), this));
    FolderEdt = new QLineEdit(this);
    FolderEdt->setObjectName(QStringLiteral("FolderEdt"));
    top->addWidget(FolderEdt, 1);
    UpBtn = new QPushButton(QStringLiteral("Up"), this);
    UpBtn->setObjectName(QStringLiteral("UpBtn"));
    UpBtn->setAutoDefault(false);
    top->addWidget(UpBtn);
    layout->addLayout(top);

    FileList = new QListWidget(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setUniformItemSizes(true);
    layout->addWidget(FileList, 1);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Program:"), this));
    FileNameEdt = new QLineEdit(this);
    FileNameEdt->setObjectName(QStringLiteral("FileNameEdt"));
    nameRow->addWidget(FileNameEdt, 1);
    layout->addLayout(nameRow);

    auto *buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK is wired to okClick and not to accept, so the dialog stays open until pick has found a
    // program.
    connect(OkBtn, &QPushButton::clicked, this, &TProgramChooser::okClick);
    connect(UpBtn, &QPushButton::clicked, this, [this] {
        QDir dir(m_folder);
        // cdUp fails at the root, and the list then stays where it is.
        if (dir.cdUp())
            setFolder(dir.absolutePath());
    });
    connect(FolderEdt, &QLineEdit::returnPressed, this, [this] { pick(FolderEdt->text()); });
    connect(FileList, &QListWidget::itemActivated, this, &TProgramChooser::itemActivated);
    connect(FileList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // The item is null when the list loses its current row, as when it is cleared.
        if (item && !QFileInfo(item->data(PathRole).toString()).isDir())
            FileNameEdt->setText(item->text());
    });

    // Starts in current when it is a folder, else in the folder around it if that exists. For a
    // missing "/opt/tool/run" that is "/opt/tool", with the name field left empty because the file
    // is not there.
    const QFileInfo info(current);
    if (!current.isEmpty() && info.isDir())
        setFolder(info.absoluteFilePath());
    else if (!current.isEmpty() && info.absoluteDir().exists())
        setFolder(info.absolutePath());
    else
        setFolder(QStringLiteral("/usr/bin"));
    if (!current.isEmpty() && info.isFile())
        FileNameEdt->setText(info.fileName());
}

void TProgramChooser::setFolder(const QString &folder)
{
    m_folder = QDir::cleanPath(QDir(folder).absolutePath());
    FolderEdt->setText(m_folder);
    FileList->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // Every entry: what can be started is only known when it is picked (a link is followed
    // then, and a folder entered).
    const QFileInfoList entries
        = QDir(m_folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
            QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const bool isFolder = entry.isDir();
        // Giving the list as parent adds the item to it and hands over ownership.
        auto *item = new QListWidgetItem(isFolder ? folderIcon : fileIcon,
            isFolder ? entry.fileName() + u'/' : entry.fileName(), FileList);
        item->setData(PathRole, entry.absoluteFilePath());
    }
}

QString TProgramChooser::notProgramText(const QString &path)
{
    return QStringLiteral("\"%1\" is not a program. Choose a file that can be run.").arg(path);
}

void TProgramChooser::itemActivated(QListWidgetItem *item)
{
    if (item)
        pick(item->data(PathRole).toString());
}

void TProgramChooser::okClick()
{
    const QString name = FileNameEdt->text().trimmed();
    // A typed name goes before the selected row. The row counts only when the field is empty,
    // which is how OK opens a selected folder.
    if (name.isEmpty()) {
        if (QListWidgetItem *item = FileList->currentItem())
            pick(item->data(PathRole).toString());
        return;
    }
    // "vi" typed in "/usr/bin" becomes "/usr/bin/vi", and ".." leads to the folder above.
    pick(QDir::isAbsolutePath(name) ? name : QDir(m_folder).filePath(name));
}

void TProgramChooser::pick(const QString &path)
{
    const QFileInfo info(path);
    // Folders are tested first: they are entered, not chosen. Clearing the name makes the next OK
    // act on the new folder's list and not on a name from the old one.
    if (info.isDir()) {
        setFolder(info.absoluteFilePath());
        FileNameEdt->clear();
        return;
    }
    if (!info.isFile() || !info.isExecutable()) {
        QMessageBox::warning(this, windowTitle(), notProgramText(QDir::cleanPath(path)));
        return;
    }
    m_chosen = QDir::cleanPath(info.absoluteFilePath());
    accept();
}

QString ChooseProgram(QWidget *parent, const QString &caption, const QString &current)
{
    TProgramChooser chooser(parent, caption, current);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.chosen();
}
