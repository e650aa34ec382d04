// The main window's menu and toolbar table, the merging of a child's menus into the menu bar, and
// the enabling of commands by the kind of the active child.

#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"
#include "ui/main/mainwindow.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace {

// Menu groups: the place of each top-level menu, and which a child may merge into.
enum MenuGroup
{
    // The values rank the menu bar from left to right: mergeChildMenus puts a child's menu before
    // the first menu with a greater value. They also serve as indexes, since createMenus fetches
    // the Window menu with m_menus.at(WindowGroup). The menu table therefore needs one Menu or
    // Placeholder row for each value, in this order and without gaps.
    FileGroup = 0,
    EditGroup = 1,
    MailGroup = 2,
    MailboxGroup = 3,
    MessageGroup = 4,
    TransferGroup = 5,
    SetupGroup = 6,
    WindowGroup = 7,
    // Must stay the greatest value: groupOf gives HelpGroup + 1 to an action without a group, and
    // disabledInFilterRun stops just below it.
    HelpGroup = 8,
};

// Set on a menu's menuAction(), both for the main window's menus and for merged ones, so that code
// walking the menu bar can tell the group without knowing whose menu it is.
constexpr const char *groupProperty = "menuGroup";
// Marks the menus that must stay hidden when mergeChildMenus brings the main window's own menus
// back.
constexpr const char *placeholderProperty = "menuPlaceholder";
// Set on a command whose work is not written yet: it stays disabled whatever the active child.
// The enabling by the active child, for menu items and buttons alike.
template<typename Command> void enableCommand(Command *command, bool enabled)
{
    // A template because QAction and QWidget each have their own setEnabled and share no base
    // class that declares it. The pointer must not be null, so the menus and the toolbar have to
    // be built before FormActivate runs.
    command->setEnabled(enabled);
}

int groupOf(const QAction *action)
{
    // property() gives an invalid QVariant for an action that was never tagged. Testing for that
    // matters, because toInt() alone would give 0 and make the action look like a File menu.
    const QVariant group = action->property(groupProperty);
    // An untagged action gets 8 + 1 = 9: it ranks after "&Help" and is left alone by a filter run.
    return group.isValid() ? group.toInt() : HelpGroup + 1;
}

// The menus a filter run disables (every group but "&Help").
bool disabledInFilterRun(int group)
{
    // True for 0 to 7. Group 8 and the untagged 9 stay enabled, so help can be opened during a
    // run.
    return group <= WindowGroup;
}

// Panel4: the raised toolbar panel; its picture is a soft shade stretched to the panel.
class TToolPanel : public QToolBar
{
public:
    using QToolBar::QToolBar;

protected:
    // The base class is not called, so the style's own toolbar background is not drawn. The
    // buttons are child widgets and paint themselves over the shade.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Built anew at each paint from the current height, so the shade reaches from the top to
        // the bottom edge after any resize.
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0xf6, 0xf8, 0xfa));
        shade.setColorAt(1, QColor(0xc6, 0xd1, 0xdc));
        painter.fillRect(rect(), shade);
        // A light line on the first pixel row and a dark one on the last give the raised edge. The
        // last row is height() - 1, as pixel rows count from 0.
        painter.setPen(QColor(0xff, 0xff, 0xff));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(QColor(0x8a, 0x97, 0xa3));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    }
};

} // namespace

// One row of the menu table. A Menu row starts a top-level menu of the menu bar; the rows after
// it, up to the next Menu row, fill it. Each item's command reports its handler's name as it
// runs: the item's name followed by "Click".
struct TMailMainForm::MenuRow
{
    // Menu and Placeholder rows cut the table into top-level menus in createMenus; the other kinds
    // are handled inside one menu by addMenuRows.
    enum Kind
    {
        Menu, // a top-level menu of group `group`
        Placeholder, // a hidden top-level menu a child's menu of the group takes the place of
        Item,
        Separator,
        SubMenu, // the rows up to EndSubMenu fill it
        EndSubMenu,
    };
    // Item is the default, so a row that names no kind is a command.
    Kind kind = Item;
    // The views point at string literals, which last as long as the program. A row must not be
    // given a view of a temporary QString, which would be left dangling.
    QStringView name = {};
    QStringView caption = {};
    QStringView hint = {};
    Command command = nullptr; // none: the item does nothing
    // The default-constructed value means no shortcut; addItem compares against it.
    QKeyCombination shortcut = {};
    int helpContext = 0;
    // Read for Menu and Placeholder rows only. The 0 that other rows carry does not put them in
    // the File group.
    int group = 0;
    // Where the window keeps the item, for enabling it.
    QAction *TMailMainForm::*keep = nullptr;
    // Applied once, when the item is made. It lasts for "Page Setup..." because that row has no
    // `keep`, so FormActivate has no pointer through which to enable it.
    bool disabled = false;
};

// One button of the toolbar, in order from the left. Its command reports `step`, else the
// button's name followed by "Click". A button with a popup opens it and has no command.
struct TMailMainForm::ButtonRow
{
    // Becomes the button's object name as well as the start of the reported step.
    QStringView name = {};
    QStringView caption = {};
    QStringView icon = {}; // :/icons/toolbar/<icon>.png
    QStringView hint = {};
    Command command = nullptr;
    QStringView step = {};
    QToolButton *TMailMainForm::*keep = nullptr;
    // Only a view of the rows: the array behind it must live until addButton has read it, which
    // the static replyPopup does.
    std::span<const MenuRow> popup = {};
};

// Walks the table once: each top-level row makes a menu on the bar, and the rows behind it are
// handed to addMenuRows as a span. The `keep` members are filled on the way, so this must come
// before anything that enables commands through them.
void TMailMainForm::createMenus()
{
    using R = MenuRow;
    // Order carries meaning here: an item belongs to the nearest Menu row above it, and the
    // top-level rows must follow MenuGroup. The reported step comes from the row's name and not
    // from the function called: "Save1" runs SaveBtnClick but reports "Save1Click".
    static const MenuRow rows[] = {
        { .kind = R::Menu, .name = u"File1", .caption = u"&File", .group = FileGroup },
        { .name = u"Save1",
            .caption = u"&Save...",
            .hint = u" Save the current message to disk",
            .command = &TMailMainForm::SaveBtnClick,
            .keep = &TMailMainForm::m_saveItem },
        { .kind = R::Separator },
        { .name = u"Mergefromfile1",
            .caption = u"&Load from file...",
            .command = &TMailMainForm::Mergefromfile1Click,
            .keep = &TMailMainForm::m_loadItem },
        { .kind = R::Separator },
        { .name = u"Print1",
            .caption = u"&Print...",
            .hint = u"Print the current message",
            .command = &TMailMainForm::PrintBtnClick,
            .keep = &TMailMainForm::m_printItem },
        { .name = u"PageSetup1",
            .caption = u"Page Setup...",
            .hint = u" Set the print margins",
            .disabled = true },
        { .name = u"PrintSetup1",
            .caption = u"Print Setup...",
            .hint = u" Windows printer setup",
            .command = &TMailMainForm::PrintSetup1Click },
        { .kind = R::Separator },
        { .name = u"Exit1",
            .caption = u"E&xit",
            .hint = u" Exit the program",
            .command = &TMailMainForm::Exit1Click },

        { .kind = R::Placeholder, .name = u"Edit1", .caption = u"&Edit", .group = EditGroup },

        { .kind = R::Menu,
            .name = u"Mail1",
            .caption = u"&Mail",
            .helpContext = 5,
            .group = MailGroup },
        { .name = u"CheckMail2",
            .caption = u"Check &Mail",
            .hint = u" Check the host for new mail",
            .command = &TMailMainForm::checkMailFromMenu,
            .shortcut = Qt::CTRL | Qt::Key_M,
            .helpContext = 8,
            .keep = &TMailMainForm::m_checkMailItem },
        { .name = u"NewMessage1",
            .caption = u"New Message...",
            .hint = u" Create a new message",
            .command = &TMailMainForm::NewBtnClick,
            .shortcut = Qt::CTRL | Qt::Key_N,
            .helpContext = 6 },
        { .kind = R::Separator },
        { .name = u"SendQueued1",
            .caption = u"Send Queued",
            .hint = u"Send queued mail and check new mail",
            .command = &TMailMainForm::SendQueuedBtnClick,
            .shortcut = Qt::CTRL | Qt::Key_Q },

        { .kind = R::Menu, .name = u"Mailbox1", .caption = u"Mail&box", .group = MailboxGroup },
        { .name = u"Manager1",
            .caption = u"&Manager...",
            .command = &TMailMainForm::Manager1Click,
            .helpContext = 30 },
        { .name = u"SelectMailBox1",
            .caption = u"Select...",
            .hint = u"Select a mailbox from a list",
            .command = &TMailMainForm::SelectMailBox1Click },

        { .kind = R::Placeholder,
            .name = u"Message1",
            .caption = u"&Message",
            .group = MessageGroup },
        { .kind = R::Placeholder,
            .name = u"Transfer1",
            .caption = u"&Transfer",
            .group = TransferGroup },

        { .kind = R::Menu, .name = u"Setup2", .caption = u"&Setup", .group = SetupGroup },
        { .name = u"Setup1",
            .caption = u"Network Setup...",
            .hint = u" Setup your mail account information",
            .command = &TMailMainForm::Setup1Click,
            .helpContext = 13 },
        { .name = u"Options1",
            .caption = u"Options...",
            .hint = u" Set mail preferences and web browser",
            .command = &TMailMainForm::Options1Click,
            .helpContext = 12 },
        { .name = u"AdvancedOptions1",
            .caption = u"Advanced Options...",
            .command = &TMailMainForm::AdvancedOptions1Click },
        { .name = u"MIMESetup1",
            .caption = u"MIME Setup...",
            .hint = u" Setup applications",
            .command = &TMailMainForm::MIMESetup1Click,
            .helpContext = 14 },
        { .name = u"Signature1",
            .caption = u"Signature...",
            .hint = u" Create a signature to include at the end of your messages",
            .command = &TMailMainForm::Signature1Click,
            .helpContext = 15 },
        { .name = u"AddressBook1",
            .caption = u"Address Book...",
            .hint = u" Edit the address book",
            .command = &TMailMainForm::AddressBook1Click,
            .helpContext = 16 },
        { .name = u"MailboxFilters1",
            .caption = u"Mailbox Filters...",
            .hint = u"Set filters for incoming messages",
            .command = &TMailMainForm::MailboxFilters1Click,
            .helpContext = 29 },
        { .name = u"KillList1",
            .caption = u"Kill List...",
            .command = &TMailMainForm::KillList1Click },
        { .name = u"MultiPOP3setup1",
            .caption = u"Multi POP3 setup...",
            .command = &TMailMainForm::MultiPOP3setup1Click },
        { .kind = R::SubMenu,
            .name = u"Fonts1",
            .caption = u"Fonts",
            .hint = u"Change default program fonts." },
        { .name = u"MailboxFont",
            .caption = u"Mailbox list...",
            .hint = u"Change default program fonts.",
            .command = &TMailMainForm::MailboxFontClick },
        { .name = u"MessageeditorFont",
            .caption = u"Message editor...",
            .hint = u"Change default program fonts.",
            .command = &TMailMainForm::MessageeditorFontClick },
        { .name = u"ViewerFont",
            .caption = u"Message viewer...",
            .hint = u"Change default program fonts.",
            .command = &TMailMainForm::ViewerFontClick },
        { .kind = R::EndSubMenu },

        { .kind = R::Menu, .name = u"Window1", .caption = u"&Window", .group = WindowGroup },
        { .name = u"Tile1",
            .caption = u"&Tile",
            .hint = u" Tile the open windows",
            .command = &TMailMainForm::Tile1Click },
        { .name = u"Cascade1",
            .caption = u"&Cascade",
            .hint = u" Cascade the open windows",
            .command = &TMailMainForm::Cascade1Click },
        { .name = u"CloseAll1",
            .caption = u"Close &All",
            .hint = u" Close all open windows",
            .command = &TMailMainForm::CloseAll1Click },
        { .name = u"ArrangeIcons1",
            .caption = u"Arrange Icons",
            .hint = u" Tidy up the icons on the program desktop",
            .command = &TMailMainForm::ArrangeIcons1Click },
        { .name = u"Next1",
            .caption = u"&Next",
            .hint = u" Next window",
            .command = &TMailMainForm::Next1Click,
            .shortcut = QKeyCombination(Qt::Key_F6) },
        { .name = u"Previous1",
            .caption = u"&Previous",
            .hint = u" Previous window",
            .command = &TMailMainForm::Previous1Click,
            .shortcut = Qt::SHIFT | Qt::Key_F6 },
        { .kind = R::Separator },
        { .name = u"Close1",
            .caption = u"&Close",
            .hint = u" Close the active window",
            .command = &TMailMainForm::Close1Click },

        { .kind = R::Menu, .name = u"Help1", .caption = u"&Help", .group = HelpGroup },
        { .name = u"Contents1",
            .caption = u"&Contents",
            .command = &TMailMainForm::Contents1Click },
        { .name = u"TopicSearch1",
            .caption = u"Topic Search",
            .command = &TMailMainForm::TopicSearch1Click },
        { .name = u"HowtouseHelp1",
            .caption = u"How to Use Help",
            .command = &TMailMainForm::HowtouseHelp1Click },
        { .kind = R::Separator },
        { .name = u"Ostrikwebsite1",
            .caption = u"Ostrik web site",
            .command = &TMailMainForm::Ostrikwebsite1Click },
        { .name = u"FrequentlyAskeQuestionsFAQ1",
            .caption = u"Frequently Asked Questions [FAQ]",
            .command = &TMailMainForm::FrequentlyAskeQuestionsFAQ1Click },
        { .kind = R::Separator },
        { .name = u"About1",
            .caption = u"&About...",
            .hint = u" About this program",
            .command = &TMailMainForm::About1Click },
    };

    // Each top-level menu takes the rows up to the next one.
    const std::span<const MenuRow> table(rows);
    QMenuBar *bar = menuBar();
    // The loop head has no increment because the scan in the body already leaves `row` on the next
    // top-level row or at the end.
    for (auto row = table.begin(); row != table.end();) {
        const bool placeholder = row->kind == R::Placeholder;
        QMenu *menu = bar->addMenu(row->caption.toString());
        menu->setObjectName(row->name.toString());
        menu->menuAction()->setObjectName(row->name.toString());
        // The group goes on the menu's action and not on the menu, since the actions are what
        // QMenuBar lists and what groupOf reads.
        menu->menuAction()->setProperty(groupProperty, row->group);
        if (row->helpContext > 0)
            SetHelpContext(menu, row->helpContext);
        if (placeholder) {
            // The placeholder stays on the bar though hidden, and in m_menus, so it keeps its
            // index there. Without the one for Edit, every later menu would move down by one and
            // at(WindowGroup) would fetch Help.
            menu->menuAction()->setProperty(placeholderProperty, true);
            menu->menuAction()->setVisible(false);
        }
        m_menus.append(menu);
        // Steps past the heading first, so that the span holds the menu's contents only. For
        // "Mailbox1" it holds Manager1 and SelectMailBox1 and stops at the Message1 placeholder;
        // for "Edit1" the next row is already a heading, so the span is empty.
        const auto first = ++row;
        while (row != table.end() && row->kind != R::Menu && row->kind != R::Placeholder)
            ++row;
        addMenuRows(menu, std::span<const MenuRow>(first, row));
    }
    // Index 7 is the Window menu because the table's eighth top-level row is Window1. A heading
    // added or moved above it breaks this.
    m_windowMenu = m_menus.at(WindowGroup);
    // The list of open windows is rebuilt each time the menu is about to show, so titles and the
    // check mark are current without being tracked as windows come and go.
    connect(m_windowMenu, &QMenu::aboutToShow, this, &TMailMainForm::fillWindowMenu);
}

// Fills one menu from a flat run of rows; `target` is where the next item goes. With the Fonts
// rows it moves to the new submenu, takes the three font items, and returns to `menu` at
// EndSubMenu. The toolbar's popup is built by the same code.
void TMailMainForm::addMenuRows(QMenu *menu, std::span<const MenuRow> rows)
{
    QMenu *target = menu;
    for (const MenuRow &row : rows) {
        switch (row.kind) {
        case MenuRow::Separator:
            target->addSeparator();
            break;
        case MenuRow::SubMenu:
            // The submenu is added to `menu` and not to `target`, so submenus go one level deep: a
            // SubMenu row inside another would start a sibling.
            target = menu->addMenu(row.caption.toString());
            target->setObjectName(row.name.toString());
            SetHint(target->menuAction(), row.hint.toString());
            break;
        case MenuRow::EndSubMenu:
            target = menu;
            break;
        case MenuRow::Item:
            addItem(target, row);
            break;
        // createMenus cuts its spans at these kinds, so they do not arrive from there; the cases
        // complete the switch.
        case MenuRow::Menu:
        case MenuRow::Placeholder:
            break;
        }
    }
}

// Turns one row into an action. Everything optional in the row is tested first, so fields left at
// their defaults leave the action as Qt made it.
QAction *TMailMainForm::addItem(QMenu *menu, const MenuRow &row)
{
    auto *action = menu->addAction(row.caption.toString());
    const QString name = row.name.toString();
    action->setObjectName(name);
    SetHint(action, row.hint.toString());
    if (row.shortcut != QKeyCombination())
        action->setShortcut(QKeySequence(row.shortcut));
    if (row.helpContext > 0)
        action->setProperty("helpContext", row.helpContext);
    if (row.disabled)
        action->setEnabled(false);
    // The command and the name are captured by value, because `row` is a reference that need not
    // outlive this call. With `this` as the context object, the connection ends with the main
    // window.
    if (const Command command = row.command) {
        connect(action, &QAction::triggered, this, [this, command, name] {
            // Reported before the command runs, so the step is recorded even when the command
            // throws or stays in a dialog for a long time.
            step(name + QStringLiteral("Click"));
            (this->*command)();
        });
    }
    // `keep` is a pointer to a member, so the table can say which field receives the action. Rows
    // without one are never touched by FormActivate.
    if (row.keep)
        this->*row.keep = action;
    return action;
}

void TMailMainForm::createToolBar()
{
    // The three items are kept and enabled one by one, while the button that opens them has no
    // `keep`: the popup can be opened with any child active and then shows its items disabled.
    static const MenuRow replyPopup[] = {
        { .name = u"Reply1",
            .caption = u"Reply",
            .hint = u"Reply| Send a reply to the current message",
            .command = &TMailMainForm::Reply1Click,
            .keep = &TMailMainForm::m_reply },
        { .name = u"Forward1",
            .caption = u"Forward",
            .hint = u" Forward the current message ",
            .command = &TMailMainForm::ForwardBtnClick,
            .keep = &TMailMainForm::m_forward },
        { .name = u"Redirect1",
            .caption = u"Redirect",
            .hint = u" Redirect message",
            .command = &TMailMainForm::RedirectBtnClick,
            .keep = &TMailMainForm::m_redirect },
    };
    // The order is the order on screen. CheckMailBtn and AddressBookBtn give a `step` so that they
    // report the same name as the menu items for the same work, for example "CheckMail2Click"
    // instead of "CheckMailBtnClick".
    static const ButtonRow buttons[] = {
        { .name = u"DeleteBtn",
            .caption = u"Trash",
            .icon = u"trash",
            .hint = u"Delete message(s)",
            .command = &TMailMainForm::DeleteBtnClick,
            .keep = &TMailMainForm::m_deleteBtn },
        { .name = u"FileBtn",
            .caption = u"Move",
            .icon = u"move",
            .hint = u"Move message(s)",
            .command = &TMailMainForm::FileBtnClick,
            .keep = &TMailMainForm::m_fileBtn },
        { .name = u"SaveBtn",
            .caption = u"Save",
            .icon = u"save",
            .hint = u"Save text to file",
            .command = &TMailMainForm::SaveBtnClick,
            .keep = &TMailMainForm::m_saveBtn },
        { .name = u"PrintBtn",
            .caption = u"Print",
            .icon = u"print",
            .hint = u"Print message text| Print the selected message text",
            .command = &TMailMainForm::PrintBtnClick,
            .keep = &TMailMainForm::m_printBtn },
        { .name = u"PreviousBtn",
            .caption = u"Previous",
            .icon = u"previous",
            .hint = u"Previous message| View the previous message",
            .command = &TMailMainForm::PreviousBtnClick,
            .keep = &TMailMainForm::m_previousBtn },
        { .name = u"NextBtn",
            .caption = u"Next",
            .icon = u"next",
            .hint = u"Next message| View the next message",
            .command = &TMailMainForm::NextBtnClick,
            .keep = &TMailMainForm::m_nextBtn },
        { .name = u"NewBtn",
            .caption = u"New",
            .icon = u"new",
            .hint = u"New Message| Create a new message",
            .command = &TMailMainForm::NewBtnClick },
        { .name = u"CheckMailBtn",
            .caption = u"Check",
            .icon = u"check",
            .command = &TMailMainForm::checkMailFromToolbar,
            .step = u"CheckMail2Click",
            .keep = &TMailMainForm::m_checkMailBtn },
        { .name = u"SendQueuedBtn",
            .caption = u"Send Q",
            .icon = u"sendq",
            .hint = u"Send Queued Mail| Send all pending messages",
            .command = &TMailMainForm::SendQueuedBtnClick },
        { .name = u"ExplorerButton1", .caption = u"Reply", .icon = u"reply", .popup = replyPopup },
        { .name = u"MailBoxMan",
            .caption = u"Mailbox",
            .icon = u"mailbox",
            .hint = u"Open and toggle the mailbox manager",
            .command = &TMailMainForm::MailBoxManClick },
        { .name = u"AddressBookBtn",
            .caption = u"Address",
            .icon = u"address",
            .hint = u"Address book",
            .command = &TMailMainForm::AddressBook1Click,
            .step = u"AddressBook1Click" },
        { .name = u"FilterBtn",
            .caption = u"Filter",
            .icon = u"filter",
            .hint = u"Filter messages from inbox",
            .command = &TMailMainForm::FilterBtnClick },
    };

    m_toolBar = new TToolPanel(this);
    m_toolBar->setObjectName(QStringLiteral("Panel4"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setFont(programFont());
    // QMainWindow offers this action in its context menu for showing and hiding toolbars; hiding
    // it keeps the user from switching the panel off there.
    m_toolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    for (const ButtonRow &row : buttons)
        addButton(row);
}

// Builds one button from its row. Nothing here ties buttons to a filter run, and setMenusEnabled
// reaches only the menu bar, which is why DeleteBtnClick, FileBtnClick and FilterBtnClick test
// FilterRunning themselves.
QToolButton *TMailMainForm::addButton(const ButtonRow &row)
{
    auto *button = new QToolButton(m_toolBar);
    const QString name = row.name.toString();
    button->setObjectName(name);
    button->setText(row.caption.toString());
    button->setIcon(QIcon(QStringLiteral(":/icons/toolbar/%1.png").arg(row.icon)));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumSize(50, 45);
    // A click must not take the keyboard focus from the active child, on which many of these
    // commands work.
    button->setFocusPolicy(Qt::NoFocus);
    if (!row.hint.isEmpty())
        SetHint(button, row.hint.toString());
    if (const Command command = row.command) {
        // Without a `step` the name is derived: "DeleteBtn" reports "DeleteBtnClick".
        const QString traced
            = row.step.isEmpty() ? name + QStringLiteral("Click") : row.step.toString();
        connect(button, &QToolButton::clicked, this, [this, command, traced] {
            step(traced);
            (this->*command)();
        });
    }
    if (!row.popup.empty()) {
        // The button is made the parent because setMenu does not take ownership; the popup is then
        // deleted with the button.
        auto *popup = new QMenu(button);
        // A fixed name, fitting while a single row has a popup. A second popup would get the same
        // object name.
        popup->setObjectName(QStringLiteral("ReplyPopup"));
        addMenuRows(popup, row.popup);
        button->setMenu(popup);
        // The menu opens as soon as the button is pressed, which suits a button that has no
        // command of its own.
        button->setPopupMode(QToolButton::InstantPopup);
    }
    m_toolBar->addWidget(button);
    if (row.keep)
        this->*row.keep = button;
    return button;
}

// The tables hold commands without arguments, while CheckMail2Click takes the object the command
// came from. This function and checkMailFromToolbar supply it, one for each place.
void TMailMainForm::checkMailFromMenu()
{
    CheckMail2Click(m_checkMailItem);
}

void TMailMainForm::checkMailFromToolbar()
{
    CheckMail2Click(m_checkMailBtn);
}

// ---------------------------------------------------------------- the menu bar

void TMailMainForm::fillWindowMenu()
{
    // Deleting a QAction also removes it from its menu, so this takes last time's entries out and
    // leaves the fixed items. The list must be cleared right after, or the next opening would
    // delete the same pointers again.
    for (QAction *action : std::as_const(m_windowListActions))
        delete action;
    m_windowListActions.clear();
    // Creation order keeps a window's number the same when another window is activated; it changes
    // only when an earlier one closes.
    const QList<QMdiSubWindow *> children = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty())
        return;
    // The separator is kept in the list too, so that it is deleted with the entries and does not
    // pile up at each opening.
    m_windowListActions.append(m_windowMenu->addSeparator());
    QMdiSubWindow *active = activeChild();
    int number = 0;
    for (QMdiSubWindow *child : children) {
        ++number;
        const QString title = child->windowTitle();
        // Only 1 to 9 get an access key, as that is a single character: the first window reads "&1
        // Title", the tenth "10 Title". The title is put in last, so a "%1" inside it is not taken
        // for a place to fill.
        const QString caption = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                            : QStringLiteral("%1 %2").arg(number).arg(title);
        QAction *action = m_windowMenu->addAction(caption);
        action->setCheckable(true);
        action->setChecked(child == active);
        // The child is the context object, so the connection goes when the child is destroyed and
        // the captured pointer is not used after that.
        connect(action, &QAction::triggered, child, [this, child] {
            if (child->isMinimized())
                child->showNormal();
            m_mdiArea->setActiveSubWindow(child);
        });
        m_windowListActions.append(action);
    }
}

// Goes through the bar's actions and not m_menus, so a child's merged menus are included, as are
// hidden ones. FilterInbox passes this list to the run, and setMenusEnabled uses it as well.
QList<QAction *> TMailMainForm::filterRunMenus() const
{
    QList<QAction *> menus;
    for (QAction *action : menuBar()->actions()) {
        if (disabledInFilterRun(groupOf(action)))
            menus.append(action);
    }
    return menus;
}

void TMailMainForm::setMenusEnabled(bool enabled)
{
    // Remembered for menus that are not on the bar yet: mergeChildMenus reads it when a child's
    // menus arrive later.
    m_menusEnabled = enabled;
    for (QAction *action : filterRunMenus())
        action->setEnabled(enabled);
}

// Swaps the bar from one child's menus to another's in a fixed order: take the old ones off, show
// the main window's own again, then insert the new ones and hide those they replace. Undoing first
// means that each merge starts from the same bar.
void TMailMainForm::mergeChildMenus(QMdiSubWindow *child)
{
    // Nothing to do when this child's menus are already in place. A child that merged none passes
    // through again, with the same result.
    if (child == m_mergedFor && !m_mergedActions.isEmpty())
        return;
    QMenuBar *bar = menuBar();
    // The menus are not the main window's, and their actions may be destroyed before the next
    // merge. QPointer then turns null, and a destroyed action has already left the bar.
    for (const QPointer<QAction> &action : std::as_const(m_mergedActions)) {
        if (action)
            bar->removeAction(action);
    }
    m_mergedActions.clear();
    for (QMenu *menu : std::as_const(m_menus)) {
        // Placeholders are passed over: they show nothing themselves and only hold a place, so
        // they stay hidden with no child's menu in their group.
        if (!menu->menuAction()->property(placeholderProperty).toBool())
            menu->menuAction()->setVisible(true);
    }
    m_mergedFor = child;

    ChildWindow *window = childWindowOf(child);
    // By now the old menus are gone and the main window's are back, so without a child window the
    // bar is left in its plain state.
    if (!window)
        return;
    for (const MergedMenu &merged : window->mergedMenus()) {
        if (!merged.menu)
            continue;
        QAction *action = merged.menu->menuAction();
        // Tagged before insertion, so that groupOf ranks it against later menus and filterRunMenus
        // finds it.
        action->setProperty(groupProperty, merged.group);
        // Stays null when no menu has a greater group, and insertAction then appends at the end.
        QAction *before = nullptr;
        for (QAction *existing : bar->actions()) {
            // Strictly greater, so a menu lands behind those of its own group: one of group 5 goes
            // in before Setup2 (6), and two of the same group keep the order in which the child
            // lists them. Hidden menus still count, as they remain among the bar's actions.
            if (groupOf(existing) > merged.group) {
                before = existing;
                break;
            }
        }
        bar->insertAction(before, action);
        // A child's menu takes the place of the main window's menu of its group.
        for (QMenu *menu : std::as_const(m_menus)) {
            if (groupOf(menu->menuAction()) == merged.group)
                menu->menuAction()->setVisible(false);
        }
        // A child opened during a filter run, as the inbox window is, would otherwise bring
        // enabled menus onto a disabled bar. Either flag is enough to keep them off; the MenusBack
        // guard in FilterInbox enables them when the run ends, also after an exception.
        if (disabledInFilterRun(merged.group))
            action->setEnabled(m_menusEnabled && !FilterRunning);
        m_mergedActions.append(action);
    }
}

// ---------------------------------------------------------------- command enabling

void TMailMainForm::FormActivate(QWidget *window)
{
    // The kind of the window passed in decides nearly all of what follows. Every kept command is
    // set on each call, enabled or disabled, so nothing carries over from the window active
    // before.
    const ChildKind w = childKindOf(window);
    const ChildKind active = activeChildKind();
    const bool message = w == ChildKind::MessageWindow;
    enableCommand(m_deleteBtn, w == ChildKind::MailboxWindow || active == ChildKind::MessageWindow);
    // The button and the menu item both run SaveBtnClick, so their conditions must be changed
    // together; the same holds for the Print pair below.
    enableCommand(m_saveBtn, message || w == ChildKind::ComposeWindow);
    enableCommand(m_saveItem, message || w == ChildKind::ComposeWindow);
    enableCommand(m_printBtn, message);
    enableCommand(m_printItem, message);
    enableCommand(m_previousBtn, message);
    enableCommand(m_nextBtn, message);
    enableCommand(m_fileBtn, w == ChildKind::MailboxWindow || message);
    // These are the items of the Reply button's popup, not buttons.
    enableCommand(m_reply, message);
    enableCommand(m_forward, message);
    enableCommand(m_redirect, message);
    // Loading from a file is for a message being written, so a message window does not enable it.
    enableCommand(m_loadItem, w == ChildKind::ComposeWindow);
}

void TMailMainForm::DoFormActivate()
{
    // Passes the main window itself, so the commands are set by the kind that childKindOf gives
    // for it and not by a child's.
    FormActivate(this);
}
