#include "core/workflow/mailexchange.h"

#include "core/base/atomicfile.h"
#include "core/mime/headerfields.h"
#include "core/mime/messageencoder.h"
#include "core/mime/mimedecoder.h"
#include "core/settings/address.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/receivepass.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

    // The decoding and storing of the receive pass, fed from a file in place of a server.
    class Importer : private TMimePartSink
    {
    public:
        Importer(TNMailBox &store, TAttachmentManager &attachments, TAddressBook *addressBook,
            const MailboxId &box, ImportResult &result)
            : m_store(store)
            , m_attachments(attachments)
            , m_sink(attachments)
            , m_addressBook(addressBook)
            , m_box(box)
            , m_result(result)
        {
            m_decoder.setPartSink(this);
            m_decoder.OnMailTextFull = [this] { return storeMessage(); };
        }

        bool stopped() const { return !m_result.error.isEmpty(); }

        void begin()
        {
            ++m_result.messages;
            m_decoder.beginMessage();
            m_first = m_last = 0;
            m_partError.clear();
            m_refused = false;
        }

        // One line of the message without its line end.
        void line(QByteArrayView line)
        {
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
                    m_result.error = QStringLiteral("An attachment of message %1 (\"%2\") could "
                                                    "not be stored: %3")
                                         .arg(m_result.messages)
                                         .arg(m_decoder.Mail_Subject(), why);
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
        bool storeMessage()
        {
            if (stopped())
                return false;
            const MessageRecord record = ReceivedMessageRecord(
                m_decoder.headers(), m_decoder.Mail_Text(), m_first, m_last);
            try {
                if (m_store.append(m_box, record) > 0)
                    ++m_result.stored;
            } catch (const StoreError &error) {
                dropAttachments();
                m_result.error = error.text();
                return false;
            }
            m_first = m_last = 0;
            if (m_addressBook)
                AddReceivedSender(*m_addressBook, record.From);
            return true;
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
        ImportResult &m_result;
        TMimeDecoder m_decoder;
        quint32 m_first = 0;
        quint32 m_last = 0;
        QString m_partError;
        bool m_refused = false;
    };

    // Calls `line` with every line of the file, its LF or CR LF taken off; false when it cannot
    // be read, with the reason in error.
    template<typename LineFn> bool readLines(const QString &path, LineFn &&line, QString &error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Could not open the file \"%1\": %2.")
                        .arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
        constexpr qint64 block = 4 << 20;
        QByteArray buffer;
        qsizetype start = 0;
        for (;;) {
            // Keep the unfinished line at the front, then fill up behind it.
            buffer.remove(0, start);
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
                if (!line(QByteArrayView(data + start, end - start)))
                    return true;
                start = next;
            }
            if (got == 0) {
                if (start < buffer.size()) {
                    QByteArrayView last(data + start, buffer.size() - start);
                    if (last.endsWith('\r'))
                        last.chop(1);
                    line(last);
                }
                return true;
            }
        }
    }

    void importMbox(Importer &importer, const QString &path, ImportResult &result)
    {
        bool first = true;
        bool inMessage = false;
        // An empty line just before a "From " line (or the end) separates messages: held back
        // until the next line says which it is.
        bool heldEmpty = false;
        QString error;
        const bool read = readLines(
            path,
            [&](QByteArrayView line) {
                if (first) {
                    first = false;
                    if (!line.startsWith("From ")) {
                        error = QStringLiteral("The file \"%1\" is no mbox file: it does not "
                                               "begin with a \"From \" line.")
                                    .arg(QDir::toNativeSeparators(path));
                        return false;
                    }
                }
                if (line.startsWith("From ")) {
                    if (inMessage)
                        importer.end();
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
        if (inMessage && !importer.stopped())
            importer.end();
        if (!read || !error.isEmpty())
            result.error = error;
    }

    void importMaildir(Importer &importer, const QString &folder, ImportResult &result)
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
        for (const QString &file : std::as_const(files)) {
            importer.begin();
            QString error;
            if (!readLines(
                    file,
                    [&](QByteArrayView line) {
                        importer.line(line);
                        return true;
                    },
                    error)) {
                result.error = error;
                return;
            }
            importer.end();
            if (importer.stopped())
                return;
        }
    }

} // namespace

ImportResult importMail(TNMailBox &store, TAttachmentManager &attachments,
    TAddressBook *addressBook, const MailboxId &box, const QString &source)
{
    ImportResult result;
    Importer importer(store, attachments, addressBook, box, result);
    const QFileInfo info(source);
    if (info.isDir()) {
        if (!QFileInfo(QDir(source).filePath(QStringLiteral("cur"))).isDir()
            && !QFileInfo(QDir(source).filePath(QStringLiteral("new"))).isDir()) {
            result.error = QStringLiteral("The folder \"%1\" is no maildir folder: it has no "
                                          "\"cur\" or \"new\" folder.")
                               .arg(QDir::toNativeSeparators(source));
            return result;
        }
        importMaildir(importer, source, result);
    } else {
        importMbox(importer, source, result);
    }
    result.ok = result.error.isEmpty();
    return result;
}

} // namespace MailExchange
