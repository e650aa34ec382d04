#pragma once

// MIME header field parameters (RFC 2045 section 5.1, RFC 2231): a received field value split into
// its main value and parameters, and parameters written for sent header fields.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class TMimeFieldValue
{
public:
    // Parses the text after "Name:". Values may be quoted strings (with "\"
    // escapes) or bare tokens; a bare value runs to the next ";" and is
    // trimmed. At most MaxParams parameters are kept.
    static TMimeFieldValue parse(QByteArrayView text);

    static constexpr int MaxParams = 256;

    // The text before the first ";", trimmed.
    const QByteArray &value() const { return m_value; }

    // Whether the parameter is present in any form (plain, name*, name*0...).
    bool hasParam(QByteArrayView name) const;

    // The parameter's text, converted to UTF-8: the RFC 2231 form (name* or
    // the continuations name*0, name*1*, ... joined, percent escapes decoded,
    // converted from the declared charset) wins over a plain name=value; a
    // plain value may carry RFC 2047 encoded words. Empty when absent.
    QString param(QByteArrayView name) const;

    // The plain value's bytes as written (for tokens such as a boundary);
    // quoted tells whether it was a quoted string.
    QByteArray rawParam(QByteArrayView name, bool *quoted = nullptr) const;

private:
    struct Param
    {
        QByteArray name; // lower case, without the "*..." suffix
        int section = -1; // -1: no section number
        bool extended = false; // ended in "*": charset'language'%XX form
        bool quoted = false;
        QByteArray value;
    };
    QByteArray m_value;
    QList<Param> m_params;
};

namespace MimeParams {

// A parameter as it is written after "; " in a sent header field. A short value of printable
// ASCII without quotes or backslashes is a quoted string, name="value". Any other value is
// written in the RFC 2231 form, name*=utf-8''%XX... (in continuations name*0*=, name*1*=, ...
// when long, so that no line has to be cut), followed by name="..." with the value's ASCII
// characters for readers that know only the plain form (RFC 2231 section 3 lets the extended
// form come first; readers that know it take it).
QList<QByteArray> format(QByteArrayView name, const QString &value);

} // namespace MimeParams
