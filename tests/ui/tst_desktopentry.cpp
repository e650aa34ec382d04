// The desktop entry and the application icon: what the install step puts in place, and the
// registration for the user that scripts/run.sh does.

#include "filebytes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An unset variable gives an empty string, so the paths built on it would start at the root, as in
// /resources/mavrel.desktop. The runner has to set MAVREL_SOURCE_DIR.
QString sourceDir()
{
    return qEnvironmentVariable("MAVREL_SOURCE_DIR");
}

// Blank lines are dropped, so index 0 is the first line with text. The checks below match whole
// lines, so a key with a different value does not pass.
QStringList entryLines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TstDesktopEntry : public QObject
{
    Q_OBJECT

private slots:
    void entryNamesMailClientAndMailtoHandler();
    void installStep();
    void registration();
};

void TstDesktopEntry::entryNamesMailClientAndMailtoHandler()
{
    const QStringList lines = entryLines(sourceDir() + u"/resources/mavrel.desktop"_s);
    // value(0) returns an empty string for an empty list, so an empty entry fails the comparison
    // here instead of reading out of range.
    QCOMPARE(lines.value(0), u"[Desktop Entry]"_s);
    QVERIFY(lines.contains(u"Type=Application"_s));
    QVERIFY(lines.contains(u"Icon=mavrel"_s));
    QVERIFY(lines.contains(u"Exec=mavrel %u"_s));
    QVERIFY(lines.contains(u"Categories=Network;Email;"_s));
    QVERIFY(lines.contains(u"MimeType=x-scheme-handler/mailto;"_s));
    const QByteArray svg = readAll(sourceDir() + u"/resources/icons/app/mavrel.svg"_s);
    QVERIFY(svg.contains("<svg"));
}

// Runs the generated install script into a temporary prefix, which needs a configured and built
// tree under MAVREL_BINARY_DIR. CMake wants the -D definition before -P, or the script would not
// see the prefix.
void TstDesktopEntry::installStep()
{
    const QString cmake = QStandardPaths::findExecutable(u"cmake"_s);
    QVERIFY(!cmake.isEmpty());
    QTemporaryDir prefix;
    QProcess install;
    // With the channels merged, readAll() in the failure message below also carries what cmake
    // wrote to standard error.
    install.setProcessChannelMode(QProcess::MergedChannels);
    // The program's own install rules (the tools have theirs).
    install.start(cmake,
        { u"-DCMAKE_INSTALL_PREFIX="_s + prefix.path(), u"-P"_s,
            qEnvironmentVariable("MAVREL_BINARY_DIR") + u"/src/app/cmake_install.cmake"_s });
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QCOMPARE(readAll(prefix.path() + u"/share/applications/mavrel.desktop"_s),
        readAll(sourceDir() + u"/resources/mavrel.desktop"_s));
    QCOMPARE(readAll(prefix.path() + u"/share/icons/hicolor/scalable/apps/mavrel.svg"_s),
        readAll(sourceDir() + u"/resources/icons/app/mavrel.svg"_s));
    QVERIFY(QFileInfo::exists(prefix.path() + u"/share/icons/hicolor/48x48/apps/mavrel.png"_s));
    QVERIFY(QFileInfo(prefix.path() + u"/bin/mavrel"_s).isExecutable());
}

void TstDesktopEntry::registration()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"xdg-mime"_s).isEmpty(), "xdg-utils is missing");
    QTemporaryDir home;
    // Starting from the system environment keeps PATH. The inserts then move the user's data,
    // configuration and home into the temporary directory, so the real registration is neither
    // changed nor consulted.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
    env.insert(u"XDG_DATA_DIRS"_s, home.path() + u"/system"_s);
    env.insert(u"HOME"_s, home.path());
    // Gives the trimmed standard output, with " <failed>" appended on a non-zero exit code, so an
    // empty result means silent success. A program that cannot start also ends as "<timeout>".
    auto run = [&env](const QString &program, const QStringList &args) -> QString {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(30000))
            return u"<timeout>"_s;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed()
            + (p.exitCode() == 0 ? QString() : u" <failed>"_s);
    };
    const QString script = sourceDir() + u"/scripts/register-desktop.sh"_s;
    const QString program = u"/opt/My Tools/ma\"vrel$x"_s;
    // The shell takes the script as $0 and the program path as $1; the quotes keep the space in
    // "My Tools" from splitting it.
    QCOMPARE(run(u"/bin/sh"_s, { u"-c"_s, u"exec \"$0\" \"$1\""_s, script, program }), QString());
    const QString entry = home.path() + u"/data/applications/mavrel.desktop"_s;
    const QStringList lines = entryLines(entry);
    // Two layers of escaping: quoting puts a backslash before the quote and the dollar sign, then
    // the entry's string rules double each backslash.
    QVERIFY(lines.contains(u"Exec=\"/opt/My Tools/ma\\\\\"vrel\\\\$x\" %u"_s));
    QVERIFY(lines.contains(u"MimeType=x-scheme-handler/mailto;"_s));
    QVERIFY(QFileInfo::exists(home.path() + u"/data/icons/hicolor/scalable/apps/mavrel.svg"_s));
    QCOMPARE(run(u"xdg-mime"_s, { u"query"_s, u"default"_s, u"x-scheme-handler/mailto"_s }),
        u"mavrel.desktop"_s);

    // Registered once: an entry the user has changed stays.
    QVERIFY(writeAll(entry, "[Desktop Entry]\nName=Mine\n"));
    // A different program path is passed, so a rewrite would show in the file. Leaving the entry
    // alone still counts as success.
    QCOMPARE(run(script, { u"/elsewhere/mavrel"_s }), QString());
    QCOMPARE(readAll(entry), "[Desktop Entry]\nName=Mine\n"_ba);
}

QTEST_GUILESS_MAIN(TstDesktopEntry)
#include "tst_desktopentry.moc"
