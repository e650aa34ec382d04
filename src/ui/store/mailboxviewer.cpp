/*
 * Shows a mailbox as a table of messages and manages a fixed pool of message windows opened from
 * it. MessageListModel supplies the rows and passes on the store's notices, the delegate and
 * header paint them, and NMailboxViewer connects the parts. Heading clicks go to the model's sort.
 * Row clicks either leave as signals or, once a window factory is set, open windows recorded in
 * m_viewWindows. Each slot there pairs a window with a message number, and that number must follow
 * the model's renumbering when messages are deleted. Rows are positions on screen and message
 * numbers start at 1, so the code converts between them through the model.
 */
#include "ui/store/mailboxviewer.h"

#include "core/store/mailbox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

// ---- TMBHeader

TMBHeader::TMBHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Sorting is ours (press and release at one point, either button); the
    // header's own click handling would only add a pressed look and signals.
    setSectionsClickable(false);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets columns shrink below the style's own minimum, so that the limits kept in
    // NMailboxViewer::m_minimumWidths are the ones that count.
    setMinimumSectionSize(1);
}

// Records where a possible heading click starts. The base class still gets the event, because it
// handles dragging a section's edge to resize it.
void TMBHeader::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_pressed = pos.x() > 0 && pos.y() > 0 && pos.x() < width() && pos.y() < height();
    m_pressPos = pos;
    QHeaderView::mousePressEvent(event);
}

void TMBHeader::mouseReleaseEvent(QMouseEvent *event)
{
    QHeaderView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    // Dragging a section edge ends at another point than it began, so a resize does not also sort.
    if (!m_pressed || pos != m_pressPos)
        return;
    m_pressed = false;
    // The result is -1 when the point lies on no section.
    const int section = logicalIndexAt(pos.x());
    if (section >= 0)
        Q_EMIT headingClicked(section, event->button());
}

// The style draws the empty section and the heading is painted separately, which fixes its 2-pixel
// inset whatever the style would choose.
void TMBHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    const QString text
        = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->save();
    // Keeps the heading off the section's last pixel column, where a style may draw its divider.
    painter->setClipRect(rect.adjusted(0, 0, -1, 0));
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// ---- TMBCustomListBox

TMBCustomListBox::TMBCustomListBox(QWidget *parent) : QTableView(parent)
{
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this a style's larger minimum could override the row height that applyFont()
    // computes.
    verticalHeader()->setMinimumSectionSize(1);
}

void TMBCustomListBox::paintEvent(QPaintEvent *event)
{
    // The base class paints the cells first; lines drawn earlier would be covered by selected rows
    // and icons.
    QTableView::paintEvent(event);
    // Column lines run over the whole list, rows or not, like ruled paper.
    QPainter painter(viewport());
    painter.setPen(Qt::black);
    const QHeaderView *header = horizontalHeader();
    const int h = viewport()->height();
    // Starts at 1 because each line marks the left edge of its column, and the first column needs
    // none.
    for (int section = 1; section < MessageListModel::ColumnCount; ++section) {
        if (!model() || section >= header->count())
            break;
        const int x = header->sectionViewportPosition(section);
        painter.drawLine(x, 0, x, h);
    }
}

// ---- TMBItemDelegate

TMBItemDelegate::TMBItemDelegate(NMailboxViewer *viewer)
    : QStyledItemDelegate(viewer), m_viewer(viewer)
{ }

// Paints the cell without calling the base class, so there is no focus rectangle or style
// decoration. The status column returns early after its icons; the other columns draw one line of
// cached text.
void TMBItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group
        = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QRect r = option.rect;
    // The viewport is already filled with the base colour.
    if (selected)
        painter->fillRect(r, option.palette.color(group, QPalette::Highlight));
    if (index.column() == MessageListModel::StatusColumn) {
        // Centres a 16-pixel icon in the row: a height of 21 gives an offset of (21 - 16) / 2 = 2,
        // and a height below 16 gives 0 rather than a negative offset.
        const int top = r.top() + std::max(0, (r.height() - 16) / 2);
        const QPixmap status
            = m_viewer->statusBitmapForFlag(index.data(MessageListModel::FlagRole).toChar());
        if (!status.isNull())
            painter->drawPixmap(r.left() + 2, top, status);
        const QPixmap attachment = m_viewer->AttachmentBitmap();
        if (index.data(MessageListModel::HasAttachmentRole).toBool() && !attachment.isNull())
            painter->drawPixmap(r.left() + 20, top, attachment);
        return;
    }
    const QRect textRect = r.adjusted(2, 0, -2, 0);
    // The reference points into the delegate's cache and stays valid only until the next laidOut()
    // call, which may insert or clear.
    const QStaticText &text = laidOut(index.data().toString(), option.font);
    const QSizeF size = text.size();
    qreal x = textRect.left();
    // A size wider than its cell starts left of it: a 40-pixel text in 30 pixels begins 5 pixels
    // too far left, and the clip below cuts both ends.
    if (index.column() == MessageListModel::SizeColumn)
        x += (textRect.width() - size.width()) / 2;
    const qreal y = textRect.top() + (textRect.height() - size.height()) / 2;
    const bool clip = size.width() > textRect.width() || x < textRect.left();
    if (clip) {
        painter->save();
        painter->setClipRect(textRect);
    }
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->drawStaticText(QPointF(x, y), text);
    if (clip)
        painter->restore();
}

// Returns the prepared layout for a text, creating it on first use. The text alone is the key, so
// the cache may hold layouts for one font at a time.
const QStaticText &TMBItemDelegate::laidOut(const QString &text, const QFont &font) const
{
    if (font != m_textsFont) {
        m_texts.clear();
        m_textsFont = font;
    }
    auto it = m_texts.find(text);
    if (it != m_texts.end())
        return *it;
    // Bounds the cache. It is emptied on the first miss after it passes 4096 entries, and the
    // visible texts are laid out again as they are painted.
    if (m_texts.size() > 4096)
        m_texts.clear();
    QStaticText laid(text);
    // Sender and subject come from messages; with automatic detection, a subject containing tags
    // could be rendered as rich text.
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out with the font it will be drawn in, so that size() in paint() measures the
    // right font.
    laid.prepare(QTransform(), font);
    return *m_texts.insert(text, laid);
}

// ---- NMailboxViewer

NMailboxViewer::NMailboxViewer(QWidget *parent)
    : QWidget(parent)
    , m_model(new MessageListModel(this))
    , m_list(new TMBCustomListBox(this))
    , m_header(new TMBHeader(m_list))
    , m_delegate(nullptr)
{
    m_list->setHorizontalHeader(m_header);
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate; this one is freed as a child of the viewer.
    m_delegate = new TMBItemDelegate(this);
    m_list->setItemDelegate(m_delegate);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    setFocusProxy(m_list);

    connect(m_header, &TMBHeader::headingClicked, this, &NMailboxViewer::headingClicked);
    connect(m_header, &QHeaderView::sectionResized, this, &NMailboxViewer::sectionResized);
    connect(m_list, &QAbstractItemView::clicked, this, &NMailboxViewer::listClicked);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &NMailboxViewer::listDoubleClicked);
    connect(m_model, &MessageListModel::changed, this, &NMailboxViewer::changed);
    connect(m_model, &MessageListModel::messageDeleted, this, &NMailboxViewer::messageDeleted);
    connect(
        m_model, &MessageListModel::mailboxEmptied, this, [this] { closeAllViewWindows(false); });
    // A reset drops the view's current index, so the first row gets the focus again. The
    // connection is made after setModel(), so the view's own reset handling runs before this.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->Count() > 0)
            setItemIndex(0);
    });
    // Comes last because it needs the header's sections, which exist once the model is set, and
    // because its resizes pass through sectionResized().
    applyFont();
}

NMailboxViewer::~NMailboxViewer()
{
    // Runs while the model still exists, so a view that calls back into this control while closing
    // can still be answered.
    closeAllViewWindows(true);
    // The model unregisters from the store when it goes; make sure it goes
    // before the list that shows it.
    m_list->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void NMailboxViewer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyFont();
}

// Derives the heights from the font. With a font height of 13 the header is 17 pixels and a row
// max(16, 13) + 1 = 17; with 20 they are 24 and 21. A row never gets too low for a 16-pixel icon.
void NMailboxViewer::applyFont()
{
    const QFontMetrics fm(font());
    m_header->setFixedHeight(fm.height() + 4);
    m_list->verticalHeader()->setDefaultSectionSize(std::max(16, fm.height()) + 1);
    updateMinimumWidths();
}

void NMailboxViewer::updateMinimumWidths()
{
    const QFontMetrics fm(font());
    const QStringList names = m_model->SectionNames();
    for (int i = 0; i < MessageListModel::ColumnCount; ++i) {
        // The 4 pixels are the 2-pixel insets on both sides of a heading: a 38-pixel text needs a
        // 42-pixel section. The value is stored before the resize below because sectionResized()
        // compares against it.
        m_minimumWidths[size_t(i)] = fm.horizontalAdvance(names.value(i)) + 4;
        if (m_header->sectionSize(i) < m_minimumWidths[size_t(i)]
            && i < MessageListModel::ColumnCount - 1)
            m_header->resizeSection(i, m_minimumWidths[size_t(i)]);
    }
}

void NMailboxViewer::setSectionNames(const QStringList &names)
{
    m_model->setSectionNames(names);
    updateMinimumWidths();
}

// Pushes a section back to its minimum when it is dragged narrower. The correcting resize calls
// this again with newSize equal to the minimum, so the recursion ends there.
void NMailboxViewer::sectionResized(int section, int, int newSize)
{
    if (section < 0 || section >= MessageListModel::ColumnCount - 1)
        return; // the last section follows the list's width
    const int minimum = m_minimumWidths[size_t(section)];
    if (newSize < minimum)
        m_header->resizeSection(section, minimum);
}

void NMailboxViewer::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= MessageListModel::ColumnCount - 1)
        return;
    // Widths below the minimum are raised to it, not refused.
    m_header->resizeSection(column, std::max(width, m_minimumWidths[size_t(column)]));
    m_list->viewport()->update();
}

int NMailboxViewer::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

int NMailboxViewer::minimumColumnWidth(int column) const
{
    if (column < 0 || column >= MessageListModel::ColumnCount)
        return 0;
    return m_minimumWidths[size_t(column)];
}

void NMailboxViewer::setAttachmentBitmap(const QPixmap &p)
{
    m_attachmentBitmap = p;
    // The delegate fetches the pixmaps while painting, so a repaint is enough and the model need
    // not report a change.
    m_list->viewport()->update();
}

void NMailboxViewer::setUnreadBitmap(const QPixmap &p)
{
    m_unreadBitmap = p;
    m_list->viewport()->update();
}

void NMailboxViewer::setReadBitmap(const QPixmap &p)
{
    m_readBitmap = p;
    m_list->viewport()->update();
}

void NMailboxViewer::setRepliedBitmap(const QPixmap &p)
{
    m_repliedBitmap = p;
    m_list->viewport()->update();
}

void NMailboxViewer::setQueuedBitmap(const QPixmap &p)
{
    m_queuedBitmap = p;
    m_list->viewport()->update();
}

QPixmap NMailboxViewer::statusBitmapForFlag(QChar flag) const
{
    // Lower-case flags select the same icons as upper-case ones; any other character yields a null
    // pixmap, which the delegate skips.
    switch (flag.toUpper().unicode()) {
    case 'Q':
        return m_queuedBitmap;
    case 'R':
        return m_repliedBitmap;
    case 'U':
        return m_unreadBitmap;
    case 'V':
        return m_readBitmap;
    default:
        return {};
    }
}

int NMailboxViewer::ItemIndex() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void NMailboxViewer::setItemIndex(int row)
{
    // A row outside the list, such as -1, removes the focus and leaves the selection as it is.
    if (row < 0 || row >= m_model->Count()) {
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // Focus without selecting, as a multi-selection list's caret does.
    m_list->selectionModel()->setCurrentIndex(
        m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

QList<int> NMailboxViewer::selectedMessageNumbers() const
{
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // The selection model returns rows in no promised order. Sorting by row gives the list's
    // order, not numeric order: with nine messages newest first, rows 0 and 2 give 9 and 7.
    std::sort(rows.begin(), rows.end(),
        [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<int> numbers;
    numbers.reserve(rows.size());
    for (const QModelIndex &index : rows)
        numbers.append(m_model->MessageNumberOfRow(index.row()));
    return numbers;
}

void NMailboxViewer::headingClicked(int section, Qt::MouseButton button)
{
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // Sorting by any column but the date first decodes the rows not yet decoded, which can take a
    // while in a large mailbox.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->SortByColumn(
        section, button == Qt::LeftButton ? Qt::AscendingOrder : Qt::DescendingOrder);
    QApplication::restoreOverrideCursor();
}

void NMailboxViewer::listClicked()
{
    // With managed windows a single click only selects; messageClick is for owners that show
    // messages themselves.
    if (managesViewWindows())
        return;
    const int row = ItemIndex();
    if (row >= 0)
        Q_EMIT messageClick(m_model->MessageNumberOfRow(row));
}

void NMailboxViewer::listDoubleClicked()
{
    if (managesViewWindows()) {
        OpenSelected();
        return;
    }
    const int row = ItemIndex();
    if (row >= 0)
        Q_EMIT messageDoubleClick(m_model->MessageNumberOfRow(row));
}

void NMailboxViewer::ManageViewWindows(MessageViewFactory factory)
{
    m_factory = std::move(factory);
}

// Works on the enclosing MDI subwindow if there is one, since showing or raising the inner widget
// alone would not move its frame. A window outside an MDI area is activated directly.
void NMailboxViewer::bringForward(QWidget *window)
{
    QWidget *frame = window;
    for (QWidget *w = window; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            frame = sub;
            break;
        }
    }
    frame->show();
    if (frame->isMinimized())
        frame->showNormal();
    frame->raise();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    else
        frame->activateWindow();
}

// Besides looking the window up, this raises and activates it. If that throws, the slot is
// released and the message counts as not open.
QWidget *NMailboxViewer::FindViewWindow(int number)
{
    for (ViewSlot &slot : m_viewWindows) {
        if (!slot.live() || slot.number != number)
            continue;
        QWidget *window = slot.window.data();
        try {
            bringForward(window);
        } catch (...) {
            slot = ViewSlot();
            return nullptr;
        }
        return window;
    }
    return nullptr;
}

int NMailboxViewer::viewWindowMessage(QWidget *window) const
{
    for (const ViewSlot &slot : m_viewWindows) {
        if (slot.live() && slot.window.data() == window)
            return slot.number;
    }
    return 0;
}

int NMailboxViewer::openViewWindowCount() const
{
    return int(std::count_if(
        m_viewWindows.begin(), m_viewWindows.end(), [](const ViewSlot &s) { return s.live(); }));
}

// The pointer refers to an element of the fixed array, so it stays valid, but the slot's contents
// may be replaced by any call that closes windows.
NMailboxViewer::ViewSlot *NMailboxViewer::slotOf(QWidget *window)
{
    for (ViewSlot &slot : m_viewWindows) {
        if (slot.live() && slot.window.data() == window)
            return &slot;
    }
    return nullptr;
}

void NMailboxViewer::OpenSelected()
{
    if (!managesViewWindows())
        return;
    const QList<int> numbers = selectedMessageNumbers();
    for (const int number : numbers) {
        if (FindViewWindow(number))
            continue;
        // A window the user closed has gone, and its slot with it.
        auto free = std::find_if(m_viewWindows.begin(), m_viewWindows.end(),
            [](const ViewSlot &s) { return !s.live(); });
        // With all slots live, the rest of the selection is left unopened.
        if (free == m_viewWindows.end())
            return;
        try {
            QWidget *window = m_factory(parentWidget());
            // The factory returns a plain widget; one that does not implement MessageViewWindow
            // cannot be driven and is deleted, leaving the slot free.
            auto *view = dynamic_cast<MessageViewWindow *>(window);
            if (!view) {
                delete window;
                continue;
            }
            *free = ViewSlot { window, view, number };
            // The slot is filled before the view is used, so a call back into NextMessage() or
            // viewWindowMessage() from here already finds the window.
            view->attachList(this);
            view->loadMessage(MailboxNumber(), number);
        } catch (...) {
            *free = ViewSlot();
        }
    }
}

void NMailboxViewer::NextMessage(QWidget *window)
{
    stepMessage(window, +1);
}

void NMailboxViewer::PreviousMessage(QWidget *window)
{
    stepMessage(window, -1);
}

// Steps by row, not by number. With five messages newest first, message 3 is in row 2, so +1 loads
// message 2 from row 3. Nothing happens at either end of the list.
void NMailboxViewer::stepMessage(QWidget *window, int direction)
{
    ViewSlot *slot = slotOf(window);
    if (!slot)
        return;
    const int position = m_model->rowOfMessage(slot->number);
    if (position < 0)
        return;
    const int target = position + direction;
    if (target < 0 || target >= m_model->Count())
        return;
    const int number = m_model->MessageNumberOfRow(target);
    // A message already open elsewhere has its own window brought forward, and this window keeps
    // its message, so two windows do not show the same one.
    if (FindViewWindow(number))
        return;
    slot->number = number;
    try {
        slot->view->loadMessage(MailboxNumber(), number);
    } catch (...) { }
}

// Runs after the model has removed the row and lowered the later numbers, and repeats that in the
// slots. With windows on 4, 5 and 7, deleting 5 leaves 4 alone, closes the second and turns 7 into
// 6.
void NMailboxViewer::messageDeleted(int number)
{
    for (ViewSlot &slot : m_viewWindows) {
        if (!slot.live())
            continue;
        try {
            if (slot.number == number) {
                MessageViewWindow *view = slot.view;
                // The slot is emptied before closeView(), so calls made during closing no longer
                // find this window; the view pointer is copied first for that reason.
                slot = ViewSlot();
                view->closeView();
            } else if (slot.number > number) {
                // Lowered before the view is told, so the slot keeps the right number even if
                // renumber() throws. The exception is caught per slot and the remaining windows
                // are still handled.
                --slot.number;
                slot.view->renumber(MailboxNumber(), slot.number);
            }
        } catch (...) { }
    }
}

// Closes each live window, raising it first if `forward` is set, as the destructor does; emptying
// the mailbox closes them without raising.
void NMailboxViewer::closeAllViewWindows(bool forward)
{
    for (ViewSlot &slot : m_viewWindows) {
        if (!slot.live()) {
            slot = ViewSlot();
            continue;
        }
        QWidget *window = slot.window.data();
        MessageViewWindow *view = slot.view;
        slot = ViewSlot();
        try {
            if (forward)
                bringForward(window);
            view->closeView();
        } catch (...) { }
    }
}

void NMailboxViewer::MoveSelected(const MailboxId &target)
{
    TNMailBox *store = Mailbox();
    if (!store)
        return;
    const QList<int> numbers = selectedMessageNumbers();
    // An empty name means that the target was not resolved, and nothing is moved.
    const QString targetName = store->fileName(target);
    if (numbers.isEmpty() || targetName.isEmpty())
        return;
    // The rows are not touched here; they go when the store reports the removal to the model,
    // which also closes or renumbers the message windows.
    store->move(m_model->mailboxId(), numbers, targetName);
}
