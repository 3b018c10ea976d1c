/*
 * Draws a pill-shaped button that shows the current theme and toggles it. A click goes only to the
 * provider; its changed signal then comes back through sync, which sets the texts and starts or
 * skips the fade. The shared state is _darkness: the animation moves it and paintEvent derives its
 * colours and icon from it.
 */
#include "widgets/theme_switcher.h"

#include "services/app/theme_provider.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/icons.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orlumo {

namespace {
// Moves each channel, alpha included, in a straight line from a (t = 0) to b (t = 1); t has to
// stay within 0 to 1.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

ThemeSwitcher::ThemeSwitcher(ThemeProvider &provider, int iconSize, QWidget *parent)
    : QAbstractButton(parent), _provider(provider), _iconSize(iconSize), _darkness(provider.isDarkMode() ? 1 : 0)
{
    setObjectName(QStringLiteral("themeSwitcher"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Created before the connections below because sync uses _fade without a null check.
    _fade = new QVariantAnimation(this);
    _fade->setDuration(200);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _darkness = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, &_provider, &ThemeProvider::toggleThemeMode);
    connect(&_provider, &ThemeProvider::changed, this, [this] { sync(true); });
    followLanguage(this, [this] { sync(false); });
}

QSize ThemeSwitcher::sizeHint() const
{
    return QSize(_iconSize + 16, _iconSize + 16);
}

void ThemeSwitcher::sync(bool animate)
{
    const bool dark = _provider.isDarkMode();
    setToolTip(dark ? _tr("التبديل إلى الوضع الفاتح", "Switch to Light Mode")
                    : _tr("التبديل إلى الوضع الداكن", "Switch to Dark Mode"));
    setAccessibleName(toolTip());
    const qreal target = dark ? 1 : 0;
    // Stopping first lets a toggle in mid-fade turn back from the darkness reached, say from 0.4
    // to 0, without a jump.
    _fade->stop();
    if (animate && isVisible() && _darkness != target) {
        _fade->setStartValue(_darkness);
        _fade->setEndValue(target);
        _fade->start();
    } else {
        _darkness = target;
        update();
    }
}

void ThemeSwitcher::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = _darkness;
    const QColor pillLight(0xEE, 0xF1, 0xEC);
    const QColor pillDark(255, 255, 255, 26);
    QColor pill = mix(pillLight, pillDark, t);
    if (underMouse() || hasFocus())
        pill = mix(pill, t > 0.5 ? QColor(255, 255, 255, 60) : QColor(0xDD, 0xE3, 0xDA), 0.6);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(t > 0.5 ? QPen(QColor(255, 255, 255, 40), 1) : QPen(QColor(0, 0, 0, 18), 1));
    p.setBrush(pill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The icon swaps halfway through the fade.
    const bool showSun = t >= 0.5;
    QColor iconColor = showSun ? AppTheme::amber : QColor(0x61, 0x61, 0x61);
    // Opacity is 1 at both ends and 0.3 at t = 0.5, so the icon is faintest when it swaps; t =
    // 0.25 gives 0.65.
    iconColor.setAlphaF(qAbs(t - 0.5) * 2 * 0.7 + 0.3);
    const QRectF iconBox(box.center().x() - _iconSize / 2.0, box.center().y() - _iconSize / 2.0, _iconSize, _iconSize);
    paintIcon(p, showSun ? Icon::Sun : Icon::Moon, iconBox, iconColor);
}

} // namespace orlumo
