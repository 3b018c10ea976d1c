/*
 * Lays out and paints a page's title bar: a back button, the title, then the caller's action
 * widgets. The bar holds the title string, and the title widget reads it through a pointer at each
 * paint, which is why a new title needs a repaint as well as a new accessible name. Colours are
 * looked up from the palette while painting, not stored. The back button paints itself completely
 * and shares its highlight with any button that calls the same helper.
 */
#include "widgets/custom_title_bar.h"

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/accessibility.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace orlumo {

namespace {

// The title, painted so the dark look can fill its letters with the accent gradient.
class TitleText final : public QWidget {
public:
    explicit TitleText(CustomTitleBar *bar) : QWidget(bar), _bar(bar)
    {
        setObjectName(QStringLiteral("titleBarTitle"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A narrow window first gets a smaller title, down to 15 pixels, before it is cut.
        QFont f = font();
        f.setBold(true);
        // Stops at the largest size that fits. If none does, the font is left at 15 pixels and the
        // title is elided further down.
        for (int px = 20; px >= 15; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(_bar->title()) <= width())
                break;
        }
        p.setFont(f);
        // Centred on the whole bar when the title fits there, else in the room the buttons leave.
        const QFontMetrics metrics(f);
        const int textWidth = std::min(metrics.horizontalAdvance(_bar->title()), width());
        // The bar's middle in this widget's coordinates. Take a 400 pixel bar in English with a
        // back button and no actions: this area starts at 54 and is 338 wide, so the middle is
        // 146. A 120 pixel title fits from 86 to 206 and is centred on the bar; one of 300 would
        // start at -4, so it stays centred in this area, at 19.
        const int barCentre = mapFrom(_bar, QPoint(_bar->width() / 2, 0)).x();
        QRect box((width() - textWidth) / 2, 0, textWidth, height());
        if (barCentre - textWidth / 2 >= 0 && barCentre + (textWidth + 1) / 2 <= width())
            box.moveLeft(barCentre - textWidth / 2);
        box.adjust(-1, 0, 1, 0);
        if (theme.dark) {
            // Spans the text's box rather than the widget, so even a short title shows the whole
            // run from primary to secondary.
            QLinearGradient g(box.left(), 0, box.right(), 0);
            g.setColorAt(0, theme.primary);
            g.setColorAt(1, theme.secondary);
            p.setPen(QPen(QBrush(g), 1));
        } else {
            p.setPen(theme.titleBarText);
        }
        p.drawText(box, Qt::AlignCenter, metrics.elidedText(_bar->title(), Qt::ElideRight, width()));
    }

private:
    CustomTitleBar *_bar;
};

// A chevron pointing back: towards the bar's leading edge, right in Arabic, left in English.
class BackChevron final : public QToolButton {
public:
    explicit BackChevron(QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("titleBarBack"));
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
        followLanguage(this, [this] {
            // The tooltip comes first, because the accessible name is read back from it.
            setToolTip(_tr("رجوع", "Back"));
            setAccessibleName(toolTip());
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::forPalette(palette());
        QPainter p(this);
        // The base class's painting is not called, so this highlight is the button's sign of hover
        // and keyboard focus.
        paintTitleBarButtonHover(p, *this);
        const QRectF box(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24);
        paintIcon(p, Icon::ChevronBack, box, theme.titleBarText, layoutDirection());
    }
};

} // namespace

void paintTitleBarButtonHover(QPainter &painter, const QWidget &button)
{
    // Set before the early return and outside save and restore, so the caller's painter stays
    // antialiased for the icon it draws next, highlighted or not. Pen and brush, in contrast, are
    // put back.
    painter.setRenderHint(QPainter::Antialiasing);
    if (!button.underMouse() && !button.hasFocus())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, AppTheme::forPalette(button.palette()).dark ? 30 : 50));
    painter.drawEllipse(QRectF(button.rect()).adjusted(2, 2, -2, -2));
    painter.restore();
}

CustomTitleBar::CustomTitleBar(const QString &title, bool showBack, const QList<QWidget *> &actions,
                               std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), _title(title)
{
    setObjectName(QStringLiteral("customTitleBar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    _back = new BackChevron(this);
    connect(_back, &QToolButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    row->addWidget(_back);
    _titleArea = new TitleText(this);
    // The painted title is the page's heading for a screen reader.
    setAccessibleRole(_titleArea, QAccessible::Heading);
    _titleArea->setAccessibleName(_title);
    row->addWidget(_titleArea, 1);
    for (QWidget *action : actions) {
        // The bar becomes the parent and so deletes the actions with itself; the list must hold no
        // null pointers. Their order in the list is their order in the row, after the title, which
        // takes all the spare width through its stretch of 1.
        action->setParent(this);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    setShowBack(showBack);
}

void CustomTitleBar::setTitle(const QString &title)
{
    if (title == _title)
        return;
    _title = title;
    _titleArea->setAccessibleName(title);
    _titleArea->update();
}

void CustomTitleBar::setShowBack(bool show)
{
    _back->setVisible(show);
}

bool CustomTitleBar::showsBack() const
{
    // isVisible() would be false while the bar itself is not on screen; isHidden() tells what
    // setShowBack last asked for.
    return !_back->isHidden();
}

QSize CustomTitleBar::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), barHeight);
}

void CustomTitleBar::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 16;
    const QRectF box = rect();
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.topRight());
    // The top corners stay square. With a height of 56 and r of 16, the straight side ends at 40
    // and the curve, pulled towards the corner, meets the bottom edge 16 pixels in.
    path.lineTo(box.right(), box.bottom() - r);
    path.quadTo(box.bottomRight(), QPointF(box.right() - r, box.bottom()));
    path.lineTo(box.left() + r, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - r));
    path.closeSubpath();
    if (theme.dark) {
        p.fillPath(path, QColor(0x14, 0x1B, 0x2D, 235));
        p.setPen(QPen(QColor(255, 255, 255, 26), 1));
        // Half a pixel up, the one-pixel line fills exactly the bottom row, and it stops where the
        // corner curves begin.
        p.drawLine(QPointF(box.left() + r, box.bottom() - 0.5), QPointF(box.right() - r, box.bottom() - 0.5));
    } else {
        p.fillPath(path, theme.titleBar);
    }
}

} // namespace orlumo
