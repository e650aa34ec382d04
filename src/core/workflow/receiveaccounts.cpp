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
    return port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(110);
}

} // namespace

TReceiveAccount ReceiveAccountFor(const TSettings &settings, int number)
{
    TReceiveAccount a;
    a.Number = number;
    a.UIDLFileName = UIDLFileNameFor(number);
    if (number <= 0) {
        a.Number = 0;
        a.Server = settings.POP3Server;
        a.Port = portOf(settings.POP3Port);
        a.UserID = settings.ID;
        a.Password = settings.POP3Password;
        a.DeleteFromHost = settings.DeleteFromHost;
        a.Security = settings.POP3Security;
        return a;
    }
    const TMultiPOPEntry &entry = settings.MultiPOP[number];
    a.Server = entry.Server;
    a.Port = portOf(entry.Port);
    a.UserID = entry.UserID;
    a.Password = entry.Password;
    a.DeleteFromHost = entry.DeleteFromHost;
    a.Security = entry.Security;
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
