#include "ui/addrbook/entrycommands.h"

#include "core/addrbook/addressbook.h"
#include "ui/addrbook/addedit.h"
#include "ui/addrbook/addressbookviewer.h"

#include <QMessageBox>
#include <stdexcept>

namespace EntryCommands {

namespace {

    bool run(TAddEdit &dialog, const DialogRunner &runner)
    {
        if (runner)
            return runner(dialog);
        return dialog.exec() == QDialog::Accepted;
    }

    void showBookError(QWidget *parent, const std::out_of_range &error)
    {
        QMessageBox::critical(parent, QStringLiteral("Mavrel"), QString::fromUtf8(error.what()));
    }

} // namespace

void warnWhenNotWritten(const TAddressBook &book, QWidget *parent)
{
    // The change stays in memory and the book tries again with the next change and at
    // close-down; the user hears of it now, while there is still time to make room.
    if (!book.modified())
        return;
    QMessageBox::warning(parent, QStringLiteral("Mavrel"),
        QStringLiteral("The address book could not be written to the disk: %1\n\nThe change "
                       "is kept while Mavrel runs. Writing it is tried again with the next "
                       "change and when Mavrel closes.")
            .arg(book.lastSaveError()));
}

namespace { } // namespace

void add(
    TAddressBook &book, TAddressBookViewer *viewer, QWidget *parent, const DialogRunner &runner)
{
    TAddEdit dialog(QStringLiteral("Add entry to address book"), parent);
    if (!run(dialog, runner))
        return;
    try {
        book.AddEntry(dialog.entry());
    } catch (const std::out_of_range &error) {
        showBookError(parent, error);
        return;
    }
    warnWhenNotWritten(book, parent);
    // The new entry is shown where it is filed, highlighted.
    viewer->showEntry(book.NumEntries());
}

void edit(
    TAddressBook &book, TAddressBookViewer *viewer, QWidget *parent, const DialogRunner &runner)
{
    const int number = viewer->SelectedEntry();
    if (number < 1)
        return;
    TAddEdit dialog(QStringLiteral("Edit entry"), parent);
    dialog.setEntry(book.GetEntry(number));
    // The book may change while the dialog is open (a mail check adds senders): follow the
    // entry's number, so that OK never overwrites another person.
    int current = number;
    const QMetaObject::Connection follow = QObject::connect(&book, &TAddressBook::bookChanged,
        viewer, [&current](TAddressBook::Change change, int index) {
            if (change == TAddressBook::Change::Loaded
                || (change == TAddressBook::Change::Deleted && index == current))
                current = 0;
            else if (change == TAddressBook::Change::Deleted && index < current)
                --current;
        });
    const bool ok = run(dialog, runner);
    QObject::disconnect(follow);
    if (!ok)
        return;
    try {
        if (current > 0) {
            book.ReplaceEntry(current, dialog.entry());
        } else {
            // The entry went meanwhile: what was typed is kept as a new one.
            book.AddEntry(dialog.entry());
            current = book.NumEntries();
        }
    } catch (const std::out_of_range &error) {
        showBookError(parent, error);
        return;
    }
    warnWhenNotWritten(book, parent);
    viewer->showEntry(current);
}

void erase(TAddressBook &book, TAddressBookViewer *viewer)
{
    const int number = viewer->SelectedEntry();
    if (number < 1)
        return;
    book.DeleteEntry(number);
    warnWhenNotWritten(book, viewer);
}

} // namespace EntryCommands
