/*
 * Draws a set of icons as strokes on a small grid and offers them in three ways: painted into a
 * rectangle, wrapped in a QIcon through an icon engine, or shown by a widget. All three end in
 * paintAccountIcon, which fits the grid to the target and leaves the shapes to paintOnGrid.
 * replaceControlIcon puts such a widget where a control has its shared icon.
 */
#include "widgets/account_icons.h"

#include "widgets/icons.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace orlumo {

namespace {

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void calendarFrame(QPainter &p)
{
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
    line(p, 3.5, 10, 20.5, 10);
    line(p, 8, 3, 8, 7);
    line(p, 16, 3, 16, 7);
}

// Everything is drawn on a 24 x 24 grid.
void paintOnGrid(QPainter &p, AccountIcon icon, const QColor &color)
{
    // The pen width is in grid units and grows with the icon: drawn at 48 pixels, the stroke is 4
    // pixels wide.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case AccountIcon::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13.5), 2.5, 2.5);
        line(p, 5, 6, 16, 3.5);
        p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
        // Set only after the outlines, so that just the small dot is filled.
        p.setBrush(color);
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
        // Set after the frame, so that the day's square is filled and the calendar stays an
        // outline.
        p.setBrush(color);
        p.drawRect(QRectF(7, 13, 4, 4));
        break;
    // The braces give the path a scope of its own; without them the later case labels would jump
    // past its initialisation, which C++ forbids.
    case AccountIcon::Delete: {
        line(p, 4, 6.5, 20, 6.5);
        line(p, 9.5, 3.5, 14.5, 3.5);
        // The path is left open at the top, where the lid line at y = 6.5 already closes it.
        QPainterPath can;
        can.moveTo(6, 6.5);
        can.lineTo(7, 20.5);
        can.lineTo(17, 20.5);
        can.lineTo(18, 6.5);
        p.drawPath(can);
        line(p, 10, 10, 10, 17);
        line(p, 14, 10, 14, 17);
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
        // Both control points lie at y = 15, so the curve rises to about 15.9 in the middle and
        // stays clear of the head, which ends at 13.
        shoulders.cubicTo(8, 15, 16, 15, 17.5, 18.5);
        p.drawPath(shoulders);
        break;
    }
    case AccountIcon::SearchOff:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        line(p, 15, 15, 20.5, 20.5);
        line(p, 3, 3, 18, 18);
        break;
    case AccountIcon::Task:
        p.drawRoundedRect(QRectF(5, 4.5, 14, 16.5), 2, 2);
        p.drawRect(QRectF(9, 3, 6, 3));
        line(p, 8.5, 11, 15.5, 11);
        line(p, 8.5, 15, 13.5, 15);
        break;
    case AccountIcon::Money:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    case AccountIcon::Notes:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        line(p, 8, 9, 16, 9);
        line(p, 8, 12.5, 16, 12.5);
        line(p, 8, 16, 13, 16);
        break;
    }
}

// Keeps the icon and its colour rather than pixels, so each size is drawn sharp, and without a
// given colour the application palette is read at every paint.
class AccountIconEngine final : public QIconEngine {
public:
    AccountIconEngine(AccountIcon icon, QColor color) : _icon(icon), _color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette pal = QGuiApplication::palette();
        QColor c = _color.isValid() ? _color
                                    : pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                QPalette::WindowText);
        // A given colour has no disabled variant in the palette, so it is faded instead: alpha 1.0
        // becomes 0.4.
        if (_color.isValid() && mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4);
        paintAccountIcon(*painter, _icon, rect, c);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // A 24 x 24 icon at scale 2 gets 48 x 48 pixels. The ratio is set before the painter
        // starts, so that painting still works in the 24 x 24 logical rectangle.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined content, which would show between the strokes.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine *clone() const override { return new AccountIconEngine(_icon, _color); }
    QString key() const override { return QStringLiteral("orlumo-account-icon"); }

private:
    AccountIcon _icon;
    QColor _color;
};

} // namespace

void paintAccountIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color)
{
    // The icon stays square and centred: in a 40 x 24 rectangle the side is 24 and drawing starts
    // 8 from the left.
    const qreal side = qMin(rect.width(), rect.height());
    // Leaves before save(), so save and restore stay paired and no zero scale is set.
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 24.0, side / 24.0);
    paintOnGrid(painter, icon, color);
    painter.restore();
}

QIcon makeAccountIcon(AccountIcon icon, const QColor &color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new AccountIconEngine(icon, color));
}

AccountIconView::AccountIconView(AccountIcon icon, int size, QWidget *parent)
    : QWidget(parent), _icon(icon), _size(size)
{
    setFixedSize(size, size);
    // Clicks go through to the control underneath, so an icon on a button does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AccountIconView::setIcon(AccountIcon icon)
{
    _icon = icon;
    update();
}

void AccountIconView::setColor(const QColor &color)
{
    _color = color;
    update();
}

void AccountIconView::setColorRule(ColorRule rule)
{
    // The rule is run at each paint with the widget's palette, so the colour follows a theme
    // change without another call.
    _rule = std::move(rule);
    update();
}

void AccountIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = _color;
    // A rule replaces the fixed colour altogether: if it returns an invalid colour, the palette's
    // foreground is used, not _color.
    if (_rule)
        c = _rule(palette());
    if (!c.isValid())
        c = palette().color(foregroundRole());
    paintAccountIcon(p, _icon, rect(), c);
}

AccountIconView *replaceControlIcon(QWidget *control, AccountIcon icon, AccountIconView::ColorRule rule)
{
    auto *shared = control->findChild<IconView *>(QString(), Qt::FindDirectChildrenOnly);
    auto *box = qobject_cast<QBoxLayout *>(control->layout());
    auto *view = new AccountIconView(icon, shared ? shared->width() : 24, control);
    view->setColorRule(std::move(rule));
    // Without a shared icon among the direct children, or without a box layout, the view is a
    // child of control but has no place in a layout; positioning it is then up to the caller.
    if (!shared || !box)
        return view;
    // Position and alignment are read while the shared icon still holds its place; the view is
    // then inserted at that index.
    const int index = box->indexOf(shared);
    const Qt::Alignment align = box->itemAt(index)->alignment();
    // The shared icon stays (hidden): its control still colours it.
    shared->hide();
    box->insertWidget(index, view, 0, align);
    return view;
}

} // namespace orlumo
