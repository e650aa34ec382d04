/*
 * Lets the user choose a target mailbox from a list of descriptions in a modal dialog and hands
 * the choice back as a number. pick() fills the list and runs the dialog; OK and a double click
 * both end it as accepted, and both need a selected row first. pickedMailboxNumber() then turns
 * the selected row into a number counted from 1, which leaves 0 free to mean no choice.
 */
#include "ui/store/transferform.h"

#include "ui/main/decorations.h"
#include "ui/main/helpwindow.h"
#include "ui/main/hints.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TTransferForm::TTransferForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("File Message(s)"));
    setObjectName(QStringLiteral("TransferForm"));
    SetHelpContext(this, HelpContext);
    Mailboxes = new QListWidget(this);
    Mailboxes->setObjectName(QStringLiteral("Mailboxes"));
    Mailboxes->setSelectionMode(QAbstractItemView::SingleSelection);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    // Enter also goes through OkBtnClick, so it does nothing while no row is selected.
    OkBtn->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    SetHint(BitBtn2, QStringLiteral("| Cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Mailboxes, 1);
    layout->addLayout(buttons);
    resize(260, 280);

    connect(OkBtn, &QPushButton::clicked, this, &TTransferForm::OkBtnClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Mailboxes, &QListWidget::itemDoubleClicked, this, &TTransferForm::MailboxesDblClick);
}

int TTransferForm::pick(const QStringList &descriptions, QWidget *parent)
{
    TTransferForm dialog(parent);
    dialog.Mailboxes->addItems(descriptions);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return dialog.pickedMailboxNumber();
}

// Until the dialog has ended, result() is still 0 (Rejected), so this gives 0 even with a row
// selected.
int TTransferForm::pickedMailboxNumber() const
{
    if (result() != QDialog::Accepted)
        return 0;
    const QList<QListWidgetItem *> selected = Mailboxes->selectedItems();
    // The first description, row 0, gives 1; row 4 gives 5.
    return selected.isEmpty() ? 0 : Mailboxes->row(selected.first()) + 1;
}

void TTransferForm::OkBtnClick()
{
    if (!Mailboxes->selectedItems().isEmpty())
        accept();
}

void TTransferForm::MailboxesDblClick()
{
    // itemDoubleClicked comes only for a row, never for the empty area below.
    if (!Mailboxes->selectedItems().isEmpty())
        accept();
}

void TTransferForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen rather than on the window that opened it.
    CentreOnScreen(this);
}
