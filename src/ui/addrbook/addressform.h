#pragma once

// TAddressForm: the recipient selection ("Address Selection"), in which the compose window's To,
// cc and Bcc lists are filled from the address book and saved to or loaded from ".rcp" files.

#include "core/addrbook/recipientlist.h"
#include "ui/addrbook/entrycommands.h"
#include "ui/addrbook/userfilechooser.h"
#include "ui/setup/setupdialogbase.h"

#include <QListWidget>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class SettingsStore;
class TAddressBook;
class TAddressBookViewer;

// One of the three recipient lists: one recipient entry a line, shown as the name and the
// address in brackets; it takes any drag and tells of each drop.
class TRecipientListBox : public QListWidget
{
    Q_OBJECT

public:
    TRecipientListBox(int tag, QWidget *parent);

    int tag() const { return m_tag; }
    QStringList lines() const;
    void setLines(const QStringList &lines);

    // How a recipient entry shows: the text after the first "|", " (", the text before it,
    // ")"; a line without "|" is all name ("a1" shows "a1 ()").
    static QString displayText(const QString &line);
    // Rows are 13 pixels high, or the font's height when that is more.
    int rowHeight() const;

Q_SIGNALS:
    // Something was dropped on the list; source is where the drag began (null from elsewhere).
    void dropped(QObject *source);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int m_tag;
};

class TAddressForm : public TSetupDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 27;
    static QString section() { return QStringLiteral("AddressBook"); }

    // Reads "ViewOption", "ViewerSortOrder" and "SelectedTab" of `store` and shows `book`; the
    // three settings are written back when the dialog closes, with OK or Cancel.
    TAddressForm(TAddressBook &book, SettingsStore &store, QWidget *parent = nullptr);

    // The compose window's three lists in, and the lists chosen out (after OK).
    void setRecipients(const TRecipientLists &lists);
    TRecipientLists recipients() const;

    // Runs the dialog modally on `lists`: the lists chosen with OK, nothing with Cancel.
    static std::optional<TRecipientLists> select(TAddressBook &book, SettingsStore &store,
        const TRecipientLists &lists, QWidget *parent = nullptr);

    // Tests answer the entry dialog and the file dialogs without a modal loop.
    void setDialogRunner(EntryCommands::DialogRunner runner) { m_runDialog = std::move(runner); }
    void setFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The list of a tag: 1 To, 2 cc, 3 Bcc.
    TRecipientListBox *listOf(int tag) const;

    // ">>" of a tag: the highlighted entry's addresses into that list (each once, letter case
    // ignored), out of the two others.
    void AddToListClick(int tag);
    // "<<" of a tag: the list's highlighted line goes.
    void RemoveFromListClick(int tag);
    // A drop on the list of a tag counts as its ">>" when it came from the viewer's list.
    void ListDragDrop(int tag, QObject *source);
    void LoadListClick(int tag);
    void SaveListClick(int tag);
    void AddBtnClick();
    void EditBtnClick();
    void DeleteBtnClick();
    void CompactBtnClick();
    void ExpandedBtnClick();
    void SortLBChange();

    void done(int result) override;

    TAddressBookViewer *AddressBookViewer = nullptr;
    TRecipientListBox *ToList = nullptr;
    TRecipientListBox *ccList = nullptr;
    TRecipientListBox *BccList = nullptr;
    QPushButton *ToBtn = nullptr;
    QPushButton *ccBtn = nullptr;
    QPushButton *BccBtn = nullptr;
    QPushButton *ToRemoveBtn = nullptr;
    QPushButton *ccRemoveBtn = nullptr;
    QPushButton *BccRemoveBtn = nullptr;
    QPushButton *LoadToBtn = nullptr;
    QPushButton *LoadccBtn = nullptr;
    QPushButton *LoadBccBtn = nullptr;
    QPushButton *SaveToBtn = nullptr;
    QPushButton *SaveccBtn = nullptr;
    QPushButton *SaveBccBtn = nullptr;
    QPushButton *AddBtn = nullptr;
    QPushButton *EditBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QPushButton *CompactBtn = nullptr;
    QPushButton *ExpandedBtn = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *SortLB = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel
    QPushButton *BitBtn3 = nullptr; // Help

private:
    void showProblem(const QString &text);

    TAddressBook &m_book;
    SettingsStore &m_store;
    int m_viewOption = 1;
    int m_sortOrder = 0;
    QButtonGroup *m_viewGroup = nullptr;
    EntryCommands::DialogRunner m_runDialog;
    TFileChooser m_chooseFile;
};
