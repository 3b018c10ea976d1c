#pragma once

#include <QEasingCurve>
#include <QObject>

namespace orlumo {

class Clock;

// A value moving from one number to another over a duration, stepped by the application clock
// (every 16 ms), so tests advance time instead of waiting for frames.
class ClockAnimation : public QObject {
    Q_OBJECT
public:
    explicit ClockAnimation(Clock &clock, QObject *parent = nullptr);
    ~ClockAnimation() override;

    void setDuration(int ms) { _durationMs = ms; }
    void setEasingCurve(const QEasingCurve &curve) { _curve = curve; }

    // Starts from `from` towards `to`; a running animation is replaced.
    void start(double from, double to);
    // Jumps to the end value at once.
    void finish();
    void stop();
    bool isRunning() const { return _timerId >= 0; }
    double value() const { return _value; }
    double endValue() const { return _to; }

signals:
    void valueChanged(double value);
    void finished();

private:
    void tick();

    Clock &_clock;
    int _durationMs = 300;
    QEasingCurve _curve = QEasingCurve::OutCubic;
    double _from = 0;
    double _to = 0;
    double _value = 0;
    qint64 _startMs = 0;
    int _timerId = -1;
};

} // namespace orlumo
