/*
 * Two ways to keep a password: a reversible byte scramble, and a keyring reached through
 * QtKeychain when the build has it. The keyring calls look synchronous: read(), write() and
 * remove() first ask available(), then hand a job to runJob(), which waits in a local event loop
 * for a limited time. The answer of available() is shared state for the run, and a timeout in
 * read() or write() turns it to false. In a build without QtKeychain every keyring call returns
 * false.
 */
#include "core/settings/passwords.h"

#include "core/settings/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <optional>

#ifdef MAVREL_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

// Text scrambled with this key can be turned back only with the same bytes, so a change here makes
// such stored passwords unreadable.
QByteArray DefaultScrambleKey()
{
    return QByteArrayLiteral("m4vr3lq8x2kd7p9tz");
}

namespace {

QByteArray effectiveKey(const QByteArray &key)
{
    // Also keeps the key length above zero, which the modulo in both loops needs.
    return key.isEmpty() ? DefaultScrambleKey() : key;
}

} // namespace

QByteArray ScramblePassword(const QByteArray &password, const QByteArray &key)
{
    const QByteArray k = effectiveKey(key);
    const int offset = int(k.size() / 2);
    QByteArray result(password.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < password.size(); ++i) {
        // With key "ab" (97, 98) the offset is 1, so a first password byte of 200 gives 97 + 200 +
        // 1 = 298, stored as 42.
        const int sum = quint8(k.at(i % k.size())) + quint8(password.at(i)) + offset;
        result[i] = char(quint8(sum & 0xFF));
    }
    return result;
}

QByteArray UnscramblePassword(const QByteArray &scrambled, const QByteArray &key)
{
    const QByteArray k = effectiveKey(key);
    const int offset = int(k.size() / 2);
    QByteArray result(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        // The reverse of the step in ScramblePassword(): 42 - 97 - 1 = -56, and the mask brings it
        // back to 200.
        const int difference = quint8(scrambled.at(i)) - quint8(k.at(i % k.size())) - offset;
        result[i] = char(quint8(difference & 0xFF));
    }
    return result;
}

namespace Keyring {

namespace {

    std::optional<bool> &knownAvailability()
    {
        // Three states: empty means not asked yet, else the answer that holds for the run.
        static std::optional<bool> known;
        return known;
    }

#ifdef MAVREL_HAVE_KEYCHAIN

    const QString kService = QStringLiteral("Mavrel");
    // A secret service answers in milliseconds; a longer wait means none will
    // (it may be waiting for a desktop prompt nobody sees).
    constexpr int kTimeoutMs = 3000;

    QString keyFor(const QString &account)
    {
        // The folder path in the key keeps the same account name in two program folders apart;
        // entries are found only while the path stays the same.
        return ProgramFolder::path() + u'|' + account;
    }

    bool sessionBusReachable()
    {
        if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty())
            return true;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus");
    }

    struct JobResult
    {
        bool finished = false;
        QKeychain::Error error = QKeychain::OtherError;
        QString text;
    };

    // Runs a job to its end in a local event loop, or gives up after the timeout
    // (the job then finishes on its own and deletes itself).
    JobResult runJob(QKeychain::Job *job, bool wantText)
    {
        // Shared with the lambda, so that the result does not depend on this stack frame alone.
        auto result = std::make_shared<JobResult>();
        QEventLoop loop;
        // The loop is the context object: once it is destroyed on return, a job that finishes
        // after the timeout no longer calls the lambda, which refers to the loop.
        QObject::connect(
            job, &QKeychain::Job::finished, &loop, [result, &loop, wantText](QKeychain::Job *done) {
                result->finished = true;
                result->error = done->error();
                // The cast holds only for a read job, so only read() passes wantText as true.
                if (wantText && done->error() == QKeychain::NoError)
                    result->text = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
                loop.quit();
            });
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        job->setAutoDelete(true);
        job->start();
        // A job may finish inside start(); quit() before exec() has no effect, so entering the
        // loop then would wait out the timer. User input is held back meanwhile, but other events
        // still run.
        if (!result->finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return *result;
    }

    bool probe()
    {
        if (!QCoreApplication::instance() || !sessionBusReachable())
            return false;
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setInsecureFallback(false);
        job->setKey(keyFor(QStringLiteral("probe")));
        const JobResult result = runJob(job, false);
        // A missing "probe" entry is the normal case and proves as well as a found one that a
        // service answered.
        return result.finished
            && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
    }

#endif

} // namespace

bool available()
{
#ifdef MAVREL_HAVE_KEYCHAIN
    if (!knownAvailability())
        knownAvailability() = probe();
    return *knownAvailability();
#else
    return false;
#endif
}

void setAvailableForTesting(bool isAvailable)
{
    knownAvailability() = isAvailable;
}

void resetAvailabilityForTesting()
{
    knownAvailability().reset();
}

bool read(const QString &account, QString *password)
{
#ifdef MAVREL_HAVE_KEYCHAIN
    if (!available())
        return false;
    auto *job = new QKeychain::ReadPasswordJob(kService);
    // Without the fallback, QtKeychain reports an error instead of using unencrypted storage when
    // no keyring is there.
    job->setInsecureFallback(false);
    job->setKey(keyFor(account));
    const JobResult result = runJob(job, true);
    // Later calls then fail at once instead of each waiting three seconds again.
    if (!result.finished)
        knownAvailability() = false;
    // On failure *password keeps its old value.
    if (!result.finished || result.error != QKeychain::NoError)
        return false;
    *password = result.text;
    return true;
#else
    Q_UNUSED(account)
    Q_UNUSED(password)
    return false;
#endif
}

bool write(const QString &account, const QString &password)
{
#ifdef MAVREL_HAVE_KEYCHAIN
    if (!available())
        return false;
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setInsecureFallback(false);
    job->setKey(keyFor(account));
    job->setTextData(password);
    const JobResult result = runJob(job, false);
    if (!result.finished)
        knownAvailability() = false;
    return result.finished && result.error == QKeychain::NoError;
#else
    Q_UNUSED(account)
    Q_UNUSED(password)
    return false;
#endif
}

bool remove(const QString &account)
{
#ifdef MAVREL_HAVE_KEYCHAIN
    if (!available())
        return false;
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setInsecureFallback(false);
    job->setKey(keyFor(account));
    const JobResult result = runJob(job, false);
    // An entry that was not there counts as removed, so removing twice succeeds.
    return result.finished
        && (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound);
#else
    Q_UNUSED(account)
    return false;
#endif
}

} // namespace Keyring
