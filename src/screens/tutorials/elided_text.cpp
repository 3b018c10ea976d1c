/*
 * Lays the text out by hand on each paint and draws it line by line, cutting the last permitted
 * line with an ellipsis. The height depends on the font and the line limit alone, so it stays the
 * same however long the text is.
 */
#include "screens/tutorials/elided_text.h"

#include <QPainter>

#include <QTextLayout>
#include <algorithm>

namespace orlumo {

// A limit of zero or less becomes 1, so the size hint has room for a line and the paint loop runs.
ElidedText::ElidedText(int maxLines, QWidget *parent) : QWidget(parent), _maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString &text)
{
    _text = text;
    setToolTip(QString()); // the full text is on the card itself
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor &color)
{
    _color = color;
    update();
}

QSize ElidedText::sizeHint() const
{
    // With a line spacing of 17 and three lines this asks for 53 pixels, even when the text fills
    // only one.
    return QSize(200, fontMetrics().lineSpacing() * _maxLines + 2);
}

QSize ElidedText::minimumSizeHint() const
{
    return QSize(40, sizeHint().height());
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(_color.isValid() ? _color : palette().color(QPalette::WindowText));
    const QFontMetrics fm = fontMetrics();
    QString flat = _text;
    // Line breaks become spaces, so the text wraps as one paragraph.
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = 0;
    for (int line = 0; line < _maxLines; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        // The width has to be set before the line's length is read, as it decides where the line
        // ends.
        l.setLineWidth(width());
        const bool last = line == _maxLines - 1;
        // The last permitted line takes all the remaining text, not just its own share. That makes
        // it too wide when more follows, and elidedText() then adds the ellipsis.
        const QString piece = last ? flat.mid(l.textStart()) : flat.mid(l.textStart(), l.textLength());
        const QString shown = fm.elidedText(piece.trimmed(), Qt::ElideRight, width());
        p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                   shown);
        y += fm.lineSpacing();
        if (last)
            break;
    }
    layout.endLayout();
}

} // namespace orlumo
