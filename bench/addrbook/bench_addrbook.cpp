// The address book window over a full book of 16 000 entries: opening it, switching tabs,
// changing the sort order and typing in the search field, each with the repaint it causes.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_addrbook [rounds] [one-tab]
// ("one-tab": every last name begins with "S", so that one tab holds all 16 000 rows)

#include "core/addrbook/addressbook.h"
#include "core/settings/programfolder.h"
#include "core/settings/settingsstore.h"
#include "ui/addrbook/addressbookviewer.h"
#include "ui/addrbook/addressbookwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace {

// Names as a book gathered from years of mail holds them: letters unevenly used, some
// accented or in other scripts, many people sharing a last name.
QList<TAddressEntry> realisticBook(int count, bool oneTab)
{
    // There are 80 last names here and 30 first names below. Both multipliers in the loop are one
    // less than a multiple of these counts, so each list is walked backwards: entry 0 is James
    // Smith, entry 1 Ana 3Com. A pair comes back after 240 entries, and in 16 000 entries each
    // last name is used 200 times.
    const QStringList lasts = QString::fromUtf8(
        "Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez "
        "Lopez Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin Lee Perez Thompson "
        "White Harris Sanchez Clark Ramirez Lewis Robinson Walker Young Allen King Wright Scott "
        "Torres Nguyen Hill Flores Green Adams Nelson Baker Hall Rivera Campbell Mitchell Carter "
        "Roberts Müller Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann "
        "Östberg Åkesson Ødegaard Łukaszewicz Żak Čapek Šimek Émile Ünal Quinn Vance Xu Yilmaz "
        "Zimmermann Иванов Смирнов 田中 佐藤 O'Brien 3Com")
                                  .split(QLatin1Char(' '));
    const QStringList firsts = QString::fromUtf8(
        "James Mary Robert Patricia John Jennifer Michael Linda David Elizabeth William Barbara "
        "Richard Susan Joseph Jessica Thomas Sarah Charles Karen Jörg Anna Björn Zoë Łucja "
        "Ivan Olga Hiro Yuki Ana")
                                   .split(QLatin1Char(' '));
    QList<TAddressEntry> book;
    book.reserve(count);
    // The products are computed as int: i * 104729 fits up to i = 20505, enough for the 16 000
    // entries but not for a much larger book.
    for (int i = 0; i < count; ++i) {
        TAddressEntry e;
        e.LastName = lasts.at((i * 7919) % lasts.size());
        if (oneTab) // the worst case: every entry under "S"
            e.LastName = QStringLiteral("S") + e.LastName;
        e.FirstName = firsts.at((i * 104729) % firsts.size());
        e.HomeEMail = QStringLiteral("%1.%2%3@mail%4.example.org")
                          .arg(e.FirstName.left(1).toLower(), QStringLiteral("person"))
                          .arg(i)
                          .arg(i % 37);
        if (i % 3 == 0)
            e.WorkEMail = QStringLiteral("p%1@work%2.example.com").arg(i).arg(i % 11);
        e.Organization = i % 4 == 0 ? QStringLiteral("Company %1").arg(i % 97) : QString();
        e.Nickname = i % 5 == 0 ? QStringLiteral("nick%1").arg(i % 50) : QString();
        book << e;
    }
    return book;
}

struct Figures
{
    QList<double> ms;
    void add(double v) { ms << v; }
    // Sorts a copy, so the samples keep their order. With an even count the upper of the two
    // middle values is taken: of 10 samples the sixth smallest. No samples give 0.
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    double worst() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Each character goes out as a key press that carries its text. sendEvent() returns after the
// field has handled the press, so that work falls within the caller's timing.
void typeText(QWidget *field, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // Looked for only as the second argument, so a round count has to stand before it.
    const bool oneTab = argc > 2 && qstrcmp(argv[2], "one-tab") == 0;
    QTemporaryDir dir;
    ProgramFolder::set(dir.path());
    {
        // The book file is the encoded records one after another. The block ends before the book
        // is loaded, since closing the file writes out what is still buffered.
        QByteArray bytes;
        for (const TAddressEntry &e : realisticBook(TAddressBook::Capacity, oneTab))
            bytes += AddressEntryCodec::encode(e);
        QFile f(dir.filePath(TAddressBook::FileName));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the book");
    }
    SettingsStore store(dir.filePath(QStringLiteral("bench.ini")));
    Figures load, open, tabs, sorts, typing, clearing;
    int largestTab = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        TAddressBook book;
        book.setDirectory(dir.path());
        load.add(msSince(t));
        // Asked after the sample is taken; a book that loaded short would make the later figures
        // too good.
        if (book.NumEntries() != TAddressBook::Capacity)
            qFatal("the book holds %d entries", book.NumEntries());

        t.restart();
        auto *window = new TAddressBookWindow(book, store);
        window->show();
        // repaint() paints at once. A mere update() would wait for the event loop, which this
        // program never starts.
        window->repaint();
        open.add(msSince(t));
        TAddressBookViewer *viewer = window->AddressBookViewer;

        for (int tab = 1; tab <= AddressFiling::TabCount; ++tab) {
            t.restart();
            viewer->setSelectedTab(tab);
            viewer->list()->viewport()->repaint();
            tabs.add(msSince(t));
            largestTab = std::max(largestTab, int(viewer->rows().size()));
        }
        viewer->setSelectedTab(19); // "S", the fullest letter of Western names
        // Starting from order 0, this sequence makes each of the six possible changes between the
        // three orders once.
        for (int sort : { 1, 2, 0, 2, 1, 0 }) {
            t.restart();
            window->SortLB->setCurrentIndex(sort);
            // setCurrentIndex() alone does not emit activated(), which a combo box keeps for a
            // choice by the user, so it is emitted here.
            Q_EMIT window->SortLB->activated(sort);
            viewer->list()->viewport()->repaint();
            sorts.add(msSince(t));
        }
        window->SearchEdt->setFocus();
        // "smith" is in the last name of 200 entries, "person12" in 1111 home addresses (12, 120
        // to 129, 1200 to 1299, 12000 to 12999), "work3.ex" in 485 work addresses. A round gives
        // 21 typing samples and 3 clearing ones.
        for (const QString &word :
            { QStringLiteral("smith"), QStringLiteral("person12"), QStringLiteral("work3.ex") }) {
            for (QChar c : word) {
                t.restart();
                typeText(window->SearchEdt, QString(c));
                viewer->list()->viewport()->repaint();
                typing.add(msSince(t));
            }
            t.restart();
            window->SearchEdt->clear();
            viewer->list()->viewport()->repaint();
            clearing.add(msSince(t));
        }
        delete window;
    }
    QTextStream out(stdout);
    auto line = [&](const char *what, const Figures &f) {
        // The field width stays set on the stream, so it goes back to 0 after the label; otherwise
        // the figures would be padded too.
        out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(0)
            << QStringLiteral("median %1 ms, worst %2 ms (%3 samples)\n")
                   .arg(f.median(), 0, 'f', 2)
                   .arg(f.worst(), 0, 'f', 2)
                   .arg(f.ms.size());
    };
    out << "address book of " << TAddressBook::Capacity << " entries, " << rounds
        << " rounds; largest tab " << largestTab << " rows\n";
    line("load address.bk", load);
    line("open the window (create, show, first paint)", open);
    line("switch to a tab (each of the 27)", tabs);
    line("change the sort order on \"S\"", sorts);
    line("type one character in the search field", typing);
    line("clear the search field", clearing);
    return 0;
}
