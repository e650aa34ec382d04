#pragma once

// The stored text form of a display font: "colour|height|face|pitch|ppi|size|BIUS".

#include <QFont>
#include <QString>

// `colour` is the stored 32-bit colour value (0x00BBGGRR, or negative for a
// system colour); QFont has no colour, so callers that keep one pass it along.
QString FontToString(const QFont &font, int colour = 0);

// Changes `font` from `text`. An empty text, or one whose numeric fields do not
// parse, leaves the font (and *colour) unchanged and returns false.
bool StringToFont(const QString &text, QFont &font, int *colour = nullptr);
