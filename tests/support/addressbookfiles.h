#pragma once

// Address book entries and "address.bk" files for the tests of the book and its windows.

#include "core/addrbook/addressbook.h"

#include <QDir>
#include <QFile>
#include <QList>

inline TAddressEntry person(const char *last, const char *first, const char *home = "",
    const char *work = "", const char *org = "", const char *nick = "")
{
    TAddressEntry e;
    e.LastName = QString::fromUtf8(last);
    e.FirstName = QString::fromUtf8(first);
    e.HomeEMail = QString::fromUtf8(home);
    e.WorkEMail = QString::fromUtf8(work);
    e.Organization = QString::fromUtf8(org);
    e.Nickname = QString::fromUtf8(nick);
    return e;
}

// Writes "address.bk" in folder as the program keeps it: one record per entry, in order.
inline bool writeBookFile(const QString &folder, const QList<TAddressEntry> &entries)
{
    QByteArray bytes;
    for (const TAddressEntry &e : entries)
        bytes += AddressEntryCodec::encode(e);
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(TAddressBook::FileName));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The entries "address.bk" in folder holds, read by a book of its own.
inline QList<TAddressEntry> readBookFile(const QString &folder)
{
    TAddressBook book;
    book.setDirectory(folder);
    QList<TAddressEntry> list;
    for (int i = 1; i <= book.NumEntries(); ++i)
        list << book.GetEntry(i);
    return list;
}
