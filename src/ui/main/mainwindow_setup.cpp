// The main window's "&Setup" commands: the setup and options dialogs, the MIME types, the
// address book, the filters and kill list, and the display fonts.

#include "core/mime/mimemanager.h"
#include "core/session/mailsession.h"
#include "ui/addrbook/addressbookwindow.h"
#include "ui/filters/filtersdialog.h"
#include "ui/main/formposition.h"
#include "ui/main/mainwindow.h"
#include "ui/mime/mimeeditor.h"
#include "ui/setup/setupdialogs.h"
#include "ui/store/windowgroup.h"

#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>

void TMailMainForm::Setup1Click()
{
    runNetworkSetupDialog(m_session, this, m_help);
}

void TMailMainForm::Options1Click()
{
    runOptionsDialog(m_session, this, m_help);
}

void TMailMainForm::AdvancedOptions1Click()
{
    runAdvancedOptionsDialog(m_session, this, m_help);
}

void TMailMainForm::MultiPOP3setup1Click()
{
    runMultiPOPSetupDialog(m_session, this, m_help);
}

void TMailMainForm::Signature1Click()
{
    runSignatureDialog(m_session, this, m_help);
}

void TMailMainForm::MIMESetup1Click()
{
    // The table belongs to the session and may still be null, so the command does nothing until it
    // exists.
    TMimeManager *table = m_session.mimeTable();
    if (!table)
        return; // before the start-up work has read it
    TMimeEditor editor(*table, this);
    editor.exec();
}

// Builds the address book window and adds it to the area without showing it. Both
// AddressBook1Click() and the reopening of recorded windows use it and call show() themselves.
QWidget *TMailMainForm::createAddressBookWindow()
{
    auto *window = new TAddressBookWindow(m_session.addressBook(), m_session.settingsStore());
    QMdiSubWindow *sub = addChildWindow(window);
    // It can be minimised, but neither resized nor maximised.
    sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // A fixed-size layout holds the sub-window at its size hint; the window flags above only take
    // away the maximise button.
    if (QLayout *frame = sub->layout())
        frame->setSizeConstraint(QLayout::SetFixedSize);
    RestoreFormPosition(window, TAddressBookWindow::windowName());
    return window;
}

// Works as a toggle with three outcomes: with no address book open one is made and shown, an
// active one is closed, and one that is behind or minimised is brought to the front.
void TMailMainForm::AddressBook1Click()
{
    if (FilterRunning)
        return;
    QMdiSubWindow *open = findChildWindow(ChildKind::AddressBookWindow);
    if (!open) {
        if (QWidget *form = createAddressBookWindow())
            subWindowOf(form)->show();
        return;
    }
    // activeChild() falls back to the current child, so this also holds while the main window
    // itself is not active.
    if (open == activeChild()) {
        open->close();
        return;
    }
    // Activating alone would leave a minimised window minimised, so it is restored first.
    open->showNormal();
    m_mdiArea->setActiveSubWindow(open);
}

void TMailMainForm::MailboxFilters1Click()
{
    runFiltersDialog(m_session, this, m_help);
}

void TMailMainForm::KillList1Click()
{
    runKillFileDialog(this, m_session.mailboxDirectory());
}

namespace {

// Shared by the three font commands. The callback holds references to main and to the local info,
// so it may only be called before this function returns and must not be kept.
void runFontCommand(TMailMainForm &main, DisplayFont which)
{
    const DisplayFontInfo info = displayFontInfo(which);
    RunFontCommand(
        which, main.session().settingsStore(),
        [&main, &info](const QFont &initial, int minimumSize, int maximumSize) {
            return chooseFontInDialog(&main, info.title, initial, minimumSize, maximumSize);
        },
        main.childWindows());
}

} // namespace

void TMailMainForm::MailboxFontClick()
{
    runFontCommand(*this, DisplayFont::MailboxList);
}

void TMailMainForm::MessageeditorFontClick()
{
    runFontCommand(*this, DisplayFont::MessageEditor);
}

void TMailMainForm::ViewerFontClick()
{
    runFontCommand(*this, DisplayFont::MessageViewer);
}
