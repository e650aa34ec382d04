#pragma once

// Reading a stored header block back (the lines BuildHeaderBlock writes): the recipients, the
// subject and the text that sending a pending message needs.

#include "core/mime/outgoingmessage.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ParsedHeaderBlock
{
    // Each "To: ", "cc: " and "Bcc: " line (exact letters) of the block, in order; a line
    // without an address in it names its recipient by the text alone.
    QList<TRecipient> to;
    QList<TRecipient> cc;
    QList<TRecipient> bcc;
    // The text after the first "Subject: " line; empty when there is none.
    QString subject;
    // The lines after the first empty line; none when the block has no empty line.
    QStringList text;
};

// The header block is the lines before the first empty line, which belongs to neither part.
ParsedHeaderBlock ParseHeaderBlock(const QStringList &lines);
