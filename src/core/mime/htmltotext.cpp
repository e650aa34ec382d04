/*
 * Turns HTML, fed in pieces of UTF-8, into lines of plain text. feed() runs a state machine over
 * single bytes whose state lives in the object, so a tag, reference or character may be cut
 * between two calls. Text gathers in m_line through emitText(); tags act on it in tagDone(),
 * mostly by ending the line or asking for a blank one, and endLine() moves finished lines to
 * m_out. White space and blank lines are only noted as wanted and written when text follows. Lines
 * may be taken at any time, but finish() must come before the last takeLines().
 */
#include "core/mime/htmltotext.h"

#include "core/base/utf8.h"

#include <QString>
#include <cstring>

namespace {

// A code of 0 marks a reference that is known but writes nothing. Names are compared with their
// letter case, since "Agrave" and "agrave" are different characters.
struct NamedRef
{
    const char *name;
    char32_t code;
};

// Character references that mail bodies use (HTML 4 Latin-1, symbols, punctuation).
constexpr NamedRef Refs[] = {
    { "amp", '&' },
    { "lt", '<' },
    { "gt", '>' },
    { "quot", '"' },
    { "apos", '\'' },
    { "nbsp", ' ' },
    { "iexcl", 0xA1 },
    { "cent", 0xA2 },
    { "pound", 0xA3 },
    { "curren", 0xA4 },
    { "yen", 0xA5 },
    { "brvbar", 0xA6 },
    { "sect", 0xA7 },
    { "uml", 0xA8 },
    { "copy", 0xA9 },
    { "ordf", 0xAA },
    { "laquo", 0xAB },
    { "not", 0xAC },
    { "shy", 0xAD },
    { "reg", 0xAE },
    { "macr", 0xAF },
    { "deg", 0xB0 },
    { "plusmn", 0xB1 },
    { "sup2", 0xB2 },
    { "sup3", 0xB3 },
    { "acute", 0xB4 },
    { "micro", 0xB5 },
    { "para", 0xB6 },
    { "middot", 0xB7 },
    { "cedil", 0xB8 },
    { "sup1", 0xB9 },
    { "ordm", 0xBA },
    { "raquo", 0xBB },
    { "frac14", 0xBC },
    { "frac12", 0xBD },
    { "frac34", 0xBE },
    { "iquest", 0xBF },
    { "Agrave", 0xC0 },
    { "Aacute", 0xC1 },
    { "Acirc", 0xC2 },
    { "Atilde", 0xC3 },
    { "Auml", 0xC4 },
    { "Aring", 0xC5 },
    { "AElig", 0xC6 },
    { "Ccedil", 0xC7 },
    { "Egrave", 0xC8 },
    { "Eacute", 0xC9 },
    { "Ecirc", 0xCA },
    { "Euml", 0xCB },
    { "Igrave", 0xCC },
    { "Iacute", 0xCD },
    { "Icirc", 0xCE },
    { "Iuml", 0xCF },
    { "ETH", 0xD0 },
    { "Ntilde", 0xD1 },
    { "Ograve", 0xD2 },
    { "Oacute", 0xD3 },
    { "Ocirc", 0xD4 },
    { "Otilde", 0xD5 },
    { "Ouml", 0xD6 },
    { "times", 0xD7 },
    { "Oslash", 0xD8 },
    { "Ugrave", 0xD9 },
    { "Uacute", 0xDA },
    { "Ucirc", 0xDB },
    { "Uuml", 0xDC },
    { "Yacute", 0xDD },
    { "THORN", 0xDE },
    { "szlig", 0xDF },
    { "agrave", 0xE0 },
    { "aacute", 0xE1 },
    { "acirc", 0xE2 },
    { "atilde", 0xE3 },
    { "auml", 0xE4 },
    { "aring", 0xE5 },
    { "aelig", 0xE6 },
    { "ccedil", 0xE7 },
    { "egrave", 0xE8 },
    { "eacute", 0xE9 },
    { "ecirc", 0xEA },
    { "euml", 0xEB },
    { "igrave", 0xEC },
    { "iacute", 0xED },
    { "icirc", 0xEE },
    { "iuml", 0xEF },
    { "eth", 0xF0 },
    { "ntilde", 0xF1 },
    { "ograve", 0xF2 },
    { "oacute", 0xF3 },
    { "ocirc", 0xF4 },
    { "otilde", 0xF5 },
    { "ouml", 0xF6 },
    { "divide", 0xF7 },
    { "oslash", 0xF8 },
    { "ugrave", 0xF9 },
    { "uacute", 0xFA },
    { "ucirc", 0xFB },
    { "uuml", 0xFC },
    { "yacute", 0xFD },
    { "thorn", 0xFE },
    { "yuml", 0xFF },
    { "OElig", 0x152 },
    { "oelig", 0x153 },
    { "Scaron", 0x160 },
    { "scaron", 0x161 },
    { "Yuml", 0x178 },
    { "fnof", 0x192 },
    { "circ", 0x2C6 },
    { "tilde", 0x2DC },
    { "ensp", ' ' },
    { "emsp", ' ' },
    { "thinsp", ' ' },
    { "zwnj", 0 },
    { "zwj", 0 },
    { "lrm", 0 },
    { "rlm", 0 },
    { "ndash", 0x2013 },
    { "mdash", 0x2014 },
    { "lsquo", 0x2018 },
    { "rsquo", 0x2019 },
    { "sbquo", 0x201A },
    { "ldquo", 0x201C },
    { "rdquo", 0x201D },
    { "bdquo", 0x201E },
    { "dagger", 0x2020 },
    { "Dagger", 0x2021 },
    { "bull", 0x2022 },
    { "hellip", 0x2026 },
    { "permil", 0x2030 },
    { "prime", 0x2032 },
    { "lsaquo", 0x2039 },
    { "rsaquo", 0x203A },
    { "euro", 0x20AC },
    { "trade", 0x2122 },
    { "larr", 0x2190 },
    { "rarr", 0x2192 },
    { "uarr", 0x2191 },
    { "darr", 0x2193 },
    { "hearts", 0x2665 },
};

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp == 0)
        return;
    // Surrogates and values beyond Unicode are not characters, so "&#xD800;" gives U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    const char32_t one[1] = { cp };
    out += QString::fromUcs4(one, 1).toUtf8();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Expects a lower-case name. tagDone() asks for opening and closing tags alike, so text on either
// side of such an element lands on separate lines.
bool isBlockBreak(QByteArrayView n)
{
    static constexpr const char *names[]
        = { "div", "tr", "li", "dt", "dd", "section", "article", "header", "footer", "nav", "aside",
              "center", "form", "address", "main", "figure", "caption", "ul", "ol", "dl", "table",
              "hr", "option", "fieldset", "legend", "tbody", "thead", "tfoot" };
    for (const char *b : names) {
        if (n == b)
            return true;
    }
    return false;
}

// Like isBlockBreak(), but these elements also ask for a blank line before and after them.
bool isParagraph(QByteArrayView n)
{
    static constexpr const char *names[]
        = { "p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre" };
    for (const char *b : names) {
        if (n == b)
            return true;
    }
    return false;
}

// The value of attribute attr in a tag's text (without "<" and ">").
QByteArray attribute(QByteArrayView tag, QByteArrayView attr)
{
    qsizetype i = 0;
    const qsizetype n = tag.size();
    while (i < n && !isSpace(tag[i]))
        ++i; // the element name
    // Each pass reads one name and its value, if it has one. The first attribute that matches
    // wins; attr must be lower case, as the name is lowered before the comparison. An attribute
    // without "=" yields an empty value, the same as a missing one.
    while (i < n) {
        while (i < n && (isSpace(tag[i]) || tag[i] == '/'))
            ++i;
        const qsizetype ns = i;
        while (i < n && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '/')
            ++i;
        const QByteArray name = tag.sliced(ns, i - ns).toByteArray().toLower();
        while (i < n && isSpace(tag[i]))
            ++i;
        QByteArray value;
        if (i < n && tag[i] == '=') {
            ++i;
            while (i < n && isSpace(tag[i]))
                ++i;
            if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
                const char q = tag[i++];
                const qsizetype vs = i;
                while (i < n && tag[i] != q)
                    ++i;
                value = tag.sliced(vs, i - vs).toByteArray();
                if (i < n)
                    ++i;
            } else {
                const qsizetype vs = i;
                // An unquoted value runs to the next white space, so the slashes of a URL stay in
                // it.
                while (i < n && !isSpace(tag[i]))
                    ++i;
                value = tag.sliced(vs, i - vs).toByteArray();
            }
        }
        if (name == attr)
            return value;
        if (name.isEmpty() && i < n && ns == i)
            ++i;
    }
    return {};
}

// Character references inside an attribute value (only the common ones).
QByteArray decodeAttribute(QByteArray v)
{
    v.replace("&amp;", "&");
    v.replace("&quot;", "\"");
    v.replace("&lt;", "<");
    v.replace("&gt;", ">");
    v.replace("&#39;", "'");
    return v;
}

} // namespace

// Drops everything, including lines not yet taken. Call it before another document, because
// finish() leaves flags such as m_pre and m_hadText as they are.
void THtmlToText::reset()
{
    *this = THtmlToText();
}

// The swap leaves m_out empty, so each line is handed out once. The line still being built is not
// among them.
QList<QByteArray> THtmlToText::takeLines()
{
    QList<QByteArray> out;
    out.swap(m_out);
    return out;
}

void THtmlToText::emitText(QByteArrayView bytes)
{
    // A run of white space becomes one space here, and none at the start of a line or after a
    // space already there.
    if (m_pendingSpace && !m_line.isEmpty() && !m_line.endsWith(' '))
        m_line += ' ';
    m_pendingSpace = false;
    // An overlong line is cut before a character, never inside one.
    if (m_line.size() >= MaxLine && !bytes.isEmpty() && !Utf8::isContinuation(bytes[0]))
        endLine();
    m_line += bytes;
    // The limit is tested before appending, so the text may end a little above 4096 bytes. Spaces
    // held in m_pendingSpace are not copied: "a b" is kept as "ab".
    if (m_inLink && m_linkText.size() < 4096)
        m_linkText += bytes;
}

void THtmlToText::endLine()
{
    // A paragraph that holds just "&nbsp;" has only a space in its line, so after this loop it is
    // empty and no line is given out.
    while (!m_line.isEmpty() && m_line.back() == ' ')
        m_line.chop(1);
    if (!m_line.isEmpty()) {
        // A blank line is given out only between two lines of text.
        if (m_wantBlank && m_hadText)
            m_out.append(QByteArray());
        m_out.append(m_line);
        m_line.clear();
        m_hadText = true;
        m_wantBlank = false;
    }
    m_pendingSpace = false;
}

void THtmlToText::blankLine()
{
    m_wantBlank = true;
}

// The first break after text ends its line, and a second finds the line empty and asks for a blank
// one: "a<br><br>b" gives "a", an empty line and "b". Further breaks add nothing, since the wish
// for a blank line is a single flag.
void THtmlToText::lineBreak()
{
    if (m_line.isEmpty())
        blankLine();
    else
        endLine();
}

void THtmlToText::paragraph()
{
    endLine();
    blankLine();
}

void THtmlToText::feed(QByteArrayView utf8)
{
    for (char c : utf8) {
        switch (m_mode) {
        case Text:
            handleText(c);
            break;
        case TagOpen:
            // "<" starts markup only before a letter, "/", "!" or "?".
            if (isAlpha(c) || c == '/' || c == '!' || c == '?') {
                m_mode = Tag;
                m_tag = QByteArray(1, c);
                m_quote = 0;
            } else {
                // The "<" was plain text, as in "a < b". The mode goes back to Text before
                // handleText() runs, because c may itself be a "<" or "&" that sets a new mode.
                m_mode = Text;
                emitText("<");
                handleText(c);
            }
            break;
        case Tag:
            if (m_quote) {
                // A ">" inside a quoted value does not end the tag; only the quote character that
                // opened the value closes it.
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '>') {
                // Set before tagDone(), which may change the mode to RawText.
                m_mode = Text;
                tagDone();
                break;
            } else if ((c == '"' || c == '\'') && !m_tag.isEmpty() && m_tag.back() == '=') {
                m_quote = c;
            }
            // Bytes beyond MaxTag are dropped, but the scan goes on to the closing ">".
            if (m_tag.size() < MaxTag)
                m_tag += c;
            if (m_tag == "!--") {
                m_mode = Comment;
                m_commentDashes = 0;
            }
            break;
        case Comment:
            // Dashes must stand directly before the ">". Two or more will do, and any other
            // character sets the count back to 0.
            if (c == '>' && m_commentDashes >= 2)
                m_mode = Text;
            m_commentDashes = (c == '-') ? m_commentDashes + 1 : 0;
            break;
        case Entity:
            // A reference is held to 32 characters, so a stray "&" before a long word can't gather
            // text without end.
            if ((isAlpha(c) || (c >= '0' && c <= '9') || (c == '#' && m_entity.isEmpty())
                    || ((c == 'x' || c == 'X') && m_entity == "#"))
                && m_entity.size() < 32) {
                m_entity += c;
            } else if (c == ';') {
                m_mode = Text;
                entityDone(true);
            } else {
                m_mode = Text;
                // In "R&D team" the space ends the reference "D", which is unknown and comes out
                // as "&D"; then the space is handled as usual. c must be handled after the mode is
                // back to Text, since it may open a tag or another reference.
                entityDone(false);
                handleText(c);
            }
            break;
        case RawText: {
            // Skip to "</name".
            const QByteArray &closing = m_rawClosing;
            // m_rawMatch is the number of characters of "</name" matched so far, or -1 outside a
            // match. Letters are lowered first, so "</SCRIPT" ends a script too.
            if (m_rawMatch >= 0) {
                const char lc = char((c >= 'A' && c <= 'Z') ? c + 32 : c);
                if (m_rawMatch < closing.size() && lc == closing[m_rawMatch]) {
                    if (++m_rawMatch == closing.size()) {
                        m_mode = Tag;
                        // The rest of the closing tag is read as a normal tag, up to its ">".
                        m_tag = "/" + m_rawName;
                        m_quote = 0;
                        m_rawMatch = -1;
                    }
                    break;
                }
                // c is not consumed by the failed match: in "<</style>" the second "<" starts a
                // new one.
                m_rawMatch = -1;
            }
            if (c == '<')
                m_rawMatch = 1;
            break;
        }
        }
    }
}

void THtmlToText::handleText(char c)
{
    if (c == '<') {
        m_mode = TagOpen;
    } else if (c == '&') {
        m_mode = Entity;
        m_entity.clear();
    } else if (isSpace(c)) {
        // Preformatted text keeps its spaces and tabs, written straight to the line. A carriage
        // return is dropped, so CR LF breaks the line once.
        if (m_pre) {
            if (c == '\n')
                lineBreak();
            else if (c != '\r')
                m_line += c;
        } else {
            m_pendingSpace = true;
        }
    } else {
        emitText(QByteArrayView(&c, 1));
    }
}

void THtmlToText::entityDone(bool terminated)
{
    QByteArray out;
    bool known = false;
    if (m_entity.startsWith('#')) {
        bool ok = false;
        const bool hex = m_entity.size() > 1 && (m_entity[1] == 'x' || m_entity[1] == 'X');
        const QByteArray digits = m_entity.mid(hex ? 2 : 1);
        const qulonglong v = digits.toULongLong(&ok, hex ? 16 : 10);
        if (ok && !digits.isEmpty()) {
            // The test comes before the cast, which would cut the value to 32 bits: 0x100000041
            // would turn into "A". "&#x20AC;" and "&#8364;" both give the euro sign.
            appendUtf8(out, v > 0x10FFFF ? char32_t(0xFFFD) : char32_t(v));
            known = true;
        }
    } else {
        for (const NamedRef &r : Refs) {
            if (m_entity == r.name) {
                appendUtf8(out, r.code);
                known = true;
                break;
            }
        }
    }
    if (known) {
        // A known reference may write nothing, as "&zwnj;" does; a pending space then stays
        // pending.
        if (!out.isEmpty())
            emitText(out);
        return;
    }
    // An unknown or malformed reference is shown as it was written, with the ";" only if there was
    // one.
    QByteArray literal = '&' + m_entity;
    if (terminated)
        literal += ';';
    emitText(literal);
}

void THtmlToText::tagDone()
{
    if (m_tag.startsWith('!') || m_tag.startsWith('?'))
        return; // doctype, processing instruction
    const bool closing = m_tag.startsWith('/');
    qsizetype i = closing ? 1 : 0;
    const qsizetype ns = i;
    // Stopping at "/" makes "br/" and "br" the same name.
    while (i < m_tag.size() && !isSpace(m_tag[i]) && m_tag[i] != '/' && m_tag[i] != '>')
        ++i;
    const QByteArray name = m_tag.mid(ns, i - ns).toLower();

    // The content of these elements is not shown. Their closing tags skip this branch and match no
    // name below, so they do nothing.
    if (!closing && (name == "script" || name == "style" || name == "title")) {
        if (!m_tag.endsWith('/')) {
            m_mode = RawText;
            m_rawName = name;
            m_rawClosing = "</" + name;
            m_rawMatch = -1;
        }
        return;
    }
    if (name == "br") {
        lineBreak();
    } else if (isParagraph(name)) {
        paragraph();
        if (name == "pre")
            m_pre = !closing;
    } else if (isBlockBreak(name)) {
        endLine();
        if (name == "li" && !closing) {
            // Written straight to the line. Its trailing space keeps emitText() from adding
            // another before the item's text.
            m_line = "* ";
            m_pendingSpace = false;
        }
    } else if (name == "td" || name == "th") {
        // Cells of a row are parted by one space: "<td>a</td><td>b</td>" gives "a b". Before the
        // first cell the line is empty and the space is dropped.
        if (!closing)
            m_pendingSpace = true;
    } else if (name == "a") {
        if (!closing) {
            QByteArray href = decodeAttribute(attribute(m_tag, "href")).trimmed();
            const QByteArray lower = href.toLower();
            // Only links with these schemes have their target shown; for others, such as "#top",
            // just the link text remains.
            m_inLink = lower.startsWith("http:") || lower.startsWith("https:")
                || lower.startsWith("mailto:") || lower.startsWith("ftp:");
            m_href = m_inLink ? href : QByteArray();
            m_linkText.clear();
        } else if (m_inLink) {
            m_inLink = false;
            QByteArray target = m_href;
            if (target.toLower().startsWith("mailto:"))
                target = target.mid(7);
            // The target follows the text, as in "here <target>", unless the text already contains
            // it. A bare "mailto:" leaves an empty target and adds nothing.
            if (!m_linkText.trimmed().contains(target) && !target.isEmpty()) {
                m_pendingSpace = true;
                emitText(QByteArray('<' + target + '>'));
            }
        }
    } else if (name == "img" && !closing) {
        // This text bypasses handleText(), so line ends and runs of white space in it are reduced
        // to single spaces here.
        const QByteArray alt = decodeAttribute(attribute(m_tag, "alt")).simplified();
        if (!alt.isEmpty()) {
            emitText(QByteArray('[' + alt + ']'));
        }
    }
}

void THtmlToText::finish()
{
    // A reference cut off by the end is still resolved and a lone "<" is written as text. An
    // unfinished tag, comment or script is dropped.
    if (m_mode == Entity)
        entityDone(false);
    else if (m_mode == TagOpen)
        emitText("<");
    m_mode = Text;
    endLine();
}
