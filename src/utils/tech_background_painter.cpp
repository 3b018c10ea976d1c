/*
 * Computes a grid of lines and dots for a given size and paints it in one colour, dots over lines.
 * The geometry functions are static and depend on the size alone.
 */
#include "utils/tech_background_painter.h"

#include <QPainter>

namespace orlumo {

QList<QLineF> TechBackgroundPainter::gridLines(const QSizeF &size)
{
    QList<QLineF> lines;
    // The far edge is left out: a width of 80 gives lines at 0 and 40, and an empty size gives
    // none.
    for (int x = 0; x < size.width(); x += step)
        lines.append(QLineF(x, 0, x, size.height()));
    for (int y = 0; y < size.height(); y += step)
        lines.append(QLineF(0, y, size.width(), y));
    return lines;
}

QList<QPointF> TechBackgroundPainter::gridDots(const QSizeF &size)
{
    QList<QPointF> dots;
    // Each column keeps one crossing in three: at x = 40 the dots stand at y = 80, 200, 320.
    for (int x = 0; x < size.width(); x += step)
        for (int y = 0; y < size.height(); y += step)
            if ((x + y) % (3 * step) == 0)
                dots.append(QPointF(x, y));
    return dots;
}

void TechBackgroundPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    QColor line = _color;
    line.setAlphaF(qBound(0.0, _opacity, 1.0));
    painter.setPen(QPen(line, 1));
    painter.drawLines(gridLines(size));
    QColor dot = _color;
    dot.setAlphaF(qBound(0.0, _opacity * 2, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (const QPointF &p : gridDots(size))
        painter.drawEllipse(p, 2, 2);
    painter.restore();
}

} // namespace orlumo
