#include "core/settings/address.h"

namespace {

QString stripOneQuotePair(QString text)
{
    if (text.startsWith(u'"'))
        text.remove(0, 1);
    if (text.endsWith(u'"'))
        text.chop(1);
    return text;
}

// The text between `open` at `from` and the next `close` after it; up to the
// end when the closing character is missing (a cut-off header).
QString enclosed(const QString &text, qsizetype from, QChar close)
{
    const qsizetype end = text.indexOf(close, from + 1);
    return end < 0 ? text.mid(from + 1) : text.mid(from + 1, end - from - 1);
}

} // namespace

SplitAddressResult SplitAddress(const QString &text)
{
    SplitAddressResult result;
    if (const qsizetype lt = text.indexOf(u'<'); lt >= 0) {
        result.address = enclosed(text, lt, u'>').trimmed();
        result.name = stripOneQuotePair(text.left(lt).trimmed());
    } else if (const qsizetype paren = text.indexOf(u'('); paren >= 0) {
        result.name = stripOneQuotePair(enclosed(text, paren, u')'));
        result.address = text.left(paren).trimmed();
    } else {
        result.address = text.trimmed();
    }
    return result;
}

void SplitAddress(const QString &text, QString &address, QString &name)
{
    SplitAddressResult result = SplitAddress(text);
    address = std::move(result.address);
    name = std::move(result.name);
}
