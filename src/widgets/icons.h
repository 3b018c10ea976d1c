#pragma once

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QPainter;

namespace orlumo {

// The application's line icons, drawn in code so they take any colour and size and
// turn with the reading direction where they point somewhere.
enum class Icon {
    Sun,
    Moon,
    BrightnessAuto,
    Translate,
    Language,
    ChevronForward, // points to the trailing side: right in English, left in Arabic
    ChevronBack,
    Check,
    Close,
    Help,
    Tips,
    Eye,
    EyeOff,
    Info,
    Warning,
    Error,
    CheckCircle,
    Inbox,
    Add,
    Search,
    Lock,
};

// Every icon set draws on a 24 x 24 grid: draw runs with painter scaled so the grid fills the
// square part of rect, antialiased; painter is restored afterwards.
void paintOnIconGrid(QPainter &painter, const QRectF &rect, const std::function<void()> &draw);
// A straight stroke between two grid points with the painter's pen.
void gridLine(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2);
// Strokes and fills, with the painter's pen and brush, the closed outline through grid points.
void drawClosedPath(QPainter &p, std::initializer_list<QPointF> points);

// Paints one icon of a set into rect with color; dir is the reading direction for icons that point.
using IconPainter = std::function<void(QPainter &, const QRectF &, const QColor &, Qt::LayoutDirection)>;
// The colour an icon of color paints in for mode: without a colour the application palette's text
// colour (its disabled one when disabled), a set colour faded when disabled.
using IconTint = std::function<QColor(QIcon::Mode)>;
// A QIcon painted by paint at paint time, in the application's direction; tint overrides the colour rule.
QIcon makePaintedIcon(IconPainter paint, const QColor &color, const QString &key = QString(),
                      IconTint tint = IconTint());

// Shows one painted icon at a fixed size. Its colour is the rule's for its palette when a rule is set,
// else the set colour, else its palette's foreground colour, so style-sheet colours reach it.
class PaintedIconView : public QWidget {
    Q_OBJECT
public:
    using ColorRule = std::function<QColor(const QPalette &)>;
    explicit PaintedIconView(int size, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setColorRule(ColorRule rule);
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *) override;
    virtual void paintGlyph(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir) = 0;

private:
    int _size;
    QColor _color;
    ColorRule _rule;
};

// Paints icon into rect (its square part) with color; dir decides directional icons.
void paintIcon(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);

// A QIcon of icon. Without a colour it takes the application palette's text colour at
// paint time, so it follows theme changes; the direction is read at paint time too.
QIcon makeIcon(Icon icon, const QColor &color = QColor());

// Shows one icon at a fixed size. Without a set colour it paints in its palette's
// foreground colour, so style-sheet colours reach it.
class IconView : public PaintedIconView {
    Q_OBJECT
public:
    explicit IconView(Icon icon, int size = 24, QWidget *parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return _icon; }

protected:
    void paintGlyph(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection dir) override;

private:
    Icon _icon;
};

} // namespace orlumo
