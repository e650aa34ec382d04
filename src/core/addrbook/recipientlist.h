#pragma once

// Recipient list files (".rcp"): one recipient entry per line, no header. Each of the To, cc
// and Bcc lists of the recipient selection is saved to and loaded from a file of its own.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace RecipientList {

// A line longer than this (in the file's bytes, without its line end) is no recipient entry.
inline constexpr qsizetype MaxLineBytes = 1000;

// The text of a refusal names the file and the line: This is not a recipient list: NAME,
// line N.
inline const QString NotAListText = QStringLiteral("This is not a recipient list: ");

struct LoadResult
{
    bool ok = false;
    // The recipient entries in file order, each once (the first of exact duplicates stays).
    QStringList lines;
    // Why the file was refused or could not be read; empty when ok.
    QString error;
    // The 1-based line that made the file no recipient list; 0 for a read failure.
    int badLine = 0;
};

// Whether text is a recipient entry: an address, optionally followed by "|" and the name.
// The address has a local part and a domain around one "@" and holds no white space,
// control character or angle bracket; the name holds no control character.
bool isRecipientEntry(const QString &text);

// The entries of a file's bytes: UTF-8 (a leading byte order mark dropped), or
// Windows-1252 when the bytes are not valid UTF-8; lines end in CR LF, CR or LF, and empty
// lines are skipped. A line with a NUL or another control character, one longer than
// MaxLineBytes, or one that is no recipient entry refuses the whole file; fileName goes
// into the message.
LoadResult parse(QByteArrayView bytes, const QString &fileName);

// Reads and parses the file the user chose (a link is followed). A file that cannot be
// read gives the system's reason.
LoadResult load(const QString &path);

// The file's bytes: each entry in UTF-8, followed by CR LF.
QByteArray format(const QStringList &lines);

// Replaces the file the user chose with the entries, atomically: a crash or a full disk
// leaves the old file as it was. A link is followed and the file keeps its permissions.
// Asking before replacing an existing file is the caller's part. False with a message naming
// the file and the reason in error when it could not be written.
bool save(const QString &path, const QStringList &lines, QString *error = nullptr);

} // namespace RecipientList

// The three recipient lists of the recipient selection, To, cc and Bcc (tags 1, 2, 3). A
// recipient entry stands in at most one of them.
struct TRecipientLists
{
    enum Tag
    {
        To = 1,
        Cc = 2,
        Bcc = 3
    };

    QStringList lists[3];

    QStringList &list(int tag) { return lists[tag - 1]; }
    const QStringList &list(int tag) const { return lists[tag - 1]; }

    // Replaces the list of tag with the loaded entries (as RecipientList::load gives them,
    // each once). As with the list buttons, the latest choice decides where an entry
    // stands: an entry of the file that stands in one of the other two lists leaves it.
    void replaceWithLoaded(int tag, const QStringList &loaded);
};
