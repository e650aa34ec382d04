/*
 * Turns the settings into the account records that a mail check works through. The main account's
 * fields are first copied into the entry type of the extra accounts, so a single routine fills
 * every record, and the list is built by calling it once per account number.
 */
#include "core/workflow/receiveaccounts.h"

#include "core/settings/settings.h"

QString UIDLFileNameFor(int account)
{
    if (account <= 0)
        return QStringLiteral("uidl.lst");
    return QStringLiteral("uidl%1.lst").arg(account);
}

namespace {

quint16 portOf(int port)
{
    // Tested before the cast, which would wrap: 70000 would become 4464. As it is, 0, -1 and 70000
    // all give 110.
    return port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(110);
}

// The main account keeps its fields under other names; as an entry it shares one path with the
// extra accounts.
TMultiPOPEntry mainAccountEntry(const TSettings &settings)
{
    TMultiPOPEntry e;
    e.Server = settings.POP3Server;
    e.UserID = settings.ID;
    e.Password = settings.POP3Password;
    e.Port = settings.POP3Port;
    e.Use = true;
    e.DeleteFromHost = settings.DeleteFromHost;
    e.Security = settings.POP3Security;
    return e;
}

} // namespace

TReceiveAccount ReceiveAccountFor(const TSettings &settings, int number)
{
    // A number above 0 goes to MultiPOP unchecked here, so callers keep it within 1 to
    // TMultiPOPList::Count.
    const TMultiPOPEntry entry
        = number <= 0 ? mainAccountEntry(settings) : settings.MultiPOP[number];
    TReceiveAccount a;
    a.Number = number <= 0 ? 0 : number;
    a.Server = entry.Server;
    a.Port = portOf(entry.Port);
    a.UserID = entry.UserID;
    a.Password = entry.Password;
    a.DeleteFromHost = entry.DeleteFromHost;
    a.Security = entry.Security;
    a.UIDLFileName = UIDLFileNameFor(number);
    return a;
}

QList<TReceiveAccount> ReceiveAccounts(const TSettings &settings)
{
    QList<TReceiveAccount> accounts { ReceiveAccountFor(settings, 0) };
    for (int i = 1; i <= TMultiPOPList::Count; ++i) {
        if (settings.MultiPOP[i].Use)
            accounts.append(ReceiveAccountFor(settings, i));
    }
    return accounts;
}
