#pragma once

// Small helpers of the address book tests.

#include "core/addrbook/addressentry.h"

#include <QString>

// An entry with names and addresses; the other fields empty.
inline TAddressEntry entry(
    const QString &first, const QString &last, const QString &home, const QString &work = {})
{
    TAddressEntry e;
    e.FirstName = first;
    e.LastName = last;
    e.HomeEMail = home;
    e.WorkEMail = work;
    return e;
}
