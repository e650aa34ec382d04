#pragma once

// The word list files of the mailbox folder, filter files (*name*.fil) and "KillFile",
// and the letter-case rule by which their words match.

#include <QString>
#include <QStringList>

// mailboxDirectory + fileKey + ".fil": the filter words of the mailbox with that file key.
QString filterFileName(const QString &mailboxDirectory, const QString &fileKey);
// mailboxDirectory + "KillFile".
QString killFileName(const QString &mailboxDirectory);

// Both files are UTF-8 text, one word per line, each line ended by CR LF. Words match
// without regard to letter case in every script, not only A to Z: both sides are taken
// in upper case and then case-folded, so "MÜLLER" finds "Müller", "STRASSE" finds
// "Straße" and "ΣΟΦΊΑ" finds "σοφία".
namespace WordList {

// The lines of a list file; a missing or unreadable file reads as an empty list. Lines
// end at CR LF, CR or LF; a final line break starts no further line; a leading UTF-8
// byte order mark is dropped.
QStringList read(const QString &path);
// Replaces the file with the lines: written to a temporary file, flushed to disk and
// renamed over the old one, so a crash leaves the old list or the new one.
bool write(const QString &path, const QStringList &lines, QString *error = nullptr);

// The form in which words are compared.
QString matchKey(const QString &text);
// Whether word occurs in text, ignoring letter case. An empty word occurs nowhere.
bool contains(const QString &text, const QString &word);
// Whether a and b are the same word, ignoring letter case.
bool equal(const QString &a, const QString &b);
// The order of the sorted lists of the setup dialogs: the default locale's collation
// ignoring letter case, then matchKey code point by code point.
int compare(const QString &a, const QString &b);
// Where word goes in a list sorted by compare: after the words that compare equal to it.
qsizetype sortedPosition(const QStringList &sorted, const QString &word);
// The words sorted by compare; words that compare equal keep their order.
QStringList sorted(QStringList words);

} // namespace WordList
