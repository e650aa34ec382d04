#pragma once

// A plain-text rendering of an HTML body, made piece by piece as the body arrives.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Input and output are UTF-8. Tags become line and paragraph breaks, list
// items get "* ", links keep their target as " <URL>" after the link text,
// images their alt text in brackets; script, style and title contents and
// comments are dropped; character references are decoded. Memory stays
// bounded: a tag is kept to MaxTag bytes, an output line to MaxLine bytes.
class THtmlToText
{
public:
    static constexpr qsizetype MaxTag = 64 * 1024;
    static constexpr qsizetype MaxLine = 1024 * 1024;

    void reset();
    void feed(QByteArrayView utf8);
    // Ends the rendering: the last line is completed.
    void finish();
    // The lines completed so far (without line ends); they are handed out once.
    QList<QByteArray> takeLines();

private:
    enum Mode
    {
        Text,
        TagOpen,
        Tag,
        Comment,
        Entity,
        RawText
    };
    void handleText(char c);
    void emitText(QByteArrayView bytes);
    void endLine();
    void blankLine();
    void lineBreak();
    void paragraph();
    void tagDone();
    void entityDone(bool terminated);

    Mode m_mode = Text;
    QByteArray m_line;
    QList<QByteArray> m_out;
    bool m_pendingSpace = false;
    bool m_hadText = false;
    bool m_wantBlank = false;
    bool m_pre = false;
    QByteArray m_tag;
    char m_quote = 0;
    QByteArray m_entity;
    int m_commentDashes = 0;
    QByteArray m_rawName; // element whose content is skipped
    QByteArray m_rawClosing; // "</" + m_rawName
    qsizetype m_rawMatch = -1;
    QByteArray m_href;
    QByteArray m_linkText;
    bool m_inLink = false;
};
