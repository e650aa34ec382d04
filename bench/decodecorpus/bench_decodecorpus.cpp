// Decoding a 100 MB corpus of mail: the decoder as the receive pass runs it (attachments into a
// fresh attachment store, flushed a batch at a time) and alone, beside GMime 3 parsing each
// message from memory and decoding every part into memory.
//
//   bench_decodecorpus [ROUNDS [FOLDER [MEGABYTES [ONLY]]]]
//
// FOLDER is where the corpus and the program folders of the rounds are made (its file system
// decides what the flushes cost). ONLY ("gmime", "received", "files" or "alone") runs that pass
// alone, for a profile or a count of system calls; "digest" prints a digest of what the
// decoder made of the corpus, to compare two builds.

#include "benchspread.h"
#include "core/mime/mimedecoder.h"
#include "core/net/getmail.h"
#include "core/store/attachments.h"
#include "core/store/attachmentsink.h"
#include "filepartsink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

// GLib names a member "signals", which Qt keeps as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

using namespace Qt::StringLiterals;

namespace {

struct Corpus
{
    QByteArray data;
    QList<std::pair<qsizetype, qsizetype>> messages; // offset, length
};

bool writeCorpus(const QString &folder, int megabytes)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(MAVREL_BENCH_SOURCE_DIR "/decodecorpus/decodecorpus.py"), folder,
            QString::number(megabytes) });
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool readCorpus(const QString &folder, Corpus &corpus)
{
    QFile data(folder + QStringLiteral("/corpus.eml"));
    QFile index(folder + QStringLiteral("/corpus.idx"));
    if (!data.open(QIODevice::ReadOnly) || !index.open(QIODevice::ReadOnly))
        return false;
    corpus.data = data.readAll();
    for (const QByteArray &line : index.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2)
            corpus.messages.append({ f[0].toLongLong(), f[1].toLongLong() });
    }
    return !corpus.messages.isEmpty();
}

// What one pass handed over, to see that every pass did the whole work.
struct Tally
{
    qint64 parts = 0; // parts decoded apart from the display text
    qint64 bytes = 0; // their decoded bytes
    qint64 text = 0; // display text: UTF-16 units (ours), decoded bytes of text parts (GMime)
    QCryptographicHash *digest = nullptr; // ours: takes every part and line, when set
};

// ---- GMime 3, as a mail reader uses it: parse, then decode every part into memory.

struct GMimeWalk
{
    Tally *tally;
    bool toUtf8;
};

void decodePart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *walk = static_cast<GMimeWalk *>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return;
    GMimeStream *mem = g_mime_stream_mem_new();
    GMimeStream *out = mem;
    GMimeContentType *type = g_mime_object_get_content_type(part);
    const bool text = g_mime_content_type_is_type(type, "text", "*");
    const char *charset = text ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    if (walk->toUtf8 && charset && g_ascii_strcasecmp(charset, "utf-8") != 0) {
        // What a reader does before it shows a text: convert it to its own encoding.
        out = g_mime_stream_filter_new(mem);
        GMimeFilter *filter = g_mime_filter_charset_new(charset, "UTF-8");
        if (filter) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(out), filter);
            g_object_unref(filter);
        }
    }
    g_mime_data_wrapper_write_to_stream(content, out);
    g_mime_stream_flush(out);
    const qint64 size = qint64(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem))->len);
    if (out != mem)
        g_object_unref(out);
    g_object_unref(mem);
    if (text) {
        walk->tally->text += size;
    } else {
        ++walk->tally->parts;
        walk->tally->bytes += size;
    }
}

double runGMime(const Corpus &corpus, GMimeStream *whole, bool toUtf8, Tally &tally)
{
    QElapsedTimer t;
    t.start();
    GMimeWalk walk { &tally, toUtf8 };
    for (const auto &[offset, length] : corpus.messages) {
        GMimeStream *one = g_mime_stream_substream(whole, offset, offset + length);
        GMimeParser *parser = g_mime_parser_new_with_stream(one);
        GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(one);
        if (!message) {
            std::fprintf(stderr, "GMime could not parse the message at %lld\n", qint64(offset));
            std::exit(1);
        }
        // The fields a message list shows, encoded words decoded.
        const char *subject = g_mime_message_get_subject(message);
        char *from = internet_address_list_to_string(g_mime_message_get_from(message), nullptr, 0);
        char *to = internet_address_list_to_string(g_mime_message_get_to(message), nullptr, 0);
        tally.text += qint64(subject ? std::strlen(subject) : 0);
        g_free(from);
        g_free(to);
        g_mime_message_foreach(message, decodePart, &walk);
        g_object_unref(message);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// ---- Ours.

// Counts what it is handed and keeps none of it.
class CountingSink : public TMimePartSink
{
public:
    explicit CountingSink(Tally &tally) : m_tally(tally) { }
    bool beginPart(const TMIMEAttachment &part) override
    {
        ++m_tally.parts;
        if (m_tally.digest)
            m_tally.digest->addData(
                (u"\npart "_s + part.FileName + u' ' + part.ContentType + u'\n').toUtf8());
        return true;
    }
    bool write(QByteArrayView data) override
    {
        m_tally.bytes += data.size();
        if (m_tally.digest)
            m_tally.digest->addData(data);
        return true;
    }
    bool endPart() override { return true; }
    QString errorText() const override { return {}; }

private:
    Tally &m_tally;
};

// The attachment store's sink, and the bytes it was handed.
class StoreSink : public TAttachmentSink
{
public:
    StoreSink(TAttachmentManager &store, Tally &tally) : TAttachmentSink(store), m_tally(tally) { }
    bool beginPart(const TMIMEAttachment &part) override
    {
        ++m_tally.parts;
        return check(TAttachmentSink::beginPart(part));
    }
    bool write(QByteArrayView data) override
    {
        m_tally.bytes += data.size();
        return check(TAttachmentSink::write(data));
    }
    bool endPart() override { return check(TAttachmentSink::endPart()); }
    // The first failure of the store; empty when every part was kept.
    QString failure;

private:
    bool check(bool ok)
    {
        if (!ok && failure.isEmpty())
            failure = errorText();
        return ok;
    }

    Tally &m_tally;
};

// Every message through the decoder, its lines cut as the line connection cuts them (no CR
// LF). With endBatch, the files are flushed as the receive pass flushes them: a batch at a
// time, at the pass's limits.
double runOurs(
    const Corpus &corpus, TMimePartSink &sink, const std::function<bool()> &endBatch, Tally &tally)
{
    QElapsedTimer t;
    t.start();
    TMimeDecoder decoder;
    decoder.setPartSink(&sink);
    int batchMessages = 0;
    qint64 batchBytes = 0;
    const char *const base = corpus.data.constData();
    for (qsizetype m = 0; m < corpus.messages.size(); ++m) {
        const auto [offset, length] = corpus.messages.at(m);
        decoder.beginMessage();
        const char *p = base + offset;
        const char *const end = p + length;
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *next = nl ? nl + 1 : end;
            const char *stop = nl ? nl : end;
            if (stop > p && stop[-1] == '\r')
                --stop;
            if (!decoder.feedLine(QByteArrayView(p, stop - p)))
                break;
            p = next;
        }
        decoder.endMessage();
        if (decoder.failed()) {
            std::fprintf(stderr, "decoder failed: %s\n", qPrintable(decoder.errorText()));
            std::exit(1);
        }
        // The display text, as the receive pass takes it for the message's record.
        const QStringList text = decoder.Mail_Text();
        for (const QString &line : text) {
            tally.text += line.size();
            if (tally.digest)
                tally.digest->addData((line + u'\n').toUtf8());
        }
        if (!endBatch)
            continue;
        ++batchMessages;
        batchBytes += length;
        if (batchMessages >= GetMail::kBatchMessages || batchBytes >= GetMail::kBatchBytes
            || m + 1 == corpus.messages.size()) {
            if (!endBatch()) {
                std::fprintf(stderr, "flush failed\n");
                std::exit(1);
            }
            batchMessages = 0;
            batchBytes = 0;
        }
    }
    return double(t.nsecsElapsed()) / 1e9;
}

void print(const char *what, const Tally &t)
{
    std::printf("  %-22s %6lld parts, %10lld bytes apart, %10lld of text\n", what, t.parts, t.bytes,
        t.text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? args.at(1).toInt() : 5;
    const QString base = args.size() > 2 ? args.at(2) : QDir::tempPath();
    const int megabytes = args.size() > 3 ? args.at(3).toInt() : 100;
    const QString only = args.value(4);
    const auto runs
        = [&](const char *pass) { return only.isEmpty() || only == QLatin1String(pass); };
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("bench_decodecorpus-XXXXXX")));
    Corpus corpus;
    if (!work.isValid() || !writeCorpus(work.path(), megabytes)
        || !readCorpus(work.path(), corpus)) {
        std::fprintf(stderr, "could not make the corpus in %s\n", qPrintable(base));
        return 2;
    }
    std::printf("corpus: %lld messages, %.1f MB, program folders in %s\n",
        qint64(corpus.messages.size()), double(corpus.data.size()) / 1e6, qPrintable(base));

    if (only == QLatin1String("digest")) {
        // What the decoder made of the corpus, to compare two builds.
        Tally c;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        c.digest = &digest;
        CountingSink nothing(c);
        runOurs(corpus, nothing, {}, c);
        std::printf(
            "digest of the parts and display texts: %s\n", digest.result().toHex().constData());
        print("decoding alone", c);
        return 0;
    }

    g_mime_init();
    // The whole corpus in one memory stream; each message is parsed from a window of it.
    GMimeStream *whole
        = g_mime_stream_mem_new_with_buffer(corpus.data.constData(), size_t(corpus.data.size()));

    QList<double> gmime, gmimeUtf8, stored, files, alone;
    for (int r = 0; r < rounds; ++r) {
        Tally a, a8, b, c, d;
        gmime.append(runs("gmime") ? runGMime(corpus, whole, false, a) : 1);
        gmimeUtf8.append(runs("gmime") ? runGMime(corpus, whole, true, a8) : 1);
        stored.append(1);
        files.append(1);
        alone.append(1);
        if (runs("received")) {
            const QString home = work.filePath(QStringLiteral("home%1").arg(r));
            QDir().mkpath(home);
            {
                TAttachmentManager attachments(home);
                StoreSink sink(attachments, b);
                sink.setDeferSync(true);
                stored.last() = runOurs(
                    corpus, sink, [&] { return sink.syncKept(); }, b);
                if (!sink.failure.isEmpty()) {
                    std::fprintf(stderr, "the store failed: %s\n", qPrintable(sink.failure));
                    return 1;
                }
            }
            QDir(home).removeRecursively();
        }
        if (runs("files")) {
            // The data files alone, one syncfs(2) a batch: what the batch costs at the least.
            const QString folder = work.filePath(QStringLiteral("files%1").arg(r));
            QDir().mkpath(folder);
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            {
                FilePartSink sink(folder, false);
                files.last() = runOurs(
                    corpus, sink, [fd] { return ::syncfs(fd) == 0; }, d);
            }
            ::close(fd);
            QDir(folder).removeRecursively();
        }
        if (runs("alone")) {
            CountingSink nothing(c);
            alone.last() = runOurs(corpus, nothing, {}, c);
        }
        std::printf("round %d: GMime %.3f s (with UTF-8 %.3f s), as received %.3f s (%.2fx), "
                    "files + syncfs %.3f s (%.2fx), decoding alone %.3f s (%.2fx)\n",
            r + 1, gmime.last(), gmimeUtf8.last(), stored.last(), stored.last() / gmime.last(),
            files.last(), files.last() / gmime.last(), alone.last(), alone.last() / gmime.last());
        if (r == 0) {
            print("GMime", a);
            print("as received", b);
            print("decoding alone", c);
        }
    }
    g_object_unref(whole);
    g_mime_shutdown();
    std::printf(
        "GMime into memory:            %s s (min - median - max)\n", qPrintable(spread(gmime, 3)));
    std::printf("GMime, texts made UTF-8:      %s s\n", qPrintable(spread(gmimeUtf8, 3)));
    std::printf("as received (to the store):   %s s\n", qPrintable(spread(stored, 3)));
    std::printf("data files, one syncfs a batch: %s s\n", qPrintable(spread(files, 3)));
    std::printf("decoding alone:               %s s\n", qPrintable(spread(alone, 3)));
    std::printf("median ratio: as received %.2fx GMime's time (target <= 1x), data files + "
                "syncfs %.2fx, decoding alone %.2fx\n",
        median(stored) / median(gmime), median(files) / median(gmime),
        median(alone) / median(gmime));
    return 0;
}
