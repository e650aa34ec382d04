#pragma once

// Decoding of RFC 2047 encoded words in received header text.

#include <QByteArray>
#include <QByteArrayView>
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

} // namespace EncodedWords
