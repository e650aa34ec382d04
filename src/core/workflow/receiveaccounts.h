#pragma once

// The POP3 accounts a mail check goes through, in order, with their identifier files.

#include <QList>
#include <QString>

struct TSettings;

// What one receive pass needs of its account.
struct TReceiveAccount
{
    int Number = 0; // 0: the main account; 1 to 5: the extra accounts ("MultiPOP")
    QString Server;
    quint16 Port = 110;
    QString UserID;
    QString Password; // as stored; empty makes the pass ask for it
    bool DeleteFromHost = true;
    int Security = 0; // TConnectionSecurity
    QString UIDLFileName; // "uidl.lst", "uidl1.lst" .. "uidl5.lst", in the mailbox folder
};

// "uidl.lst" for the main account (0), "uidl" + i + ".lst" for extra account i.
QString UIDLFileNameFor(int account);

// Account `number` (0 main, 1 to 5 extra) as the settings give it, whether in use or not.
TReceiveAccount ReceiveAccountFor(const TSettings &settings, int number);

// The main account, then every extra account whose Use is on, in number order.
QList<TReceiveAccount> ReceiveAccounts(const TSettings &settings);
