#pragma once

// TAddEdit: the dialog in which one address book entry is typed or changed.

#include "core/addrbook/addressentry.h"
#include "ui/setup/setupdialogbase.h"

class QLineEdit;

// Modal, centred on the screen; the caller sets the caption. OK checks the fields (a message
// box names the first problem and the dialog stays open); Cancel changes nothing.
class TAddEdit : public TSetupDialog
{
    Q_OBJECT

public:
    explicit TAddEdit(const QString &caption, QWidget *parent = nullptr);

    // The six fields from an entry, and the entry the fields make (each cut to its capacity).
    void setEntry(const TAddressEntry &entry);
    TAddressEntry entry() const;

    void OkBtnClick();

    QLineEdit *LastEdt = nullptr;
    QLineEdit *FirstEdt = nullptr;
    QLineEdit *OrgEdt = nullptr;
    QLineEdit *HomeEdt = nullptr;
    QLineEdit *WorkEdt = nullptr;
    QLineEdit *NickEdt = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

private:
    // The first check that the name field fails, or nothing.
    bool checkName(QLineEdit *field, const QString &missing, const QString &noLetter);
    void refuse(QLineEdit *field, const QString &text);
};
