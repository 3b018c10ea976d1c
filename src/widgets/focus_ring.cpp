#include "widgets/focus_ring.h"

#include "utils/app_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlumo {

namespace {

constexpr int kOutside = 3; // the ring's reach outside the control
constexpr int kInside = 2;  // and inside its edge

// A field that draws its own box around a bare line edit shows focus around the box.
QWidget *ringTarget(QWidget *focus)
{
    QWidget *w = focus;
    while (w && !w->isWindow() && w->parentWidget() && !w->parentWidget()->isWindow() &&
           w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

bool wantsNoRing(const QWidget *w)
{
    // The scrim of a dialog takes the focus when its panel has none, and a page pushed over the window
    // before its first control does: each covers the window. Popups (menus, lists of a combo box) mark
    // their own current row.
    return w->inherits("orlumo::ModalOverlay") || w->isWindow() || w->size() == w->window()->size() ||
           (w->window()->windowType() & Qt::Popup) == Qt::Popup;
}

// Follows the focus of the whole application and keeps one ring in the window that holds it.
class FocusFollower final : public QObject {
public:
    FocusFollower() : QObject(qApp) { qApp->installEventFilter(this); }

    QPointer<FocusRing> ring;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType() && watched == QApplication::focusWidget()) {
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason == Qt::MouseFocusReason)
                    _keyboard = false;
                else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                         reason == Qt::ShortcutFocusReason)
                    _keyboard = true;
                follow();
            }
            break;
        case QEvent::FocusOut:
            placeLater();
            break;
        case QEvent::MouseButtonPress:
            if (_keyboard) {
                _keyboard = false;
                placeLater();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (watched->isWidgetType() && ring && ring->target() &&
                (watched == ring->target() || static_cast<QWidget *>(watched)->isAncestorOf(ring->target())))
                placeLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow()
    {
        QWidget *focus = QApplication::focusWidget();
        QWidget *target = focus && _keyboard ? ringTarget(focus) : nullptr;
        if (target && wantsNoRing(target))
            target = nullptr;
        if (!target) {
            if (ring)
                ring->surround(nullptr);
            return;
        }
        QWidget *window = target->window();
        if (ring && ring->parentWidget() != window) {
            ring->surround(nullptr);
            ring->setParent(window);
        }
        if (!ring)
            ring = new FocusRing(window);
        ring->surround(target);
    }
    void placeLater()
    {
        if (_queued)
            return;
        _queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _queued = false;
                follow();
            },
            Qt::QueuedConnection);
    }

    // Set by moving the focus with the keyboard (Tab, a shortcut), cleared by a click.
    bool _keyboard = false;
    bool _queued = false;
};

FocusFollower *&follower()
{
    static FocusFollower *f = nullptr;
    return f;
}

} // namespace

void FocusRing::install()
{
    if (!follower() && qApp)
        follower() = new FocusFollower;
}

QWidget *FocusRing::shownAround()
{
    FocusFollower *f = follower();
    return f && f->ring && f->ring->isVisible() ? f->ring->target() : nullptr;
}

QColor FocusRing::outerColor(bool dark)
{
    // Dark look: the cyan accent. Light look: a deep green, dark enough (relative luminance under
    // 0.067) that with white beside it one of the two differs by 3:1 from any colour.
    return dark ? QColor(0x00, 0xE5, 0xFF) : QColor(0x0B, 0x4F, 0x14);
}

QColor FocusRing::innerColor(bool dark)
{
    return dark ? QColor(0x0A, 0x0E, 0x17) : QColor(Qt::white);
}

FocusRing::FocusRing(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::surround(QWidget *target)
{
    _target = target;
    if (!target || !target->isVisible() || target->window() != parentWidget()) {
        hide();
        return;
    }
    QWidget *window = parentWidget();
    const QRect control(target->mapTo(window, QPoint(0, 0)), target->size());
    // What a scrolled list shows of the control: the ring stays inside the list's view.
    QRect clip = window->rect();
    for (QWidget *w = target->parentWidget(); w && w != window; w = w->parentWidget()) {
        auto *scroll = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
        if (scroll && scroll->viewport() == w)
            clip &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    }
    const QRect outer = control.adjusted(-kOutside, -kOutside, kOutside, kOutside) & clip;
    if ((control & clip).isEmpty()) {
        hide();
        return;
    }
    setGeometry(outer);
    _control = QRect(control.topLeft() - outer.topLeft(), control.size());
    show();
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    if (!_target)
        return;
    const bool dark = AppTheme::forPalette(_target->palette()).dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF control(_control);
    const qreal radius = qMin<qreal>(10, qMin(control.width(), control.height()) / 2.0);
    // Outer band from the control's edge outwards, inner band from the edge inwards: either shows where
    // the other is cut off by a list's view or lies on a colour like its own.
    const auto band = [&p](const QRectF &out, const QRectF &in, qreal r, const QColor &color) {
        const qreal grow = (out.width() - in.width()) / 2;
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRoundedRect(out, r + grow, r + grow);
        path.addRoundedRect(in, r, r);
        p.fillPath(path, color);
    };
    band(control.adjusted(-kOutside, -kOutside, kOutside, kOutside), control, radius, outerColor(dark));
    band(control, control.adjusted(kInside, kInside, -kInside, -kInside), qMax<qreal>(0, radius - kInside),
         innerColor(dark));
}

} // namespace orlumo
