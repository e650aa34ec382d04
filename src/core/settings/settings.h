#pragma once

// The in-memory settings record and its exchange with the settings store.

#include "core/base/connectionsecurity.h"

#include <QString>
#include <QStringList>
#include <array>

class SettingsStore;

// One of the five extra POP3 accounts.
struct TMultiPOPEntry
{
    QString Server;
    QString UserID;
    QString Password;
    int Port = 110;
    bool Use = false;
    bool DeleteFromHost = true;
    int Security = SecurityNone;
};

// Entries 1 to 5, as the settings number them.
struct TMultiPOPList
{
    static constexpr int Count = 5;
    TMultiPOPEntry &operator[](int i) { return m_entries.at(i - 1); }
    const TMultiPOPEntry &operator[](int i) const { return m_entries.at(i - 1); }

private:
    std::array<TMultiPOPEntry, Count> m_entries;
};

struct TSettings
{
    // "User"
    QString Name;
    QString ID;
    QString RetAddress;
    QString Organization;
    // "SMTP"
    QString SMTPServer;
    int SMTPPort = 25;
    int SMTPSecurity = SecurityNone; // 1 STARTTLS (RFC 3207), 2 TLS from the first byte (RFC 8314)
    QString SMTPUser; // empty: no login
    QString SMTPPassword;
    bool SMTPAllowPlainAuth = false; // log in even over an unencrypted connection (Security 0)
    // "POP3"
    QString POP3Server;
    int POP3Port = 110;
    QString POP3Password;
    int POP3Security = SecurityNone;
    // "Mailbox"
    int LastMailbox = -1;
    int LastAttachment = 0;
    // "Mailboxes": the catalogue, one "key=description" line per mailbox.
    QStringList Mailboxes;
    // "Options"
    bool AutoAddAddress = true;
    bool FullHeaders = false;
    bool SaveSent = true;
    bool UseSignature = false;
    bool AutoCheckStart = false;
    bool AutoCheckMail = false;
    int AutoCheckMinutes = 30; // 0 to MaxAutoCheckMinutes once loaded
    bool DeleteFromHost = true;
    QString Browser;
    QString Recorder;
    // "AdvOptions"
    int Waste = 25;
    bool SaveOpenWindows = true;
    bool UseFilters = false;
    bool CheckWhenSending = false;
    bool UseKillFile = false;
    // "MultiPOP"
    TMultiPOPList MultiPOP;
    // "Passwords": the key of the scrambled passwords in the file.
    QByteArray ScrambleKey;
};

// The longest period of the automatic check that LoadSettings takes from the file (one day).
inline constexpr int MaxAutoCheckMinutes = 24 * 60;

// Ticks of the ten-second system timer in one period of the automatic check (0 minutes: the
// next tick checks), the period bounded as LoadSettings bounds it, whatever a dialog put into the
// record.
int AutoCheckTicks(const TSettings &settings);

// Fills `settings` from `store` (merging the catalogue into settings.Mailboxes); on the first
// run writes every entry with its default. The program's own record is MailSession's.
void LoadSettings(TSettings &settings, SettingsStore &store);
// Writes `settings` to `store` in one atomic file replacement.
void SaveSettings(const TSettings &settings, SettingsStore &store);
