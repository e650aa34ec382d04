#pragma once

// A store in a temporary program folder, mailboxes written fast, and a message window that records
// what the list tells it.

#include "core/settings/programfolder.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "modalcloser.h"
#include "tempstore.h"
#include "ui/store/mailboxviewer.h"
#include "ui/store/messagelistmodel.h"
#include "ui/store/messageviewwindow.h"
#include "ui/store/transferform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

struct MessageSpec
{
    QString from;
    QString subject;
    QString date;
    char flag = 'U';
    int textBytes = 0; // 0: a short text
    qint32 attachStart = 0;
};

// Many messages with few distinct keys in every sortable column, so that sorting moves long
// runs of equal keys around (a short list would be sorted by insertion, which keeps the order
// of equal keys whatever sort is used).
constexpr int kManyMessages = 150;

inline MessageSpec manyKeysMessage(int i)
{
    static const char *const names[] = { "eve", "ann", "Bob", "ann2", "cy" };
    static const char *const subjects[] = { "re: plan", "", "Plan", "plan", "re: plan!", "zz" };
    static const char flags[] = { 'U', 'R', 'V' };
    static const int sizes[] = { 2048, 100, 3000 };
    return { QString::fromLatin1(names[(i * 3) % 5]), QString::fromLatin1(subjects[(i * 5) % 6]),
        QStringLiteral("d%1").arg(i), flags[(i * 7) % 3], sizes[(i * 11) % 3] };
}

// The rows of a table over every sort column in both directions ("column", "ascending");
// the Date column only when asked for (it sorts by arrival, so no two keys are equal).
inline void addSortColumnRows(bool withDate)
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    const std::pair<int, const char *> columns[] = { { MessageListModel::StatusColumn, "status" },
        { MessageListModel::FromColumn, "from" }, { MessageListModel::DateColumn, "date" },
        { MessageListModel::SizeColumn, "size" }, { MessageListModel::SubjectColumn, "subject" } };
    for (const auto &[column, name] : columns) {
        if (column == MessageListModel::DateColumn && !withDate)
            continue;
        QTest::addRow("%s ascending", name) << column << true;
        QTest::addRow("%s descending", name) << column << false;
    }
}

// Appends through the store, as the receive road does.
inline void addMessage(TNMailBox &store, int mailbox, const MessageSpec &m)
{
    store.setCurrentMailBoxNumber(mailbox);
    store.setMsg_From(m.from);
    store.setMsg_To(QStringLiteral("me@example.org"));
    store.setMsg_Subject(m.subject);
    store.setMsg_Date(m.date);
    store.setMsg_Flag(m.flag);
    store.setMsg_AttachStart(m.attachStart);
    store.setMsg_AttachEnd(m.attachStart);
    store.setMsg_Part(0);
    if (m.textBytes > 0) // one line of n - 3 characters, CR LF and the zero
        store.setMsg_Text({ QString(m.textBytes - 3, QLatin1Char('x')) });
    else
        store.setMsg_Text(
            { QStringLiteral("Subject: ") + m.subject, QString(), QStringLiteral("body") });
    store.AddMessage();
}

inline void addNumbered(
    TNMailBox &store, int mailbox, int count, const QString &subjectPrefix = QStringLiteral("s"))
{
    for (int i = 1; i <= count; ++i)
        addMessage(store, mailbox,
            { QStringLiteral("sender%1@example.org").arg(i), subjectPrefix + QString::number(i),
                QStringLiteral("day %1").arg(i) });
}

// A program folder of its own (and settings beside it), with the primary mailboxes plus
// "work" as mailbox 5.
struct StoreFixture : TempStore
{
    explicit StoreFixture(const QStringList &catalogue = workCatalogue()) : TempStore(catalogue)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/config")));
        ProgramFolder::set(home());
    }

    QString mailboxDir() const { return home() + QStringLiteral("/mailbox"); }

    void add(int mailbox, const MessageSpec &m) { addMessage(*store, mailbox, m); }
    void addNumbered(int mailbox, int count, const QString &subjectPrefix = QStringLiteral("s"))
    {
        ::addNumbered(*store, mailbox, count, subjectPrefix);
    }

    // Writes mailbox `name` directly (far faster than appending one by one):
    // message i has a one-line text of `sizeOf(i)` bytes.
    void writeMailbox(const QString &name, const QList<MessageSpec> &messages)
    {
        QByteArray mbx;
        QByteArray idx;
        QList<QByteArray> records;
        for (const MessageSpec &m : messages) {
            const int size = m.textBytes > 0 ? m.textBytes : 40;
            TMsgIndexRec rec;
            rec.From = m.from;
            rec.To = QStringLiteral("me@example.org");
            rec.Subject = m.subject;
            rec.Date = m.date;
            rec.Size = size;
            rec.Lines = 1;
            rec.Offset = qint32(mbx.size());
            rec.AttachStart = m.attachStart;
            rec.AttachEnd = m.attachStart;
            rec.Flag = m.flag;
            mbx.append(QByteArray(size - 3, 'x')).append("\r\n", 2).append('\0');
            records.append(MsgIndexRec::encode(rec));
        }
        TMailBoxHeader header;
        header.BoxSize = qint32(mbx.size());
        header.EndOffset = qint32(mbx.size());
        header.Count = qint16(messages.size());
        idx = MsgIndexRec::encodeHeader(header);
        for (const QByteArray &r : records)
            idx.append(r);
        writeFile(mailboxDir() + QLatin1Char('/') + name + QStringLiteral(".mbx"), mbx);
        writeFile(mailboxDir() + QLatin1Char('/') + name + QStringLiteral(".idx"), idx);
    }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
};

// A message window that records every call; it closes (and goes) on CLOSE.
class TestViewWindow : public QWidget, public MessageViewWindow
{
public:
    explicit TestViewWindow(QWidget *parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }

    NMailboxViewer *list = nullptr;
    int mailbox = 0;
    int message = 0;
    int loads = 0;
    int renumbers = 0;
    QStringList calls;

    void attachList(NMailboxViewer *l) override
    {
        list = l;
        calls.append(QStringLiteral("attach"));
    }
    void loadMessage(int m, int n) override
    {
        mailbox = m;
        message = n;
        ++loads;
        calls.append(QStringLiteral("load %1 %2").arg(m).arg(n));
    }
    void closeView() override
    {
        calls.append(QStringLiteral("close"));
        delete this;
    }
    void renumber(int m, int n) override
    {
        mailbox = m;
        message = n;
        ++renumbers;
        calls.append(QStringLiteral("renumber %1 %2").arg(m).arg(n));
    }
};

// Makes TestViewWindows and keeps track of the ones still alive.
struct TestWindowFactory
{
    std::shared_ptr<QList<QPointer<TestViewWindow>>> made
        = std::make_shared<QList<QPointer<TestViewWindow>>>();

    MessageViewFactory factory() const
    {
        auto list = made;
        return [list](QWidget *owner) -> QWidget * {
            auto *w = new TestViewWindow(owner);
            list->append(w);
            return w;
        };
    }

    // The live window showing message n, or nullptr.
    TestViewWindow *showing(int n) const
    {
        for (const auto &w : *made) {
            if (w && w->message == n)
                return w.data();
        }
        return nullptr;
    }
    int alive() const
    {
        int n = 0;
        for (const auto &w : *made)
            n += w ? 1 : 0;
        return n;
    }
};

// Answers whatever modal window opens: a message box with `answer` (its text
// is kept), the "File Message(s)" picker with row `pickRow` (-1: Cancel),
// any other dialog with Cancel.
class ModalHandler : public ModalCloser
{
public:
    QStringList texts;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    int pickRow = -1;
    QStringList pickerRows;

    ModalHandler() : ModalCloser(10) { setOncePerWindow(true); }

protected:
    bool respond(QWidget *modal) override
    {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            texts.append(box->text());
            QAbstractButton *button = box->button(answer);
            if (!button)
                button = box->buttons().value(0);
            if (button)
                button->click();
            return true;
        }
        if (auto *picker = qobject_cast<TTransferForm *>(modal)) {
            pickerRows.clear();
            for (int i = 0; i < picker->Mailboxes->count(); ++i)
                pickerRows.append(picker->Mailboxes->item(i)->text());
            if (pickRow >= 0) {
                picker->Mailboxes->setCurrentRow(pickRow);
                picker->OkBtn->click();
            } else {
                picker->BitBtn2->click();
            }
            return true;
        }
        return false;
    }
};
