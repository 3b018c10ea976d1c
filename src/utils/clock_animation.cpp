/*
 * Moves a number along an easing curve: start() schedules a repeating tick, tick() works the value
 * out from the time elapsed, and finish() lands on the exact end value and announces it.
 */
#include "utils/clock_animation.h"

#include "utils/clock.h"

#include <algorithm>

namespace orlumo {

namespace {
constexpr int kFrameMs = 16;
}

ClockAnimation::ClockAnimation(Clock &clock, QObject *parent) : QObject(parent), _clock(clock) {}

ClockAnimation::~ClockAnimation()
{
    stop();
}

void ClockAnimation::start(double from, double to)
{
    stop();
    _from = from;
    _to = to;
    _value = from;
    _startMs = _clock.nowMs();
    // tick() divides by the duration, so zero is settled here, with both signals sent before
    // start() returns.
    if (_durationMs <= 0 || from == to) {
        finish();
        return;
    }
    _timerId = _clock.scheduleRepeating(kFrameMs, this, [this] { tick(); });
    emit valueChanged(_value);
}

void ClockAnimation::tick()
{
    const double t = std::clamp(double(_clock.nowMs() - _startMs) / _durationMs, 0.0, 1.0);
    if (t >= 1.0) {
        finish();
        return;
    }
    _value = _from + (_to - _from) * _curve.valueForProgress(t);
    emit valueChanged(_value);
}

void ClockAnimation::finish()
{
    // Stopped before the signals go out, so a slot already sees isRunning() as false.
    stop();
    _value = _to;
    emit valueChanged(_value);
    emit finished();
}

void ClockAnimation::stop()
{
    if (_timerId >= 0) {
        _clock.cancel(_timerId);
        _timerId = -1;
    }
}

} // namespace orlumo
