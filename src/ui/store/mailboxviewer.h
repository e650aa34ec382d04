#pragma once

// NMailboxViewer: the message list control of a mailbox window, with the message windows it opens
// and drives.

#include "ui/store/messagelistmodel.h"
#include "ui/store/messageviewwindow.h"

#include <QHash>
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <array>

class TNMailBox;

// The column header: a click is a press and a release at the same point;
// left sorts ascending, right descending. Headings are drawn 2 pixels from
// the section's left edge so that a section at its minimum width still shows
// its whole heading.
class TMBHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit TMBHeader(QWidget *parent = nullptr);

Q_SIGNALS:
    void headingClicked(int section, Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    QPoint m_pressPos;
    bool m_pressed = false;
};

// The rows: fixed height, extended selection, black column lines over the
// whole height.
class TMBCustomListBox : public QTableView
{
    Q_OBJECT

public:
    explicit TMBCustomListBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class NMailboxViewer;

// Draws one cell: status and attachment icons in column 0, texts clipped
// 2 pixels inside the column lines, the size centred.
class TMBItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TMBItemDelegate(NMailboxViewer *viewer);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // Drops the laid-out texts (the font changed).
    void clearTextCache() const { m_texts.clear(); }

private:
    const QStaticText &laidOut(const QString &text, const QFont &font) const;

    NMailboxViewer *m_viewer;
    // Laying out a text is most of a row's painting; rows are repainted far
    // more often than they change, so keep the shown texts laid out.
    mutable QHash<QString, QStaticText> m_texts;
    mutable QFont m_textsFont;
};

// The message list control. Bound to the store and a mailbox number it shows
// one row per message (through MessageListModel) and follows the store's
// notices. With ManageViewWindows it opens message windows itself (at most
// 256 at a time; a closed window gives its slot back), loads next and
// previous messages into them in the list's order, and closes or renumbers
// them when messages leave the mailbox.
class NMailboxViewer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ViewWindowSlots = 256;

    explicit NMailboxViewer(QWidget *parent = nullptr);
    ~NMailboxViewer() override;

    QSize sizeHint() const override { return QSize(350, 250); }

    TNMailBox *Mailbox() const { return m_model->Mailbox(); }
    void setMailbox(TNMailBox *store) { m_model->setMailbox(store); }
    // The shown mailbox's number in the catalogue now (see MessageListModel).
    int MailboxNumber() const { return m_model->currentMailboxNumber(); }
    void setMailboxNumber(int number) { m_model->setMailboxNumber(number); }

    QStringList SectionNames() const { return m_model->SectionNames(); }
    void setSectionNames(const QStringList &names);

    // Icons; a null pixmap draws nothing.
    QPixmap AttachmentBitmap() const { return m_attachmentBitmap; }
    void setAttachmentBitmap(const QPixmap &p);
    QPixmap UnreadBitmap() const { return m_unreadBitmap; }
    void setUnreadBitmap(const QPixmap &p);
    QPixmap ReadBitmap() const { return m_readBitmap; }
    void setReadBitmap(const QPixmap &p);
    QPixmap RepliedBitmap() const { return m_repliedBitmap; }
    void setRepliedBitmap(const QPixmap &p);
    QPixmap QueuedBitmap() const { return m_queuedBitmap; }
    void setQueuedBitmap(const QPixmap &p);
    // The status icon drawn for a flag character (null for none).
    QPixmap statusBitmapForFlag(QChar flag) const;

    // The focused row (0-based), -1 when none.
    int ItemIndex() const;
    void setItemIndex(int row);

    bool NewMessageTop() const { return m_model->NewMessageTop(); }
    void setNewMessageTop(bool on) { m_model->setNewMessageTop(on); }

    // Rows are never dragged or dropped in this program; kept as settings only.
    bool DragEnabled() const { return m_dragEnabled; }
    void setDragEnabled(bool on) { m_dragEnabled = on; }
    bool DropEnabled() const { return m_dropEnabled; }
    void setDropEnabled(bool on) { m_dropEnabled = on; }

    void Reload() { m_model->Reload(); }
    // Column 0 to 3 (Status, From, Date, Size); never below the heading's
    // text width plus 4 pixels.
    void SetColumnWidth(int column, int width);
    int columnWidth(int column) const;
    int minimumColumnWidth(int column) const;
    // Stable sort by column 0 to 4, as a heading click does.
    void SortByColumn(int column, Qt::SortOrder order) { m_model->SortByColumn(column, order); }
    int MessageNumberOfRow(int row) const { return m_model->MessageNumberOfRow(row); }
    // Message numbers of the selected rows, in row order.
    QList<int> selectedMessageNumbers() const;

    // From now on the control opens message windows made by `factory`, owned
    // by the form that contains the control, and drives them.
    void ManageViewWindows(MessageViewFactory factory);
    bool managesViewWindows() const { return bool(m_factory); }
    // For each selected row: bring its message's window forward or open one.
    void OpenSelected();
    // Load the message after / before `window`'s message, in the list's order.
    void NextMessage(QWidget *window);
    void PreviousMessage(QWidget *window);
    // The open window of message `number`, brought forward; nullptr when none.
    QWidget *FindViewWindow(int number);
    // The message number a managed window shows; 0 when it is not ours.
    int viewWindowMessage(QWidget *window) const;
    int openViewWindowCount() const;

    // Moves the selected messages to mailbox `targetNumber` with one store
    // operation; the store's notices then remove the rows.
    void MoveSelected(const MailboxId &target);

    MessageListModel *model() const { return m_model; }
    TMBCustomListBox *list() const { return m_list; }
    TMBHeader *header() const { return m_header; }

Q_SIGNALS:
    void changed(); // OnChange
    void messageClick(int messageNumber); // OnMessageClick
    void messageDoubleClick(int messageNumber); // OnMessageDoubleClick

protected:
    void changeEvent(QEvent *event) override;

private:
    struct ViewSlot
    {
        QPointer<QWidget> window;
        MessageViewWindow *view = nullptr;
        int number = 0;
        bool live() const { return !window.isNull() && view; }
    };

    void applyFont();
    void updateMinimumWidths();
    void sectionResized(int section, int oldSize, int newSize);
    void headingClicked(int section, Qt::MouseButton button);
    void listClicked();
    void listDoubleClicked();
    void messageDeleted(int number);
    void closeAllViewWindows(bool bringForward);
    void stepMessage(QWidget *window, int direction);
    ViewSlot *slotOf(QWidget *window);
    static void bringForward(QWidget *window);

    MessageListModel *m_model;
    TMBCustomListBox *m_list;
    TMBHeader *m_header;
    TMBItemDelegate *m_delegate;
    QPixmap m_attachmentBitmap;
    QPixmap m_unreadBitmap;
    QPixmap m_readBitmap;
    QPixmap m_repliedBitmap;
    QPixmap m_queuedBitmap;
    std::array<int, MessageListModel::ColumnCount> m_minimumWidths {};
    bool m_dragEnabled = false;
    bool m_dropEnabled = false;
    MessageViewFactory m_factory;
    std::array<ViewSlot, ViewWindowSlots> m_viewWindows;
};
