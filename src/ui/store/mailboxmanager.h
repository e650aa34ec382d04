#pragma once

// TMailBoxManager: the Mailbox Manager child window that lists, adds, renames, deletes and opens
// mailboxes.

#include "ui/main/childwindow.h"

#include <QWidget>
#include <functional>

namespace MailBoxCatalogue {
struct Result;
}

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TNMailBox;
struct TSettings;

// One at most, made by the main window in one of two appearances: in full
// (the edit panel along the bottom shown) or as a plain list of mailboxes.
// Its changes take effect and are saved at once, so OK and Cancel both only
// close it. Its place is stored under "MailBoxManager" when it closes.
class TMailBoxManager : public QWidget, public MailboxManagerCommands
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 30;
    static QString windowName() { return QStringLiteral("MailBoxManager"); }

    // `openMailbox` opens (or brings forward) the window of a mailbox number.
    // `saveSettings` writes `settings` to the store after every change.
    TMailBoxManager(TNMailBox *store, TSettings &settings, std::function<void(int)> openMailbox,
        std::function<void()> saveSettings, QWidget *parent = nullptr);

    bool editPanelVisible() const override;
    void setEditPanelVisible(bool visible) override;

    // The window's minimum size (the MDI frame included).
    static QSize minimumTrackingSize() { return QSize(200, 160); }
    QSize minimumSizeHint() const override;

    void MbxListClick();
    void MbxListDblClick();
    void OpenBtnClick();
    void AddMailBoxClick();
    void DeleteMailBoxClick();
    void ChangeMailBoxClick();

    QListWidget *MbxList = nullptr;
    QFrame *Panel2 = nullptr;
    QPushButton *AddMailBox = nullptr;
    QPushButton *DeleteMailBox = nullptr;
    QPushButton *ChangeMailBox = nullptr;
    QPushButton *OpenBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *Cancel = nullptr;
    QLineEdit *EditFilename = nullptr;
    QLineEdit *EditDescription = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int selectedRow() const;
    void fillList();
    void showMessage(const QString &text);
    // Shows why the catalogue refused a change (when it says so); true when it did.
    bool refused(const MailBoxCatalogue::Result &result);
    void saveSettings();

    TNMailBox *m_store;
    TSettings &m_settings;
    std::function<void(int)> m_openMailbox;
    std::function<void()> m_saveSettings;
};
