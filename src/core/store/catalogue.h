#pragma once

// The mailbox catalogue's rules and changes (add, rename, delete a mailbox), kept in both copies.

#include <QString>
#include <QStringList>

class TNMailBox;
struct TSettings;

namespace MailBoxCatalogue {

// The four primary mailboxes are catalogue lines 1 to 4 and cannot be deleted.
inline constexpr int PrimaryMailBoxes = 4;
inline constexpr int MaxFileNameLength = 8;
inline constexpr int MaxDescriptionLength = 80;
// The manager's list reads up to this many characters of a description.
inline constexpr int ListDescriptionLength = 999;

// The program's texts.
QString fillInBothFieldsText(); // "You must fill in both the file name and description fields."
QString fileExistsText(
    const QString &fileName); // "A file with the name " + name + " already exists"
QString cannotDeletePrimaryText(); // "You cannot delete the primary mailboxes."
QString confirmDeleteText(); // "Are you sure you want to delete the selected mailbox? ..."
QString fillInDescriptionText(); // "You must fill in the description field."
QString descriptionInUseText(const QString &description); // "A mailbox with the description ..."
QString reservedFileNameText(const QString &fileName);
QString invalidFileNameText();

// "m0=Messages Received", "m1=Messages Sent", "m2=Trash Can", "m3=Pending Messages".
QStringList defaultCatalogue();
// LastMailbox right after the default catalogue is made.
inline constexpr int DefaultLastMailbox = 3;

// The text before the first "=" (empty when there is none) and the text after
// it, at most maxLength characters.
QString lineFileName(const QString &line);
QString lineDescription(const QString &line, int maxLength = ListDescriptionLength);
QStringList descriptions(const QStringList &catalogue, int maxLength = ListDescriptionLength);

// 1 to 8 of "A"-"Z", "a"-"z", "0"-"9", "-", "_".
bool isValidFileName(const QString &name);
// Whether the file name field takes this character (backspace is handled by the field).
bool acceptsFileNameCharacter(QChar c);
// What the file name field keeps of a typed or pasted text: "a.b c" gives "abc".
QString filterFileName(const QString &typed);
// Names of the store's own files: "temp" (temp.idx) and "sjgafhge" (compaction).
bool isReservedFileName(const QString &name);
// Whether dir holds name + ".mbx" in any letter case.
bool messageFileExists(const QString &dir, const QString &name);

// The outcome of a change: ok, or the message to show (empty when the
// request was simply not applicable, e.g. no row selected).
struct Result
{
    bool ok = false;
    QString message;
};

// Each change updates settings.Mailboxes, store.MailBoxes() and
// settings.LastMailbox together; the caller saves the settings right after an
// ok result so that the stored catalogue matches memory. File steps that
// fail throw StoreError; the catalogue then is as it was.

// Creates the mailbox's files and appends "name=description" as the last
// line; its number is then the number of lines.
Result addMailBox(
    TSettings &settings, TNMailBox &store, const QString &fileName, const QString &description);
// Removes catalogue line number (1-based, 5 and up) and its .mbx and .idx
// files; the numbers after it go down by one. Ask the user first.
Result deleteMailBox(TSettings &settings, TNMailBox &store, int number);
// Gives catalogue line number a new description; file name and number stay.
Result changeDescription(
    TSettings &settings, TNMailBox &store, int number, const QString &description);

} // namespace MailBoxCatalogue
