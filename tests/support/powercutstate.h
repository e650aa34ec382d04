#pragma once

// The power-cut test's view of a folder: what a disk could hold after the power failed while a
// process wrote there. A snapshot of the folder is taken before the process runs under the
// write-cache layer (powercutlayer.cpp, which logs every change it makes); after the process
// died, restoreAfterPowerCut() puts into the folder a state built from the snapshot and the
// log, in which only what was flushed is sure to be there.
//
// The model is the worst case that POSIX leaves open, not what a given file system does
// (ext4 with data=ordered, for one, writes a file's data before the metadata that names it,
// and most file systems keep the order of renames):
//
// - A file's content (its writes and truncations, in order) is on the disk up to its last
//   fsync or fdatasync; of the changes after it, a prefix of any length survives, none of
//   them included, and the last surviving write may be torn, only its first bytes there.
//   Each file chooses on its own.
// - A folder's entries (files made, linked, renamed, removed; folders made and removed) are
//   on the disk up to the last fsync of that folder; of the later changes, again a prefix of
//   any length survives, independent of other folders and of the files' contents. A file
//   flushed but never named durably is gone; a name made durable for a file whose data was
//   not flushed names a shorter or empty file. A rename between two folders survives only
//   within the surviving prefix of both.
// - syncfs or sync makes everything before it durable.
// - What the snapshot holds is on the disk.
//
// The program claims to survive any of these states without losing a message it has let
// the server delete, storing one twice, or naming an attachment file that is not there.

#include "crashdriver.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class QRandomGenerator;

namespace PowerCut {

// Every file and folder below a folder, with its inode number (the log names files by it)
// and a file's bytes.
struct Snapshot
{
    struct Entry
    {
        bool folder = false;
        quint64 inode = 0;
        QByteArray data;
    };
    QMap<QString, Entry> entries; // by path relative to the folder
};
Snapshot takeSnapshot(const QString &folder);

// What becomes of the changes after a file's or folder's last flush.
enum class Unflushed
{
    AllKept, // as if the power had not failed: the folder as the process left it
    NoneKept,
    SomeKept, // a random prefix of each file's and folder's changes
    SomeKeptTorn, // the same, and each file's last surviving write cut at a random byte
    NamesKept, // every change of the folders' entries kept, no unflushed data
    DataKept, // every unflushed write kept, no unflushed change of the folders' entries
};
const char *unflushedName(Unflushed mode);

struct Restored
{
    QString error; // the log could not be followed (an operation the layer cannot model)
    int records = 0; // operations in the log
    // What did not survive, a line per file or folder that lost something.
    QStringList lost;
};

// Replaces the contents of folder with the state a power cut could leave after the run that
// wrote logPath, taken from snapshot (of the same folder, before that run).
Restored restoreAfterPowerCut(const Snapshot &snapshot, const QString &logPath, Unflushed mode,
    QRandomGenerator &rng, const QString &folder);

// The number of operations in a log (the last one, a kill may have cut, included).
int logRecords(const QString &logPath);

// Runs `program --home home` as runCrashDriver does, with the write-cache layer
// ($MAVREL_POWERCUT_LAYER) logging its changes to home into logPath (made anew). With
// killAtRecord > 0 the process kills itself just before that operation.
DriverRun runUnderLayer(const QString &program, const QString &home, const QString &logPath,
    int killAfterMs, int killAtRecord = 0);

// The environment entries that put a process under the layer.
QStringList layerEnvironment(const QString &folder, const QString &logPath, int killAtRecord = 0);

} // namespace PowerCut
