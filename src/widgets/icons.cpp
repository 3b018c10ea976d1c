/*
 * Draws the shared icons as vector strokes and offers them, or the icons of another set, as a
 * QIcon or as a widget. Both routes end in an IconPainter call that receives a target rectangle, a
 * resolved colour and a reading direction. For the shared set that call goes through paintIcon()
 * to paintOnIconGrid(), which scales the painter to 24 units, and then to paintOnGrid(), which
 * draws the shape. PaintedIconEngine and PaintedIconView differ mainly in where the colour and
 * direction come from: the application for the engine, the widget itself for the view.
 */
#include "widgets/icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace orlumo {

namespace {

// Draws text in the painter's current pen colour, so callers set the pen first. pixelSize is in
// grid units, since the painter is already scaled; it is kept at 1 or more because QFont rejects a
// pixel size of zero or less.
void drawGlyph(QPainter &p, const QString &glyph, const QRectF &box, qreal pixelSize, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setBold(bold);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, glyph);
}

// Draws one icon in grid units with a 2-unit round pen and no brush as the starting state. A case
// that needs a fill or another pen changes it in place; nothing is reset here, because
// paintOnIconGrid() restores the painter afterwards.
void paintOnGrid(QPainter &p, Icon icon, const QColor &color, bool mirrored)
{
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c(12, 12);
    // Leaves the brush filled and the pen off, so a dot has to be the last thing an icon draws: a
    // line after it would not show.
    const auto dot = [&](qreal y, qreal r) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, y), r, r);
    };
    // A circle with an upright stroke and a dot: "i" and "!".
    const auto circledMark = [&](qreal top, qreal bottom, qreal dotY) {
        p.drawEllipse(c, 9, 9);
        gridLine(p, 12, top, 12, bottom);
        dot(dotY, 1.3);
    };
    switch (icon) {
    case Icon::Sun: {
        p.setBrush(color);
        p.drawEllipse(c, 4, 4);
        for (int i = 0; i < 8; ++i) {
            // Eight rays, 45 degrees apart, from radius 7 to 9.5. With y growing downwards, i = 2
            // gives the ray from (12, 19) to (12, 21.5), below the disc.
            const qreal a = i * M_PI / 4;
            gridLine(p, 12 + 7 * qCos(a), 12 + 7 * qSin(a), 12 + 9.5 * qCos(a), 12 + 9.5 * qSin(a));
        }
        break;
    }
    case Icon::Moon: {
        QPainterPath full;
        full.addEllipse(c, 8.5, 8.5);
        QPainterPath bite;
        bite.addEllipse(QPointF(16.5, 7.5), 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The crescent is the full disc minus a smaller one shifted up and to the right. It is
        // filled without a pen, as a stroke would thicken its thin tips.
        p.drawPath(full.subtracted(bite));
        break;
    }
    case Icon::BrightnessAuto: {
        p.drawEllipse(c, 9, 9);
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(8.5, 16.5), QPointF(12, 7.5), QPointF(15.5, 16.5)}));
        gridLine(p, 9.8, 13.4, 14.2, 13.4);
        break;
    }
    case Icon::Translate: {
        // An Arabic letter and a Latin one side by side.
        p.setPen(color);
        drawGlyph(p, QStringLiteral("ع"), QRectF(0, 0, 12, 14), 12);
        // Brings back the 2-unit round pen for the Latin letter; the pen set for the glyph carried
        // only the colour.
        p.setPen(pen);
        p.drawPolyline(QPolygonF({QPointF(12, 21), QPointF(16.5, 9), QPointF(21, 21)}));
        gridLine(p, 13.6, 17, 19.4, 17);
        break;
    }
    case Icon::Language: {
        p.setPen(QPen(color, 1.8));
        p.drawEllipse(c, 9, 9);
        p.drawEllipse(c, 3.8, 9);
        gridLine(p, 3, 12, 21, 12);
        // The parallels stop just inside the circle: 4.5 units from the centre its half-width is
        // about 7.8, and these lines reach 7.5 to each side.
        gridLine(p, 4.5, 7.5, 19.5, 7.5);
        gridLine(p, 4.5, 16.5, 19.5, 16.5);
        break;
    }
    case Icon::ChevronForward:
    case Icon::ChevronBack: {
        // Mirroring swaps the two chevrons. ChevronForward points right when not mirrored (true !=
        // false) and left when mirrored (true != true); ChevronBack does the opposite.
        const bool forward = (icon == Icon::ChevronForward) != mirrored;
        if (forward)
            p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        else
            p.drawPolyline(QPolygonF({QPointF(15, 6), QPointF(9, 12), QPointF(15, 18)}));
        break;
    }
    case Icon::Check:
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case Icon::Close:
        gridLine(p, 6.5, 6.5, 17.5, 17.5);
        gridLine(p, 17.5, 6.5, 6.5, 17.5);
        break;
    case Icon::Help:
        p.drawEllipse(c, 9, 9);
        p.setPen(color);
        drawGlyph(p, QStringLiteral("?"), QRectF(3, 3, 18, 18), 13);
        break;
    case Icon::Tips: {
        // A light bulb.
        QPainterPath bulb;
        bulb.moveTo(9, 16.5);
        bulb.cubicTo(9, 14, 5.5, 12.5, 5.5, 9);
        bulb.cubicTo(5.5, 5.4, 8.4, 2.5, 12, 2.5);
        bulb.cubicTo(15.6, 2.5, 18.5, 5.4, 18.5, 9);
        bulb.cubicTo(18.5, 12.5, 15, 14, 15, 16.5);
        bulb.closeSubpath();
        p.drawPath(bulb);
        gridLine(p, 9.5, 19.5, 14.5, 19.5);
        gridLine(p, 10.5, 22, 13.5, 22);
        break;
    }
    case Icon::Eye:
    case Icon::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point, so the lids peak at y =
        // 7.25 and 16.75, not at 2.5 and 21.5.
        eye.quadTo(12, 2.5, 22, 12);
        eye.quadTo(12, 21.5, 2, 12);
        p.drawPath(eye);
        p.setBrush(color);
        p.drawEllipse(c, 3, 3);
        if (icon == Icon::EyeOff) {
            p.setBrush(Qt::NoBrush);
            gridLine(p, 4, 3.5, 20, 20.5);
        }
        break;
    }
    case Icon::Info:
        // The dot sits above the stroke here, making an "i"; Icon::Error passes a dot below the
        // stroke, making a "!".
        circledMark(11, 16.5, 7.6);
        break;
    case Icon::Warning: {
        drawClosedPath(p, {{12, 3}, {22, 20.5}, {2, 20.5}});
        gridLine(p, 12, 9.5, 12, 14.5);
        dot(17.6, 1.2);
        break;
    }
    case Icon::Error:
        circledMark(7, 13, 16.5);
        break;
    case Icon::CheckCircle:
        p.drawEllipse(c, 9, 9);
        p.drawPolyline(QPolygonF({QPointF(8, 12.3), QPointF(11, 15.3), QPointF(16.3, 9.3)}));
        break;
    case Icon::Inbox: {
        drawClosedPath(p, {{3, 13}, {6, 4.5}, {18, 4.5}, {21, 13}, {21, 19.5}, {3, 19.5}});
        p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(8.5, 13), QPointF(9.5, 15.5), QPointF(14.5, 15.5),
                                  QPointF(15.5, 13), QPointF(21, 13)}));
        break;
    }
    case Icon::Add:
        gridLine(p, 12, 5, 12, 19);
        gridLine(p, 5, 12, 19, 12);
        break;
    case Icon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        gridLine(p, 15, 15, 20.5, 20.5);
        break;
    case Icon::Lock: {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // Starts at the left end of the box, (8, 7.5), and sweeps clockwise over the top to (16,
        // 7.5), since negative angles run clockwise in Qt. The straight sides then meet the body
        // at y = 10.5.
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        dot(15.7, 1.5);
        break;
    }
    }
}

// Repaints the icon on request instead of storing pixmaps, so palette and direction changes show
// at the next paint that reaches the engine. The key names the kind of engine and has no part in
// the drawing.
class PaintedIconEngine final : public QIconEngine {
public:
    PaintedIconEngine(IconPainter paint, QColor color, QString key, IconTint tint)
        : _paint(std::move(paint)), _color(color), _key(std::move(key)), _tint(std::move(tint))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c;
        // A tint decides alone, including for disabled icons. Otherwise a valid colour is used,
        // with its alpha cut to 40% when disabled (0.5 becomes 0.2), and an invalid colour means
        // the application palette.
        if (_tint) {
            c = _tint(mode);
        } else if (_color.isValid()) {
            c = _color;
            if (mode == QIcon::Disabled)
                c.setAlphaF(c.alphaF() * 0.4);
        } else {
            c = QGuiApplication::palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                 QPalette::WindowText);
        }
        _paint(*painter, rect, c, QGuiApplication::layoutDirection());
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new QPixmap has undefined contents, and the icon leaves parts of its square unpainted.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new PaintedIconEngine(_paint, _color, _key, _tint); }
    QString key() const override { return _key.isEmpty() ? QIconEngine::key() : _key; }

private:
    IconPainter _paint;
    QColor _color;
    QString _key;
    IconTint _tint;
};

} // namespace

// Centres the largest square that fits in rect and maps 24 units onto its side. A rect of 48 x 32
// gives side 32, a left offset of 8 and a scale of 32 / 24. An empty rect returns before draw is
// called.
void paintOnIconGrid(QPainter &painter, const QRectF &rect, const std::function<void()> &draw)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Has to come before the scale, because the offset is in the caller's units and would
    // otherwise be scaled too.
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 24.0, side / 24.0);
    draw();
    painter.restore();
}

void gridLine(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void drawClosedPath(QPainter &p, std::initializer_list<QPointF> points)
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

void paintIcon(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir)
{
    paintOnIconGrid(painter, rect, [&] { paintOnGrid(painter, icon, color, dir == Qt::RightToLeft); });
}

QIcon makeIcon(Icon icon, const QColor &color)
{
    return makePaintedIcon(
        [icon](QPainter &p, const QRectF &r, const QColor &c, Qt::LayoutDirection d) { paintIcon(p, icon, r, c, d); },
        color, QStringLiteral("orlumo-code-icon"));
}

QIcon makePaintedIcon(IconPainter paint, const QColor &color, const QString &key, IconTint tint)
{
    // QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(std::move(paint), color, key, std::move(tint)));
}

PaintedIconView::PaintedIconView(IconPainter paint, int size, QWidget *parent)
    : QWidget(parent), _paint(std::move(paint)), _size(size)
{
    setFixedSize(size, size);
    // Mouse events pass to the widget beneath, so an icon inside a button or tile does not swallow
    // its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedIconView::setPainter(IconPainter paint)
{
    _paint = std::move(paint);
    update();
}

void PaintedIconView::setColor(const QColor &color)
{
    // Set from a parent's paint: a repaint for the same colour would paint the parent again, and so on.
    if (_color == color)
        return;
    _color = color;
    update();
}

// Repaints on every call, as two std::function objects cannot be compared. Unlike setColor(), it
// therefore must not be called from a parent's paint.
void PaintedIconView::setColorRule(ColorRule rule)
{
    _rule = std::move(rule);
    update();
}

void PaintedIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = _rule ? _rule(palette()) : _color;
    // Reached when no colour was set and also when the rule returns an invalid one, so a rule can
    // hand the choice back to the palette.
    if (!c.isValid())
        c = palette().color(foregroundRole());
    _paint(p, rect(), c, layoutDirection());
}

// Swaps the painter of the first IconView that is a direct child of control. A null control, or
// one without such a child, is left alone.
void replaceControlIcon(QWidget *control, IconPainter paint, PaintedIconView::ColorRule rule)
{
    // The control keeps its own view, so its layout, size and colouring stay as they are.
    auto *own = control ? control->findChild<IconView *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!own)
        return;
    own->setPainter(std::move(paint));
    // An empty rule leaves the view's present colour and rule in place instead of clearing them.
    if (rule)
        own->setColorRule(std::move(rule));
}

} // namespace orlumo
