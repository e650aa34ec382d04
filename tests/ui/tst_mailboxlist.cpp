// The message list control driven through a real store in a temporary folder.

#include "mailboxfixture.h"
#include "ui/store/mailboxviewer.h"
#include "ui/store/messagelistmodel.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

// Message numbers from the top row down. Number and row are different things: with the newest of
// three on top, row 0 holds message 3.
QList<int> shownNumbers(const MessageListModel *model)
{
    QList<int> out;
    for (int r = 0; r < model->Count(); ++r)
        out.append(model->MessageNumberOfRow(r));
    return out;
}

// Reads the subjects through data(), the way a view gets them, and not from the stored items.
QStringList shownSubjects(const MessageListModel *model)
{
    QStringList out;
    for (int r = 0; r < model->Count(); ++r)
        out.append(model->index(r, MessageListModel::SubjectColumn).data().toString());
    return out;
}

// Replaces the selection. Each number is turned into its current row first, so the same call works
// in whatever order the list is sorted; the numbers must be in the list.
void selectMessages(NMailboxViewer &viewer, const QList<int> &numbers)
{
    auto *selection = viewer.list()->selectionModel();
    selection->clearSelection();
    for (int n : numbers) {
        const int row = viewer.model()->rowOfMessage(n);
        selection->select(
            viewer.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Returns subjects because numbers move when a message is deleted: once message 4 is gone, the
// message with subject "s5" has number 4, but its subject still tells which one it is.
QStringList selectedSubjects(NMailboxViewer &viewer)
{
    QStringList out;
    for (int n : viewer.selectedMessageNumbers())
        out.append(QString::fromUtf8(viewer.model()->item(n)->Subject()));
    return out;
}

// What SortByColumn compares, as bytes that order the same way.
QByteArray sortKey(const MessageSpec &m, int column)
{
    switch (column) {
    case MessageListModel::StatusColumn:
        return QByteArray(1, m.flag);
    case MessageListModel::FromColumn:
        return m.from.toUtf8();
    case MessageListModel::SizeColumn:
        // Padding with zeros makes the byte order agree with the numeric order. Without it "3000"
        // would come before "40"; with it "00000040" comes before "00003000".
        return QByteArray::number(m.textBytes).rightJustified(8, '0');
    default:
        return m.subject.toUtf8();
    }
}

// The rows of `before` grouped by their key in the column (in ascending or descending key
// order), each group in the order it had in `before`.
QList<int> groupedByKey(
    const QList<int> &before, const QList<MessageSpec> &specs, int column, bool ascending)
{
    QList<QByteArray> keys;
    for (int n : before) {
        // Message numbers start at 1 and the list at 0, hence n - 1.
        const QByteArray key = sortKey(specs.at(n - 1), column);
        if (!keys.contains(key))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    // Only the keys are reversed, never the messages within a key. If 3 and 1 have flag V and 2
    // has U, the order 3, 2, 1 becomes 2, 3, 1 ascending and 3, 1, 2 descending.
    if (!ascending)
        std::reverse(keys.begin(), keys.end());
    QList<int> out;
    for (const QByteArray &key : std::as_const(keys)) {
        // Going through `before` again for each key is what keeps messages with equal keys in
        // their earlier order.
        for (int n : before) {
            if (sortKey(specs.at(n - 1), column) == key)
                out.append(n);
        }
    }
    return out;
}

// Each call makes a pixmap with its own cache key, by which statusIconByFlag tells the icons
// apart.
QPixmap solid(Qt::GlobalColor c)
{
    QPixmap p(16, 16);
    p.fill(c);
    return p;
}

} // namespace

// Each test fills a store of its own and binds a model or a whole viewer to it by setMailbox and
// setMailboxNumber. Changes then go through the store, whose notices update the rows, and the
// viewer follows with its selection and its view windows. Tests of deleting and flagging first
// choose the mailbox and message in the store, since those calls work on the current one. The
// expected orders are lists of message numbers or subjects from the top row down.
class TestMailboxList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowNewMessageTop();
    void sizeInKilobytes_data();
    void sizeInKilobytes();
    void statusIconByFlag_data();
    void statusIconByFlag();
    void fieldsAreCut();
    void addedMessage();
    void deleteClosesAndRenumbersWindows();
    void flagChangeRepaintsRow();
    void emptyingClosesWindows();
    void storeClosing();
    void rebindingUnregisters();
    void moveSelectedWhateverTheOrder();
    void nextAndPreviousAtBothEnds();
    void sortTable_data();
    void sortTable();
    void equalKeysKeepTheirOrder_data();
    void equalKeysKeepTheirOrder();
    void sortIsStableAcrossSorts();
    void headingClicks();
    void columnMinimumWidths();
    void clicksWithoutWindowManagement();
    void slotOfClosedWindowIsGivenBack();
    void failingWindowIsSkipped();
    void selectionStaysOnRemainingRows();
    void holdsAFullMailbox();
    void missedNoticeReloads();
};

void TestMailboxList::rowsFollowNewMessageTop()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    MessageListModel model;
    model.setNewMessageTop(true);
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    QCOMPARE(model.Count(), 3);
    // Mailbox numbers count from 1 and these names from 0: mailbox 1 is registered as "m0",
    // mailbox 2 as "m1".
    QCOMPARE(model.registeredName(), QStringLiteral("m0"));
    QCOMPARE(shownNumbers(&model), (QList<int> { 3, 2, 1 }));
    QCOMPARE(
        model.index(0, MessageListModel::SubjectColumn).data().toString(), QStringLiteral("s3"));
    QCOMPARE(model.index(0, MessageListModel::FromColumn).data().toString(),
        QStringLiteral("sender3@example.org"));
    QCOMPARE(
        model.index(0, MessageListModel::DateColumn).data().toString(), QStringLiteral("day 3"));
    // Changing the setting turns the rows round at once, without binding the mailbox again.
    model.setNewMessageTop(false);
    QCOMPARE(shownNumbers(&model), (QList<int> { 1, 2, 3 }));
    QCOMPARE(
        model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("From"));
}

// The figure shown is the number of full kilobytes plus one: 1023 / 1024 gives 0 and shows 1, 1024
// / 1024 gives 1 and shows 2. Even a tiny message therefore never shows 0.
void TestMailboxList::sizeInKilobytes_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("shown");
    QTest::newRow("7 bytes show 1") << 7 << 1;
    QTest::newRow("1023 bytes show 1") << 1023 << 1;
    QTest::newRow("1024 bytes show 2") << 1024 << 2;
    QTest::newRow("2048 bytes show 3") << 2048 << 3;
}

void TestMailboxList::sizeInKilobytes()
{
    QFETCH(int, bytes);
    QFETCH(int, shown);
    StoreFixture f;
    f.add(1, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 'U', bytes });
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    const QModelIndex size = model.index(0, MessageListModel::SizeColumn);
    // The item keeps the exact byte count; the rounding happens only in what the column shows.
    QCOMPARE(model.item(1)->Size, bytes);
    QCOMPARE(size.data().toInt(), shown);
    QCOMPARE(size.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

// Capital and small letters choose the same icon. A flag outside the four known letters, or a
// blank, chooses none, which the empty name stands for.
void TestMailboxList::statusIconByFlag_data()
{
    QTest::addColumn<char>("flag");
    QTest::addColumn<QString>("icon");
    QTest::newRow("U unread") << 'U' << "unread";
    QTest::newRow("u unread") << 'u' << "unread";
    QTest::newRow("V read") << 'V' << "read";
    QTest::newRow("v read") << 'v' << "read";
    QTest::newRow("R replied") << 'R' << "replied";
    QTest::newRow("r replied") << 'r' << "replied";
    QTest::newRow("Q queued") << 'Q' << "queued";
    QTest::newRow("q queued") << 'q' << "queued";
    QTest::newRow("X none") << 'X' << "";
    QTest::newRow("blank none") << ' ' << "";
}

void TestMailboxList::statusIconByFlag()
{
    QFETCH(char, flag);
    QFETCH(QString, icon);
    StoreFixture f;
    f.writeMailbox(
        QStringLiteral("m0"), { { QStringLiteral("a"), QStringLiteral("b"), {}, flag } });
    NMailboxViewer viewer;
    // Four different pixmaps, so that two icons exchanged by mistake would be noticed.
    const QPixmap unread = solid(Qt::red), read = solid(Qt::green), replied = solid(Qt::blue),
                  queued = solid(Qt::yellow);
    viewer.setUnreadBitmap(unread);
    viewer.setReadBitmap(read);
    viewer.setRepliedBitmap(replied);
    viewer.setQueuedBitmap(queued);
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    const QChar shownFlag = viewer.model()->index(0, 0).data(MessageListModel::FlagRole).toChar();
    QCOMPARE(shownFlag, QLatin1Char(flag));
    const QPixmap chosen = viewer.statusBitmapForFlag(shownFlag);
    // Copies of a pixmap share its cache key, so equal keys below mean the very pixmap that was
    // set, not just one that looks alike.
    const QMap<QString, QPixmap> icons { { QStringLiteral("unread"), unread },
        { QStringLiteral("read"), read }, { QStringLiteral("replied"), replied },
        { QStringLiteral("queued"), queued } };
    if (icon.isEmpty())
        QVERIFY(chosen.isNull());
    else
        QCOMPARE(chosen.cacheKey(), icons.value(icon).cacheKey());
}

// The sender is cut to 60 characters, so 70 letters show as 60. The limit for the row counts
// characters, while the index field counts bytes, and the last part of the test keeps the two
// apart.
void TestMailboxList::fieldsAreCut()
{
    StoreFixture f;
    const QString longFrom = QString(70, QLatin1Char('f'));
    f.add(1, { longFrom, QStringLiteral("subject"), QStringLiteral("date") });
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    QCOMPARE(model.index(0, MessageListModel::FromColumn).data().toString(),
        QString(60, QLatin1Char('f')));
    QVERIFY(!model.index(0, 0).data(MessageListModel::HasAttachmentRole).toBool());
    // The sixth value gives this message an attachment; the first message was added without it and
    // reports none.
    f.add(1, { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), 'U', 0, 4 });
    QVERIFY(model.item(2)->HasAttachment);

    // A sender of 79 bytes fills the index field but is only 27 characters: read from the
    // index on a reload it shows whole, as the row of the added message did.
    const QString wide = QStringLiteral("a") + QString(26, QChar(0x20AC));
    // The sender is one byte for "a" and 26 times three for the other character, 79 in all. The
    // check before Reload reads the row made from the notice, the one after it the row read from
    // the index.
    f.add(1, { wide, QStringLiteral("subject"), QStringLiteral("date") });
    QCOMPARE(model.index(2, MessageListModel::FromColumn).data().toString(), wide);
    model.Reload();
    QCOMPARE(model.index(2, MessageListModel::FromColumn).data().toString(), wide);
}

void TestMailboxList::addedMessage()
{
    StoreFixture f;
    f.addNumbered(1, 2);
    MessageListModel model;
    model.setNewMessageTop(true);
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    // The spies start after the binding, so the signals of the first load are not counted.
    QSignalSpy changed(&model, &MessageListModel::changed);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    f.add(1, { QStringLiteral("new@example.org"), QStringLiteral("new"), QStringLiteral("now") });
    QCOMPARE(changed.count(), 1);
    // One inserted row, and not a reset, lets a view keep its place and its selection.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(shownNumbers(&model), (QList<int> { 3, 2, 1 }));
    QCOMPARE(
        model.index(0, MessageListModel::SubjectColumn).data().toString(), QStringLiteral("new"));
    // Another mailbox's append does not reach this list.
    f.add(2, { QStringLiteral("x"), QStringLiteral("other"), QStringLiteral("now") });
    QCOMPARE(model.Count(), 3);
    // After a sort the new row comes last, as the list itself adds it.
    model.SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    // In subject order "a first" would come before "new", "s1" and "s2". Finding it at the bottom
    // shows that the row was appended and not sorted in.
    f.add(1, { QStringLiteral("z"), QStringLiteral("a first"), QStringLiteral("now") });
    QCOMPARE(shownNumbers(&model).last(), 4);
    // The handler selected this list's mailbox; the caller selects again anyway.
    QCOMPARE(f.store->CurrentMailBoxNumber(), 1);
}

void TestMailboxList::deleteClosesAndRenumbersWindows()
{
    StoreFixture f;
    f.addNumbered(1, 5);
    QWidget form;
    auto *viewer = new NMailboxViewer(&form);
    TestWindowFactory windows;
    viewer->ManageViewWindows(windows.factory());
    viewer->setNewMessageTop(true);
    viewer->setMailbox(f.store.get());
    viewer->setMailboxNumber(1);
    selectMessages(*viewer, { 2, 4 });
    viewer->OpenSelected();
    QCOMPARE(windows.alive(), 2);
    // QPointer turns null when its window is deleted, so the test can ask after a window that may
    // be gone.
    QPointer<TestViewWindow> second = windows.showing(2);
    QPointer<TestViewWindow> fourth = windows.showing(4);
    QVERIFY(second && fourth);
    // The window is attached to its list before it loads, so it knows the list by the time a
    // message arrives.
    QCOMPARE(fourth->calls, (QStringList { QStringLiteral("attach"), QStringLiteral("load 1 4") }));
    QCOMPARE(fourth->list, viewer);
    QCOMPARE(fourth->parentWidget(), &form);

    // DeleteMessage acts on the store's current mailbox and message, so both are set first. With
    // message 2 gone, 3, 4 and 5 become 2, 3 and 4.
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(2);
    f.store->DeleteMessage();

    QVERIFY(second.isNull());
    QVERIFY(fourth);
    // The window is only told its new number. It shows the same message as before, so there is
    // nothing to load again.
    QCOMPARE(fourth->calls.last(), QStringLiteral("renumber 1 3"));
    QCOMPARE(fourth->message, 3);
    QCOMPARE(viewer->viewWindowMessage(fourth), 3);
    QCOMPARE(viewer->model()->Count(), 4);
    QCOMPARE(shownNumbers(viewer->model()), (QList<int> { 4, 3, 2, 1 }));
    QCOMPARE(shownSubjects(viewer->model()),
        (QStringList { QStringLiteral("s5"), QStringLiteral("s4"), QStringLiteral("s3"),
            QStringLiteral("s1") }));
    QCOMPARE(viewer->FindViewWindow(3), fourth.data());
    // Number 2 now belongs to the former message 3, which has no window; the slot of the deleted
    // message must not be found under it.
    QCOMPARE(viewer->FindViewWindow(2), nullptr);
}

void TestMailboxList::flagChangeRepaintsRow()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    // Created after the binding, so only the change of the flag is counted.
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(2);
    f.store->SetFlag('V');
    QCOMPARE(dataChanged.count(), 1);
    // The first argument of dataChanged is the top left index, and its row must be the one of
    // message 2. A single signal means that the other rows are not repainted.
    QCOMPARE(dataChanged.first().at(0).toModelIndex().row(), model.rowOfMessage(2));
    QCOMPARE(model.index(model.rowOfMessage(2), 0).data(MessageListModel::FlagRole).toChar(),
        QLatin1Char('V'));
    QCOMPARE(model.item(1)->Flag, 'U');
}

void TestMailboxList::emptyingClosesWindows()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    f.addNumbered(3, 2);
    QWidget form;
    auto *viewer = new NMailboxViewer(&form);
    TestWindowFactory windows;
    viewer->ManageViewWindows(windows.factory());
    viewer->setMailbox(f.store.get());
    viewer->setMailboxNumber(3);
    viewer->list()->selectAll();
    viewer->OpenSelected();
    QCOMPARE(windows.alive(), 2);
    QSignalSpy changed(viewer, &NMailboxViewer::changed);
    // Another mailbox is current while 3 is emptied, so the test also sees whether the list puts
    // the store's choice back after handling the notice.
    f.store->setCurrentMailBoxNumber(1);
    f.store->EmptyMailBox(3);
    QCOMPARE(windows.alive(), 0);
    QCOMPARE(viewer->model()->Count(), 0);
    QCOMPARE(viewer->openViewWindowCount(), 0);
    // One signal covers the whole emptying, although two messages and two windows went.
    QCOMPARE(changed.count(), 1);
    // Mailbox 1 stays current.
    QCOMPARE(f.store->CurrentMailBoxNumber(), 1);
}

void TestMailboxList::storeClosing()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    NMailboxViewer viewer;
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    QSignalSpy changed(&viewer, &NMailboxViewer::changed);
    // The store goes while the viewer is still bound to it. The viewer has to drop its pointer and
    // its rows on the notice, because everything it does later would otherwise reach a destroyed
    // object.
    f.store.reset();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(viewer.Mailbox(), nullptr);
    QCOMPARE(viewer.model()->Count(), 0);
    QVERIFY(viewer.model()->registeredName().isEmpty());
    viewer.Reload(); // nothing without a store
    QCOMPARE(viewer.model()->Count(), 0);
}

void TestMailboxList::rebindingUnregisters()
{
    StoreFixture f;
    f.addNumbered(1, 2);
    f.addNumbered(2, 1);
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    // Moving to another mailbox must also end the registration for the first, or the append to
    // mailbox 1 below would add a row to the list of mailbox 2.
    model.setMailboxNumber(2);
    QCOMPARE(model.registeredName(), QStringLiteral("m1"));
    QCOMPARE(model.Count(), 1);
    f.add(1, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    QCOMPARE(model.Count(), 1);
    // The counterpart: an append to the mailbox now bound does arrive.
    f.add(2, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    QCOMPARE(model.Count(), 2);
}

void TestMailboxList::moveSelectedWhateverTheOrder()
{
    StoreFixture f;
    // The subjects are out of order on purpose, so that the sorted rows and the message numbers
    // disagree: sorted, the rows are messages 3, 5, 2, 6, 4, 1.
    const QStringList subjects { QStringLiteral("f"), QStringLiteral("c"), QStringLiteral("a"),
        QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("d") };
    for (const QString &s : subjects)
        f.add(1, { QStringLiteral("x"), s, QStringLiteral("d") });
    NMailboxViewer viewer;
    viewer.setNewMessageTop(true);
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    viewer.SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    QCOMPARE(shownSubjects(viewer.model()).first(), QStringLiteral("a"));
    // The first three rows: a (3), b (5), c (2).
    auto *selection = viewer.list()->selectionModel();
    for (int row = 0; row < 3; ++row)
        selection->select(
            viewer.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Going from the highest number down keeps the numbers still to come valid: taking out 5
    // changes only 6. Starting with 2 would turn 3 and 5 into 2 and 4, and the wrong messages
    // would follow.
    viewer.MoveSelected(MailboxId::number(5));
    // Moved highest number first: 5, 3, 2.
    QCOMPARE(f.subjects(5),
        (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));
    QCOMPARE(f.subjects(1),
        (QStringList { QStringLiteral("f"), QStringLiteral("e"), QStringLiteral("d") }));
    QCOMPARE(viewer.model()->Count(), 3);
    const QStringList left = shownSubjects(viewer.model());
    // Compared as sets, because this test makes no demand on the order of the rows that remain.
    QCOMPARE(QSet<QString>(left.begin(), left.end()),
        (QSet<QString> { QStringLiteral("f"), QStringLiteral("e"), QStringLiteral("d") }));
    // A target that does not exist moves nothing.
    viewer.list()->selectAll();
    viewer.MoveSelected(MailboxId::number(99));
    QCOMPARE(viewer.model()->Count(), 3);
}

void TestMailboxList::nextAndPreviousAtBothEnds()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    QWidget form;
    auto *viewer = new NMailboxViewer(&form);
    TestWindowFactory windows;
    viewer->ManageViewWindows(windows.factory());
    viewer->setNewMessageTop(true); // rows: 3, 2, 1
    viewer->setMailbox(f.store.get());
    viewer->setMailboxNumber(1);

    selectMessages(*viewer, { 1 });
    viewer->OpenSelected();
    TestViewWindow *last = windows.showing(1);
    QVERIFY(last);
    viewer->NextMessage(last); // last row: nothing
    // The one load is from opening the window. A count still at 1 shows that the message was not
    // even loaded again.
    QCOMPARE(last->loads, 1);
    QCOMPARE(last->message, 1);
    viewer->PreviousMessage(last); // the row before shows message 2
    // The same window moves on to message 2, which counts as its second load.
    QCOMPARE(last->message, 2);
    QCOMPARE(viewer->viewWindowMessage(last), 2);

    selectMessages(*viewer, { 3 });
    viewer->OpenSelected();
    TestViewWindow *first = windows.showing(3);
    QVERIFY(first);
    viewer->PreviousMessage(first); // first row: nothing
    QCOMPARE(first->loads, 1);
    // Message 2 is open in the other window: that one comes forward instead.
    viewer->NextMessage(first);
    QCOMPARE(first->message, 3);
    QCOMPARE(first->loads, 1);
    // The window that came forward is not loaded again either: its two loads are message 1 and
    // message 2.
    QCOMPARE(last->loads, 2);

    // Next follows the shown order, also after a sort.
    viewer->SortByColumn(MessageListModel::DateColumn, Qt::AscendingOrder); // 1, 2, 3
    viewer->NextMessage(last); // after 2 comes 3, which is open
    QCOMPARE(last->message, 2);
    // Message 1 has no window any more since this one left it, so it can be loaded here.
    viewer->PreviousMessage(last);
    QCOMPARE(last->message, 1);
    // A window the list did not open is not its business.
    QWidget stranger;
    // There is nothing to compare; the call only has to return without using a window it does not
    // know.
    viewer->NextMessage(&stranger);
}

void TestMailboxList::sortTable_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QList<int>>("expected");
    // Messages 1..6 (flag, from, size, subject):
    //   1 V  bob    2048 "beta"
    //   2 U  alice  100  "alpha"
    //   3 V  Bob    100  "beta"
    //   4 R  al     3000 "Alpha"
    //   5 U  alice  100  "alphabet"
    //   6 V  bob    2048 ""
    // The list starts newest first (6..1); equal keys keep that order.
    QTest::newRow("status ascending, equal flags keep newest first")
        << 0 << true << QList<int> { 4, 5, 2, 6, 3, 1 };
    // This is not the row above read backwards, which would be 1, 3, 6, 2, 5, 4. The groups change
    // places, but within V the order stays 6, 3, 1.
    QTest::newRow("status descending") << 0 << false << QList<int> { 6, 3, 1, 5, 2, 4 };
    QTest::newRow("from ascending, bytewise, prefix first")
        << 1 << true << QList<int> { 3, 4, 5, 2, 6, 1 };
    QTest::newRow("from descending") << 1 << false << QList<int> { 6, 1, 5, 2, 4, 3 };
    QTest::newRow("date ascending is arrival order")
        << 2 << true << QList<int> { 1, 2, 3, 4, 5, 6 };
    // Here ascending and descending are exact opposites, because no two messages share a place in
    // the arrival order. The result is also the order the list starts with, which matters for the
    // layout signal counted in sortTable.
    QTest::newRow("date descending") << 2 << false << QList<int> { 6, 5, 4, 3, 2, 1 };
    QTest::newRow("size ascending") << 3 << true << QList<int> { 5, 3, 2, 6, 1, 4 };
    QTest::newRow("size descending") << 3 << false << QList<int> { 4, 6, 1, 5, 3, 2 };
    QTest::newRow("subject ascending, empty and capitals first")
        << 4 << true << QList<int> { 6, 4, 2, 5, 3, 1 };
    QTest::newRow("subject descending") << 4 << false << QList<int> { 3, 1, 5, 2, 4, 6 };
}

void TestMailboxList::sortTable()
{
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(QList<int>, expected);
    StoreFixture f;
    // The position in this list gives the message number, from 1 to 6, as in the table above the
    // data rows.
    f.writeMailbox(QStringLiteral("m0"),
        {
            { QStringLiteral("bob"), QStringLiteral("beta"), QStringLiteral("d1"), 'V', 2048 },
            { QStringLiteral("alice"), QStringLiteral("alpha"), QStringLiteral("d2"), 'U', 100 },
            { QStringLiteral("Bob"), QStringLiteral("beta"), QStringLiteral("d3"), 'V', 100 },
            { QStringLiteral("al"), QStringLiteral("Alpha"), QStringLiteral("d4"), 'R', 3000 },
            { QStringLiteral("alice"), QStringLiteral("alphabet"), QStringLiteral("d5"), 'U', 100 },
            { QStringLiteral("bob"), QString(), QStringLiteral("d6"), 'V', 2048 },
        });
    MessageListModel model;
    model.setNewMessageTop(true);
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    QCOMPARE(shownNumbers(&model), (QList<int> { 6, 5, 4, 3, 2, 1 }));
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.SortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QCOMPARE(shownNumbers(&model), expected);
    // A sort that changes nothing leaves the views alone.
    const QList<int> newestFirst { 6, 5, 4, 3, 2, 1 };
    // Only the row "date descending" expects the order already shown, so it alone counts no
    // signal. A needless one would make the views rebuild their rows for nothing.
    QCOMPARE(layout.count(), expected == newestFirst ? 0 : 1);
    // Sorting again by the same key changes nothing.
    model.SortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QCOMPARE(shownNumbers(&model), expected);
    // NewMessageTop undoes the sort.
    model.setNewMessageTop(true);
    QCOMPARE(shownNumbers(&model), (QList<int> { 6, 5, 4, 3, 2, 1 }));
}

void TestMailboxList::equalKeysKeepTheirOrder_data()
{
    addSortColumnRows(false);
}

// The same rule as in sortTable with many messages, where an unstable sort would show. The
// expected order is worked out by groupedByKey from the specs and not by the model.
void TestMailboxList::equalKeysKeepTheirOrder()
{
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QList<MessageSpec> specs;
    for (int i = 1; i <= kManyMessages; ++i)
        specs.append(manyKeysMessage(i));
    StoreFixture f;
    f.writeMailbox(QStringLiteral("m0"), specs);
    MessageListModel model;
    model.setNewMessageTop(true);
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    // Read from the model before the sort, because equal keys must keep the order shown at that
    // time and not the order of arrival.
    const QList<int> newestFirst = shownNumbers(&model);
    QCOMPARE(newestFirst.size(), kManyMessages);
    model.SortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    QCOMPARE(shownNumbers(&model), groupedByKey(newestFirst, specs, column, ascending));
}

// Sorting by one column and then another orders by the second and, within it, by the first. Each
// expected list is built from the one before it, so a sort that started again from the arrival
// order would fail.
void TestMailboxList::sortIsStableAcrossSorts()
{
    QList<MessageSpec> specs;
    for (int i = 1; i <= kManyMessages; ++i)
        specs.append(manyKeysMessage(i));
    StoreFixture f;
    f.writeMailbox(QStringLiteral("m0"), specs);
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    const QList<int> arrival = shownNumbers(&model);
    model.SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    const QList<int> bySubject
        = groupedByKey(arrival, specs, MessageListModel::SubjectColumn, true);
    QCOMPARE(shownNumbers(&model), bySubject);
    // Within each flag the subject order stays, in either direction.
    model.SortByColumn(MessageListModel::StatusColumn, Qt::AscendingOrder);
    const QList<int> byStatus
        = groupedByKey(bySubject, specs, MessageListModel::StatusColumn, true);
    QCOMPARE(shownNumbers(&model), byStatus);
    // Turning the direction round swaps the flag groups only. Within each flag the subjects still
    // ascend.
    model.SortByColumn(MessageListModel::StatusColumn, Qt::DescendingOrder);
    QCOMPARE(
        shownNumbers(&model), groupedByKey(byStatus, specs, MessageListModel::StatusColumn, false));
}

void TestMailboxList::headingClicks()
{
    StoreFixture f;
    f.writeMailbox(QStringLiteral("m0"),
        { { QStringLiteral("a"), QStringLiteral("a"), {}, 'U', 3000 },
            { QStringLiteral("b"), QStringLiteral("b"), {}, 'U', 100 },
            { QStringLiteral("c"), QStringLiteral("c"), {}, 'U', 2000 } });
    NMailboxViewer viewer;
    viewer.resize(500, 200);
    viewer.setNewMessageTop(true);
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Clicks on a header go to its viewport, and sectionViewportPosition gives positions in the
    // same coordinates.
    QWidget *target = viewer.header()->viewport();
    const QPoint sizeHeading(viewer.header()->sectionViewportPosition(MessageListModel::SizeColumn)
            + viewer.header()->sectionSize(MessageListModel::SizeColumn) / 2,
        viewer.header()->height() / 2);

    // The left button sorts upwards, the right one downwards. Sizes 3000, 100 and 2000 give 2, 3,
    // 1 and then 1, 3, 2.
    QTest::mouseClick(target, Qt::LeftButton, {}, sizeHeading);
    QCOMPARE(shownNumbers(viewer.model()), (QList<int> { 2, 3, 1 }));
    QTest::mouseClick(target, Qt::RightButton, {}, sizeHeading);
    QCOMPARE(shownNumbers(viewer.model()), (QList<int> { 1, 3, 2 }));
    // A press and a release at different points is no click.
    const QPoint subjectHeading(
        viewer.header()->sectionViewportPosition(MessageListModel::SubjectColumn) + 10,
        viewer.header()->height() / 2);
    QTest::mousePress(target, Qt::LeftButton, {}, subjectHeading);
    QTest::mouseRelease(target, Qt::LeftButton, {}, subjectHeading + QPoint(3, 0));
    // A sort by subject would have shown 1, 2, 3 here, so the unchanged order proves that none
    // took place.
    QCOMPARE(shownNumbers(viewer.model()), (QList<int> { 1, 3, 2 }));
    // The middle button does not sort.
    QTest::mouseClick(target, Qt::MiddleButton, {}, subjectHeading);
    QCOMPARE(shownNumbers(viewer.model()), (QList<int> { 1, 3, 2 }));
    QTest::mouseClick(target, Qt::LeftButton, {}, subjectHeading);
    QCOMPARE(shownNumbers(viewer.model()), (QList<int> { 1, 2, 3 }));
}

void TestMailboxList::columnMinimumWidths()
{
    NMailboxViewer viewer;
    // The metrics come from the viewer's own font, so the expected widths hold for whatever font
    // the platform chooses.
    const QFontMetrics fm(viewer.font());
    const int fromMinimum = fm.horizontalAdvance(QStringLiteral("From")) + 4;
    QCOMPARE(viewer.minimumColumnWidth(MessageListModel::FromColumn), fromMinimum);
    viewer.SetColumnWidth(MessageListModel::FromColumn, 1);
    QCOMPARE(viewer.columnWidth(MessageListModel::FromColumn), fromMinimum);
    viewer.SetColumnWidth(MessageListModel::FromColumn, 150);
    QCOMPARE(viewer.columnWidth(MessageListModel::FromColumn), 150);
    // Dragging a section narrower springs back to the heading's width plus 4.
    viewer.header()->resizeSection(MessageListModel::DateColumn, 3);
    QCOMPARE(viewer.columnWidth(MessageListModel::DateColumn),
        fm.horizontalAdvance(QStringLiteral("Date")) + 4);
    // Renamed headings bring their own minimum.
    viewer.setSectionNames({ QStringLiteral("Status"), QStringLiteral("Recipient") });
    QCOMPARE(viewer.SectionNames().at(1), QStringLiteral("Recipient"));
    QCOMPARE(viewer.SectionNames().at(4), QStringLiteral("Subject"));
    QCOMPARE(viewer.minimumColumnWidth(MessageListModel::FromColumn),
        fm.horizontalAdvance(QStringLiteral("Recipient")) + 4);
    // A bigger font raises the header to the height of "A" plus 4.
    QFont big = viewer.font();
    big.setPointSize(20);
    viewer.setFont(big);
    QCOMPARE(viewer.header()->height(), QFontMetrics(big).height() + 4);
}

void TestMailboxList::clicksWithoutWindowManagement()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    NMailboxViewer viewer;
    viewer.resize(400, 200);
    viewer.setNewMessageTop(true);
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QSignalSpy clicks(&viewer, &NMailboxViewer::messageClick);
    QSignalSpy doubles(&viewer, &NMailboxViewer::messageDoubleClick);
    QWidget *vp = viewer.list()->viewport();
    // With the newest on top the rows are 3, 2, 1, so row 1 is message 2. The signals carry the
    // message number and not the row.
    const QPoint row1 = viewer.list()->visualRect(viewer.model()->index(1, 4)).center();
    QTest::mouseClick(vp, Qt::LeftButton, {}, row1);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().first().toInt(), 2);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, row1);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.first().first().toInt(), 2);

    TestWindowFactory windows;
    // From here on the viewer opens the windows itself. A double click then opens message 2 and
    // sends neither signal, so a form that also listens would not open it twice.
    viewer.ManageViewWindows(windows.factory());
    clicks.clear();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, row1);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(windows.showing(2));
}

// There is one message more than there are slots. The literal 257 stands for ViewWindowSlots + 1
// and has to be changed together with that constant.
void TestMailboxList::slotOfClosedWindowIsGivenBack()
{
    StoreFixture f;
    QList<MessageSpec> messages;
    for (int i = 1; i <= NMailboxViewer::ViewWindowSlots + 1; ++i)
        messages.append({ QStringLiteral("f"), QString::number(i), {} });
    f.writeMailbox(QStringLiteral("m0"), messages);
    QWidget form;
    auto *viewer = new NMailboxViewer(&form);
    TestWindowFactory windows;
    viewer->ManageViewWindows(windows.factory());
    // With the oldest on top the last row is message 257, so it is the one left without a window.
    viewer->setNewMessageTop(false);
    viewer->setMailbox(f.store.get());
    viewer->setMailboxNumber(1);
    viewer->list()->selectAll();
    viewer->OpenSelected();
    QCOMPARE(windows.alive(), NMailboxViewer::ViewWindowSlots);
    QVERIFY(!windows.showing(257));
    // All slots taken: nothing opens.
    selectMessages(*viewer, { 257 });
    viewer->OpenSelected();
    QVERIFY(!windows.showing(257));
    // The user closes one window; its slot is free again.
    windows.showing(10)->close();
    // The closed window is deleted by a posted event. Sending it here frees the slot without
    // running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(viewer->openViewWindowCount(), NMailboxViewer::ViewWindowSlots - 1);
    // Message 257 is still the selection, so the same call that opened nothing before now finds
    // the free slot.
    viewer->OpenSelected();
    QVERIFY(windows.showing(257));
    QCOMPARE(viewer->openViewWindowCount(), NMailboxViewer::ViewWindowSlots);
    // A second open of an open message brings its window forward.
    viewer->OpenSelected();
    QCOMPARE(windows.alive(), NMailboxViewer::ViewWindowSlots);
    delete viewer; // closes every window it opened
    QCOMPARE(windows.alive(), 0);
}

void TestMailboxList::failingWindowIsSkipped()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    QWidget form;
    auto *viewer = new NMailboxViewer(&form);
    TestWindowFactory good;
    int calls = 0;
    // The second of three calls throws. The viewer has to catch it, leave that message without a
    // window and go on, so all three calls are made and two windows stay open.
    viewer->ManageViewWindows([&](QWidget *owner) -> QWidget * {
        if (++calls == 2)
            throw std::runtime_error("no window");
        return good.factory()(owner);
    });
    viewer->setMailbox(f.store.get());
    viewer->setMailboxNumber(1);
    viewer->list()->selectAll();
    viewer->OpenSelected();
    QCOMPARE(calls, 3);
    QCOMPARE(viewer->openViewWindowCount(), 2);
}

void TestMailboxList::selectionStaysOnRemainingRows()
{
    StoreFixture f;
    f.addNumbered(1, 5);
    NMailboxViewer viewer;
    viewer.setNewMessageTop(true);
    viewer.setMailbox(f.store.get());
    viewer.setMailboxNumber(1);
    selectMessages(viewer, { 5, 3, 1 });
    QCOMPARE(selectedSubjects(viewer),
        (QStringList { QStringLiteral("s5"), QStringLiteral("s3"), QStringLiteral("s1") }));
    // An unselected message goes: the same messages stay selected.
    f.store->setCurrentMailBoxNumber(1);
    f.store->setMsg_Number(4);
    f.store->DeleteMessage();
    QCOMPARE(selectedSubjects(viewer),
        (QStringList { QStringLiteral("s5"), QStringLiteral("s3"), QStringLiteral("s1") }));
    // A selected one goes: the others stay selected.
    f.store->setCurrentMailBoxNumber(1);
    // Number 3 is still "s3", because the deletion of 4 changed only the numbers above it.
    f.store->setMsg_Number(3);
    f.store->DeleteMessage();
    QCOMPARE(
        selectedSubjects(viewer), (QStringList { QStringLiteral("s5"), QStringLiteral("s1") }));
    // A sort and the return to newest first keep them too.
    viewer.SortByColumn(MessageListModel::SubjectColumn, Qt::DescendingOrder);
    viewer.setNewMessageTop(true);
    QCOMPARE(
        selectedSubjects(viewer), (QStringList { QStringLiteral("s5"), QStringLiteral("s1") }));
}

// Fills the mailbox to the limit of the index and checks both ends of the list, since a limit
// counted one short would lose the first or the last message.
void TestMailboxList::holdsAFullMailbox()
{
    StoreFixture f;
    QList<MessageSpec> messages;
    messages.reserve(MsgIndexRec::MaxMessages);
    // The factor scatters the sizes between 40 and 539 so that they do not follow the arrival:
    // message 1 gets 40 + 419 = 459, message 2 gets 40 + 338 = 378. The flags repeat V, R, U.
    for (int i = 1; i <= MsgIndexRec::MaxMessages; ++i)
        messages.append(
            { QStringLiteral("sender%1").arg(i % 97), QStringLiteral("subject %1").arg(i),
                QStringLiteral("day"), "UVR"[i % 3], 40 + (i * 7919) % 500 });
    f.writeMailbox(QStringLiteral("m0"), messages);
    MessageListModel model;
    model.setNewMessageTop(true);
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    QCOMPARE(model.Count(), MsgIndexRec::MaxMessages);
    QCOMPARE(model.MessageNumberOfRow(0), MsgIndexRec::MaxMessages);
    QCOMPARE(model.index(MsgIndexRec::MaxMessages - 1, MessageListModel::SubjectColumn)
                 .data()
                 .toString(),
        QStringLiteral("subject 1"));
    model.SortByColumn(MessageListModel::SizeColumn, Qt::AscendingOrder);
    // Comparing each row with the one above is enough to prove the whole order. Equal sizes are
    // allowed.
    for (int r = 1; r < model.Count(); ++r)
        QVERIFY(model.item(model.MessageNumberOfRow(r - 1))->Size
            <= model.item(model.MessageNumberOfRow(r))->Size);
}

void TestMailboxList::missedNoticeReloads()
{
    StoreFixture f;
    f.addNumbered(1, 3);
    MessageListModel model;
    model.setMailbox(f.store.get());
    model.setMailboxNumber(1);
    {
        // While the store's signals are blocked two messages are added, and the model hears
        // nothing of them. The inner braces end the blocking before the next append.
        const QSignalBlocker missed(f.store.get());
        f.addNumbered(1, 2, QStringLiteral("unseen"));
    }
    QCOMPARE(model.Count(), 3);
    QSignalSpy changed(&model, &MessageListModel::changed);
    f.addNumbered(1, 1, QStringLiteral("last"));
    // The next notice is for message 6, while the model holds only 3. Appending that one row would
    // give it the wrong number, so the model reads the whole mailbox again: 3 + 2 + 1 = 6.
    QCOMPARE(model.Count(), 6);
    // The reload counts as one change, although three messages became visible.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QString::fromUtf8(model.item(6)->Subject()), QStringLiteral("last1"));
    // The messages missed before are in their proper places, with "unseen1" as number 4.
    QCOMPARE(QString::fromUtf8(model.item(4)->Subject()), QStringLiteral("unseen1"));
}

// As in the other test, the class is defined here, so its .moc file has to be included at the end.
QTEST_MAIN(TestMailboxList)
#include "tst_mailboxlist.moc"
