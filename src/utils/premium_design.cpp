#include "utils/premium_design.h"

#include <QPainter>
#include <QPainterPath>

namespace orlumo {

BoxDecoration PremiumDesign::glassBox(qreal borderRadius, std::optional<QColor> color)
{
    BoxDecoration d;
    d.color = color.value_or(QColor::fromRgbF(1, 1, 1, 0.1));
    d.borderColor = QColor::fromRgbF(1, 1, 1, 0.2);
    d.borderWidth = 1;
    d.borderRadius = borderRadius;
    d.shadowColor = QColor::fromRgbF(0, 0, 0, 0.2);
    d.shadowBlur = 20;
    d.shadowOffset = QPointF(0, 10);
    return d;
}

void BoxDecoration::paint(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (shadowColor.alpha() > 0 && shadowBlur > 0) {
        // A blur built from a few widening, fading layers: cheap and close enough.
        const int steps = 6;
        // Under an opaque box the shadow is hidden anyway: the layers are drawn whole, without cutting
        // the box out of each, a path operation that costs far more than the drawing (a list of cards
        // held the window on it).
        const bool hidden = color.alpha() == 255;
        QPainterPath box;
        if (!hidden)
            box.addRoundedRect(rect, borderRadius, borderRadius);
        for (int i = steps; i >= 1; --i) {
            const qreal spread = shadowBlur * i / (2.0 * steps);
            QColor c = shadowColor;
            c.setAlphaF(shadowColor.alphaF() / steps);
            const QRectF layer = rect.translated(shadowOffset).adjusted(-spread, -spread, spread, spread);
            if (hidden) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(c);
                painter.drawRoundedRect(layer, borderRadius + spread, borderRadius + spread);
                continue;
            }
            QPainterPath p;
            p.addRoundedRect(layer, borderRadius + spread, borderRadius + spread);
            painter.fillPath(p.subtracted(box), c);
        }
    }
    const qreal inset = borderWidth / 2;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(borderWidth > 0 ? QPen(borderColor, borderWidth) : Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(r, borderRadius, borderRadius);
    painter.restore();
}

} // namespace orlumo
