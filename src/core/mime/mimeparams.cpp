/*
 * Splits a received MIME field value into its main value and parameters, and writes parameters for
 * sent fields. Parsing stores each parameter's bytes still percent-escaped, with the section
 * number and extended flag taken from its name. Charset and percent decoding wait until a lookup
 * has gathered and sorted the parameters of one name. Names are stored in lower case and compared
 * byte for byte, so a lookup needs a lower-case name. The writing half shares no state with the
 * parser.
 */
#include "core/mime/mimeparams.h"

#include "core/base/hexdigits.h"
#include "core/base/utf8.h"
#include "core/mime/charset.h"
#include "core/mime/encodedwords.h"

#include <algorithm>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// RFC 2231 section 4: %XX escapes; a stray "%" stays.
QByteArray percentDecode(QByteArrayView v)
{
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const int escaped = v[i] == '%' ? HexDigits::escapedByte(v, i) : -1;
        if (escaped >= 0) {
            out += char(escaped);
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

QString plainText(const QByteArray &bytes)
{
    // Encoded words name their own charset; bytes without the "=?" mark have none declared, so the
    // choice is left to autoToString().
    if (bytes.contains("=?"))
        return EncodedWords::decode(bytes);
    return Charset::autoToString(bytes);
}

} // namespace

TMimeFieldValue TMimeFieldValue::parse(QByteArrayView text)
{
    TMimeFieldValue r;
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool quoted = false;
    // A ";" inside quotes belongs to the main value. If a quote is never closed, the whole text
    // becomes the main value and no parameters follow.
    while (i < n && (quoted || text[i] != ';')) {
        if (text[i] == '"')
            quoted = !quoted;
        ++i;
    }
    r.m_value = text.first(i).toByteArray().trimmed();

    while (i < n && r.m_params.size() < MaxParams) {
        while (i < n && (isSpace(text[i]) || text[i] == ';'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ';')
            ++i;
        if (i >= n || text[i] == ';')
            continue; // a parameter without a value
        QByteArray name = text.sliced(nameStart, i - nameStart).toByteArray().trimmed().toLower();
        ++i; // '='
        while (i < n && isSpace(text[i]))
            ++i;
        QByteArray value;
        const bool quoted = i < n && text[i] == '"';
        if (quoted) {
            ++i;
            while (i < n && text[i] != '"') {
                // Only \" and \\ are escapes: file names with Windows paths
                // keep their other backslashes.
                if (text[i] == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                value += text[i];
                ++i;
            }
            // Text between the closing quote and the next ";" is dropped. An unclosed quote has
            // already run to the end of the text.
            while (i < n && text[i] != ';')
                ++i;
        } else {
            const qsizetype vs = i;
            while (i < n && text[i] != ';')
                ++i;
            value = text.sliced(vs, i - vs).toByteArray().trimmed();
        }
        // Checked only after the value is consumed, so that i already stands at the next ";" or at
        // the end.
        if (name.isEmpty())
            continue;

        Param p;
        // The suffix gives the form: "name*" is extended without a number, "name*2" is section 2
        // with plain bytes, and for "name*2*" the rest "2*" sets extended and, with the star
        // chopped, section 2.
        const qsizetype star = name.indexOf('*');
        if (star < 0) {
            p.name = name;
        } else {
            p.name = name.left(star);
            QByteArray rest = name.mid(star + 1);
            if (rest.endsWith('*')) {
                p.extended = true;
                rest.chop(1);
            } else if (rest.isEmpty()) {
                p.extended = true; // "name*"
            }
            if (!rest.isEmpty()) {
                bool ok = false;
                const int sec = rest.toInt(&ok);
                // A suffix that is no number from 0 to 9999 discards the whole parameter, so
                // hasParam() does not see it either.
                if (!ok || sec < 0 || sec > 9999)
                    continue;
                p.section = sec;
            }
        }
        p.value = value;
        p.quoted = quoted;
        r.m_params.append(p);
    }
    return r;
}

bool TMimeFieldValue::hasParam(QByteArrayView name) const
{
    for (const Param &p : m_params) {
        if (p.name == name)
            return true;
    }
    return false;
}

QByteArray TMimeFieldValue::rawParam(QByteArrayView name, bool *quoted) const
{
    for (const Param &p : m_params) {
        if (p.name == name && p.section < 0 && !p.extended) {
            if (quoted)
                *quoted = p.quoted;
            return p.value;
        }
    }
    if (quoted)
        *quoted = false;
    return {};
}

QString TMimeFieldValue::param(QByteArrayView name) const
{
    QList<const Param *> parts;
    const Param *plain = nullptr;
    for (const Param &p : m_params) {
        if (p.name != name)
            continue;
        if (p.section < 0 && !p.extended) {
            if (!plain)
                plain = &p;
        } else {
            parts.append(&p);
        }
    }
    if (parts.isEmpty())
        return plain ? plainText(plain->value) : QString();

    // RFC 2231 section 3: sections in number order; a lone "name*" is section 0.
    std::stable_sort(parts.begin(), parts.end(),
        [](const Param *a, const Param *b) { return qMax(a->section, 0) < qMax(b->section, 0); });
    QByteArray charset;
    QByteArray bytes;
    // Lies below every sec, which is at least 0, so the first part is never taken for a repeat.
    int last = -2;
    bool first = true;
    for (const Param *p : parts) {
        const int sec = qMax(p->section, 0);
        if (sec == last)
            continue; // a repeated section number: the first one counts
        last = sec;
        QByteArrayView v = p->value;
        if (p->extended) {
            // Only the first part can declare a charset; in later ones an apostrophe is data. In
            // "utf-8''%C3%A9" q1 is 5 and q2 is 6, which leaves "%C3%A9" to decode. Without two
            // apostrophes the value is kept whole.
            if (first) {
                // charset'language'value (RFC 2231 section 4)
                const qsizetype q1 = v.indexOf('\'');
                const qsizetype q2 = q1 >= 0 ? v.indexOf('\'', q1 + 1) : -1;
                if (q2 >= 0) {
                    charset = v.first(q1).toByteArray();
                    v = v.sliced(q2 + 1);
                }
            }
            bytes += percentDecode(v);
        } else {
            bytes += v;
        }
        first = false;
    }
    // Conversion waits until all sections are joined, so a character whose bytes are spread over
    // two sections is still read whole.
    if (charset.isEmpty())
        return plainText(bytes);
    return QString::fromUtf8(Charset::toUtf8(charset, bytes));
}

namespace {

// RFC 2231 section 7: attribute-char, what an extended value may hold unescaped.
bool isAttributeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$&+-.^_`|~").contains(c);
}

} // namespace

namespace MimeParams {

QList<QByteArray> format(QByteArrayView name, const QString &value)
{
    // Long enough for every common file name, short enough that "filename=" and the value
    // stay within a folded line of 78 characters.
    static constexpr qsizetype PlainMax = 60;
    static constexpr qsizetype SectionMax = 60;

    bool plain = value.size() <= PlainMax;
    QByteArray fallback;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            fallback += char(c);
            continue;
        }
        plain = false;
        fallback += '_';
        // A surrogate pair is one character, so it gives a single "_".
        if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate())
            ++i;
    }
    if (plain)
        return { name.toByteArray() + "=\"" + fallback + '"' };

    QList<QByteArray> sections;
    QByteArray section = "utf-8''";
    const QByteArray utf8 = value.toUtf8();
    for (qsizetype i = 0; i < utf8.size();) {
        // Sections end between whole characters: some readers convert each on its own.
        const int n = qMax(1, Utf8::sequenceLength(QByteArrayView(utf8).sliced(i)));
        QByteArray escaped;
        for (char c : QByteArrayView(utf8).sliced(i, n)) {
            if (isAttributeChar(c))
                escaped += c;
            else
                HexDigits::appendEscape(escaped, '%', c);
        }
        // Tested before appending, so a character that would overflow opens the next section. With
        // twenty "é" of six characters each, eight fit after the seven of "utf-8''" (55) and a
        // ninth would make 61, so the sections hold eight, ten and two.
        if (section.size() + escaped.size() > SectionMax) {
            sections.append(section);
            section.clear();
        }
        section += escaped;
        i += n;
    }
    sections.append(section);

    QList<QByteArray> out;
    // Every numbered section is marked extended, as each may hold escapes; only section 0 carries
    // the charset.
    if (sections.size() == 1) {
        out.append(name.toByteArray() + "*=" + sections.first());
    } else {
        for (qsizetype k = 0; k < sections.size(); ++k)
            out.append(name.toByteArray() + '*' + QByteArray::number(k) + "*=" + sections[k]);
    }
    // The fallback holds one byte per character, so cutting it cannot split one.
    out.append(name.toByteArray() + "=\"" + fallback.left(PlainMax) + '"');
    return out;
}

} // namespace MimeParams
