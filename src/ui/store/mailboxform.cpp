/*
 * Shows one mailbox as a message list above a line with the message count. The constructor
 * prepares the viewer without binding it; showMailbox then sets title, headings, widths and icons
 * and binds the list last. The viewer's changed signal refreshes the count. Key presses from the
 * list (through the event filter) and from the window itself meet in FormKeyDown. Deleting and
 * filing both end in moveSelectedTo, which shows store errors. The store is held as a plain
 * pointer that the form does not free.
 */
#include "ui/store/mailboxform.h"

#include "core/settings/fontstring.h"
#include "core/settings/settingsstore.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "ui/filters/filterinbox.h"
#include "ui/main/errorhandler.h"
#include "ui/main/formposition.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/waitcursor.h"
#include "ui/store/mailboxviewer.h"
#include "ui/store/transferform.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The last column takes what room is left; this much of it at least.
constexpr int SubjectWidth = 52;

} // namespace

TMailboxForm::TMailboxForm(TNMailBox *store, MessageViewFactory messageWindows, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpContext(this, 29);
    Viewer = new NMailboxViewer(this);
    Viewer->setObjectName(QStringLiteral("Viewer"));
    MessageCount = new QLabel(this);
    MessageCount->setObjectName(QStringLiteral("MessageCount"));
    MessageCount->setFixedHeight(21);
    MessageCount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    MessageCount->setFrameShape(QFrame::Panel);
    MessageCount->setFrameShadow(QFrame::Raised);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Viewer, 1);
    layout->addWidget(MessageCount);
    // The status line shows the hint of the widget under the pointer.
    for (QWidget *w : { static_cast<QWidget *>(Viewer), static_cast<QWidget *>(Viewer->list()),
             Viewer->list()->viewport() })
        SetHint(w, QStringLiteral("| Double click on a message to view it"));
    resize(420, 260);

    // The viewer's own font is the starting value, and it stays in use when the stored string
    // cannot be turned into a font.
    QFont font = Viewer->font();
    if (StringToFont(SettingsStore::instance().readString(
                         QStringLiteral("Fonts"), QStringLiteral("MailboxViewerFont")),
            font))
        Viewer->setFont(font);
    Viewer->setSectionNames(MessageListModel::defaultSectionNames());
    // Starting widths of the four columns before Subject; showMailbox later sets From and Date to
    // 150.
    const int widths[] = { 45, 36, 36, 33 };
    for (int column = 0; column < 4; ++column)
        Viewer->SetColumnWidth(column, widths[column]);
    Viewer->header()->resizeSection(MessageListModel::SubjectColumn, SubjectWidth);
    Viewer->setNewMessageTop(true);
    Viewer->setDragEnabled(false);
    Viewer->setDropEnabled(false);
    Viewer->setItemIndex(0);
    // The list opens and drives the message windows itself.
    Viewer->ManageViewWindows([factory = std::move(messageWindows)](QWidget *owner) -> QWidget * {
        // Calling an empty std::function throws, so a form made without a factory returns null
        // here instead.
        return factory ? factory(owner) : nullptr;
    });

    connect(Viewer, &NMailboxViewer::changed, this, &TMailboxForm::ViewerChange);
    connect(
        Viewer, &NMailboxViewer::messageDoubleClick, this, &TMailboxForm::ViewerMessageDoubleClick);
    // The window sees key presses before its controls.
    Viewer->list()->installEventFilter(this);
    // The setup above ran before the changed signal was connected, so the count is filled in once
    // by hand.
    ViewerChange();
}

TMailboxForm::~TMailboxForm() = default;

QString TMailboxForm::countText(int rows)
{
    // The leading space keeps the text off the panel's edge: 3 rows give " 3 message(s)".
    return QStringLiteral(" ") + QString::number(rows) + QStringLiteral(" message(s)");
}

void TMailboxForm::showMailbox(int number, const Icons &icons)
{
    setWindowTitle(m_store ? m_store->GetMailBoxDescription(number) : QString());
    const bool outgoing = number == 2 || number == 4;
    // The constructor has already set the default headings, so a new form needs nothing here for
    // the other mailboxes.
    if (outgoing) {
        // The stored From field of a sent or pending message holds its first recipient.
        Viewer->setSectionNames({ QStringLiteral("Status"), QStringLiteral("To"),
            QStringLiteral("Date"), QStringLiteral("Size"), QStringLiteral("Subject") });
        Viewer->setDropEnabled(false);
    }
    Viewer->SetColumnWidth(MessageListModel::FromColumn, 150);
    Viewer->SetColumnWidth(MessageListModel::DateColumn, 150);
    Viewer->setAttachmentBitmap(icons.attachment);
    // In mailboxes 2 and 4 the read, unread and replied states share one icon, so a row's state
    // makes no difference to its picture. Elsewhere the three differ, and replied messages take
    // the sent icon.
    if (number == 2) {
        Viewer->setReadBitmap(icons.sent);
        Viewer->setUnreadBitmap(icons.sent);
        Viewer->setRepliedBitmap(icons.sent);
    } else if (number == 4) {
        Viewer->setReadBitmap(icons.queued);
        Viewer->setUnreadBitmap(icons.queued);
        Viewer->setRepliedBitmap(icons.queued);
    } else {
        Viewer->setReadBitmap(icons.read);
        Viewer->setUnreadBitmap(icons.unread);
        Viewer->setRepliedBitmap(icons.sent);
    }
    Viewer->setQueuedBitmap(icons.queued);
    // Binding comes last, so headings, widths and icons are in place before the list gets its
    // mailbox. A store failure thrown here leaves those settings made.
    setMailboxNumber(number);
}

int TMailboxForm::widthForAllColumns() const
{
    const QHeaderView *header = Viewer->header();
    // Subject takes up the spare room, so its present width would make the result grow with the
    // window; its minimum is counted instead. Columns of 45, 150, 150 and 33 pixels plus 52 make
    // 430; a frame of 1 and a scroll bar of 16 bring that to 448.
    int columns = SubjectWidth;
    for (int i = 0; i < header->count(); ++i) {
        if (i != MessageListModel::SubjectColumn)
            columns += header->sectionSize(i);
    }
    const QAbstractScrollArea *list = Viewer->list();
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    return columns + 2 * list->frameWidth() + scrollBar;
}

void TMailboxForm::applyDisplayFont(DisplayFont which, const QFont &font)
{
    if (which == DisplayFont::MailboxList)
        Viewer->setFont(font);
}

void TMailboxForm::setMailboxNumber(int number)
{
    // The number is set before the store is handed over, so the viewer has both by the time
    // setMailbox runs.
    Viewer->setMailboxNumber(number);
    Viewer->setMailbox(m_store);
}

int TMailboxForm::mailboxNumber() const
{
    return Viewer->MailboxNumber();
}

void TMailboxForm::ViewerChange()
{
    MessageCount->setText(countText(Viewer->model()->Count()));
    // Any change of the rows brings back newest-first order.
    Viewer->setNewMessageTop(true);
    update();
}

// The number of the clicked message is not used. The selection decides what opens, just as with
// Enter and Space.
void TMailboxForm::ViewerMessageDoubleClick(int)
{
    Viewer->OpenSelected();
}

// Only StoreError is caught; other exceptions pass to the caller. The wait cursor object belongs
// to the try block, so it is destroyed before the handler shows its message.
void TMailboxForm::moveSelectedTo(const MailboxId &target)
{
    try {
        WaitCursor wait;
        Viewer->MoveSelected(target);
    } catch (const StoreError &e) {
        ShowError(e, this);
    }
}

// Asks no question itself. The confirmation belongs to the Delete key in FormKeyDown, so a direct
// caller moves the messages at once.
void TMailboxForm::DeleteSelected()
{
    if (Viewer->ItemIndex() < 0)
        return;
    moveSelectedTo(PrimaryMailbox::Trash);
}

void TMailboxForm::FileSelected()
{
    if (Viewer->ItemIndex() < 0 || !m_store)
        return;
    QStringList descriptions;
    const int lines = int(m_store->MailBoxes().size());
    // Mailbox numbers start at 1, so the first description belongs to mailbox 1. The value
    // returned by pick is used directly as a mailbox number, which is why the list must have every
    // mailbox in order.
    for (int n = 1; n <= lines; ++n)
        descriptions.append(m_store->GetMailBoxDescription(n));
    const int target = TTransferForm::pick(descriptions, this);
    if (target > 0)
        moveSelectedTo(MailboxId::number(target));
}

TFilterRunResult TMailboxForm::ApplyFilters(QWidget *gauge)
{
    if (!m_store)
        return {};
    return ApplyInboxFilters(*m_store, gauge);
}

// Returns true when the key was used up, which keeps it from the list and from the base class. The
// signal goes out first, for unhandled keys too. A key that the list ignores can travel up to
// keyPressEvent and arrive here a second time, so receivers of keyPressed must accept repeats.
bool TMailboxForm::FormKeyDown(QKeyEvent *event)
{
    Q_EMIT keyPressed();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Viewer->OpenSelected();
        return true;
    case Qt::Key_Delete:
        // Without a focused row there is nothing to ask about.
        if (Viewer->ItemIndex() >= 0
            && QMessageBox::question(this, QStringLiteral("Confirm"), deleteQuestion(),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes)
            DeleteSelected();
        // The key counts as handled even when the answer was No or no row had the focus.
        return true;
    default:
        return false;
    }
}

bool TMailboxForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Viewer->list() && event->type() == QEvent::KeyPress)
        return FormKeyDown(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void TMailboxForm::keyPressEvent(QKeyEvent *event)
{
    if (!FormKeyDown(event))
        QWidget::keyPressEvent(event);
}

void TMailboxForm::closeEvent(QCloseEvent *event)
{
    // The caption is read at closing time, so the position is filed under the title the window has
    // then.
    SaveFormPosition(this, windowTitle());
    QWidget::closeEvent(event);
}
