#pragma once

// TAddressBookViewer: the address book shown like a paper one, with a binding on the left, the
// entries of one letter in the middle and a strip of letter tabs on the right.

#include "core/addrbook/addressbook.h"
#include "core/addrbook/addressfiling.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

class QFrame;
class TAddressBookRows;

// The list of the viewer: owner-drawn rows of one height; the source of the entries dragged out
// of the viewer (their mime data is the entry number as text, in EntryMimeType).
class TAddressBookList : public QListView
{
    Q_OBJECT

public:
    static inline const QString EntryMimeType
        = QStringLiteral("application/x-mavrel-address-entry");
    using QListView::QListView;

Q_SIGNALS:
    void enterPressed();
    // A key that names a tab: Ctrl+Page Up/Down by step (-1, +1), a letter or "#" by itself.
    void tabKey(int step, int tab);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;
};

class TAddressBookViewer : public QWidget
{
    Q_OBJECT

public:
    explicit TAddressBookViewer(QWidget *parent = nullptr);

    // The book shown; nothing without one. The viewer follows every change of the book.
    TAddressBook *AddressBook() const { return m_book; }
    void setAddressBook(TAddressBook *book);

    // 1 = "A" to 26 = "Z", 27 = "#"; other numbers are ignored.
    int SelectedTab() const { return m_tab; }
    void setSelectedTab(int tab);

    TAddressBookView View() const { return m_view; }
    // Sets the row height (h compact, 4h + 2 verbose); the rows stay.
    void setView(TAddressBookView view);

    TAddressBookViewerSort SortOrder() const { return m_sort; }
    void setSortOrder(TAddressBookViewerSort sort);

    // Only rows whose entry's name or addresses hold this text are listed (within the tab).
    QString filterText() const { return m_filter; }
    void setFilterText(const QString &text);

    // Rebuilds the rows from the book; the highlighted entry stays highlighted when listed.
    void Refresh();

    // Entry number of the highlighted row, -1 when none.
    int SelectedEntry() const;
    // Highlights the row of entry `number` in the rows shown; false when it is not listed.
    bool setSelectedEntry(int number);
    // Shows entry `number` highlighted: its tab (under the sort order) selected, a filter that
    // hides it cleared. False when the book has no such entry.
    bool showEntry(int number);

    // The rows shown, top to bottom.
    QList<AddressFiling::Row> rows() const;

    // The measures of the tab strip: a tab is w + 6 by h + 6 ("M" in the viewer's font).
    int tabWidth() const;
    int tabHeight() const;
    // The tab a click at `pos` (in the strip) selects, 0 when none.
    int tabAt(QPoint pos) const;
    // The rows' height in the list's font for the view.
    int rowHeight() const;

    TAddressBookList *list() const { return m_list; }
    QWidget *tabStrip() const { return m_strip; }

    // The texts of an entry's row. Addresses: home, ", " when both, work.
    static QString compactLine(const TAddressEntry &entry, TAddressBookViewerSort sort);
    struct Line
    {
        QString label; // drawn bold
        QString value;
        friend bool operator==(const Line &, const Line &) = default;
    };
    static QList<Line> verboseLines(const TAddressEntry &entry, TAddressBookViewerSort sort);

    QSize sizeHint() const override { return QSize(300, 260); }

Q_SIGNALS:
    // The highlighted entry changed (-1: none).
    void selectionChanged(int entry);
    // A row was double-clicked or Enter pressed on it.
    void entryActivated(int entry);
    void tabChanged(int tab);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class TabStrip;
    class Binding;
    class RowDelegate;
    friend class TabStrip;
    friend class Binding;
    friend class RowDelegate;

    void placeParts();
    void applyFont();
    void bookChanged(TAddressBook::Change change, int index);
    void entryAdded(int number);
    void entryDeleted(int number);
    void entryReplaced(int number);
    void selectRow(int row);
    void paintTabs(QPainter &painter) const;
    void paintBinding(QPainter &painter, int height) const;
    void paintRow(QPainter &painter, const QRect &rect, int number, bool selected) const;

    QPointer<TAddressBook> m_book;
    int m_tab = 1;
    TAddressBookView m_view = TAddressBookView::abvCompact;
    TAddressBookViewerSort m_sort = TAddressBookViewerSort::absLastName;
    QString m_filter;
    QMetaObject::Connection m_bookConnection;

    QFrame *m_panel = nullptr;
    QWidget *m_binding = nullptr;
    QWidget *m_strip = nullptr;
    TAddressBookList *m_list = nullptr;
    TAddressBookRows *m_rows = nullptr;
};
