#pragma once

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>

namespace orlumo {

// Strokes and fills, with the painter's pen and brush, the closed outline through points (grid units).
inline void drawClosedPath(QPainter &p, std::initializer_list<QPointF> points)
{
    QPainterPath path;
    for (const QPointF &pt : points) {
        if (path.elementCount() == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace orlumo
