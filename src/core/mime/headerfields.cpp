/*
 * Builds header fields for an outgoing message in two steps: text, names and mailboxes are turned
 * into tokens, each with the white space before it, and fold() joins tokens into lines. Text that
 * can't stand as it is goes through appendEncoded() to EncodedWords::encode(). The start argument
 * must match the column at which fold() begins, the length of the name with its colon. The date
 * and the message identifier are written as plain bytes, without tokens.
 */
#include "core/mime/headerfields.h"

#include "core/base/hexdigits.h"
#include "core/mime/encodedwords.h"

#include <QTimeZone>

namespace {

// A plain word longer than this goes into encoded words, which can be folded apart.
constexpr qsizetype LongWord = 66;

// Only space and tab part words. A no-break space (U+00A0) stays inside its word and, being
// outside ASCII, gets that word encoded.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// RFC 5322 section 3.2.3 atext.
bool isAtext(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x7F || u <= 0x20)
        return false;
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool needsEncoding(QStringView word, HeaderFields::Words words)
{
    if (words == HeaderFields::Words::Ours
        && (word.toUtf8().size() > LongWord || word.contains(u"=?")))
        return true;
    for (QChar c : word) {
        if (c.unicode() > 0x7E || isControl(c))
            return true;
    }
    return false;
}

// start: the column the first word would begin at, when it is the first of its line.
void appendEncoded(
    QList<HeaderFields::Token> &tokens, const QByteArray &space, QStringView text, qsizetype start)
{
    bool first = true;
    // The column matters only when this text opens the field. For "Subject:" the first word may
    // take 78 - 8 - 1 = 69 characters; encode() brings the figure into the range 20 to 75.
    const qsizetype firstLength = tokens.isEmpty() && start > 0
        ? HeaderFields::LineLength - start - space.size()
        : EncodedWords::MaxWordLength;
    for (const QByteArray &w : EncodedWords::encode(text.toUtf8(), firstLength)) {
        tokens.append({ first ? space : QByteArray(" "), w });
        first = false;
    }
}

} // namespace

namespace HeaderFields {

QByteArray fold(QByteArrayView name, const QList<Token> &tokens)
{
    QByteArray out = name.toByteArray() + ':';
    qsizetype column = out.size();
    bool lineHasToken = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        QByteArray space = tokens[i].space;
        if (i == 0 && space.isEmpty())
            space = " ";
        // A glued token goes with the one before it; count it in that token's width.
        qsizetype width = space.size() + tokens[i].text.size();
        for (qsizetype k = i + 1; k < tokens.size() && tokens[k].space.isEmpty(); ++k)
            width += tokens[k].text.size();
        // With column at 70, a 7-character token and its space would end at 78 and fit, but a
        // glued "," makes it 79, so the line is folded before the token. The first token stays on
        // the line of the name, however long it is.
        if (!space.isEmpty() && lineHasToken && column + width > LineLength) {
            out += "\r\n";
            column = 0;
        }
        // After a fold this white space opens the new line and so marks it as a continuation of
        // the field.
        out += space;
        out += tokens[i].text;
        column += space.size() + tokens[i].text.size();
        lineHasToken = true;
    }
    out += "\r\n";
    return out;
}

QList<Token> unstructured(const QString &textIn, Words mode, qsizetype start)
{
    QString text = textIn;
    // A line end left in the text would end the field and begin another one.
    for (QChar &c : text) {
        if (isControl(c) && c != u'\t')
            c = u' ';
    }
    // (space, word) pairs; trailing white space has no word and is dropped.
    struct Word
    {
        // These are views into text, which must not change from here on.
        QStringView space;
        QStringView word;
        bool encode;
    };
    QList<Word> words;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype s = i;
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const qsizetype w = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (w == i)
            break;
        const QStringView word = QStringView(text).sliced(w, i - w);
        words.append({ QStringView(text).sliced(s, w - s), word, needsEncoding(word, mode) });
    }
    QList<Token> tokens;
    for (qsizetype k = 0; k < words.size();) {
        if (!words[k].encode) {
            tokens.append({ words[k].space.toLatin1(), words[k].word.toUtf8() });
            ++k;
            continue;
        }
        // The white space inside a run goes into the encoded text: between two encoded words
        // a decoder drops it (RFC 2047 section 6.2).
        const qsizetype first = k;
        // begin and end are offsets in text, so a run takes in the white space between its words:
        // "né à Rome" gives one encoded run "né à" and the plain word "Rome".
        qsizetype end = words[k].word.end() - text.constData();
        for (++k; k < words.size() && words[k].encode; ++k)
            end = words[k].word.end() - text.constData();
        const qsizetype begin = words[first].word.begin() - text.constData();
        appendEncoded(tokens, words[first].space.toLatin1(),
            QStringView(text).sliced(begin, end - begin), start);
    }
    return tokens;
}

QList<Token> phrase(const QString &name, qsizetype start)
{
    QList<Token> tokens;
    if (name.isEmpty())
        return tokens;
    bool ascii = true;
    bool atoms = true;
    for (QChar c : name) {
        if (c.unicode() > 0x7E || isControl(c))
            ascii = false;
        else if (c != u' ' && !isAtext(c))
            atoms = false;
    }
    // "=" and "?" are atom characters, so "=?" needs its own test, or a reader could decode the
    // name. Outer or double spaces would give empty words in the split below.
    if (ascii && atoms && !name.contains(u"=?") && !name.startsWith(u' ') && !name.endsWith(u' ')
        && !name.contains(u"  ")) {
        for (const QString &w : name.split(u' ')) {
            if (w.size() > LongWord)
                appendEncoded(tokens, " ", w, start);
            else
                tokens.append({ " ", w.toLatin1() });
        }
        return tokens;
    }
    // A quoted string is one token that can't be folded, hence the limit on its length.
    if (ascii && !name.contains(u"=?") && name.size() <= LongWord) {
        QByteArray quoted = "\"";
        for (QChar c : name) {
            if (c == u'"' || c == u'\\')
                quoted += '\\';
            quoted += char(c.unicode());
        }
        quoted += '"';
        tokens.append({ " ", quoted });
        return tokens;
    }
    appendEncoded(tokens, " ", name, start);
    return tokens;
}

QList<Token> mailboxList(const QList<Mailbox> &mailboxes, qsizetype start)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        if (i > 0)
            tokens.append(Token { {}, "," });
        const Mailbox &m = mailboxes[i];
        if (m.name.isEmpty()) {
            tokens.append({ " ", m.address.toUtf8() });
        } else {
            // phrase() begins with an empty token list for each name, so only the first mailbox
            // may get start; the others are not tied to the field's first line.
            tokens.append(phrase(m.name, i == 0 ? start : 0));
            tokens.append({ " ", QByteArray('<' + m.address.toUtf8() + '>') });
        }
    }
    return tokens;
}

QByteArray date(const QDateTime &when)
{
    static constexpr const char *Days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static constexpr const char *Months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The time must be valid: dayOfWeek() and month() give 0 for an invalid date, and the tables
    // are indexed with one less.
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = when.offsetFromUtc() / 60;
    // The sign is written apart from the digits: an offset of -210 minutes gives "-", then 210 /
    // 60 = 3 and 210 % 60 = 30, so "-0330".
    const int zone = qAbs(offset);
    const auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    return QByteArray(Days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' '
        + Months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' ' + two(t.hour()) + ':'
        + two(t.minute()) + ':' + two(t.second()) + ' ' + (offset < 0 ? '-' : '+') + two(zone / 60)
        + two(zone % 60);
}

QByteArray messageId(
    const QString &fromAddress, const QDateTime &when, quint32 random1, quint32 random2)
{
    QString domain = fromAddress.section(u'@', -1);
    // Without an "@" section() returns the whole string, so the "@" itself has to be tested for.
    if (!fromAddress.contains(u'@') || domain.isEmpty())
        domain = QStringLiteral("localhost");
    domain.remove(u'>');
    domain.remove(u'<');
    domain.remove(u' ');
    return '<' + HexDigits::eight(random1) + HexDigits::eight(random2) + '.'
        + QByteArray::number(when.toMSecsSinceEpoch(), 36) + '@' + domain.toUtf8() + '>';
}

} // namespace HeaderFields
