#include "core/settings/programfolder.h"

#include "core/base/atomicfile.h"

#include <QDir>

namespace {

QString &currentFolder()
{
    static QString folder;
    return folder;
}

QString cleanAbsolute(const QString &path)
{
    QString result = QDir::cleanPath(QDir(path).absolutePath());
    while (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

} // namespace

namespace ProgramFolder {

bool set(const QString &path)
{
    currentFolder() = cleanAbsolute(path);
    return ForceDirs(currentFolder());
}

QStringList setFromArguments(const QStringList &arguments)
{
    QStringList rest;
    QString home;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--home" && i + 1 < arguments.size()) {
            home = arguments.at(++i);
        } else if (argument.startsWith(u"--home=")) {
            home = argument.mid(7);
        } else {
            rest.append(argument);
        }
    }
    set(home.isEmpty() ? defaultPath() : home);
    return rest;
}

QString defaultPath()
{
    // XDG Base Directory: a relative $XDG_DATA_HOME is invalid and ignored.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/share";
    return cleanAbsolute(base + u"/mavrel");
}

QString path()
{
    if (currentFolder().isEmpty())
        set(defaultPath());
    return currentFolder();
}

QString filePath(const QString &name)
{
    const QString folder = path();
    if (folder == u"/")
        return folder + name;
    return folder + u'/' + name;
}

} // namespace ProgramFolder

bool ForceDirs(const QString &path)
{
    // Owner only, as the XDG base directory rules ask for: the program folder holds the
    // user's mail and address book. One the user made is left as it is.
    return AtomicFile::makeFolders(path);
}
