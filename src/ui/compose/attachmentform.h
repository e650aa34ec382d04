#pragma once

// TAttachmentForm, the dialog in which the files of an outgoing message are picked and given
// a MIME type, a name and a description.

#include "core/compose/attachmentlimits.h"
#include "core/mime/outgoingmessage.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QListWidget>
#include <optional>

class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLineEdit;
class QListView;
class QPushButton;
class QTreeView;
class TMimeManager;

// The icon of an attachment's type by the part before "/" in lower case ("image", "audio",
// "video", "message", "text", "application"); a null icon for any other type.
QIcon AttachmentTypeIcon(const QString &mimeType);

// The text a drop-down of attachments shows for an entry: its name, a blank and its
// description in brackets, "(None)" when it has none. The entry itself keeps the empty
// description, so that none is sent.
QString AttachmentRowText(const TSendAttachment &entry);

// The list of chosen attachments: takes drops of files from the file list and from the
// desktop (text/uri-list).
class TAttachmentList : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

signals:
    void filesDropped(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

class TAttachmentForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpTopic = 28;

    // Opens the dialog modally on a copy of current; the new list when it ends with OK,
    // nothing on Cancel. Entries without a description keep it empty.
    static std::optional<QList<TSendAttachment>> choose(
        QWidget *parent, TMimeManager &table, const QList<TSendAttachment> &current);

    TAttachmentForm(TMimeManager &table, QWidget *parent = nullptr);

    // The rules of adding a file, for every way a file is attached (the chooser, a drop on
    // the compose window, the command line).
    // Whether entries hold path already: paths compare exactly, letter case counts.
    static bool isListed(const QList<TSendAttachment> &entries, const QString &path);
    // Why path cannot join entries (the text of a message box); empty when it can. A path
    // that is listed already is no refusal: it is ignored.
    static QString refusal(const QList<TSendAttachment> &entries, const QString &path);
    // A new entry for path: the table's type for the file, its name without the folder.
    static TSendAttachment entryForFile(const TMimeManager &table, const QString &path);
    static QString pathTooLongText(const QString &path);

    // Replaces the entries and the list's rows; no row is selected.
    void setAttachments(const QList<TSendAttachment> &entries);
    // The entries with the edits of the fields taken over.
    QList<TSendAttachment> attachments();

    // Shows folder in the folder tree and its files in the file list.
    void setFolder(const QString &folder);
    QString folder() const;
    // The full path of the file selected in the file list; empty when none.
    QString selectedFile() const;

    // Adds path (ignored when listed already); a refused path is told in a message box.
    // False when it was refused.
    bool AddFile(const QString &path);

    QComboBox *DriveComboBox1 = nullptr;
    QTreeView *DirectoryListBox1 = nullptr;
    QListView *FileListBox1 = nullptr;
    TAttachmentList *AttList = nullptr;
    QPushButton *AddAttachmentBtn = nullptr;
    QPushButton *RemoveAttachmentBtn = nullptr;
    QPushButton *ViewAttachmentBtn = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel
    QPushButton *BitBtn3 = nullptr; // Help
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *LocationEdt = nullptr;
    QComboBox *MimeTypeLB = nullptr;
    QPushButton *NewTypeBtn = nullptr;
    QLineEdit *NameEdt = nullptr;
    QLineEdit *DescriptionEdt = nullptr;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void fillTypes();
    void AddAttachmentBtnClick();
    void RemoveAttachmentBtnClick();
    void ViewAttachmentBtnClick();
    void NewTypeBtnClick();
    void AttListClick();
    // Takes the fields over into the entry they show, which is not always the selected row's
    // (a click on another row changes the selection before the fields are left).
    void MimeTypeLBChange();
    void addFiles(const QStringList &paths);
    void driveChosen(int index);

    TMimeManager &m_table;
    QList<TSendAttachment> m_entries;
    int m_shownRow = -1; // the row whose entry the fields show
    QFileSystemModel *m_folders = nullptr;
    QFileSystemModel *m_files = nullptr;
};
