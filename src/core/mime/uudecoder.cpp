#include "core/mime/uudecoder.h"

#include "core/base/atomicfile.h"
#include "core/base/ownfile.h"
#include "core/base/textlines.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UUDecode {

namespace {

    // A character of an encoded line stands for its code less 32, in six bits; the grave accent
    // that many encoders write for zero (so that no line ends in blanks) is 64 and so 0 too.
    bool inAlphabet(char c)
    {
        return c >= ' ' && c <= '`';
    }

    int value(char c)
    {
        return (c - ' ') & 63;
    }

    // Servers that strip trailing blanks take the blanks that stand for zero bits at the end of a
    // line: at most the last group of four, which is all that a short last group of data and the
    // zero bytes of one group can account for. A line short of more than that has lost data.
    constexpr qsizetype MaxStrippedBlanks = 4;

    // Room left in an encoded line after the groups its length needs: some encoders add one check
    // character; blanks after it are padding.
    constexpr qsizetype MaxExtraCharacters = 1;

    // A file name's bytes (NAME_MAX 255) less what " (9999)" adds.
    constexpr qsizetype MaxNameBytes = 255 - 7;

    QByteArrayView withoutTrailingBlanks(QByteArrayView text)
    {
        while (
            !text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.chop(1);
        return text;
    }

    bool isControl(char32_t c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    QString shownName(QByteArrayView rawName)
    {
        QString name = QString::fromUtf8(rawName);
        for (QChar &c : name) {
            if (isControl(c.unicode()))
                c = u'?';
        }
        return name;
    }

    bool existsInFolder(const QString &path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
    }

    // Moves from to to unless something stands at to already; errno EEXIST then.
    bool renameNoReplace(const QString &from, const QString &to)
    {
        const QByteArray f = QFile::encodeName(from);
        const QByteArray t = QFile::encodeName(to);
        if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without the flag: a hard link never replaces either.
        if (::link(f.constData(), t.constData()) != 0)
            return false;
        ::unlink(f.constData());
        return true;
    }

    // The output while it is written: a file of its own name that only a complete run renames;
    // anything else removes it.
    class TempOutput
    {
    public:
        ~TempOutput()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            if (!m_path.isEmpty())
                ::unlink(QFile::encodeName(m_path).constData());
        }

        bool create(const QString &folder, AtomicFile::Error *error)
        {
            static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            for (int attempt = 0; attempt < 100; ++attempt) {
                QString name = QStringLiteral(".uudecode-");
                for (int i = 0; i < 8; ++i)
                    name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(36)]);
                const QString path = folder + u'/' + name;
                bool created = false;
                m_fd
                    = AtomicFile::openOwn(path, O_WRONLY | O_CREAT | O_EXCL, error, 0600, &created);
                if (m_fd >= 0 && created) {
                    m_path = path;
                    return true;
                }
                if (m_fd >= 0)
                    ::close(m_fd);
                m_fd = -1;
                if (error->code != EEXIST)
                    return false;
            }
            return false;
        }

        bool write(QByteArrayView data) { return AtomicFile::writeAll(m_fd, data); }

        // Flushes and closes the file, then gives it the first free name of name, name (2), ...
        bool finish(const QString &folder, const QString &name, QString *finalName, QString *detail)
        {
            const bool flushed = ::fsync(m_fd) == 0;
            const bool closed = ::close(m_fd) == 0;
            m_fd = -1;
            if (!flushed || !closed) {
                *detail = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            for (int n = 1; n < 10000; ++n) {
                const QString candidate = numberedName(name, n);
                if (renameNoReplace(m_path, folder + u'/' + candidate)) {
                    m_path.clear();
                    *finalName = candidate;
                    AtomicFile::syncFolder(folder);
                    return true;
                }
                if (errno != EEXIST) {
                    *detail = QString::fromLocal8Bit(std::strerror(errno));
                    return false;
                }
            }
            *detail = QString::fromLocal8Bit(std::strerror(EEXIST));
            return false;
        }

    private:
        QString m_path;
        int m_fd = -1;
    };

} // namespace

std::optional<QByteArray> decodeLine(QByteArrayView line)
{
    if (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    if (line.isEmpty())
        return QByteArray();
    if (!inAlphabet(line.front()))
        return std::nullopt;
    const int length = value(line.front());
    if (length == 0)
        return QByteArray();
    const qsizetype needed = (length + 2) / 3 * 4;
    QByteArrayView body = line.sliced(1);
    if (body.size() < needed - MaxStrippedBlanks)
        return std::nullopt;
    if (body.size() > needed) {
        const QByteArrayView extra = withoutTrailingBlanks(body.sliced(needed));
        if (extra.size() > MaxExtraCharacters || (!extra.isEmpty() && !inAlphabet(extra.front())))
            return std::nullopt;
        body = body.first(needed);
    }
    int group[4];
    QByteArray out(qsizetype((length + 2) / 3 * 3), Qt::Uninitialized);
    char *to = out.data();
    for (qsizetype at = 0; at < needed; at += 4) {
        for (int k = 0; k < 4; ++k) {
            // What the stripping took were blanks.
            const char c = at + k < body.size() ? body[at + k] : ' ';
            if (!inAlphabet(c))
                return std::nullopt;
            group[k] = value(c);
        }
        *to++ = char((group[0] << 2) | (group[1] >> 4));
        *to++ = char(((group[1] & 15) << 4) | (group[2] >> 2));
        *to++ = char(((group[2] & 3) << 6) | group[3]);
    }
    out.truncate(length);
    return out;
}

bool parseBeginLine(QByteArrayView line, QByteArray *rawName)
{
    if (!line.startsWith("begin "))
        return false;
    line = line.sliced(6);
    qsizetype digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '7')
        ++digits;
    if (digits < 3 || digits > 4 || digits >= line.size() || line[digits] != ' ')
        return false;
    const QByteArrayView name = withoutTrailingBlanks(line.sliced(digits + 1));
    if (name.isEmpty())
        return false;
    if (rawName)
        *rawName = name.toByteArray();
    return true;
}

bool isEndLine(QByteArrayView line)
{
    return withoutTrailingBlanks(line) == "end";
}

QString outputName(QByteArrayView rawName)
{
    const QString full = QString::fromUtf8(rawName);
    const qsizetype cut = std::max(full.lastIndexOf(u'/'), full.lastIndexOf(u'\\'));
    const QString name = full.sliced(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    for (const QChar c : name) {
        if (isControl(c.unicode()))
            return {};
    }
    return name;
}

QString numberedName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const QString number = QStringLiteral(" (%1)").arg(n);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.sliced(dot);
}

QString statusText(const Result &result)
{
    switch (result.status) {
    case Status::Finished:
        return QStringLiteral("Finished");
    case Status::CannotOpenInput:
        return QStringLiteral("Error: could not open file ") + InputName;
    case Status::NothingToDecode:
        return QStringLiteral("Error: nothing to decode!");
    case Status::SameNameAsInput:
        return QStringLiteral("Error: output file has the same name as the input file");
    case Status::CannotCreateOutput:
        return QStringLiteral("Error: could not open file : ") + result.outputName;
    case Status::DecodeError:
        return QStringLiteral("Error: decoding file");
    }
    return {};
}

Result decodeFile(const QString &folder, const QString &inputName, const Progress &progress)
{
    Result result;
    OwnFile input(folder + u'/' + inputName);
    if (!input.open(QIODevice::ReadOnly)) {
        result.status = Status::CannotOpenInput;
        return result;
    }
    const QByteArray text = input.readAll();
    const bool readFailed = input.error() != QFileDevice::NoError;
    input.close();
    if (readFailed) {
        result.status = Status::CannotOpenInput;
        return result;
    }
    const QList<QByteArrayView> lines = TextLines::split(text);
    result.lineCount = int(lines.size());

    qsizetype at = 0;
    QByteArray rawName;
    while (at < lines.size() && !parseBeginLine(lines[at], &rawName))
        ++at;
    // A begin line on the last line has nothing after it to decode.
    if (at + 1 >= lines.size()) {
        result.status = Status::NothingToDecode;
        return result;
    }
    const QString name = outputName(rawName);
    result.outputName = name.isEmpty() ? shownName(rawName) : name;
    if (!name.isEmpty() && name.compare(inputName, Qt::CaseInsensitive) == 0) {
        result.status = Status::SameNameAsInput;
        return result;
    }
    // A name the file system cannot hold is refused before any decoding, with room left for
    // " (n)".
    if (name.isEmpty() || QFile::encodeName(name).size() > MaxNameBytes) {
        result.status = Status::CannotCreateOutput;
        return result;
    }
    TempOutput output;
    AtomicFile::Error error;
    if (!output.create(folder, &error)) {
        result.status = Status::CannotCreateOutput;
        result.detail = error.reason();
        return result;
    }
    // The name shown is the one the file will get, unless another takes it meanwhile.
    int free = 1;
    while (free < 10000 && existsInFolder(folder + u'/' + numberedName(name, free)))
        ++free;
    result.outputName = numberedName(name, free);
    result.remaining = result.lineCount;
    if (progress.started)
        progress.started(result.lineCount, result.outputName);

    QByteArray pending;
    const auto flush = [&] {
        const bool ok = output.write(pending);
        if (!ok)
            result.detail = QString::fromLocal8Bit(std::strerror(errno));
        pending.clear();
        return ok;
    };
    for (++at; at < lines.size(); ++at) {
        --result.remaining;
        if (progress.line)
            progress.line(result.remaining);
        const QByteArrayView line = lines[at];
        if (isEndLine(line))
            break;
        const std::optional<QByteArray> bytes = decodeLine(line);
        if (!bytes) {
            result.status = Status::DecodeError;
            result.errorLine = int(at + 1);
            return result;
        }
        pending += *bytes;
        if (pending.size() >= 64 * 1024 && !flush()) {
            result.status = Status::DecodeError;
            return result;
        }
    }
    QString finalName;
    if (!flush() || !output.finish(folder, name, &finalName, &result.detail)) {
        result.status = Status::DecodeError;
        return result;
    }
    result.outputName = finalName;
    result.outputPath = folder + u'/' + finalName;
    result.status = Status::Finished;
    return result;
}

} // namespace UUDecode
