/*
 * Moves a TSettings record between memory and the settings store, entry by entry. LoadSettings
 * reads the scramble key first, then the fields, settles the mailbox catalogue, and saves at once
 * after a first run or a repair. SaveSettings mirrors it inside one batch, so an entry added to
 * one must be added to the other under the same section and name. Passwords take a side path:
 * loadPassword and savePassword use either the keyring or a scrambled entry in the file, with a
 * flag entry telling which, and share a per-run cache of keyring passwords.
 */
#include "core/settings/settings.h"

#include "core/settings/passwords.h"
#include "core/settings/programfolder.h"
#include "core/settings/settingsstore.h"

#include <QHash>
#include <algorithm>

namespace {

const QString kUser = QStringLiteral("User");
const QString kSMTP = QStringLiteral("SMTP");
const QString kPOP3 = QStringLiteral("POP3");
// Two sections with similar names: this one holds the LastMailbox and LastAttachment numbers, the
// next one the catalogue lines, and SaveSettings erases and rewrites only the latter.
const QString kMailbox = QStringLiteral("Mailbox");
const QString kMailboxes = QStringLiteral("Mailboxes");
const QString kOptions = QStringLiteral("Options");
const QString kAdvOptions = QStringLiteral("AdvOptions");
const QString kMultiPOP = QStringLiteral("MultiPOP");
const QString kPasswords = QStringLiteral("Passwords");

// Copied into the catalogue on a first run only. The lines have the form SaveSettings splits: key,
// equals sign, description.
const QStringList kPrimaryMailboxes = {
    QStringLiteral("m0=Messages Received"),
    QStringLiteral("m1=Messages Sent"),
    QStringLiteral("m2=Trash Can"),
    QStringLiteral("m3=Pending Messages"),
};

// Builds the entry names of the extra accounts: numbered("Server", 3) gives "Server3".
QString numbered(const char *name, int i)
{
    return QLatin1String(name) + QString::number(i);
}

const QString kSMTPAccount = QStringLiteral("SMTP");

// Account 0 is the main POP3 account; 2 gives "MultiPOP2". Passwords already in the keyring are
// found under these names, so changing one would leave its password behind.
QString keyringAccount(int multiPOP)
{
    return multiPOP == 0 ? QStringLiteral("POP3") : numbered("MultiPOP", multiPOP);
}

// A value outside the range becomes SecurityNone instead of the nearest bound, so a stored 7 does
// not turn into SecurityTls.
int validSecurity(int value)
{
    return value >= SecurityNone && value <= SecurityTls ? value : SecurityNone;
}

// What the secret service last held for each account in this run, so that
// loading and saving unchanged settings does not talk to it again. Keyed by
// program folder and account, as the secret service keys them.
class KeyringCache
{
public:
    using Map = QHash<QString, QString>;
    Map::const_iterator constFind(const QString &account) const
    {
        return m_map.constFind(key(account));
    }
    Map::const_iterator constEnd() const { return m_map.constEnd(); }
    void insert(const QString &account, const QString &password)
    {
        m_map.insert(key(account), password);
    }
    void remove(const QString &account) { m_map.remove(key(account)); }

private:
    // The folder is looked up at each call, so after a change of program folder the old entries
    // stay in the map but no longer match.
    static QString key(const QString &account) { return ProgramFolder::path() + u'|' + account; }
    Map m_map;
};

// Loading and saving must share this one object: a password cached by loadPassword is what lets
// savePassword skip the keyring write.
KeyringCache &keyringCache()
{
    static KeyringCache cache;
    return cache;
}

// The flag entry decides the source: when set, the cache and then the keyring are asked; otherwise
// the file's bytes are unscrambled with the key, which must be the one they were scrambled with.
QString loadPassword(SettingsStore &store, const QString &section, const QString &passwordEntry,
    const QString &flagEntry, const QString &account, const QByteArray &key)
{
    if (store.readBool(section, flagEntry, false)) {
        // Asked once per run: LoadSettings runs often (after every account
        // check) and each question waits in a local event loop.
        if (const auto cached = keyringCache().constFind(account);
            cached != keyringCache().constEnd())
            return *cached;
        QString password;
        if (Keyring::read(account, &password)) {
            keyringCache().insert(account, password);
            return password;
        }
        // The failure is not cached, so the next LoadSettings asks the keyring again.
        return QString(); // asked for at the next check
    }
    return QString::fromUtf8(UnscramblePassword(store.readBytes(section, passwordEntry), key));
}

// Tries the keyring first and falls back to a scrambled entry in the file. An empty password does
// not go to the keyring, and one held there under a set flag is removed.
void savePassword(SettingsStore &store, const QString &section, const QString &passwordEntry,
    const QString &flagEntry, const QString &account, const QString &password,
    const QByteArray &key)
{
    // Read before the flag is overwritten below; it tells whether the keyring may hold an older
    // password.
    const bool wasInKeyring = store.readBool(section, flagEntry, false);
    bool inKeyring = false;
    if (!password.isEmpty() && Keyring::available()) {
        const auto cached = keyringCache().constFind(account);
        // An unchanged password that the cache knows to be in the keyring counts as stored without
        // a write. A new or different one, or one not cached in this run, is written, and the
        // result of that write decides.
        inKeyring = (wasInKeyring && cached != keyringCache().constEnd() && *cached == password)
            || Keyring::write(account, password);
        if (inKeyring)
            keyringCache().insert(account, password);
    }
    // The password was cleared or the keyring did not take it. The old item goes from both keyring
    // and cache, so that neither keeps a password the file no longer refers to.
    if (wasInKeyring && !inKeyring) {
        Keyring::remove(account);
        keyringCache().remove(account);
    }
    // The file entry is emptied when the keyring has the password, so it is not kept in two
    // places. The flag below must agree with this choice, as loadPassword looks at nothing else.
    store.writeBytes(section, passwordEntry,
        inKeyring ? QByteArray() : ScramblePassword(password.toUtf8(), key));
    store.writeBool(section, flagEntry, inKeyring);
}

// Stored lines replace those with the same key, ignoring case, and the rest are appended: a stored
// "M1=Out" takes the place of "m1=Messages Sent". Loading twice into one record therefore adds no
// duplicates.
void mergeCatalogue(QStringList &catalogue, SettingsStore &store)
{
    // The loop runs over a copy of the section, so readString may remove a damaged entry from the
    // store meanwhile.
    for (const SettingsStore::Entry &entry : store.readSection(kMailboxes)) {
        if (entry.value.type != SettingsStore::Value::String) {
            store.readString(kMailboxes, entry.name); // reports the damage
            continue;
        }
        const QString line = entry.name + u'=' + entry.value.text();
        bool found = false;
        for (QString &existing : catalogue) {
            if (existing.section(u'=', 0, 0).compare(entry.name, Qt::CaseInsensitive) == 0) {
                existing = line;
                found = true;
                break;
            }
        }
        if (!found)
            catalogue.append(line);
    }
}

} // namespace

void LoadSettings(TSettings &s, SettingsStore &store)
{
    s.ScrambleKey
        = store.readBytes(kPasswords, QStringLiteral("ScrambleKey"), DefaultScrambleKey());
    // The default passed above covers a missing entry; this covers one that is present but empty.
    if (s.ScrambleKey.isEmpty())
        s.ScrambleKey = DefaultScrambleKey();

    s.Name = store.readString(kUser, QStringLiteral("Name"));
    s.ID = store.readString(kUser, QStringLiteral("ID"));
    s.RetAddress = store.readString(kUser, QStringLiteral("RetAddress"));
    s.Organization = store.readString(kUser, QStringLiteral("Organization"));
    s.SMTPServer = store.readString(kSMTP, QStringLiteral("Server"));
    s.SMTPPort = store.readInteger(kSMTP, QStringLiteral("Port"), 25);
    s.SMTPSecurity
        = validSecurity(store.readInteger(kSMTP, QStringLiteral("Security"), SecurityNone));
    s.SMTPUser = store.readString(kSMTP, QStringLiteral("User"));
    s.SMTPPassword = loadPassword(store, kSMTP, QStringLiteral("Password"),
        QStringLiteral("PasswordInKeyring"), kSMTPAccount, s.ScrambleKey);
    s.SMTPAllowPlainAuth = store.readBool(kSMTP, QStringLiteral("AllowPlainAuth"), false);
    s.POP3Server = store.readString(kPOP3, QStringLiteral("Server"));
    s.POP3Port = store.readInteger(kPOP3, QStringLiteral("Port"), 110);
    s.POP3Password = loadPassword(store, kPOP3, QStringLiteral("Password"),
        QStringLiteral("PasswordInKeyring"), keyringAccount(0), s.ScrambleKey);
    s.POP3Security
        = validSecurity(store.readInteger(kPOP3, QStringLiteral("Security"), SecurityNone));
    s.LastMailbox = store.readInteger(kMailbox, QStringLiteral("LastMailbox"), -1);
    s.LastAttachment = store.readInteger(kMailbox, QStringLiteral("LastAttachment"), 0);

    bool firstRun = false;
    bool repaired = false;
    // A LastMailbox of -1 alone does not prove a first run, since a missing or damaged entry reads
    // the same; the catalogue must be empty too.
    const bool catalogueStored = !store.readSection(kMailboxes).isEmpty();
    if (s.LastMailbox == -1 && !catalogueStored) {
        firstRun = true;
        s.Mailboxes.append(kPrimaryMailboxes);
        // The index of the last of the four primary lines, not their number.
        s.LastMailbox = 3;
    } else {
        mergeCatalogue(s.Mailboxes, store);
        // With six lines this is 5: a stored 9 becomes 5, while a stored 3 is left alone. With no
        // lines at all it is -1, which the next load takes for a first run.
        const int lastLine = int(s.Mailboxes.size()) - 1;
        if (s.LastMailbox < 0 || s.LastMailbox > lastLine) {
            // The count was lost (a damaged file) but the catalogue is there:
            // starting over as a first run would drop the user's mailboxes.
            // A count outside the catalogue (a hand edit) is mended too, before
            // adding or deleting a mailbox steps it past the range of an int.
            s.LastMailbox = lastLine;
            repaired = true;
        }
    }

    s.AutoAddAddress = store.readBool(kOptions, QStringLiteral("AutoAddAddress"), true);
    s.FullHeaders = store.readBool(kOptions, QStringLiteral("FullHeaders"), false);
    s.SaveSent = store.readBool(kOptions, QStringLiteral("SaveSent"), true);
    s.UseSignature = store.readBool(kOptions, QStringLiteral("UseSignature"), false);
    s.AutoCheckStart = store.readBool(kOptions, QStringLiteral("AutoCheckStart"), false);
    s.AutoCheckMail = store.readBool(kOptions, QStringLiteral("AutoCheckMail"), false);
    // A stored -5 becomes 0 and 2000 becomes 1440.
    s.AutoCheckMinutes
        = std::clamp(store.readInteger(kOptions, QStringLiteral("AutoCheckMinutes"), 30), 0,
            MaxAutoCheckMinutes);
    s.DeleteFromHost = store.readBool(kOptions, QStringLiteral("DeleteFromHost"), true);
    s.Browser = store.readString(kOptions, QStringLiteral("Browser"));
    s.Recorder = store.readString(kOptions, QStringLiteral("Recorder"));

    // Kilobytes of waste; a negative limit would compact every mailbox at every close-down.
    s.Waste = std::max(0, store.readInteger(kAdvOptions, QStringLiteral("Waste"), 25));
    s.SaveOpenWindows = store.readBool(kAdvOptions, QStringLiteral("SaveOpenWindows"), true);
    s.UseFilters = store.readBool(kAdvOptions, QStringLiteral("UseFilters"), false);
    s.CheckWhenSending = store.readBool(kAdvOptions, QStringLiteral("CheckWhenSending"), false);
    s.UseKillFile = store.readBool(kAdvOptions, QStringLiteral("UseKillFile"), false);

    // Numbering starts at 1 in both the entry names and MultiPOP, whose operator[] throws for 0 or
    // 6.
    for (int i = 1; i <= TMultiPOPList::Count; ++i) {
        TMultiPOPEntry &entry = s.MultiPOP[i];
        entry.Server = store.readString(kMultiPOP, numbered("Server", i));
        entry.UserID = store.readString(kMultiPOP, numbered("UserID", i));
        entry.Password = loadPassword(store, kMultiPOP, numbered("Password", i),
            numbered("PasswordInKeyring", i), keyringAccount(i), s.ScrambleKey);
        entry.Port = store.readInteger(kMultiPOP, numbered("Port", i), 110);
        entry.Use = store.readBool(kMultiPOP, numbered("Use", i), false);
        entry.DeleteFromHost = store.readBool(kMultiPOP, numbered("DeleteFromHost", i), true);
        entry.Security
            = validSecurity(store.readInteger(kMultiPOP, numbered("Security", i), SecurityNone));
    }

    // Must stay last: SaveSettings writes the whole record, so fields not yet read would overwrite
    // their stored values.
    if (firstRun || repaired)
        SaveSettings(s, store);
}

void SaveSettings(const TSettings &s, SettingsStore &store)
{
    // Holds back the file write until it goes out of scope; without it, each changed entry would
    // replace the file separately.
    const SettingsStore::Batch batch(store);
    const QByteArray key = s.ScrambleKey.isEmpty() ? DefaultScrambleKey() : s.ScrambleKey;

    store.writeString(kUser, QStringLiteral("Name"), s.Name);
    store.writeString(kUser, QStringLiteral("ID"), s.ID);
    store.writeString(kUser, QStringLiteral("RetAddress"), s.RetAddress);
    store.writeString(kUser, QStringLiteral("Organization"), s.Organization);
    store.writeString(kSMTP, QStringLiteral("Server"), s.SMTPServer);
    store.writeInteger(kSMTP, QStringLiteral("Port"), s.SMTPPort);
    store.writeInteger(kSMTP, QStringLiteral("Security"), s.SMTPSecurity);
    store.writeString(kSMTP, QStringLiteral("User"), s.SMTPUser);
    savePassword(store, kSMTP, QStringLiteral("Password"), QStringLiteral("PasswordInKeyring"),
        kSMTPAccount, s.SMTPPassword, key);
    store.writeBool(kSMTP, QStringLiteral("AllowPlainAuth"), s.SMTPAllowPlainAuth);
    store.writeString(kPOP3, QStringLiteral("Server"), s.POP3Server);
    store.writeInteger(kPOP3, QStringLiteral("Port"), s.POP3Port);
    savePassword(store, kPOP3, QStringLiteral("Password"), QStringLiteral("PasswordInKeyring"),
        keyringAccount(0), s.POP3Password, key);
    store.writeInteger(kPOP3, QStringLiteral("Security"), s.POP3Security);
    store.writeInteger(kMailbox, QStringLiteral("LastMailbox"), s.LastMailbox);
    store.writeInteger(kMailbox, QStringLiteral("LastAttachment"), s.LastAttachment);

    // Writing only adds or replaces entries, so mailboxes deleted from the record would survive
    // without this. The batch keeps the emptied catalogue from reaching the disk.
    store.eraseSection(kMailboxes);
    for (const QString &line : s.Mailboxes) {
        // Splits at the first equals sign, so "m4=a=b" is stored as m4 with the text "a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue; // no file key: nothing could find it again
        store.writeString(kMailboxes, line.left(equals), line.mid(equals + 1));
    }

    store.writeBool(kOptions, QStringLiteral("AutoAddAddress"), s.AutoAddAddress);
    store.writeBool(kOptions, QStringLiteral("FullHeaders"), s.FullHeaders);
    store.writeBool(kOptions, QStringLiteral("SaveSent"), s.SaveSent);
    store.writeBool(kOptions, QStringLiteral("UseSignature"), s.UseSignature);
    store.writeBool(kOptions, QStringLiteral("AutoCheckStart"), s.AutoCheckStart);
    store.writeBool(kOptions, QStringLiteral("AutoCheckMail"), s.AutoCheckMail);
    store.writeInteger(kOptions, QStringLiteral("AutoCheckMinutes"), s.AutoCheckMinutes);
    store.writeBool(kOptions, QStringLiteral("DeleteFromHost"), s.DeleteFromHost);
    store.writeString(kOptions, QStringLiteral("Browser"), s.Browser);
    store.writeString(kOptions, QStringLiteral("Recorder"), s.Recorder);

    store.writeInteger(kAdvOptions, QStringLiteral("Waste"), s.Waste);
    store.writeBool(kAdvOptions, QStringLiteral("SaveOpenWindows"), s.SaveOpenWindows);
    store.writeBool(kAdvOptions, QStringLiteral("UseFilters"), s.UseFilters);
    store.writeBool(kAdvOptions, QStringLiteral("CheckWhenSending"), s.CheckWhenSending);
    store.writeBool(kAdvOptions, QStringLiteral("UseKillFile"), s.UseKillFile);

    for (int i = 1; i <= TMultiPOPList::Count; ++i) {
        const TMultiPOPEntry &entry = s.MultiPOP[i];
        store.writeString(kMultiPOP, numbered("Server", i), entry.Server);
        store.writeString(kMultiPOP, numbered("UserID", i), entry.UserID);
        savePassword(store, kMultiPOP, numbered("Password", i), numbered("PasswordInKeyring", i),
            keyringAccount(i), entry.Password, key);
        store.writeInteger(kMultiPOP, numbered("Port", i), entry.Port);
        store.writeBool(kMultiPOP, numbered("Use", i), entry.Use);
        store.writeBool(kMultiPOP, numbered("DeleteFromHost", i), entry.DeleteFromHost);
        store.writeInteger(kMultiPOP, numbered("Security", i), entry.Security);
    }

    // The key the passwords above were scrambled with, written in the same batch so that file and
    // key change together.
    store.writeBytes(kPasswords, QStringLiteral("ScrambleKey"), key);
}

int AutoCheckTicks(const TSettings &settings)
{
    // Six ticks to the minute: 30 minutes give 180 and the maximum 8640. Clamping before
    // multiplying also keeps a huge value from overflowing.
    return std::clamp(settings.AutoCheckMinutes, 0, MaxAutoCheckMinutes) * 6;
}
