/*
 * Wraps a text to the widget's width and paints at most a set number of lines of it. linesAt()
 * does all the wrapping and keeps no cache; heightForWidth() and paintEvent() both call it, so the
 * height asked for and the lines drawn agree at the same width.
 */
#include "widgets/clamped_text.h"

#include "widgets/text_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace orlumo {

ClampedText::ClampedText(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), _text(text), _maxLines(qMax(1, maxLines))
{
    setAccessibleName(text);
    setPlainToolTip(this, text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedText::linesAt(int width) const
{
    QStringList out;
    if (_text.isEmpty() || width <= 0)
        return out;
    QString flat = _text;
    // One character for one, so breaks come from the width alone and a text with many short lines
    // does not use up the line limit.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font());
    for (int i = 0; i < _maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // The last line is cut only when text remains behind it, and it is given all that remains
        // so that the ellipsis appears.
        if (i == _maxLines - 1 && end < flat.size())
            out << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        else
            out << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

int ClampedText::heightForWidth(int width) const
{
    // An empty text still takes the height of one line.
    const int lines = qMax(1, int(linesAt(width).size()));
    return lines * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    // The hint is the unwrapped width up to 400: a text 900 wide asks for 400 and the height of
    // its wrapped lines there.
    const int width = qMin(fontMetrics().horizontalAdvance(_text), 400);
    return QSize(width, heightForWidth(qMax(width, 1)));
}

QSize ClampedText::minimumSizeHint() const
{
    return QSize(40, fontMetrics().lineSpacing());
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int spacing = fontMetrics().lineSpacing();
    int y = 0;
    const Qt::Alignment align = Qt::AlignLeading | Qt::AlignTop;
    for (const QString &line : linesAt(width())) {
        painter.drawText(QRect(0, y, width(), spacing), int(QStyle::visualAlignment(layoutDirection(), align)), line);
        y += spacing;
    }
}

} // namespace orlumo
