#include "core/workflow/receivepass.h"

#include "core/addrbook/addressbook.h"
#include "core/base/atomicfile.h"
#include "core/net/getmail.h"
#include "core/net/uidlmanager.h"
#include "core/settings/certificates.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/batchcommit.h"
#include "core/workflow/receiveerrors.h"

#include <QCryptographicHash>
#include <QTimer>
#include <exception>

namespace {

QString programCaption()
{
    return QStringLiteral("Mavrel");
}

} // namespace

MessageRecord ReceivedMessageRecord(const TMailHeaderFields &fields, const QStringList &text,
    quint32 attachFirst, quint32 attachLast)
{
    MessageRecord record;
    record.Flag = 'U';
    record.Subject = fields.Subject;
    record.From = fields.From;
    record.To = fields.To;
    record.Date = fields.Date;
    record.Text = text;
    record.AttachStart = static_cast<qint32>(attachFirst);
    record.AttachEnd = static_cast<qint32>(attachLast);
    return record;
}

void AddReceivedSender(TAddressBook &addressBook, const QString &from)
{
    try {
        addressBook.AddSender(from);
    } catch (const std::exception &) {
        // A full address book does not stop the mail.
    }
}

TReceivePass::TReceivePass(const TReceiveAccount &account, TNMailBox &mailbox,
    TAttachmentManager &attachments, TAddressBook *addressBook, const Options &options,
    QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_mailbox(mailbox)
    , m_attachments(attachments)
    , m_partSink(attachments)
    , m_addressBook(addressBook)
    , m_options(options)
    , m_killList(TKillList::load(mailbox.MailBoxDirectory()))
    , m_journal(mailbox.MailBoxDirectory(), account.UIDLFileName)
    , m_status(QStringLiteral("Connecting to ") + account.Server)
{
    // Flushed a batch at a time, by commitBatch.
    m_partSink.setDeferSync(true);
}

TReceivePass::~TReceivePass()
{
    // The client outlives the members (it is a child): it must not reach the sink.
    if (m_client)
        m_client->setPartSink(nullptr);
}

QString TReceivePass::uidlFilePath() const
{
    return m_mailbox.MailBoxDirectory() + m_account.UIDLFileName;
}

bool TReceivePass::killMatch(const QString &from) const
{
    return m_options.UseKillFile && m_killList.matches(from);
}

void TReceivePass::newClient()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->setPartSink(nullptr);
        m_client->deleteLater();
    }
    m_client = new GetMail(this);
    GetMail *c = m_client;
    c->setPartSink(this);
    LineConnection &line = c->connection();
    line.setTimeoutConnect(m_options.TimeoutConnect);
    line.setTimeoutArp(m_options.TimeoutArp);
    c->setOpt_Preview(false);
    // A message stored before but still on the server (the connection was lost between its
    // DELE and the QUIT that commits it) goes now, rather than being skipped for good. Only a
    // server's own UIDL counts: the X-UIDL header of a server without it is the sender's text.
    c->setOpt_DeleteKnown(m_account.DeleteFromHost);
    line.setMail_Server(m_account.Server);
    line.setMail_Port(m_account.Port);
    c->setUser_ID(m_account.UserID);
    line.setSecurity(m_account.Security);
    QStringList trusted;
    for (const QByteArray &digest : m_options.certificates.list(m_account.Server, m_account.Port))
        trusted.append(QString::fromLatin1(digest.toHex()));
    line.setAcceptedFingerprints(trusted);
    connect(c, &GetMail::OnMailInfo, this, &TReceivePass::OnMailInfo);
    connect(c, &GetMail::OnMailError, this, &TReceivePass::OnMailError);
    connect(c, &GetMail::OnCertificateError, this, &TReceivePass::OnCertificateError);
    c->decide = [this](const TReceivedMessage &message) {
        return message.headersOnly ? decideAfterHeaders(message) : decideWhole(message);
    };
    c->commitBatch = [this] { return commitBatch(); };
    connect(c, &GetMail::OnDone, this, &TReceivePass::OnDone);
    if (configureClient)
        configureClient(c);
}

void TReceivePass::start()
{
    // The identifier file and the log cannot be kept through a link in their place: the
    // pass ends before it fetches anything, or every message would come again next time.
    AtomicFile::Error refused;
    if (!AtomicFile::checkOwn(uidlFilePath(), &refused)
        || !AtomicFile::checkOwn(m_journal.path(), &refused)) {
        newClient();
        m_finished = true;
        m_completed = false;
        emit errorBox(programCaption(), refused.text());
        emit passFinished(false);
        return;
    }
    // What a pass of this account cut short by a crash left half done comes first, so that
    // the identifier file read next is complete.
    // What the log records counts as known even when the identifier file could not take it.
    m_logged = RecoverReceivePass(m_mailbox, m_attachments, m_account.UIDLFileName).identifiers;
    newClient();
    m_client->setUIDLList(MergedIdentifiers(UidlFile::read(uidlFilePath()), m_logged));
    m_uidlManager.reset();
    m_newMail = false;
    m_serverUidl = true;
    m_listSettled = false;
    m_finished = false;
    m_completed = false;
    m_pendingCaption.clear();
    m_pendingText.clear();
    m_journalBroken = false;
    m_fetchingNoted = false;
    m_endingAfterMessage = false;
    QString password = m_account.Password;
    if (password.isEmpty()) {
        // Asked once per pass and kept only here, never in the settings.
        if (m_password.isEmpty() && askPassword) {
            const std::optional<QString> typed = askPassword();
            if (!typed) {
                m_finished = true;
                m_completed = false;
                emit passFinished(false);
                return;
            }
            m_password = *typed;
        }
        password = m_password;
    }
    m_client->setUser_Password(password);
    m_client->start();
}

void TReceivePass::StopClick()
{
    if (m_client)
        m_client->Stop();
    if (m_uidlManager)
        m_uidlManager->Cancel();
}

void TReceivePass::changed()
{
    emit viewChanged();
}

void TReceivePass::setStatus(const QString &text)
{
    m_status = text;
}

void TReceivePass::setBar(qint64 part, qint64 whole)
{
    m_bar = { part, whole };
}

void TReceivePass::decreaseCount()
{
    --m_msgCount;
    m_messagesLeft = m_msgCount <= 0
        ? QString()
        : QStringLiteral("Messages left: ") + QString::number(m_msgCount);
    m_subject.clear();
}

void TReceivePass::OnMailInfo(int code, const QString &text)
{
    bool ok = false;
    switch (code) {
    case GetMailInfo::Connected:
    case GetMailInfo::Connecting:
        setStatus(QStringLiteral("Connected to ") + text);
        break;
    case GetMailInfo::Disconnected:
        setStatus(QStringLiteral("Disconnected"));
        break;
    case GetMailInfo::MessageCount: {
        const int n = text.toInt(&ok);
        m_msgCount = ok ? n : -1;
        if (m_msgCount > 0)
            m_messagesLeft = QStringLiteral("Messages left: ") + text;
        break;
    }
    case GetMailInfo::MessageSize: {
        beginMessage();
        m_attachFirst = 0;
        m_attachLast = 0;
        if (!m_client->Opt_Preview())
            setStatus(QStringLiteral("Getting Message"));
        setBar(0, 1);
        const qint32 size = text.toInt(&ok);
        m_msgSize = ok ? size : 0;
        break;
    }
    case GetMailInfo::BytesReceived: {
        m_subject = m_client->Mail_Subject();
        const qint32 received = text.toInt(&ok);
        if (!ok)
            break;
        m_msgReceived = received;
        if (m_msgSize > 0)
            setBar(m_msgReceived, m_msgSize);
        break;
    }
    case GetMailInfo::UidlAccepted:
        setStatus(QStringLiteral("Getting message list"));
        break;
    case GetMailInfo::UidlSupport:
        m_listSettled = true;
        m_client->setOpt_Preview(text == QLatin1String("0"));
        m_serverUidl = text == QLatin1String("1");
        if (!m_serverUidl)
            m_uidlManager = std::make_unique<TUIDLManager>(uidlFilePath(), m_logged);
        break;
    case GetMailInfo::LoggedIn:
        setStatus(QStringLiteral("Logged in to server."));
        break;
    case GetMailInfo::UserAccepted:
        setStatus(QStringLiteral("Logging in"));
        break;
    case GetMailInfo::Resolving:
        setStatus(QStringLiteral("Resolving ") + text);
        break;
    default:
        return;
    }
    changed();
}

void TReceivePass::beginMessage()
{
    // A message begins; anything of an earlier one still open was never delivered.
    if (m_messageOpen) {
        dropMessageAttachments();
        if (m_journalBroken)
            stopAfterJournalFailure();
    }
    m_attachmentError.clear();
}

void TReceivePass::OnMailError(int code, const QString &text)
{
    const std::optional<TReceiveErrorBox> box = ReceiveErrorBox(code, text);
    if (!box || !m_pendingCaption.isEmpty())
        return;
    m_pendingCaption = box->caption;
    m_pendingText = box->text;
}

void TReceivePass::OnCertificateError(const TCertificateInfo &info)
{
    // Asked when the run has ended (OnDone), not inside the handshake.
    m_certificate = info;
    m_certificateFailed = true;
}

Pop3Decision TReceivePass::decideAfterHeaders(const TReceivedMessage &message)
{
    if (killMatch(message.From)) {
        // Only its headers were fetched; it stays on the server and is looked at again next time.
        setStatus(QStringLiteral("Skipping unwanted garbage"));
        decreaseCount();
        changed();
        return Pop3Decision::Skip;
    }
    const QString identifier = message.UIDL;
    const bool isNew = m_uidlManager ? m_uidlManager->IsNew(identifier) : true;
    if (isNew) {
        m_previewIdentifier = identifier;
        setStatus(QStringLiteral("Getting Message"));
    } else {
        decreaseCount();
        setStatus(QStringLiteral("Skipping previously retrieved messages"));
    }
    changed();
    return isNew ? Pop3Decision::Fetch : Pop3Decision::Skip;
}

Pop3Decision TReceivePass::decideWhole(const TReceivedMessage &message)
{
    // A piece of the text is stored as a message of its own, but only the last one records
    // the identifier: a message broken off after a piece is fetched again whole, its first
    // pieces twice, rather than never again with its rest lost.
    const QString identifier = message.morePieces ? QString()
        : m_serverUidl                            ? message.serverUidl
                       : (m_previewIdentifier.isEmpty() ? message.UIDL : m_previewIdentifier);
    if (!message.morePieces)
        m_previewIdentifier.clear();
    if (killMatch(message.From)) {
        setStatus(QStringLiteral("Deleting unwanted garbage"));
        setBar(1, 1);
        dropMessageAttachments();
        // Without the log's word that its files went, it stays on the server.
        if (m_journalBroken)
            stopAfterJournalFailure();
        ++m_killed;
        decreaseCount();
        changed();
        return m_journalBroken ? Pop3Decision::Skip : Pop3Decision::Delete;
    }
    setBar(1, 1);
    if (!storeMessage(message, identifier)) {
        // It stays on the server, unrecorded, and comes again with the next check. The rest
        // of the pass would fail the same way: end it after this message.
        dropMessageAttachments();
        if (m_uidlManager)
            m_uidlManager->Cancel();
        endAfterMessage();
        decreaseCount();
        changed();
        return Pop3Decision::Skip;
    }
    // Its DELE waits for the batch to be durable (commitBatch).
    const bool remove = m_account.DeleteFromHost && !m_journalBroken;
    if (m_journalBroken)
        stopAfterJournalFailure();
    decreaseCount();
    changed();
    return remove ? Pop3Decision::Delete : Pop3Decision::Skip;
}

bool TReceivePass::storeMessage(const TReceivedMessage &message, const QString &identifier)
{
    GetMail *c = m_client;
    if (!m_attachmentError.isEmpty()) {
        if (m_pendingCaption.isEmpty()) {
            m_pendingCaption = programCaption();
            m_pendingText = QStringLiteral("An attachment of the message \"%1\" could not be "
                                           "stored, so the message was left on the server.\n%2")
                                .arg(message.Subject, m_attachmentError);
        }
        return false;
    }
    Pending pending;
    TReceiveJournal::Entry &entry = pending.entry;
    entry.step = TReceiveJournal::Step::Storing;
    entry.identifier = identifier;
    entry.attachFirst = static_cast<int>(m_attachFirst);
    entry.attachLast = static_cast<int>(m_attachLast);
    entry.from = message.From;
    entry.subject = message.Subject;
    entry.date = message.Date;
    TMailHeaderFields fields;
    fields.From = entry.from;
    fields.To = c->Mail_To();
    fields.Subject = entry.subject;
    fields.Date = entry.date;
    pending.record = ReceivedMessageRecord(fields, c->Mail_Text(), m_attachFirst, m_attachLast);
    m_batch.append(std::move(pending));
    // Its attachments belong to the batch now.
    m_journalled = false;
    m_messageOpen = false;
    m_attachFirst = m_attachLast = 0;
    return true;
}

bool TReceivePass::commitBatch()
{
    if (m_batch.isEmpty())
        return !m_journalBroken;
    const QString name = m_mailbox.fileName(PrimaryMailbox::Inbox);
    QList<MessageRecord> records;
    records.reserve(m_batch.size());
    for (const Pending &p : std::as_const(m_batch))
        records.append(p.record);
    // Before the index: the log's entries, flushed, say where each message goes. From here on
    // a crash cannot lose the identifier of a message that the index commits; without them
    // the batch is not stored: kept, a crash would have it fetched and stored again.
    const auto journal = [&](const QList<qint64> &offsets) {
        for (qsizetype i = 0; i < m_batch.size(); ++i) {
            TReceiveJournal::Entry &entry = m_batch[i].entry;
            entry.mailBoxName = name;
            entry.offset = offsets.value(i, -1);
            const bool last = i + 1 == m_batch.size();
            if (!appendToJournal(entry, last, false))
                throw StoreError(StoreError::FileError, m_journal.errorString(), m_journal.path());
        }
    };
    const BatchCommitResult committed = CommitReceivedBatch(m_mailbox, m_partSink, name, records,
        journal, m_options.AutoAddAddress ? m_addressBook : nullptr);
    if (!committed.ok) {
        if (m_pendingCaption.isEmpty()) {
            m_pendingCaption = programCaption();
            m_pendingText = committed.error;
        }
        dropBatch();
        return false;
    }
    for (const Pending &p : std::as_const(m_batch)) {
        ++m_stored;
        if (!p.entry.identifier.isEmpty())
            m_recorded.append(p.entry.identifier);
    }
    m_newMail = true;
    m_batch.clear();
    return !m_journalBroken;
}

void TReceivePass::dropBatch()
{
    // None of them reached the mailbox: they stay on the server, unrecorded, and come again
    // with the next check. The rest of the pass would fail the same way.
    m_partSink.forgetKept();
    for (const Pending &p : std::as_const(m_batch)) {
        for (int n = p.entry.attachFirst; n > 0 && n <= p.entry.attachLast; ++n)
            m_attachments.ReleaseAttachment(n, QString());
    }
    if (!m_journalBroken) {
        TReceiveJournal::Entry dropped;
        dropped.step = TReceiveJournal::Step::Dropped;
        appendToJournal(dropped, false);
    }
    m_batch.clear();
    if (m_uidlManager)
        m_uidlManager->Cancel();
    endAfterMessage();
}

bool TReceivePass::appendToJournal(
    const TReceiveJournal::Entry &entry, bool durable, bool tellError)
{
    // A write that failed may have left a torn line, and a torn line ends the log for
    // recovery: nothing noted after it would count. So the first failure ends the pass after
    // the message in hand, with the store's error.
    if (!m_journalBroken && m_journal.append(entry, durable))
        return true;
    m_journalBroken = true;
    if (tellError && m_pendingCaption.isEmpty()) {
        m_pendingCaption = programCaption();
        m_pendingText = m_journal.errorString();
    }
    return false;
}

void TReceivePass::stopAfterJournalFailure()
{
    if (m_uidlManager)
        m_uidlManager->Cancel();
    endAfterMessage();
}

void TReceivePass::endAfterMessage()
{
    // Once: a second Stop would cancel the run at once, without the QUIT that commits what
    // was deleted before.
    if (m_endingAfterMessage)
        return;
    m_endingAfterMessage = true;
    m_client->Stop();
}

void TReceivePass::dropMessageAttachments()
{
    // A part still open gets its record first, so that the release below finds it.
    m_partSink.abandonPart();
    if (m_attachFirst > 0) {
        for (quint32 n = m_attachFirst; n <= m_attachLast; ++n)
            m_attachments.ReleaseAttachment(static_cast<int>(n), QString());
    }
    m_attachFirst = m_attachLast = 0;
    m_messageOpen = false;
    if (m_journalled) {
        TReceiveJournal::Entry dropped;
        dropped.step = TReceiveJournal::Step::Dropped;
        appendToJournal(dropped, false);
        m_journalled = false;
    }
}

bool TReceivePass::beginPart(const TMIMEAttachment &part)
{
    // The message cannot be stored whole; its further parts are not kept either.
    if (!m_attachmentError.isEmpty())
        return false;
    if (!m_messageOpen) {
        TReceiveJournal::Entry entry;
        entry.step = TReceiveJournal::Step::Fetching;
        entry.identifier = m_serverUidl ? m_client->serverUidl() : m_previewIdentifier;
        // Not Count + 1: the store skips the numbers of data files that are there already.
        entry.attachFirst = m_attachments.NextNumber();
        // The pass's first is on the disk before any attachment of the pass can be: from its
        // number on, recovery takes every record and data file that no stored message names
        // for one of a message not stored. The others need no flush of their own (the log's
        // header says why).
        if (!appendToJournal(entry, !m_fetchingNoted, false)) {
            // Recovery would not know the files of this message: it gets none.
            m_attachmentError = m_journal.errorString();
            return false;
        }
        m_journalled = true;
        m_fetchingNoted = true;
        m_messageOpen = true;
    }
    const bool begun = m_partSink.beginPart(part);
    // A record that was added belongs to the message, also when its file could not be made.
    if (const int n = m_partSink.partNumber(); n > 0) {
        if (m_attachFirst == 0)
            m_attachFirst = static_cast<quint32>(n);
        m_attachLast = static_cast<quint32>(n);
    }
    if (!begun)
        m_attachmentError = m_partSink.errorText();
    return begun;
}

bool TReceivePass::write(QByteArrayView data)
{
    if (m_partSink.write(data))
        return true;
    // The sink removed what it wrote; the message is not stored, and dropping it releases
    // the record.
    m_attachmentError = m_partSink.errorText();
    return false;
}

bool TReceivePass::endPart()
{
    if (m_partSink.endPart())
        return true;
    m_attachmentError = m_partSink.errorText();
    return false;
}

bool TReceivePass::writeIdentifierFile()
{
    const QString path = uidlFilePath();
    // What only the log held at the start is recorded with this pass's own, or the log that
    // holds it must stay.
    const QStringList stored = m_logged + m_recorded;
    if (m_serverUidl) {
        // Before the question was settled the list is still the file's content.
        if (!m_listSettled && stored.isEmpty())
            return true;
        return UidlFile::write(path, MergedIdentifiers(m_client->UIDLList(), stored));
    }
    if (m_uidlManager) {
        // The list seen holds the message in hand even when it never arrived; only a run
        // that reached its end may replace the file with it.
        if (!m_client->Completed())
            m_uidlManager->Cancel();
        m_uidlManager->Release();
        m_uidlManager.reset();
    }
    // However the file was left, the messages stored in this pass stay known.
    const QStringList now = UidlFile::read(path);
    const QStringList merged = MergedIdentifiers(now, stored);
    return merged.size() == now.size() || UidlFile::write(path, merged);
}

void TReceivePass::OnDone()
{
    if (m_messageOpen)
        dropMessageAttachments();
    // A run cut short leaves its last batch here; stored, it is recorded below, and nothing
    // of it was deleted from the server.
    commitBatch();
    // The log may go only once the identifier file holds what it records, and once the
    // pass's own releases since the last batch (records given up or released, data files
    // deleted) are on the disk: after a power cut a release lost with its log gone would
    // leave a data file no message names. Else the next pass's recovery finishes the job;
    // a log that must stay for the identifiers alone is settled now, while the mailbox holds
    // the pass's messages where the log says, and marked so that its recovery releases
    // nothing made after it.
    const bool listed = writeIdentifierFile();
    const bool released = !m_fetchingNoted
        || (m_attachments.SyncIndex()
            && AtomicFile::syncFolder(m_attachments.AttachmentDirectory()));
    if (listed && released)
        m_journal.clear();
    else if (released && !m_journalBroken)
        m_journal.settle(m_mailbox);
    if (m_certificateFailed) {
        m_certificateFailed = false;
        if (askTrustCertificate && askTrustCertificate(m_certificate)) {
            const QByteArray digest = m_certificate.certificate.digest(QCryptographicHash::Sha256);
            m_options.certificates.add(m_account.Server, m_account.Port, digest);
            m_pendingCaption.clear();
            m_pendingText.clear();
            QTimer::singleShot(0, this, &TReceivePass::start);
            return;
        }
        if (askTrustCertificate) {
            // The question said why; declining needs no second box.
            m_pendingCaption.clear();
            m_pendingText.clear();
        }
    }
    m_finished = true;
    m_completed = m_client->Completed();
    if (!m_pendingCaption.isEmpty())
        emit errorBox(m_pendingCaption, m_pendingText);
    emit passFinished(m_completed);
}
