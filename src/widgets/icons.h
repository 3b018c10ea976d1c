#pragma once

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <type_traits>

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
    PaintedIconView(IconPainter paint, int size, QWidget *parent = nullptr);

    void setPainter(IconPainter paint);
    void setColor(const QColor &color);
    void setColorRule(ColorRule rule);
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    IconPainter _paint;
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

// The painter of one icon of any set: every set names its painter paintIcon, with the set's enum.
template <typename SetIcon> IconPainter painterFor(SetIcon icon)
{
    return
        [icon](QPainter &p, const QRectF &r, const QColor &c, Qt::LayoutDirection d) { paintIcon(p, icon, r, c, d); };
}

// One icon of a set at a fixed size; without a colour it paints in its palette's foreground colour.
template <typename SetIcon> class IconSetView : public PaintedIconView {
public:
    explicit IconSetView(SetIcon icon, int size = 24, QWidget *parent = nullptr)
        : PaintedIconView(painterFor(icon), size, parent), _icon(icon)
    {
    }
    IconSetView(SetIcon icon, int size, const QColor &color, QWidget *parent = nullptr)
        : IconSetView(icon, size, parent)
    {
        setColor(color);
    }

    void setIcon(SetIcon icon)
    {
        _icon = icon;
        setPainter(painterFor(icon));
    }
    SetIcon icon() const { return _icon; }

private:
    SetIcon _icon;
};

// An icon of the shared set; a type of its own so that replaceControlIcon finds a shared control's
// icon (a page title, an empty state, a field).
class IconView : public IconSetView<Icon> {
    Q_OBJECT
public:
    using IconSetView<Icon>::IconSetView;
};

// Draws paint in place of the own icon of a shared control, at its size and place; rule, when given,
// colours it at paint time instead of the control.
void replaceControlIcon(QWidget *control, IconPainter paint, PaintedIconView::ColorRule rule = {});
template <typename SetIcon>
requires std::is_enum_v<SetIcon>
void replaceControlIcon(QWidget *control, SetIcon icon, PaintedIconView::ColorRule rule = {})
{
    replaceControlIcon(control, painterFor(icon), std::move(rule));
}

} // namespace orlumo
