#include "core/workflow/mailexchange.h"

#include "core/base/atomicfile.h"
#include "core/base/utf8.h"
#include "core/mime/headerfields.h"
#include "core/mime/messageencoder.h"
#include "core/mime/mimedecoder.h"
#include "core/net/getmail.h"
#include "core/settings/address.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "core/store/mailbox.h"
#include "core/store/msgindexrec.h"
#include "core/store/namedattachments.h"
#include "core/store/storeerror.h"
#include "core/workflow/batchcommit.h"
#include "core/workflow/importprogress.h"
#include "core/workflow/receivepass.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <random>

namespace MailExchange {

namespace {

    // RFC 4155 section 2: a line of ">"s followed by "From " (mboxrd quoting).
    bool isQuotedFrom(QByteArrayView line)
    {
        qsizetype i = 0;
        while (i < line.size() && line[i] == '>')
            ++i;
        return i > 0 && line.sliced(i).startsWith("From ");
    }

    // ---- Export

    // The fields the encoder writes itself, from the message value; a stored one would be doubled
    // or, for the MIME fields, describe the message as it came rather than as it is rebuilt.
    bool encoderField(QStringView name)
    {
        static const char *const names[]
            = { "From", "Subject", "Mime-Version", "Content-Type", "Content-Transfer-Encoding",
                  "Content-Disposition", "Content-Description", "Content-ID", "Content-Length" };
        for (const char *n : names) {
            if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    struct StoredHeaders
    {
        QStringList lines; // the rest, "Name: value", in their order
        QString from;
        QString subject;
        QString date;
        bool hasMessageId = false;
    };

    StoredHeaders splitHeaders(const QStringList &text, qsizetype &bodyStart)
    {
        StoredHeaders h;
        qsizetype i = 0;
        for (; i < text.size() && !text[i].isEmpty(); ++i) {
            const QString &line = text[i];
            const qsizetype colon = line.indexOf(u':');
            const QStringView name = colon > 0 ? QStringView(line).first(colon) : QStringView();
            const QString value = colon > 0 ? line.sliced(colon + 1).trimmed() : QString();
            if (name.compare(u"From", Qt::CaseInsensitive) == 0)
                h.from = value;
            else if (name.compare(u"Subject", Qt::CaseInsensitive) == 0)
                h.subject = value;
            if (name.compare(u"Date", Qt::CaseInsensitive) == 0)
                h.date = value;
            if (name.compare(u"Message-ID", Qt::CaseInsensitive) == 0)
                h.hasMessageId = true;
            if (colon > 0 && encoderField(name))
                continue;
            h.lines.append(line);
        }
        bodyStart = i < text.size() ? i + 1 : i;
        return h;
    }

    // The "From " line: the sender's address and the date in the form of asctime, in UTC.
    QByteArray separatorLine(const QString &address, const QDateTime &date)
    {
        QByteArray sender = address.toUtf8();
        if (sender.isEmpty() || sender.contains(' ') || sender.contains('\t'))
            sender = "MAILER-DAEMON";
        static const char *const days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        static const char *const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
            "Aug", "Sep", "Oct", "Nov", "Dec" };
        const QDateTime utc = date.toUTC();
        const QDate d = utc.date();
        const QTime t = utc.time();
        char when[64];
        std::snprintf(when, sizeof when, "%s %s %2d %02d:%02d:%02d %d", days[d.dayOfWeek() - 1],
            months[d.month() - 1], d.day(), t.hour(), t.minute(), t.second(), d.year());
        return "From " + sender + ' ' + when + '\n';
    }

    class MboxWriter
    {
    public:
        explicit MboxWriter(QSaveFile &file) : m_file(file) { }

        // A piece of CR LF lines as the encoder makes it; a line may run on into the next piece.
        bool piece(QByteArrayView data)
        {
            qsizetype start = 0;
            while (start < data.size()) {
                const qsizetype lf = data.indexOf('\n', start);
                if (lf < 0) {
                    m_carry += data.sliced(start);
                    break;
                }
                QByteArrayView line = data.sliced(start, lf - start);
                start = lf + 1;
                if (!m_carry.isEmpty()) {
                    m_carry += line;
                    line = m_carry;
                }
                if (line.endsWith('\r'))
                    line.chop(1);
                if (!writeLine(line))
                    return false;
                m_carry.clear();
            }
            return true;
        }
        bool endMessage()
        {
            if (!m_carry.isEmpty() && !writeLine(m_carry))
                return false;
            m_carry.clear();
            return write("\n");
        }
        bool write(QByteArrayView data)
        {
            return m_file.write(data.data(), data.size()) == data.size();
        }

    private:
        bool writeLine(QByteArrayView line)
        {
            if ((line.startsWith("From ") || isQuotedFrom(line)) && !write(">"))
                return false;
            return write(line) && write("\n");
        }

        QSaveFile &m_file;
        QByteArray m_carry;
    };

} // namespace

ExportResult exportMbox(
    TNMailBox &store, TAttachmentManager &attachments, const MailboxId &box, const QString &file)
{
    ExportResult result;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("Could not create the file \"%1\": %2.")
                           .arg(QDir::toNativeSeparators(file), out.errorString());
        return result;
    }
    MboxWriter writer(out);
    const auto writeFailed = [&] {
        result.error = QStringLiteral("Could not write the file \"%1\": %2.")
                           .arg(QDir::toNativeSeparators(file), out.errorString());
        out.cancelWriting();
        return result;
    };
    try {
        const int count = store.counters(box).count;
        for (int n = 1; n <= count; ++n) {
            const std::optional<MessageRecord> record = store.read(box, n);
            if (!record || record->Text.isEmpty())
                continue;
            qsizetype bodyStart = 0;
            const StoredHeaders headers = splitHeaders(record->Text, bodyStart);
            TOutgoingMessage message;
            const SplitAddressResult from = SplitAddress(headers.from);
            message.fromAddress = from.address;
            message.fromName = from.name;
            message.subject = headers.subject;
            message.text = record->Text.mid(bodyStart);
            message.headers = headers.lines;
            // The encoder would put fields it makes up before the stored ones; given here,
            // they keep their place when the file is imported and exported again.
            QDateTime date = QDateTime::fromString(headers.date, Qt::RFC2822Date);
            if (!date.isValid())
                date = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            if (headers.date.isEmpty())
                message.headers.append(
                    QStringLiteral("Date: ") + QString::fromLatin1(HeaderFields::date(date)));
            if (!headers.hasMessageId) {
                QString domain = from.address.section(u'@', -1);
                if (!from.address.contains(u'@') || domain.isEmpty())
                    domain = QStringLiteral("localhost");
                const QByteArray digest = QCryptographicHash::hash(
                    record->Text.join(u'\n').toUtf8(), QCryptographicHash::Sha1);
                message.headers.append(
                    QStringLiteral("Message-ID: <%1@%2>")
                        .arg(QString::fromLatin1(digest.toHex().left(24)), domain));
            }
            if (record->AttachStart > 0) {
                for (qint32 k = record->AttachStart; k <= record->AttachEnd; ++k) {
                    TMIMEAttachment att;
                    if (!attachments.ReadAttachment(k, att) || att.Location.isEmpty()
                        || !QFileInfo(att.Location).isFile()) {
                        ++result.attachmentsLeftOut;
                        continue;
                    }
                    TSendAttachment a;
                    a.FileName = att.FileName;
                    a.MimeType = att.ContentType;
                    a.Disposition = att.Disposition;
                    a.Description = att.Description;
                    a.Location = att.Location;
                    message.attachments.append(a);
                }
            }
            MessageEncoder encoder(std::move(message));
            // The boundary is drawn from numbers that depend on the message's place only, so
            // the same mailbox gives the same file.
            std::mt19937 random(quint32(n) * 2654435761u + 1);
            encoder.setRandom([&random] { return quint32(random()); });
            encoder.setDate(date);
            if (!writer.write(separatorLine(from.address, date)))
                return writeFailed();
            for (QByteArray piece = encoder.next(); !piece.isEmpty(); piece = encoder.next()) {
                if (!writer.piece(piece))
                    return writeFailed();
            }
            if (encoder.failed()) {
                result.error = QStringLiteral("Message %1 (\"%2\") could not be written: %3")
                                   .arg(n)
                                   .arg(record->Subject, encoder.errorString());
                out.cancelWriting();
                return result;
            }
            if (!writer.endMessage())
                return writeFailed();
            ++result.messages;
        }
    } catch (const StoreError &error) {
        result.error = error.text();
        out.cancelWriting();
        return result;
    }
    if (!AtomicFile::syncFile(out) || !out.commit()) {
        result.error = QStringLiteral("Could not write the file \"%1\": %2.")
                           .arg(QDir::toNativeSeparators(file), out.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

// ---- Import

namespace {

    using Point = ImportProgress::Point;

    // The text of an index field as the store keeps it.
    QString asStored(const QString &text, int capacity)
    {
        return QString::fromUtf8(Utf8::cut(text, capacity));
    }

    // Whether box holds the message a line of the progress file names as the last of its batch.
    bool holdsChecked(TNMailBox &store, const MailboxId &box, const ImportProgress::Entry &e)
    {
        const TMsgIndexRecords rows = store.rows(box);
        for (int k = 1; k <= rows.count(); ++k) {
            TMsgIndexRec r;
            if (!MsgIndexRec::decode(QByteArrayView(rows.record(k), MsgIndexRec::RecordSize), r)
                || r.Offset != e.checkOffset)
                continue;
            return r.From == asStored(e.from, MsgIndexRec::FromCapacity)
                && r.Subject == asStored(e.subject, MsgIndexRec::SubjectCapacity)
                && r.Date == asStored(e.date, MsgIndexRec::DateCapacity);
        }
        return false;
    }

    // Of the bytes of an mbox file just before offset (up to 64 KiB): what a line of the
    // progress file keeps to tell later that the file still has them. Empty at 0; "?" when the
    // file cannot be read there.
    QByteArray bytesBefore(const QString &path, qint64 offset)
    {
        if (offset <= 0)
            return {};
        constexpr qint64 window = 64 << 10;
        const qint64 from = qMax<qint64>(0, offset - window);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return QByteArrayLiteral("?");
        const QByteArray bytes = file.read(offset - from);
        if (bytes.size() != offset - from)
            return QByteArrayLiteral("?");
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    }

    // Releases the attachment records from `first` on that no message of any mailbox names:
    // those of a batch a crash kept from the mailbox, and deletes the data files of numbers
    // the index never came to count (a part cut short before its record was written).
    // Nothing when a mailbox cannot be read.
    void releaseUnclaimed(TNMailBox &store, TAttachmentManager &attachments, int first)
    {
        if (first <= 0)
            return;
        if (first > attachments.Count()) {
            if (attachments.RemoveUncountedDataFiles(first) > 0)
                AtomicFile::syncFolder(attachments.AttachmentDirectory());
            return;
        }
        NamedAttachmentRecords(store).releaseUnnamed(attachments, first, attachments.Count());
        attachments.RemoveUncountedDataFiles(first);
        // The deletions reach the disk before the next batch's progress line says they are done.
        AtomicFile::syncFolder(attachments.AttachmentDirectory());
    }

    // The decoding of the receive pass, fed from a file in place of a server, and its batch
    // commit, with the progress file in place of the pass's log.
    class Importer : private TMimePartSink
    {
    public:
        Importer(TNMailBox &store, TAttachmentManager &attachments, TAddressBook *addressBook,
            const MailboxId &box, const ImportOptions &options, ImportProgress &progress,
            const QString &mbox, ImportResult &result)
            : m_store(store)
            , m_attachments(attachments)
            , m_sink(attachments)
            , m_addressBook(addressBook)
            , m_box(box)
            , m_options(options)
            , m_progress(progress)
            , m_mbox(mbox)
            , m_result(result)
        {
            m_decoder.setPartSink(this);
            m_decoder.OnMailTextFull = [this] { return storeMessage(); };
            // Flushed a batch at a time, by commit.
            m_sink.setDeferSync(true);
        }

        bool stopped() const { return !m_result.error.isEmpty(); }
        void stop(const QString &error) { m_result.error = error; }

        // Where the import begins: the point the progress file holds, noted again with the
        // source as it is now.
        bool start(const Point &at)
        {
            m_boundary = at;
            m_result.messages = at.messages;
            ImportProgress::Entry e = entryAt(at);
            e.attachFrom = e.attachNext = m_attachments.NextNumber();
            m_batchAttachFrom = e.attachFrom;
            if (m_progress.append(e))
                return true;
            stop(m_progress.errorString());
            return false;
        }

        // Between two messages (or before the first, or after the last): the batch is
        // committed here when it is full or the source ends.
        void boundary(const Point &at, bool end)
        {
            m_boundary = at;
            m_boundary.messages = m_result.messages;
            const qsizetype limit = qBound(1, m_options.batchMessages, GetMail::kBatchMessages);
            if (!m_batch.isEmpty()
                && (end || m_batch.size() >= limit || m_batchBytes >= GetMail::kBatchBytes
                    || m_batchTime.hasExpired(GetMail::kBatchMs)))
                commit();
        }

        // Every message was looked at, and the last batch committed. Only the wording of the
        // next run depends on this line: the one before already ends where it does.
        void finish()
        {
            ImportProgress::Entry e = entryAt(m_boundary);
            e.point.stored = m_result.storedBefore + m_result.stored;
            e.attachFrom = e.attachNext = m_attachments.NextNumber();
            e.finished = true;
            m_progress.append(e);
        }

        // The source cannot be read on, or the store failed: what is whole is committed.
        void finishStopped()
        {
            dropAttachments();
            while (m_batch.size() > m_batchAtBoundary)
                dropRecord(m_batch.takeLast());
            if (!m_batch.isEmpty()) {
                const QString error = m_result.error;
                m_result.error.clear();
                commit();
                if (m_result.error.isEmpty())
                    m_result.error = error;
            }
        }

        void begin()
        {
            ++m_result.messages;
            m_decoder.beginMessage();
            m_first = m_last = 0;
            m_partError.clear();
            m_refused = false;
            m_batchAtBoundary = m_batch.size();
            if (m_batch.isEmpty())
                m_batchTime.start();
        }

        // One line of the message without its line end.
        void line(QByteArrayView line)
        {
            m_batchBytes += line.size() + 1;
            if (m_refused)
                return;
            // As the line connection hands a server's overlong lines to the decoder: in pieces.
            do {
                const QByteArrayView piece
                    = line.first(qMin(line.size(), TMimeDecoder::MaxLineLength));
                line = line.sliced(piece.size());
                if (!m_decoder.feedLine(piece)) {
                    m_refused = true;
                    return;
                }
            } while (!line.isEmpty());
        }

        void end()
        {
            if (!m_refused)
                m_decoder.endMessage();
            if (m_refused || m_decoder.failed() || !m_partError.isEmpty()) {
                const QString why = m_decoder.failed() ? m_decoder.errorText() : m_partError;
                dropAttachments();
                if (!m_partError.isEmpty() && !m_decoder.failed()) {
                    // The attachment store failed: the rest would fail the same way.
                    stop(QStringLiteral("An attachment of message %1 (\"%2\") could not be "
                                        "stored: %3")
                             .arg(m_result.messages)
                             .arg(m_decoder.Mail_Subject(), why));
                    return;
                }
                m_result.skipped.append(QStringLiteral("message %1 (\"%2\"): %3")
                                            .arg(m_result.messages)
                                            .arg(m_decoder.Mail_Subject(), why));
                return;
            }
            storeMessage();
        }

    private:
        ImportProgress::Entry entryAt(const Point &at) const
        {
            ImportProgress::Entry e;
            e.point = at;
            if (!m_mbox.isEmpty())
                e.before = bytesBefore(m_mbox, at.offset);
            return e;
        }

        bool storeMessage()
        {
            if (stopped())
                return false;
            m_batch.append(
                ReceivedMessageRecord(m_decoder.headers(), m_decoder.Mail_Text(), m_first, m_last));
            // Its attachments belong to the batch now.
            m_first = m_last = 0;
            return true;
        }

        void commit()
        {
            const int attachNext = m_attachments.NextNumber();
            const auto noteProgress = [&](const QList<qint64> &offsets) {
                ImportProgress::Entry e = entryAt(m_boundary);
                e.point.stored = m_result.storedBefore + m_result.stored;
                e.attachFrom = m_batchAttachFrom;
                e.attachNext = attachNext;
                for (qsizetype i = 0; i < m_batch.size(); ++i) {
                    if (offsets.value(i, -1) < 0)
                        continue;
                    ++e.point.stored;
                    e.checkOffset = offsets.at(i);
                    e.from = m_batch.at(i).From;
                    e.subject = m_batch.at(i).Subject;
                    e.date = m_batch.at(i).Date;
                }
                if (!m_progress.append(e))
                    throw StoreError(
                        StoreError::FileError, m_progress.errorString(), m_progress.path());
            };
            const BatchCommitResult r
                = CommitReceivedBatch(m_store, m_sink, m_box, m_batch, noteProgress, m_addressBook);
            if (!r.ok) {
                // None of them reached the mailbox; the next run takes them up again.
                m_sink.forgetKept();
                for (const MessageRecord &record : std::as_const(m_batch))
                    dropRecord(record);
                m_batch.clear();
                stop(r.error);
                return;
            }
            for (const qint64 offset : r.offsets) {
                if (offset >= 0)
                    ++m_result.stored;
            }
            m_batch.clear();
            m_batchBytes = 0;
            m_batchAttachFrom = attachNext;
            if (m_options.batchCommitted)
                m_options.batchCommitted(m_result);
        }

        void dropRecord(const MessageRecord &record)
        {
            for (int n = record.AttachStart; n > 0 && n <= record.AttachEnd; ++n)
                m_attachments.ReleaseAttachment(n, QString());
        }

        void dropAttachments()
        {
            if (m_first > 0) {
                for (quint32 n = m_first; n <= m_last; ++n)
                    m_attachments.ReleaseAttachment(int(n), QString());
            }
            m_first = m_last = 0;
        }

        bool beginPart(const TMIMEAttachment &part) override
        {
            if (!m_partError.isEmpty())
                return false;
            const bool begun = m_sink.beginPart(part);
            if (const int n = m_sink.partNumber(); n > 0) {
                if (m_first == 0)
                    m_first = quint32(n);
                m_last = quint32(n);
            }
            if (!begun)
                m_partError = m_sink.errorText();
            return begun;
        }
        bool write(QByteArrayView data) override
        {
            if (m_sink.write(data))
                return true;
            m_partError = m_sink.errorText();
            return false;
        }
        bool endPart() override
        {
            if (m_sink.endPart())
                return true;
            m_partError = m_sink.errorText();
            return false;
        }
        QString errorText() const override { return m_partError; }

        TNMailBox &m_store;
        TAttachmentManager &m_attachments;
        TAttachmentSink m_sink;
        TAddressBook *m_addressBook;
        MailboxId m_box;
        const ImportOptions &m_options;
        ImportProgress &m_progress;
        QString m_mbox; // the source when it is an mbox file
        ImportResult &m_result;
        TMimeDecoder m_decoder;
        quint32 m_first = 0;
        quint32 m_last = 0;
        QString m_partError;
        bool m_refused = false;
        // The batch in hand: its records, the bytes of the source it took, since when, the
        // first attachment record it may own, and how many records it had before the message
        // in hand.
        QList<MessageRecord> m_batch;
        qint64 m_batchBytes = 0;
        QElapsedTimer m_batchTime;
        int m_batchAttachFrom = 0;
        qsizetype m_batchAtBoundary = 0;
        Point m_boundary; // where the messages of the batch end
    };

    // Calls `line` with every line of the file from `from` on, its LF or CR LF taken off, and
    // where in the file the line starts; false when it cannot be read, with the reason in error.
    template<typename LineFn>
    bool readLines(const QString &path, qint64 from, LineFn &&line, QString &error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || (from > 0 && !file.seek(from))) {
            error = QStringLiteral("Could not open the file \"%1\": %2.")
                        .arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
        constexpr qint64 block = 4 << 20;
        QByteArray buffer;
        qsizetype start = 0;
        qint64 bufferAt = from; // where in the file the buffer begins
        for (;;) {
            // Keep the unfinished line at the front, then fill up behind it.
            buffer.remove(0, start);
            bufferAt += start;
            start = 0;
            const qsizetype kept = buffer.size();
            buffer.resize(kept + block);
            const qint64 got = file.read(buffer.data() + kept, block);
            if (got < 0) {
                error = QStringLiteral("Could not read the file \"%1\": %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
                return false;
            }
            buffer.resize(kept + got);
            const char *data = buffer.constData();
            for (;;) {
                const void *lf = std::memchr(data + start, '\n', size_t(buffer.size() - start));
                if (!lf)
                    break;
                qsizetype end = static_cast<const char *>(lf) - data;
                const qsizetype next = end + 1;
                if (end > start && data[end - 1] == '\r')
                    --end;
                if (!line(QByteArrayView(data + start, end - start), bufferAt + start))
                    return true;
                start = next;
            }
            if (got == 0) {
                if (start < buffer.size()) {
                    QByteArrayView last(data + start, buffer.size() - start);
                    if (last.endsWith('\r'))
                        last.chop(1);
                    line(last, bufferAt + start);
                }
                return true;
            }
        }
    }

    void importMbox(Importer &importer, const QString &path, const Point &at)
    {
        bool first = true;
        bool inMessage = false;
        // An empty line just before a "From " line (or the end) separates messages: held back
        // until the next line says which it is.
        bool heldEmpty = false;
        QString error;
        const bool read = readLines(
            path, at.offset,
            [&](QByteArrayView line, qint64 position) {
                if (first) {
                    first = false;
                    if (!line.startsWith("From ")) {
                        error = at.offset == 0
                            ? QStringLiteral("The file \"%1\" is no mbox file: it does not "
                                             "begin with a \"From \" line.")
                                  .arg(QDir::toNativeSeparators(path))
                            : QStringLiteral("The file \"%1\" changed since it was imported in "
                                             "part: no message begins where the import "
                                             "stopped.")
                                  .arg(QDir::toNativeSeparators(path));
                        return false;
                    }
                }
                if (line.startsWith("From ")) {
                    if (inMessage)
                        importer.end();
                    if (importer.stopped())
                        return false;
                    importer.boundary({ 0, 0, position, {} }, false);
                    if (importer.stopped())
                        return false;
                    heldEmpty = false;
                    importer.begin();
                    inMessage = true;
                    return true;
                }
                if (heldEmpty)
                    importer.line({});
                heldEmpty = line.isEmpty();
                if (heldEmpty)
                    return true;
                importer.line(isQuotedFrom(line) ? line.sliced(1) : line);
                return true;
            },
            error);
        if (!read || !error.isEmpty()) {
            importer.stop(error);
            return;
        }
        if (inMessage && !importer.stopped())
            importer.end();
        if (!importer.stopped())
            importer.boundary({ 0, 0, QFileInfo(path).size(), {} }, true);
    }

    void importMaildir(Importer &importer, const QString &folder, const Point &at)
    {
        QStringList files;
        for (const char *sub : { "new", "cur" }) {
            const QDir dir(QDir(folder).filePath(QLatin1String(sub)));
            for (const QString &name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot))
                files.append(dir.filePath(name));
        }
        // Maildir names begin with the time of delivery; by name is by arrival.
        std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
            return QFileInfo(a).fileName() < QFileInfo(b).fileName();
        });
        QString last = at.lastFile;
        for (const QString &file : std::as_const(files)) {
            const QString name = QFileInfo(file).fileName();
            if (!at.lastFile.isEmpty() && name <= at.lastFile)
                continue;
            importer.boundary({ 0, 0, 0, last }, false);
            if (importer.stopped())
                return;
            importer.begin();
            QString error;
            if (!readLines(
                    file, 0,
                    [&](QByteArrayView line, qint64) {
                        importer.line(line);
                        return true;
                    },
                    error)) {
                importer.stop(error);
                return;
            }
            importer.end();
            if (importer.stopped())
                return;
            last = name;
        }
        importer.boundary({ 0, 0, 0, last }, true);
    }

} // namespace

ImportResult importMail(TNMailBox &store, TAttachmentManager &attachments,
    TAddressBook *addressBook, const MailboxId &box, const QString &source,
    const ImportOptions &options)
{
    ImportResult result;
    const QFileInfo info(source);
    const bool maildir = info.isDir();
    if (maildir && !QFileInfo(QDir(source).filePath(QStringLiteral("cur"))).isDir()
        && !QFileInfo(QDir(source).filePath(QStringLiteral("new"))).isDir()) {
        result.error = QStringLiteral("The folder \"%1\" is no maildir folder: it has no "
                                      "\"cur\" or \"new\" folder.")
                           .arg(QDir::toNativeSeparators(source));
        return result;
    }
    if (!maildir && !info.isFile()) {
        result.error = QStringLiteral("Could not open the file \"%1\": there is no such file.")
                           .arg(QDir::toNativeSeparators(source));
        return result;
    }
    const QString boxName = store.fileName(box);
    ImportProgress progress(store.MailBoxDirectory(), source, boxName);
    Point at;
    try {
        const QList<ImportProgress::Entry> earlier = progress.read();
        if (!earlier.isEmpty()) {
            const ImportProgress::Entry &last = earlier.last();
            const bool committed = last.checkOffset < 0 || holdsChecked(store, boxName, last);
            const ImportProgress::Entry from = committed ? last : earlier.value(earlier.size() - 2);
            at = from.point;
            if (!maildir && bytesBefore(source, at.offset) != from.before) {
                result.error = QStringLiteral(
                    "The file \"%1\" changed before the place where its import into this "
                    "mailbox ended (%2 of its messages were looked at then, %3 stored), so it "
                    "cannot be taken up there. To import the whole file again, remove \"%4\" "
                    "first; the messages imported then stay in the mailbox.")
                                   .arg(QDir::toNativeSeparators(source))
                                   .arg(at.messages)
                                   .arg(at.stored)
                                   .arg(QDir::toNativeSeparators(progress.path()));
                result.progressFile = progress.path();
                return result;
            }
            releaseUnclaimed(store, attachments, committed ? last.attachNext : last.attachFrom);
            result.resumedAfter = at.messages;
            result.storedBefore = at.stored;
            result.finishedBefore = last.finished;
        }
    } catch (const StoreError &error) {
        result.error = error.text();
        return result;
    }
    Importer importer(store, attachments, addressBook, box, options, progress,
        maildir ? QString() : source, result);
    if (importer.start(at)) {
        if (maildir)
            importMaildir(importer, source, at);
        else
            importMbox(importer, source, at);
    }
    if (importer.stopped())
        importer.finishStopped();
    result.ok = result.error.isEmpty();
    if (result.ok)
        importer.finish();
    if (QFileInfo::exists(progress.path()))
        result.progressFile = progress.path();
    return result;
}

} // namespace MailExchange
