#include "core/settings/fontstring.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

int screenDotsPerInch()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInchY());
    }
    return 96;
}

// The next field: "|" characters before it are skipped, it runs to the next
// "|" (which stays at the start of the rest) or to the end.
QString takeToken(QStringView &rest)
{
    qsizetype start = 0;
    while (start < rest.size() && rest.at(start) == u'|')
        ++start;
    qsizetype end = rest.indexOf(u'|', start);
    if (end < 0)
        end = rest.size();
    const QString token = rest.mid(start, end - start).toString();
    rest = rest.mid(end);
    return token;
}

} // namespace

QString FontToString(const QFont &font, int colour)
{
    const int ppi = screenDotsPerInch();
    int height;
    int size;
    if (font.pixelSize() > 0) {
        height = -font.pixelSize();
        size = qRound(font.pixelSize() * 72.0 / ppi);
    } else {
        size = qRound(font.pointSizeF());
        height = -qRound(font.pointSizeF() * ppi / 72.0);
    }
    const int pitch = font.fixedPitch() ? 2 : 0;
    const auto flag = [](bool on) { return on ? u'y' : u'n'; };
    return QString::number(colour) + u'|' + QString::number(height) + u'|' + font.family() + u'|'
        + QString::number(pitch) + u'|' + QString::number(ppi) + u'|' + QString::number(size) + u'|'
        + flag(font.bold()) + flag(font.italic()) + flag(font.underline()) + flag(font.strikeOut());
}

bool StringToFont(const QString &text, QFont &font, int *colour)
{
    if (text.isEmpty())
        return false;
    QStringView rest(text);
    const QString colourText = takeToken(rest);
    const QString heightText = takeToken(rest);
    const QString face = takeToken(rest);
    const QString pitchText = takeToken(rest);
    const QString ppiText = takeToken(rest);
    const QString sizeText = takeToken(rest);
    bool ok[5];
    const int colourValue = colourText.toInt(&ok[0]);
    const int height = heightText.toInt(&ok[1]);
    const int pitch = pitchText.toInt(&ok[2]);
    ppiText.toInt(&ok[3]); // Qt scales by the screen itself; the value only has to be well formed.
    const int size = sizeText.toInt(&ok[4]);
    for (bool fieldOk : ok) {
        if (!fieldOk)
            return false;
    }

    if (colour)
        *colour = colourValue;
    // The magnitude in 64 bits: the height of a hand-edited string can be INT_MIN.
    if (height != 0)
        font.setPixelSize(int(std::min<qint64>(std::abs(qint64(height)), INT_MAX)));
    if (!face.isEmpty())
        font.setFamily(face);
    font.setFixedPitch(pitch == 2);
    if (size > 0)
        font.setPointSize(size); // the size wins over the height
    const auto styleAt = [&rest](qsizetype i) { return i < rest.size() && rest.at(i) == u'y'; };
    font.setBold(styleAt(1));
    font.setItalic(styleAt(2));
    font.setUnderline(styleAt(3));
    font.setStrikeOut(styleAt(4));
    return true;
}
