#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;

namespace orlumo {

// The application's line icons, drawn in code so they take any colour and size and
// turn with the reading direction where they point somewhere.
enum class Icon {
    Sun,
    Moon,
    BrightnessAuto,
    Translate,
    Language,
    ChevronForward, // points to the trailing side: right in English, left in Arabic
    ChevronBack,
    Check,
    Close,
    Help,
    Tips,
    Eye,
    EyeOff,
    Info,
    Warning,
    Error,
    CheckCircle,
    Inbox,
    Add,
    Search,
    Lock,
};

// Paints icon into rect (its square part) with color; dir decides directional icons.
void paintIcon(QPainter &painter, Icon icon, const QRectF &rect, const QColor &color,
               Qt::LayoutDirection dir = Qt::LeftToRight);

// A QIcon of icon. Without a colour it takes the application palette's text colour at
// paint time, so it follows theme changes; the direction is read at paint time too.
QIcon makeIcon(Icon icon, const QColor &color = QColor());

// Shows one icon at a fixed size. Without a set colour it paints in its palette's
// foreground colour, so style-sheet colours reach it.
class IconView : public QWidget {
    Q_OBJECT
public:
    explicit IconView(Icon icon, int size = 24, QWidget *parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Icon _icon;
    int _size;
    QColor _color;
};

} // namespace orlumo
