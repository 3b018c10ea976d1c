#pragma once

#include <QWidget>

namespace orlumo {

class ClockAnimation;

// The loading screen's ring: a full circular track and an arc from the top, clockwise over
// value x 360 degrees, with the rounded percentage at its centre. A new value is reached over
// 450 ms (ease-out cubic) from the value shown.
class GradientCircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit GradientCircularProgress(int diameter = 140, QWidget *parent = nullptr);

    void setValue(double value);
    // The value the ring is heading for, and the one it shows now.
    double value() const;
    double shownValue() const;
    // "37%": round(shown value x 100) and a percent sign.
    QString percentText() const;

    QSize sizeHint() const override { return QSize(_diameter, _diameter); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _diameter;
    ClockAnimation *_animation;
};

} // namespace orlumo
