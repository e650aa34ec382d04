#include "core/mime/charset.h"

#include "core/base/utf8.h"

#include <QList>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD"; // U+FFFD

iconv_t invalidHandle()
{
    return reinterpret_cast<iconv_t>(-1);
}

struct LabelAlias
{
    const char *label;
    const char *name;
};

// Labels whose everyday meaning differs from iconv's reading of them
// (WHATWG Encoding Standard, section 4.2).
constexpr LabelAlias Aliases[] = {
    { "iso-8859-1", "WINDOWS-1252" },
    { "iso8859-1", "WINDOWS-1252" },
    { "iso_8859-1", "WINDOWS-1252" },
    { "iso_8859-1:1987", "WINDOWS-1252" },
    { "latin1", "WINDOWS-1252" },
    { "latin-1", "WINDOWS-1252" },
    { "l1", "WINDOWS-1252" },
    { "cp819", "WINDOWS-1252" },
    { "ibm819", "WINDOWS-1252" },
    { "iso-ir-100", "WINDOWS-1252" },
    { "csisolatin1", "WINDOWS-1252" },
    { "x-cp1252", "WINDOWS-1252" },
    { "cp1252", "WINDOWS-1252" },
    { "windows-1252", "WINDOWS-1252" },
    { "utf-8", "UTF-8" },
    { "utf8", "UTF-8" },
    { "unicode-1-1-utf-8", "UTF-8" },
    { "gb2312", "GB18030" },
    { "gb_2312-80", "GB18030" },
    { "gbk", "GB18030" },
    { "x-gbk", "GB18030" },
    { "cp936", "GB18030" },
    { "euc-cn", "GB18030" },
    { "ks_c_5601-1987", "CP949" },
    { "ks_c_5601-1989", "CP949" },
    { "euc-kr", "CP949" },
    { "korean", "CP949" },
    { "iso-8859-8-i", "ISO-8859-8" },
    { "shift_jis", "CP932" },
    { "shift-jis", "CP932" },
    { "sjis", "CP932" },
    { "x-sjis", "CP932" },
    { "ms_kanji", "CP932" },
    { "windows-31j", "CP932" },
    { "tis-620", "CP874" },
    { "iso-8859-11", "CP874" },
    { "windows-874", "CP874" },
};

// Labels that say nothing about the bytes.
constexpr const char *Unknown[] = {
    "us-ascii",
    "ascii",
    "ansi_x3.4-1968",
    "us",
    "unknown",
    "unknown-8bit",
    "x-unknown",
    "default",
    "x-user-defined",
    "8bit",
    "7bit",
};

// Runs bytes through cd and appends the UTF-8 to out; a byte cd cannot read becomes U+FFFD.
// Unless final, a sequence cut by the end of bytes is not converted: the count of its bytes
// is returned for the caller to hold until the rest comes. When final, the shift state is
// written out and reset, so the handle can take a new text.
qsizetype convert(iconv_t cd, QByteArrayView bytes, QByteArray &out, bool final)
{
    char buf[8192];
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        const int err = errno;
        out.append(buf, o - buf);
        if (r != size_t(-1))
            break;
        if (err == E2BIG)
            continue;
        if (err == EINVAL && !final && inLeft < 16)
            return qsizetype(inLeft);
        out.append(Replacement);
        ++in;
        --inLeft;
    }
    if (final) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buf, o - buf);
    }
    return 0;
}

void appendCp1252(QByteArrayView bytes, QByteArray &out, iconv_t &cd)
{
    if (cd == invalidHandle())
        cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == invalidHandle()) {
        // No gconv module: keep the ASCII part readable.
        for (char c : bytes)
            out += (quint8(c) < 0x80) ? QByteArrayView(&c, 1) : QByteArrayView(Replacement);
        return;
    }
    convert(cd, bytes, out, true);
}

iconv_t &threadCp1252()
{
    thread_local struct Holder
    {
        iconv_t cd = invalidHandle();
        ~Holder()
        {
            if (cd != invalidHandle())
                iconv_close(cd);
        }
    } holder;
    return holder.cd;
}

// Opening a conversion loads glibc's module for the charset, and closing the last handle
// of a module may unload it again: with mail in many charsets, most of the decoding time
// went to loading modules. Handles are kept per thread for the next text in the same
// charset, reset to their initial state, a few at the most.
class HandlePool
{
public:
    ~HandlePool()
    {
        for (const Entry &e : std::as_const(m_free))
            iconv_close(e.cd);
        gone = true;
    }

    iconv_t take(const QByteArray &name)
    {
        for (qsizetype i = m_free.size() - 1; i >= 0; --i) {
            if (m_free.at(i).name == name) {
                const iconv_t cd = m_free.at(i).cd;
                m_free.removeAt(i);
                return cd;
            }
        }
        return iconv_open("UTF-8", name.constData());
    }

    void give(const QByteArray &name, iconv_t cd)
    {
        // A text left unfinished may have left it shifted.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (m_free.size() == MaxKept) {
            iconv_close(m_free.first().cd);
            m_free.removeFirst();
        }
        m_free.append({ name, cd });
    }

    // Set once this thread's pool is destroyed: a converter that outlives it closes its own.
    static thread_local bool gone;

private:
    static constexpr qsizetype MaxKept = 16;
    struct Entry
    {
        QByteArray name;
        iconv_t cd;
    };
    QList<Entry> m_free;
};

thread_local bool HandlePool::gone = false;

HandlePool *threadPool()
{
    thread_local HandlePool pool;
    return HandlePool::gone ? nullptr : &pool;
}

} // namespace

namespace Charset {

QByteArray iconvName(QByteArrayView label)
{
    QByteArray l = label.toByteArray().trimmed().toLower();
    if (l.size() >= 2 && (l.front() == '"' || l.front() == '\'') && l.back() == l.front())
        l = l.mid(1, l.size() - 2).trimmed();
    // A comment or junk after the name: keep the first word.
    if (const qsizetype sp = l.indexOf(' '); sp >= 0)
        l.truncate(sp);
    // RFC 2231 section 5: "charset*language".
    if (const qsizetype star = l.indexOf('*'); star >= 0)
        l.truncate(star);
    if (l.isEmpty() || l.size() > 40)
        return {};
    for (char c : l) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == ':' || c == '+';
        if (!ok)
            return {};
    }
    for (const char *u : Unknown) {
        if (l == u)
            return {};
    }
    for (const auto &a : Aliases) {
        if (l == a.label)
            return a.name;
    }
    return l.toUpper();
}

QByteArray autoToUtf8(QByteArrayView bytes)
{
    if (Utf8::isValid(bytes))
        return bytes.toByteArray();
    QByteArray out;
    out.reserve(bytes.size() * 2);
    appendCp1252(bytes, out, threadCp1252());
    return out;
}

QString autoToString(QByteArrayView bytes)
{
    if (Utf8::isValid(bytes))
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(autoToUtf8(bytes));
}

QByteArray toUtf8(QByteArrayView label, QByteArrayView bytes)
{
    TCharsetConverter conv(label);
    QByteArray out;
    conv.feed(bytes, out);
    conv.finish(out);
    return out;
}

} // namespace Charset

TCharsetConverter::~TCharsetConverter()
{
    close();
}

void TCharsetConverter::close()
{
    if (m_cd) {
        const auto cd = static_cast<iconv_t>(m_cd);
        if (HandlePool *pool = threadPool())
            pool->give(m_name, cd);
        else
            iconv_close(cd);
        m_cd = nullptr;
    }
}

void TCharsetConverter::reset(QByteArrayView label)
{
    close();
    m_pending.clear();
    const QByteArray name = Charset::iconvName(label);
    if (name.isEmpty()) {
        m_mode = Auto;
    } else if (name == "UTF-8") {
        m_mode = Utf8;
    } else {
        HandlePool *pool = threadPool();
        iconv_t cd = pool ? pool->take(name) : iconv_open("UTF-8", name.constData());
        if (cd == invalidHandle()) {
            m_mode = Auto;
        } else {
            m_mode = Iconv;
            m_cd = cd;
            m_name = name;
        }
    }
}

void TCharsetConverter::feed(QByteArrayView bytes, QByteArray &out)
{
    switch (m_mode) {
    case Utf8:
        out.append(bytes);
        return;
    case Iconv:
        runIconv(bytes, out, false);
        return;
    case Auto:
        break;
    }
    // Decide per line; hold the unfinished one.
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0)
            break;
        QByteArrayView line = bytes.sliced(start, nl + 1 - start);
        if (!m_pending.isEmpty()) {
            m_pending.append(line);
            out.append(Charset::autoToUtf8(m_pending));
            m_pending.clear();
        } else if (Utf8::isValid(line)) {
            out.append(line);
        } else {
            out.append(Charset::autoToUtf8(line));
        }
        start = nl + 1;
    }
    m_pending.append(bytes.sliced(start));
    if (m_pending.size() > MaxPending) {
        // Cut before a UTF-8 lead byte so a valid text stays valid.
        qsizetype cut = m_pending.size();
        for (int back = 0; back < 4 && cut > 0 && (quint8(m_pending[cut - 1]) & 0xC0) == 0x80;
             ++back)
            --cut;
        if (cut > 0 && quint8(m_pending[cut - 1]) >= 0xC0)
            --cut;
        if (cut == 0)
            cut = m_pending.size();
        out.append(Charset::autoToUtf8(QByteArrayView(m_pending).first(cut)));
        m_pending.remove(0, cut);
    }
}

void TCharsetConverter::finish(QByteArray &out)
{
    switch (m_mode) {
    case Utf8:
        break;
    case Iconv:
        runIconv({}, out, true);
        break;
    case Auto:
        if (!m_pending.isEmpty())
            out.append(Charset::autoToUtf8(m_pending));
        break;
    }
    m_pending.clear();
}

void TCharsetConverter::runIconv(QByteArrayView bytes, QByteArray &out, bool final)
{
    auto cd = static_cast<iconv_t>(m_cd);
    QByteArray joined;
    QByteArrayView input = bytes;
    if (!m_pending.isEmpty()) {
        joined = m_pending + bytes;
        m_pending.clear();
        input = joined;
    }
    // A sequence cut by the end of this piece waits for the rest.
    if (const qsizetype held = convert(cd, input, out, final); held > 0)
        m_pending = input.last(held).toByteArray();
}
