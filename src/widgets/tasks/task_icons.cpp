/*
 * Draws each task mark with QPainter strokes and fills in fixed grid coordinates, and makes flat
 * tool buttons to carry icons. paintIcon has paintOnIconGrid set up the target rectangle and hands
 * it paintOnGrid, which picks the drawing by enum value. The coordinates in the cases are
 * therefore grid units, not pixels, and the size comes from the rectangle. Nothing is kept between
 * calls.
 */
#include "widgets/tasks/task_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QtMath>

namespace orlumo {

namespace {

// Outline shared by two marks, symmetric about x = 12 (4.5 and 19.5 are both 7.5 away). The left
// slope back to the top point has no line of its own: closeSubpath draws it.
QPainterPath shield()
{
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(19.5, 5.5);
    path.lineTo(19.5, 11);
    path.cubicTo(19.5, 16, 16.2, 19.6, 12, 21.5);
    path.cubicTo(7.8, 19.6, 4.5, 16, 4.5, 11);
    path.lineTo(4.5, 5.5);
    path.closeSubpath();
    return path;
}

// Each case starts from the same round-capped pen and an empty brush, whatever the painter held
// before. A case that changes either must put it back before its next outline, or leave the change
// for its last shape. The switch has no default, so an enum value without a case draws nothing.
void paintOnGrid(QPainter &p, TaskIcon icon, const QColor &color, bool mirrored)
{
    const QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case TaskIcon::Business:
        p.drawRect(QRectF(4, 4, 10, 16.5));
        p.drawRect(QRectF(14, 10, 6, 10.5));
        // Windows: strokes 0.6 long that the round caps of the 1.8 pen widen to about 2.4, so they
        // read as dots.
        for (qreal y : {7.5, 11.0, 14.5}) {
            gridLine(p, 7, y, 7.6, y);
            gridLine(p, 10.4, y, 11, y);
        }
        gridLine(p, 16.6, 13.5, 17.4, 13.5);
        gridLine(p, 16.6, 16.5, 17.4, 16.5);
        break;
    case TaskIcon::VerifiedUser:
        p.drawPath(shield());
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
        break;
    case TaskIcon::School: {
        p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(22, 9), QPointF(12, 14), QPointF(2, 9)}));
        // Left open at the top, where the board's lower edges already stand; closing it would draw
        // a line across the board.
        QPainterPath cap;
        cap.moveTo(6, 11);
        cap.lineTo(6, 16);
        cap.cubicTo(8, 18.5, 16, 18.5, 18, 16);
        cap.lineTo(18, 11);
        p.drawPath(cap);
        gridLine(p, 21, 9.5, 21, 15);
        break;
    }
    case TaskIcon::Security:
        p.drawPath(shield());
        p.setBrush(color);
        // No pen for the fill: a stroke would widen the two quarters by 0.9 on each side and eat
        // into the gap between them and the outline.
        p.setPen(Qt::NoPen);
        {
            QPainterPath half;
            half.moveTo(12, 5);
            half.lineTo(17.5, 7.2);
            half.lineTo(17.5, 11);
            half.lineTo(12, 11);
            half.closeSubpath();
            // Second subpath, the lower left quarter. It meets the upper right one at the centre
            // point (12, 11), which gives the chequered shield.
            half.moveTo(12, 11);
            half.lineTo(6.5, 11);
            half.cubicTo(6.8, 15, 9, 17.8, 12, 19.3);
            half.closeSubpath();
            p.drawPath(half);
        }
        break;
    case TaskIcon::Assignment:
        p.drawRoundedRect(QRectF(5, 4.5, 14, 17), 2, 2);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(9, 2.5, 6, 3.5), 1, 1);
        p.setBrush(Qt::NoBrush);
        gridLine(p, 8.5, 11, 15.5, 11);
        gridLine(p, 8.5, 14.5, 15.5, 14.5);
        gridLine(p, 8.5, 18, 13, 18);
        break;
    case TaskIcon::CreditCard:
        p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2, 2);
        // This pen has Qt's default square caps, which add half the width at each end: the stripe
        // from 3.5 to 20.5 covers 2.2 to 21.8. That joins it to the card's sides at 2.5 and 21.5
        // without passing their outer edge.
        p.setPen(QPen(color, 2.6));
        gridLine(p, 3.5, 10, 20.5, 10);
        p.setPen(pen);
        gridLine(p, 6, 15, 10, 15);
        break;
    case TaskIcon::Description: {
        drawClosedPath(p, {{6, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {6, 21.5}});
        // The folded corner: it joins both ends of the page's cut edge, (14, 2.5) and (19, 7.5),
        // through the inner point.
        p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
        gridLine(p, 9, 12, 16, 12);
        gridLine(p, 9, 15, 16, 15);
        gridLine(p, 9, 18, 14, 18);
        break;
    }
    case TaskIcon::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2.5, 2.5);
        gridLine(p, 5, 6, 16, 3.5);
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
        p.setBrush(color);
        p.drawEllipse(QPointF(16.8, 13), 0.8, 0.8);
        break;
    case TaskIcon::Timer:
        p.drawEllipse(QPointF(12, 13.5), 8, 8);
        gridLine(p, 9.5, 2.5, 14.5, 2.5);
        gridLine(p, 12, 13.5, 12, 9);
        gridLine(p, 18.5, 6, 19.8, 4.7);
        break;
    case TaskIcon::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 16), 2, 2);
        gridLine(p, 3.5, 9.5, 20.5, 9.5);
        gridLine(p, 8, 3, 8, 6.5);
        gridLine(p, 16, 3, 16, 6.5);
        // The pen is still on, so the filled 3 x 3 day comes out 4.8 wide, from x = 6.1 to 10.9.
        p.setBrush(color);
        p.drawRect(QRectF(7, 12.5, 3, 3));
        break;
    case TaskIcon::Block:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // The ends lie 6 across and 6 down from the centre, about 8.49 away, so the bar just meets
        // the circle of radius 8.5.
        gridLine(p, 6, 18, 18, 6);
        break;
    case TaskIcon::Restore: {
        QPainterPath arc;
        // Moves to the arc's start first; arcTo would otherwise join it to the path's origin with
        // a line. Qt counts angles counter-clockwise, so -300 from 150 runs clockwise to 210
        // degrees and leaves a 60 degree gap on the left for the arrowhead.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 150);
        arc.arcTo(QRectF(4, 4, 16, 16), 150, -300);
        p.drawPath(arc);
        p.drawPolyline(QPolygonF({QPointF(2.8, 8.5), QPointF(5.2, 11.6), QPointF(8.6, 9.6)}));
        gridLine(p, 12, 8, 12, 12.5);
        gridLine(p, 12, 12.5, 15, 14.5);
        break;
    }
    case TaskIcon::Delete:
        gridLine(p, 4, 6.5, 20, 6.5);
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolygon(QPolygonF({QPointF(6, 6.5), QPointF(7.2, 21), QPointF(16.8, 21), QPointF(18, 6.5)}));
        gridLine(p, 10.2, 10.5, 10.4, 17);
        gridLine(p, 13.8, 10.5, 13.6, 17);
        break;
    case TaskIcon::Receipt: {
        QPainterPath paper;
        paper.moveTo(5, 2.5);
        paper.lineTo(19, 2.5);
        paper.lineTo(19, 21.5);
        // Torn lower edge, right to left: each turn goes up to 19.5 and back down to 21.5 over 3.5
        // units. Four turns cover 14, from x = 19 to x = 5, right below the starting point, so
        // closing the path gives a straight left side.
        for (int i = 0; i < 4; ++i) {
            const qreal x = 19 - i * 3.5;
            paper.lineTo(x - 1.75, 19.5);
            paper.lineTo(x - 3.5, 21.5);
        }
        paper.closeSubpath();
        p.drawPath(paper);
        gridLine(p, 8, 8, 16, 8);
        gridLine(p, 8, 11.5, 16, 11.5);
        gridLine(p, 8, 15, 13, 15);
        break;
    }
    case TaskIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        gridLine(p, 12, 12, 12, 7);
        gridLine(p, 12, 12, 15.5, 14);
        break;
    case TaskIcon::Back:
        // The one mark that depends on direction: the arrow points right in a right-to-left
        // layout.
        if (mirrored) {
            gridLine(p, 4, 12, 20, 12);
            p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
        } else {
            gridLine(p, 20, 12, 4, 12);
            p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
        }
        break;
    }
}

} // namespace

// Only Qt::RightToLeft mirrors; Qt::LayoutDirectionAuto is drawn as left to right. The lambda
// holds its arguments by reference, so it must run before this call returns.
void paintIcon(QPainter &painter, TaskIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir)
{
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color, dir == Qt::RightToLeft); });
}

QIcon makeTaskIcon(TaskIcon icon, const QColor &color)
{
    return makePaintedIcon(painterFor(icon), color);
}

// The parent owns the button; with a null parent the caller does. The 20 pixel icon and 4 pixels
// of padding a side make about 28 pixels, and the half-transparent grey on hover shows on light
// and dark backgrounds alike.
QToolButton *makeIconButton(const QString &objectName, const QIcon &icon, const QString &toolTip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(toolTip);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: 6px; }"
                                    "QToolButton:hover { background: rgba(128,128,128,40); }"));
    return b;
}

} // namespace orlumo
