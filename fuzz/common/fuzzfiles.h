#pragma once

// What the file-loader harnesses share: one scratch folder per process, emptied before each
// input, and the layout that packs several files into one input.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace FuzzFiles {

// An input that stands for several files: the parts in order, each ended by this line (the
// last part needs none). A part that holds the separator itself simply ends there.
inline constexpr QByteArrayView Separator("\n==>8==\n");

// At most count parts; fewer when the input has fewer separators.
inline QList<QByteArrayView> split(QByteArrayView input, int count)
{
    QList<QByteArrayView> parts;
    while (parts.size() + 1 < count) {
        const qsizetype at = input.indexOf(Separator);
        if (at < 0)
            break;
        parts.append(input.first(at));
        input = input.sliced(at + Separator.size());
    }
    parts.append(input);
    return parts;
}

// Every harness's input: a mode byte that picks what is done, then the bytes.
struct Input
{
    Input(const uint8_t *data, size_t size)
    {
        if (size == 0)
            return;
        mode = data[0];
        bytes = QByteArrayView(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
        valid = true;
    }
    bool valid = false;
    uint8_t mode = 0;
    QByteArrayView bytes;
};

inline QByteArray join(const QList<QByteArray> &parts)
{
    QByteArray out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += Separator.toByteArray();
        out += parts.at(i);
    }
    return out;
}

// A property of the code under test; a failure names itself before the abort that libFuzzer
// takes for a crash.
#define FUZZ_CHECK(condition) FuzzFiles::checkAt((condition), #condition, __FILE__, __LINE__)

inline void checkAt(bool ok, const char *condition, const char *file, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

// A private folder for this process, on a memory file system when there is one: the loaders
// flush every write, which on a disk would cost more than the parsing. Removed at exit.
class Folder
{
public:
    static Folder &instance()
    {
        // Never destroyed: the removal at exit runs after the static destructors.
        static Folder *folder = new Folder;
        return *folder;
    }

    // With a trailing "/".
    const QString &path() const { return m_path; }

    // The folder emptied, for the next input.
    static const Folder &fresh()
    {
        instance().clear();
        return instance();
    }

    // Removes everything inside, so each input starts from an empty folder.
    void clear() const
    {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(m_native, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

    // Writes data to the relative path, creating the folders on the way.
    void write(const QString &relative, QByteArrayView data) const
    {
        const QString full = m_path + relative;
        const qsizetype slash = full.lastIndexOf(u'/');
        QDir().mkpath(full.left(slash));
        QFile f(full);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(data.data(), data.size()) == data.size());
    }

    QByteArray read(const QString &relative) const
    {
        QFile f(m_path + relative);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    bool exists(const QString &relative) const { return QFile::exists(m_path + relative); }

    // Every regular file below the folder, by relative path: a state to return to.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> files;
        std::error_code ec;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_native, ec)) {
            if (!entry.is_regular_file())
                continue;
            const std::string rel = std::filesystem::relative(entry.path(), m_native).string();
            const QString name = QString::fromStdString(rel);
            files[name] = read(name);
        }
        return files;
    }

    void restore(const std::map<QString, QByteArray> &files) const
    {
        clear();
        for (const auto &[name, data] : files)
            write(name, data);
    }

private:
    Folder()
    {
        QString base = qEnvironmentVariable("MAVREL_FUZZ_TMPDIR");
        if (base.isEmpty() && ::access("/dev/shm", W_OK) == 0)
            base = QStringLiteral("/dev/shm");
        if (base.isEmpty())
            base = QDir::tempPath();
        QByteArray tmpl = QFile::encodeName(base) + "/mavrel-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
        m_native = tmpl.toStdString();
        m_path = QFile::decodeName(tmpl) + u'/';
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(instance().m_native, ec);
        });
    }

    std::string m_native;
    QString m_path;
};

} // namespace FuzzFiles
