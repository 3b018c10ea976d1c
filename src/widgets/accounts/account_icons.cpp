/*
 * Draws each account mark from strokes in fixed coordinates, so one drawing serves different sizes
 * and colours. paintIcon passes the drawing as a callback to paintOnIconGrid together with the
 * target rectangle, while makeAccountIcon hands the mark to makePaintedIcon to get a QIcon.
 * paintOnGrid sets the pen and an empty brush first, then its switch draws the shapes.
 */
#include "widgets/accounts/account_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace orlumo {

namespace {

// The two rings at x 8 and 16 run from y 3 to 7, across the frame's top edge at 5.
void calendarFrame(QPainter &p)
{
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
    gridLine(p, 3.5, 10, 20.5, 10);
    gridLine(p, 8, 3, 8, 7);
    gridLine(p, 16, 3, 16, 7);
}

void paintOnGrid(QPainter &p, AccountIcon icon, const QColor &color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Shapes stay hollow unless a case sets the brush, which has to come after its outlines.
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AccountIcon::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13.5), 2.5, 2.5);
        gridLine(p, 5, 6, 16, 3.5);
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
        p.setBrush(color);
        // The pen is 2 wide and adds 1 around the radius of 0.6, so the dot comes out 1.6 in
        // radius.
        p.drawEllipse(QPointF(17, 13), 0.6, 0.6);
        break;
    case AccountIcon::Print:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case AccountIcon::Calendar:
        calendarFrame(p);
        break;
    case AccountIcon::CalendarDay:
        calendarFrame(p);
        // Set only after the frame is drawn, or the whole calendar would be filled.
        p.setBrush(color);
        p.drawRect(QRectF(7, 13, 4, 4));
        break;
    case AccountIcon::Delete: {
        gridLine(p, 4, 6.5, 20, 6.5);
        gridLine(p, 9.5, 3.5, 14.5, 3.5);
        // The can is an open path: the lid line at y 6.5 already closes its top.
        QPainterPath can;
        can.moveTo(6, 6.5);
        can.lineTo(7, 20.5);
        can.lineTo(17, 20.5);
        can.lineTo(18, 6.5);
        p.drawPath(can);
        gridLine(p, 10, 10, 10, 17);
        gridLine(p, 14, 10, 14, 17);
        break;
    }
    case AccountIcon::Save:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawRect(QRectF(8, 4, 7, 5));
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    case AccountIcon::Person: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        QPainterPath shoulders;
        shoulders.moveTo(6.5, 18.5);
        shoulders.cubicTo(8, 15, 16, 15, 17.5, 18.5);
        p.drawPath(shoulders);
        break;
    }
    case AccountIcon::SearchOff:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        gridLine(p, 15, 15, 20.5, 20.5);
        gridLine(p, 3, 3, 18, 18);
        break;
    case AccountIcon::Task:
        p.drawRoundedRect(QRectF(5, 4.5, 14, 16.5), 2, 2);
        p.drawRect(QRectF(9, 3, 6, 3));
        gridLine(p, 8.5, 11, 15.5, 11);
        gridLine(p, 8.5, 15, 13.5, 15);
        break;
    case AccountIcon::Money:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    case AccountIcon::Notes:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        gridLine(p, 8, 9, 16, 9);
        gridLine(p, 8, 12.5, 16, 12.5);
        gridLine(p, 8, 16, 13, 16);
        break;
    }
}

} // namespace

void paintIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    // The callback refers to this call's parameters, so it is valid only until paintIcon returns.
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color); });
}

QIcon makeAccountIcon(AccountIcon icon, const QColor &color)
{
    return makePaintedIcon(painterFor(icon), color, QStringLiteral("orlumo-account-icon"));
}

} // namespace orlumo
