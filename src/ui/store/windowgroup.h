#pragma once

// The main window's child windows as a group: the record of open windows, reopening them, and the
// display fonts.

#include <QFont>
#include <QFontDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QMdiSubWindow;
class QProgressBar;
class QWidget;
class SettingsStore;

// What the record and the reopening need of the main window.
class ChildWindowsHost
{
public:
    virtual ~ChildWindowsHost() = default;
    // The child windows from front to back.
    virtual QList<QMdiSubWindow *> childWindows() const = 0;
    virtual QMdiSubWindow *activeChild() const = 0;
    virtual QProgressBar *gauge() const = 0;
    // Number of catalogue lines.
    virtual int mailboxCount() const = 0;
    // Opens mailbox window n or brings it forward; throws when it cannot.
    virtual void openMailboxWindow(int n) = 0;
    // The address book command's opening (also during a filter run); its
    // sub-window, or nullptr when none opened.
    virtual QMdiSubWindow *openAddressBook() = 0;
    // The toolbar "Mailbox" command; the manager's sub-window afterwards.
    virtual QMdiSubWindow *toggleMailboxManager() = 0;
};

// Records the open child windows in the settings ("SavedChildWindows",
// "AddressBook", "MailBox"), moving the gauge. The caller checks SaveOpenWindows.
void StoreOpenWindows(ChildWindowsHost &host, SettingsStore &store);

// Reopens the recorded mailbox windows (the front-most last, so that it ends
// in front), then the address book and the mailbox manager as recorded. With
// nothing recorded (the first run) only the mailbox manager opens. A recorded
// mailbox that the catalogue no longer holds, or one that fails to open,
// ends the reopening of mailbox windows. The caller checks SaveOpenWindows.
void RestoreOpenWindows(ChildWindowsHost &host, SettingsStore &store);

// The three display fonts of the "Fonts" submenu.
enum class DisplayFont
{
    MailboxList, // "MailboxViewerFont", 8 to 12 points
    MessageEditor, // "EditorFont", 8 to 24
    MessageViewer, // "MessageViewerFont", 8 to 13
};

struct DisplayFontInfo
{
    QString key; // entry in section "Fonts"
    int minimumSize;
    int maximumSize;
    QString title; // of the font dialog
};
DisplayFontInfo displayFontInfo(DisplayFont which);

// A window that shows one of the display fonts implements this; the font
// commands find every open one among the main window's children.
class DisplayFontUser
{
public:
    virtual ~DisplayFontUser() = default;
    virtual void applyDisplayFont(DisplayFont which, const QFont &font) = 0;
};

// The stored font of that kind (empty or unreadable: `fallback`).
QFont storedDisplayFont(DisplayFont which, const QFont &fallback);

// Shows a font dialog; returns the chosen font or nothing on Cancel.
using FontChooser
    = std::function<std::optional<QFont>(const QFont &initial, int minimumSize, int maximumSize)>;
// The program's chooser: a TSizeLimitedFontDialog of existing fonts.
std::optional<QFont> chooseFontInDialog(
    QWidget *parent, const QString &title, const QFont &initial, int minimumSize, int maximumSize);

// A font dialog whose OK refuses, with a message naming the allowed sizes, a size outside
// `minimumSize` to `maximumSize` points, and stays open for another choice. (QFontDialog's
// own list offers every size the font has.)
class TSizeLimitedFontDialog : public QFontDialog
{
    Q_OBJECT

public:
    TSizeLimitedFontDialog(
        const QFont &initial, int minimumSize, int maximumSize, QWidget *parent = nullptr);

    void done(int result) override;

private:
    // Empty when `font`'s size is allowed, else the refusal.
    QString sizeRefusal(const QFont &font) const;

    int m_minimumSize;
    int m_maximumSize;
};

// One font command: reads the stored font, lets the user choose, writes the
// choice back and applies it at once to every DisplayFontUser among
// `windows` (and the widgets inside them). False on Cancel.
bool RunFontCommand(DisplayFont which, SettingsStore &store, const FontChooser &choose,
    const QList<QMdiSubWindow *> &windows);
