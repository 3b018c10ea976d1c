/*
 * Paints the home page's icons as vector strokes in a given colour. The public paintIcon first
 * passes on those that the navigation and general icon sets already draw; the rest go to
 * paintOnGrid, whose fixed coordinates paintOnIconGrid relates to the target rectangle. Shapes are
 * outlined, never filled, with one shared pen, so the stroke width and round ends match among the
 * icons drawn here.
 */
#include "widgets/home/home_icons.h"

#include "widgets/nav_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace orlumo {

namespace {

// Draws two strokes back from the tip. The angle is the direction in which the head points, in
// radians, with y growing downwards. Turning 2.5 radians (about 143 degrees) either way gives the
// barbs: for angle 0 they end about 2.8 behind the tip and 2.1 to each side.
void arrowHead(QPainter &p, QPointF tip, qreal angle)
{
    const qreal len = 3.5;
    gridLine(p, tip.x(), tip.y(), tip.x() + len * qCos(angle + 2.5), tip.y() + len * qSin(angle + 2.5));
    gridLine(p, tip.x(), tip.y(), tip.x() + len * qCos(angle - 2.5), tip.y() + len * qSin(angle - 2.5));
}

// A four-pointed star reaching r from its centre. Each side is a curve with the centre as its
// control point, which bends the sides inwards.
void sparkle(QPainter &p, QPointF c, qreal r)
{
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c.x(), c.y(), c.x() + r, c.y());
    s.quadTo(c.x(), c.y(), c.x(), c.y() + r);
    s.quadTo(c.x(), c.y(), c.x() - r, c.y());
    s.quadTo(c.x(), c.y(), c.x(), c.y() - r);
    p.drawPath(s);
}

void paintOnGrid(QPainter &p, HomeIcon icon, const QColor &color)
{
    // The round cap also matters for the single points below: with a width of 2, each drawPoint
    // becomes a visible round dot.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case HomeIcon::Rocket: {
        QPainterPath body;
        body.moveTo(12, 2.5);
        body.cubicTo(16, 5.5, 16.5, 11, 15, 16);
        body.lineTo(9, 16);
        body.cubicTo(7.5, 11, 8, 5.5, 12, 2.5);
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 9), 1.6, 1.6);
        QPainterPath fins;
        // Two separate open lines, each starting and ending on one side of the body, so no stroke
        // joins the fins across it.
        fins.moveTo(9, 12);
        fins.lineTo(6, 16.5);
        fins.lineTo(9, 16);
        fins.moveTo(15, 12);
        fins.lineTo(18, 16.5);
        fins.lineTo(15, 16);
        p.drawPath(fins);
        gridLine(p, 10.5, 19, 10.5, 21);
        gridLine(p, 13.5, 19, 13.5, 21);
        gridLine(p, 12, 19, 12, 22);
        break;
    }
    case HomeIcon::TaskCheck:
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        gridLine(p, 7.5, 12.5, 10.5, 15.5);
        gridLine(p, 10.5, 15.5, 16.5, 8.5);
        break;
    case HomeIcon::Alert: {
        drawClosedPath(p, {{12, 3}, {21.5, 20}, {2.5, 20}});
        gridLine(p, 12, 9.5, 12, 14);
        p.drawPoint(QPointF(12, 17));
        break;
    }
    case HomeIcon::ChatBubbles: {
        QPainterPath back;
        // The two bubbles overlap between x 9.5 and 15.5 and y 10 and 13. Nothing is filled, so
        // both outlines show there.
        back.addRoundedRect(QRectF(2.5, 3.5, 13, 9.5), 3, 3);
        p.drawPath(back);
        gridLine(p, 5.5, 13, 4.5, 16);
        gridLine(p, 4.5, 16, 8.5, 13);
        p.drawRoundedRect(QRectF(9.5, 10, 12, 8.5), 3, 3);
        gridLine(p, 18.5, 18.5, 19.5, 21);
        gridLine(p, 19.5, 21, 15.5, 18.5);
        break;
    }
    case HomeIcon::Sparkles:
        sparkle(p, QPointF(10, 13), 7.5);
        sparkle(p, QPointF(18.5, 5.5), 3);
        sparkle(p, QPointF(18.5, 18.5), 2.5);
        break;
    case HomeIcon::OpenBook: {
        QPainterPath book;
        book.moveTo(12, 6.5);
        book.cubicTo(9.5, 4.5, 5.5, 4.5, 2.5, 5.5);
        book.lineTo(2.5, 19);
        book.cubicTo(5.5, 18, 9.5, 18, 12, 20);
        book.cubicTo(14.5, 18, 18.5, 18, 21.5, 19);
        book.lineTo(21.5, 5.5);
        book.cubicTo(18.5, 4.5, 14.5, 4.5, 12, 6.5);
        // The outline has returned to the top of the spine, so this last line draws the spine
        // itself down to the bottom edge.
        book.lineTo(12, 20);
        p.drawPath(book);
        break;
    }
    case HomeIcon::Newspaper:
        p.drawRoundedRect(QRectF(3, 4, 15, 16), 2, 2);
        // Starts at x 18, where the front page ends (3 + 15), so the two share an edge.
        p.drawRoundedRect(QRectF(18, 8, 3.5, 12), 1.5, 1.5);
        p.drawRect(QRectF(6, 7.5, 5, 4));
        gridLine(p, 13, 8, 15, 8);
        gridLine(p, 13, 11, 15, 11);
        gridLine(p, 6, 14.5, 15, 14.5);
        gridLine(p, 6, 17, 15, 17);
        break;
    case HomeIcon::Campaign: {
        drawClosedPath(p, {{3, 9.5}, {8, 9.5}, {15, 5}, {15, 19}, {8, 14.5}, {3, 14.5}});
        gridLine(p, 6.5, 14.5, 8, 20);
        gridLine(p, 18, 12, 21.5, 12);
        gridLine(p, 18, 8, 21, 6);
        gridLine(p, 18, 16, 21, 18);
        break;
    }
    case HomeIcon::Calendar:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2.5, 2.5);
        gridLine(p, 3, 10, 21, 10);
        gridLine(p, 8, 3, 8, 7);
        gridLine(p, 16, 3, 16, 7);
        p.drawPoint(QPointF(8, 14));
        p.drawPoint(QPointF(12, 14));
        p.drawPoint(QPointF(16, 14));
        p.drawPoint(QPointF(8, 17.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case HomeIcon::Update:
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arcs
        // cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        // Both heads point clockwise and lie half a turn apart around (12, 12): 24 - 4.2 = 19.8
        // and 24 - 10.5 = 13.5. Moving one means moving the other to match.
        arrowHead(p, QPointF(4.2, 10.5), -M_PI / 2 + 0.3);
        arrowHead(p, QPointF(19.8, 13.5), M_PI / 2 + 0.3);
        break;
    default:
        break;
    }
}

} // namespace

void paintIcon(QPainter &painter, HomeIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir)
{
    // The reading direction is passed on only to the general icons; the navigation icons and those
    // drawn on the grid here do not receive it.
    switch (icon) {
    case HomeIcon::Business:
        return paintIcon(painter, NavIcon::Business, rect, color);
    case HomeIcon::BusinessCase:
        return paintIcon(painter, NavIcon::BusinessCase, rect, color);
    case HomeIcon::Wallet:
        return paintIcon(painter, NavIcon::Wallet, rect, color);
    case HomeIcon::Settings:
        return paintIcon(painter, NavIcon::Settings, rect, color);
    case HomeIcon::Add:
        return paintIcon(painter, Icon::Add, rect, color, dir);
    case HomeIcon::Close:
        return paintIcon(painter, Icon::Close, rect, color, dir);
    case HomeIcon::Chevron:
        return paintIcon(painter, Icon::ChevronForward, rect, color, dir);
    default:
        break;
    }
    // An icon with a case in neither switch ends up here and draws nothing, so a new value needs a
    // case in one of them.
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color); });
}

} // namespace orlumo
