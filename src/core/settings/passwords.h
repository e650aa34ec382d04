#pragma once

// Keeping account passwords: the desktop's secret service when one answers, else scrambled in the
// settings file.

#include <QByteArray>
#include <QString>

// The built-in scrambling key: the default of the setting "Passwords"/"ScrambleKey".
QByteArray DefaultScrambleKey();

// Byte i (from 0) of the result is (key[i mod n] + password[i] + n/2) mod 256,
// n being the key's length; an empty key uses DefaultScrambleKey().
QByteArray ScramblePassword(const QByteArray &password, const QByteArray &key = QByteArray());
QByteArray UnscramblePassword(const QByteArray &scrambled, const QByteArray &key = QByteArray());

namespace Keyring {

// True when a secret service answered; decided on first use and then kept for
// the run. Without a D-Bus session bus this is false at once, without waiting.
bool available();

// The secret stored under `account` for this program folder; false when none
// could be read.
bool read(const QString &account, QString *password);
bool write(const QString &account, const QString &password);
bool remove(const QString &account);

// Tests: force the answer of available() (false: never talk to D-Bus), or
// forget it so that the next available() asks again.
void setAvailableForTesting(bool available);
void resetAvailabilityForTesting();

} // namespace Keyring
