// A mailbox window over a full mailbox of 32767 messages: opening, sorting,
// one added message and the memory the rows take.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_lists [rounds]

#include "benchmailbox.h"
#include "core/settings/programfolder.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "ui/store/mailboxform.h"
#include "ui/store/mailboxviewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <malloc.h>

namespace {

// Adds the two places glibc counts live memory: blocks inside the heap (uordblks) and large blocks
// mapped on their own (hblkhd). Without the second, one big allocation for the rows would not show
// up in the difference main() takes.
size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Collects the samples of one figure in milliseconds. median() sorts a copy, so the samples keep
// their order; with an even count it takes the upper of the middle two, so 1, 2, 3, 4 gives 3.
// With no samples both figures are 0.
struct Stats
{
    QList<double> samples;
    void add(double v) { samples.append(v); }
    double median() const
    {
        QList<double> s = samples;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    double worst() const
    {
        return samples.isEmpty() ? 0 : *std::max_element(samples.begin(), samples.end());
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // atoi() gives 0 for text that is no number, and max() lifts that to 1, so at least one round
    // runs and the figures have a sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp;
    // The configuration and program folders move into the temporary folder before the store is
    // made, so that the run works on its own files and not on the user's mail.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/config")));
    ProgramFolder::set(tmp.path() + QStringLiteral("/home"));
    const QString mailboxDir = tmp.path() + QStringLiteral("/home/mailbox");

    TNMailBox store;
    store.setMailBoxes({ QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
        QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") });
    store.setMailBoxDirectory(mailboxDir);
    // The mailbox starts one below the limit, so the message added later gets the number full:
    // 32766 rows at first, 32767 after the add.
    const int full = MsgIndexRec::MaxMessages;
    writeMailbox(mailboxDir, full - 1); // room for the one added message
    QTextStream out(stdout);

    const TMailboxForm::Icons icons;
    Stats open;
    size_t rowBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        // Read before the window exists and again while it is still open; the difference is what
        // the window and its rows hold on the heap.
        const size_t before = heapInUse();
        QElapsedTimer t;
        t.start();
        auto *form = new TMailboxForm(&store);
        form->resize(640, 480);
        form->showMailbox(1, icons);
        form->show();
        // repaint() paints at once, where update() would only queue the work for the event loop
        // and leave it outside the timed span.
        form->Viewer->list()->viewport()->repaint();
        open.add(ms(t.nsecsElapsed()));
        // A window that loaded too few rows would look fast, so a wrong count ends the run instead
        // of being reported.
        if (form->Viewer->model()->Count() != full - 1)
            qFatal("rows: %d", form->Viewer->model()->Count());
        rowBytes = std::max(rowBytes, heapInUse() - before);
        delete form;
    }
    out << "rows: " << (full - 1) << "\n";
    out << "open window and show rows: median " << open.median() << " ms, worst " << open.worst()
        << " ms\n";
    out << "heap for the window and its rows: " << double(rowBytes) / (1024.0 * 1024.0) << " MiB\n";

    // This second window stays open for all the remaining measurements. The pending events are
    // handled before the first sort, so that showing the window is not charged to it.
    auto *form = new TMailboxForm(&store);
    form->resize(640, 480);
    form->showMailbox(1, icons);
    form->show();
    QCoreApplication::processEvents();
    NMailboxViewer *viewer = form->Viewer;
    // Indexed by the model's column number: it needs one entry for each of the ColumnCount
    // columns, in the model's order.
    const char *names[] = { "status", "from", "date", "size", "subject" };
    for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : { Qt::AscendingOrder, Qt::DescendingOrder }) {
            Stats sort;
            for (int r = 0; r < rounds; ++r) {
                // Done before the clock starts, so that putting the order back between rounds is
                // not part of the sort time.
                viewer->setNewMessageTop(true);
                QElapsedTimer t;
                t.start();
                viewer->SortByColumn(column, order);
                viewer->list()->viewport()->repaint();
                sort.add(ms(t.nsecsElapsed()));
            }
            out << "sort by " << names[column]
                << (order == Qt::AscendingOrder ? " ascending" : " descending") << ": median "
                << sort.median() << " ms, worst " << sort.worst() << " ms\n";
        }
    }

    // One message arriving: the store's durable append is its own cost; what
    // the list adds is the notice, the new row, the count and the repaint.
    viewer->list()->selectionModel()->select(
        viewer->model()->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    MessageListModel *model = viewer->model();
    Stats added;
    Stats appended;
    Stats addedRows;
    Stats addedTopRows;
    Stats addedTop;
    // Odd rounds fill added and addedRows, even rounds the other pair, so each pair gets as many
    // samples as there are rounds: 5 rounds make 10 passes and 5 samples each. The append is
    // sampled in all 10.
    for (int r = 0; r < 2 * rounds; ++r) {
        // Even rounds: the usual newest-first order; odd rounds: after a sort.
        const bool sorted = r % 2;
        if (sorted)
            viewer->SortByColumn(MessageListModel::SubjectColumn, Qt::AscendingOrder);
        // Paints what is still outstanding, for example from the sort just above, so that it does
        // not count towards the added message.
        viewer->list()->viewport()->repaint();
        const QString box = model->registeredName();
        QSignalBlocker blocker(&store); // the notice is timed on its own below
        store.setCurrentMailBoxNumber(1);
        store.setMsg_From(QStringLiteral("new@example.org"));
        store.setMsg_Subject(QStringLiteral("new"));
        store.setMsg_Date(QStringLiteral("now"));
        store.setMsg_Flag('U');
        store.setMsg_Text({ QStringLiteral("Subject: new"), QString(), QStringLiteral("body") });
        QElapsedTimer a;
        a.start();
        store.AddMessage();
        appended.add(ms(a.nsecsElapsed()));
        // The store has to signal again from here on, or the list would miss the DeleteMessage()
        // that ends the round.
        blocker.unblock();
        QElapsedTimer t;
        t.start();
        // Hands the model the notice directly, with the mailbox name read before the append and
        // the new message's number, which is the new count.
        model->storeChanged(box, MailboxChange::Added, { full });
        // Read while the clock keeps running, so the figure with the repaint includes this one: 2
        // ms for the rows and 3 ms of painting give samples of 2 and 5.
        const qint64 rows = t.nsecsElapsed();
        viewer->list()->viewport()->repaint();
        (sorted ? added : addedTop).add(ms(t.nsecsElapsed()));
        if (sorted)
            addedRows.add(ms(rows));
        else
            addedTopRows.add(ms(rows));
        if (model->Count() != full)
            qFatal("rows after add: %d", model->Count());
        // Take it away again for the next round (the list follows).
        store.setCurrentMailBoxNumber(1);
        // The added message is the last one, number full. Deleting it brings the mailbox back to
        // full - 1; otherwise the next round's append would find no room.
        store.setMsg_Number(full);
        store.DeleteMessage();
    }
    out << "one added message, newest first: rows and count updated: median "
        << addedTopRows.median() << " ms, worst " << addedTopRows.worst()
        << " ms; with the repaint: median " << addedTop.median() << " ms, worst "
        << addedTop.worst() << " ms\n";
    out << "one added message after a sort, rows and count updated: median " << addedRows.median()
        << " ms, worst " << addedRows.worst() << " ms; with the repaint: median " << added.median()
        << " ms, worst " << added.worst() << " ms (the store's durable append: median "
        << appended.median() << " ms)\n";
    Stats repaint;
    // Only the presence of the variable counts, not its value; it raises the number of repaints to
    // 500.
    const int repaints = qEnvironmentVariableIsSet("BENCH_REPAINTS") ? 500 : rounds;
    for (int r = 0; r < repaints; ++r) {
        QElapsedTimer t;
        t.start();
        viewer->list()->viewport()->repaint();
        repaint.add(ms(t.nsecsElapsed()));
    }
    out << "repaint of the visible rows alone: median " << repaint.median() << " ms\n";
    // The window works on the store it was given, so it goes while the store still exists.
    delete form;
    return 0;
}
