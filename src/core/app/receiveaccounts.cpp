/*
 * Turns the settings into the list of accounts to receive from: the main one first, as number 0,
 * then each extra one in use under its slot number. The number also names the identifier file, so
 * a skipped slot does not shift the files of those after it.
 */
#include "core/app/receiveaccounts.h"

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
    // A port out of range falls back to 110, the POP3 port: 0 and 70000 give 110, 995 stays.
    return port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(110);
}

} // namespace

QList<TReceiveAccount> ReceiveAccounts(const TSettings &settings)
{
    QList<TReceiveAccount> accounts;
    TReceiveAccount main;
    main.Number = 0;
    main.Server = settings.POP3Server;
    main.Port = portOf(settings.POP3Port);
    main.UserID = settings.ID;
    main.Password = settings.POP3Password;
    main.DeleteFromHost = settings.DeleteFromHost;
    main.Security = settings.POP3Security;
    main.UIDLFileName = UIDLFileNameFor(0);
    accounts.append(main);
    for (int i = 1; i <= TMultiPOPList::Count; ++i) {
        const TMultiPOPEntry &entry = settings.MultiPOP[i];
        if (!entry.Use)
            continue;
        TReceiveAccount extra;
        extra.Number = i;
        extra.Server = entry.Server;
        extra.Port = portOf(entry.Port);
        extra.UserID = entry.UserID;
        extra.Password = entry.Password;
        extra.DeleteFromHost = entry.DeleteFromHost;
        extra.Security = entry.Security;
        extra.UIDLFileName = UIDLFileNameFor(i);
        accounts.append(extra);
    }
    return accounts;
}
