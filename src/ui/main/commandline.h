#pragma once

// The recipient a user hands the program on its command line (an address or a mailto: link).

#include <QString>
#include <QStringList>

// The first argument that is not an option ("--home DIR" and "--home=DIR" take
// their value; other arguments beginning with "-" are skipped; "--" ends the
// options). `arguments` excludes the program name. Empty when there is none.
QString FirstNonOptionArgument(const QStringList &arguments);

// The To text for a compose window, or empty when the argument names no
// recipient. An argument without "@" names none. A "mailto:" link (RFC 6068,
// scheme in any letter case) loses its scheme and its "?..." header fields,
// and its percent-escapes are decoded.
QString AddressFromArgument(const QString &argument);
