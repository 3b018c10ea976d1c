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
        for (int i = steps; i >= 1; --i) {
            const qreal spread = shadowBlur * i / (2.0 * steps);
            QColor c = shadowColor;
            c.setAlphaF(shadowColor.alphaF() / steps);
            QPainterPath p;
            p.addRoundedRect(rect.translated(shadowOffset).adjusted(-spread, -spread, spread, spread),
                             borderRadius + spread, borderRadius + spread);
            QPainterPath box;
            box.addRoundedRect(rect, borderRadius, borderRadius);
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
