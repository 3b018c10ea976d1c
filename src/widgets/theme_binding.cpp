/*
 * Puts a look on the whole application and keeps it in step with the provider. bindAppTheme
 * applies the present look, then runs applyAppTheme again at each change signal. The style object
 * is made once and stays across changes; it reads its colours from the palette in each style
 * option, so a new palette is enough to recolour the indicators. A QApplication must exist before
 * either function is called.
 */
#include "widgets/theme_binding.h"

#include "services/app/theme_provider.h"
#include "utils/app_theme.h"
#include "utils/system_color_scheme.h"
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace orlumo {

namespace {

// Fusion, with check boxes and radio buttons in the look's primary colour.
class AppStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style passed to it.
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Three indicators are drawn here, the last being the check box inside item views; every
        // other primitive goes on to Fusion.
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton &&
            element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // A partly checked box counts as on: it gets the filled square, with a dash in place of
        // the tick.
        const bool on = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        const QPalette &pal = option->palette;
        QColor accent = pal.color(QPalette::Highlight);
        QColor frame = pal.color(QPalette::PlaceholderText);
        if (!enabled) {
            accent = pal.color(QPalette::Disabled, QPalette::Highlight);
            frame = pal.color(QPalette::Disabled, QPalette::Text);
        }
        // The largest square that fits, less one pixel a side, centred in the rectangle: 16 x 20
        // gives a side of 14.
        const qreal side = qMin(option->rect.width(), option->rect.height()) - 2;
        QRectF r(0, 0, side, side);
        r.moveCenter(QRectF(option->rect).center());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (element == PE_IndicatorRadioButton) {
            painter->setPen(QPen(on ? accent : frame, 2));
            painter->setBrush(Qt::NoBrush);
            // A 2 pixel pen straddles its path, so the ring is drawn 1 pixel in to keep its outer
            // edge within r. The empty check box does the same.
            painter->drawEllipse(r.adjusted(1, 1, -1, -1));
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                // Taking 28% off each side leaves a dot 44% as wide as the indicator, about 6
                // pixels of 14.
                painter->drawEllipse(r.adjusted(side * 0.28, side * 0.28, -side * 0.28, -side * 0.28));
            }
        } else if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(r, 3, 3);
            painter->setPen(
                QPen(pal.color(QPalette::HighlightedText), side / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(r.left() + side * 0.25, r.center().y()),
                                  QPointF(r.right() - side * 0.25, r.center().y()));
            } else {
                // The tick's points are fractions of the side, as is the pen (14 / 8 = 1.75), so
                // its shape holds at any indicator size.
                painter->drawPolyline(QPolygonF({QPointF(r.left() + side * 0.22, r.top() + side * 0.52),
                                                 QPointF(r.left() + side * 0.42, r.top() + side * 0.72),
                                                 QPointF(r.left() + side * 0.78, r.top() + side * 0.3)}));
            }
        } else {
            painter->setPen(QPen(frame, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
        }
        painter->restore();
    }
};

} // namespace

void applyAppTheme(const AppTheme &theme)
{
    // The desktop's own palette must be read before ours replaces it.
    SystemColorScheme::capturePlatformPalette();
    // QApplication owns the style and deletes it when another replaces it. The guarded pointer
    // then turns null and the next call makes a new one; a plain static pointer would dangle.
    static QPointer<AppStyle> style;
    if (!style) {
        style = new AppStyle;
        QApplication::setStyle(style);
    }
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.font(QApplication::font()));
    qApp->setStyleSheet(theme.styleSheet());
    FocusRing::install();
}

// The lambda keeps a reference to the provider, which is sound because Qt drops the connection
// when the sender is destroyed. Call it once: each further call adds a connection, and a change
// would then apply the look that many times.
void bindAppTheme(ThemeProvider &provider)
{
    applyAppTheme(AppTheme::of(provider.isDarkMode()));
    QObject::connect(&provider, &ThemeProvider::changed, qApp,
                     [&provider] { applyAppTheme(AppTheme::of(provider.isDarkMode())); });
}

} // namespace orlumo
