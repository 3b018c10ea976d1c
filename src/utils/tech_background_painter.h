#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace orlumo {

// The faint grid of the dark look: lines every 40 pixels and a dot where x + y is a
// multiple of 120.
class TechBackgroundPainter {
public:
    static constexpr int step = 40;

    TechBackgroundPainter(QColor color, qreal opacity) : _color(color), _opacity(opacity) {}

    QColor color() const { return _color; }
    qreal opacity() const { return _opacity; }

    // Vertical lines first, then horizontal ones.
    static QList<QLineF> gridLines(const QSizeF &size);
    static QList<QPointF> gridDots(const QSizeF &size);

    void paint(QPainter &painter, const QSizeF &size) const;

private:
    QColor _color;
    qreal _opacity;
};

} // namespace orlumo
