// The rows of the message list, each made from its index record only when first asked for:
// what they show, after changes and sorts, against rows made at once from the same records.

#include "mailboxfixture.h"
#include "ui/store/messagelistmodel.h"

#include <QTest>
#include <algorithm>

namespace {

// Tests a message list model over a store on disk, where the truth is worked out separately from
// the same index bytes. A test writes mailbox m0, may patch raw fields of its index, and binds a
// model afterwards, so that the patched bytes are what the model meets. Helpers that read the
// model row by row are then compared with rows read whole from the index and with a plain stable
// sort of them. Message numbers count from 1 and rows from 0, so message n is element n - 1 of the
// whole rows.
const QString kIndex = QStringLiteral("/m0.idx");

// An index that cannot be opened gives an empty array. eagerRows() then returns no rows, and the
// size check that follows it in each test fails before any row is used.
QByteArray readIndex(const StoreFixture &f)
{
    QFile file(f.mailboxDir() + kIndex);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Sets a text field of record k (1-based) of m0 to a length byte and the bytes after it,
// the rest of the field zeros, whatever the bytes are.
void patchField(
    StoreFixture &f, int k, int offset, int capacity, int length, const QByteArray &bytes)
{
    QByteArray idx = readIndex(f);
    // Message k starts k records into the file, because the first record-sized block holds no
    // message. The record must exist: nothing here checks k against the size of the file.
    char *field = idx.data() + qsizetype(k) * MsgIndexRec::RecordSize + offset;
    // The length byte and the whole capacity are cleared, so nothing of the old text survives
    // behind a shorter new one. The cases whose text ends at a zero depend on that.
    std::fill(field, field + 1 + capacity, '\0');
    // The length is stored as given and need not match the bytes: 255 becomes the byte 0xFF even
    // when only three bytes of text follow.
    field[0] = char(quint8(length));
    // Bytes beyond the capacity are dropped, so the field after this one keeps its contents.
    std::copy(
        bytes.begin(), bytes.begin() + std::min<qsizetype>(bytes.size(), capacity), field + 1);
    StoreFixture::writeFile(f.mailboxDir() + kIndex, idx);
}

// Each message of m0 as a row read whole from its record.
std::vector<TMessageListItem> eagerRows(const StoreFixture &f)
{
    const QByteArray idx = readIndex(f);
    std::vector<TMessageListItem> rows;
    // The walk starts behind the leading block and stops when less than a full record is left. An
    // index of four blocks gives three rows.
    for (qsizetype at = MsgIndexRec::RecordSize; at + MsgIndexRec::RecordSize <= idx.size();
         at += MsgIndexRec::RecordSize)
        rows.push_back(TMessageListItem::fromRecord(idx.constData() + at));
    return rows;
}

QString text(const MessageListModel &model, int row, int column)
{
    return model.index(row, column).data().toString();
}

QStringList shownColumn(const MessageListModel &model, int column)
{
    QStringList out;
    for (int r = 0; r < model.Count(); ++r)
        out.append(text(model, r, column));
    return out;
}

QList<int> shownNumbers(const MessageListModel &model)
{
    QList<int> out;
    for (int r = 0; r < model.Count(); ++r)
        out.append(model.MessageNumberOfRow(r));
    return out;
}

// The texts of the columns of an eager row, as the list shows them.
QStringList texts(const TMessageListItem &item)
{
    // The order is sender, date, subject, the same as in shownTexts(), since the two lists are
    // compared as wholes. Malformed UTF-8 becomes replacement characters here.
    return { QString::fromUtf8(item.From()), QString::fromUtf8(item.Date()),
        QString::fromUtf8(item.Subject()) };
}

QStringList shownTexts(const MessageListModel &model, int row)
{
    return { text(model, row, MessageListModel::FromColumn),
        text(model, row, MessageListModel::DateColumn),
        text(model, row, MessageListModel::SubjectColumn) };
}

// `before` stably sorted by the column's key of the eager rows.
QList<int> eagerSort(
    QList<int> before, const std::vector<TMessageListItem> &rows, int column, bool ascending)
{
    // The lists to sort hold message numbers, which count from 1, hence the step down by one.
    auto key = [&](int number) -> const TMessageListItem & { return rows[size_t(number - 1)]; };
    auto less = [&](int a, int b) {
        switch (column) {
        case MessageListModel::StatusColumn:
            // Flags compare as unsigned bytes, so the order does not depend on whether char is
            // signed on the platform.
            return quint8(key(a).Flag) < quint8(key(b).Flag);
        case MessageListModel::FromColumn:
            // Plain byte order: case counts and no locale takes part.
            return key(a).From().toByteArray() < key(b).From().toByteArray();
        case MessageListModel::DateColumn:
            // The date column orders by message number and not by its text, so "day 10" does not
            // come before "day 2".
            return a < b;
        case MessageListModel::SizeColumn:
            return key(a).Size < key(b).Size;
        default:
            return key(a).Subject().toByteArray() < key(b).Subject().toByteArray();
        }
    };
    // Descending swaps the arguments of the comparison instead of reversing the result. Equal keys
    // thus keep their earlier order both ways: 3, 1, 2 with one common key stays 3, 1, 2.
    if (ascending)
        std::stable_sort(before.begin(), before.end(), less);
    else
        std::stable_sort(before.begin(), before.end(), [&](int a, int b) { return less(b, a); });
    return before;
}

// Mailbox number 1 is the one stored as m0. The fixture must outlive the model's use of it,
// because the model is handed a bare pointer to the store.
void bind(MessageListModel &model, StoreFixture &f)
{
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
}

} // namespace

class TestMessageListRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oddRecordsShowAsReadWhole_data();
    void oddRecordsShowAsReadWhole();
    void rowsFollowChangesBeforeTheyAreRead();
    void sortsAfterPartReadEqualSortsOfWholeRows_data();
    void sortsAfterPartReadEqualSortsOfWholeRows();
};

// Each row gives the column to patch, the length byte to store, the bytes behind it and the text
// the list must show for them.
void TestMessageListRows::oddRecordsShowAsReadWhole_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const int from = MessageListModel::FromColumn;
    const int subject = MessageListModel::SubjectColumn;
    const int date = MessageListModel::DateColumn;
    // The longest sender the list shows is 60 characters, fewer than the bytes the field can hold.
    const QString a60(60, QLatin1Char('a'));
    QTest::newRow("sender, length byte 255 over a full field")
        << from << 255 << QByteArray(80, 'a') << a60;
    QTest::newRow("sender, length byte 255, the text ends at a zero")
        << from << 255 << QByteArray("abc") << QStringLiteral("abc");
    QTest::newRow("subject, length byte 255 over a full field")
        << subject << 255 << QByteArray(40, 's') << QString(40, QLatin1Char('s'));
    QTest::newRow("date, length byte 255, the text ends at a zero")
        << date << 255 << QByteArray("Mon") << QStringLiteral("Mon");
    // The size is passed explicitly, since a literal alone would end at its zero byte. Here the
    // length byte fits the field, so the zero is part of the text and all five characters are
    // shown.
    QTest::newRow("subject, a zero byte inside the length")
        << subject << 5 << QByteArray("ab\0cd", 5) << QString::fromUtf8("ab\0cd", 5);
    // A lone 0xE9 announces a longer UTF-8 sequence that never comes, so it decodes to one
    // replacement character.
    QTest::newRow("sender, a Latin-1 byte")
        << from << 4 << QByteArray("caf\xe9") << QStringLiteral("caf\uFFFD");
    // The expected text comes from Qt's own decoder, so the row does not fix how many replacement
    // characters a bad sequence gives.
    QTest::newRow("date, a surrogate written as UTF-8")
        << date << 4 << QByteArray("d\xed\xa0\x80") << QString::fromUtf8("d\xed\xa0\x80");
    QTest::newRow("subject, the length cuts a character")
        << subject << 3 << QByteArray("x\xe2\x82") << QString::fromUtf8("x\xe2\x82");
    // 40 characters of two bytes make 80 bytes. The limit of 60 counts characters, so nothing is
    // cut.
    QTest::newRow("sender, 40 two-byte characters fill the field")
        << from << 80 << QString(40, QChar(0xE9)).toUtf8() << QString(40, QChar(0xE9));
    // 50 one-byte and 15 two-byte characters are 80 bytes but 65 characters. The cut leaves the 50
    // and the first 10 of the others.
    QTest::newRow("sender, 65 characters cut to 60")
        << from << 80 << (QByteArray(50, 'a') + QString(15, QChar(0xE9)).toUtf8())
        << (QString(50, QLatin1Char('a')) + QString(10, QChar(0xE9)));
    // The bad byte is the 71st, behind the cut at 60, so no trace of it may be shown.
    QTest::newRow("sender, a bad byte after 60 characters")
        << from << 80 << (QByteArray(70, 'a') + "\xff" + QByteArray(9, 'b')) << a60;
    QTest::newRow("subject, empty") << subject << 0 << QByteArray() << QString();
}

void TestMessageListRows::oddRecordsShowAsReadWhole()
{
    QFETCH(int, column);
    QFETCH(int, length);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    StoreFixture f;
    QList<MessageSpec> specs;
    // Only the middle one of three messages is patched, so that a read running past its field or
    // record would show in a neighbour.
    for (int i = 1; i <= 3; ++i)
        specs.append({ QStringLiteral("sender%1").arg(i), QStringLiteral("subject %1").arg(i),
            QStringLiteral("day %1").arg(i), 'U', 100 * i });
    f.writeMailbox(QStringLiteral("m0"), specs);
    namespace Rec = MsgIndexRec;
    if (column == MessageListModel::FromColumn)
        patchField(f, 2, Rec::FromOffset, Rec::FromCapacity, length, bytes);
    else if (column == MessageListModel::SubjectColumn)
        patchField(f, 2, Rec::SubjectOffset, Rec::SubjectCapacity, length, bytes);
    else
        patchField(f, 2, Rec::DateOffset, Rec::DateCapacity, length, bytes);
    const std::vector<TMessageListItem> whole = eagerRows(f);
    QCOMPARE(whole.size(), size_t(3));

    MessageListModel model;
    bind(model, f);
    QCOMPARE(model.Count(), 3);
    // The patched column is the first text asked of the model, so this checks a row that nothing
    // has read before. Row 1 is message 2.
    QCOMPARE(text(model, 1, column), shown);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(shownTexts(model, r), texts(whole[size_t(r)]));
        QCOMPARE(model.item(r + 1)->Size, whole[size_t(r)].Size);
        QCOMPARE(model.index(r, 0).data(MessageListModel::FlagRole).toChar(), QLatin1Char('U'));
    }
    QCOMPARE(text(model, 0, MessageListModel::SubjectColumn), QStringLiteral("subject 1"));
    QCOMPARE(text(model, 2, MessageListModel::FromColumn), QStringLiteral("sender3"));
    // The row read through item() first shows the same.
    MessageListModel other;
    bind(other, f);
    QCOMPARE(texts(*other.item(2)), texts(whole[1]));
    QCOMPARE(shownTexts(other, 1), texts(whole[1]));
}

void TestMessageListRows::rowsFollowChangesBeforeTheyAreRead()
{
    StoreFixture f;
    QList<MessageSpec> specs;
    // Every seventh message gets a non-zero attachment number, which the attachment role is
    // checked against after the removals.
    for (int i = 1; i <= 200; ++i)
        specs.append({ QStringLiteral("sender%1").arg(i), QStringLiteral("subject %1").arg(i),
            QStringLiteral("day %1").arg(i), 'U', 100 + i, i % 7 == 0 ? i : 0 });
    f.writeMailbox(QStringLiteral("m0"), specs);
    MessageListModel model;
    bind(model, f);
    QCOMPARE(model.Count(), 200);

    // A flag changed on a row nobody has read yet: the new flag, the record's texts.
    QVERIFY(f.store->setFlag(MailboxId::number(1), 50, 'R'));
    QCOMPARE(model.index(49, 0).data(MessageListModel::FlagRole).toChar(), QLatin1Char('R'));
    QCOMPARE(text(model, 49, MessageListModel::SubjectColumn), QStringLiteral("subject 50"));
    QCOMPARE(model.item(50)->Flag, 'R');
    // Message 60 is first reached through item(), where message 50 was reached through data():
    // both ways in must see the new flag.
    QVERIFY(f.store->setFlag(MailboxId::number(1), 60, 'V'));
    QCOMPARE(model.item(60)->Flag, 'V');
    QCOMPARE(QString::fromUtf8(model.item(60)->From()), QStringLiteral("sender60"));

    // Some rows read, as a list shows its first screenful; then messages leave before and
    // after them, read and unread.
    for (int r = 0; r < 30; ++r)
        QCOMPARE(text(model, r, MessageListModel::DateColumn), QStringLiteral("day %1").arg(r + 1));
    // 5, 10 and 11 lie among the 30 rows already read, 150 and 200 among the unread ones.
    QCOMPARE(f.store->remove(MailboxId::number(1), { 5, 10, 11, 150, 200 }), 5);
    QStringList subjects;
    QStringList senders;
    for (int i = 1; i <= 200; ++i) {
        if (i != 5 && i != 10 && i != 11 && i != 150 && i != 200) {
            subjects.append(QStringLiteral("subject %1").arg(i));
            senders.append(QStringLiteral("sender%1").arg(i));
        }
    }
    QCOMPARE(model.Count(), 195);
    QCOMPARE(shownColumn(model, MessageListModel::SubjectColumn), subjects);
    QCOMPARE(shownColumn(model, MessageListModel::FromColumn), senders);
    // Message 50 is now 47, and 147 (with attachments) is 144.
    QCOMPARE(model.index(46, 0).data(MessageListModel::FlagRole).toChar(), QLatin1Char('R'));
    QCOMPARE(text(model, 46, MessageListModel::SubjectColumn), QStringLiteral("subject 50"));
    QVERIFY(model.index(143, 0).data(MessageListModel::HasAttachmentRole).toBool());
    // Row 144 is the old message 148, which is no multiple of 7. An attachment mark one row off
    // would be caught here.
    QVERIFY(!model.index(144, 0).data(MessageListModel::HasAttachmentRole).toBool());

    // An added message joins the rows read from the index.
    f.add(1, { QStringLiteral("late"), QStringLiteral("new one"), QStringLiteral("today") });
    QCOMPARE(model.Count(), 196);
    QCOMPARE(text(model, 195, MessageListModel::SubjectColumn), QStringLiteral("new one"));
    // Message 200 was removed, so 199 is the last of the old rows and stands just before the new
    // one.
    QCOMPARE(text(model, 194, MessageListModel::SubjectColumn), QStringLiteral("subject 199"));

    // Every unread row leaving lets the records go; the rows read before keep their texts.
    StoreFixture g;
    g.writeMailbox(QStringLiteral("m0"), specs.mid(0, 6));
    MessageListModel small;
    bind(small, g);
    QCOMPARE(text(small, 0, MessageListModel::SubjectColumn), QStringLiteral("subject 1"));
    QCOMPARE(text(small, 5, MessageListModel::SubjectColumn), QStringLiteral("subject 6"));
    QCOMPARE(g.store->remove(MailboxId::number(1), { 3, 4 }), 2);
    // Messages 1, 2, 5 and 6 are left, so row 2 is message 5. Reading it leaves message 2 as the
    // one unread row, which the next removal takes away.
    QCOMPARE(text(small, 2, MessageListModel::FromColumn), QStringLiteral("sender5"));
    QCOMPARE(g.store->remove(MailboxId::number(1), { 2 }), 1);
    QCOMPARE(shownColumn(small, MessageListModel::SubjectColumn),
        (QStringList { QStringLiteral("subject 1"), QStringLiteral("subject 5"),
            QStringLiteral("subject 6") }));
}

void TestMessageListRows::sortsAfterPartReadEqualSortsOfWholeRows_data()
{
    addSortColumnRows(true);
}

void TestMessageListRows::sortsAfterPartReadEqualSortsOfWholeRows()
{
    QFETCH(int, column);
    QFETCH(bool, ascending);
    // Few distinct keys in every column, so that long runs of equal keys move; some records
    // with bytes that are not UTF-8 or a length byte past the field, which sort by what
    // they show.
    QList<MessageSpec> specs;
    for (int i = 1; i <= kManyMessages; ++i)
        specs.append(manyKeysMessage(i));
    StoreFixture f;
    f.writeMailbox(QStringLiteral("m0"), specs);
    namespace Rec = MsgIndexRec;
    // Three neighbouring records are patched in each round, 13 to 15, then 30 to 32 and so on. The
    // bound on k + 2 keeps the last of them inside the mailbox.
    for (int k = 13; k + 2 <= kManyMessages; k += 17) {
        patchField(f, k, Rec::FromOffset, Rec::FromCapacity, 4, QByteArray("ann\xe9"));
        patchField(f, k + 1, Rec::SubjectOffset, Rec::SubjectCapacity, 255, QByteArray("plan"));
        patchField(f, k + 2, Rec::FromOffset, Rec::FromCapacity, 3, QByteArray("ev\xff"));
    }
    std::vector<TMessageListItem> whole = eagerRows(f);
    QCOMPARE(whole.size(), size_t(kManyMessages));

    MessageListModel model;
    model.setNewMessageTop(true);
    bind(model, f);
    // The first screenful read, as the list paints it, and a flag changed further down.
    for (int r = 0; r < 30; ++r)
        QCOMPARE(shownTexts(model, r), texts(whole[size_t(kManyMessages - r - 1)]));
    QVERIFY(f.store->setFlag(MailboxId::number(1), 40, 'X'));
    // The rows read whole were taken before the flag changed, so message 40 is corrected by hand.
    // Otherwise a sort by status would be held against the old flag.
    whole[39].Flag = 'X';

    // A stable sort depends on the order it starts from, so the expected result is worked out from
    // the order the model shows now.
    const QList<int> newestFirst = shownNumbers(model);
    const QList<int> sorted = eagerSort(newestFirst, whole, column, ascending);
    model.SortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QCOMPARE(shownNumbers(model), sorted);
    for (int r = 0; r < 30; ++r)
        QCOMPARE(shownTexts(model, r), texts(whole[size_t(sorted.at(r) - 1)]));
    // Then by subject, which keeps the first sort within equal subjects.
    model.SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    // The input is the result of the first sort, not the original order. Messages with equal
    // subjects therefore have to stay as the first sort left them.
    const QList<int> thenBySubject
        = eagerSort(sorted, whole, MessageListModel::SubjectColumn, true);
    QCOMPARE(shownNumbers(model), thenBySubject);
    for (int r = 0; r < model.Count(); ++r)
        QCOMPARE(shownTexts(model, r), texts(whole[size_t(thenBySubject.at(r) - 1)]));
}

QTEST_MAIN(TestMessageListRows)
#include "tst_messagelistrows.moc"
