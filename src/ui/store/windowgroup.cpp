/*
 * Saves which child windows are open and opens them again later, and handles the fonts the user
 * can choose for the mailbox list, the message editor and the message viewer. StoreOpenWindows
 * writes numbered mailbox keys and flags to the settings and RestoreOpenWindows reads the same
 * keys back, so the two must change together. RunFontCommand takes a font from the settings
 * through a chooser, back into the settings and on to the given windows. displayFontInfo supplies
 * the settings key and size limits for each font.
 */
#include "ui/store/windowgroup.h"

#include "core/settings/fontstring.h"
#include "core/settings/settingsstore.h"
#include "ui/main/childwindow.h"

#include <QCoreApplication>
#include <QFontDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

namespace {

const QString SavedChildWindows = QStringLiteral("SavedChildWindows");
const QString AddressBookSection = QStringLiteral("AddressBook");
const QString MailBoxSection = QStringLiteral("MailBox");
const QString FontsSection = QStringLiteral("Fonts");

// k counts from 1, so the first saved window is under OpenMBWindow1.
QString openMBWindowKey(int k)
{
    return QStringLiteral("OpenMBWindow") + QString::number(k);
}

// Null is accepted and ignored. Activation goes through the MDI area, so a window outside one is
// just shown and raised.
void bringToFront(QMdiSubWindow *sub)
{
    if (!sub)
        return;
    sub->show();
    sub->raise();
    if (sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
}

} // namespace

void StoreOpenWindows(ChildWindowsHost &host, SettingsStore &store)
{
    QProgressBar *gauge = host.gauge();
    if (gauge)
        gauge->setVisible(true);
    const QList<QMdiSubWindow *> children = host.childWindows();
    const ChildKind active = childKindOf(host.activeChild());
    SettingsStore::Batch batch(store);
    // Clears the numbered keys of the last save: going from five mailboxes to two would otherwise
    // leave OpenMBWindow3 to OpenMBWindow5 behind.
    store.eraseSection(SavedChildWindows);
    store.writeInteger(SavedChildWindows, QStringLiteral("NrOfOpenMailboxes"), 0);
    store.writeBool(AddressBookSection, QStringLiteral("AddressBookOnTop"),
        active == ChildKind::AddressBookWindow);
    store.writeBool(AddressBookSection, QStringLiteral("AddressBookOpen"), false);
    store.writeBool(
        MailBoxSection, QStringLiteral("MailBoxManagerOnTop"), active == ChildKind::MailboxManager);
    int count = 0;
    bool managerOpen = false;
    for (int i = 0; i < children.size(); ++i) {
        QMdiSubWindow *child = children.at(i);
        switch (childKindOf(child)) {
        case ChildKind::MailboxWindow:
            if (auto *mailbox = dynamic_cast<MailboxWindowCommands *>(childWindowOf(child))) {
                // count rises only when the cast succeeds, so the keys run from 1 to count with no
                // gaps, as the restoring loop expects.
                ++count;
                store.writeInteger(
                    SavedChildWindows, openMBWindowKey(count), mailbox->mailboxNumber());
            }
            break;
        case ChildKind::AddressBookWindow:
            store.writeBool(AddressBookSection, QStringLiteral("AddressBookOpen"), true);
            break;
        case ChildKind::MailboxManager:
            managerOpen = true;
            break;
        default:
            break;
        }
        if (gauge)
            gauge->setValue(int(std::lround(double(i) / double(children.size()) * 100.0)));
    }
    store.writeBool(MailBoxSection, QStringLiteral("MailBoxManagerOpen"), managerOpen);
    store.writeInteger(SavedChildWindows, QStringLiteral("NrOfOpenMailboxes"), count);
}

void RestoreOpenWindows(ChildWindowsHost &host, SettingsStore &store)
{
    // One window per mailbox at most: a larger count (a hand edit) would have
    // the loop below read the file once for every number up to it.
    const int count
        = std::clamp(store.readInteger(SavedChildWindows, QStringLiteral("NrOfOpenMailboxes"), 0),
            0, host.mailboxCount());
    // Goes from the highest key down, so with three saved windows OpenMBWindow1 is opened last. A
    // missing key reads as 0 and is skipped.
    for (int k = count; k >= 1; --k) {
        const int n = store.readInteger(SavedChildWindows, openMBWindowKey(k), 0);
        if (n <= 0)
            continue;
        if (n > host.mailboxCount())
            break; // the mailbox has left the catalogue since
        try {
            host.openMailboxWindow(n);
        } catch (...) {
            // A failure ends the reopening of mailboxes, but the address book and the manager are
            // still handled below.
            break;
        }
    }
    if (store.readBool(AddressBookSection, QStringLiteral("AddressBookOpen"), false)) {
        QMdiSubWindow *book = host.openAddressBook();
        if (book) {
            if (store.readBool(AddressBookSection, QStringLiteral("AddressBookOnTop"), true))
                bringToFront(book);
            else
                book->lower();
        }
    }
    // With nothing saved yet, the manager defaults to open and on top, whereas the address book
    // above defaults to closed.
    if (store.readBool(MailBoxSection, QStringLiteral("MailBoxManagerOpen"), true)) {
        QMdiSubWindow *manager = host.toggleMailboxManager();
        if (manager) {
            if (store.readBool(MailBoxSection, QStringLiteral("MailBoxManagerOnTop"), true))
                bringToFront(manager);
            else
                manager->lower();
        }
    }
    // Sending a window to the back leaves it the active one, with the keys and
    // the commands going to a window hidden behind the others.
    const QList<QMdiSubWindow *> children = host.childWindows();
    if (!children.isEmpty() && children.constFirst()->mdiArea())
        children.constFirst()->mdiArea()->setActiveSubWindow(children.constFirst());
}

DisplayFontInfo displayFontInfo(DisplayFont which)
{
    switch (which) {
    case DisplayFont::MailboxList:
        return { QStringLiteral("MailboxViewerFont"), 8, 12, QStringLiteral("Mailbox list") };
    case DisplayFont::MessageEditor:
        return { QStringLiteral("EditorFont"), 8, 24, QStringLiteral("Message editor") };
    case DisplayFont::MessageViewer:
        break;
    }
    return { QStringLiteral("MessageViewerFont"), 8, 13, QStringLiteral("Message viewer") };
}

QFont storedDisplayFont(DisplayFont which, const QFont &fallback)
{
    QFont font = fallback;
    StringToFont(
        SettingsStore::instance().readString(FontsSection, displayFontInfo(which).key), font);
    return font;
}

TSizeLimitedFontDialog::TSizeLimitedFontDialog(
    const QFont &initial, int minimumSize, int maximumSize, QWidget *parent)
    : QFontDialog(initial, parent), m_minimumSize(minimumSize), m_maximumSize(maximumSize)
{
    // A platform's own dialog would close without asking done().
    setOption(QFontDialog::DontUseNativeDialog);
}

QString TSizeLimitedFontDialog::sizeRefusal(const QFont &font) const
{
    // A font sized in pixels reports -1 for both point sizes, so with a positive minimum it is
    // refused. With limits 8 and 12, size 12 passes and 13 is refused.
    const int size = font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pointSizeF()));
    if (size >= m_minimumSize && size <= m_maximumSize)
        return {};
    return QStringLiteral("Please choose a size from %1 to %2 points for this font.")
        .arg(m_minimumSize)
        .arg(m_maximumSize);
}

void TSizeLimitedFontDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        if (const QString refusal = sizeRefusal(currentFont()); !refusal.isEmpty()) {
            QMessageBox box(
                QMessageBox::NoIcon, QStringLiteral("Mavrel"), refusal, QMessageBox::Ok, this);
            box.exec();
            // Returning without the base call keeps the dialog open, so exec() goes on and the
            // user can choose again. Cancel skips the check.
            return;
        }
    }
    QFontDialog::done(result);
}

std::optional<QFont> chooseFontInDialog(
    QWidget *parent, const QString &title, const QFont &initial, int minimumSize, int maximumSize)
{
    TSizeLimitedFontDialog dialog(initial, minimumSize, maximumSize, parent);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // selectedFont() is set by the base done(), so it holds the font that passed the size check.
    return dialog.selectedFont();
}

bool RunFontCommand(DisplayFont which, SettingsStore &store, const FontChooser &choose,
    const QList<QMdiSubWindow *> &windows)
{
    const DisplayFontInfo info = displayFontInfo(which);
    QFont initial = QFont();
    int colour = 0;
    // The colour is kept aside here and written back with the new font, because the chooser
    // handles only the font.
    StringToFont(store.readString(FontsSection, info.key), initial, &colour);
    const std::optional<QFont> chosen = choose(initial, info.minimumSize, info.maximumSize);
    if (!chosen)
        return false;
    QFont font = *chosen;
    // choose may be any function, so the limits are applied here again: with 8 to 12, a 20 becomes
    // 12. A font sized in pixels reports -1 and is left alone, since clamping would turn it into 8
    // points.
    if (font.pointSize() > 0)
        font.setPointSize(std::clamp(font.pointSize(), info.minimumSize, info.maximumSize));
    store.writeString(FontsSection, info.key, FontToString(font, colour));
    for (QMdiSubWindow *sub : windows) {
        // findChildren() leaves out the window itself, so it is put in the list first.
        QList<QWidget *> widgets { sub };
        widgets.append(sub->findChildren<QWidget *>());
        for (QWidget *w : std::as_const(widgets)) {
            if (auto *user = dynamic_cast<DisplayFontUser *>(w)) {
                user->applyDisplayFont(which, font);
                w->update();
            }
        }
    }
    return true;
}
