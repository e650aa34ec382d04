#include "ui/store/messagelistmodel.h"

#include "core/base/recordcodec.h"
#include "core/base/utf8.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/storeerror.h"

#include <QFont>
#include <QModelIndexList>
#include <algorithm>
#include <numeric>

namespace {

// The first `capacity` characters of `text`, never splitting a surrogate pair.
QString firstCharacters(const QString &text, int capacity)
{
    int n = 0;
    int units = 0;
    while (units < text.size() && n < capacity) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++n;
    }
    return text.left(units);
}

QByteArray utf8Cut(const QString &text, int capacity)
{
    QByteArray bytes = firstCharacters(text, capacity).toUtf8();
    // The length fields are one byte; a text of that many characters fits in
    // 255 bytes unless it is mostly 4-byte characters, so cut at a whole one.
    bytes.truncate(Utf8::cutPoint(bytes, 255));
    return bytes;
}

// The first `capacity` characters of valid UTF-8 bytes.
QByteArrayView firstCharactersUtf8(QByteArrayView bytes, int capacity)
{
    int n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!Utf8::isContinuation(bytes[i]) && n++ == capacity)
            return bytes.first(i);
    }
    return bytes;
}

int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const int n = int(std::min(a.size(), b.size()));
    const int c = n ? memcmp(a.data(), b.data(), size_t(n)) : 0;
    if (c)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

TMessageListItem TMessageListItem::fromRecord(const char *record)
{
    // The fields as the record holds them (byte capacities of the index), then cut to what
    // the list shows (character capacities of the row).
    namespace Rec = MsgIndexRec;
    using RecordCodec::fieldBytes;
    const QByteArrayView from = fieldBytes(record, Rec::FromOffset, Rec::FromCapacity);
    const QByteArrayView subject = fieldBytes(record, Rec::SubjectOffset, Rec::SubjectCapacity);
    const QByteArrayView date = fieldBytes(record, Rec::DateOffset, Rec::DateCapacity);
    const qint32 size = RecordCodec::getInt32(record, Rec::SizeOffset);
    const qint32 attachStart = RecordCodec::getInt32(record, Rec::AttachStartOffset);
    const char flag = record[Rec::FlagOffset];
    if (!from.isValidUtf8() || !subject.isValidUtf8() || !date.isValidUtf8()) {
        // Shown as the store would read it, with replacement characters.
        return make(QString::fromUtf8(from), QString::fromUtf8(subject), QString::fromUtf8(date),
            size, flag, attachStart);
    }
    return assemble(firstCharactersUtf8(from, FromCapacity),
        firstCharactersUtf8(subject, SubjectCapacity), firstCharactersUtf8(date, DateCapacity),
        size, flag, attachStart);
}

TMessageListItem TMessageListItem::make(const QString &from, const QString &subject,
    const QString &date, qint32 size, char flag, qint32 attachStart)
{
    return assemble(utf8Cut(from, FromCapacity), utf8Cut(subject, SubjectCapacity),
        utf8Cut(date, DateCapacity), size, flag, attachStart);
}

TMessageListItem TMessageListItem::assemble(QByteArrayView from, QByteArrayView subject,
    QByteArrayView date, qint32 size, char flag, qint32 attachStart)
{
    TMessageListItem item;
    item.text.reserve(from.size() + subject.size() + date.size());
    item.text.append(from).append(subject).append(date);
    item.fromLength = quint8(from.size());
    item.subjectLength = quint8(subject.size());
    item.dateLength = quint8(date.size());
    item.Size = size;
    item.Flag = flag;
    item.HasAttachment = attachStart > 0;
    return item;
}

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractTableModel(parent), m_sectionNames(defaultSectionNames())
{ }

MessageListModel::~MessageListModel()
{
    unbind();
}

QStringList MessageListModel::defaultSectionNames()
{
    return { QStringLiteral("Status"), QStringLiteral("From"), QStringLiteral("Date"),
        QStringLiteral("Size"), QStringLiteral("Subject") };
}

void MessageListModel::setMailbox(TNMailBox *store)
{
    unbind();
    m_store = store;
    bind();
}

void MessageListModel::setMailboxNumber(int number)
{
    unbind();
    m_mailboxNumber = number;
    bind();
}

void MessageListModel::unbind()
{
    QObject::disconnect(m_changes);
    QObject::disconnect(m_gone);
    m_registeredName.clear();
}

void MessageListModel::bind()
{
    if (!m_store || m_mailboxNumber <= 0)
        return;
    const QString name = m_store->GetMailBoxName(m_mailboxNumber);
    // Read everything first: a mailbox that cannot be read is not followed.
    Rows rows = readRows(name);
    m_registeredName = name;
    m_changes = connect(m_store, &TNMailBox::changed, this, &MessageListModel::storeChanged);
    m_gone = connect(m_store, &QObject::destroyed, this, &MessageListModel::storeGone);
    beginResetModel();
    setRows(std::move(rows));
    endResetModel();
    Q_EMIT changed();
}

void MessageListModel::selectMailbox()
{
    // By file name rather than number: deleting a mailbox in the manager
    // lowers the numbers after it, but this list still shows its own files.
    if (!m_registeredName.isEmpty())
        m_store->setCurrentMailBoxName(m_registeredName);
    else
        m_store->setCurrentMailBoxNumber(m_mailboxNumber);
}

int MessageListModel::currentMailboxNumber() const
{
    if (!m_store || m_registeredName.isEmpty())
        return m_mailboxNumber;
    const QStringList lines = m_store->MailBoxes();
    // The bound number first: it is right unless the catalogue changed.
    if (m_mailboxNumber >= 1 && m_mailboxNumber <= lines.size()
        && m_store->GetMailBoxName(m_mailboxNumber).compare(m_registeredName, Qt::CaseInsensitive)
            == 0)
        return m_mailboxNumber;
    for (int n = 1; n <= lines.size(); ++n) {
        if (m_store->GetMailBoxName(n).compare(m_registeredName, Qt::CaseInsensitive) == 0)
            return n;
    }
    return 0;
}

void MessageListModel::setSectionNames(const QStringList &names)
{
    QStringList filled = names.mid(0, ColumnCount);
    const QStringList defaults = defaultSectionNames();
    while (filled.size() < ColumnCount)
        filled.append(defaults.at(filled.size()));
    for (int i = 0; i < ColumnCount; ++i) {
        if (filled.at(i).isEmpty())
            filled[i] = defaults.at(i);
    }
    m_sectionNames = filled;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

std::vector<int> MessageListModel::naturalOrder() const
{
    const int count = Count();
    std::vector<int> order(static_cast<size_t>(count));
    if (m_newMessageTop) {
        for (int p = 0; p < count; ++p)
            order[size_t(p)] = count - p;
    } else {
        std::iota(order.begin(), order.end(), 1);
    }
    return order;
}

MessageListModel::Rows MessageListModel::readRows(const QString &name)
{
    // One read of the whole index rather than one file opening per message; the store
    // checks the records as it does for one, reporting those that are damaged.
    TMsgIndexRecords records = m_store->rows(name);
    Rows out;
    out.rows.resize(size_t(records.count()));
    for (size_t k = 0; k < out.rows.size(); ++k)
        out.rows[k].record = qint32(k);
    out.records = std::move(records.bytes);
    return out;
}

void MessageListModel::setRows(Rows rows)
{
    m_rows = std::move(rows.rows);
    m_records = std::move(rows.records);
    m_undecoded = Count();
    if (m_undecoded == 0)
        m_records = QByteArray();
    m_order = naturalOrder();
}

const TMessageListItem &MessageListModel::decoded(int number) const
{
    Row &row = m_rows[size_t(number - 1)];
    if (row.record >= 0) {
        row.item = TMessageListItem::fromRecord(
            m_records.constData() + qsizetype(row.record) * MsgIndexRec::RecordSize);
        forgetRecord(row);
    }
    return row.item;
}

void MessageListModel::decodeAll() const
{
    for (int number = 1; m_undecoded > 0 && number <= Count(); ++number)
        decoded(number);
}

void MessageListModel::forgetRecord(Row &row) const
{
    if (row.record < 0)
        return;
    row.record = -1;
    // The last row that needed the records lets them go: a list once sorted holds its rows
    // alone, as small as rows read all at once.
    if (--m_undecoded == 0)
        m_records = QByteArray();
}

void MessageListModel::Reload()
{
    if (!m_store || m_mailboxNumber <= 0)
        return;
    // Read everything first: a failed read leaves the rows as they were.
    Rows rows = readRows(
        m_registeredName.isEmpty() ? m_store->GetMailBoxName(m_mailboxNumber) : m_registeredName);
    beginResetModel();
    setRows(std::move(rows));
    endResetModel();
    Q_EMIT changed();
}

void MessageListModel::applyOrder(std::vector<int> order)
{
    if (order == m_order)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(m_rows.size() + 1, -1);
    for (size_t p = 0; p < order.size(); ++p)
        newRowOf[size_t(order[p])] = int(p);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const int number = m_order[size_t(index.row())];
        to.append(createIndex(newRowOf[size_t(number)], index.column()));
    }
    m_order = std::move(order);
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MessageListModel::setNewMessageTop(bool on)
{
    m_newMessageTop = on;
    applyOrder(naturalOrder());
}

void MessageListModel::SortByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // Arrival order needs no row data.
    if (column != DateColumn)
        decodeAll();
    std::vector<int> sorted = m_order;
    const auto &rows = m_rows;
    auto key
        = [&](int number) -> const TMessageListItem & { return rows[size_t(number - 1)].item; };
    auto less = [&](int a, int b) -> bool {
        switch (column) {
        case StatusColumn:
            return quint8(key(a).Flag) < quint8(key(b).Flag);
        case FromColumn:
            return compareBytes(key(a).From(), key(b).From()) < 0;
        case DateColumn:
            // Dates are text as the sender wrote them; the arrival order is
            // what the message numbers give.
            return a < b;
        case SizeColumn:
            return key(a).Size < key(b).Size;
        default:
            return compareBytes(key(a).Subject(), key(b).Subject()) < 0;
        }
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(sorted.begin(), sorted.end(), less);
    else
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return less(b, a); });
    applyOrder(std::move(sorted));
}

int MessageListModel::MessageNumberOfRow(int row) const
{
    if (row < 0 || row >= int(m_order.size()))
        return 0;
    return m_order[size_t(row)];
}

int MessageListModel::rowOfMessage(int number) const
{
    const auto it = std::find(m_order.begin(), m_order.end(), number);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

const TMessageListItem *MessageListModel::item(int number) const
{
    if (number < 1 || number > Count())
        return nullptr;
    return &decoded(number);
}

void MessageListModel::storeChanged(
    const QString &box, MailboxChange kind, const QList<int> &numbers)
{
    if (!m_store || m_registeredName.isEmpty()
        || box.compare(m_registeredName, Qt::CaseInsensitive) != 0)
        return;
    switch (kind) {
    case MailboxChange::Added:
        for (int number : numbers)
            messageAdded(number);
        break;
    case MailboxChange::Removed:
        // Highest first: each number is still that message's number when it goes.
        for (int number : numbers)
            messageRemoved(number);
        break;
    case MailboxChange::FlagChanged:
        for (int number : numbers)
            flagChanged(number);
        break;
    case MailboxChange::Emptied:
        clearRows();
        Q_EMIT changed();
        Q_EMIT mailboxEmptied();
        break;
    case MailboxChange::Compacted:
        // Same messages under the same numbers; the rows are read again all the same.
        try {
            Reload();
        } catch (const StoreError &) { }
        break;
    }
}

void MessageListModel::storeGone()
{
    m_store = nullptr;
    m_registeredName.clear();
    clearRows();
    Q_EMIT changed();
    Q_EMIT storeClosing();
}

void MessageListModel::flagChanged(int number)
{
    if (number < 1 || number > Count())
        return;
    try {
        if (const auto record = m_store->readFields(m_registeredName, number)) {
            // Read from its old record first, or that would bring back the old flag.
            decoded(number);
            m_rows[size_t(number - 1)].item.Flag = record->Flag;
        }
    } catch (const StoreError &) {
        return;
    }
    const int row = rowOfMessage(number);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void MessageListModel::messageAdded(int number)
{
    if (!m_store)
        return;
    if (number != Count() + 1) {
        // Out of step with the store (a notice was missed): read it all again.
        try {
            Reload();
        } catch (const StoreError &) { }
        return;
    }
    Row row;
    try {
        if (const auto r = m_store->readFields(m_registeredName, number))
            row.item = TMessageListItem::make(
                r->From, r->Subject, r->Date, r->Size, r->Flag, r->AttachStart);
    } catch (const StoreError &) {
        // The notice comes from inside a store operation that has succeeded;
        // keep the numbering in step and show the row without its fields.
    }
    // The new message is the newest. In newest-first order it goes on top,
    // which is where the mailbox window's re-applied order would put it;
    // otherwise it is the last row.
    const bool onTop = m_newMessageTop && m_order == naturalOrder();
    const int position = onTop ? 0 : Count();
    beginInsertRows(QModelIndex(), position, position);
    m_rows.push_back(std::move(row));
    m_order.insert(m_order.begin() + position, number);
    endInsertRows();
    Q_EMIT changed();
}

void MessageListModel::messageRemoved(int number)
{
    const int position = rowOfMessage(number);
    if (position < 0)
        return;
    beginRemoveRows(QModelIndex(), position, position);
    forgetRecord(m_rows[size_t(number - 1)]);
    m_rows.erase(m_rows.begin() + (number - 1));
    m_order.erase(m_order.begin() + position);
    for (int &n : m_order) {
        if (n > number)
            --n;
    }
    endRemoveRows();
    Q_EMIT changed();
    Q_EMIT messageDeleted(number);
}

void MessageListModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_records = QByteArray();
    m_undecoded = 0;
    m_order.clear();
    endResetModel();
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

int MessageListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const int number = m_order[size_t(index.row())];
    const TMessageListItem &row = decoded(number);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FromColumn:
            return QString::fromUtf8(row.From());
        case DateColumn:
            return QString::fromUtf8(row.Date());
        case SizeColumn:
            return sizeInKilobytes(row.Size);
        case SubjectColumn:
            return QString::fromUtf8(row.Subject());
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case MessageNumberRole:
        return number;
    case FlagRole:
        return QChar(QLatin1Char(row.Flag));
    case HasAttachmentRole:
        return row.HasAttachment;
    default:
        return {};
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return m_sectionNames.value(section);
    return {};
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
