// Makes the file operations it is given, for the test of the power-cut layer itself:
//
//   powercutprobe DIR STEP...
//
// with names relative to DIR. Steps (each its own argument, words split by spaces):
//   "write NAME TEXT"   replace NAME's content (open with O_CREAT | O_TRUNC, write, close)
//   "append NAME TEXT"  append to NAME
//   "sync NAME"         fdatasync NAME
//   "syncdir NAME"      fsync the folder NAME ("." for DIR)
//   "syncfs"            syncfs of DIR's file system
//   "rename FROM TO", "unlink NAME", "mkdir NAME"
// Exits 1 at the first step that fails.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> words(const char *step)
{
    std::vector<std::string> out;
    std::string word;
    for (const char *p = step;; ++p) {
        if (*p == ' ' || *p == 0) {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*p == 0)
                break;
        } else {
            word += *p;
        }
    }
    return out;
}

bool writeText(const std::string &path, const std::string &text, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

bool syncPath(const std::string &path, bool folder)
{
    const int fd = ::open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = (folder ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: powercutprobe DIR STEP...\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::vector<std::string> w = words(argv[i]);
        const std::string op = w.empty() ? std::string() : w[0];
        const std::string a = w.size() > 1 ? dir + "/" + w[1] : dir;
        const std::string b = w.size() > 2 ? w[2] : std::string();
        bool ok = false;
        if (op == "write")
            ok = writeText(a, b, O_TRUNC);
        else if (op == "append")
            ok = writeText(a, b, O_APPEND);
        else if (op == "sync")
            ok = syncPath(a, false);
        else if (op == "syncdir")
            ok = syncPath(a, true);
        else if (op == "syncfs") {
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            ok = fd >= 0 && ::syncfs(fd) == 0 && ::close(fd) == 0;
        } else if (op == "rename")
            ok = ::rename(a.c_str(), (dir + "/" + b).c_str()) == 0;
        else if (op == "unlink")
            ok = ::unlink(a.c_str()) == 0;
        else if (op == "mkdir")
            ok = ::mkdir(a.c_str(), 0700) == 0;
        if (!ok) {
            std::fprintf(stderr, "step \"%s\" failed: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
