// The settings record: first-run defaults, the catalogue merge, the full
// round trip, scrambled passwords, connection security and trusted certificates.

#include "core/settings/certificates.h"
#include "core/settings/passwords.h"
#include "core/settings/settings.h"
#include "core/settings/settingsstore.h"
#include "tempprogramfolder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Drives LoadSettings and SaveSettings on a record with the program's shared SettingsStore, then
// checks the outcome in the record, in the settings file, or both. Before each test, init empties
// the record and makes a new temporary program folder, so a test starts with no settings file.
// Several tests write single entries straight into the store before loading, to set up states that
// a save would not produce. Checks on the file open a second store on the same path. The
// scrambling, keyring and certificate tests also call those helpers directly.
struct Expected
{
    QString section;
    QString name;
    QVariant value; // int or QString
};

// The order counts: firstRunWritesEveryDefault compares this list with the file index by index. A
// new default has to be inserted here at the place where it appears in the file.
QList<Expected> firstRunEntries()
{
    QList<Expected> list = {
        { u"User"_s, u"Name"_s, u""_s },
        { u"User"_s, u"ID"_s, u""_s },
        { u"User"_s, u"RetAddress"_s, u""_s },
        { u"User"_s, u"Organization"_s, u""_s },
        { u"SMTP"_s, u"Server"_s, u""_s },
        { u"SMTP"_s, u"Port"_s, 25 },
        { u"SMTP"_s, u"Security"_s, 0 },
        { u"SMTP"_s, u"User"_s, u""_s },
        { u"SMTP"_s, u"Password"_s, u""_s },
        { u"SMTP"_s, u"PasswordInKeyring"_s, 0 },
        { u"SMTP"_s, u"AllowPlainAuth"_s, 0 },
        { u"POP3"_s, u"Server"_s, u""_s },
        { u"POP3"_s, u"Port"_s, 110 },
        { u"POP3"_s, u"Password"_s, u""_s },
        { u"POP3"_s, u"PasswordInKeyring"_s, 0 },
        { u"POP3"_s, u"Security"_s, 0 },
        { u"Mailbox"_s, u"LastMailbox"_s, 3 },
        { u"Mailbox"_s, u"LastAttachment"_s, 0 },
        { u"Mailboxes"_s, u"m0"_s, u"Messages Received"_s },
        { u"Mailboxes"_s, u"m1"_s, u"Messages Sent"_s },
        { u"Mailboxes"_s, u"m2"_s, u"Trash Can"_s },
        { u"Mailboxes"_s, u"m3"_s, u"Pending Messages"_s },
        { u"Options"_s, u"AutoAddAddress"_s, 1 },
        { u"Options"_s, u"FullHeaders"_s, 0 },
        { u"Options"_s, u"SaveSent"_s, 1 },
        { u"Options"_s, u"UseSignature"_s, 0 },
        { u"Options"_s, u"AutoCheckStart"_s, 0 },
        { u"Options"_s, u"AutoCheckMail"_s, 0 },
        { u"Options"_s, u"AutoCheckMinutes"_s, 30 },
        { u"Options"_s, u"DeleteFromHost"_s, 1 },
        { u"Options"_s, u"Browser"_s, u""_s },
        { u"Options"_s, u"Recorder"_s, u""_s },
        { u"AdvOptions"_s, u"Waste"_s, 25 },
        { u"AdvOptions"_s, u"SaveOpenWindows"_s, 1 },
        { u"AdvOptions"_s, u"UseFilters"_s, 0 },
        { u"AdvOptions"_s, u"CheckWhenSending"_s, 0 },
        { u"AdvOptions"_s, u"UseKillFile"_s, 0 },
    };
    // Accounts are numbered from 1, and each adds eight entries, from Server1 to Security1 for the
    // first and so on up to 5.
    for (int i = 1; i <= 5; ++i) {
        const QString n = QString::number(i);
        list.append({ u"MultiPOP"_s, u"Server"_s + n, u""_s });
        list.append({ u"MultiPOP"_s, u"UserID"_s + n, u""_s });
        list.append({ u"MultiPOP"_s, u"Password"_s + n, u""_s });
        list.append({ u"MultiPOP"_s, u"PasswordInKeyring"_s + n, 0 });
        list.append({ u"MultiPOP"_s, u"Port"_s + n, 110 });
        list.append({ u"MultiPOP"_s, u"Use"_s + n, 0 });
        list.append({ u"MultiPOP"_s, u"DeleteFromHost"_s + n, 1 });
        list.append({ u"MultiPOP"_s, u"Security"_s + n, 0 });
    }
    list.append({ u"Passwords"_s, u"ScrambleKey"_s, QString::fromLatin1(DefaultScrambleKey()) });
    return list;
}

// The single fields get values that differ from the first-run defaults, so one that is not saved
// or not loaded shows up in sameSettings. The scramble key is left alone; scrambleKeyIsASetting
// covers it.
void fillEveryField(TSettings &s)
{
    s.Name = u"Jörg Müller"_s;
    s.ID = u"joerg"_s;
    s.RetAddress = u"joerg@example.org"_s;
    // The equals sign and the brackets also have a meaning in the file's syntax, so they must
    // survive as plain text.
    s.Organization = u"Ostrik = Mavrel [test]"_s;
    s.SMTPServer = u"smtp.example.org"_s;
    s.SMTPPort = 587;
    s.SMTPSecurity = SecurityStartTls;
    s.SMTPUser = u"jörg@example.org"_s;
    s.SMTPPassword = u"smtp pässword=\\x"_s;
    s.SMTPAllowPlainAuth = true;
    s.POP3Server = u"pop.example.org"_s;
    s.POP3Port = 995;
    s.POP3Password = u"pässwörd=\\1234567890"_s;
    s.POP3Security = SecurityTls;
    s.LastMailbox = 4;
    s.LastAttachment = 77;
    // The last title contains an equals sign itself, so only the first one may separate key from
    // title. Five entries go with a LastMailbox of 4.
    s.Mailboxes = { u"m0=Messages Received"_s, u"m1=Messages Sent"_s, u"m2=Trash Can"_s,
        u"m3=Pending Messages"_s, u"work=Work = stuff"_s };
    s.AutoAddAddress = false;
    s.FullHeaders = true;
    s.SaveSent = false;
    s.UseSignature = true;
    s.AutoCheckStart = true;
    s.AutoCheckMail = true;
    // Zero must come back as zero and not be taken for a missing entry, which would give 30.
    s.AutoCheckMinutes = 0;
    s.DeleteFromHost = false;
    s.Browser = u"/usr/bin/firefox"_s;
    s.Recorder = u"/usr/bin/audacity"_s;
    s.Waste = 150;
    s.SaveOpenWindows = false;
    s.UseFilters = true;
    s.CheckWhenSending = true;
    s.UseKillFile = true;
    // Each account gets its own values, so mixed-up numbers are noticed. Account 1 has port 1101,
    // Use on, DeleteFromHost off and Security 1; account 2 has port 1102, Use off, DeleteFromHost
    // on and Security 2. The remainder by 3 stays within 0 to 2, the values that load unchanged.
    for (int i = 1; i <= 5; ++i) {
        TMultiPOPEntry &e = s.MultiPOP[i];
        e.Server = u"pop%1.example.org"_s.arg(i);
        e.UserID = u"user%1"_s.arg(i);
        // The check mark lies outside Latin-1, so a conversion through Latin-1 would lose it.
        e.Password = u"secret %1 ✓"_s.arg(i);
        e.Port = 1100 + i;
        e.Use = i % 2 == 1;
        e.DeleteFromHost = i % 2 == 0;
        e.Security = i % 3;
    }
}

// Compares field by field. A field added to the record must be added here and in fillEveryField,
// or the round trip passes without looking at it.
bool sameSettings(const TSettings &a, const TSettings &b)
{
    bool same = a.Name == b.Name && a.ID == b.ID && a.RetAddress == b.RetAddress
        && a.Organization == b.Organization && a.SMTPServer == b.SMTPServer
        && a.SMTPPort == b.SMTPPort && a.SMTPSecurity == b.SMTPSecurity && a.SMTPUser == b.SMTPUser
        && a.SMTPPassword == b.SMTPPassword && a.SMTPAllowPlainAuth == b.SMTPAllowPlainAuth
        && a.POP3Server == b.POP3Server && a.POP3Port == b.POP3Port
        && a.POP3Password == b.POP3Password && a.POP3Security == b.POP3Security
        && a.LastMailbox == b.LastMailbox && a.LastAttachment == b.LastAttachment
        && a.Mailboxes == b.Mailboxes && a.AutoAddAddress == b.AutoAddAddress
        && a.FullHeaders == b.FullHeaders && a.SaveSent == b.SaveSent
        && a.UseSignature == b.UseSignature && a.AutoCheckStart == b.AutoCheckStart
        && a.AutoCheckMail == b.AutoCheckMail && a.AutoCheckMinutes == b.AutoCheckMinutes
        && a.DeleteFromHost == b.DeleteFromHost && a.Browser == b.Browser
        && a.Recorder == b.Recorder && a.Waste == b.Waste && a.SaveOpenWindows == b.SaveOpenWindows
        && a.UseFilters == b.UseFilters && a.CheckWhenSending == b.CheckWhenSending
        && a.UseKillFile == b.UseKillFile;
    for (int i = 1; i <= 5; ++i) {
        const TMultiPOPEntry &x = a.MultiPOP[i];
        const TMultiPOPEntry &y = b.MultiPOP[i];
        same = same && x.Server == y.Server && x.UserID == y.UserID && x.Password == y.Password
            && x.Port == y.Port && x.Use == y.Use && x.DeleteFromHost == y.DeleteFromHost
            && x.Security == y.Security;
    }
    return same;
}

} // namespace

// Qt Test runs all the slots on one object, so the members outlive a test and init has to renew
// them.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstRunWritesEveryDefault();
    void catalogueMerge();
    void lostCountKeepsTheCatalogue();
    void everyFieldRoundTrips();
    void passwordsAreScrambledInTheFile();
    void scrambleKeyIsASetting();
    void scramble18Characters();
    void scrambleEveryByte();
    void unknownSecurityReadsAsNone();
    void keyringWithoutSessionBusFailsFast();
    void trustedCertificates();

private:
    std::unique_ptr<TempProgramFolder> m_folder;
    // The record the tests load and save with the program folder's store.
    TSettings m_settings;
};

// Qt Test calls this before each test function. If the check at its end fails, that test function
// is not run.
void TestSettings::init()
{
    m_settings = TSettings();
    // The new folder is constructed before the assignment destroys the previous one, so both exist
    // for a moment.
    m_folder = std::make_unique<TempProgramFolder>();
    QVERIFY(m_folder->isValid());
}

// Loading alone must create the file: there is no SaveSettings call here.
void TestSettings::firstRunWritesEveryDefault()
{
    LoadSettings(m_settings, SettingsStore::instance());
    QCOMPARE(m_settings.LastMailbox, 3);
    QCOMPARE(m_settings.Mailboxes,
        QStringList({ u"m0=Messages Received"_s, u"m1=Messages Sent"_s, u"m2=Trash Can"_s,
            u"m3=Pending Messages"_s }));

    SettingsStore file(m_folder->settingsFile());
    QList<Expected> stored;
    for (const QString &section : file.sectionNames()) {
        for (const SettingsStore::Entry &entry : file.readSection(section)) {
            // Integers keep their type and everything else is taken as text, to match the two
            // kinds of value in Expected.
            const QVariant value = entry.value.type == SettingsStore::Value::Integer
                ? QVariant(entry.value.integer)
                : QVariant(entry.value.text());
            stored.append({ section, entry.name, value });
        }
    }
    const QList<Expected> expected = firstRunEntries();
    // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of the
    // shorter list.
    QCOMPARE(stored.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Section and name are joined so that a failure message tells which entry is out of place.
        const QString where = expected[i].section + u'/' + expected[i].name;
        QCOMPARE(stored[i].section + u'/' + stored[i].name, where);
        // Checked apart from the value, so a port saved as the text "25" is reported as a wrong
        // type.
        QCOMPARE(stored[i].value.typeId(), expected[i].value.typeId());
        QCOMPARE(stored[i].value, expected[i].value);
    }

    // The second start is no first run: nothing is appended again.
    LoadSettings(m_settings, SettingsStore::instance());
    // The record still held its four mailboxes when it was loaded again, so entries must be
    // matched by key; plain appending would give eight.
    QCOMPARE(m_settings.Mailboxes.size(), 4);
}

// The file wins where a key is in both places, and keys are matched without regard to case.
// Entries known only to the record stay, and entries known only to the file go to the end.
void TestSettings::catalogueMerge()
{
    SettingsStore &store = SettingsStore::instance();
    store.writeInteger(u"Mailbox"_s, u"LastMailbox"_s, 3);
    store.writeString(u"Mailboxes"_s, u"m0"_s, u"Inbox renamed"_s);
    store.writeString(u"Mailboxes"_s, u"work"_s, u"Work"_s);
    store.writeString(u"Mailboxes"_s, u"M2"_s, u"Bin"_s);
    m_settings.Mailboxes
        = { u"m0=Messages Received"_s, u"memo=Only in memory"_s, u"m2=Trash Can"_s };
    LoadSettings(m_settings, SettingsStore::instance());
    // m0 takes the new title in place, memo keeps second place, m2 becomes M2 with the file's
    // spelling and title, and work is appended.
    QCOMPARE(m_settings.Mailboxes,
        QStringList(
            { u"m0=Inbox renamed"_s, u"memo=Only in memory"_s, u"M2=Bin"_s, u"work=Work"_s }));
    QCOMPARE(m_settings.LastMailbox, 3);

    // Saving rewrites the section in catalogue order.
    SaveSettings(m_settings, SettingsStore::instance());
    // The entries were written in the order m0, work, M2; after the save they must read m0, memo,
    // M2, work.
    QStringList keys;
    for (const auto &entry : SettingsStore(m_folder->settingsFile()).readSection(u"Mailboxes"_s))
        keys.append(entry.name + u'=' + entry.value.text());
    QCOMPARE(keys, m_settings.Mailboxes);
}

void TestSettings::lostCountKeepsTheCatalogue()
{
    // A damaged "LastMailbox" must not turn the next start into a first run
    // that forgets the user's mailboxes.
    SettingsStore &store = SettingsStore::instance();
    // Splits at the first equals sign: "work=Work" becomes the key "work" and the title "Work".
    // LastMailbox is deliberately not written.
    for (const QString &line : { u"m0=Messages Received"_s, u"m1=Messages Sent"_s,
             u"m2=Trash Can"_s, u"m3=Pending Messages"_s, u"work=Work"_s })
        store.writeString(u"Mailboxes"_s, line.section(u'=', 0, 0), line.section(u'=', 1));
    LoadSettings(m_settings, SettingsStore::instance());
    QCOMPARE(m_settings.Mailboxes.size(), 5);
    QCOMPARE(m_settings.Mailboxes.last(), u"work=Work"_s);
    // Worked out from the catalogue: five entries give 4. The next check shows that loading also
    // writes the number back to the file.
    QCOMPARE(m_settings.LastMailbox, 4);
    QCOMPARE(
        SettingsStore(m_folder->settingsFile()).readInteger(u"Mailbox"_s, u"LastMailbox"_s), 4);
}

void TestSettings::everyFieldRoundTrips()
{
    TSettings written;
    fillEveryField(written);
    m_settings = written;
    SaveSettings(m_settings, SettingsStore::instance());
    // Without this reset, a field that LoadSettings skips would keep its old value and the
    // comparison would still pass.
    m_settings = TSettings();
    LoadSettings(m_settings, SettingsStore::instance());
    QVERIFY(sameSettings(m_settings, written));
    QVERIFY(!SettingsStore::instance().hasDamageReport());
}

// The expected bytes are made with the default key, since the record's key is not changed here.
void TestSettings::passwordsAreScrambledInTheFile()
{
    m_settings.POP3Password = u"topsecret"_s;
    m_settings.MultiPOP[3].Password = u"other"_s;
    m_settings.SMTPPassword = u"smtpsecret"_s;
    SaveSettings(m_settings, SettingsStore::instance());
    SettingsStore file(m_folder->settingsFile());
    QCOMPARE(file.readBytes(u"POP3"_s, u"Password"_s), ScramblePassword("topsecret"));
    QCOMPARE(file.readBytes(u"SMTP"_s, u"Password"_s), ScramblePassword("smtpsecret"));
    // The fallback is true, so a missing entry fails the test; false must really be stored.
    QCOMPARE(file.readBool(u"SMTP"_s, u"PasswordInKeyring"_s, true), false);
    QCOMPARE(file.readBytes(u"MultiPOP"_s, u"Password3"_s), ScramblePassword("other"));
    QCOMPARE(file.readBool(u"POP3"_s, u"PasswordInKeyring"_s, true), false);
    // Searches the raw file, so a plain copy of either password is found wherever it was written.
    QFile raw(m_folder->settingsFile());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    QVERIFY(!bytes.contains("topsecret"));
    QVERIFY(!bytes.contains("smtpsecret"));
}

// The record's key, not the default one, must be used for scrambling, and it must be saved beside
// the passwords, as nothing else could unscramble them later.
void TestSettings::scrambleKeyIsASetting()
{
    m_settings.POP3Password = u"secret"_s;
    m_settings.ScrambleKey = "0123456789abcdefg";
    SaveSettings(m_settings, SettingsStore::instance());
    SettingsStore file(m_folder->settingsFile());
    QCOMPARE(file.readBytes(u"Passwords"_s, u"ScrambleKey"_s), QByteArray("0123456789abcdefg"));
    QCOMPARE(
        file.readBytes(u"POP3"_s, u"Password"_s), ScramblePassword("secret", "0123456789abcdefg"));
    // The empty record has lost the key, so loading has to take it from the file and apply it to
    // the password.
    m_settings = TSettings();
    LoadSettings(m_settings, SettingsStore::instance());
    QCOMPARE(m_settings.POP3Password, u"secret"_s);
    QCOMPARE(m_settings.ScrambleKey, QByteArray("0123456789abcdefg"));
}

// The password is one character longer than the 17-character key, so the key has to start over
// once.
void TestSettings::scramble18Characters()
{
    const QByteArray key = DefaultScrambleKey();
    QCOMPARE(key.size(), 17);
    for (char c : key)
        QVERIFY((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    const QByteArray password = "abcdefghijklmnopqr";
    const QByteArray scrambled = ScramblePassword(password);
    QCOMPARE(scrambled.size(), 18);
    // Each byte is the sum of key character, password character and 8, modulo 256. Key "k" (107)
    // and "a" (97) would give 212. The casts to quint8 matter because char may be signed.
    for (int i = 0; i < 18; ++i)
        QCOMPARE(
            quint8(scrambled[i]), quint8((quint8(key[i % 17]) + quint8(password[i]) + 8) % 256));
    // The 18th character uses the key's first character again.
    QCOMPARE(quint8(scrambled[17]), quint8(quint8(key[0]) + 'r' + 8));
    QCOMPARE(UnscramblePassword(scrambled), password);
    // An empty password stays empty, with no division by the key or padding showing in the result.
    QCOMPARE(ScramblePassword(QByteArray()), QByteArray());
    QCOMPARE(UnscramblePassword(QByteArray()), QByteArray());
}

void TestSettings::scrambleEveryByte()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    all += all; // every byte at every key position
    // The one-character key adds 107 + 8 = 115 to each byte, so 200 becomes 315 - 256 = 59, and
    // unscrambling has to get back from 59 to 200.
    for (const QByteArray &key :
        { DefaultScrambleKey(), QByteArray("k"), QByteArray("0123456789abcdefg") }) {
        const QByteArray scrambled = ScramblePassword(all, key);
        QCOMPARE(UnscramblePassword(scrambled, key), all);
    }
    // Bytes that wrap past 255 come back through the settings file too.
    m_settings.POP3Password = QString::fromUtf8("\xc3\xbf\xf0\x9f\x94\x91 ~~~~");
    SaveSettings(m_settings, SettingsStore::instance());
    m_settings = TSettings();
    LoadSettings(m_settings, SettingsStore::instance());
    QCOMPARE(m_settings.POP3Password, QString::fromUtf8("\xc3\xbf\xf0\x9f\x94\x91 ~~~~"));
}

// Security values outside 0 to 2 must load as SecurityNone. The numbers go straight into the
// store, below, above and just past the range.
void TestSettings::unknownSecurityReadsAsNone()
{
    SettingsStore &store = SettingsStore::instance();
    store.writeInteger(u"Mailbox"_s, u"LastMailbox"_s, 3);
    store.writeInteger(u"POP3"_s, u"Security"_s, 7);
    // The one value in range: it must load as SecurityTls although its neighbours are rejected.
    store.writeInteger(u"MultiPOP"_s, u"Security2"_s, 2);
    store.writeInteger(u"MultiPOP"_s, u"Security4"_s, -1);
    store.writeInteger(u"SMTP"_s, u"Security"_s, 3);
    LoadSettings(m_settings, SettingsStore::instance());
    QCOMPARE(m_settings.POP3Security, int(SecurityNone));
    QCOMPARE(m_settings.MultiPOP[2].Security, int(SecurityTls));
    QCOMPARE(m_settings.MultiPOP[4].Security, int(SecurityNone));
    QCOMPARE(m_settings.SMTPSecurity, int(SecurityNone));
}

void TestSettings::keyringWithoutSessionBusFailsFast()
{
    // With the address unset, D-Bus clients fall back to a socket named "bus" in XDG_RUNTIME_DIR,
    // so that variable is pointed at the temporary folder. Both changes last for the rest of the
    // process.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->root()));
    // Forgets an availability answer kept from an earlier test, so the changed environment is
    // really looked at.
    Keyring::resetAvailabilityForTesting();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!Keyring::available());
    QString password;
    QVERIFY(!Keyring::read(u"POP3"_s, &password));
    QVERIFY(!Keyring::write(u"POP3"_s, u"x"_s));
    m_settings.POP3Password = u"fallback"_s;
    SaveSettings(m_settings, SettingsStore::instance());
    // One second covers the availability check, the failed read and write, and a whole save
    // together.
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(SettingsStore(m_folder->settingsFile()).readBytes(u"POP3"_s, u"Password"_s),
        ScramblePassword("fallback"));

    // A password said to be in a keyring that does not answer now is asked for again.
    SettingsStore::instance().writeBool(u"POP3"_s, u"PasswordInKeyring"_s, true);
    LoadSettings(m_settings, SettingsStore::instance());
    // The scrambled "fallback" was saved in the file before, yet the flag decides: the password
    // loads as empty.
    QCOMPARE(m_settings.POP3Password, QString());
}

void TestSettings::trustedCertificates()
{
    const QByteArray first = QCryptographicHash::hash("one", QCryptographicHash::Sha256);
    const QByteArray second = QCryptographicHash::hash("two", QCryptographicHash::Sha256);
    // add and clear can be called on a const object because the digests are kept in the settings
    // file, as the check on the Certificates section shows.
    const TrustedCertificates trusted;
    QVERIFY(!trusted.contains(u"pop.example.org"_s, 995, first));
    trusted.add(u"pop.example.org"_s, 995, first);
    // Host names are matched without regard to case, so this digest joins the first one under the
    // same lower-case key.
    trusted.add(u"POP.Example.org"_s, 995, second);
    // Adding a digest again changes nothing: the list below still holds two, in the order they
    // were first added.
    trusted.add(u"pop.example.org"_s, 995, first);
    QVERIFY(trusted.contains(u"pop.example.org"_s, 995, first));
    QVERIFY(trusted.contains(u"pop.example.org"_s, 995, second));
    QVERIFY(!trusted.contains(u"pop.example.org"_s, 110, first)); // per port
    QCOMPARE(trusted.list(u"pop.example.org"_s, 995), QList<QByteArray>({ first, second }));
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    QCOMPARE(TrustedCertificates::serverKey(u"::1"_s, 995), u"[::1]:995"_s);
    // One entry per host and port, with the digests in hexadecimal separated by a space: two of 64
    // characters make 129.
    QCOMPARE(SettingsStore(m_folder->settingsFile())
                 .readString(u"Certificates"_s, u"pop.example.org:995"_s),
        QString::fromLatin1(first.toHex() + ' ' + second.toHex()));
    // Takes no digest: it clears what is kept for this host and port as a whole.
    trusted.clear(u"pop.example.org"_s, 995);
    QVERIFY(!trusted.contains(u"pop.example.org"_s, 995, first));
}

// Supplies a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
