#pragma once

// "Filters Setup" (TFiltersForm): the filter words of the user's mailboxes and the
// UseFilters switch; "Kill File Setup" (TKillFileForm): the kill list.

#include "ui/main/helpwindow.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class MailSession;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// MailboxFilters1Click: reads the settings, shows "Filters Setup" modally and, when it
// closes with OK, stores the "Use mailbox filters when retrieving mail" box as
// UseFilters (saveSettings). Word changes reach the filter files (in the session's mailbox
// folder) at once, however the dialog closes. Help shows topic 39 through `help`. True on OK.
bool runFiltersDialog(MailSession &session, QWidget *parent, const HelpHandler &help = {});

// KillList1Click: shows "Kill File Setup" modally; OK writes the list to "KillFile"
// in mailboxDirectory, Cancel writes nothing. True on OK.
bool runKillFileDialog(QWidget *parent, const QString &mailboxDirectory);

// The text shown when a filter word would begin with a space.
QString filterSpaceMessage();

class TFiltersForm : public QDialog
{
    Q_OBJECT

public:
    // Reads the settings (loadSettings) for the catalogue and shows the first user
    // mailbox's filters, kept in the session's mailbox folder.
    explicit TFiltersForm(MailSession &session, QWidget *parent = nullptr);

    // Help shows topic 39 through `handler`; without one, Help does nothing.
    void setHelpHandler(HelpHandler handler) { m_help = std::move(handler); }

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
    HelpHandler m_help;
    QStringList m_keys; // file keys of the rows of MailBoxNames
    QString m_filterFileName;
    bool m_quiet = false; // the list is being changed by the dialog itself
};

class TKillFileForm : public QDialog
{
    Q_OBJECT

public:
    // Loads "KillFile" from mailboxDirectory when it exists.
    TKillFileForm(const QString &mailboxDirectory, QWidget *parent = nullptr);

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int selectedRow() const;
    void selectRow(int row);
    int insertSorted(const QString &line);

    QString m_killFileName;
    bool m_quiet = false;
};
