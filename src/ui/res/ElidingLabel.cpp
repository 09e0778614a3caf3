/*
 * Lets a label shrink below its text: the minimum width drops to an ellipsis, and painting either
 * leaves fitting text to QLabel or draws the shortened text itself.
 */
#include "res/ElidingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Widths are measured on the raw characters, so markup would be counted as text.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for an ellipsis; the height of a whole line.
    const QSize full = QLabel::minimumSizeHint();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
    // The smaller of the two, so a text narrower than an ellipsis asks for no more than it needs.
    return {qMin(full.width(), ellipsis + 2 * margin() + frameWidth() * 2 + 2), full.height()};
}

QString ElidingLabel::ShownText() const
{
    // The same width as room has in paintEvent(), so both agree on what fits.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

void ElidingLabel::paintEvent(QPaintEvent* e)
{
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (fontMetrics().horizontalAdvance(text()) <= room.width()) {
        QLabel::paintEvent(e);
        return;
    }
    // The frame alone: the label's own text is what gets elided below.
    QFrame::paintEvent(e);  // NOLINT(bugprone-parent-virtual-call)
    QPainter painter(this);
    style()->drawItemText(&painter, room,
                          int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
