/*
 * Animates the bar of a settings group between its closed and open look. _look holds what is shown
 * now; two clock animations write its fill and arrow and ask for repaints, and paintEvent() and
 * the arrow mark read it. Both setOpen() and moveFrom() end in moveToRest(), which starts from the
 * current _look, so a move can be turned round midway without a jump.
 */
#include "widgets/settings/settings_group_header.h"

#include "utils/app_context.h"
#include "utils/clock_animation.h"
#include "widgets/settings/settings_ui.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orlumo {

namespace {

// A chevron pointing down, turned by the header's arrow angle.
class ArrowMark final : public QWidget {
public:
    // Keeps a reference and not a copy: the angle must outlive the mark's painting, and a
    // temporary must not be passed. The owner changes the value in place and calls update().
    ArrowMark(const double &angle, QWidget *parent) : QWidget(parent), _angle(angle)
    {
        setObjectName(QStringLiteral("arrow"));
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin in the middle, the rotation turns the chevron on the spot.
        p.translate(QRectF(rect()).center());
        p.rotate(_angle);
        QPainterPath chevron;
        // The y axis runs downwards, so the middle point is the lowest and 0 degrees points down;
        // 180 points up.
        chevron.moveTo(-5, -2.5);
        chevron.lineTo(0, 2.5);
        chevron.lineTo(5, -2.5);
        p.setPen(QPen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
    }

private:
    const double &_angle;
};

// A move from a part of the way takes that part of the full time, so a reversal keeps its pace.
void run(ClockAnimation *animation, int fullMs, double span, double from, double to)
{
    // Closing from a fill of 0.25 takes 200 * 0.25 / 1 = 50 ms, and an arrow going from 90 to 180
    // takes 180 * 90 / 180 = 90 ms. Equal ends give 0.
    animation->setDuration(int(std::lround(fullMs * std::abs(to - from) / span)));
    animation->start(from, to);
}

} // namespace

SettingsGroupHeader::SettingsGroupHeader(const QString &glyph, const QColor &color, bool dark, const QString &title,
                                         bool open, QWidget *parent)
    : QAbstractButton(parent), _color(color), _dark(dark), _open(open), _look(restLook(open)),
      _fill(new ClockAnimation(AppContext::current().clock(), this)),
      _arrow(new ClockAnimation(AppContext::current().clock(), this))
{
    setObjectName(QStringLiteral("groupHeader"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(48);
    setAccessibleName(title);
    for (auto *animation : {_fill, _arrow})
        animation->setEasingCurve(QEasingCurve::InOutCubic);
    // A step of the fill repaints the whole bar, a step of the arrow only the small mark.
    // _arrowMark is created further down, which is fine as no animation is started in the
    // constructor.
    connect(_fill, &ClockAnimation::valueChanged, this, [this](double v) {
        _look.fill = v;
        update();
    });
    connect(_arrow, &ClockAnimation::valueChanged, this, [this](double v) {
        _look.arrow = v;
        _arrowMark->update();
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(SettingsUi::sectionHeader(glyph, color, dark, title), 1);
    // Bound to the field itself, so each later write to _look.arrow reaches the mark.
    _arrowMark = new ArrowMark(_look.arrow, this);
    row->addWidget(_arrowMark);
}

SettingsGroupHeader::~SettingsGroupHeader() = default;

bool SettingsGroupHeader::isMoving() const
{
    return _fill->isRunning() || _arrow->isRunning();
}

void SettingsGroupHeader::setOpen(bool open)
{
    // Set before the move, as moveToRest() takes its target from _open.
    _open = open;
    moveToRest();
}

void SettingsGroupHeader::moveFrom(Look from)
{
    // The foreign look is painted as it is first; the animations then lead from it to this
    // header's own state.
    _look = from;
    update();
    _arrowMark->update();
    moveToRest();
}

void SettingsGroupHeader::moveToRest()
{
    const Look to = restLook(_open);
    run(_fill, fillMs, 1.0, _look.fill, to.fill);
    run(_arrow, arrowMs, 180.0, _look.arrow, to.arrow);
}

void SettingsGroupHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one-pixel outlines on pixel centres, where they stay sharp and
    // inside the widget.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = 12;
    QColor tint = _color;
    // The tint stays faint: alpha 30 of 255 when open, 15 halfway.
    tint.setAlpha(int(std::lround(30 * _look.fill)));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(bar, radius, radius);
    // The faint tile border fades out as the group colour's outline fades in.
    p.setBrush(Qt::NoBrush);
    // At a fill of 0.25 this border has opacity 0.75 and the coloured outline 0.25; at 0 and 1
    // just one of the two is drawn.
    if (_look.fill < 1) {
        p.setOpacity(1 - _look.fill);
        p.setPen(QPen(SettingsUi::tileBorder(_dark), 1));
        p.drawRoundedRect(bar, radius, radius);
    }
    if (_look.fill > 0) {
        p.setOpacity(_look.fill);
        p.setPen(QPen(_color, 1));
        p.drawRoundedRect(bar, radius, radius);
    }
}

} // namespace orlumo
