/*
 * Runs a Python SMTP server as a child process and reads back what it took in. start() writes the
 * options as a JSON configuration into a temporary folder and launches the script on it; the
 * server's results are then found in the spool folder below. Counting and raw access read that
 * folder directly, while messages() has a second Python script parse it and turns the resulting
 * JSON into Message values. The folder and certificate are made once and kept over later starts,
 * so the spool outlives a stop.
 */
#include "smtppeer.h"

#include "dovecotfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Five minutes for one run of the parser, which may have a whole spool to go through.
constexpr int kParseMs = 300000;

// Anything but a JSON string, a null or a missing key included, becomes a null QString.
QString nullable(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// A value that is no array counts as an empty one, so a missing key gives an empty list;
// addressList and partList rely on the same rule.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

QList<SmtpPeer::Address> addressList(const QJsonValue &value)
{
    QList<SmtpPeer::Address> list;
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject object = item.toObject();
        list.append({ object.value(u"name").toString(), object.value(u"address").toString() });
    }
    return list;
}

QList<SmtpPeer::Part> partList(const QJsonValue &value)
{
    QList<SmtpPeer::Part> list;
    for (const QJsonValue &item : value.toArray()) {
        const QJsonObject object = item.toObject();
        SmtpPeer::Part part;
        part.filename = nullable(object.value(u"filename"));
        part.contentType = nullable(object.value(u"contentType"));
        part.charset = nullable(object.value(u"charset"));
        part.transferEncoding = nullable(object.value(u"transferEncoding"));
        part.disposition = nullable(object.value(u"disposition"));
        part.description = nullable(object.value(u"description"));
        // The content travels as base64 because a JSON string cannot hold arbitrary bytes.
        part.data = QByteArray::fromBase64(object.value(u"data").toString().toLatin1());
        list.append(part);
    }
    return list;
}

SmtpPeer::Message messageFrom(const QJsonObject &object)
{
    SmtpPeer::Message message;
    message.name = object.value(u"name").toString();
    const QJsonValue envelope = object.value(u"envelope");
    // Without an envelope object the envelope fields keep their defaults, so callers need to look
    // at hasEnvelope before they use them.
    message.hasEnvelope = envelope.isObject();
    if (message.hasEnvelope) {
        const QJsonObject e = envelope.toObject();
        message.envelope.mailFrom = e.value(u"mailFrom").toString();
        message.envelope.recipients = strings(e.value(u"rcptTos"));
        message.envelope.mailOptions = strings(e.value(u"mailOptions"));
        message.envelope.login = nullable(e.value(u"login"));
        message.envelope.tls = e.value(u"tls").toBool();
        message.envelope.heloName = nullable(e.value(u"heloName"));
    }
    message.size = object.value(u"size").toInteger();
    message.headerNames = strings(object.value(u"headerNames"));
    message.from = addressList(object.value(u"from"));
    message.to = addressList(object.value(u"to"));
    message.cc = addressList(object.value(u"cc"));
    message.replyTo = addressList(object.value(u"replyTo"));
    message.sender = addressList(object.value(u"sender"));
    message.hasBcc = object.value(u"bcc").toBool();
    message.subject = nullable(object.value(u"subject"));
    message.date = nullable(object.value(u"date"));
    message.dateValid = object.value(u"dateValid").toBool();
    message.messageId = nullable(object.value(u"messageId"));
    message.mimeVersion = nullable(object.value(u"mimeVersion"));
    message.contentType = nullable(object.value(u"contentType"));
    message.boundary = nullable(object.value(u"boundary"));
    // Kept apart from the text itself, so that a message with an empty text differs from one with
    // no text at all.
    message.hasText = object.value(u"text").isString();
    message.text = nullable(object.value(u"text"));
    message.textType = nullable(object.value(u"textType"));
    message.textCharset = nullable(object.value(u"textCharset"));
    message.textTransferEncoding = nullable(object.value(u"textTransferEncoding"));
    message.attachments = partList(object.value(u"attachments"));
    message.uuencoded = partList(object.value(u"uuencoded"));
    message.defects = strings(object.value(u"defects"));
    return message;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SmtpPeer::SmtpPeer() = default;

SmtpPeer::~SmtpPeer()
{
    stop();
}

QString SmtpPeer::python()
{
    // The python3 first on the PATH may be a build of its own that does not see Debian's
    // packages.
    return QStringLiteral("/usr/bin/python3");
}

QString SmtpPeer::sinkScript()
{
    return QStringLiteral(MAVREL_TEST_SUPPORT_DIR "/smtpsink.py");
}

QString SmtpPeer::parseScript()
{
    return QStringLiteral(MAVREL_TEST_SUPPORT_DIR "/parsemail.py");
}

// Tries the import in a real interpreter run, which finds a missing Python as well as a missing
// package. The result is not cached, so each start() pays for one such run.
bool SmtpPeer::available(QString *why)
{
    QProcess probe;
    // Python reports a failed import on its error channel; merging lets the one readAll() below
    // pick it up for the message.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(python(), { QStringLiteral("-c"), QStringLiteral("import aiosmtpd") });
    const bool ok = probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
    if (!ok && why) {
        *why = QStringLiteral("%1 cannot import aiosmtpd (apt-get install python3-aiosmtpd): %2")
                   .arg(python(),
                       probe.error() == QProcess::FailedToStart
                           ? probe.errorString()
                           : QString::fromLocal8Bit(probe.readAll()));
    }
    return ok;
}

// The peer is returned even when the start failed, so the caller has to check isRunning() before
// using it.
std::unique_ptr<SmtpPeer> SmtpPeer::started(const Options &options)
{
    auto peer = std::make_unique<SmtpPeer>();
    peer->start(options);
    return peer;
}

std::unique_ptr<SmtpPeer> SmtpPeer::started()
{
    return started(Options());
}

bool SmtpPeer::start()
{
    return start(Options());
}

QString SmtpPeer::folder() const
{
    return m_dir ? m_dir->path() : QString();
}

QString SmtpPeer::spoolFolder() const
{
    return m_dir ? folder() + QStringLiteral("/spool") : QString();
}

// Needs the folder and, with TLS, the certificate paths, both of which start() prepares first. The
// port is a parameter because it is known only once the process is being launched.
bool SmtpPeer::writeConfig(quint16 port, QString *error)
{
    QJsonObject users;
    for (auto it = m_options.users.cbegin(); it != m_options.users.cend(); ++it)
        users.insert(it.key(), it.value());
    QJsonObject config {
        { u"host"_s, host() },
        { u"port"_s, port },
        { u"security"_s, static_cast<int>(m_options.security) },
        { u"requireStartTls"_s, m_options.requireStartTls },
        { u"users"_s, users },
        { u"authRequired"_s, m_options.authRequired },
        { u"authOverClear"_s, m_options.authOverClear },
        { u"authMechanisms"_s, QJsonArray::fromStringList(m_options.authMechanisms) },
        { u"refuseRecipients"_s, QJsonArray::fromStringList(m_options.refusedRecipients) },
        { u"sizeLimit"_s, m_options.sizeLimit },
        { u"spool"_s, spoolFolder() },
        { u"discard"_s, m_options.discard },
    };
    // Both refusal texts are left out of the configuration when empty, rather than passed on as
    // empty strings.
    if (!m_options.refuseDataCommand.isEmpty())
        config.insert(u"refuseDataCommand"_s, QString::fromUtf8(m_options.refuseDataCommand));
    if (!m_options.refuseData.isEmpty())
        config.insert(u"refuseData"_s, QString::fromUtf8(m_options.refuseData));
    if (m_options.security != Security::None) {
        config.insert(u"cert"_s, m_certPath);
        config.insert(u"key"_s, m_keyPath);
    }
    QFile file(folder() + QStringLiteral("/smtpsink.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(config).toJson()) < 0) {
        *error = QStringLiteral("cannot write the SMTP server's configuration");
        return false;
    }
    return true;
}

bool SmtpPeer::start(const Options &options)
{
    // A running server is stopped before its options change, so start() also serves as a restart
    // with other options.
    stop();
    m_error.clear();
    m_options = options;
    if (!available(&m_error))
        return false;
    // Made on the first start only; a restart finds the messages of the earlier run still in the
    // spool, and clearMessages() is the way to drop them.
    if (!m_dir) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("no temporary folder");
            m_dir.reset();
            return false;
        }
        QDir().mkpath(spoolFolder());
    }
    // The certificate is made when a start first asks for TLS and is reused afterwards, so its
    // fingerprint stays the same over restarts.
    if (options.security != Security::None && m_certPath.isEmpty()
        && !makeSelfSignedCertificate(folder(), &m_certPath, &m_keyPath, &m_error))
        return false;
    // With TLS from the first byte the server says nothing to a plain probe.
    m_process.setGreeting(options.security == Security::ImplicitTls ? QByteArray() : "220");
    // Asks for one port. The callback receives it in ports, writes the configuration that names it
    // and fills in the command line; if the writing fails, its false result and error text go back
    // to m_process.
    const bool ok = m_process.start(
        1, [&](const QList<quint16> &ports, PeerProcess::Command *command, QString *error) {
            command->program = python();
            command->arguments = { sinkScript(), folder() + QStringLiteral("/smtpsink.json") };
            return writeConfig(ports.at(0), error);
        });
    if (!ok)
        m_error = m_process.error();
    return ok;
}

void SmtpPeer::stop()
{
    m_process.stop();
}

bool SmtpPeer::isRunning() const
{
    return m_process.isRunning();
}

QString SmtpPeer::log() const
{
    return m_process.log();
}

QSslCertificate SmtpPeer::certificate() const
{
    // value(0) gives a null certificate when the file yields none.
    return QSslCertificate::fromPath(m_certPath).value(0);
}

QString SmtpPeer::certificateFingerprint() const
{
    return sha256Fingerprint(certificate());
}

QStringList SmtpPeer::messageFiles() const
{
    if (!m_dir)
        return {};
    const QDir spool(spoolFolder());
    QStringList files;
    // Sorting by name gives the files a fixed order, which the index of rawMessage() refers to.
    for (const QString &name :
        spool.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        // This file lies in the same folder but holds the totals that discardedStats() reads, so
        // it must not count as a message.
        if (name != QLatin1String("stats.json"))
            files.append(spool.filePath(name));
    }
    return files;
}

int SmtpPeer::messageCount() const
{
    return static_cast<int>(messageFiles().size());
}

QByteArray SmtpPeer::rawMessage(int index) const
{
    // An index outside the list gives an empty name, and with it an empty result instead of an
    // access past the end.
    const QString envelope = messageFiles().value(index);
    if (envelope.isEmpty())
        return {};
    // The 5 characters cut off are ".json": "a.json" becomes "a.eml", the raw message beside its
    // envelope.
    return readFile(envelope.chopped(5) + QStringLiteral(".eml"));
}

void SmtpPeer::clearMessages()
{
    if (!m_dir)
        return;
    const QDir spool(spoolFolder());
    // Takes every file in the spool, stats.json too, so the totals of discarded messages read as
    // zero until the file is written again.
    for (const QString &name : spool.entryList(QDir::Files))
        QFile::remove(spool.filePath(name));
}

QList<SmtpPeer::Message> SmtpPeer::messages(QString *error) const
{
    if (!m_dir) {
        if (error)
            *error = QStringLiteral("the SMTP server was never started");
        return {};
    }
    // The folder itself is passed as the one path, and finding the messages in it is left to the
    // script.
    return parseFiles({ spoolFolder() }, error);
}

SmtpPeer::Stats SmtpPeer::discardedStats() const
{
    // A missing or unreadable file ends up as an empty object, from which all three numbers come
    // out as 0.
    const QJsonObject object
        = QJsonDocument::fromJson(readFile(spoolFolder() + QStringLiteral("/stats.json"))).object();
    return { object.value(u"messages").toInteger(), object.value(u"bytes").toInteger(),
        object.value(u"recipients").toInteger() };
}

// All or nothing: a failed run, output that is not JSON or a single reported error gives an empty
// list. As the error text is cleared at the start, an empty list with an empty text means that
// there were no messages.
QList<SmtpPeer::Message> SmtpPeer::parseFiles(const QStringList &paths, QString *error)
{
    QString ignored;
    // Lets the code below write its reason without asking each time whether the caller wants one.
    QString &why = error ? *error : ignored;
    why.clear();
    QProcess parser;
    parser.start(python(), QStringList { parseScript() } + paths);
    if (!parser.waitForFinished(kParseMs) || parser.exitStatus() != QProcess::NormalExit
        || parser.exitCode() != 0) {
        why = QStringLiteral("the parse of the messages failed (%1): %2")
                  .arg(parser.errorString(), QString::fromLocal8Bit(parser.readAllStandardError()));
        return {};
    }
    QJsonParseError jsonError;
    const QJsonDocument document
        = QJsonDocument::fromJson(parser.readAllStandardOutput(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError) {
        why = QStringLiteral("the parse gave no JSON: ") + jsonError.errorString();
        return {};
    }
    const QJsonObject top = document.object();
    const QStringList errors = strings(top.value(u"errors"));
    // The script can end normally and still list errors; they are joined one per line, and
    // messages it did parse are dropped.
    if (!errors.isEmpty()) {
        why = errors.join(QLatin1Char('\n'));
        return {};
    }
    QList<Message> list;
    for (const QJsonValue &item : top.value(u"messages").toArray())
        list.append(messageFrom(item.toObject()));
    return list;
}

SmtpPeer::Message SmtpPeer::parseRaw(const QByteArray &raw, QString *error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    QFile file(path);
    // The written length is compared as well, so that a message cut short by a full disk is not
    // parsed as if it were whole.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size()) {
        if (error)
            *error = QStringLiteral("cannot write the message to parse");
        return {};
    }
    // Closing flushes the buffered bytes to disk; without it the parser, a process of its own,
    // could read an incomplete file.
    file.close();
    // parseFiles waits for the parser to end, so the temporary folder is still there while it
    // reads. After a failure value(0) gives a default Message, and the error text tells the two
    // apart.
    return parseFiles({ path }, error).value(0);
}
