// Conversions one after another and side by side, in many charsets: each text is read by
// its own charset from its first byte, whatever the texts before it were or left unfinished.

#include "core/mime/charset.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString convert(TCharsetConverter &conv, QByteArrayView bytes)
{
    QByteArray out;
    conv.feed(bytes, out);
    conv.finish(out);
    return QString::fromUtf8(out);
}

} // namespace

class TstCharsetReuse : public QObject
{
    Q_OBJECT

private slots:
    void unfinishedShiftedTextLeavesNoState();
    void sameCharsetSideBySide();
    void manyCharsetsInTurn();
};

void TstCharsetReuse::unfinishedShiftedTextLeavesNoState()
{
    // ISO-2022-JP: ESC $ B shifts to two-byte kanji. The first text stops there, never
    // finished (a message broken off); the next text in the charset starts unshifted.
    for (int round = 0; round < 3; ++round) {
        {
            TCharsetConverter cut("iso-2022-jp");
            QByteArray out;
            cut.feed("\x1b$BF|", out);
            QCOMPARE(QString::fromUtf8(out), u"日"_s);
        }
        TCharsetConverter next("ISO-2022-JP");
        QCOMPARE(convert(next, "ab"), u"ab"_s);
    }
    // Reset to another charset in the middle of a text: the same.
    TCharsetConverter conv("iso-2022-jp");
    QByteArray out;
    conv.feed("\x1b$BF|", out);
    conv.reset("koi8-r");
    QCOMPARE(convert(conv, "\xf0"), u"П"_s);
    conv.reset("iso-2022-jp");
    QCOMPARE(convert(conv, "ab"), u"ab"_s);
}

void TstCharsetReuse::sameCharsetSideBySide()
{
    // Two texts in one charset converted at the same time, piece by piece, each in its own
    // shift state.
    TCharsetConverter shifted("iso-2022-jp");
    TCharsetConverter plain("iso-2022-jp");
    QByteArray a, b;
    shifted.feed("\x1b$BF|", a);
    plain.feed("ab", b);
    shifted.feed("K\\", a);
    plain.feed("cd", b);
    shifted.feed("\x1b(Bx", a);
    shifted.finish(a);
    plain.finish(b);
    QCOMPARE(QString::fromUtf8(a), u"日本x"_s);
    QCOMPARE(QString::fromUtf8(b), u"abcd"_s);
}

void TstCharsetReuse::manyCharsetsInTurn()
{
    // More charsets than are kept ready, over and over: every text in its own.
    const struct
    {
        const char *label;
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4"_ba, u"Привет"_s },
        { "iso-8859-5", "\xbf\xe0\xd8\xd2\xd5\xe2"_ba, u"Привет"_s },
        { "windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2"_ba, u"Привет"_s },
        { "cp866", "\x8f\xe0\xa8\xa2\xa5\xe2"_ba, u"Привет"_s },
        { "koi8-u", "\xf0\xd2\xc9\xd7\xa6\xd4"_ba, u"Привіт"_s },
        { "iso-8859-7", "\xc3\xe5\xe9\xdc"_ba, u"Γειά"_s },
        { "windows-1253", "\xc3\xe5\xe9\xdc"_ba, u"Γειά"_s },
        { "iso-8859-2",
            "\xa3\xf3"
            "d\xbc"_ba,
            u"Łódź"_s },
        { "windows-1250",
            "\xa3\xf3"
            "d\x9f"_ba,
            u"Łódź"_s },
        { "iso-8859-9", "\xd0\xfc\xfe"_ba, u"Ğüş"_s },
        { "iso-8859-15", "\xa4\xe9"_ba, u"€é"_s },
        { "shift_jis", "\x93\xfa\x96{"_ba, u"日本"_s },
        { "euc-jp", "\xc6\xfc\xcb\xdc"_ba, u"日本"_s },
        { "iso-2022-jp", "\x1b$BF|K\\\x1b(B"_ba, u"日本"_s },
        { "gb2312", "\xd6\xd0\xce\xc4"_ba, u"中文"_s },
        { "big5", "\xa4\xa4\xa4\xe5"_ba, u"中文"_s },
        { "euc-kr", "\xc7\xd1\xb1\xb9"_ba, u"한국"_s },
        { "macintosh", "\x8e"_ba, u"é"_s },
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto &c : cases) {
            TCharsetConverter conv(c.label);
            QCOMPARE(convert(conv, c.bytes), c.text);
            QCOMPARE(QString::fromUtf8(Charset::toUtf8(c.label, c.bytes)), c.text);
        }
        // The other way round, one converter reset from charset to charset.
        TCharsetConverter conv;
        for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
            conv.reset(it->label);
            QCOMPARE(convert(conv, it->bytes), it->text);
        }
    }
}

QTEST_APPLESS_MAIN(TstCharsetReuse)
#include "tst_charsetreuse.moc"
