#pragma once

// Splitting a written address ("Name <addr>", "addr (Name)", "addr") into its parts.

#include <QString>

struct SplitAddressResult
{
    QString address;
    QString name;
};

SplitAddressResult SplitAddress(const QString &text);
void SplitAddress(const QString &text, QString &address, QString &name);
