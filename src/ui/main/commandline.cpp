/*
 * Two helpers get a recipient from the command line: one finds the first argument that is no
 * option, the other reduces an argument to an address. Each returns an empty string for none.
 */
#include "ui/main/commandline.h"

#include <QUrl>

QString FirstNonOptionArgument(const QStringList &arguments)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (optionsEnded)
            return arg;
        if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"--home") {
            ++i; // its value
        } else if (!arg.startsWith(u'-') || arg == u"-") {
            return arg;
        }
    }
    return {};
}

QString AddressFromArgument(const QString &argument)
{
    static const QString scheme = QStringLiteral("mailto:");
    QString address = argument.trimmed();
    if (address.startsWith(scheme, Qt::CaseInsensitive)) {
        address = address.mid(scheme.size());
        const qsizetype query = address.indexOf(u'?');
        if (query >= 0)
            address.truncate(query);
        // Decoded only after the cut at "?", so an escaped "%3F" stays in the address.
        address = QUrl::fromPercentEncoding(address.toUtf8()).trimmed();
    }
    if (!address.contains(u'@'))
        return {};
    return address;
}
