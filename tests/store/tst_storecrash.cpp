// Kills a child doing store operations with SIGKILL at random moments; after
// each kill the start-up recovery must leave every mailbox sound, as before
// or after the operation that was cut, with no committed message missing.

#include "core/store/mailbox.h"
#include "crashtext.h"
#include "testseed.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <map>
#include <optional>

namespace {

using Model = std::map<int, QList<qint64>>; // mailbox number -> message ids in order

// Turns the child's operation log into a prediction of the mailboxes and compares it with what the
// store holds after recovery. Each begun line is parsed into an Op, and applyOp carries it out on
// the Model once its end line is seen. An operation without an end line yields extra candidate
// states instead. The model lives across all runs and is replaced by the observed state after each
// one, so every run builds on what survived the kills before it.
struct Op
{
    QString kind;
    int src = 0;
    // Stays 0 for operations without a target mailbox; the check on moves relies on that.
    int dst = 0;
    // Message numbers count from 1, as the store counts them.
    QList<int> ks;
    qint64 id = 0;
};

Op parse(const QString &line)
{
    // value() gives an empty string past the end, so a short line yields zeros instead of a crash,
    // and message number 0 is ignored by applyOp.
    const QStringList f = line.split(u' ');
    Op op;
    op.kind = f.value(1);
    op.src = f.value(2).toInt();
    auto numbers = [](const QString &s) {
        QList<int> out;
        for (const QString &p : s.split(u',', Qt::SkipEmptyParts))
            out.append(p.toInt());
        return out;
    };
    if (op.kind == QLatin1String("A")) {
        op.id = f.value(3).toLongLong();
    } else if (op.kind == QLatin1String("M")) {
        // The order differs between the two moves: M has the message before the target, MS the
        // target before the list. A line "x MS 1 2 5,3" gives src 1, dst 2, ks {5, 3}.
        op.ks = { f.value(3).toInt() };
        op.dst = f.value(4).toInt();
    } else if (op.kind == QLatin1String("MS")) {
        op.dst = f.value(3).toInt();
        op.ks = numbers(f.value(4));
    } else if (op.kind == QLatin1String("D") || op.kind == QLatin1String("F")) {
        // F is parsed like D, but applyOp has no branch for it, so it leaves the model unchanged.
        op.ks = { f.value(3).toInt() };
    } else if (op.kind == QLatin1String("DS")) {
        op.ks = numbers(f.value(3));
    }
    return op;
}

// The effect of op on the model; rounds < 0: all of it, else only that many
// of its per-message steps (a move into the same mailbox commits per message).
void applyOp(Model &m, const Op &op, int rounds = -1)
{
    QList<qint64> &src = m[op.src];
    QList<int> ks = op.ks;
    // Highest number first, so that taking one message out does not shift the numbers still to
    // come. The sort also puts duplicates side by side for unique(); a repeated number would
    // otherwise hit a neighbour.
    std::sort(ks.begin(), ks.end(), std::greater<int>());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    const auto valid = [&src](int k) { return k >= 1 && k <= src.size(); };
    if (op.kind == QLatin1String("A")) {
        src.append(op.id);
    } else if (op.kind == QLatin1String("M") || op.kind == QLatin1String("MS")) {
        int done = 0;
        for (int k : std::as_const(ks)) {
            if (!valid(k))
                continue;
            // Only valid numbers count as rounds. With ks {3, 1} and rounds 1, message 3 is moved
            // and message 1 stays.
            if (rounds >= 0 && done++ >= rounds)
                break;
            const qint64 id = src.takeAt(k - 1);
            // Moved messages arrive in descending order: taking 3 and 1 from {10, 11, 12} appends
            // 12, then 10. If dst is src, the append lands behind the lower numbers and leaves
            // them valid.
            m[op.dst].append(id);
        }
    } else if (op.kind == QLatin1String("D") || op.kind == QLatin1String("DS")) {
        for (int k : std::as_const(ks)) {
            if (valid(k))
                src.removeAt(k - 1);
        }
    } else if (op.kind == QLatin1String("E")) {
        src.clear();
    }
}

// QList's own == hands memcmp a null pointer for an empty list (UBSan objects).
bool same(const QList<qint64> &a, const QList<qint64> &b)
{
    // With both end iterators given, lists of different length compare unequal; order counts as
    // well.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

class TestStoreCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killAtRandomMoments();
};

void TestStoreCrash::killAtRandomMoments()
{
    const int runs = longTestRun() ? 200 : 8;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/home/mailbox/");
    QVERIFY(QDir().mkpath(dir));
    const QString log = tmp.path() + QStringLiteral("/ops.log");
    QRandomGenerator rng(testSeed(7));
    const QStringList catalogue { QStringLiteral("m0=A"), QStringLiteral("m1=B"),
        QStringLiteral("m2=C") };
    // Every mailbox needs an entry, even an empty one, because the comparisons use at(), which
    // throws for a missing key.
    Model model { { 1, {} }, { 2, {} }, { 3, {} } };
    int inFlightRuns = 0;
    int opsSeen = 0;

    for (int run = 0; run < runs; ++run) {
        // The log must cover this run only; older lines would be applied to the model a second
        // time.
        QFile::remove(log);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(MAVREL_CRASH_CHILD),
            { dir, log, QString::number(rng.generate()),
                QString::number(qint64(run + 1) * 1000000) });
        QVERIFY(child.waitForStarted());
        // Waits 10 to 119 ms, so the kill can fall anywhere in the child's work.
        QTest::qSleep(10 + int(rng.bounded(110)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        // A death by signal is reported as CrashExit. A normal exit means the child stopped before
        // the kill, and the run would prove nothing.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
            qPrintable(QStringLiteral("the child ended by itself with %1").arg(child.exitCode())));

        // Replay what the child finished; the last begun operation is in flight.
        QFile f(log);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        std::optional<Op> inFlight;
        for (const QString &line : std::as_const(lines)) {
            // A lone "E" ends the operation begun before it. A begun line has its kind in the
            // second field, so the kind "E" is not mistaken for this.
            if (line == QLatin1String("E")) {
                QVERIFY(inFlight);
                applyOp(model, *inFlight);
                inFlight.reset();
                ++opsSeen;
            } else {
                QVERIFY2(!inFlight, "two operations begun at once");
                inFlight = parse(line);
            }
        }

        // The next start.
        TNMailBox store;
        store.setMailBoxes(catalogue);
        store.setMailBoxDirectory(dir);
        // Recovery has to run before the checking tool and the reading below. A kill may leave
        // work to finish, but nothing that gets reported as damage.
        const QList<MailBoxDamage> damage = store.RecoverMailBoxes();
        QVERIFY2(damage.isEmpty(), qPrintable(damage.value(0).text()));

        QProcess tool;
        tool.start(QStringLiteral(MAVREL_STORE_TOOL), { QStringLiteral("--quiet"), dir });
        QVERIFY(tool.waitForFinished(30000));
        QVERIFY2(tool.exitCode() == 0,
            qPrintable(QStringLiteral("run %1, in flight: %2\n%3")
                           .arg(run)
                           .arg(inFlight ? inFlight->kind : QStringLiteral("nothing"))
                           .arg(QString::fromUtf8(tool.readAllStandardOutput()))));

        Model actual;
        for (int box = 1; box <= 3; ++box) {
            store.setCurrentMailBoxNumber(box);
            const int count = store.CurrentMailBoxMessages();
            for (int k = 1; k <= count; ++k) {
                store.setCurrentMailBoxNumber(box);
                store.setMsg_Number(k);
                // The id follows two leading characters of the subject, and the expected text is
                // computed from it, so a subject paired with another message's text is noticed.
                const qint64 id = store.Msg_Subject().mid(2).toLongLong();
                store.ReadMessage();
                QVERIFY2(store.Msg_Text() == CrashText::lines(id),
                    qPrintable(
                        QStringLiteral("message %1 of mailbox %2 reads wrong").arg(k).arg(box)));
                actual[box].append(id);
            }
        }

        // Each mailbox as before or after the cut operation; a move may leave
        // the message in both mailboxes, never in neither.
        QList<Model> candidates { model };
        if (inFlight) {
            ++inFlightRuns;
            const bool perMessage
                = inFlight->kind == QLatin1String("MS") && inFlight->src == inFlight->dst;
            // A move of {5, 3} within one mailbox gives two candidates: 5 moved, then both moved.
            // Other operations add just their complete result.
            for (int r = 1; r <= (perMessage ? int(inFlight->ks.size()) : 1); ++r) {
                Model after = model;
                applyOp(after, *inFlight, perMessage ? r : -1);
                candidates.append(after);
            }
        }
        bool matched = false;
        for (const Model &c : std::as_const(candidates)) {
            bool ok = true;
            // Each mailbox may match the candidate or the old model on its own, which admits a
            // move that reached the target but not yet the source. For a move of 11 from {10, 11}
            // to an empty mailbox, {10, 11} and {11} pass; {10} and {} are turned away by the next
            // check.
            for (int box = 1; box <= 3 && ok; ++box)
                ok = same(actual[box], c.at(box)) || same(actual[box], model.at(box));
            if (!ok)
                continue;
            // The source may only have let go once the target holds the messages.
            if (inFlight && inFlight->dst != 0 && inFlight->dst != inFlight->src
                && !same(actual[inFlight->src], model.at(inFlight->src))
                && same(actual[inFlight->dst], model.at(inFlight->dst)))
                continue;
            matched = true;
            break;
        }
        if (!matched) {
            QString text
                = QStringLiteral("run %1: the mailboxes match neither the state before nor after "
                                 "the cut operation %2\n")
                      .arg(run)
                      .arg(inFlight ? inFlight->kind : QStringLiteral("(none)"));
            for (int box = 1; box <= 3; ++box)
                text += QStringLiteral("box %1: actual %2, model %3\n")
                            .arg(box)
                            .arg(actual[box].size())
                            .arg(model.at(box).size());
            QFAIL(qPrintable(text));
        }
        // What was really found becomes the new baseline, whichever half of the cut operation took
        // effect.
        model = actual;
        for (int box = 1; box <= 3; ++box)
            model[box];
    }
    qInfo("%d runs, %d operations completed, %d kills inside an operation", runs, opsSeen,
        inFlightRuns);
    // Needs more than one completed operation per run on average. The number of kills inside an
    // operation is only printed, since it depends on timing.
    QVERIFY(opsSeen > runs); // the child did real work between kills
}

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_storecrash.moc"
