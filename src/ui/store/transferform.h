#pragma once

// TTransferForm: the modal "File Message(s)" picker of a target mailbox.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

// Shows the catalogue's descriptions; ends with OK only with a row selected.
class TTransferForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 33;

    explicit TTransferForm(QWidget *parent = nullptr);

    // Fills the list (the descriptions of all catalogue lines, in order), shows
    // the dialog and returns the picked mailbox number (row + 1); 0 on Cancel.
    static int pick(const QStringList &descriptions, QWidget *parent = nullptr);

    // The picked mailbox number once the dialog ended with OK, else 0.
    int pickedMailboxNumber() const;

    void OkBtnClick();
    void MailboxesDblClick();

    QListWidget *Mailboxes = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
