/*
 * Lets the user choose files to attach and edit the type, name and description sent with each.
 * m_entries holds the data and AttList shows one row per entry at the same index, so the two must
 * change together. m_shownRow is the index of the entry whose values are in the fields, or -1 for
 * none. MimeTypeLBChange copies the fields into that entry, and AttListClick loads the selected
 * entry into the fields; a change of selection needs them in that order. The form works on its own
 * copy of the list, which choose hands back on OK.
 */
#include "ui/compose/attachmentform.h"

#include "core/base/utf8.h"
#include "core/compose/attachmentlimits.h"
#include "core/mime/mimemanager.h"
#include "core/store/attachmentrecord.h"
#include "ui/main/decorations.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/statusicons.h"
#include "ui/mime/mimeeditor.h"
#include "ui/mime/mimelaunch.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int TypeCapacity = 80; // characters of an entry's MimeType
constexpr int TextCapacity = 255; // characters of its FileName and Description
// The item text of a row is the full path, so the name and type that are drawn travel in these two
// roles. They are copies of the entry's values and have to be set again when the entry changes.
constexpr int NameRole = Qt::UserRole;
constexpr int TypeRole = Qt::UserRole + 1;

// A row of the chosen attachments: the type icon, then the name 18 pixels from the left.
class AttachmentRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row itself instead of calling the base class, which would show the item
    // text, that is the full path.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->setPen(
            selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const QRect r = option.rect;
        const QIcon icon = AttachmentTypeIcon(index.data(TypeRole).toString());
        // A type without an icon leaves the first 18 pixels blank, so the names stay aligned.
        if (!icon.isNull())
            icon.paint(painter, QRect(r.left(), r.top(), 16, 16));
        // In a row 200 pixels wide the name gets 182 of them, from 18 onwards, and is cut with an
        // ellipsis when it needs more.
        const QRect box(r.left() + 18, r.top(), r.width() - 18, r.height());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(
                index.data(NameRole).toString(), Qt::ElideRight, box.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // As wide as what is drawn: the row's text is the full path, which is not shown.
        return QSize(
            18 + option.fontMetrics.horizontalAdvance(index.data(NameRole).toString()), 16);
    }
};

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit *edit(QWidget *parent, const QString &name, const QString &hint)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    SetHint(e, hint);
    return e;
}

// The local files among the dragged links; other links are no files to attach.
QStringList localFiles(const QMimeData *data)
{
    QStringList out;
    if (!data || !data->hasUrls())
        return out;
    for (const QUrl &url : data->urls()) {
        // Folders fail the isFile test, so dragging a folder together with a file yields the file
        // alone. An empty result is what makes the drag handlers refuse.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            out.append(url.toLocalFile());
    }
    return out;
}

} // namespace

// Goes by the part before the slash, in lower case: "Image/PNG" gives "image" and so the image
// icon. A major type that is not in the table gives a null icon, which the row delegate checks
// for.
QIcon AttachmentTypeIcon(const QString &mimeType)
{
    const QString major = mimeType.section(u'/', 0, 0).toLower();
    static const QList<std::pair<QString, StatusIcon>> icons = {
        { QStringLiteral("image"), StatusIcon::MIME_IMAGE },
        { QStringLiteral("audio"), StatusIcon::MIME_AUDIO },
        { QStringLiteral("video"), StatusIcon::MIME_VIDEO },
        { QStringLiteral("message"), StatusIcon::MIME_MESSAGE },
        { QStringLiteral("text"), StatusIcon::MIME_TEXT },
        { QStringLiteral("application"), StatusIcon::MIME_APPLICATION },
    };
    for (const auto &[name, icon] : icons) {
        if (major == name)
            return QIcon(LoadStatusIcon(icon));
    }
    return {};
}

// An entry named "a.txt" without a description gives "a.txt (None)".
QString AttachmentRowText(const TSendAttachment &entry)
{
    const QString description
        = entry.Description.isEmpty() ? QStringLiteral("None") : entry.Description;
    return entry.FileName + QStringLiteral(" (") + description + u')';
}

// ---- TAttachmentList

void TAttachmentList::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is judged by the same test as moving. The base class is left out because it goes by
    // the item model's own data formats and not by local files.
    dragMoveEvent(event);
}

void TAttachmentList::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Whatever the source proposes, the answer is a copy, so a file manager offering a move has no
    // reason to remove the originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Only reports the paths. The form receives filesDropped in addFiles, which adds the entry and the
// row together; the base class could insert rows that have no entry behind them.
void TAttachmentList::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths);
}

// ---- TAttachmentForm

std::optional<QList<TSendAttachment>> TAttachmentForm::choose(
    QWidget *parent, TMimeManager &table, const QList<TSendAttachment> &current)
{
    TAttachmentForm form(table, parent);
    form.setAttachments(current);
    // No value means cancelled, which the caller can tell apart from an empty list confirmed with
    // OK.
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.attachments();
}

// Compares the paths letter by letter, so the same file reached through another path, such as a
// symbolic link, counts as a different one.
bool TAttachmentForm::isListed(const QList<TSendAttachment> &entries, const QString &path)
{
    return std::any_of(entries.begin(), entries.end(),
        [&](const TSendAttachment &e) { return e.Location == path; });
}

QString TAttachmentForm::pathTooLongText(const QString &path)
{
    return AttachmentLimits::pathTooLongText(path);
}

// Gives the reason why the file cannot be added, or an empty text when it can. A path already
// listed is tested before the limits, because choosing it again adds nothing and should not bring
// up a warning even when the list is full.
QString TAttachmentForm::refusal(const QList<TSendAttachment> &entries, const QString &path)
{
    if (isListed(entries, path))
        return {};
    return AttachmentLimits::refusal(int(entries.size()), path).value_or(QString());
}

// Builds the starting values for a new entry: "/home/a/notes.txt" gets the name "notes.txt" and
// the type the table finds for it, cut to 80 characters. The description is left for the user to
// fill in.
TSendAttachment TAttachmentForm::entryForFile(const TMimeManager &table, const QString &path)
{
    TSendAttachment entry;
    entry.Location = path;
    entry.MimeType = table.TypeOfFile(path).left(TypeCapacity);
    entry.FileName = QFileInfo(path).fileName();
    return entry;
}

TAttachmentForm::TAttachmentForm(TMimeManager &table, QWidget *parent)
    : QDialog(parent), m_table(table)
{
    setObjectName(QStringLiteral("AttachmentForm"));
    setWindowTitle(QStringLiteral("Message Attachments"));
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetHelpContext(this, HelpTopic);

    // The drive picker: the file systems of storage devices, the root and the home folder.
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    SetHint(DriveComboBox1, QStringLiteral("| Select the source drive"));
    QStringList roots { QStringLiteral("/"), QDir::homePath() };
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Pseudo file systems such as proc and tmpfs have no device under /dev/ and drop out here.
        if (volume.isValid() && volume.isReady()
            && volume.device().startsWith(QByteArrayLiteral("/dev/")))
            roots.append(volume.rootPath());
    }
    // The root is normally among the mounted volumes as well, and the home folder can be; the
    // first occurrence is the one kept.
    roots.removeDuplicates();
    std::sort(roots.begin() + 2, roots.end());
    DriveComboBox1->addItems(roots);

    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_folders->setRootPath(QStringLiteral("/"));
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setModel(m_folders);
    // Column 0 is the folder name; the model's other columns, such as size and date, are of no use
    // for choosing a folder.
    for (int c = 1; c < m_folders->columnCount(); ++c)
        DirectoryListBox1->hideColumn(c);
    DirectoryListBox1->setHeaderHidden(true);
    DirectoryListBox1->setMinimumSize(200, 150);
    SetHint(DirectoryListBox1, QStringLiteral("| Select the source dirctory"));

    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    m_files->sort(0, Qt::AscendingOrder);
    FileListBox1 = new QListView(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setModel(m_files);
    FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // A press on a file starts a drag once the pointer moves; the model hands the file over
    // as a link, as a file manager does.
    FileListBox1->setDragEnabled(true);
    FileListBox1->setDragDropMode(QAbstractItemView::DragOnly);
    FileListBox1->setDefaultDropAction(Qt::CopyAction);
    FileListBox1->setMinimumSize(200, 150);
    SetHint(
        FileListBox1, QStringLiteral("|  Click on the file you wish to attach to this message"));

    AttList = new TAttachmentList(this);
    AttList->setObjectName(QStringLiteral("AttList"));
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // freed with the list.
    AttList->setItemDelegate(new AttachmentRowDelegate(AttList));
    AttList->setSelectionMode(QAbstractItemView::SingleSelection);
    // A long name is cut with an ellipsis where it is drawn.
    AttList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AttList->setAcceptDrops(true);
    // Drag events reach an item view through its viewport, so that has to accept drops too.
    AttList->viewport()->setAcceptDrops(true);
    // Rows take drops but cannot be dragged themselves; moving one would break the match between
    // row numbers and m_entries.
    AttList->setDragDropMode(QAbstractItemView::DropOnly);
    AttList->setMinimumSize(200, 300);

    AddAttachmentBtn
        = button(this, QStringLiteral("AddAttachmentBtn"), QStringLiteral("Add Attachment >>"));
    SetHint(AddAttachmentBtn, QStringLiteral("| Add highlighted file to the attachments list"));
    RemoveAttachmentBtn = button(
        this, QStringLiteral("RemoveAttachmentBtn"), QStringLiteral("Remove Attachment <<"));
    SetHint(RemoveAttachmentBtn,
        QStringLiteral("| Remove the highlighted file from the attachments list"));
    ViewAttachmentBtn
        = button(this, QStringLiteral("ViewAttachmentBtn"), QStringLiteral("View Attachment"));
    SetHint(ViewAttachmentBtn, QStringLiteral("| View the selected attachment"));

    GroupBox1 = new QGroupBox(QStringLiteral("Attachment Description"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    LocationEdt = edit(GroupBox1, QStringLiteral("LocationEdt"),
        QStringLiteral("| Location of the currently highlighted attachement"));
    // The path identifies the entry and is what isListed compares, so it is shown but not edited.
    LocationEdt->setReadOnly(true);
    MimeTypeLB = new QComboBox(GroupBox1);
    MimeTypeLB->setObjectName(QStringLiteral("MimeTypeLB"));
    MimeTypeLB->setIconSize(QSize(16, 16));
    MimeTypeLB->setMinimumContentsLength(30);
    SetHint(MimeTypeLB, QStringLiteral("| Select the MIME type for the highlighted file"));
    NewTypeBtn = button(GroupBox1, QStringLiteral("NewTypeBtn"), QStringLiteral("New type"));
    SetHint(NewTypeBtn, QStringLiteral("| Add a new MIME type"));
    NameEdt = edit(GroupBox1, QStringLiteral("NameEdt"), QStringLiteral("| Attachment file name"));
    // The same limit is applied again when MimeTypeLBChange stores the text.
    NameEdt->setMaxLength(TextCapacity);
    DescriptionEdt = edit(GroupBox1, QStringLiteral("DescriptionEdt"),
        QStringLiteral("| Add a description of the attachment"));
    DescriptionEdt->setMaxLength(TextCapacity);

    auto *fields = new QGridLayout(GroupBox1);
    auto label = [&](const QString &text, QWidget *buddy, int row) {
        auto *l = new QLabel(text, GroupBox1);
        l->setBuddy(buddy);
        fields->addWidget(l, row, 0);
    };
    label(QStringLiteral("Location:"), LocationEdt, 0);
    fields->addWidget(LocationEdt, 0, 1, 1, 2);
    label(QStringLiteral("MIME Type:"), MimeTypeLB, 1);
    fields->addWidget(MimeTypeLB, 1, 1);
    fields->addWidget(NewTypeBtn, 1, 2);
    label(QStringLiteral("Name:"), NameEdt, 2);
    fields->addWidget(NameEdt, 2, 1, 1, 2);
    label(QStringLiteral("Description:"), DescriptionEdt, 3);
    fields->addWidget(DescriptionEdt, 3, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    BitBtn1 = button(this, QStringLiteral("BitBtn1"), QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    BitBtn2 = button(this, QStringLiteral("BitBtn2"), QStringLiteral("Cancel"));
    BitBtn3 = button(this, QStringLiteral("BitBtn3"), QStringLiteral("Help"));

    auto *pickers = new QVBoxLayout;
    pickers->addWidget(DriveComboBox1);
    pickers->addWidget(DirectoryListBox1, 1);
    pickers->addWidget(FileListBox1, 1);
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(AddAttachmentBtn);
    middle->addWidget(RemoveAttachmentBtn);
    middle->addWidget(ViewAttachmentBtn);
    middle->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addLayout(pickers, 1);
    top->addLayout(middle);
    top->addWidget(AttList, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    // The dialog follows the layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The activated signal comes from a choice by the user, not from filling the box or setting
    // its index in code.
    connect(DriveComboBox1, &QComboBox::activated, this, &TAttachmentForm::driveChosen);
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid())
                setFolder(m_folders->filePath(current));
        });
    connect(FileListBox1, &QListView::doubleClicked, this,
        [this](const QModelIndex &index) { AddFile(m_files->filePath(index)); });
    connect(AttList, &TAttachmentList::filesDropped, this, &TAttachmentForm::addFiles);
    // The order matters: at this point the fields and m_shownRow still belong to the row being
    // left. Its edits are stored first, then the new row is loaded; the other way round they would
    // be overwritten before being saved.
    connect(AttList, &QListWidget::itemSelectionChanged, this, [this] {
        MimeTypeLBChange();
        AttListClick();
    });
    connect(AddAttachmentBtn, &QPushButton::clicked, this, &TAttachmentForm::AddAttachmentBtnClick);
    connect(RemoveAttachmentBtn, &QPushButton::clicked, this,
        &TAttachmentForm::RemoveAttachmentBtnClick);
    connect(
        ViewAttachmentBtn, &QPushButton::clicked, this, &TAttachmentForm::ViewAttachmentBtnClick);
    connect(NewTypeBtn, &QPushButton::clicked, this, &TAttachmentForm::NewTypeBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TAttachmentForm::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [] { ::HelpTopic(TAttachmentForm::HelpTopic); });
    // These are the three fields the user can edit; eventFilter stores them when one loses the
    // focus.
    for (QWidget *w : { static_cast<QWidget *>(NameEdt), static_cast<QWidget *>(MimeTypeLB),
             static_cast<QWidget *>(DescriptionEdt) })
        w->installEventFilter(this);

    fillTypes();
    setFolder(QDir::homePath());
    // Nothing is selected yet, so this leaves the fields empty and disabled until a row is chosen.
    AttListClick();
}

void TAttachmentForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and must not set up the form again.
    if (!event->spontaneous())
        FormShow();
}

// Filling the types leaves no type chosen, so AttListClick has to follow to bring back that of the
// selected entry. The size is adjusted before centring because the position depends on it.
void TAttachmentForm::FormShow()
{
    fillTypes();
    AttListClick();
    adjustSize();
    CentreOnScreen(this);
}

// Rebuilds the drop-down from the table, sorted without regard to case, and leaves it with nothing
// chosen. A caller has to choose the type again afterwards, through AttListClick or directly as
// NewTypeBtnClick does.
void TAttachmentForm::fillTypes()
{
    QStringList types;
    // Entries of the table are numbered from 1 up to and including Count().
    for (int n = 1; n <= m_table.Count(); ++n)
        types.append(m_table.GetEntry(n).MimeType);
    std::sort(types.begin(), types.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker block(MimeTypeLB);
    MimeTypeLB->clear();
    for (const QString &type : std::as_const(types))
        MimeTypeLB->addItem(AttachmentTypeIcon(type), type);
    // Adding the first item to an empty combo box makes it the current one. Left like that,
    // MimeTypeLBChange could store a type that nobody chose.
    MimeTypeLB->setCurrentIndex(-1);
}

void TAttachmentForm::setAttachments(const QList<TSendAttachment> &entries)
{
    // From here until the reload the fields belong to no entry, so a store in between cannot write
    // old texts into the new list.
    m_shownRow = -1;
    {
        // The selection handlers must not run while the rows and m_entries differ, so AttListClick
        // is called by hand once both are complete.
        const QSignalBlocker block(AttList);
        AttList->clear();
        m_entries = entries;
        for (const TSendAttachment &e : std::as_const(m_entries)) {
            // Passing the list to the constructor appends the item, so the rows come out in the
            // order of the entries.
            auto *item = new QListWidgetItem(e.Location, AttList);
            item->setData(NameRole, e.FileName);
            item->setData(TypeRole, e.MimeType);
        }
        AttList->setCurrentRow(-1);
        AttList->clearSelection();
    }
    AttListClick();
}

// Not const, because it first stores what the fields show; an edit in a field that still has the
// focus is included that way.
QList<TSendAttachment> TAttachmentForm::attachments()
{
    MimeTypeLBChange();
    return m_entries;
}

// Brings the file list and the folder tree to the same folder. The constructor, the drive picker
// and the tree all change folders through here.
void TAttachmentForm::setFolder(const QString &folder)
{
    const QString path = QDir(folder).absolutePath();
    m_files->setRootPath(path);
    // The model's root path alone does not change what the view shows; its root index has to be
    // moved along with it.
    FileListBox1->setRootIndex(m_files->index(path));
    const QModelIndex tree = m_folders->index(path);
    // When the call comes from a click in the tree, the tree is already at this folder and is left
    // as it is.
    if (tree.isValid() && DirectoryListBox1->currentIndex() != tree) {
        // Without the block, moving the current folder would send currentChanged and call this
        // method again.
        const QSignalBlocker block(DirectoryListBox1->selectionModel());
        DirectoryListBox1->setCurrentIndex(tree);
        // A folder deep in the tree is visible only when the folders above it are open, so the
        // loop climbs from the parent to the top.
        for (QModelIndex up = tree.parent(); up.isValid(); up = up.parent())
            DirectoryListBox1->expand(up);
        DirectoryListBox1->scrollTo(tree);
    }
}

QString TAttachmentForm::folder() const
{
    return m_files->rootPath();
}

// The view allows a single selection, so the first index is the chosen file; the path is empty
// when none is chosen.
QString TAttachmentForm::selectedFile() const
{
    const QModelIndexList selected = FileListBox1->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    return m_files->filePath(selected.constFirst());
}

void TAttachmentForm::driveChosen(int index)
{
    if (index >= 0)
        setFolder(DriveComboBox1->itemText(index));
}

// True means the file is in the list afterwards, including when it was there before. False means
// it was refused and the user has seen the reason.
bool TAttachmentForm::AddFile(const QString &path)
{
    if (isListed(m_entries, path))
        return true;
    const QString why = refusal(m_entries, path);
    if (!why.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), why);
        return false;
    }
    // The new row is selected with signals blocked, so the handler that would store the previous
    // row's edits does not run; they are stored here instead.
    MimeTypeLBChange();
    const TSendAttachment entry = entryForFile(m_table, path);
    // Both are appended at the end to get the same index: with 3 entries present, the new entry
    // and its row are both number 3.
    m_entries.append(entry);
    auto *item = new QListWidgetItem(entry.Location);
    item->setData(NameRole, entry.FileName);
    item->setData(TypeRole, entry.MimeType);
    {
        const QSignalBlocker block(AttList);
        AttList->addItem(item);
        AttList->setCurrentItem(item);
    }
    AttListClick();
    return true;
}

// Stops at the first refusal, so that one drop gives at most one warning. If the third of five
// files is refused, the first two stay and the last two are not tried.
void TAttachmentForm::addFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!AddFile(path))
            return;
    }
}

void TAttachmentForm::AddAttachmentBtnClick()
{
    const QString file = selectedFile();
    if (!file.isEmpty())
        AddFile(file);
}

void TAttachmentForm::RemoveAttachmentBtnClick()
{
    const int row = m_shownRow;
    if (row < 0)
        return;
    // After the removal the next entry moves up to this index. With rows 0, 1 and 2, removing row
    // 1 puts the old row 2 in its place, and a late store from the fields would overwrite it with
    // the removed entry's texts.
    m_shownRow = -1;
    {
        const QSignalBlocker block(AttList);
        m_entries.removeAt(row);
        // takeItem hands the item over to the caller, who has to delete it.
        delete AttList->takeItem(row);
        // No neighbour is selected in its place, so pressing the button again removes nothing
        // until the user picks another row.
        AttList->setCurrentRow(-1);
        AttList->clearSelection();
    }
    AttListClick();
}

void TAttachmentForm::ViewAttachmentBtnClick()
{
    // Edits are stored first, so that the viewer works with the type and name now shown.
    MimeTypeLBChange();
    if (m_shownRow < 0)
        return;
    ViewFileAttachment(this, m_table, m_entries.at(m_shownRow));
}

// Adds a type to the table and chooses it for the entry shown. The dialog starts with a suggestion
// made from the file's extension: for "plan.dwg" it is "application/x-dwg", and for "a.tar.gz" the
// last part counts, giving "x-gz".
void TAttachmentForm::NewTypeBtnClick()
{
    if (m_shownRow < 0)
        return;
    TNewMimeTypeForm form(this);
    form.MajorLB->setCurrentIndex(form.MajorLB->findText(QStringLiteral("application")));
    const QString extension = QFileInfo(m_entries.at(m_shownRow).Location).suffix();
    if (!extension.isEmpty())
        form.MinorEdt->setText(QStringLiteral("x-") + extension);
    if (form.exec() != QDialog::Accepted)
        return;
    TMimeEntry entry;
    const QString type = form.MajorLB->currentText() + u'/' + form.MinorEdt->text();
    // The texts are cut to the lengths a table entry can hold, each with its own limit.
    entry.MimeType = type.left(MimeEntryCodec::MimeTypeCapacity);
    entry.Extension = form.ExtensionEdt->text().left(MimeEntryCodec::ExtensionCapacity);
    entry.Description = form.DescriptionEdt->text().left(MimeEntryCodec::DescriptionCapacity);
    if (!StoreMimeType(this, m_table, entry))
        return;
    fillTypes();
    // fillTypes left nothing chosen, so the new type is looked up, ignoring case. The entry itself
    // receives it at the next MimeTypeLBChange.
    MimeTypeLB->setCurrentIndex(MimeTypeLB->findText(entry.MimeType, Qt::MatchFixedString));
}

// Loads the selected entry into the fields, or clears and disables them when there is no
// selection. It stores nothing, so edits worth keeping must be saved with MimeTypeLBChange
// beforehand.
void TAttachmentForm::AttListClick()
{
    const QList<QListWidgetItem *> selected = AttList->selectedItems();
    const int row = selected.isEmpty() ? -1 : AttList->row(selected.constFirst());
    // Clearing and disabling the fields moves the focus out of them; that must not store
    // the cleared texts.
    m_shownRow = -1;
    const bool on = row >= 0;
    if (!on) {
        LocationEdt->clear();
        NameEdt->clear();
        DescriptionEdt->clear();
        MimeTypeLB->setCurrentIndex(-1);
    } else {
        const TSendAttachment &e = m_entries.at(row);
        LocationEdt->setText(e.Location);
        NameEdt->setText(e.FileName);
        DescriptionEdt->setText(e.Description);
        // A type that the table does not have gives index -1 and an empty box; the entry keeps its
        // own type, as MimeTypeLBChange stores one only when something is chosen.
        MimeTypeLB->setCurrentIndex(MimeTypeLB->findText(e.MimeType, Qt::MatchFixedString));
    }
    NameEdt->setEnabled(on);
    MimeTypeLB->setEnabled(on);
    DescriptionEdt->setEnabled(on);
    NewTypeBtn->setEnabled(on);
    // Set last, once the fields hold this entry's values; from here on a store goes to the right
    // entry.
    m_shownRow = row;
}

// Writes the fields back into the entry at m_shownRow and does nothing when no entry is shown.
// Several paths call it in turn, which does no harm because the same values are simply stored
// again.
void TAttachmentForm::MimeTypeLBChange()
{
    if (m_shownRow < 0 || m_shownRow >= m_entries.size())
        return;
    TSendAttachment &e = m_entries[m_shownRow];
    if (MimeTypeLB->currentIndex() >= 0)
        e.MimeType = MimeTypeLB->currentText().left(TypeCapacity);
    e.Description = DescriptionEdt->text().left(TextCapacity);
    e.FileName = NameEdt->text().left(TextCapacity);
    if (QListWidgetItem *item = AttList->item(m_shownRow)) {
        // The row draws from these roles and not from m_entries, so they are refreshed to make a
        // changed name or type visible.
        item->setData(NameRole, e.FileName);
        item->setData(TypeRole, e.MimeType);
    }
}

// Stores the fields as soon as the focus leaves one of them, so the list shows a changed name
// without waiting for another selection.
bool TAttachmentForm::eventFilter(QObject *watched, QEvent *event)
{
    // Opening the drop-down's list takes the focus for a moment; that is no leaving.
    if (event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        MimeTypeLBChange();
    // The event is passed on after storing, since the field still needs its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void TAttachmentForm::accept()
{
    // OK pressed with Return leaves no field; what the fields show is kept all the same.
    MimeTypeLBChange();
    QDialog::accept();
}
