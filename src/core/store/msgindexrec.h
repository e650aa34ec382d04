#pragma once

// The 267-byte index record TMsgIndexRec of a mailbox's .idx file and its byte codec.

#include "core/base/recordcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One message record (record N >= 1 of an index). Text fields are UTF-8 on
// disk, cut at the last whole character that fits the field's capacity.
struct TMsgIndexRec
{
    QString From; // capacity 80 bytes
    QString To; // capacity 80
    QString Subject; // capacity 40
    QString Date; // capacity 40
    qint32 Size = 0; // bytes in the .mbx, the terminating zero included
    qint32 Lines = 0;
    qint32 Offset = 0; // position of the first byte in the .mbx
    qint32 AttachStart = 0; // first attachment record, 0 = none
    qint32 AttachEnd = 0;
    qint16 Part = 0;
    char Flag = 0;

    bool operator==(const TMsgIndexRec &) const = default;
};

// The counters of record 0. Its other bytes are not significant; writers of
// the header keep whatever they found there (zeros in a new index).
struct TMailBoxHeader
{
    qint32 BoxSize = 0; // bytes written to the .mbx: live messages plus waste
    qint32 Waste = 0; // bytes of deleted messages still in the .mbx
    qint32 EndOffset = 0; // where the next message is appended
    qint16 Count = 0; // number of messages

    bool operator==(const TMailBoxHeader &) const = default;
};

namespace MsgIndexRec {

inline constexpr int RecordSize = 267;

// A string of capacity C takes C + 1 bytes: the length byte, then C bytes.
inline constexpr int FromOffset = 0;
inline constexpr int FromCapacity = 80;
inline constexpr int ToOffset = 81;
inline constexpr int ToCapacity = 80;
inline constexpr int SubjectOffset = 162;
inline constexpr int SubjectCapacity = 40;
inline constexpr int DateOffset = 203;
inline constexpr int DateCapacity = 40;
// Signed little-endian integers; the header names are those of record 0.
inline constexpr int SizeOffset = 244; // header: BoxSize
inline constexpr int LinesOffset = 248; // header: Waste
inline constexpr int OffsetOffset = 252; // header: EndOffset
inline constexpr int AttachStartOffset = 256; // 32-bit
inline constexpr int AttachEndOffset = 260; // 32-bit
inline constexpr int PartOffset = 264; // 16-bit; header: Count
inline constexpr int FlagOffset = 266; // one character

inline constexpr int BoxSizeOffset = SizeOffset;
inline constexpr int WasteOffset = LinesOffset;
inline constexpr int EndOffsetOffset = OffsetOffset;
inline constexpr int CountOffset = PartOffset;

// Limits that follow from the field widths.
inline constexpr int MaxMessages = 32767;
inline constexpr qint64 MaxBoxSize = 0x7fffffff;

// The record's bytes; the bytes after each text are zeros.
QByteArray encode(const TMsgIndexRec &rec);
void encodeInto(const TMsgIndexRec &rec, char *record);

// Reads a record from the first RecordSize bytes of data (false when shorter).
// A length byte above its capacity is clamped; when problems is given, each
// such oddity is added as a short text naming the field, for checking tools.
bool decode(QByteArrayView data, TMsgIndexRec &rec, QStringList *problems = nullptr);

// A header record of zeros but for the counters.
QByteArray encodeHeader(const TMailBoxHeader &header);
// Writes the counters into an existing record, keeping its other bytes.
void writeHeaderInto(const TMailBoxHeader &header, char *record);
bool decodeHeader(QByteArrayView data, TMailBoxHeader &header);

} // namespace MsgIndexRec
