// AddSender on address books of growing size: a sender the book knows (the last entry: the
// whole book for a walk), a lookup that finds nothing, and a new sender added (its record
// appended and flushed). The book is written straight into "address.bk" and loaded.
//
//   bench_addsender [rounds=5]

#include "benchspread.h"
#include "core/addrbook/addressbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

TAddressEntry person(int i)
{
    TAddressEntry e;
    e.FirstName = QStringLiteral("First%1").arg(i);
    e.LastName = QStringLiteral("Last%1").arg(i);
    e.HomeEMail = QStringLiteral("sender%1@mail%2.example.org").arg(i).arg(i % 37);
    return e;
}

QString fromText(int i)
{
    const TAddressEntry e = person(i);
    return QStringLiteral("%1 %2 <%3>").arg(e.FirstName, e.LastName, e.HomeEMail);
}

void writeBook(const QString &dir, int entries)
{
    QByteArray data;
    for (int i = 1; i <= entries; ++i)
        data += AddressEntryCodec::encode(person(i));
    QFile f(dir + QStringLiteral("/address.bk"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write the book");
    // On the disk before the timing, so that the flush of the new sender's record is its own.
    f.flush();
    ::fsync(f.handle());
}

struct Figures
{
    double known = 0; // microseconds per call
    double missing = 0;
    double added = 0;
};

Figures measure(int entries)
{
    QTemporaryDir dir;
    writeBook(dir.path(), entries - 1);
    TAddressBook book;
    book.setDirectory(dir.path());
    constexpr int calls = 2000;
    Figures f;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        book.AddSender(fromText(entries - 1));
    f.known = double(t.nsecsElapsed()) / 1e3 / calls;
    t.restart();
    int found = 0;
    for (int i = 0; i < calls; ++i)
        found += book.FindEntry(QStringLiteral("Nobody"), QStringLiteral("Here"),
            QStringLiteral("nobody%1@example.org").arg(i));
    f.missing = double(t.nsecsElapsed()) / 1e3 / calls;
    t.restart();
    book.AddSender(fromText(entries));
    f.added = double(t.nsecsElapsed()) / 1e3;
    if (found != 0 || book.NumEntries() != entries)
        qFatal("unexpected book: %d entries", book.NumEntries());
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    std::printf("AddSender, microseconds per call, min - median - max over %d rounds\n", rounds);
    std::printf("%8s  %24s  %24s  %24s\n", "entries", "known sender (last)", "lookup, none found",
        "new sender added");
    for (const int entries : { 1000, 4000, 16000 }) {
        QList<double> known, missing, added;
        for (int r = 0; r < rounds; ++r) {
            const Figures f = measure(entries);
            known.append(f.known);
            missing.append(f.missing);
            added.append(f.added);
        }
        std::printf("%8d  %24s  %24s  %24s\n", entries, qPrintable(spread(known)),
            qPrintable(spread(missing)), qPrintable(spread(added)));
    }
    return 0;
}
