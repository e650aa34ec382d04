/*
 * Builds a mailbox store over files that outlive it, so that a test can drop the store, open
 * another and compare subjects.
 */
#include "tempstore.h"

#include "core/store/mailbox.h"

QStringList primaryCatalogue()
{
    return { QStringLiteral("m0=Messages Received"), QStringLiteral("m1=Messages Sent"),
        QStringLiteral("m2=Trash Can"), QStringLiteral("m3=Pending Messages") };
}

QStringList workCatalogue()
{
    return primaryCatalogue() + QStringList { QStringLiteral("work=Work mail") };
}

QStringList subjectsOf(TNMailBox &store, int box)
{
    QStringList out;
    // The store's current mailbox and message number stay changed afterwards.
    store.setCurrentMailBoxNumber(box);
    for (int k = 1; k <= store.CurrentMailBoxMessages(); ++k) {
        store.setMsg_Number(k);
        out.append(store.Msg_Subject());
    }
    return out;
}

TempStore::TempStore(const QStringList &catalogue) : catalogue(catalogue)
{
    dir = home() + QStringLiteral("/mailbox/");
    reopen();
}

// Defined here, where TNMailBox is complete, as unique_ptr needs to delete it.
TempStore::~TempStore() = default;

QString TempStore::home() const
{
    return tmp.path() + QStringLiteral("/home");
}

void TempStore::reopen()
{
    // Assignment alone would build the new store while the old one still lived.
    store.reset();
    store = std::make_unique<TNMailBox>();
    store->setMailBoxes(catalogue);
    store->setMailBoxDirectory(dir);
}

QStringList TempStore::subjects(int box)
{
    return subjectsOf(*store, box);
}
