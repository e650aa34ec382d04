#pragma once

// The rows of one mailbox as a table model, built from the store's index fields and kept in step
// with its notices.

#include "core/store/messagerecord.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QPointer>
#include <QStringList>
#include <vector>

class TNMailBox;

// One message's row data, by message number. The three texts share one UTF-8
// buffer so that a full mailbox of 32767 rows stays small.
struct TMessageListItem
{
    static constexpr int FromCapacity = 60; // characters
    static constexpr int SubjectCapacity = 80;
    static constexpr int DateCapacity = 40;

    QByteArray text; // From, Subject, Date back to back
    quint8 fromLength = 0; // bytes
    quint8 subjectLength = 0;
    quint8 dateLength = 0;
    char Flag = ' ';
    bool HasAttachment = false;
    qint32 Size = 0;

    QByteArrayView From() const { return QByteArrayView(text).first(fromLength); }
    QByteArrayView Subject() const
    {
        return QByteArrayView(text).sliced(fromLength, subjectLength);
    }
    QByteArrayView Date() const
    {
        return QByteArrayView(text).sliced(fromLength + subjectLength, dateLength);
    }

    static TMessageListItem make(const QString &from, const QString &subject, const QString &date,
        qint32 size, char flag, qint32 attachStart);
    // From the bytes of an index record (MsgIndexRec::RecordSize of them).
    static TMessageListItem fromRecord(const char *record);

private:
    // The three texts, already cut to their capacities, packed into one item.
    static TMessageListItem assemble(QByteArrayView from, QByteArrayView subject,
        QByteArrayView date, qint32 size, char flag, qint32 attachStart);
};

// The model's rows are the list's row positions; row r shows message
// FOrder[r]. Columns are a fixed contract: 0 Status, 1 From (or To),
// 2 Date, 3 Size, 4 Subject.
//
// Bound to a store and a mailbox number, the model follows the store's change
// signal for that mailbox (by its file name) at once: an added
// message becomes a new row, a deleted one leaves (the selection stays on
// the rows still there), a flag change repaints its row, emptying and the
// store's destruction clear the rows, a compaction reads them again.
class MessageListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        StatusColumn = 0,
        FromColumn = 1,
        DateColumn = 2,
        SizeColumn = 3,
        SubjectColumn = 4,
        ColumnCount = 5
    };
    enum Role
    {
        MessageNumberRole = Qt::UserRole + 1, // int
        FlagRole, // QChar
        HasAttachmentRole, // bool
    };

    explicit MessageListModel(QObject *parent = nullptr);
    ~MessageListModel() override;

    static QStringList defaultSectionNames();

    // Binding: either change stops following the old mailbox; with both set the
    // model follows the mailbox's file name and reloads.
    TNMailBox *Mailbox() const { return m_store; }
    void setMailbox(TNMailBox *store);
    int MailboxNumber() const { return m_mailboxNumber; }
    void setMailboxNumber(int number);
    // The mailbox's number in the catalogue now: deleting a mailbox in the
    // manager lowers the numbers after it. 0 when the mailbox itself left the
    // catalogue; the number it was bound with while not following one.
    int currentMailboxNumber() const;
    // The file name of the mailbox the model follows; empty when none.
    QString registeredName() const { return m_registeredName; }
    // The mailbox for the store's value calls: the followed file name, else the bound number.
    MailboxId mailboxId() const
    {
        return m_registeredName.isEmpty() ? MailboxId::number(m_mailboxNumber)
                                          : MailboxId(m_registeredName);
    }
    // Makes this list's mailbox the store's current one (by its file name once
    // bound, so that a renumbered catalogue does not matter).
    void selectMailbox();

    // Headings; missing ones are filled with the defaults.
    QStringList SectionNames() const { return m_sectionNames; }
    void setSectionNames(const QStringList &names);

    bool NewMessageTop() const { return m_newMessageTop; }
    // Newest first (true) or oldest first; undoes a sort by column.
    void setNewMessageTop(bool on);

    // Rebuilds all rows from the store's index; nothing while unbound.
    void Reload();

    // Stable sort of the row positions by a column (0-based, see Column).
    // Equal keys keep their previous order.
    void SortByColumn(int column, Qt::SortOrder order);
    void sort(int column, Qt::SortOrder order) override { SortByColumn(column, order); }

    int Count() const { return int(m_rows.size()); }
    // The message shown at row position `row` (0-based); 0 when out of range.
    int MessageNumberOfRow(int row) const;
    // The row position showing message `number`; -1 when none.
    int rowOfMessage(int number) const;
    // Row data of message `number` (1-based); null when out of range.
    const TMessageListItem *item(int number) const;

    // Size in kilobytes as the list shows it.
    static qint32 sizeInKilobytes(qint32 size) { return (size >> 10) + 1; }

    // The store's change signal; changes of other mailboxes are ignored.
    void storeChanged(const QString &box, MailboxChange kind, const QList<int> &numbers);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After the rows were rebuilt, added, removed or cleared.
    void changed();
    // Message `number` left the mailbox; later messages were renumbered.
    void messageDeleted(int number);
    void mailboxEmptied();
    // The store is going away; the model has already forgotten it.
    void storeClosing();

private:
    // A row read from the index is only its record's bytes in m_records (record >= 0)
    // until something asks for its data: the list paints a screenful of rows, and a full
    // mailbox has 32767.
    struct Row
    {
        TMessageListItem item;
        qint32 record = -1; // its record's place in m_records while item is not read
    };
    struct Rows
    {
        QByteArray records;
        std::vector<Row> rows;
    };

    void bind();
    void unbind();
    void storeGone();
    Rows readRows(const QString &name);
    void setRows(Rows rows);
    // Row data of message `number` (1-based, in range), read from its record first if need be.
    const TMessageListItem &decoded(int number) const;
    void decodeAll() const;
    void forgetRecord(Row &row) const;
    void applyOrder(std::vector<int> order);
    std::vector<int> naturalOrder() const;
    void messageAdded(int number);
    void messageRemoved(int number);
    void flagChanged(int number);
    void clearRows();

    TNMailBox *m_store = nullptr;
    int m_mailboxNumber = 0;
    QString m_registeredName;
    QMetaObject::Connection m_changes;
    QMetaObject::Connection m_gone;
    QStringList m_sectionNames;
    bool m_newMessageTop = false;
    // Decoding a row on demand changes only how it is held, never what it shows; the
    // const readers do it.
    mutable std::vector<Row> m_rows; // by message number - 1
    mutable QByteArray m_records; // the index records the undecoded rows point into
    mutable int m_undecoded = 0;
    std::vector<int> m_order; // FOrder: by row position, the message number
};
