/*
 * Draws the section icons from fixed coordinates. paintIcon passes the target rectangle and a
 * callback to paintOnIconGrid, and the callback runs paintOnGrid, whose numbers are grid units
 * rather than pixels of the target. Pen and brush are set once ahead of the switch and shared by
 * the cases; with no default there, an enum value without a case draws no shape.
 */
#include "widgets/nav_icons.h"

#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace orlumo {

namespace {

void paintOnGrid(QPainter &p, NavIcon icon, const QColor &color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case NavIcon::Dashboard:
        p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        break;
    case NavIcon::Business:
        p.drawRect(QRectF(3, 4, 10, 17));
        p.drawRect(QRectF(13, 9, 8, 12));
        // These strokes are half a unit long, so the round caps of the 2-unit pen turn each into a
        // dot about 2.5 wide.
        for (qreal y : {7.5, 11.0, 14.5}) {
            gridLine(p, 6, y, 6.5, y);
            gridLine(p, 9.5, y, 10, y);
        }
        gridLine(p, 16, 13, 18, 13);
        gridLine(p, 16, 16.5, 18, 16.5);
        gridLine(p, 7, 21, 7, 18);
        gridLine(p, 9, 21, 9, 18);
        break;
    case NavIcon::Assignment:
        p.drawRoundedRect(QRectF(4.5, 4, 15, 18), 2, 2);
        p.drawRoundedRect(QRectF(9, 2, 6, 4), 1, 1);
        gridLine(p, 8, 10.5, 16, 10.5);
        gridLine(p, 8, 14, 16, 14);
        gridLine(p, 8, 17.5, 13, 17.5);
        break;
    case NavIcon::Wallet: {
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2.5, 2.5);
        QPainterPath flap;
        flap.moveTo(5, 6);
        flap.lineTo(16, 3);
        flap.lineTo(17.5, 6);
        p.drawPath(flap);
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
        // The dot is filled, not stroked, so brush and pen change here; an outline added after
        // this point would have no pen to draw it.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(17, 13), 1.1, 1.1);
        break;
    }
    case NavIcon::Bell: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(6.5, 15);
        bell.lineTo(6.5, 10.5);
        bell.cubicTo(6.5, 7, 9, 4.5, 12, 4.5);
        bell.cubicTo(15, 4.5, 17.5, 7, 17.5, 10.5);
        bell.lineTo(17.5, 15);
        bell.lineTo(19, 17);
        bell.closeSubpath();
        p.drawPath(bell);
        gridLine(p, 12, 2.5, 12, 4.5);
        QPainterPath clapper;
        clapper.moveTo(10, 19.5);
        clapper.quadTo(12, 22, 14, 19.5);
        p.drawPath(clapper);
        break;
    }
    case NavIcon::Settings: {
        QPainterPath gear;
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            // Sixteen corners stand 22.5 degrees apart, turned back by 11.25: i = 0 lies at -11.25
            // degrees with radius 9.5, i = 1 at 11.25 with radius 7.2. No corner is farther than
            // 9.5 from the centre at 12, which keeps the gear inside the grid.
            const qreal a = i * M_PI / teeth - M_PI / (teeth * 2);
            const qreal r = (i % 2 == 0) ? 9.5 : 7.2;
            const QPointF pt(12 + r * qCos(a), 12 + r * qSin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case NavIcon::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // Angles count in sixteenths of a degree, counterclockwise from three o'clock: this is the
        // upper half of an oval centred at y 21, its top at 14.
        p.drawArc(QRectF(4.5, 14, 15, 14), 0, 180 * 16);
        break;
    case NavIcon::BusinessCase:
        p.drawRoundedRect(QRectF(2.5, 7, 19, 13.5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(8.5, 3.5, 7, 3.5), 1, 1);
        gridLine(p, 2.5, 12.5, 21.5, 12.5);
        p.drawRect(QRectF(10.5, 11, 3, 3));
        break;
    }
}

} // namespace

void paintIcon(QPainter &painter, NavIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color); });
}

} // namespace orlumo
