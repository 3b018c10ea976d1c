#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace orlumo {

// A card's look: fill, outline, corner radius and one soft shadow below.
struct BoxDecoration {
    QColor color;
    QColor borderColor;
    qreal borderWidth = 0;
    qreal borderRadius = 0;
    QColor shadowColor;
    qreal shadowBlur = 0;
    QPointF shadowOffset;

    // Paints the shadow, the fill and the outline inside rect (the shadow spills below it).
    void paint(QPainter &painter, const QRectF &rect) const;
};

// Decorations of the dark look's cards.
class PremiumDesign {
public:
    // The translucent card: color, or white at 10 % opacity; a thin translucent white
    // outline; corners of borderRadius; one soft dark shadow below.
    static BoxDecoration glassBox(qreal borderRadius = 16, std::optional<QColor> color = std::nullopt);
};

} // namespace orlumo
