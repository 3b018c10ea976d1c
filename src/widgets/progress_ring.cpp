/*
 * Draws a three-quarter arc whose starting angle comes from an endless animation. Each step of the
 * animation asks for a repaint, and paintEvent() reads the current angle from it; showing and
 * hiding the widget start and stop it.
 */
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

namespace orlumo {

ProgressRing::ProgressRing(int size, QWidget *parent) : QWidget(parent), _size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the picture moves; nothing waits on it, so real time is right here.
    _spin = new QVariantAnimation(this);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(1000);
    // -1 repeats without end; only hideEvent() stops it.
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setColor(const QColor &color)
{
    _color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent *)
{
    _spin->start();
}
void ProgressRing::hideEvent(QHideEvent *)
{
    _spin->stop();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the size but at least 2 px: 20 gives 2, 40 gives 4.
    const qreal pen = qMax(2.0, _size / 10.0);
    // Drawn inside by a full pen width, so the stroke is not cut at the edges.
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    const QColor c = _color.isValid() ? _color : palette().color(QPalette::Highlight);
    p.setPen(QPen(c, pen, Qt::SolidLine, Qt::RoundCap));
    const qreal angle = _spin->currentValue().toReal();
    // Qt counts in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // turns the ring clockwise: 90 gives -1440, six o'clock.
    p.drawArc(r, int(-angle * 16), 270 * 16);
}

} // namespace orlumo
