/*
 * Runs a real dovecot for tests out of a temporary folder. start() finds the binary, makes the
 * folder, has prepareFolder() fill it with maildir, certificate and password file, then lets
 * PeerProcess pick the ports and call back into writeConfig() for the configuration. Messages pass
 * through the file system: addMessage() delivers a file into the maildir and messageFiles() reads
 * back what is left, so a test needs no POP3 session to set up or check its mail. Paths built on
 * folder() make sense only after start() has created that folder.
 */
#include "dovecotfixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct MailOwner
{
    uid_t uid;
    gid_t gid;
    // Read only by the non-root branch of writeConfig(); as root the numeric ids are enough.
    QString userName;
};

// As root dovecot refuses to run mail processes as uid 0, so the mail belongs to "mail"; as
// another user everything runs as that user.
MailOwner mailOwner()
{
    if (::geteuid() == 0) {
        if (const passwd *pw = ::getpwnam("mail"))
            return { pw->pw_uid, pw->pw_gid, QStringLiteral("mail") };
    }
    // A uid without a passwd entry, as in some containers, gives null here, and the number then
    // stands in for the name.
    const passwd *me = ::getpwuid(::geteuid());
    return { ::geteuid(), ::getegid(),
        me ? QString::fromLocal8Bit(me->pw_name) : QString::number(::geteuid()) };
}

// Needed for each thing made under mail/ when running as root: the mail processes run as the
// "mail" user and must be able to move and delete files there.
void giveToMail(const QString &path)
{
    const MailOwner owner = mailOwner();
    if (::chown(QFile::encodeName(path).constData(), owner.uid, owner.gid) != 0) {
        // Not fatal as a non-root user: the files are ours already.
    }
}

} // namespace

bool makeSelfSignedCertificate(
    const QString &folder, QString *certPath, QString *keyPath, QString *error)
{
    const QString cert = folder + QStringLiteral("/cert.pem");
    const QString key = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so dovecot and QSslKey can read it unattended.
    // The subjectAltName entries let clients that check the host name accept both "localhost" and
    // 127.0.0.1.
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert });
    // waitForFinished() also returns false when openssl could not be started; the message then
    // ends after the colon, since there is no error output to add.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl failed: ")
                + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    if (certPath)
        *certPath = cert;
    if (keyPath)
        *keyPath = key;
    return true;
}

QString sha256Fingerprint(const QSslCertificate &certificate)
{
    // toHex() yields lower-case digits, hence the toUpper() below; 32 hash bytes become 95
    // characters, colons included.
    const QByteArray hex
        = QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex(':');
    return QString::fromLatin1(hex).toUpper();
}

bool loadSelfSignedCertificate(
    const QString &folder, QSslCertificate *certificate, QSslKey *key, QString *error)
{
    QString certPath;
    QString keyPath;
    if (!makeSelfSignedCertificate(folder, &certPath, &keyPath, error))
        return false;
    *certificate = QSslCertificate::fromPath(certPath).value(0);
    QFile keyFile(keyPath);
    // fromPath() gives an empty list for a file it cannot read, and value(0) turns that into a
    // null certificate, which is caught here. The key is parsed as RSA because
    // makeSelfSignedCertificate() asks openssl for an rsa:2048 key.
    if (certificate->isNull() || !keyFile.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("the certificate made in %1 cannot be read").arg(folder);
        return false;
    }
    *key = QSslKey(&keyFile, QSsl::Rsa);
    return !key->isNull();
}

DovecotFixture::DovecotFixture() = default;

DovecotFixture::~DovecotFixture()
{
    // Runs before the members are destroyed, so the server has been stopped by the time m_dir
    // deletes the folder it works in.
    stop();
}

QString DovecotFixture::binary()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    // The sbin folders are often absent from an ordinary user's PATH, so they are searched
    // separately.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") });
    return path;
}

QString DovecotFixture::folder() const
{
    return m_dir ? m_dir->path() : QString();
}

QString DovecotFixture::maildir() const
{
    return folder() + QStringLiteral("/mail/") + user();
}

std::unique_ptr<DovecotFixture> DovecotFixture::started()
{
    auto fixture = std::make_unique<DovecotFixture>();
    // The result is dropped on purpose: on failure the caller still gets the fixture, with the
    // reason in error().
    fixture->start();
    return fixture;
}

// Must run before writeConfig(), which puts m_certPath and m_keyPath into the configuration. The
// folder names here have to match user(), the mail_location there and the paths maildir() builds.
bool DovecotFixture::prepareFolder()
{
    const QString base = folder();
    // Every folder above the maildir must be traversable by the mail user.
    ::chmod(QFile::encodeName(base).constData(), 0755);
    for (const QString &sub : { QStringLiteral("run"), QStringLiteral("state"),
             QStringLiteral("mail"), QStringLiteral("mail/joe"), QStringLiteral("mail/joe/new"),
             QStringLiteral("mail/joe/cur"), QStringLiteral("mail/joe/tmp") }) {
        QDir().mkpath(base + QLatin1Char('/') + sub);
    }
    // Only the mail tree changes hands; run/, state/ and the certificate files stay with the user
    // who starts dovecot.
    for (const QString &sub :
        { QStringLiteral("mail"), QStringLiteral("mail/joe"), QStringLiteral("mail/joe/new"),
            QStringLiteral("mail/joe/cur"), QStringLiteral("mail/joe/tmp") })
        giveToMail(base + QLatin1Char('/') + sub);

    if (!makeSelfSignedCertificate(base, &m_certPath, &m_keyPath, &m_error))
        return false;

    QFile passwd(base + QStringLiteral("/passwd"));
    if (!passwd.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the dovecot password file");
        return false;
    }
    // Gives the line "joe:{PLAIN}secret"; the file is flushed and closed when it goes out of
    // scope, before dovecot is launched.
    passwd.write((user() + QStringLiteral(":{PLAIN}") + password() + QLatin1Char('\n')).toUtf8());
    return true;
}

// Called from within PeerProcess::start() with the ports to use. It truncates the old file, so it
// can be called again with other ports. error must not be null.
bool DovecotFixture::writeConfig(quint16 pop3Port, quint16 pop3sPort, QString *error)
{
    const QString base = folder();
    const MailOwner owner = mailOwner();
    QString accounts;
    // first_valid_uid has to admit the mail owner's uid, since dovecot turns away users below its
    // limit. Without root dovecot cannot switch to its usual internal accounts, so both are set to
    // the current user.
    if (::geteuid() == 0) {
        accounts = QStringLiteral("first_valid_uid = %1\n").arg(owner.uid);
    } else {
        accounts = QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\n"
                                  "first_valid_uid = %2\n")
                       .arg(owner.userName)
                       .arg(owner.uid);
    }
    // All nine values go into one arg() call, which replaces the markers in a single pass: a
    // percent sign inside a path is not expanded again, and dovecot's own %u and %f stay as they
    // are. The text in accounts ends with a newline, so "ssl = yes" after %3 starts a line of its
    // own. Port 0 turns the IMAP listeners off.
    const QString config
        = QStringLiteral(R"(protocols = pop3
listen = 127.0.0.1
base_dir = %1/run
state_dir = %1/state
instance_name = mavrel-test-%2
log_path = %1/dovecot.log
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:%1/mail/%u
pop3_uidl_format = %f
# The crash tests kill checks in quick succession; their connections count until the
# server has seen them close.
mail_max_userip_connections = 1000
%3ssl = yes
ssl_cert = <%4
ssl_key = <%5
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/passwd
}
userdb {
  driver = static
  args = uid=%6 gid=%7 home=%1/mail/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = %8
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = %9
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
)")
              .arg(base, QString::number(pop3Port), accounts, m_certPath, m_keyPath,
                  QString::number(owner.uid), QString::number(owner.gid), QString::number(pop3Port),
                  QString::number(pop3sPort));
    QFile file(base + QStringLiteral("/dovecot.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the dovecot configuration");
        return false;
    }
    file.write(config.toUtf8());
    return true;
}

bool DovecotFixture::start()
{
    const QString program = binary();
    if (program.isEmpty()) {
        m_error = QStringLiteral("dovecot is not installed (apt-get install dovecot-pop3d)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!prepareFolder())
        return false;
    m_process.setLogFile(folder() + QStringLiteral("/dovecot.log"));
    m_process.setGreeting("+OK");
    // Two ports are requested, and their order is fixed: the first is the plain one, the second
    // POP3S, as pop3Port() and pop3sPort() read them. -F keeps dovecot in the foreground, so the
    // process that was started is the server itself and can be stopped directly.
    const bool ok = m_process.start(
        2, [&](const QList<quint16> &ports, PeerProcess::Command *command, QString *error) {
            command->program = program;
            command->arguments = { QStringLiteral("-F"), QStringLiteral("-c"),
                folder() + QStringLiteral("/dovecot.conf") };
            return writeConfig(ports.at(0), ports.at(1), error);
        });
    if (!ok)
        m_error = m_process.error();
    return ok;
}

void DovecotFixture::stop()
{
    m_process.stop();
}

bool DovecotFixture::isRunning() const
{
    return m_process.isRunning();
}

QSslCertificate DovecotFixture::certificate() const
{
    // Read from disk at each call; null when there is no certificate yet.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_certPath);
    return certs.value(0);
}

QString DovecotFixture::certificateFingerprint() const
{
    return sha256Fingerprint(certificate());
}

// Returns an empty string when the file cannot be written or moved.
QString DovecotFixture::addMessage(const QByteArray &raw)
{
    // The counter keeps names unique within one second and, padded to six digits, in order of
    // delivery when sorted: the first might be 1700000000.M000001P4242.mavrel.
    const QString name = QStringLiteral("%1.M%2P%3.mavrel")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_nextFile, 6, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid());
    // Written in tmp/ and moved into new/, as a delivery agent does (maildir rule).
    const QString tmp = maildir() + QStringLiteral("/tmp/") + name;
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(raw);
    file.close();
    // Ownership is settled while the file is still in tmp/, so dovecot does not meet a message in
    // new/ that it cannot handle.
    giveToMail(tmp);
    if (!QFile::rename(tmp, maildir() + QStringLiteral("/new/") + name))
        return {};
    return name;
}

// The headers are written whole even if bytes is smaller. Body lines of 76 bytes follow until the
// size is reached, so the result exceeds bytes by at most 75 once a line has been added.
QByteArray DovecotFixture::sampleMessage(int number, int bytes)
{
    QByteArray raw = "From: Sender " + QByteArray::number(number) + " <sender"
        + QByteArray::number(number)
        + "@example.org>\r\n"
          "To: joe@example.org\r\n"
          "Subject: Message "
        + QByteArray::number(number)
        + "\r\n"
          "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
          "Message-ID: <m"
        + QByteArray::number(number)
        + "@example.org>\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=us-ascii\r\n"
          "\r\n";
    int line = 0;
    while (raw.size() < bytes) {
        QByteArray text = "Line " + QByteArray::number(++line) + " of message "
            + QByteArray::number(number) + ": ";
        while (text.size() < 74)
            text += "lorem ipsum ";
        raw += text.left(74) + "\r\n";
    }
    return raw;
}

QStringList DovecotFixture::addMessages(int count, int bytes)
{
    QStringList names;
    // Numbering restarts at 1 in each call, so a second call repeats subjects and Message-IDs,
    // though not file names. A failed delivery leaves an empty entry in the list.
    for (int i = 1; i <= count; ++i)
        names.append(addMessage(sampleMessage(i, bytes)));
    return names;
}

QStringList DovecotFixture::messageFiles() const
{
    QStringList files;
    // tmp/ is left out, as its files are not delivered yet. dovecot moves messages from new/ to
    // cur/ once it has seen them, so both must be read; files in new/ come first, whatever their
    // age.
    for (const QString &sub : { QStringLiteral("/new"), QStringLiteral("/cur") }) {
        const QDir dir(maildir() + sub);
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
            files.append(dir.filePath(name));
    }
    return files;
}

void DovecotFixture::clearMessages()
{
    for (const QString &file : messageFiles())
        QFile::remove(file);
}

int DovecotFixture::messageCount() const
{
    return static_cast<int>(messageFiles().size());
}

QString DovecotFixture::log() const
{
    return m_process.log();
}
