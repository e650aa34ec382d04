#pragma once

// Running the headless driver of a crash test: started on a program folder, killed with SIGKILL
// after a while or left to its end; and the store's checker over the folder afterwards.

#include <QString>
#include <QStringList>

class DovecotFixture;
class ReceiveStoreFixture;
class TNMailBox;
struct TSettings;

struct DriverRun
{
    int exitCode = -1; // -1 when it was killed or did not start
    bool killed = false;
    // It ended by a signal (a kill the test made, or one of its own): its number.
    int signal = 0;
    bool hung = false; // it was still running 120 s after it should have ended
    QString output;
};

// Starts `program --home home`; with killAfterMs >= 0 kills it with SIGKILL after that long
// (when it is still running). environment ("NAME=value") is added to the test's own.
DriverRun runCrashDriver(const QString &program, const QString &home, int killAfterMs,
    const QStringList &environment = {});

// mavrel-store over the folder (its path in $MAVREL_STORE_TOOL): empty when it finds the files
// clean or is not built, else what it said.
QString storeToolProblems(const QString &home);

// The start of a driver, as the program's own: the program folder from the arguments, its
// settings, and the mailbox store over its catalogue after the start-up recovery. Store errors
// are thrown.
void openDriverStore(TSettings &settings, TNMailBox &mailbox);

// Stores the settings of a driver's check in env's folder: the account of the dovecot server,
// with DeleteFromHost as given.
void saveDriverAccount(
    ReceiveStoreFixture &env, const DovecotFixture &dovecot, bool deleteFromHost);
