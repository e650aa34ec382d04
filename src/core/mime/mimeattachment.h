#pragma once

// The description of one attachment, as the decoder finds it in a received message and as the
// attachment store records it.

#include <QString>
#include <QtGlobal>

// One attachment: a part decoded out of a received message into a file of the
// store (Owned true), or a user's file attached to an outgoing message.
struct TMIMEAttachment
{
    QString FileName;
    QString ContentType;
    QString Disposition;
    QString Description;
    qint32 Size = 0; // bytes of data
    QString ContentID;
    QString Location; // full path of the data file
    bool Owned = false; // the store created the data file and may delete it

    bool operator==(const TMIMEAttachment &) const = default;
};
