/*
 * Draws the attachment marks as strokes in fixed coordinates and chooses a mark for a file kind.
 * iconFor turns a FileKind into an AttachmentIcon, which paintIcon draws into a rectangle through
 * paintOnIconGrid and makeAttachmentIcon turns into a QIcon through makePaintedIcon. paintOnGrid
 * sets the pen and an empty brush, then its switch builds the mark from shared shapes, such as the
 * page or the box, and details of its own.
 */
#include "widgets/attachments/attachment_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace orlumo {

namespace {

// A page with a folded corner; the body is drawn inside it.
void page(QPainter &p)
{
    drawClosedPath(p, {{5.5, 2.5}, {14, 2.5}, {19.5, 8}, {19.5, 21.5}, {5.5, 21.5}});
    p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 8), QPointF(19.5, 8)}));
}

// The body is left open at the top, because the lid's lower edge at 4 + 4.5 = 8.5 closes it.
void box(QPainter &p)
{
    p.drawRoundedRect(QRectF(3, 4, 18, 4.5), 1, 1);
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(4.5, 20), QPointF(19.5, 20), QPointF(19.5, 8.5)}));
}

void bin(QPainter &p)
{
    gridLine(p, 4, 6.5, 20, 6.5);
    p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
    p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6.5)}));
}

void circularArrow(QPainter &p, qreal cx, qreal cy, qreal r)
{
    p.drawArc(QRectF(cx - r, cy - r, 2 * r, 2 * r), 60 * 16, 280 * 16);
    const QPointF tip(cx + r * 0.5, cy - r * 0.866);
    p.drawPolyline(QPolygonF({tip + QPointF(-1, -3.5), tip, tip + QPointF(3.5, 0.5)}));
}

void paintOnGrid(QPainter &p, AttachmentIcon icon, const QColor &color)
{
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AttachmentIcon::Pdf: {
        page(p);
        QFont f = p.font();
        // A pixel size is measured in the painter's own units, like the coordinates here; a point
        // size would depend on the device's resolution.
        f.setPixelSize(6);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(5.5, 11, 14, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case AttachmentIcon::TextDocument:
        page(p);
        gridLine(p, 8.5, 12, 16.5, 12);
        gridLine(p, 8.5, 15, 16.5, 15);
        gridLine(p, 8.5, 18, 13.5, 18);
        break;
    case AttachmentIcon::Table:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 1.5, 1.5);
        gridLine(p, 3, 9.5, 21, 9.5);
        gridLine(p, 3, 14.8, 21, 14.8);
        // The column lines start at y 9.5, so the top row stays undivided.
        gridLine(p, 9, 9.5, 9, 20);
        gridLine(p, 15, 9.5, 15, 20);
        break;
    case AttachmentIcon::Slideshow:
        p.drawRoundedRect(QRectF(3, 4, 18, 13), 1.5, 1.5);
        gridLine(p, 12, 17, 12, 20.5);
        gridLine(p, 8, 20.5, 16, 20.5);
        p.drawPolygon(QPolygonF({QPointF(10.5, 8), QPointF(15, 10.5), QPointF(10.5, 13)}));
        break;
    case AttachmentIcon::TextSnippet:
        page(p);
        gridLine(p, 8.5, 13, 16.5, 13);
        gridLine(p, 8.5, 17, 16.5, 17);
        break;
    case AttachmentIcon::ArchiveBox:
        box(p);
        gridLine(p, 10, 12, 14, 12);
        break;
    case AttachmentIcon::Image:
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawEllipse(QPointF(8.5, 9), 1.8, 1.8);
        p.drawPolyline(
            QPolygonF({QPointF(3.5, 18), QPointF(9, 12.5), QPointF(13, 16), QPointF(16, 13), QPointF(20.5, 17.5)}));
        break;
    case AttachmentIcon::Video:
        p.drawRoundedRect(QRectF(2.5, 6, 13, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(15.5, 10.5), QPointF(21.5, 7), QPointF(21.5, 17), QPointF(15.5, 13.5)}));
        break;
    case AttachmentIcon::Audio:
        gridLine(p, 9, 17.5, 9, 4.5);
        gridLine(p, 9, 4.5, 19, 3);
        gridLine(p, 19, 3, 19, 15.5);
        // Centre 6.5 plus radius 2.5 puts the head's edge on the stem at x 9; the other head meets
        // its stem at 19 the same way.
        p.drawEllipse(QPointF(6.5, 17.5), 2.5, 2.2);
        p.drawEllipse(QPointF(16.5, 15.5), 2.5, 2.2);
        break;
    case AttachmentIcon::File:
        page(p);
        break;
    case AttachmentIcon::Archive:
        box(p);
        gridLine(p, 12, 11, 12, 17);
        p.drawPolyline(QPolygonF({QPointF(9.5, 14.5), QPointF(12, 17), QPointF(14.5, 14.5)}));
        break;
    case AttachmentIcon::Restore:
        circularArrow(p, 12, 12.5, 8);
        gridLine(p, 12, 8.5, 12, 12.5);
        gridLine(p, 12, 12.5, 15, 14.5);
        break;
    case AttachmentIcon::DeleteForever:
        bin(p);
        gridLine(p, 9.8, 10.5, 14.2, 16.5);
        gridLine(p, 14.2, 10.5, 9.8, 16.5);
        break;
    case AttachmentIcon::Copy:
        p.drawRoundedRect(QRectF(8.5, 7.5, 12, 14), 1.5, 1.5);
        // Nothing is filled, so the front sheet cannot hide the back one: the covered edges are
        // left out, and the lines stop 3 units short of the front sheet.
        p.drawPolyline(QPolygonF(
            {QPointF(15.5, 4.5), QPointF(15.5, 2.5), QPointF(3.5, 2.5), QPointF(3.5, 16.5), QPointF(5.5, 16.5)}));
        break;
    case AttachmentIcon::ZoomIn:
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        gridLine(p, 15, 15, 21, 21);
        gridLine(p, 7, 10, 13, 10);
        gridLine(p, 10, 7, 10, 13);
        break;
    case AttachmentIcon::Refresh:
        circularArrow(p, 12, 12.5, 8);
        break;
    }
}

} // namespace

AttachmentIcon iconFor(FileKind kind)
{
    switch (kind) {
    case FileKind::Pdf:
        return AttachmentIcon::Pdf;
    case FileKind::TextDocument:
        return AttachmentIcon::TextDocument;
    case FileKind::Table:
        return AttachmentIcon::Table;
    case FileKind::Slideshow:
        return AttachmentIcon::Slideshow;
    case FileKind::TextSnippet:
        return AttachmentIcon::TextSnippet;
    case FileKind::ArchiveBox:
        return AttachmentIcon::ArchiveBox;
    case FileKind::Image:
        return AttachmentIcon::Image;
    case FileKind::Video:
        return AttachmentIcon::Video;
    case FileKind::Audio:
        return AttachmentIcon::Audio;
    // Takes the plain page after the switch, as would a kind that has no case here.
    case FileKind::Generic:
        break;
    }
    return AttachmentIcon::File;
}

void paintIcon(QPainter &painter, AttachmentIcon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color); });
}

QIcon makeAttachmentIcon(AttachmentIcon icon, const QColor &color)
{
    // Without a colour: the active text colour, faded like a set one when disabled.
    return makePaintedIcon(painterFor(icon), color, QString(), [color](QIcon::Mode mode) {
        // The palette is read when this function runs, not when makeAttachmentIcon is called.
        QColor c = color.isValid() ? color : QGuiApplication::palette().color(QPalette::WindowText);
        // Fading multiplies the colour's own alpha, so a colour at 0.5 drops to 0.2; the other
        // modes keep it unchanged.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4);
        return c;
    });
}

} // namespace orlumo
