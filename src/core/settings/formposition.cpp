/*
 * Turns a window's place into one line of text and back, and keeps that line in the program-wide
 * settings store under the window's name. The writer and the parser must agree on the field order:
 * state, top, left, height, width.
 */
#include "core/settings/formposition.h"

#include "core/settings/settingsstore.h"

#include <QStringList>

namespace {

const QString kSection = QStringLiteral("Positions");

} // namespace

QString FormatFormPosition(const FormPosition &position)
{
    // A maximised window stores no place, so reading it back gives zeros for the four numbers.
    if (position.state == FormPosition::Maximized)
        return QStringLiteral("2");
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(position.state == FormPosition::Minimized ? 1 : 0)
        .arg(position.top)
        .arg(position.left)
        .arg(position.height)
        .arg(position.width);
}

std::optional<FormPosition> ParseFormPosition(const QString &text)
{
    // QChar::isDigit() also accepts digits of other scripts, hence the ASCII limit.
    if (text.isEmpty() || !text.at(0).isDigit() || text.at(0).unicode() > 127)
        return std::nullopt;
    FormPosition position;
    const QChar state = text.at(0);
    if (state == u'2') {
        position.state = FormPosition::Maximized;
        return position;
    }
    // Only the first character decides: "1 10 20 300 400" is minimised with top 10, left 20,
    // height 300 and width 400, while a first digit other than 1 or 2 counts as normal.
    position.state = state == u'1' ? FormPosition::Minimized : FormPosition::Normal;
    const QStringList fields = text.split(u' ');
    if (fields.size() < 5)
        return std::nullopt;
    int *targets[] = { &position.top, &position.left, &position.height, &position.width };
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *targets[i] = fields.at(i + 1).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return position;
}

std::optional<FormPosition> ReadFormPosition(const QString &windowName)
{
    SettingsStore &store = SettingsStore::instance();
    if (!store.contains(kSection, windowName))
        return std::nullopt;
    return ParseFormPosition(store.readString(kSection, windowName));
}

void WriteFormPosition(const QString &windowName, const FormPosition &position)
{
    SettingsStore::instance().writeString(kSection, windowName, FormatFormPosition(position));
}
