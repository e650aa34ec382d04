#pragma once

// A checksum of every file below a folder, to show that a step changed nothing there.

#include <QString>
#include <QStringList>

// One "path sha256" line per file below folder (hidden ones and sub-folders included),
// sorted; a file that cannot be read counts as "<unreadable>".
QStringList folderDigest(const QString &folder);
