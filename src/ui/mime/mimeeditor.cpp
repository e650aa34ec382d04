/*
 * Shows the table of MIME types in a list dialog and changes it, with a smaller form to enter one
 * type. The list is only a picture of the table: refill turns the entries into text rows that end
 * in the entry's number, the delegate draws those rows, and the selected row's number leads back
 * to the entry. Browse, New and Edit put together a TMimeEntry and pass it to StoreMimeType, while
 * Delete calls the table itself. After each of these the list is rebuilt, since the numbers in the
 * old rows may no longer fit.
 */
#include "ui/mime/mimeeditor.h"

#include "core/mime/mimemanager.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/statusicons.h"
#include "ui/mime/programchooser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QStringList majorTypes
    = { QStringLiteral("application"), QStringLiteral("audio"), QStringLiteral("image"),
          QStringLiteral("message"), QStringLiteral("text"), QStringLiteral("video") };

// One list row taken apart. Entries are numbered from 1, so the default 0 stands for no entry.
struct RowParts
{
    QString type;
    QString extension;
    QString application;
    int number = 0;
};

// The number is the last field: an application path may hold a "|" of its own.
RowParts splitRow(const QString &row)
{
    RowParts parts;
    // With "text/plain|txt|/opt/a|b|7" there are five fields: the middle part takes 5 - 3 = 2 of
    // them from index 2, joined again to "/opt/a|b", and the last gives 7.
    const QStringList fields = row.split(u'|');
    // Empty fields are kept by split, so "text/plain|||7" still has four. A shorter row gives
    // empty parts and the number 0, which callers treat as no selection.
    if (fields.size() < 4)
        return parts;
    parts.type = fields.at(0);
    parts.extension = fields.at(1);
    parts.application = fields.mid(2, fields.size() - 3).join(u'|');
    bool ok = false;
    const int n = fields.constLast().toInt(&ok);
    parts.number = ok ? n : 0;
    return parts;
}

// The row as the list of the old dialog drew it: the icon, then the type, the extension and
// the program at fixed places, between grid lines at 200 and 270.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row without the base class, which would print the raw text with its
    // separators. Background and text colour of a selected row must therefore be set here.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        const RowParts parts = splitRow(index.data(Qt::DisplayRole).toString());
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        const QRect r = option.rect;
        const QIcon icon = MimeTypeIcon(parts.type);
        if (!icon.isNull())
            icon.paint(painter, QRect(r.left() + 2, r.top(), 16, 16));
        // Draws s between two offsets from the row's left edge, cut with an ellipsis when it is
        // too wide. The type, for example, has 198 - 21 = 177 pixels, which starts it right of the
        // 16 pixel icon and ends it before the grid line at 200.
        auto text = [&](int left, int right, const QString &s) {
            const QRect box(r.left() + left, r.top(), right - left, r.height());
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                option.fontMetrics.elidedText(s, Qt::ElideRight, box.width()));
        };
        text(21, 198, parts.type);
        text(205, 268, parts.extension);
        text(275, r.width() - 2, parts.application);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }
};

// The list with its two grid lines over its whole height, rows or not.
class GridList : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // The base class paints the rows first, or they would cover the lines. The x values must agree
    // with the text offsets in RowDelegate and with the header's sections, 200 and 200 + 70, set
    // in refill.
    void paintEvent(QPaintEvent *event) override
    {
        QListWidget::paintEvent(event);
        QPainter painter(viewport());
        painter.setPen(palette().mid().color());
        for (int x : { 200, 270 })
            painter.drawLine(x, 0, x, viewport()->height());
    }
};

// A dialog's push buttons are auto-default unless told otherwise, and then Enter presses the one
// with the focus. That is turned off here, so a button that Enter is to press needs setDefault
// afterwards.
QPushButton *button(
    QWidget *parent, const QString &name, const QString &caption, const QString &hint = QString())
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        SetHint(b, hint);
    return b;
}

QLabel *valueLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(280);
    return label;
}

} // namespace

QIcon MimeTypeIcon(const QString &type)
{
    const QString t = type.toLower();
    // Must come before the test for "a", which would match "audio/mpeg" too.
    if (t.startsWith(u"au"))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_AUDIO));
    if (t.startsWith(u'a'))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_APPLICATION));
    if (t.startsWith(u'i'))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_IMAGE));
    if (t.startsWith(u'm'))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_MESSAGE));
    if (t.startsWith(u't'))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_TEXT));
    if (t.startsWith(u'v'))
        return QIcon(LoadStatusIcon(StatusIcon::MIME_VIDEO));
    // Types with another first letter, such as "font/ttf", get here. A name the MIME database does
    // not know ends with a null icon.
    const QMimeType mime = QMimeDatabase().mimeTypeForName(t);
    if (!mime.isValid())
        return {};
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon;
}

// ---- TNewMimeTypeForm

TNewMimeTypeForm::TNewMimeTypeForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewMimeTypeForm"));
    setWindowTitle(QStringLiteral("Define new MIME type"));
    SetHelpContext(this, HelpTopic);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("MIME type:"), this), 0, 0);
    MajorLB = new QComboBox(this);
    MajorLB->setObjectName(QStringLiteral("MajorLB"));
    MajorLB->addItems(majorTypes);
    SetHint(MajorLB, QStringLiteral("| Select  the major MIME type"));
    Label2 = new QLabel(QStringLiteral("/"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    MinorEdt = new QLineEdit(this);
    MinorEdt->setObjectName(QStringLiteral("MinorEdt"));
    MinorEdt->setMaxLength(25);
    SetHint(MinorEdt, QStringLiteral("| Select  the minor MIME type"));
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(MajorLB);
    typeRow->addWidget(Label2);
    typeRow->addWidget(MinorEdt, 1);
    grid->addLayout(typeRow, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("Description:"), this), 1, 0);
    DescriptionEdt = new QLineEdit(this);
    DescriptionEdt->setObjectName(QStringLiteral("DescriptionEdt"));
    DescriptionEdt->setMaxLength(30);
    SetHint(DescriptionEdt, QStringLiteral("| Enter a description for this MIME type"));
    grid->addWidget(DescriptionEdt, 1, 1);

    grid->addWidget(new QLabel(QStringLiteral("Default extension:"), this), 2, 0);
    ExtensionEdt = new QLineEdit(this);
    ExtensionEdt->setObjectName(QStringLiteral("ExtensionEdt"));
    ExtensionEdt->setMaxLength(3);
    ExtensionEdt->setMaximumWidth(60);
    SetHint(ExtensionEdt, QStringLiteral("| Enter the default file extension for this MIME type"));
    grid->addWidget(ExtensionEdt, 2, 1, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = button(this, QStringLiteral("BitBtn1"), QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    BitBtn2 = button(this, QStringLiteral("BitBtn2"), QStringLiteral("Cancel"));
    BitBtn3 = button(this, QStringLiteral("BitBtn3"), QStringLiteral("Help"));
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TNewMimeTypeForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The leading :: is needed because the class's HelpTopic constant hides the function of the
    // same name.
    connect(BitBtn3, &QPushButton::clicked, this, [] { ::HelpTopic(TNewMimeTypeForm::HelpTopic); });
}

// Accepts the form only with a minor type, since the callers join it to the major one with a "/".
// Description and extension may stay empty.
void TNewMimeTypeForm::BitBtn1Click()
{
    if (MinorEdt->text().isEmpty()) {
        MinorEdt->setFocus(Qt::OtherFocusReason);
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("You must specify a MIME minor type"));
        return;
    }
    accept();
}

// ---- TMimeEditor

TMimeEditor::TMimeEditor(TMimeManager &table, QWidget *parent) : QDialog(parent), m_table(table)
{
    // The table is kept by reference and must outlive the dialog.
    setObjectName(QStringLiteral("MimeEditor"));
    setWindowTitle(QStringLiteral("Mime Types"));
    SetHelpContext(this, HelpTopic);
    resize(600, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    // The header is a view of a model with just its three column titles.
    auto *headerModel = new QStandardItemModel(0, 3, this);
    headerModel->setHorizontalHeaderLabels({ QStringLiteral("MIME Type"),
        QStringLiteral("Extension"), QStringLiteral("Application") });
    Header = new QHeaderView(Qt::Horizontal, this);
    Header->setObjectName(QStringLiteral("Header"));
    Header->setModel(headerModel);
    // The delegate and GridList draw at fixed places, so the user must not be able to move the
    // column borders; the last section takes what width is left.
    Header->setSectionResizeMode(QHeaderView::Fixed);
    Header->setStretchLastSection(true);
    Header->setSectionsClickable(false);
    Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Header->setFixedHeight(Header->fontMetrics().height() + 8);
    layout->addWidget(Header);

    ListBox = new GridList(this);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    // A view does not take ownership of its delegate; the list as parent deletes it.
    ListBox->setItemDelegate(new RowDelegate(ListBox));
    ListBox->setUniformItemSizes(true);
    SetHint(ListBox, QStringLiteral("| Click on an entry to highlight it"));
    layout->addWidget(ListBox, 1);

    auto *panel = new QWidget(this);
    auto *grid = new QGridLayout(panel);
    const QStringList captions = { QStringLiteral("MIME Type:"), QStringLiteral("Description:"),
        QStringLiteral("Default Extension:"), QStringLiteral("Viewer Application:") };
    MIMEType = valueLabel(panel, QStringLiteral("MIMEType"));
    Description = valueLabel(panel, QStringLiteral("Description"));
    Extension = valueLabel(panel, QStringLiteral("Extension"));
    MIMEApplication = valueLabel(panel, QStringLiteral("MIMEApplication"));
    const QList<QLabel *> values = { MIMEType, Description, Extension, MIMEApplication };
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(captions.at(i), panel), i, 0);
        grid->addWidget(values.at(i), i, 1);
    }
    grid->setColumnStretch(1, 1);

    BrowseBtn = button(this, QStringLiteral("BrowseBtn"), QStringLiteral("Browse"),
        QStringLiteral("| Browse your system for the application you wish to use for this MIME "
                       "type"));
    NewBtn = button(this, QStringLiteral("NewBtn"), QStringLiteral("New"),
        QStringLiteral("| Add a new MIME type"));
    EditBtn = button(this, QStringLiteral("EditBtn"), QStringLiteral("Edit"),
        QStringLiteral("| Edit the highlighted MIME type"));
    DeleteBtn = button(this, QStringLiteral("DeleteBtn"), QStringLiteral("Delete"),
        QStringLiteral("| Delete the selected MIME type"));
    CloseBtn = button(this, QStringLiteral("CloseBtn"), QStringLiteral("Close"));
    HelpBtn = button(this, QStringLiteral("HelpBtn"), QStringLiteral("Help"));
    auto *buttons = new QGridLayout;
    buttons->addWidget(BrowseBtn, 0, 0);
    buttons->addWidget(NewBtn, 0, 1);
    buttons->addWidget(EditBtn, 1, 0);
    buttons->addWidget(DeleteBtn, 1, 1);
    buttons->addWidget(CloseBtn, 2, 0);
    buttons->addWidget(HelpBtn, 2, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->addWidget(panel, 1);
    bottom->addLayout(buttons);
    layout->addLayout(bottom);

    connect(ListBox, &QListWidget::currentRowChanged, this, [this] { showDetails(); });
    connect(BrowseBtn, &QPushButton::clicked, this, &TMimeEditor::BrowseBtnClick);
    connect(NewBtn, &QPushButton::clicked, this, &TMimeEditor::NewBtnClick);
    connect(EditBtn, &QPushButton::clicked, this, &TMimeEditor::EditBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TMimeEditor::DeleteBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ::HelpTopic(TMimeEditor::HelpTopic); });

    // Comes last because it writes to the header, the list and the labels.
    refill();
}

QStringList TMimeEditor::rows() const
{
    QStringList out;
    for (int i = 0; i < ListBox->count(); ++i)
        out.append(ListBox->item(i)->text());
    return out;
}

// The number comes from the row's text, not from its position, because the list is sorted and the
// table need not be. With "text/html" as entry 1 and "audio/wav" as entry 2, the top row is the
// audio type and gives 2.
int TMimeEditor::selectedNumber() const
{
    const QListWidgetItem *item = ListBox->currentItem();
    return item ? splitRow(item->text()).number : 0;
}

void TMimeEditor::refill()
{
    Header->resizeSection(0, 200);
    Header->resizeSection(1, 70);
    QStringList lines;
    for (int n = 1; n <= m_table.Count(); ++n) {
        const TMimeEntry e = m_table.GetEntry(n);
        // Only the row is in lower case, which makes the sort ignore case; the table entry keeps
        // its spelling. The number goes last, where splitRow looks for it.
        lines.append(
            (e.MimeType + u'|' + e.Extension + u'|' + e.Application + u'|' + QString::number(n))
                .toLower());
    }
    // Plain text order over the whole row, separators included: "text/x-c|" comes before
    // "text/x|", as "-" sorts below "|".
    std::sort(lines.begin(), lines.end());
    // clear and setCurrentRow could each emit currentRowChanged and run showDetails on a list in
    // the middle of its rebuild. The one call at the end replaces them.
    const QSignalBlocker blocker(ListBox);
    ListBox->clear();
    ListBox->addItems(lines);
    if (ListBox->count() > 0)
        ListBox->setCurrentRow(0);
    showDetails();
}

void TMimeEditor::showDetails()
{
    const int n = selectedNumber();
    if (n < 1 || n > m_table.Count())
        return;
    // Taken from the table, as the row has lost its capitals and never held the description.
    const TMimeEntry e = m_table.GetEntry(n);
    MIMEType->setText(e.MimeType);
    Description->setText(e.Description);
    Extension->setText(e.Extension);
    MIMEApplication->setText(e.Application.toLower());
}

// Only a refused entry gives false. When the table took the entry but could not be written, the
// user is warned and the result is still true. The parent must not be null, since its title is
// used for the boxes.
bool StoreMimeType(QWidget *parent, TMimeManager &table, const TMimeEntry &entry)
{
    if (!table.AddOrReplace(entry)) {
        QMessageBox::warning(parent, parent->windowTitle(),
            QStringLiteral("The table holds %1 MIME types, as many as it can; delete one "
                           "before adding another.")
                .arg(TMimeManager::MaxEntries));
        return false;
    }
    if (!table.saveError().isEmpty())
        QMessageBox::warning(parent, parent->windowTitle(), table.saveError());
    return true;
}

// The result is dropped because the callers refill the list from the table either way.
void TMimeEditor::store(const TMimeEntry &entry)
{
    StoreMimeType(this, m_table, entry);
}

void TMimeEditor::BrowseBtnClick()
{
    if (!ListBox->currentItem())
        return;
    const QString chosen = ChooseProgram(
        this, QStringLiteral("Select a viewer application"), MIMEApplication->text());
    if (chosen.isEmpty())
        return;
    MIMEApplication->setText(chosen);
    // The labels hold the entry as showDetails read it, in its own spelling, so type, extension
    // and description go back unchanged.
    TMimeEntry entry;
    entry.MimeType = MIMEType->text();
    entry.Extension = Extension->text();
    entry.Description = Description->text();
    // Browse is the one action here that sets this flag: New leaves it at its default and Edit
    // carries over the entry's own.
    entry.Defined = true;
    entry.Application = chosen;
    store(entry);
    refill();
}

void TMimeEditor::NewBtnClick()
{
    TNewMimeTypeForm form(this);
    form.MajorLB->setCurrentIndex(0);
    if (form.exec() != QDialog::Accepted)
        return;
    TMimeEntry entry;
    entry.MimeType = form.MajorLB->currentText() + u'/' + form.MinorEdt->text();
    entry.Extension = form.ExtensionEdt->text();
    entry.Description = form.DescriptionEdt->text();
    store(entry);
    refill();
}

void TMimeEditor::EditBtnClick()
{
    const int n = selectedNumber();
    if (n < 1 || n > m_table.Count())
        return;
    // A copy of the whole entry, so what the form does not show, such as the program, is stored
    // again as it was.
    TMimeEntry entry = m_table.GetEntry(n);
    // "text/x-c" has its slash at 4, which gives "text" and, from index 5, "x-c". Without a slash
    // the whole text is the major type and the minor field starts empty, so OK is refused until it
    // is filled.
    const qsizetype slash = entry.MimeType.indexOf(u'/');
    const QString major = slash < 0 ? entry.MimeType : entry.MimeType.left(slash);
    TNewMimeTypeForm form(this);
    // indexOf tells case apart and gives -1 for a type outside the list; the box then shows no
    // selection, which is tested after the form closes.
    form.MajorLB->setCurrentIndex(int(majorTypes.indexOf(major)));
    form.MinorEdt->setText(slash < 0 ? QString() : entry.MimeType.mid(slash + 1));
    form.ExtensionEdt->setText(entry.Extension);
    form.DescriptionEdt->setText(entry.Description);
    if (form.exec() != QDialog::Accepted)
        return;
    // A major type that is none of the six stays as it was unless another is chosen.
    const QString chosenMajor
        = form.MajorLB->currentIndex() < 0 ? major : form.MajorLB->currentText();
    entry.MimeType = chosenMajor + u'/' + form.MinorEdt->text();
    entry.Extension = form.ExtensionEdt->text();
    entry.Description = form.DescriptionEdt->text();
    store(entry);
    refill();
}

void TMimeEditor::DeleteBtnClick()
{
    const int n = selectedNumber();
    if (n < 1 || n > m_table.Count())
        return;
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Delete the selected MIME type?"),
            QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No)
        return;
    m_table.Delete(n);
    if (!m_table.saveError().isEmpty())
        QMessageBox::warning(this, windowTitle(), m_table.saveError());
    // The old rows carry numbers from before the deletion: when one of five entries goes, a row
    // numbered 5 would be out of range.
    refill();
}
