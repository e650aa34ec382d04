/*
 * Parses the command line of a compose request in two passes. The first sorts arguments into
 * option-value pairs and positional ones, checking the syntax; the second fills a ComposeRequest,
 * starting from the mailto: URL if there is one and then applying the options in the order given.
 * Files are touched only in the second pass, so a syntax error is reported before any file is
 * read. The first problem ends parsing with a result from failure() that carries only the error
 * text.
 */
#include "core/compose/composecommandline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

struct Option
{
    QString name;
    bool once; // a second one is an error
};

const QList<Option> &valueOptions()
{
    static const QList<Option> options = {
        { u"--to"_s, false },
        { u"--cc"_s, false },
        { u"--bcc"_s, false },
        { u"--subject"_s, true },
        { u"--body-file"_s, true },
        { u"--attach"_s, false },
    };
    return options;
}

// The pointer stays valid because it points into the static list, which does not change after it
// is built.
const Option *findOption(const QString &name)
{
    for (const Option &o : valueOptions()) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

CommandLineRequest failure(const QString &text)
{
    CommandLineRequest r;
    r.error = text;
    return r;
}

} // namespace

QString CommandLineUsage()
{
    return u"Usage: mavrel [--home DIR] [ADDRESS | mailto:URL]\n"
           "       mavrel [--home DIR] --compose [--to ADDR]... [--cc ADDR]... [--bcc ADDR]...\n"
           "              [--subject TEXT] [--body-file FILE] [--attach FILE]... [mailto:URL]"_s;
}

CommandLineRequest ParseCommandLine(const QStringList &arguments, const QString &workingFolder)
{
    const QDir here(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
    // "--" ends the options, so a "--compose" after it is an ordinary argument and does not ask
    // for a compose window.
    const qsizetype end = arguments.indexOf(u"--"_s);
    // Without --compose a default result is returned and the other arguments are not checked, not
    // even for unknown options.
    if (!arguments.mid(0, end < 0 ? arguments.size() : end).contains(u"--compose"_s))
        return {};
    bool optionsEnded = false;
    QList<std::pair<QString, QString>> values; // option and value, in order
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Only two dashes mark an option; "-x" is positional and later has to pass as a mailto:
        // URL.
        if (optionsEnded || !arg.startsWith(u"--")) {
            positional += arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg == u"--compose")
            continue;
        // The first "=" divides name and value, so "--subject=a=b" gives "a=b". "--to=" gives an
        // empty value and does not take the next argument.
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = eq < 0 ? arg : arg.left(eq);
        const Option *option = findOption(name);
        if (!option)
            return failure(u"Unknown option: %1"_s.arg(arg));
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as it stands, even if it begins with "--", and the
            // increment keeps the loop from parsing it again.
            value = arguments.at(++i);
        } else {
            return failure(u"The option %1 needs a value."_s.arg(name));
        }
        // Pairs already collected are searched, so "--subject a --subject=b" is refused whichever
        // form each one uses.
        if (option->once) {
            for (const auto &[seen, ignored] : values) {
                if (seen == name)
                    return failure(u"The option %1 can be given only once."_s.arg(name));
            }
        }
        values += { name, value };
    }

    CommandLineRequest r;
    r.compose = true;
    if (positional.size() > 1)
        return failure(
            u"Only one mailto: URL can be given; %1 is one too many."_s.arg(positional.at(1)));
    // The URL goes first: --to, --cc, --bcc and --attach then add to what it holds, while
    // --subject and --body-file replace its subject and text.
    if (!positional.isEmpty()) {
        const std::optional<ComposeRequest> url = ParseMailtoUrl(positional.first());
        if (!url)
            return failure(u"This is not a mailto: URL: %1"_s.arg(positional.first()));
        r.request = *url;
    }
    ComposeRequest &c = r.request;
    for (const auto &[name, value] : values) {
        if (name == u"--to") {
            c.to += value;
        } else if (name == u"--cc") {
            c.cc += value;
        } else if (name == u"--bcc") {
            c.bcc += value;
        } else if (name == u"--subject") {
            c.subject = value;
        } else if (name == u"--body-file") {
            // Read here: the running instance that may open the window has another current
            // folder, and the error belongs to the one who typed the name.
            QFile file(here.absoluteFilePath(value));
            if (!file.open(QIODevice::ReadOnly))
                return failure(u"The message text cannot be read from %1: %2"_s.arg(
                    value, file.errorString()));
            const QByteArray data = file.readAll();
            // readAll() returns whatever it got before a failure, so without this check a partly
            // read file would pass as the whole text.
            if (file.error() != QFileDevice::NoError)
                return failure(u"The message text cannot be read from %1: %2"_s.arg(
                    value, file.errorString()));
            c.text = SplitTextLines(QString::fromUtf8(data));
        } else if (name == u"--attach") {
            // A relative name is resolved against the caller's working folder. QFileInfo follows
            // links, so a link to a regular file is accepted and a dangling one counts as not
            // existing.
            const QFileInfo info(here.absoluteFilePath(value));
            if (!info.exists())
                return failure(u"The file to attach does not exist: %1"_s.arg(value));
            if (!info.isFile())
                return failure(u"The file to attach is not a regular file: %1"_s.arg(value));
            // Stored absolute, so it no longer depends on a current folder: "../a.txt" given in
            // /home/u/x becomes /home/u/a.txt.
            c.attachments += QDir::cleanPath(info.absoluteFilePath());
        }
    }
    return r;
}
