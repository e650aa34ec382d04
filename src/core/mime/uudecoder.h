#pragma once

// Turns the first uuencoded file of a text back into a file of the "uucode" folder.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace UUDecode {

// The bytes of one encoded line (its line end already removed), or nothing when the line is
// not a valid encoded line: a length character outside blank..grave accent, characters
// outside that range, fewer characters than the declared length needs (beyond what a mail
// server's stripping of trailing blanks can explain) or more than it allows.
std::optional<QByteArray> decodeLine(QByteArrayView line);

// True for a begin line: "begin", a blank, a mode of 3 or 4 octal digits, a blank and a
// non-empty name, which *rawName receives as written.
bool parseBeginLine(QByteArrayView line, QByteArray *rawName = nullptr);

// True for "end", also when blanks follow it.
bool isEndLine(QByteArrayView line);

// The name to write a file under, taken from a begin line's name: its last path component
// ("/" and "\" both separate), in UTF-8. Empty when that is refused: empty, ".", "..", or
// holding a control character. The result never holds a separator.
QString outputName(QByteArrayView rawName);

// name with " (n)" before its extension: "pic.gif", 2 -> "pic (2).gif".
QString numberedName(const QString &name, int n);

// How a run ended; each has the window's status text (statusText).
enum class Status
{
    Finished,
    CannotOpenInput, // the input file is missing or cannot be read
    NothingToDecode, // no begin line with data after it
    SameNameAsInput, // the begin line names the input file
    CannotCreateOutput, // a refused name, or the file could not be made
    DecodeError, // an invalid encoded line, missing end, or a failed write
};

struct Result
{
    Status status = Status::Finished;
    // The name of the begin line, as shown; after a finished run the name actually written
    // (with " (2)" ... when the name was taken).
    QString outputName;
    // Full path of the file written; empty unless finished.
    QString outputPath;
    int lineCount = 0; // lines of the input
    int remaining = 0; // lines left when the run stopped
    int errorLine = 0; // 1-based input line of a DecodeError, 0 for a failed write
    QString detail; // the system's words for a failed file step
};

QString statusText(const Result &result);

// What a run tells its window while it goes.
struct Progress
{
    // Once, before decoding: the input's line count and the output's name.
    std::function<void(int lineCount, const QString &outputName)> started;
    // After each encoded line: the lines remaining.
    std::function<void(int remaining)> line;
};

// The input file's name in the folder.
inline constexpr QLatin1StringView InputName("mavreltemp.uue");

// Decodes the first uuencoded file of folder/inputName into folder, both the program's own
// (opened through AtomicFile). Works on full paths: the process's current folder is left
// alone. The output is written to a temporary file and renamed to its name when complete,
// never over an existing file; a run that fails leaves no output behind.
Result decodeFile(const QString &folder, const QString &inputName = QString(InputName),
    const Progress &progress = {});

} // namespace UUDecode
