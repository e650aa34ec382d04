/*
 * Rebuilds a folder as a disk could hold it after a power failure, from a snapshot taken before a
 * run and the log the run left. The restore works in passes over one list of records: it ties each
 * record to a file object or folder and notes what was flushed, draws how many later changes
 * survive, replays the surviving name changes in log order, and only then empties the folder and
 * writes the result. Names lead to indexes in a list of objects, so a file's content follows it
 * through links and renames. The snapshot must come from before the run, as the log's inodes are
 * looked up in it.
 */
#include "powercutstate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <linux/fs.h>
#include <sys/stat.h>

namespace PowerCut {

namespace {

    // One logged operation. What a and b hold depends on op: a is the inode for C, N, W, T and S,
    // but the rename flags for R; b is the offset for W and the new size for T.
    struct Record
    {
        char op = 0;
        qint64 a = 0;
        qint64 b = 0;
        QString path1;
        QString path2;
        QByteArray data;
    };

    // The operations of a log that took effect, in order: a record an X follows failed. A
    // record the kill cut short is left out (its operation had not begun).
    QList<Record> readLog(const QString &path, QString *error)
    {
        QFile file(path);
        QList<Record> records;
        // A process killed before the layer started changed nothing.
        if (!file.exists())
            return records;
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the log %1").arg(path);
            return records;
        }
        const QByteArray all = file.readAll();
        // A record is a line of six fields (op, a, b and three lengths), then path1, path2 and
        // data run together. "W 7 0 1 0 3" followed by "fabc" reads as path1 "f", an empty path2
        // and data "abc", and the next record starts four bytes after the line's end.
        qsizetype at = 0;
        while (at < all.size()) {
            const qsizetype eol = all.indexOf('\n', at);
            if (eol < 0)
                break;
            const QList<QByteArray> fields = all.mid(at, eol - at).split(' ');
            // This line is complete, so a wrong shape is damage and not a cut tail: it sets the
            // error, while a cut header or body just ends the loop.
            if (fields.size() != 6 || fields[0].size() != 1) {
                *error = QStringLiteral("the log %1 is damaged at byte %2").arg(path).arg(at);
                break;
            }
            Record r;
            r.op = fields[0][0];
            r.a = fields[1].toLongLong();
            r.b = fields[2].toLongLong();
            const qsizetype len1 = fields[3].toLongLong();
            const qsizetype len2 = fields[4].toLongLong();
            const qsizetype len3 = fields[5].toLongLong();
            qsizetype p = eol + 1;
            if (p + len1 + len2 + len3 > all.size())
                break;
            r.path1 = QString::fromUtf8(all.mid(p, len1));
            r.path2 = QString::fromUtf8(all.mid(p + len1, len2));
            r.data = all.mid(p + len1 + len2, len3);
            at = p + len1 + len2 + len3;
            // The X is not stored itself, so record indexes count only operations that took
            // effect.
            if (r.op == 'X') {
                if (!records.isEmpty())
                    records.removeLast();
                continue;
            }
            records.append(std::move(r));
        }
        return records;
    }

    // "a/b/c" gives "a/b", and "a" gives the empty string, which is the name of the root folder in
    // the sets and maps below.
    QString parentOf(const QString &rel)
    {
        const qsizetype slash = rel.lastIndexOf(u'/');
        return slash < 0 ? QString() : rel.left(slash);
    }

    // A file's content apart from its names, since several names or none may lead to it. 0 <=
    // durable <= kept <= ops.size() holds once the survivors are drawn; a file made during the run
    // has an empty base.
    struct Object
    {
        QByteArray base;
        QList<int> ops; // record indexes of writes and truncations
        int durable = 0; // ops flushed
        int kept = 0; // ops that survive
        // -1 means not torn. 0 is a real value: the last write then keeps none of its bytes.
        qsizetype tornAt = -1; // the last kept write keeps only this many bytes
        QString name;
    };

    // Keyed by the folder's path at the time of the logged change. The counts work as in Object,
    // over entries instead of data.
    struct Folder
    {
        QList<int> ops; // record indexes of the changes of its entries
        int durable = 0;
        int kept = 0;
    };

    // How many of the unflushed changes of a folder's entries (names) or of a file's data
    // survive.
    int survivors(Unflushed mode, bool names, int unflushed, QRandomGenerator &rng)
    {
        switch (mode) {
        case Unflushed::AllKept:
            return unflushed;
        case Unflushed::NoneKept:
            return 0;
        case Unflushed::NamesKept:
            return names ? unflushed : 0;
        case Unflushed::DataKept:
            return names ? 0 : unflushed;
        case Unflushed::SomeKept:
        case Unflushed::SomeKeptTorn:
            break;
        }
        // The bound is exclusive, so the + 1 lets everything survive too: 3 unflushed changes give
        // 0 to 3.
        return int(rng.bounded(unflushed + 1));
    }

    // Replays one W or T on content. length counts for W only, and is shorter than the data when
    // the write is torn.
    void apply(QByteArray &content, const Record &r, qsizetype length)
    {
        if (r.op == 'T') {
            const qsizetype size = qsizetype(r.b);
            if (size < content.size())
                content.truncate(size);
            else
                content.append(QByteArray(size - content.size(), '\0'));
            return;
        }
        const qsizetype offset = qsizetype(r.b);
        // A write beyond the end leaves zero bytes in the gap: 3 bytes of content and a write of 2
        // at offset 5 make 7 bytes, of which bytes 3 and 4 are zero.
        if (content.size() < offset + length)
            content.append(QByteArray(offset + length - content.size(), '\0'));
        content.replace(offset, length, r.data.left(length));
    }

    // Empties the folder but leaves the folder itself. The removal stands before "&& ok" so that
    // one failure does not keep the remaining entries from being tried.
    bool removeContents(const QString &folder)
    {
        QDir dir(folder);
        bool ok = true;
        for (const QFileInfo &info : dir.entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // isDir() follows links, so without the second test a link to a folder would have the
            // target's contents removed, possibly outside this folder.
            if (info.isDir() && !info.isSymLink())
                ok = QDir(info.absoluteFilePath()).removeRecursively() && ok;
            else
                ok = QFile::remove(info.absoluteFilePath()) && ok;
        }
        return ok;
    }

} // namespace

Snapshot takeSnapshot(const QString &folder)
{
    Snapshot snapshot;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat gives the inode of the entry itself, not of a link's target. An entry gone by now
        // is skipped.
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Snapshot::Entry entry;
        entry.folder = S_ISDIR(st.st_mode);
        entry.inode = st.st_ino;
        if (!entry.folder) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry.data = file.readAll();
        }
        // The keys have the form of the log's paths, which the restore compares with them
        // directly.
        snapshot.entries.insert(base.relativeFilePath(path), entry);
    }
    return snapshot;
}

const char *unflushedName(Unflushed mode)
{
    switch (mode) {
    case Unflushed::AllKept:
        return "all kept";
    case Unflushed::NoneKept:
        return "none kept";
    case Unflushed::SomeKept:
        return "some kept";
    case Unflushed::SomeKeptTorn:
        return "some kept, the last write torn";
    case Unflushed::NamesKept:
        return "the names kept, not the data";
    case Unflushed::DataKept:
        return "the data kept, not the names";
    }
    return "";
}

// Counts through readLog(), so failed operations and a cut tail are not included. A missing log
// gives 0, and a damaged one the number of records before the damage.
int logRecords(const QString &logPath)
{
    QString error;
    return int(readLog(logPath, &error).size());
}

// Errors found while following the log return before the folder is touched; an error in the
// writing at the end leaves it partly filled. With the same snapshot, log, mode and generator
// state the outcome is the same.
Restored restoreAfterPowerCut(const Snapshot &snapshot, const QString &logPath, Unflushed mode,
    QRandomGenerator &rng, const QString &folder)
{
    Restored out;
    const QList<Record> records = readLog(logPath, &out.error);
    out.records = int(records.size());
    if (!out.error.isEmpty())
        return out;

    QList<Object> objects;
    // Leads to the newest object with that inode number. Objects are only appended, so their
    // indexes stay valid throughout.
    QHash<qint64, int> byInode;
    QMap<QString, int> files; // name -> object, as the snapshot has them
    // The empty name is the root, present from the start so that the parent test passes for
    // top-level names.
    QSet<QString> folders { QString() };
    for (auto it = snapshot.entries.cbegin(); it != snapshot.entries.cend(); ++it) {
        if (it->folder) {
            folders.insert(it.key());
            continue;
        }
        Object o;
        o.base = it->data;
        o.name = it.key();
        byInode.insert(qint64(it->inode), int(objects.size()));
        files.insert(it.key(), int(objects.size()));
        objects.append(o);
    }

    // Which object and which folders each record concerns, and what each one flushed.
    QHash<QString, Folder> changes;
    // -1 for records that put no file under a name.
    QList<int> objectOf(records.size(), -1);
    // How many folders' entries a record changes: 0 for a write or flush, 1 for most name changes,
    // 2 for a rename between folders.
    QList<int> folderCount(records.size(), 0);
    // Sets the error for an unknown inode and returns -1; the loop below stops after that record.
    auto objectFor = [&](qint64 inode, const Record &r) {
        const int id = byInode.value(inode, -1);
        if (id < 0 && out.error.isEmpty())
            out.error = QStringLiteral("the log names an inode %1 that neither the snapshot nor "
                                       "the log made (%2 %3)")
                            .arg(inode)
                            .arg(QLatin1Char(r.op))
                            .arg(r.path1);
        return id;
    };
    auto folderChange = [&](const QString &name, int i) {
        changes[parentOf(name)].ops.append(i);
        ++folderCount[i];
    };
    for (int i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        switch (r.op) {
        // A new object even if the inode is known, because a file system may reuse the number of a
        // deleted file. The old object keeps the writes it has, and later records go to the new
        // one.
        case 'C': {
            Object o;
            o.name = r.path1;
            byInode.insert(r.a, int(objects.size()));
            objectOf[i] = int(objects.size());
            objects.append(o);
            // A file made without a name has no entry to lose; a later N can give it one.
            if (!r.path1.isEmpty())
                folderChange(r.path1, i);
            break;
        }
        // A further name for an existing object. Both names will lead to the same index and so
        // show the same content. The object's own name serves only the report of losses.
        case 'N':
            objectOf[i] = objectFor(r.a, r);
            if (objectOf[i] >= 0 && objects[objectOf[i]].name.isEmpty())
                objects[objectOf[i]].name = r.path1;
            folderChange(r.path1, i);
            break;
        case 'W':
        case 'T':
            if (const int id = objectFor(r.a, r); id >= 0)
                objects[id].ops.append(i);
            break;
        // Flushes the writes logged so far: after three of them durable becomes 3, and a fourth is
        // open to loss again.
        case 'S':
            if (const int id = objectFor(r.a, r); id >= 0)
                objects[id].durable = int(objects[id].ops.size());
            break;
        // path1 is the flushed folder itself here, not an entry in it, hence no parentOf().
        case 'D':
            changes[r.path1].durable = int(changes[r.path1].ops.size());
            break;
        case 'F':
            for (Object &o : objects)
                o.durable = int(o.ops.size());
            for (Folder &f : changes)
                f.durable = int(f.ops.size());
            break;
        // Within one folder this is a single change. Between two it joins both lists, and must be
        // in the surviving prefix of both to take effect.
        case 'R':
            folderChange(r.path1, i);
            if (parentOf(r.path1) != parentOf(r.path2))
                folderChange(r.path2, i);
            break;
        case 'U':
        case 'M':
        case 'K':
            folderChange(r.path1, i);
            break;
        case 'Z':
            out.error = QStringLiteral("the layer cannot model this: %1 on %2")
                            .arg(QString::fromUtf8(r.data), r.path1);
            break;
        default:
            out.error = QStringLiteral("unknown record %1").arg(QLatin1Char(r.op));
            break;
        }
        // Later records build on this one, so no state is made from a log that cannot be followed.
        if (!out.error.isEmpty())
            return out;
    }

    // What survives. The folders are chosen in the order of their names, so that a seed
    // gives the same state again.
    QList<int> keptIn(records.size(), 0);
    QStringList folderNames = changes.keys();
    folderNames.sort();
    for (const QString &name : std::as_const(folderNames)) {
        Folder &f = changes[name];
        const int unflushed = int(f.ops.size()) - f.durable;
        // With 5 changes, 2 of them flushed, the draw is from 3; if it gives 1, kept is 3 and the
        // last two are lost.
        f.kept = f.durable + survivors(mode, true, unflushed, rng);
        for (int k = 0; k < f.kept; ++k)
            ++keptIn[f.ops[k]];
        if (f.kept < f.ops.size())
            out.lost.append(QStringLiteral("folder \"%1\": %2 of %3 changes of its entries kept, "
                                           "%4 flushed")
                                .arg(name)
                                .arg(f.kept)
                                .arg(f.ops.size())
                                .arg(f.durable));
    }
    // Objects stand in the snapshot's name order and then in the order the log made them, so these
    // draws repeat for a seed as well.
    for (Object &o : objects) {
        const int unflushed = int(o.ops.size()) - o.durable;
        const int extra = survivors(mode, false, unflushed, rng);
        o.kept = o.durable + extra;
        // Only an unflushed write may tear. With extra at 0 the last kept change is a flushed one
        // and has to stay whole.
        if (mode == Unflushed::SomeKeptTorn && extra > 0) {
            const Record &last = records[o.ops[o.kept - 1]];
            // The bound leaves out the full size, so a torn write loses at least one byte: one of
            // 4 bytes keeps 0 to 3. Truncations and writes of one byte are not torn.
            if (last.op == 'W' && last.data.size() > 1)
                o.tornAt = qsizetype(rng.bounded(quint32(last.data.size())));
        }
        if (o.kept < o.ops.size() || o.tornAt >= 0)
            out.lost.append(
                QStringLiteral("file \"%1\": %2 of %3 writes kept%4, %5 flushed")
                    .arg(o.name)
                    .arg(o.kept)
                    .arg(o.ops.size())
                    .arg(o.tornAt >= 0
                            ? QStringLiteral(" (the last one torn after %1 bytes)").arg(o.tornAt)
                            : QString())
                    .arg(o.durable));
    }

    // The names, as the surviving changes leave them.
    auto exists
        = [&](const QString &name) { return files.contains(name) || folders.contains(name); };
    // The slash in the prefix keeps "ab/x" from counting as an entry of "a".
    auto hasEntries = [&](const QString &name) {
        const QString prefix = name + u'/';
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it.key().startsWith(prefix))
                return true;
        for (const QString &f : std::as_const(folders))
            if (f.startsWith(prefix))
                return true;
        return false;
    };
    for (int i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        // Skips records that change no names, and those lost in at least one of the folders they
        // concern.
        if (folderCount[i] == 0 || keptIn[i] < folderCount[i])
            continue;
        switch (r.op) {
        case 'C':
        case 'N':
            // Folders lose changes independently, so this entry may survive while the making of
            // its parent did not. It then has no place and is left out.
            if (objectOf[i] >= 0 && folders.contains(parentOf(r.path1)) && !exists(r.path1))
                files.insert(r.path1, objectOf[i]);
            break;
        case 'R': {
            // The flags are those of renameat2.
            const bool noReplace = (r.a & RENAME_NOREPLACE) != 0;
            const bool exchange = (r.a & RENAME_EXCHANGE) != 0;
            if (!folders.contains(parentOf(r.path2)) || r.path1 == r.path2)
                break;
            if (files.contains(r.path1)) {
                if (exchange) {
                    if (files.contains(r.path2)) {
                        const int a = files.value(r.path1);
                        files.insert(r.path1, files.value(r.path2));
                        files.insert(r.path2, a);
                    }
                } else if (!folders.contains(r.path2) && !(noReplace && exists(r.path2))) {
                    // Replaces a file already at path2. Its object stays in the list, but is
                    // written out only if another name still leads to it.
                    files.insert(r.path2, files.take(r.path1));
                }
            } else if (folders.contains(r.path1) && !exchange && !files.contains(r.path2)
                && !(folders.contains(r.path2) && (noReplace || hasEntries(r.path2)))
                && !r.path2.startsWith(r.path1 + u'/')) {
                // A folder moves with everything in it.
                const QString from = r.path1 + u'/';
                // Gathered apart and inserted after the loop, so that the walk does not meet
                // entries already moved. Renaming "a" to "b" turns "a/x" into "b/x".
                QMap<QString, int> moved;
                for (auto it = files.begin(); it != files.end();) {
                    if (it.key().startsWith(from)) {
                        moved.insert(r.path2 + u'/' + it.key().mid(from.size()), it.value());
                        it = files.erase(it);
                    } else {
                        ++it;
                    }
                }
                files.insert(moved);
                QSet<QString> renamed;
                for (auto it = folders.begin(); it != folders.end();) {
                    // Takes the folder and all below it. The part after path1 is kept: for "a" to
                    // "b", "a" becomes "b" and "a/s" becomes "b/s".
                    if (it->startsWith(from) || *it == r.path1) {
                        renamed.insert(r.path2 + it->mid(r.path1.size()));
                        it = folders.erase(it);
                    } else {
                        ++it;
                    }
                }
                folders.unite(renamed);
            }
            break;
        }
        // Only the name goes; the object remains for its other names.
        case 'U':
            files.remove(r.path1);
            break;
        case 'M':
            if (folders.contains(parentOf(r.path1)) && !exists(r.path1))
                folders.insert(r.path1);
            break;
        case 'K':
            // The removal of an entry may be lost with that folder's own changes while this record
            // survives in the parent. The folder then stays, with what is in it.
            if (folders.contains(r.path1) && !hasEntries(r.path1))
                folders.remove(r.path1);
            break;
        default:
            break;
        }
    }

    // From here on the folder's real contents are replaced; everything above worked on the
    // snapshot and log alone.
    if (!removeContents(folder)) {
        out.error = QStringLiteral("cannot empty %1").arg(folder);
        return out;
    }
    // Sorting puts a parent before its subfolders. The root's empty name needs no mkpath and only
    // gets its permissions, which are fixed because the snapshot holds no modes.
    QStringList folderList(folders.cbegin(), folders.cend());
    folderList.sort();
    QDir root(folder);
    for (const QString &name : std::as_const(folderList)) {
        if (!name.isEmpty() && !root.mkpath(name)) {
            out.error = QStringLiteral("cannot make %1").arg(name);
            return out;
        }
        QFile::setPermissions(root.filePath(name),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const Object &o = objects[it.value()];
        // Starts from what was on the disk before the run. A file made during the run whose writes
        // were all lost comes out empty.
        QByteArray content = o.base;
        for (int k = 0; k < o.kept; ++k) {
            const Record &r = records[o.ops[k]];
            // Only the last kept write is shortened: "hello" torn at 2 over "HELLO" leaves
            // "heLLO".
            const bool torn = k == o.kept - 1 && o.tornAt >= 0;
            apply(content, r, torn ? o.tornAt : r.data.size());
        }
        QFile file(root.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            out.error = QStringLiteral("cannot write %1").arg(file.fileName());
            return out;
        }
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return out;
}

QStringList layerEnvironment(const QString &folder, const QString &logPath, int killAtRecord)
{
    QStringList env { QStringLiteral("LD_PRELOAD=") + qEnvironmentVariable("MAVREL_POWERCUT_LAYER"),
        QStringLiteral("MAVREL_POWERCUT_DIR=") + folder,
        QStringLiteral("MAVREL_POWERCUT_LOG=") + logPath,
        QStringLiteral("MAVREL_POWERCUT_KILL_AT=") + QString::number(killAtRecord) };
    // Under the address sanitizer the layer comes before its runtime, which it would refuse.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0".
    if (!asan.isEmpty())
        asan += u':';
    env.append(QStringLiteral("ASAN_OPTIONS=") + asan + QStringLiteral("verify_asan_link_order=0"));
    return env;
}

DriverRun runUnderLayer(const QString &program, const QString &home, const QString &logPath,
    int killAfterMs, int killAtRecord)
{
    // An old log would be taken for this run's. If the process dies before the layer starts, the
    // missing log correctly reads as no changes.
    QFile::remove(logPath);
    return runCrashDriver(
        program, home, killAfterMs, layerEnvironment(home, logPath, killAtRecord));
}

} // namespace PowerCut
