#pragma once

// TAddressBookWindow: the "Address Book" child window, in which the entries of the book are
// viewed, searched, added, edited, deleted, imported and exported. (The program's design calls this
// class TAddressBook too; in C++ that name is the store's.)

#include "ui/addrbook/entrycommands.h"
#include "ui/addrbook/userfilechooser.h"
#include "ui/main/childwindow.h"

#include <QWidget>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class SettingsStore;
class TAddEdit;
class TAddressBook;
class TAddressBookViewer;

class TAddressBookWindow : public QWidget, public ChildWindow
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 3;
    // The window's place in the settings, and the section of its record of being open.
    static QString windowName() { return QStringLiteral("AddressBook"); }

    // Writes "AddressBookOpen" = true into `store` at once; the main window then restores the
    // place before showing it.
    TAddressBookWindow(TAddressBook &book, SettingsStore &store, QWidget *parent = nullptr);

    ChildKind childKind() const override { return ChildKind::AddressBookWindow; }
    QList<MergedMenu> mergedMenus() const override { return m_menus; }
    // A menu the window shows in the main menu bar while it is active (the book's file
    // commands, such as an import and an export, go here).
    void addMergedMenu(int group, QMenu *menu);

    // How the entry dialog is run; tests answer it without a modal loop. Returns whether the
    // dialog ended with OK.
    using DialogRunner = EntryCommands::DialogRunner;
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    // How the import and export ask for their file; tests answer without a dialog.
    void setFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }

    void AddBtnClick();
    void EditBtnClick();
    void DeleteBtnClick();
    void CompactBtnClick();
    void ExpandedBtnClick();
    void SortLBChange();
    // Enter in the search field: the highlighted entry (the first listed when none) opens.
    void SearchEdtReturn();
    // The window's menu: the people of a vCard or CSV file into the book (what the book
    // cannot hold is named first, and the user may stop there), and the book out to one.
    void Import1Click();
    void Export1Click();

    TAddressBookViewer *AddressBookViewer = nullptr;
    QLineEdit *SearchEdt = nullptr;
    QPushButton *AddBtn = nullptr;
    QPushButton *EditBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QPushButton *CompactBtn = nullptr;
    QPushButton *ExpandedBtn = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *SortLB = nullptr;
    QPushButton *HelpBtn = nullptr;
    QMenu *AddressBook1 = nullptr; // merged into the main menu bar
    QAction *Import1 = nullptr;
    QAction *Export1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TAddressBook &m_book;
    QButtonGroup *m_viewGroup = nullptr;
    QList<MergedMenu> m_menus;
    DialogRunner m_runDialog;
    TFileChooser m_chooseFile;
};
