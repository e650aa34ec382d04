#pragma once

// The whole check of a program folder's mail store: every mailbox, the catalogue and "attach.idx".

#include "core/store/mailboxcheck.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace FolderCheck {

struct Report
{
    QString mailBoxDir; // ends in "/"
    QString attachDir; // ends in "/"; empty when the folder has none
    QStringList catalogue; // file names from the settings, in order (empty when unknown)
    bool catalogueFound = false;
    int mailBoxes = 0;
    int messages = 0;
    int attachments = -1; // Count of "attach.idx"; -1 when not checked
    // Problem.file is relative to the program folder ("mailbox/m0.idx").
    QList<MailBoxCheck::Problem> problems;
};

// The catalogue's file names from the settings file of programFolder
// (section "Mailboxes"); false when there is no settings file.
bool readCatalogue(const QString &programFolder, QStringList *names);

// Checks folder (a program folder holding "mailbox" and maybe "attach", or
// a mailbox folder itself). catalogue: file names to expect; nullptr reads
// them from the settings, when there are any.
Report checkFolder(const QString &folder, const QStringList *catalogue = nullptr);

// Checks "attach.idx" in attachDir (ends in "/"): the index as checkAttachmentIndex does,
// and the data file "a" + N of every record that the store owns. Returns Count, or -1 when
// the index is unusable.
int checkAttachments(const QString &attachDir, QList<MailBoxCheck::Problem> &problems);

// Checks the bytes of an "attach.idx" by themselves: the header, Count against the file's
// length and each counted record's fields (problems name the file "attach.idx"). Returns
// Count, or -1 when the file has no usable Count (shorter than a header, negative).
int checkAttachmentIndex(QByteArrayView data, QList<MailBoxCheck::Problem> &problems);

} // namespace FolderCheck
