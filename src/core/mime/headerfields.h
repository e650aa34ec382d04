#pragma once

// Header fields of sent messages: folded lines (RFC 5322 section 2.2.3), encoded words where the
// text is not ASCII (RFC 2047), display names as phrases, the Date field's form.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace HeaderFields {

// A piece of a field body that is never split, with the white space before it. A line is
// folded only in that white space, so unfolding gives the body back as it was.
struct Token
{
    QByteArray space; // empty: the token is glued to the one before
    QByteArray text;

    bool operator==(const Token &) const = default;
};

// Lines are folded to stay within this many characters where the tokens allow.
constexpr qsizetype LineLength = 78;

// "Name:" and the tokens, folded before a token that would take the line past LineLength
// (never before a glued one), ending in CR LF. The first token's space is at least " ".
QByteArray fold(QByteArrayView name, const QList<Token> &tokens);

// Unstructured text (a subject, a description) as tokens: its words as they are, every run of
// words that holds a character outside printable ASCII, looks like an encoded word ("=?") or
// is too long for a line becomes encoded words. Line ends and other control characters in
// the text count as spaces. With ReadyMade (header lines an owner gives, which may hold
// message identifiers or encoded words already) only words outside ASCII are encoded.
enum class Words
{
    Ours,
    ReadyMade,
};
// start: the length of "Name:" before the text (8 for "Subject:"), so that a first encoded
// word fits the first line.
QList<Token> unstructured(const QString &text, Words words = Words::Ours, qsizetype start = 0);

// A display name as a phrase (RFC 5322 section 3.2.5): atoms as they are, a quoted string
// when it holds specials ("Smith, John"), encoded words when it is not ASCII or is too long
// for one line.
QList<Token> phrase(const QString &name, qsizetype start = 0);

// A mailbox list ("Name <address>, address, ..."), the tokens of a To or Cc field. An address
// that comes without a name is written bare.
struct Mailbox
{
    QString address;
    QString name;
};
QList<Token> mailboxList(const QList<Mailbox> &mailboxes, qsizetype start = 0);

// RFC 5322 section 3.3 date-time, "Tue, 1 Dec 2026 09:05:00 +0100": English names and the
// numeric zone of the given time, whatever the locale.
QByteArray date(const QDateTime &when);

// RFC 5322 section 3.6.4 msg-id, "<random.time@domain>": unique by the two random numbers and
// the time, with the domain of the sender's address ("localhost" when it has none).
QByteArray messageId(
    const QString &fromAddress, const QDateTime &when, quint32 random1, quint32 random2);

} // namespace HeaderFields
