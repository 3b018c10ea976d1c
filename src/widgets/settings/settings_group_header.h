#pragma once

#include <QAbstractButton>
#include <QColor>

namespace orlumo {

class ClockAnimation;

// The bar of a collapsible settings group: the group's icon and title and, at the end, an expand
// arrow. Open, the bar is tinted and outlined with the group colour and the arrow points up; the
// fill moves over 200 ms and the arrow's half turn over 180 ms, stepped by the application clock.
class SettingsGroupHeader : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int fillMs = 200;
    static constexpr int arrowMs = 180;

    // What the bar shows: fill 0 closed to 1 open, arrow turned 0 to 180 degrees.
    struct Look {
        double fill = 0;
        double arrow = 0;
        bool operator==(const Look &) const = default;
    };
    static Look restLook(bool open) { return open ? Look{1, 180} : Look{0, 0}; }

    SettingsGroupHeader(const QString &glyph, const QColor &color, bool dark, const QString &title, bool open,
                        QWidget *parent = nullptr);
    ~SettingsGroupHeader() override;

    bool isOpen() const { return _open; }
    Look look() const { return _look; }
    bool isMoving() const;
    // Moves to the open or closed look from the one shown now.
    void setOpen(bool open);
    // Shows `from` and moves on to this header's own look, so a header rebuilt in place of another
    // carries on where that one was.
    void moveFrom(Look from);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void moveToRest();

    QColor _color;
    bool _dark;
    bool _open;
    Look _look;
    ClockAnimation *_fill;
    ClockAnimation *_arrow;
    QWidget *_arrowMark;
};

} // namespace orlumo
