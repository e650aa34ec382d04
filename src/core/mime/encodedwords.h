#pragma once

// RFC 2047 encoded words: decoding them in received header text, making them for sent headers.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace EncodedWords {

// Decodes every encoded word "=?charset?B|Q?text?=" (either letter case) of
// raw header text on its own, converts it from its charset to UTF-8, and drops
// the white space between two adjacent encoded words (RFC 2047 section 6.2;
// adjacent words of one charset are joined before conversion, so a character
// split across them survives). Malformed words stay as they stand. Text
// outside encoded words is read as UTF-8 when valid, else as Windows-1252.
// CR, LF and NUL in the result become spaces, so a decoded value is always
// one line.
QString decode(QByteArrayView raw);

// The bytes an encoded word's text stands for, false when malformed.
bool decodeWordText(char encoding, QByteArrayView text, QByteArray &out);

// The UTF-8 text as encoded words "=?UTF-8?Q?...?=" or "=?UTF-8?B?...?=" (whichever form is
// shorter for the whole text), each of at most MaxWordLength characters and split between
// whole characters (RFC 2047 sections 2 and 5). A Q word writes only letters, digits and
// "!*+-/" as they are and a space as "_", so the words may stand in a phrase as well as in
// unstructured text. Put white space between them; a decoder drops it. The first word may be
// held shorter (to fit the rest of a line that has begun); it is never shorter than 20.
constexpr qsizetype MaxWordLength = 75;
QList<QByteArray> encode(QByteArrayView utf8, qsizetype firstWordLength = MaxWordLength);

} // namespace EncodedWords
