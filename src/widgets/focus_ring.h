#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace orlumo {

// The one mark of keyboard focus for every control of the application: a two-tone ring around the
// focused control, drawn over its window, so that controls which paint themselves need no code of
// their own. One tone is darker and one lighter than any colour behind it can be, so the ring stands
// out by at least 3:1 wherever it lies. It shows once the focus moves by the keyboard
// (Tab, a shortcut) and hides at a click.
class FocusRing final : public QWidget {
    Q_OBJECT
public:
    // Starts following the focus for the whole application; later calls do nothing.
    static void install();
    // The control the ring surrounds on screen now, or null.
    static QWidget *shownAround();

    // The ring's tones in a look: outer (outside the control) and inner (on its edge, inwards).
    static QColor outerColor(bool dark);
    static QColor innerColor(bool dark);

    explicit FocusRing(QWidget *window);
    // Surrounds target (a widget of the ring's window), or hides when it is null or out of view.
    void surround(QWidget *target);
    QWidget *target() const { return _target; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<QWidget> _target;
    QRect _control; // the control's rect in the ring's own coordinates
};

} // namespace orlumo
