/*
 * Draws a ring that glides to each new progress value. setValue starts the animation, each of its
 * steps requests a repaint, and paintEvent draws the arc and the percentage from the same animated
 * value, so they stay in step. The animation holds both the target and the shown value; the widget
 * stores neither.
 */
#include "widgets/gradient_circular_progress.h"

#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/clock_animation.h"

#include <QConicalGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orlumo {

GradientCircularProgress::GradientCircularProgress(int diameter, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _animation(new ClockAnimation(AppContext::current().clock(), this))
{
    setObjectName(QStringLiteral("loadingRing"));
    setFixedSize(diameter, diameter);
    _animation->setDuration(450);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &ClockAnimation::valueChanged, this, [this] { update(); });
}

void GradientCircularProgress::setValue(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    // Repeating the current target must not restart a running animation, since that would begin
    // its 450 ms again. At rest, nothing is done when the target is already shown.
    if (value == _animation->endValue() && (_animation->isRunning() || shownValue() == value))
        return;
    _animation->start(shownValue(), value);
}

double GradientCircularProgress::value() const
{
    return _animation->endValue();
}

double GradientCircularProgress::shownValue() const
{
    return _animation->value();
}

QString GradientCircularProgress::percentText() const
{
    return QString::number(std::lround(std::clamp(shownValue(), 0.0, 1.0) * 100)) + QLatin1Char('%');
}

void GradientCircularProgress::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::forPalette(palette());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a fourteenth of the diameter but at least 6: 140 gives 10, while 70 would give
    // 5 and is raised to 6.
    const qreal stroke = std::max(6.0, _diameter / 14.0);
    // The pen is centred on the ring's outline, so half the stroke plus one pixel is kept free
    // inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);

    QColor track = theme.dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20);
    p.setPen(QPen(track, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(ring);

    const double shown = std::clamp(shownValue(), 0.0, 1.0);
    if (shown > 0) {
        // The gradient runs counter-clockwise from the top and the arc clockwise, so the arc
        // starts in the primary colour and moves towards the secondary one as it grows.
        QConicalGradient gradient(ring.center(), 90);
        gradient.setColorAt(0.0, theme.secondary);
        gradient.setColorAt(1.0, theme.primary);
        p.setPen(QPen(QBrush(gradient), stroke, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise (negative spans turn clockwise).
        p.drawArc(ring, 90 * 16, -int(std::lround(shown * 360 * 16)));
    }

    QFont f = font();
    f.setPixelSize(std::max(12, _diameter / 5));
    f.setBold(true);
    p.setFont(f);
    p.setPen(theme.text);
    p.drawText(rect(), Qt::AlignCenter, percentText());
}

} // namespace orlumo
