#pragma once

// A fake outside program for the tests: a shell script that writes the arguments of each
// run into a file of its own, so that a test sees exactly what a started program was given.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

class RecordingProgram
{
public:
    // Makes the executable script `path`; its runs are recorded in the folder `path` +
    // ".calls". executable false leaves the script without its executable bit.
    explicit RecordingProgram(const QString &path, bool executable = true)
        : m_path(path), m_calls(path + QStringLiteral(".calls"))
    {
        QDir().mkpath(m_calls);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        // Each argument ends with a NUL byte; the record is renamed into place whole.
        script.write("#!/bin/sh\n"
                     "part=$(mktemp "
            + quoted(QFile::encodeName(m_calls))
            + "/.part.XXXXXX) || exit 1\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$part\"\n"
              "mv \"$part\" \"$(dirname \"$part\")/call.${part##*.}\"\n");
        script.close();
        if (executable)
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }

    QString path() const { return m_path; }

    // The arguments of each finished run (in no particular order).
    QList<QStringList> calls() const
    {
        QList<QStringList> out;
        const QStringList names
            = QDir(m_calls).entryList({ QStringLiteral("call.*") }, QDir::Files);
        for (const QString &name : names) {
            QFile f(m_calls + u'/' + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QStringList args;
            QByteArray data = f.readAll();
            while (!data.isEmpty()) {
                const qsizetype end = data.indexOf('\0');
                if (end < 0)
                    break;
                args.append(QString::fromUtf8(data.left(end)));
                data.remove(0, end + 1);
            }
            out.append(args);
        }
        return out;
    }

private:
    static QByteArray quoted(QByteArray text) { return '\'' + text.replace('\'', "'\\''") + '\''; }

    QString m_path;
    QString m_calls;
};
