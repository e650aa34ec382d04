#pragma once

// UTF-8 byte helpers: cutting text to a byte capacity between two characters, validation.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace Utf8 {

// A continuation byte (10xxxxxx) is never the first byte of a character.
constexpr bool isContinuation(char c)
{
    return (quint8(c) & 0xC0) == 0x80;
}

// How many bytes of bytes to keep so that at most capacity remain and no character is
// split: bytes.size() when it fits, else capacity stepped back over continuation bytes to
// the start of the character that does not fit.
qsizetype cutPoint(QByteArrayView bytes, qsizetype capacity);

// bytes cut to at most capacity bytes between two characters.
QByteArray cutBytes(QByteArrayView bytes, qsizetype capacity);

// The longest prefix of text whose UTF-8 form has at most capacity bytes.
QByteArray cut(const QString &text, qsizetype capacity);

// Whether the UTF-8 form of text has at most capacity bytes, so it is stored uncut.
bool fits(const QString &text, qsizetype capacity);

// The length of the well-formed UTF-8 sequence (RFC 3629 section 4) that starts bytes,
// 1 to 4, or 0 when bytes is empty or starts with an ill-formed one (a stray continuation,
// an overlong form, a surrogate, a value past U+10FFFF, a sequence cut short).
int sequenceLength(QByteArrayView bytes);

// Whether bytes are well-formed UTF-8 all through.
bool isValid(QByteArrayView bytes);

// bytes as text, a leading U+FEFF kept as a character (QString::fromUtf8 drops it, which
// turns a name that is only that character into an empty one).
QString toString(QByteArrayView bytes);

// bytes as text when they are UTF-8, else each byte as its Latin-1 character, so that a server
// line in an old 8-bit character set is still shown rather than turned into U+FFFD.
QString textOrLatin1(QByteArrayView bytes);

} // namespace Utf8
