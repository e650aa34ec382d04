#pragma once

// The 928-byte attachment record of "attach.idx" and its byte codec.

#include "core/base/utf8.h"
#include "core/mime/mimeattachment.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The field capacities, in bytes of UTF-8: FileName 255, ContentType 80, Disposition 30,
// Description 255, ContentID 40, Location 255; a text is cut at the last whole character
// that fits. Size holds Count in the header record.

namespace AttachmentRecord {

inline constexpr int RecordSize = 928;

// Field layout: a string of capacity C takes C + 1 bytes, the length byte first.
inline constexpr int FileNameOffset = 0;
inline constexpr int FileNameCapacity = 255;
inline constexpr int ContentTypeOffset = 256;
inline constexpr int ContentTypeCapacity = 80;
inline constexpr int DispositionOffset = 337;
inline constexpr int DispositionCapacity = 30;
inline constexpr int DescriptionOffset = 368;
inline constexpr int DescriptionCapacity = 255;
inline constexpr int SizeOffset = 624; // signed 32-bit little-endian
inline constexpr int ContentIDOffset = 628;
inline constexpr int ContentIDCapacity = 40;
inline constexpr int LocationOffset = 669;
inline constexpr int LocationCapacity = 255;
inline constexpr int OwnedOffset = 925; // one byte, 0 or 1
inline constexpr int ReservedOffset = 926; // two bytes, written as zeros

// The record's bytes; bytes after each text and the reserved bytes are zeros.
QByteArray encode(const TMIMEAttachment &att);

// Reads a record from the first RecordSize bytes of data (false when shorter).
// A length byte above the capacity is clamped to it; when problems is given,
// each oddity (such a length byte, an Owned byte other than 0 or 1) is added
// as a short text naming the field, for checking tools.
bool decode(QByteArrayView data, TMIMEAttachment &att, QStringList *problems = nullptr);

// The header record 0: only Size is significant and holds Count.
QByteArray encodeHeader(qint32 count);
bool decodeHeader(QByteArrayView data, qint32 &count);

// Whether text fits a field of the given capacity without being cut.
inline bool fits(const QString &text, int capacity)
{
    return Utf8::fits(text, capacity);
}

} // namespace AttachmentRecord
