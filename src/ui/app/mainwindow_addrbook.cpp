// The main window's address book: the one TAddressBook and the address book window command.

#include "core/addrbook/addressbook.h"
#include "core/settings/programfolder.h"
#include "ui/app/mainwindow.h"

#include <QMdiArea>
#include <QMdiSubWindow>

// Holds the main window's address book and the command that shows its window. addressBookCreate
// makes the objects and has to run before addressBookStartup, which uses m_addressBook without a
// null check to give it the program folder. The command looks for an open window first and asks
// for a new one when there is none.
struct TMailMainForm::AddressBookPart
{
};

void TMailMainForm::SharedDeleter::operator()(TAddressBook *p) const
{
    delete p;
}

void TMailMainForm::SharedDeleter::operator()(AddressBookPart *p) const
{
    delete p;
}

void TMailMainForm::addressBookCreate()
{
    m_addressBookPart.reset(new AddressBookPart);
    m_addressBook.reset(new TAddressBook);
}

void TMailMainForm::addressBookStartup()
{
    m_addressBook->setDirectory(ProgramFolder::path());
}

QWidget *TMailMainForm::createAddressBookWindow()
{
    // TODO(address book window): the child form (ChildKind::AddressBookWindow).
    return nullptr;
}

void TMailMainForm::AddressBook1Click()
{
    if (FilterRunning)
        return;
    QMdiSubWindow *open = findChildWindow(ChildKind::AddressBookWindow);
    if (!open) {
        if (QWidget *form = createAddressBookWindow()) {
            // The form can be a subwindow itself, already sit in one, or still need wrapping.
            QMdiSubWindow *sub = qobject_cast<QMdiSubWindow *>(form);
            if (!sub)
                sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
            if (!sub)
                sub = addChildWindow(form);
            sub->show();
        }
        return;
    }
    // Choosing the command with its window in front closes it.
    if (open == activeChild()) {
        open->close();
        return;
    }
    open->showNormal();
    m_mdiArea->setActiveSubWindow(open);
}
