#pragma once

// What a child window of the main window tells it: its kind, its menus, and the commands it takes.

#include <QList>
#include <QStringList>

class QMenu;
class QWidget;

// The kinds of MDI child window; the main window enables its commands by the
// kind of the active child.
enum class ChildKind
{
    None, // no child window (the main window itself)
    MailboxWindow, // TMailboxForm
    MessageWindow, // TViewMailForm
    ComposeWindow, // TNewMessageForm
    AddressBookWindow, // the address book window
    MailboxManager, // TMailBoxManager
    Other,
};

// A menu a child window shows in the main menu bar while it is the active child.
// Group numbers: 0 "&File", 1 "&Edit", 2 "&Mail", 3 "Mail&box", 4 "&Message",
// 5 "&Transfer", 6 "&Setup", 7 "&Window", 8 "&Help". A merged menu stands at
// its group's place and hides the main window's menus of the same group.
struct MergedMenu
{
    int group = 0;
    QMenu *menu = nullptr;
};

// Every child window implements this beside its QWidget base (the widget put
// into the QMdiSubWindow, or a QMdiSubWindow subclass itself). The main window
// finds it with dynamic_cast, so nothing has to be registered. Activation is
// picked up from the MDI area; a child may also call
// TMailMainForm::FormActivate(this) when it changes what it is showing.
class ChildWindow
{
public:
    virtual ~ChildWindow() = default;
    virtual ChildKind childKind() const = 0;
    // The menus to merge while this child is active; they stay owned by the child.
    virtual QList<MergedMenu> mergedMenus() const { return {}; }
};

// The commands the main window's toolbar runs on the active mailbox window.
class MailboxWindowCommands : public ChildWindow
{
public:
    ChildKind childKind() const override { return ChildKind::MailboxWindow; }
    // The mailbox number the window's list shows.
    virtual int mailboxNumber() const = 0;
    virtual void DeleteSelected() = 0;
    virtual void FileSelected() = 0;
};

// The commands the main window's toolbar and menus run on the active message window.
class MessageWindowCommands : public ChildWindow
{
public:
    ChildKind childKind() const override { return ChildKind::MessageWindow; }
    virtual void ShowNextMessage() = 0;
    virtual void ShowPreviousMessage() = 0;
    virtual void ReplyToMessage() = 0;
    virtual void ForwardMessage() = 0;
    virtual void RedirectMessage() = 0;
    virtual void MoveToTrash() = 0;
    virtual void TransferMessage() = 0;
    virtual void SaveMessageText() = 0;
    virtual void PrintMessage() = 0;
};

// What the main window's save and load commands need of the active compose window.
class ComposeWindowCommands : public ChildWindow
{
public:
    ChildKind childKind() const override { return ChildKind::ComposeWindow; }
    // The lines of the message editor.
    virtual QStringList editorLines() const = 0;
    virtual void setEditorLines(const QStringList &lines) = 0;
};

// What the main window's three mailbox manager commands need of the manager.
class MailboxManagerCommands : public ChildWindow
{
public:
    ChildKind childKind() const override { return ChildKind::MailboxManager; }
    virtual bool editPanelVisible() const = 0;
    virtual void setEditPanelVisible(bool visible) = 0;
};

// The ChildWindow of a widget: the widget itself, or for a QMdiSubWindow the
// sub-window or the widget inside it. nullptr when it is none.
ChildWindow *childWindowOf(QWidget *widget);
// ChildKind::None for nullptr or a widget that is no child window.
ChildKind childKindOf(QWidget *widget);
