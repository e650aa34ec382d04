/*
 * Draws an address book as a page of rows between a ring binding and a strip of 27 tabs, and keeps
 * that page in step with the book. A row holds a sort key and an entry number; its texts are
 * fetched from the book when it is painted, so the numbers must be put right after a deletion. A
 * new tab, sort order or filter rebuilds the rows through Refresh, while a single added, deleted
 * or replaced entry is worked in from bookChanged. The small widget and delegate classes hand
 * their painting back to the viewer, whose tab measures serve drawing, placing and click tests
 * alike.
 */
#include "ui/addrbook/addressbookviewer.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QFrame>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

using AddressFiling::Row;

// The rows of the viewer's list: sort key and entry number, kept in the rows' order.
class TAddressBookRows : public QAbstractListModel
{
public:
    TAddressBookRows(TAddressBookViewer *viewer) : QAbstractListModel(viewer), m_viewer(viewer) { }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const int number = m_rows.at(index.row()).number;
        if (role == Qt::UserRole)
            return number;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            TAddressBook *book = m_viewer->AddressBook();
            // While a deletion is being worked in, a row can still carry a number past the end of
            // the book: with 5 entries and one deleted, the row numbered 5 meets a count of 4
            // until renumberAfter has run.
            if (!book || number > book->NumEntries())
                return {};
            return TAddressBookViewer::compactLine(book->GetEntry(number), m_viewer->SortOrder());
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
    }

    QStringList mimeTypes() const override { return { TAddressBookList::EntryMimeType }; }

    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        data->setData(TAddressBookList::EntryMimeType,
            QByteArray::number(indexes.constFirst().data(Qt::UserRole).toInt()));
        return data;
    }

    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    const QList<Row> &rows() const { return m_rows; }

    // The reset makes the view forget its selection, so Refresh notes the highlighted entry first
    // and sets it again afterwards.
    void setRows(QList<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // The rows are unchanged; the empty reset makes the view drop its stored geometry and ask the
    // delegate for the row height again.
    void relayout()
    {
        beginResetModel();
        endResetModel();
    }

    int rowOf(int number) const
    {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).number == number)
                return int(i);
        }
        return -1;
    }

    // Where a row goes so that the rows stay in order.
    int insert(Row row, const AddressFiling::RowOrder &order)
    {
        // Needs the rows to be sorted by the same order already. A row that ranks equal to others
        // goes behind them: ranks B, C, C and a new C give position 3.
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row,
            [&](const Row &a, const Row &b) { return order.less(a, b); });
        const int pos = int(at - m_rows.begin());
        beginInsertRows({}, pos, pos);
        m_rows.insert(pos, std::move(row));
        endInsertRows();
        return pos;
    }

    void remove(int pos)
    {
        beginRemoveRows({}, pos, pos);
        m_rows.removeAt(pos);
        endRemoveRows();
    }

    // The entries after a deleted one have moved down by one.
    void renumberAfter(int number)
    {
        // Run after the deleted row has been taken out, or two rows could share a number. Deleting
        // 3 from rows numbered 5, 2, 3 leaves 5, 2, which become 4, 2; the row order stays.
        for (Row &row : m_rows) {
            if (row.number > number)
                --row.number;
        }
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    }

private:
    TAddressBookViewer *m_viewer;
    QList<Row> m_rows;
};

// ---------------------------------------------------------------- the parts

class TAddressBookViewer::TabStrip : public QWidget
{
public:
    TabStrip(TAddressBookViewer *viewer, QWidget *parent) : QWidget(parent), m_viewer(viewer)
    {
        setObjectName(QStringLiteral("TabStrip"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_viewer->paintTabs(painter);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (const int tab = m_viewer->tabAt(event->position().toPoint()))
            m_viewer->setSelectedTab(tab);
    }

private:
    TAddressBookViewer *m_viewer;
};

class TAddressBookViewer::Binding : public QWidget
{
public:
    Binding(TAddressBookViewer *viewer, QWidget *parent) : QWidget(parent), m_viewer(viewer)
    {
        setObjectName(QStringLiteral("Binding"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_viewer->paintBinding(painter, height());
    }

private:
    TAddressBookViewer *m_viewer;
};

class TAddressBookViewer::RowDelegate : public QAbstractItemDelegate
{
public:
    RowDelegate(TAddressBookViewer *viewer) : QAbstractItemDelegate(viewer), m_viewer(viewer) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        m_viewer->paintRow(*painter, option.rect, index.data(Qt::UserRole).toInt(),
            option.state.testFlag(QStyle::State_Selected));
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(1, m_viewer->rowHeight());
    }

private:
    TAddressBookViewer *m_viewer;
};

// ---------------------------------------------------------------- the list's keys

void TAddressBookList::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT enterPressed();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (ctrl) {
            Q_EMIT tabKey(event->key() == Qt::Key_PageUp ? -1 : 1, 0);
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// The base class calls this for typed text. Its own search for a row by prefix is replaced, so a
// letter changes the tab and does not hunt within the page.
void TAddressBookList::keyboardSearch(const QString &search)
{
    // A typed letter opens its tab, as a thumb does in a paper book.
    const QString first = search.right(1);
    if (first.isEmpty() || !first.at(0).isPrint() || first.at(0).isSpace())
        return;
    Q_EMIT tabKey(0, AddressFiling::tabOf(first));
}

// ---------------------------------------------------------------- the viewer

TAddressBookViewer::TAddressBookViewer(QWidget *parent) : QWidget(parent)
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    // This already sends a font change to changeEvent while m_list is still null, which is why
    // that method tests it.
    setFont(font);

    m_panel = new QFrame(this);
    m_panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_panel->setLineWidth(1);
    m_binding = new Binding(this, m_panel);
    m_strip = new TabStrip(this, m_panel);
    m_rows = new TAddressBookRows(this);
    m_list = new TAddressBookList(m_panel);
    m_list->setObjectName(QStringLiteral("AddressBookList"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new RowDelegate(this));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    // setModel gives the list a new selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { Q_EMIT selectionChanged(SelectedEntry()); });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        Q_EMIT entryActivated(index.data(Qt::UserRole).toInt());
    });
    connect(m_list, &TAddressBookList::enterPressed, this, [this] {
        if (const int entry = SelectedEntry(); entry > 0)
            Q_EMIT entryActivated(entry);
    });
    connect(m_list, &TAddressBookList::tabKey, this, [this](int step, int tab) {
        // A step moves from the current tab and stops at the ends: +1 on tab 27 stays at 27. With
        // step 0 the tab comes as given, and setSelectedTab drops one out of range.
        setSelectedTab(step != 0 ? std::clamp(m_tab + step, 1, AddressFiling::TabCount) : tab);
        // A page opened by key gets its first row highlighted, so that the arrow keys and Enter
        // have a place to start.
        if (m_rows->rowCount() > 0 && SelectedEntry() < 0)
            selectRow(0);
    });

    applyFont();
    resize(300, 260);
    // A hidden widget gets its resize event only when it is shown, so the parts are placed here by
    // hand.
    placeParts();
}

void TAddressBookViewer::setAddressBook(TAddressBook *book)
{
    // Otherwise the former book's changes, with numbers that mean nothing in the new one, would go
    // on reaching the rows.
    if (m_bookConnection)
        disconnect(m_bookConnection);
    m_book = book;
    if (book)
        m_bookConnection
            = connect(book, &TAddressBook::bookChanged, this, &TAddressBookViewer::bookChanged);
    if (!book) {
        m_rows->setRows({});
        return;
    }
    Refresh();
}

void TAddressBookViewer::setSelectedTab(int tab)
{
    if (tab < 1 || tab > AddressFiling::TabCount)
        return;
    const bool changed = tab != m_tab;
    m_tab = tab;
    m_strip->update();
    // Another letter is another page: nothing on it is highlighted yet.
    if (changed)
        m_list->clearSelection();
    // Runs for the same tab too. After the clearing above it finds no entry to restore, and
    // tabChanged follows once the new rows stand.
    Refresh();
    if (changed)
        Q_EMIT tabChanged(tab);
}

void TAddressBookViewer::setView(TAddressBookView view)
{
    m_view = view;
    // Read before relayout, whose reset drops the selection; m_view is set earlier still because
    // the new row height comes from it.
    const int entry = SelectedEntry();
    m_rows->relayout();
    setSelectedEntry(entry);
}

void TAddressBookViewer::setSortOrder(TAddressBookViewerSort sort)
{
    m_sort = sort;
    Refresh();
}

void TAddressBookViewer::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    Refresh();
}

void TAddressBookViewer::Refresh()
{
    if (!m_book)
        return;
    const int entry = SelectedEntry();
    // Painting is held back because the list briefly has no highlight between the reset and
    // setSelectedEntry.
    m_list->setUpdatesEnabled(false);
    m_rows->setRows(AddressFiling::rows(*m_book, m_sort, m_tab, m_filter));
    setSelectedEntry(entry);
    m_list->setUpdatesEnabled(true);
}

int TAddressBookViewer::SelectedEntry() const
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.constFirst().data(Qt::UserRole).toInt();
}

bool TAddressBookViewer::setSelectedEntry(int number)
{
    const int row = number > 0 ? m_rows->rowOf(number) : -1;
    if (row < 0) {
        m_list->clearSelection();
        return false;
    }
    selectRow(row);
    return true;
}

void TAddressBookViewer::selectRow(int row)
{
    const QModelIndex index = m_rows->index(row);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
}

bool TAddressBookViewer::showEntry(int number)
{
    if (!m_book || number < 1 || number > m_book->NumEntries())
        return false;
    const TAddressEntry entry = m_book->GetEntry(number);
    // The filter can be emptied without a Refresh of its own, because both branches below rebuild
    // the rows.
    if (!AddressFiling::matches(entry, m_filter))
        m_filter.clear();
    // No key means the entry is not filed under the open tab. With "A" open and an entry whose
    // first tab is 19, tab 19 is opened.
    if (!AddressFiling::rowKey(entry, m_sort, m_tab))
        setSelectedTab(AddressFiling::firstTabOf(entry, m_sort));
    else
        Refresh();
    return setSelectedEntry(number);
}

QList<Row> TAddressBookViewer::rows() const
{
    return m_rows->rows();
}

// ---------------------------------------------------------------- following the book

void TAddressBookViewer::bookChanged(TAddressBook::Change change, int index)
{
    switch (change) {
    case TAddressBook::Change::Loaded:
        // After loading, a number may stand for another entry; Refresh would otherwise highlight
        // whatever now has the old number.
        m_list->clearSelection();
        Refresh();
        break;
    case TAddressBook::Change::Added:
        entryAdded(index);
        break;
    case TAddressBook::Change::Deleted:
        entryDeleted(index);
        break;
    case TAddressBook::Change::Replaced:
        entryReplaced(index);
        break;
    }
}

void TAddressBookViewer::entryAdded(int number)
{
    const TAddressEntry entry = m_book->GetEntry(number);
    std::optional<QString> key = AddressFiling::rowKey(entry, m_sort, m_tab);
    // The entry must belong to both the open tab and the filter. No other row is renumbered, so
    // this counts on the new entry leaving the numbers of the others alone.
    if (key && AddressFiling::matches(entry, m_filter))
        m_rows->insert({ std::move(*key), number }, AddressFiling::RowOrder());
}

void TAddressBookViewer::entryDeleted(int number)
{
    // Asked before the row goes, since its removal changes the selection. The rows still have
    // their old numbers here, as the argument does.
    const bool wasSelected = SelectedEntry() == number;
    const int row = m_rows->rowOf(number);
    if (row >= 0)
        m_rows->remove(row);
    // Needed even when the deleted entry was not listed, because listed ones may stand after it in
    // the book. If the last of 5 rows goes, the highlight below moves to min(4, 3) = row 3.
    m_rows->renumberAfter(number);
    // The row that moves up into the deleted one's place takes its highlight.
    if (wasSelected && m_rows->rowCount() > 0)
        selectRow(std::min(row, m_rows->rowCount() - 1));
}

// A changed name can mean another key, tab or filter result, so the row is taken out and filed
// afresh under the same number. If it no longer belongs on the page, setSelectedEntry clears the
// highlight.
void TAddressBookViewer::entryReplaced(int number)
{
    const bool wasSelected = SelectedEntry() == number;
    if (const int row = m_rows->rowOf(number); row >= 0)
        m_rows->remove(row);
    entryAdded(number);
    if (wasSelected)
        setSelectedEntry(number);
}

// ---------------------------------------------------------------- measures and placing

int TAddressBookViewer::tabWidth() const
{
    return fontMetrics().horizontalAdvance(QLatin1Char('M')) + 6;
}

int TAddressBookViewer::tabHeight() const
{
    return fontMetrics().height() + 6;
}

int TAddressBookViewer::rowHeight() const
{
    const int h = m_list->fontMetrics().height();
    // Four lines plus two pixels: at h = 13 a verbose row is 54 high, and paintRow draws the
    // separator at offset 53, its last pixel. The factor must match the number of lines
    // verboseLines returns.
    return m_view == TAddressBookView::abvCompact ? h : 4 * h + 2;
}

int TAddressBookViewer::tabAt(QPoint pos) const
{
    // Must follow the geometry of paintTabs. With tw = 14, th = 20 and tab 3 open, a click at (20,
    // 45) is in the outer column, which then holds the second half; place is 42 / 20 + 1 = 3, so
    // the tab is 16, "P".
    const int tw = tabWidth();
    const int th = tabHeight();
    const int x = pos.x();
    const int y = pos.y();
    if (x < 0 || y < 0 || x > 2 * tw + 2)
        return 0;
    // The inner column holds the half with the selected tab: "A" to "M", or "N" to "Z" and "#".
    const bool firstHalfInside = m_tab <= 13;
    const bool outer = x >= tw;
    const bool firstHalf = outer ? !firstHalfInside : firstHalfInside;
    const int place = outer ? (y - 3) / th + 1 : y / th + 1;
    // Division rounds toward zero, so y = 1 in the outer column would still give place 1; the test
    // for y < 3 excludes the gap above its first tab. The second half has 14 places, as "#"
    // belongs to it.
    if ((outer && y < 3) || place > (firstHalf ? 13 : AddressFiling::TabCount - 13))
        return 0; // below the column's last tab
    return firstHalf ? place : place + 13;
}

void TAddressBookViewer::resizeEvent(QResizeEvent *)
{
    placeParts();
}

void TAddressBookViewer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange && m_list)
        applyFont();
    QWidget::changeEvent(event);
}

void TAddressBookViewer::applyFont()
{
    m_list->setFont(font());
    m_strip->setFont(font());
    // Sets the same view again for its relayout, as the row height depends on the font; the
    // strip's width does too, hence placeParts.
    setView(m_view);
    placeParts();
    m_strip->update();
}

void TAddressBookViewer::placeParts()
{
    const int w = width();
    const int h = height();
    // Equals 2 * tabWidth() + 6. With an "M" 10 wide a tab is 16 and the strip 38, room for the
    // outer column, which paintTabs ends at x = 34.
    const int stripWidth = 2 * (tabWidth() - 6) + 18;
    m_panel->setGeometry(0, 0, w, h);
    m_binding->setGeometry(1, 1, 25, std::max(0, h - 2));
    m_strip->setGeometry(std::max(0, w - stripWidth - 1), 1, stripWidth, std::max(0, h - 2));
    // The list ends 4 pixels short of the strip: at a width of 440 with a strip of 38 it runs from
    // 30 to 397 and the strip starts at 401.
    m_list->setGeometry(30, 5, std::max(0, w - 25 - stripWidth - 10), std::max(0, h - 10));
}

// ---------------------------------------------------------------- drawing

QString TAddressBookViewer::compactLine(const TAddressEntry &e, TAddressBookViewerSort sort)
{
    const QString addresses = AddressFiling::addresses(e);
    const QString addressPart
        = addresses.isEmpty() ? QString() : QStringLiteral(" (") + addresses + QLatin1Char(')');
    switch (sort) {
    case TAddressBookViewerSort::absLastName:
        return AddressFiling::lastCommaFirst(e) + addressPart;
    case TAddressBookViewerSort::absFirstName:
        return AddressFiling::firstSpaceLast(e) + addressPart;
    case TAddressBookViewerSort::absEMail:
        return addresses + QStringLiteral(" (") + AddressFiling::lastCommaFirst(e)
            + QLatin1Char(')');
    }
    return {};
}

QList<TAddressBookViewer::Line> TAddressBookViewer::verboseLines(
    const TAddressEntry &e, TAddressBookViewerSort sort)
{
    const QString addresses = AddressFiling::addresses(e);
    const Line lastFirst { QStringLiteral("Name: "), AddressFiling::lastCommaFirst(e) };
    const Line organization { QStringLiteral("Organization: "), e.Organization };
    const Line address { QStringLiteral("Address: "), addresses };
    const Line nickname { QStringLiteral("Nickname: "), e.Nickname };
    switch (sort) {
    case TAddressBookViewerSort::absLastName:
        return { lastFirst, organization, address, nickname };
    case TAddressBookViewerSort::absFirstName:
        return { { QStringLiteral("Name: "), AddressFiling::firstSpaceLast(e) }, organization,
            address, nickname };
    case TAddressBookViewerSort::absEMail:
        return { address, lastFirst, organization, nickname };
    }
    return {};
}

void TAddressBookViewer::paintRow(
    QPainter &painter, const QRect &rect, int number, bool selected) const
{
    const QPalette &pal = m_list->palette();
    // Filled before the number is tested, so a row with a stale number comes out blank instead of
    // keeping old pixels.
    painter.fillRect(rect, selected ? pal.highlight() : pal.base());
    if (!m_book || number < 1 || number > m_book->NumEntries())
        return;
    const TAddressEntry entry = m_book->GetEntry(number);
    painter.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    const QFont regular = m_list->font();
    const int h = QFontMetrics(regular).height();
    if (m_view == TAddressBookView::abvCompact) {
        painter.setFont(regular);
        painter.drawText(QRect(rect.left() + 2, rect.top(), rect.width() - 2, h),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, compactLine(entry, m_sort));
        return;
    }
    QFont bold = regular;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    int y = rect.top();
    for (const Line &line : verboseLines(entry, m_sort)) {
        // Measured in bold because the label is drawn so; the value starts right behind it.
        const int labelWidth = boldMetrics.horizontalAdvance(line.label);
        painter.setFont(bold);
        painter.drawText(QRect(rect.left() + 2, y, labelWidth, h),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.label);
        painter.setFont(regular);
        painter.drawText(
            QRect(rect.left() + 2 + labelWidth, y, std::max(0, rect.width() - 2 - labelWidth), h),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.value);
        y += h;
    }
    // The line that separates the entries, one pixel under the fourth line.
    painter.setPen(pal.text().color());
    painter.drawLine(rect.left(), y + 1, rect.right(), y + 1);
}

void TAddressBookViewer::paintTabs(QPainter &painter) const
{
    const int tw = tabWidth();
    const int th = tabHeight();
    const int height = m_strip->height();
    const bool firstHalfInside = m_tab <= 13;
    const int place = m_tab < 14 ? m_tab : m_tab - 13;
    QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);

    auto drawColumn = [&](int x0, int y0, bool firstHalf, int selectedPlace) {
        painter.setPen(Qt::black);
        painter.drawLine(x0, 0, x0, height);
        const int count = firstHalf ? 13 : AddressFiling::TabCount - 13;
        for (int k = 1; k <= count; ++k) {
            const int y = y0 + (k - 1) * th;
            const QPolygon shape({ QPoint(x0, y), QPoint(x0 + tw, y + 2),
                QPoint(x0 + tw, y + th - 2), QPoint(x0, y + th) });
            const bool isSelected = k == selectedPlace;
            painter.setPen(Qt::black);
            painter.setBrush(isSelected ? QColor(Qt::lightGray) : QColor(Qt::white));
            painter.drawPolygon(shape);
            if (isSelected) {
                // The selected tab opens into the list.
                painter.setPen(QColor(Qt::lightGray));
                painter.drawLine(x0, y, x0, y + th);
            }
            painter.setPen(Qt::black);
            painter.setFont(isSelected ? bold : regular);
            painter.drawText(QRect(x0, y, tw, th), Qt::AlignCenter,
                AddressFiling::tabText(firstHalf ? k : k + 13));
        }
    };
    // The other half first, so that the inner column's outlines lie on top.
    drawColumn(tw + 2, 3, !firstHalfInside, 0);
    // Places count from 1, so the 0 passed for the outer column marks no tab there.
    drawColumn(0, 0, firstHalfInside, place);
}

void TAddressBookViewer::paintBinding(QPainter &painter, int height) const
{
    painter.fillRect(0, 0, 8, height, Qt::gray);
    // At a height of 358 this gives 34 rings, the last at y = 337, with its black hole ending at
    // 341, inside the binding.
    const int rings = std::max(0, (height - 10) / 10);
    for (int k = 0; k < rings; ++k) {
        const int y = 10 * k + 7;
        painter.setPen(Qt::white);
        painter.drawLine(0, y + 1, 17, y + 3);
        painter.setPen(Qt::gray);
        for (int i = 0; i < 3; ++i)
            painter.drawLine(0, y + 2 + i, 17, y + 4 + i);
        painter.fillRect(15, y, 5, 5, Qt::black);
    }
}
