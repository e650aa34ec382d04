#pragma once

// The book commands that the address book window and the recipient selection share: add, edit
// and delete an entry through the entry dialog, shown in the window's viewer.

#include <functional>

class QWidget;
class TAddEdit;
class TAddressBook;
class TAddressBookViewer;

namespace EntryCommands {

// How the entry dialog is run; tests answer it without a modal loop. Returns whether the
// dialog ended with OK.
using DialogRunner = std::function<bool(TAddEdit &dialog)>;

// Opens the entry dialog empty and adds what is typed; the new entry is shown highlighted.
void add(
    TAddressBook &book, TAddressBookViewer *viewer, QWidget *parent, const DialogRunner &runner);

// Opens the entry dialog on the highlighted entry and replaces it with what is typed; nothing
// without a highlighted entry.
void edit(
    TAddressBook &book, TAddressBookViewer *viewer, QWidget *parent, const DialogRunner &runner);

// Tells the user, in a box over parent, when the book's last change could not be written.
void warnWhenNotWritten(const TAddressBook &book, QWidget *parent);

// Deletes the highlighted entry at once, without a question; nothing without one. Every
// viewer of the book hears of it from the book.
void erase(TAddressBook &book, TAddressBookViewer *viewer);

} // namespace EntryCommands
