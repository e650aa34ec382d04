#pragma once

// Runs the message encoder for tests: its whole output with the events it raised, with a
// fixed date and fixed random numbers, and the messages of hard cases shared by the tests.

#include "core/mime/messageencoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>

namespace EncoderKit {

// Tuesday 22 December 2026, 14:05:09 at UTC+01:00.
inline QDateTime fixedDate()
{
    return QDateTime(QDate(2026, 12, 22), QTime(14, 5, 9), QTimeZone(3600));
}

struct Run
{
    QByteArray data; // every piece, in order
    QList<QPair<MessageEncoder::Event, QString>> events;
    qsizetype largestPiece = 0;
    int pieces = 0;
    bool failed = false;
    QString error;
    QByteArray boundary;
    TOutgoingMessage sent; // the message() after the run
};

// Counting random numbers from start, so that the boundary and the Message-ID are known.
inline MessageEncoder::Random counter(quint32 start = 0x10)
{
    return [n = start]() mutable { return n++; };
}

inline Run run(const TOutgoingMessage &message, MessageEncoder::Feed feed = {},
    MessageEncoder::Random random = counter())
{
    Run r;
    MessageEncoder enc(
        message,
        [&r](MessageEncoder::Event e, const QString &info) {
            r.events.append({ e, info });
        },
        std::move(feed));
    enc.setDate(fixedDate());
    enc.setRandom(std::move(random));
    for (;;) {
        const QByteArray piece = enc.next();
        if (piece.isEmpty())
            break;
        ++r.pieces;
        r.largestPiece = qMax(r.largestPiece, piece.size());
        r.data += piece;
    }
    r.failed = enc.failed();
    r.error = enc.errorString();
    r.boundary = enc.boundary();
    r.sent = enc.message();
    return r;
}

// A file of bytes in dir; its full path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

// LF alone becomes CR LF: what a text part's bytes are on arrival.
QByteArray canonicalLines(const QByteArray &bytes);

// A hard case: the message, and what a receiver must get from it.
struct Case
{
    QString name;
    TOutgoingMessage message;
    QString text; // the text as a receiver reads it, lines ended by "\n"
    QList<QByteArray> attachmentBytes; // as they must arrive
    QStringList attachmentNames;
};

// The table of hard cases, their files made in dir.
QList<Case> hardCases(const QTemporaryDir &dir);

} // namespace EncoderKit
