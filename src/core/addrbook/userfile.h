#pragma once

// Files the user picks for the address book (recipient lists, vCard and CSV exchange): read
// whole, written atomically through a link as an editor would.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace AddressBookFile {

// The whole file; false with "Could not read the file "path": reason" in error.
bool read(const QString &path, QByteArray &bytes, QString *error);

// Replaces the file with data: a temporary file beside it, flushed, renamed over it, so a
// crash or a full disk leaves the old file. A link is followed and a replaced file keeps its
// permissions. False with the reason in error.
bool write(const QString &path, QByteArrayView data, QString *error);

} // namespace AddressBookFile
