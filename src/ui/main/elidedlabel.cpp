#include "ui/main/elidedlabel.h"

#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString TElidedLabel::shownText() const
{
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), m_mode, qMax(room, 0));
}

QSize TElidedLabel::sizeHint() const
{
    // One line high; the width is the layout's to give, whatever the text.
    const QMargins frame = contentsMargins();
    return { frame.left() + frame.right() + 2 * margin(),
        fontMetrics().height() + frame.top() + frame.bottom() + 2 * margin() };
}

QSize TElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TElidedLabel::paintEvent(QPaintEvent *event)
{
    // The frame as QLabel draws it, the text in our own cut.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shownText(), foregroundRole());
}
