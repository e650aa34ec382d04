#include "outsidefiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <sys/stat.h>

OutsideFiles::OutsideFiles()
{
    QFile decoyFile(decoy());
    if (decoyFile.open(QIODevice::WriteOnly))
        decoyFile.write("outside the program folder\n");
    decoyFile.close();
    QDir().mkdir(decoyFolder());
    QFile inner(decoyFolder() + QStringLiteral("/inner"));
    if (inner.open(QIODevice::WriteOnly))
        inner.write("inner\n");
    inner.close();
    m_initial = state();
}

QString OutsideFiles::path(const QString &name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}

QStringList OutsideFiles::state() const
{
    QStringList lines;
    QDirIterator it(m_dir.path(),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
            continue;
        QByteArray digest;
        QFile f(file);
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(file.mid(m_dir.path().size() + 1))
                         .arg(st.st_mode, 0, 8)
                         .arg(qint64(st.st_size))
                         .arg(QString::fromLatin1(digest)));
    }
    lines.sort();
    return lines;
}
