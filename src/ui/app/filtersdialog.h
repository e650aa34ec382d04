#pragma once

// "Filters Setup" (TFiltersForm): the filter words of the user's mailboxes and the
// UseFilters switch; "Kill File Setup" (TKillForm1): the kill list.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// MailboxFilters1Click: reads the settings, shows "Filters Setup" modally and, when it
// closes with OK, stores the "Use mailbox filters when retrieving mail" box as
// UseFilters (SaveSettings). Word changes reach the filter files at once, however the
// dialog closes. mailboxDirectory is the store's MailBoxDirectory. True on OK.
bool runFiltersDialog(QWidget *parent, const QString &mailboxDirectory);

// KillList1Click: shows "Kill File Setup" modally; OK writes the list to "KillFile"
// in mailboxDirectory, Cancel writes nothing. True on OK.
bool runKillFileDialog(QWidget *parent, const QString &mailboxDirectory);

// The Help button of "Filters Setup" calls this with topic 39; the main window installs
// its help window here. Without one, Help does nothing.
void setFiltersDialogHelpHandler(std::function<void(QWidget *dialog, int topic)> handler);

// The text shown when a filter word would begin with a space.
QString filterSpaceMessage();

class TFiltersForm : public QDialog
{
    Q_OBJECT

public:
    // Reads the settings (LoadSettings) for the catalogue and shows the first user
    // mailbox's filters.
    TFiltersForm(const QString &mailboxDirectory, QWidget *parent = nullptr);

    // The filter file being edited; empty when there is no user mailbox.
    QString FilterFileName() const { return m_filterFileName; }

    void MailBoxNamesChange(int row);
    void FiltersListClick();
    void AddBtnClick();
    void DeleteBtnClick();
    void UpdateBtnClick();

    QComboBox *MailBoxNames = nullptr;
    QListWidget *FiltersList = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *AddBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QPushButton *UpdateBtn = nullptr;
    QCheckBox *UseFiltersCB = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *HelpBtn = nullptr;

private:
    int selectedRow() const;
    void insertSorted(const QString &word);
    void clearSelection();
    void loadList();
    bool saveList();
    bool beginsWithSpace(const QString &text);

    QString m_mailboxDirectory;
    QStringList m_keys; // file keys of the rows of MailBoxNames
    QString m_filterFileName;
    bool m_quiet = false; // the list is being changed by the dialog itself
};

class TKillForm1 : public QDialog
{
    Q_OBJECT

public:
    // Loads "KillFile" from mailboxDirectory when it exists.
    TKillForm1(const QString &mailboxDirectory, QWidget *parent = nullptr);

    QString KillFileName() const { return m_killFileName; }
    // The rows of KillListBox, in list order.
    QStringList lines() const;

    void NewClick();
    void AddClick();
    void KillListBoxClick();
    void ModifyClick();
    void DeleteClick();
    void OKClick();

    QLineEdit *Edit1 = nullptr;
    QListWidget *KillListBox = nullptr;
    QPushButton *NewBtn = nullptr;
    QPushButton *AddBtn = nullptr;
    QPushButton *ModifyBtn = nullptr;
    QPushButton *DeleteBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

private:
    int selectedRow() const;
    void selectRow(int row);
    int insertSorted(const QString &line);

    QString m_killFileName;
    bool m_quiet = false;
};
