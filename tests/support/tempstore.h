#pragma once

// A mailbox store over a mailbox folder of its own in a fresh temporary folder, and the
// catalogues the tests give it.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TNMailBox;

// The four primary mailboxes as a first start writes them: "m0=Messages Received",
// "m1=Messages Sent", "m2=Trash Can", "m3=Pending Messages".
QStringList primaryCatalogue();
// The primary mailboxes and "work=Work mail" as mailbox 5.
QStringList workCatalogue();

// The subjects of mailbox `box` of the store, in message order.
QStringList subjectsOf(TNMailBox &store, int box);

struct TempStore
{
    explicit TempStore(const QStringList &catalogue = primaryCatalogue());
    ~TempStore();
    TempStore(const TempStore &) = delete;
    TempStore &operator=(const TempStore &) = delete;

    QTemporaryDir tmp;
    QStringList catalogue;
    QString dir; // the mailbox folder, "<tmp>/home/mailbox/"
    std::unique_ptr<TNMailBox> store;

    QString home() const; // "<tmp>/home", the folder above the mailbox folder
    // A new store over the same files, as at the next start.
    void reopen();
    // The subjects of mailbox `box` in message order.
    QStringList subjects(int box);
};
